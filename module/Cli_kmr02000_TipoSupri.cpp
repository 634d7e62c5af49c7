// The maintenance screen: the supply-type field of a request and the type's standard items.
#include "Cli_kmr02000.h"
#include "Cli_kmr02000_p.h"
#include "ADOIBQuery.h"
#include "BtnPesquisa.h"
#include "ComCtrls.h"
#include "Consiste.h"
#include "DBControls.h"
#include "FieldKeys.h"
#include "Kalvora.h"
#include "Messages.h"
#include "SysUtils.h"

namespace Cli_kmr02000 {

void TfrmReembSupri::LigaTipoSupri()
{
    dbeCdTipoSup->OnChange = [this](QObject *s) { dbeCdTipoSupChange(s); };
    dbeCdTipoSup->OnExit = [this](QObject *s) { dbeCdTipoSupExit(s); };
    dbeCdTipoSup->OnKeyPress = [this](QObject *s, QChar &k) { dbeCdTipoSupKeyPress(s, k); };
    dbeCdTipoSup->OnKeyDown = [this](QObject *s, Word &k, TShiftState sh) { dbeCdTipoSupKeyDown(s, k, sh); };
    BtnPesqTipoSup->OnBeforePesq = [this](QObject *s, bool &c) { BtnPesqTipoSupBeforePesq(s, c); };
    BtnPesqTipoSup->OnAfterPesq = [this](QObject *s) { BtnPesqTipoSupAfterPesq(s); };
}

void TfrmReembSupri::Vd_TipoSupri(bool boObrigatorio)
{
    if (cdsReembSupri->State() != TDataSetState::dsInsert)
        return;
    TField *tipo = cdsReembSupri->FieldByName(QStringLiteral("CDTIPOSUPRI"));
    try {
        if (Consiste::EmptyString(dbeCdTipoSup->Text())) {
            if (boObrigatorio)
                Consiste::MensErro(msgPadrao->Msg(QStringLiteral("Tipo_inf")), true);
            return;
        }
        if (Consiste::EmptyString(tipo->AsString()))
            return;
        tipo->SetAsString(Consiste::Ajusta(tipo->AsString(), tipo->Size()));
        qryTipo->Close();
        qryTipo->ParamByName(QStringLiteral("P_CDOPERADOR"))->SetAsString(Kalvora::Operador());
        qryTipo->ParamByName(QStringLiteral("P_CDTIPOSUPRI"))->SetAsString(tipo->AsString());
        qryTipo->Open();
        if (qryTipo->IsEmpty())
            Consiste::MensErro(msgPadrao->Msg(QStringLiteral("TipoSupri_cad")), true);
        if (!boItensAlterados)
            ItensTipoSupri();
        // The code first: changing it clears the name.
        tipo->SetAsString(qryTipo->FieldByName(QStringLiteral("CDTIPOSUPRI"))->AsString());
        cdsReembSupri->FieldByName(QStringLiteral("NMTIPOSUPRI"))
            ->SetAsString(qryTipo->FieldByName(QStringLiteral("NMTIPOSUPRI"))->AsString());
        cdsReembSupri->FieldByName(QStringLiteral("IDACERTOSOLISUP"))
            ->SetAsString(qryTipo->FieldByName(QStringLiteral("IDACERTOSUPRI"))->AsString());
    } catch (...) {
        try {
            pgcPadrao->SetActivePage(tshFormulario);
            tipo->FocusControl();
        } catch (...) {
            // The validation's own failure is what the operator must see.
        }
        throw;
    }
}

void TfrmReembSupri::ItensTipoSupri()
{
    qryInsereItens->Close();
    qryInsereItens->ParamByName(QStringLiteral("P_CDTIPOSUPRI"))->SetValue(Variant(dbeCdTipoSup->Text()));
    qryInsereItens->Open();
    if (qryInsereItens->IsEmpty())
        return;
    if (!cdsItens->Active())
        cdsItens->CreateDataSet();
    cdsItens->EmptyDataSet();

    // The standard items are posted without the item checks and the total rule (so they do not
    // count as changed by hand); both come back when the loop ends, also when it fails half way,
    // so that every later post runs them again.
    struct TReliga {
        TDataSet *Itens;
        TDataSetNotifyEvent AntesDeGravar, DepoisDeGravar;
        ~TReliga()
        {
            try {
                if (IsEditing(Itens))
                    Itens->Cancel();   // the item whose filling failed
            } catch (...) {
            }
            Itens->BeforePost = AntesDeGravar;
            Itens->AfterPost = DepoisDeGravar;
        }
    } religa{cdsItens, cdsItens->BeforePost, cdsItens->AfterPost};
    cdsItens->BeforePost = nullptr;
    cdsItens->AfterPost = nullptr;

    TField *total = cdsReembSupri->FieldByName(QStringLiteral("VRAPROVADOSUP"));
    total->SetAsFloat(0);
    auto copia = [this](const char *field) {
        const QString name = QString::fromLatin1(field);
        cdsItens->FieldByName(name)->SetValue(qryInsereItens->FieldByName(name)->Value());
    };
    for (qryInsereItens->First(); !qryInsereItens->Eof(); qryInsereItens->Next()) {
        // Appended, so that the list keeps the order of the type's products.
        cdsItens->Append();
        cdsItens->FieldByName(QStringLiteral("CDFILISOLI"))->SetAsString(Campo(QStringLiteral("CDFILISOLI")));
        cdsItens->FieldByName(QStringLiteral("NRSOLISUPRI"))->SetAsString(Campo(QStringLiteral("NRSOLISUPRI")));
        for (const char *f : {"CDPRODSOLISUP", "CDARVPROD", "NMPRODUTO", "QTPRODSOLISUP", "NMFORNSOLISUP",
                              "VRLIMITESOLISUP", "VRITEMSOLISUP", "VRTOTAL"})
            copia(f);
        total->SetAsFloat(total->AsFloat() + qryInsereItens->FieldByName(QStringLiteral("VRTOTAL"))->AsFloat());
        copia("SGUNIDADE");
        // Every item this screen creates is accountable, whatever the product's registered flag.
        cdsItens->FieldByName(QStringLiteral("IDREEMBVRPROD"))->SetAsString(QStringLiteral("S"));
        cdsItens->Post();
    }
    cdsItens->First();   // the operator starts on the first item
}

void TfrmReembSupri::dbeCdTipoSupChange(QObject *)
{
    if (IsEditing(cdsReembSupri))
        cdsReembSupri->FieldByName(QStringLiteral("NMTIPOSUPRI"))->Clear();
}

void TfrmReembSupri::dbeCdTipoSupExit(QObject *)
{
    Vd_TipoSupri(false);
}

void TfrmReembSupri::dbeCdTipoSupKeyPress(QObject *, QChar &Key)
{
    if (!boItensAlterados)
        return;
    Key = QChar();
    cdsReembSupri->FieldByName(QStringLiteral("CDTIPOSUPRI"))->FocusControl();
    Consiste::MensErro(msgPadrao->Msg(QStringLiteral("ITENSALTERADOS")), true);
}

void TfrmReembSupri::dbeCdTipoSupKeyDown(QObject *Sender, Word &Key, TShiftState Shift)
{
    // Delete, cut and paste change the text without a character: refused like every typed key
    // while the type is frozen.
    if (!boItensAlterados || !KeyChangesText(Key, Shift))
        return;
    Key = 0;
    QChar nenhum;
    dbeCdTipoSupKeyPress(Sender, nenhum);
}

void TfrmReembSupri::BtnPesqTipoSupBeforePesq(QObject *, bool &)
{
    Vd_Status();
    Vd_Acesso();
    if (boItensAlterados) {
        cdsReembSupri->FieldByName(QStringLiteral("CDTIPOSUPRI"))->FocusControl();
        Consiste::MensErro(msgPadrao->Msg(QStringLiteral("ITENSALTERADOS")), true);
    }
    qryTipo->Close();
    qryTipo->ParamByName(QStringLiteral("P_CDOPERADOR"))->SetAsString(Kalvora::Operador());
    qryTipo->ParamByName(QStringLiteral("P_CDTIPOSUPRI"))->SetAsString(QString());
    qryTipo->Open();
}

void TfrmReembSupri::BtnPesqTipoSupAfterPesq(QObject *)
{
    if (!IsEditing(dtsPadrao->State()))
        dtsPadrao->Edit();
    // As if typed: the code first (its change clears the name), then the name.
    cdsReembSupri->FieldByName(QStringLiteral("CDTIPOSUPRI"))
        ->SetAsString(qryTipo->FieldByName(QStringLiteral("CDTIPOSUPRI"))->AsString());
    cdsReembSupri->FieldByName(QStringLiteral("NMTIPOSUPRI"))
        ->SetAsString(qryTipo->FieldByName(QStringLiteral("NMTIPOSUPRI"))->AsString());
    cdsReembSupri->FieldByName(QStringLiteral("IDACERTOSOLISUP"))
        ->SetAsString(qryTipo->FieldByName(QStringLiteral("IDACERTOSUPRI"))->AsString());
}

} // namespace Cli_kmr02000
