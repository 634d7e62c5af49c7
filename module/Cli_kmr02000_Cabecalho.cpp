// The maintenance screen: the header fields of a request that take a code from reference data —
// requested and requesting branch, cost centre and beneficiary supplier — with their validation,
// their search buttons and the default requested branch. The approving operator is in
// Cli_kmr02000_Aprovacao.cpp.
#include "Cli_kmr02000.h"
#include "Cli_kmr02000_p.h"
#include "ADOIBQuery.h"
#include "Application.h"
#include "BtnPesquisa.h"
#include "ComCtrls.h"
#include "Consiste.h"
#include "DBControls.h"
#include "EditMask.h"
#include "Kalvora.h"
#include "MaskEdit.h"
#include "Messages.h"
#include "NetConnection.h"
#include "Showavi.h"
#include "SysUtils.h"

namespace Cli_kmr02000 {

namespace {

// Besides naming the dataset fields, the last two names are passed to ControleDe, which compares
// them with the boxes' DataField. A rename has to reach the boxes as well, or a failed validation
// finds no box to focus.
const QString CampoFiliSolicitada = QStringLiteral("CDFILAPROVSOLI");
const QString CampoFiliSolicitante = QStringLiteral("CDFILISOLI");
const QString CampoCentCust = QStringLiteral("CDCENTCUST");

/** The typing state's limit of the registration number. */
constexpr int TamanhoInscricao = 20;

/** The typed number still reads the same once laid into `mascara`: no character is lost to a
 *  mask of another person kind (a company's number under an individual's mask). */
bool CabeNaMascara(const QString &mascara, const QString &digitado)
{
    // An empty mask has no slots that could cut anything, so every typed number fits it.
    if (mascara.isEmpty())
        return true;
    // The typed text may already carry the mask's punctuation, so characters that occur in the
    // mask as literals are left out of the comparison value, wherever they were typed. With "."
    // and "-" as literals, "12.345-6" becomes "123456".
    const TEditMask m = TEditMask::Parse(mascara);
    QString semLiterais;
    for (QChar c : digitado) {
        bool literal = false;
        for (const TMaskSlot &s : m.Slots)
            if (s.kind == TMaskSlot::Literal && s.literal == c) {
                literal = true;
                break;
            }
        if (!literal)
            semLiterais += c;
    }
    // A round trip: the text is laid into the mask, read back and compared. If the mask has fewer
    // places than the number has digits, as with 14 digits under 11 places, the surplus does not
    // come back and the answer is false.
    return MaskTextToValue(mascara, FormatMaskText(mascara, digitado)) == semLiterais;
}

} // namespace

// Connects every header control to its handler and ends with LigaAprovacao, so one call also
// covers the approver. The NRINSJURFORN field is looked up here, so qryFornecedor must already
// have it at this point.
void TfrmReembSupri::LigaCabecalho()
{
    dbeCdFiliSolicitada->OnChange = [this](QObject *s) { dbeCdFiliSolicitadaChange(s); };
    dbeCdFiliSolicitante->OnChange = [this](QObject *s) { dbeCdFiliSolicitanteChange(s); };
    dbeCdCtrCusto->OnChange = [this](QObject *s) { dbeCdCtrCustoChange(s); };
    dbeCdFiliSolicitada->OnExit = [this](QObject *s) { dbeCdFiliSolicitadaExit(s); };
    dbeCdFiliSolicitante->OnExit = [this](QObject *s) { dbeCdFiliSolicitanteExit(s); };
    dbeCdCtrCusto->OnExit = [this](QObject *s) { dbeCdCtrCustoExit(s); };
    BtnPesqFilSolicitada->OnBeforePesq = [this](QObject *s, bool &c) { BtnPesqFilSolicitadaBeforePesq(s, c); };
    BtnPesqFilSolicitada->OnAfterPesq = [this](QObject *s) { BtnPesqFilSolicitadaAfterPesq(s); };
    BtnPesqFiliSolicitante->OnBeforePesq = [this](QObject *s, bool &c) { BtnPesqFiliSolicitanteBeforePesq(s, c); };
    BtnPesqFiliSolicitante->OnAfterPesq = [this](QObject *s) { BtnPesqFiliSolicitanteAfterPesq(s); };
    BtnPesqCtroCusto->OnBeforePesq = [this](QObject *s, bool &c) { BtnPesqCtroCustoBeforePesq(s, c); };
    BtnPesqCtroCusto->OnAfterPesq = [this](QObject *s) { BtnPesqCtroCustoAfterPesq(s); };

    // FornecedorDigitacao, FornecedorExibicao, Vd_Fornecedor and the supplier search take this
    // handler off and put the same one back. A different handler here must be repeated in each of
    // them.
    medCdForneced->OnChange = [this](QObject *s) { medCdFornecedChange(s); };
    medCdForneced->OnEnter = [this](QObject *s) { medCdFornecedEnter(s); };
    medCdForneced->OnKeyPress = [this](QObject *s, QChar &k) { medCdFornecedKeyPress(s, k); };
    medCdForneced->OnKeyDown = [this](QObject *s, Word &k, TShiftState sh) { medCdFornecedKeyDown(s, k, sh); };
    medCdForneced->OnExit = [this](QObject *s) { medCdFornecedExit(s); };
    BtnPesqFornecedBene->OnBeforePesq = [this](QObject *s, bool &c) { BtnPesqFornecedBeneBeforePesq(s, c); };
    BtnPesqFornecedBene->OnAfterPesq = [this](QObject *s) { BtnPesqFornecedBeneAfterPesq(s); };
    qryFornecedor->FieldByName(QStringLiteral("NRINSJURFORN"))->OnGetText
        = [this](TField *s, QString &t, bool d) { qryFornecedorNRINSJURFORNGetText(s, t, d); };

    LigaAprovacao();
}

// ---------------------------------------------------------------------------- shared steps

void TfrmReembSupri::ValidaCampo(const std::function<void()> &passos, const std::function<TWinControl *()> &foco)
{
    // The steps report failure only by throwing; a plain return means the code was accepted or
    // there was nothing to check. The focus function is called after the failure, so it may choose
    // its control from the state the steps left behind, as the approver check does.
    try {
        passos();
    } catch (...) {
        // The operator corrects the code before anything else: the form page, the box, then the
        // failure goes on. A focus that cannot be given (a box disabled in branch mode) or whose
        // move is refused must not hide the failure itself.
        try {
            // The page comes before the control, because a control on a hidden page cannot take
            // the focus.
            if (pgcPadrao->ActivePage() != tshFormulario && tshFormulario->Enabled())
                pgcPadrao->SetActivePage(tshFormulario);
            TWinControl *c = foco ? foco() : nullptr;
            if (c && c->CanFocus())
                c->SetFocus();
        } catch (...) {
        }
        // The inner handler has ended by now, so this rethrows the original failure and not one
        // raised while moving the focus.
        throw;
    }
}

// Finds the box bound to a field, ignoring case, among the data-bound code boxes only. The
// supplier box is not in the list, so its callers name medCdForneced directly. An unmatched field
// gives null, which ValidaCampo accepts by leaving the focus where it is.
TWinControl *TfrmReembSupri::ControleDe(const QString &field) const
{
    for (TDBEdit *e : {dbeCdFiliSolicitada, dbeCdFiliSolicitante, dbeCdCtrCusto, dbeCdTipoSup, dbeCdOperApr})
        if (e->DataField().compare(field, Qt::CaseInsensitive) == 0)
            return e;
    return nullptr;
}

// Fields can be written only while the record is being edited or inserted. A record already in
// such a state is left alone, so an insert in progress stays an insert.
void TfrmReembSupri::EditaPelaPesquisa()
{
    if (!IsEditing(dtsPadrao->State()))
        dtsPadrao->Edit();
}

// Prepares a search list. Both checks run before the query is touched, so a failure raised by
// either leaves the previous result as it was. The query is closed first because a new parameter
// value takes effect only on the next opening. The approver's search repeats these steps itself,
// since it must skip Vd_Status.
void TfrmReembSupri::AbrePesquisa(TADOIBQuery *consulta, const QString &parametro)
{
    Vd_Status();
    Vd_Acesso();
    consulta->Close();
    consulta->ParamByName(parametro)->SetAsString(QString());
    consulta->Open();
}

// Copies the code and name from the current row of the query into the request. The query must
// therefore still be open and standing on the chosen row when the search button's after-event
// calls this.
void TfrmReembSupri::GravaEscolha(TADOIBQuery *consulta, const QString &codigoEscolhido, const QString &nomeEscolhido,
                                  const QString &campoCodigo, const QString &campoNome)
{
    EditaPelaPesquisa();
    // Into the fields, code first (its change clears the name, which follows): a box's text set by
    // code is not one the operator typed, so a box would not carry it into the record.
    cdsReembSupri->FieldByName(campoCodigo)->SetAsString(consulta->FieldByName(codigoEscolhido)->AsString());
    cdsReembSupri->FieldByName(campoNome)->SetAsString(consulta->FieldByName(nomeEscolhido)->AsString());
}

TDateTime TfrmReembSupri::DataServidor()
{
    // The wait notice lives as long as this local object, so it also goes away when the server
    // call throws.
    Showavi::TAguarde aguarde(Application()->MainForm(), 1);
    // Inside Vd_OperAprov a failure of this call passes through ValidaCampo and puts the focus on
    // the approver's box.
    return Consiste::CheckResultServ(netReembSupri->AppServer().Call(QStringLiteral("GetData")), true, 0).ToDateTime();
}

// ---------------------------------------------------------------------------- branches and cost centre

void TfrmReembSupri::Vd_FiliSolicitada(bool boObrigatorio)
{
    // Outside an edit there is nothing to validate, and the writes below would be refused.
    if (!IsEditing(cdsReembSupri))
        return;
    ValidaCampo(
        [&] {
            // The box's text decides whether the branch is missing, while the field supplies the
            // code to look up. preenche_fili_padrao writes only the field, so it relies on the box
            // already showing that value when this test runs.
            if (Consiste::EmptyString(dbeCdFiliSolicitada->Text())) {
                if (boObrigatorio)
                    Consiste::MensErro(msgPadrao->Msg(QStringLiteral("FiliAprov_inf")), true);
                return;
            }
            TField *codigo = cdsReembSupri->FieldByName(CampoFiliSolicitada);
            if (Consiste::EmptyString(codigo->AsString()))
                return;
            codigo->SetAsString(Consiste::Ajusta(codigo->AsString(), 4));
            qryFilial->Close();
            qryFilial->ParamByName(QStringLiteral("P_CDFILIAL"))->SetAsString(codigo->AsString());
            qryFilial->Open();
            // MensErro must leave by exception here, because the next lines read the row that was
            // found. The adjusted code stays in the field for the operator to correct.
            if (qryFilial->IsEmpty())
                Consiste::MensErro(msgPadrao->Msg(QStringLiteral("Fili_cad")), true);
            // The code is written twice, first adjusted and then as stored in the branch table.
            // Each write can fire the box's change handler, which clears the name, so the name has
            // to be written last.
            codigo->SetAsString(qryFilial->FieldByName(QStringLiteral("CDFILIAL"))->AsString());
            cdsReembSupri->FieldByName(QStringLiteral("NMFILAPROVSOLI"))
                ->SetAsString(qryFilial->FieldByName(QStringLiteral("NMFILIAL"))->AsString());
        },
        [this] { return dbeCdFiliSolicitada; });
}

void TfrmReembSupri::Vd_FiliSolicitante(bool boObrigatorio)
{
    // The requesting branch belongs to the request's key: set once, when it is entered.
    if (cdsReembSupri->State() != TDataSetState::dsInsert)
        return;
    ValidaCampo(
        [&] {
            // Unlike in Vd_FiliSolicitada, an empty box that is not required does not end the
            // check: the field decides next, so a code held only in the field is still looked up.
            if (Consiste::EmptyString(dbeCdFiliSolicitante->Text()) && boObrigatorio)
                Consiste::MensErro(msgPadrao->Msg(QStringLiteral("FiliSoli_inf")), true);
            TField *codigo = cdsReembSupri->FieldByName(CampoFiliSolicitante);
            if (Consiste::EmptyString(codigo->AsString()))
                return;
            codigo->SetAsString(Consiste::Ajusta(codigo->AsString(), 4));
            // qryFilial serves both branches and both of their searches. Opening it again discards
            // the earlier row, so whatever is needed from it must be copied before the next
            // lookup.
            qryFilial->Close();
            qryFilial->ParamByName(QStringLiteral("P_CDFILIAL"))->SetAsString(codigo->AsString());
            qryFilial->Open();
            if (qryFilial->IsEmpty())
                Consiste::MensErro(msgPadrao->Msg(QStringLiteral("Fili_cad")), true);
            codigo->SetAsString(qryFilial->FieldByName(QStringLiteral("CDFILIAL"))->AsString());
            cdsReembSupri->FieldByName(QStringLiteral("NMFILISOLI"))
                ->SetAsString(qryFilial->FieldByName(QStringLiteral("NMFILIAL"))->AsString());
        },
        [this] { return ControleDe(CampoFiliSolicitante); });
}

void TfrmReembSupri::Vd_CentCusto()
{
    if (!IsEditing(cdsReembSupri))
        return;
    ValidaCampo(
        [&] {
            TField *codigo = cdsReembSupri->FieldByName(CampoCentCust);
            if (Consiste::EmptyString(codigo->AsString()))
                return;   // the cost centre is optional
            // The width comes from the field's own size, where the branch checks use a fixed 4.
            codigo->SetAsString(Consiste::Ajusta(codigo->AsString(), codigo->Size()));
            qryCentCust->Close();
            qryCentCust->ParamByName(QStringLiteral("P_CDCENTCUST"))->SetAsString(codigo->AsString());
            qryCentCust->Open();
            if (qryCentCust->IsEmpty())
                Consiste::MensErro(msgPadrao->Msg(QStringLiteral("CentCust_cad")), true);
            codigo->SetAsString(qryCentCust->FieldByName(QStringLiteral("CDCENTCUST"))->AsString());
            cdsReembSupri->FieldByName(QStringLiteral("NMCENTCUST"))
                ->SetAsString(qryCentCust->FieldByName(QStringLiteral("NMCENTCUST"))->AsString());
        },
        [this] { return ControleDe(CampoCentCust); });
}

// Proposes the default requested branch. The record must already be in edit or insert: the field
// is written directly, and Vd_FiliSolicitada returns without filling the name otherwise.
void TfrmReembSupri::preenche_fili_padrao()
{
    Vd_Acesso();
    qryFiliPadrao->Close();
    qryFiliPadrao->Open();
    TField *padrao = qryFiliPadrao->FieldByName(QStringLiteral("CDFILSOLISUP"));
    // No row, or a row without a branch, means no default, and the request's field keeps what it
    // had.
    if (qryFiliPadrao->IsEmpty() || padrao->IsNull())
        return;
    cdsReembSupri->FieldByName(CampoFiliSolicitada)->SetAsString(padrao->AsString());
    // The validation fills in the branch name. Passing false only tolerates an empty code; a
    // default branch that is not found still raises the error to the caller.
    Vd_FiliSolicitada(false);
}

// A name must not stand beside a code it does not belong to, so any change of the code clears it
// until validation or a search writes it again. The edit test matters because moving to another
// record also changes the box's text, and that must not touch the record.
void TfrmReembSupri::dbeCdFiliSolicitadaChange(QObject *)
{
    if (IsEditing(cdsReembSupri))
        cdsReembSupri->FieldByName(QStringLiteral("NMFILAPROVSOLI"))->Clear();
}

void TfrmReembSupri::dbeCdFiliSolicitanteChange(QObject *)
{
    if (IsEditing(cdsReembSupri))
        cdsReembSupri->FieldByName(QStringLiteral("NMFILISOLI"))->Clear();
}

void TfrmReembSupri::dbeCdCtrCustoChange(QObject *)
{
    if (IsEditing(cdsReembSupri))
        cdsReembSupri->FieldByName(QStringLiteral("NMCENTCUST"))->Clear();
}

void TfrmReembSupri::dbeCdFiliSolicitadaExit(QObject *)
{
    // With false the operator can leave the box empty and move on; a filled but unknown code still
    // fails and brings the focus back.
    Vd_FiliSolicitada(false);
}

void TfrmReembSupri::dbeCdFiliSolicitanteExit(QObject *)
{
    Vd_FiliSolicitante(false);
}

void TfrmReembSupri::dbeCdCtrCustoExit(QObject *)
{
    Vd_CentCusto();
}

void TfrmReembSupri::BtnPesqFilSolicitadaBeforePesq(QObject *, bool &)
{
    AbrePesquisa(qryFilial, QStringLiteral("P_CDFILIAL"));
}

void TfrmReembSupri::BtnPesqFilSolicitadaAfterPesq(QObject *)
{
    GravaEscolha(qryFilial, QStringLiteral("CDFILIAL"), QStringLiteral("NMFILIAL"), CampoFiliSolicitada,
                 QStringLiteral("NMFILAPROVSOLI"));
}

void TfrmReembSupri::BtnPesqFiliSolicitanteBeforePesq(QObject *Sender, bool &Continua)
{
    // Both branches are picked from the same list, so the opening is shared; only the fields
    // written after the choice differ.
    BtnPesqFilSolicitadaBeforePesq(Sender, Continua);
}

void TfrmReembSupri::BtnPesqFiliSolicitanteAfterPesq(QObject *)
{
    GravaEscolha(qryFilial, QStringLiteral("CDFILIAL"), QStringLiteral("NMFILIAL"), CampoFiliSolicitante,
                 QStringLiteral("NMFILISOLI"));
}

void TfrmReembSupri::BtnPesqCtroCustoBeforePesq(QObject *, bool &)
{
    AbrePesquisa(qryCentCust, QStringLiteral("P_CDCENTCUST"));
}

void TfrmReembSupri::BtnPesqCtroCustoAfterPesq(QObject *)
{
    GravaEscolha(qryCentCust, QStringLiteral("CDCENTCUST"), QStringLiteral("NMCENTCUST"), CampoCentCust,
                 QStringLiteral("NMCENTCUST"));
}

// ---------------------------------------------------------------------------- beneficiary supplier

void TfrmReembSupri::FornecedorDigitacao()
{
    // Already typing: left alone, since a new limit would drop the operator's selection.
    if (!medCdForneced->IsMasked() && medCdForneced->MaxLength() == TamanhoInscricao)
        return;
    // A change of the mask is no change of the number: the name beside it stays.
    medCdForneced->OnChange = nullptr;
    // Without a mask, a number of either person kind can be typed, whatever kind the request had
    // before. The mask and the limit together mark the typing state that the test at the top
    // recognises, so repeated key presses change nothing.
    medCdForneced->SetEditMask(QString());
    medCdForneced->SetMaxLength(TamanhoInscricao);
    medCdForneced->OnChange = [this](QObject *s) { medCdFornecedChange(s); };
}

// The counterpart of FornecedorDigitacao: shows the number under the mask of a person kind. The
// limit of 0 means no limit, leaving the length to the mask, and it also makes the next
// FornecedorDigitacao switch back even when the kind has no mask.
void TfrmReembSupri::FornecedorExibicao(const QString &tipoPessoa)
{
    medCdForneced->OnChange = nullptr;
    medCdForneced->SetMaxLength(0);
    medCdForneced->SetEditMask(Consiste::PictPess(tipoPessoa));
    medCdForneced->OnChange = [this](QObject *s) { medCdFornecedChange(s); };
}

void TfrmReembSupri::Vd_Fornecedor(bool boObrigatorio)
{
    if (!IsEditing(cdsReembSupri))
        return;
    ValidaCampo(
        [&] {
            // An empty box removes the supplier from the request. The person kind is kept, so
            // medCdFornecedExit still has a kind to try on the next number. The fields are cleared
            // before the error, so they stay empty when the supplier is required, and a disabled
            // box is never reported as missing.
            if (Consiste::EmptyString(medCdForneced->Text())) {
                for (const char *campo : {"CDFORNBENEF", "NMFANTFORN", "NMRAZSOCFORN"})
                    cdsReembSupri->FieldByName(QString::fromLatin1(campo))->Clear();
                if (medCdForneced->Enabled() && boObrigatorio)
                    Consiste::MensErro(msgPadrao->Msg(QStringLiteral("For_inf")), true);
                return;
            }
            qryFornecedor->Close();
            // The lookup gets whatever Text returns at this moment, which after medCdFornecedExit
            // may be the text under the mask just applied.
            qryFornecedor->ParamByName(QStringLiteral("P_CDFORNECED"))->SetAsString(medCdForneced->Text());
            qryFornecedor->Open();
            if (qryFornecedor->IsEmpty())
                Consiste::MensErro(msgPadrao->Msg(QStringLiteral("ForCad_cad")), true);
            auto linha = [this](const char *campo) { return qryFornecedor->FieldByName(QString::fromLatin1(campo))->AsString(); };
            // The stored number without the old mask, then the mask of the supplier found.
            medCdForneced->OnChange = nullptr;
            medCdForneced->SetEditMask(QString());
            medCdForneced->SetText(linha("NRINSJURFORN"));
            medCdForneced->OnChange = [this](QObject *s) { medCdFornecedChange(s); };
            FornecedorExibicao(linha("IDTPIJURFORN"));
            cdsReembSupri->FieldByName(QStringLiteral("IDTPIJURFORN"))->SetAsString(linha("IDTPIJURFORN"));
            // The request stores the supplier's code, not the number in the box. The approver
            // checks read this field to find the supplier, so it must be filled before an approver
            // can be named.
            cdsReembSupri->FieldByName(QStringLiteral("CDFORNBENEF"))->SetAsString(linha("CDFORNECED"));
            cdsReembSupri->FieldByName(QStringLiteral("NMFANTFORN"))->SetAsString(linha("NMFANTFORN"));
            cdsReembSupri->FieldByName(QStringLiteral("NMRAZSOCFORN"))->SetAsString(linha("NMRAZSOCFORN"));
        },
        [this] { return medCdForneced; });
}

void TfrmReembSupri::medCdFornecedChange(QObject *)
{
    // Only the trade name goes while typing; the supplier's code and legal name stay until
    // Vd_Fornecedor replaces or clears them.
    if (IsEditing(cdsReembSupri))
        cdsReembSupri->FieldByName(QStringLiteral("NMFANTFORN"))->Clear();
}

void TfrmReembSupri::medCdFornecedEnter(QObject *)
{
    FornecedorDigitacao();
}

void TfrmReembSupri::medCdFornecedKeyPress(QObject *, QChar &)
{
    // The edit starts before the key reaches the text, so that the change it causes finds the
    // record in edit and medCdFornecedChange can clear the name.
    if (!IsEditing(cdsReembSupri))
        cdsReembSupri->Edit();
    // Repeated although entering the box already does it, since a validation can put the mask back
    // while the operator is still in the box.
    FornecedorDigitacao();
}

void TfrmReembSupri::medCdFornecedKeyDown(QObject *Sender, Word &Key, TShiftState)
{
    // The Delete key produces no key-press event, so it is routed to that handler here; otherwise
    // deleting would change the text without starting the edit. The handler ignores the character,
    // so an empty one will do.
    if (Key != VK_DELETE)
        return;
    QChar nenhum;
    medCdFornecedKeyPress(Sender, nenhum);
}

void TfrmReembSupri::medCdFornecedExit(QObject *)
{
    // The text is taken before the mask changes, so the fit is judged on what was typed.
    const QString digitado = medCdForneced->Text();
    if (!Consiste::EmptyString(digitado)) {
        // Shown in the request's person kind until the lookup says otherwise; a number that the
        // old kind's mask would cut (another kind was typed) is looked up as typed.
        const QString mascara = Consiste::PictPess(Campo(QStringLiteral("IDTPIJURFORN")));
        if (CabeNaMascara(mascara, digitado))
            FornecedorExibicao(Campo(QStringLiteral("IDTPIJURFORN")));
    }
    // Runs for an empty box too, which is how clearing the number removes the supplier from the
    // request.
    Vd_Fornecedor(false);
}

void TfrmReembSupri::BtnPesqFornecedBeneBeforePesq(QObject *, bool &)
{
    AbrePesquisa(qryFornecedor, QStringLiteral("P_CDFORNECED"));
}

void TfrmReembSupri::BtnPesqFornecedBeneAfterPesq(QObject *)
{
    // Must come first, because the field writes below need the record in edit.
    EditaPelaPesquisa();
    auto linha = [this](const char *campo) { return qryFornecedor->FieldByName(QString::fromLatin1(campo))->AsString(); };
    // With the handler off, setting the text does not count as typing. The old mask is removed
    // before the new number goes in, so it cannot cut a number of another person kind.
    medCdForneced->OnChange = nullptr;
    medCdForneced->SetEditMask(QString());
    medCdForneced->SetText(linha("NRINSJURFORN"));
    medCdForneced->OnChange = [this](QObject *s) { medCdFornecedChange(s); };
    FornecedorExibicao(linha("IDTPIJURFORN"));
    cdsReembSupri->FieldByName(QStringLiteral("CDFORNBENEF"))->SetAsString(linha("CDFORNECED"));
    cdsReembSupri->FieldByName(QStringLiteral("NMFANTFORN"))->SetAsString(linha("NMFANTFORN"));
    cdsReembSupri->FieldByName(QStringLiteral("IDTPIJURFORN"))->SetAsString(linha("IDTPIJURFORN"));
    // The box beside shows the legal name of the choice; the request keeps the trade name, and
    // the legal name follows when the number is validated (leaving the box, saving).
    dbeNmFornecedBene->SetText(linha("NMRAZSOCFORN"));
}

void TfrmReembSupri::qryFornecedorNRINSJURFORNGetText(TField *Sender, QString &Text, bool)
{
    // The kind comes from the same row as the number, so in a list of mixed suppliers each number
    // gets its own mask. Only the displayed text changes: the field's AsString still gives the
    // stored number, which the search and the validation copy into the box.
    const QString tipo = qryFornecedor->FieldByName(QStringLiteral("IDTPIJURFORN"))->AsString();
    Text = FormatMaskText(Consiste::PictPess(tipo), Sender->AsString());
}

} // namespace Cli_kmr02000
