// The maintenance screen: the request's items (product, item rules, the item grid).
#include "Cli_kmr02000.h"
#include "Cli_kmr02000_p.h"
#include "ADOIBQuery.h"
#include "Application.h"
#include "Consiste.h"
#include "ConsisteGrid.h"
#include "DBGrid.h"
#include "Messages.h"
#include "Pesquisa.h"
#include "SysUtils.h"

namespace Cli_kmr02000 {

namespace {

const QString cCDARVPROD = QStringLiteral("CDARVPROD");
const QString cCDPRODSOLISUP = QStringLiteral("CDPRODSOLISUP");
const QString cQTPRODSOLISUP = QStringLiteral("QTPRODSOLISUP");
const QString cVRITEMSOLISUP = QStringLiteral("VRITEMSOLISUP");
const QString cVRLIMITESOLISUP = QStringLiteral("VRLIMITESOLISUP");
const QString cVRTOTAL = QStringLiteral("VRTOTAL");
const QString cAPAGAR = QStringLiteral("APAGAR");

bool EhCampo(const TField *f, const QString &name)
{
    return f && f->FieldName().compare(name, Qt::CaseInsensitive) == 0;
}

bool EhColuna(const TColumn *c, const QString &name)
{
    return c && c->FieldName().compare(name, Qt::CaseInsensitive) == 0;
}

/** Asks `f` for the focus on the way out of a failure: the failure is what the operator must see,
 *  so a refusal of the move itself is not allowed to replace it. */
void FocaSemFalhar(TField *f)
{
    try {
        f->FocusControl();
    } catch (...) {
    }
}

} // namespace

void TfrmReembSupri::LigaItens()
{
    cdsItens->BeforeInsert = [this](TDataSet *ds) { cdsItensBeforeInsert(ds); };
    cdsItens->BeforeEdit = [this](TDataSet *ds) { cdsItensBeforeEdit(ds); };
    cdsItens->OnNewRecord = [this](TDataSet *ds) { cdsItensNewRecord(ds); };
    cdsItens->AfterInsert = [this](TDataSet *ds) { cdsItensAfterInsert(ds); };
    cdsItens->AfterEdit = [this](TDataSet *ds) { cdsItensAfterEdit(ds); };
    cdsItens->BeforePost = [this](TDataSet *ds) { cdsItensBeforePost(ds); };
    cdsItens->AfterPost = [this](TDataSet *ds) { cdsItensAfterPost(ds); };
    cdsItens->BeforeDelete = [this](TDataSet *ds) { cdsItensBeforeDelete(ds); };
    cdsItens->AfterDelete = [this](TDataSet *ds) { cdsItensAfterDelete(ds); };
    // The copy of the list carries the same change handlers: they work on their own dataset.
    for (TDataSet *ds : {static_cast<TDataSet *>(cdsItens), static_cast<TDataSet *>(cdsItensJCad)}) {
        ds->FieldByName(cQTPRODSOLISUP)->OnChange = [this](TField *f) { cdsItensQTPRODSOLISUPChange(f); };
        ds->FieldByName(cVRITEMSOLISUP)->OnChange = [this](TField *f) { cdsItensVRITEMSOLISUPChange(f); };
    }

    dbgItensReemb->OnEnter = [this](QObject *s) { dbgItensReembEnter(s); };
    dbgItensReemb->OnExit = [this](QObject *s) { dbgItensReembExit(s); };
    dbgItensReemb->OnColEnter = [this](QObject *s) { dbgItensReembColEnter(s); };
    dbgItensReemb->OnColExit = [this](QObject *s) { dbgItensReembColExit(s); };
    dbgItensReemb->OnCellClick = [this](TColumn *c) { dbgItensReembCellClick(c); };
    dbgItensReemb->OnKeyDown = [this](QObject *s, Word &k, TShiftState sh) { dbgItensReembKeyDown(s, k, sh); };
    dbgItensReemb->OnTitleClick = [this](TColumn *c) { dbgItensReembTitleClick(c); };
    dbgItensReemb->OnDrawColumnCell = [this](QObject *s, const QRect &r, int c, TColumn *col, TGridDrawState st) {
        dbgItensReembDrawColumnCell(s, r, c, col, st);
    };
    dbgItensReemb->OnEditButtonClick = [this](QObject *s) { dbgItensReembEditButtonClick(s); };

    LigaTipoSupri();
}

TField *TfrmReembSupri::Item(const QString &field) const
{
    return cdsItens->FieldByName(field);
}

// ---------------------------------------------------------------------------- product

bool TfrmReembSupri::ProdutoDuplicado(const QString &cdProduto, const QString &cdArvProd)
{
    if (!cdsItensJCad->Active() || cdsItensJCad->IsEmpty())
        return false;
    // The copy holds the edited row as it was before the edit: that entry is the row itself, so
    // typing back its own product is no repetition.
    const auto igual = [](const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) == 0; };
    TField *produto = cdsItensJCad->FieldByName(cCDPRODSOLISUP);
    TField *arvore = cdsItensJCad->FieldByName(cCDARVPROD);
    bool proprio = m_itemEditado.Ativo;
    for (cdsItensJCad->First(); !cdsItensJCad->Eof(); cdsItensJCad->Next()) {
        if (!igual(produto->AsString(), cdProduto) || !igual(arvore->AsString(), cdArvProd))
            continue;
        if (proprio && igual(produto->AsString(), m_itemEditado.Produto) && igual(arvore->AsString(), m_itemEditado.Arvore)) {
            proprio = false;   // one entry only stands for the row itself
            continue;
        }
        return true;
    }
    return false;
}

void TfrmReembSupri::Vd_Produto(bool boObrigatorio)
{
    const TDataSetState estado = cdsItens->State();
    if (!IsEditing(estado))
        return;
    try {
        const QString codigo = Item(cCDARVPROD)->AsString();
        if (Consiste::EmptyString(codigo)) {
            if (boObrigatorio)
                Consiste::MensErro(msgPadrao->Msg(QStringLiteral("CDPRODINF")), true);
            return;   // nothing typed yet: nothing to look up
        }
        qryProduto->Close();
        qryProduto->ParamByName(QStringLiteral("P_CDPRODUTO"))->SetAsString(codigo);
        qryProduto->ParamByName(QStringLiteral("P_TCDPRODUTO"))->SetAsString(QString());
        qryProduto->Open();
        if (qryProduto->IsEmpty()) {
            Item(QStringLiteral("NMPRODUTO"))->Clear();
            Consiste::MensErro(msgPadrao->Msg(QStringLiteral("Produto_cad")), true);
        }
        const QString cdProduto = qryProduto->FieldByName(QStringLiteral("CDPRODUTO"))->AsString();
        const QString cdArv = qryProduto->FieldByName(cCDARVPROD)->AsString();
        const QString nome = qryProduto->FieldByName(QStringLiteral("NMPRODUTO"))->AsString();
        // Replaced: another product, typed otherwise than the item held it; only then do its
        // quantity and values start again.
        const bool outro = Item(cCDPRODSOLISUP)->AsString() != cdProduto;
        const bool trocado = outro && codigo != cdArv;
        // The repetition is searched whenever the item takes another product, also when its exact
        // tree code was typed over an edited item: otherwise the list could hold a product twice.
        if (estado == TDataSetState::dsInsert || outro) {
            if (ProdutoDuplicado(cdProduto, cdArv)) {
                // The item shows the product it repeats.
                if (estado == TDataSetState::dsInsert)
                    Item(cCDARVPROD)->SetAsString(cdArv);
                Item(QStringLiteral("NMPRODUTO"))->SetAsString(nome);
                Consiste::MensErro(msgPadrao->Msg(QStringLiteral("Produto_ja_cad")), true);
            }
        }
        if (trocado) {
            for (const QString &f : {cQTPRODSOLISUP, cVRLIMITESOLISUP, cVRITEMSOLISUP, cVRTOTAL})
                Item(f)->SetAsFloat(0);
        }
        Item(cCDPRODSOLISUP)->SetAsString(cdProduto);
        Item(QStringLiteral("NMPRODUTO"))->SetAsString(nome);
        Item(QStringLiteral("SGUNIDADE"))->SetAsString(qryProduto->FieldByName(QStringLiteral("SGUNIDADE"))->AsString());
    } catch (...) {
        FocaSemFalhar(Item(cCDARVPROD));
        throw;
    }
}

void TfrmReembSupri::dbgItensReembEditButtonClick(QObject *)
{
    if (!EhCampo(dbgItensReemb->SelectedField(), cCDARVPROD))
        return;
    try {
        if (!IsEditing(cdsItens))
            cdsItens->Edit();   // the item guards run here; on an empty list this inserts
        qryProduto->Close();
        qryProduto->ParamByName(QStringLiteral("P_CDPRODUTO"))->SetAsString(QString());
        qryProduto->ParamByName(QStringLiteral("P_TCDPRODUTO"))->SetAsString(QStringLiteral("T"));
        qryProduto->Open();
        const QString texto = msgPadrao->Msg(QStringLiteral("Produto")) + QLatin1Char('|')
                              + msgPadrao->Msg(QStringLiteral("Produto_Inf"));
        if (!Pesquisa::Pesquisar(dtsProduto, texto, false, true))
            return;
        const QString cdProduto = qryProduto->FieldByName(QStringLiteral("CDPRODUTO"))->AsString();
        const QString cdArv = qryProduto->FieldByName(cCDARVPROD)->AsString();
        const QString nome = qryProduto->FieldByName(QStringLiteral("NMPRODUTO"))->AsString();
        const bool outro = Item(cCDPRODSOLISUP)->AsString() != cdProduto;
        const bool trocado = outro && Item(cCDARVPROD)->AsString() != cdArv;
        if ((cdsItens->State() == TDataSetState::dsInsert || outro) && ProdutoDuplicado(cdProduto, cdArv)) {
            Item(cCDARVPROD)->SetAsString(cdArv);
            Item(QStringLiteral("NMPRODUTO"))->SetAsString(nome);
            Consiste::MensErro(msgPadrao->Msg(QStringLiteral("Produto_ja_cad")), true);
        }
        if (trocado) {
            for (const QString &f : {cQTPRODSOLISUP, cVRLIMITESOLISUP, cVRITEMSOLISUP, cVRTOTAL})
                Item(f)->SetAsFloat(0);
        }
        Item(cCDPRODSOLISUP)->SetAsString(cdProduto);
        Item(cCDARVPROD)->SetAsString(cdArv);
        Item(QStringLiteral("NMPRODUTO"))->SetAsString(nome);
        Item(QStringLiteral("SGUNIDADE"))->SetAsString(qryProduto->FieldByName(QStringLiteral("SGUNIDADE"))->AsString());
    } catch (...) {
        FocaSemFalhar(Item(cCDARVPROD));
        throw;
    }
}

// ---------------------------------------------------------------------------- item rules

void TfrmReembSupri::ItensAntesDeAlterar()
{
    // A request being entered is the operator's own; a saved one only while its status and the
    // operator's rights allow it.
    if (cdsReembSupri->State() != TDataSetState::dsInsert) {
        Vd_Status();
        Vd_Acesso();
    }
    // The list as it stands, for the duplicate check: the row about to be inserted is not in it,
    // a row about to be edited is, with its values from before the edit.
    cdsItensJCad->SetData(cdsItens->Data());
    const bool edita = cdsItens->Active() && !cdsItens->IsEmpty() && cdsItens->State() == TDataSetState::dsBrowse;
    m_itemEditado = {edita && m_itemEmEdicao, edita ? Item(cCDPRODSOLISUP)->AsString() : QString(),
                     edita ? Item(cCDARVPROD)->AsString() : QString()};
}

void TfrmReembSupri::cdsItensBeforeInsert(TDataSet *)
{
    m_itemEmEdicao = false;
    ItensAntesDeAlterar();
}

void TfrmReembSupri::cdsItensBeforeEdit(TDataSet *)
{
    m_itemEmEdicao = true;
    ItensAntesDeAlterar();
}

void TfrmReembSupri::cdsItensNewRecord(TDataSet *)
{
    Item(QStringLiteral("CDFILISOLI"))->SetAsString(Campo(QStringLiteral("CDFILISOLI")));
    Item(QStringLiteral("NRSOLISUPRI"))->SetAsString(Campo(QStringLiteral("NRSOLISUPRI")));
    for (const QString &f : {cQTPRODSOLISUP, cVRLIMITESOLISUP, cVRITEMSOLISUP, cVRTOTAL})
        Item(f)->SetAsFloat(0);
}

void TfrmReembSupri::cdsItensAfterInsert(TDataSet *)
{
    if (inOperac == 0)
        inOperac = 3;
}

void TfrmReembSupri::cdsItensAfterEdit(TDataSet *)
{
    if (inOperac == 0)
        inOperac = 3;
}

void TfrmReembSupri::cdsItensQTPRODSOLISUPChange(TField *Sender)
{
    TDataSet *ds = Sender->DataSet();
    if (!IsEditing(ds))
        return;
    // Not rounded: the total is exactly what the quantity and the unit value make.
    ds->FieldByName(cVRTOTAL)->SetAsFloat(ds->FieldByName(cQTPRODSOLISUP)->AsFloat()
                                          * ds->FieldByName(cVRITEMSOLISUP)->AsFloat());
}

void TfrmReembSupri::cdsItensVRITEMSOLISUPChange(TField *Sender)
{
    cdsItensQTPRODSOLISUPChange(Sender);
}

void TfrmReembSupri::cdsItensBeforePost(TDataSet *)
{
    auto falha = [this](const QString &field, const char *key) {
        FocaSemFalhar(Item(field));
        Consiste::MensErro(msgPadrao->Msg(QString::fromLatin1(key)), true);
    };
    Vd_Produto(true);
    Item(QStringLiteral("CDFILISOLI"))->SetAsString(Campo(QStringLiteral("CDFILISOLI")));
    Item(QStringLiteral("NRSOLISUPRI"))->SetAsString(Campo(QStringLiteral("NRSOLISUPRI")));
    const double limite = Item(cVRLIMITESOLISUP)->AsFloat();
    const double valor = Item(cVRITEMSOLISUP)->AsFloat();
    const double quantidade = Item(cQTPRODSOLISUP)->AsFloat();
    if (limite > 0 && !(limite >= valor))
        falha(cVRITEMSOLISUP, "ValorItem_Maior");
    if (!(quantidade >= 0))
        falha(cQTPRODSOLISUP, "Quantidade_maior");
    if (!(valor >= 0))
        falha(cVRITEMSOLISUP, "ValorItem_maior_zero");
    // The row being posted counts as an item of the list, also when it is the first one: an item
    // without product, quantity or value is refused wherever it stands.
    if (Item(cCDPRODSOLISUP)->IsNull())
        falha(cCDPRODSOLISUP, "prod_deve");
    if (Item(cQTPRODSOLISUP)->IsNull() || quantidade == 0)
        falha(cQTPRODSOLISUP, "quantidade_deve");
    if (Item(cVRITEMSOLISUP)->IsNull() || valor == 0)
        falha(cVRITEMSOLISUP, "valor_item_deve");
    VerificaTetos(true);
    Item(QStringLiteral("IDREEMBVRPROD"))->SetAsString(QStringLiteral("S"));
    boItensAlterados = true;
}

void TfrmReembSupri::VerificaTetos(bool comTotal)
{
    auto falha = [this](const QString &field, const char *key) {
        FocaSemFalhar(Item(field));
        Consiste::MensErro(msgPadrao->Msg(QString::fromLatin1(key)).arg(Dinheiro(TetoValor)), true);
    };
    const double valor = Item(cVRITEMSOLISUP)->AsFloat();
    const double quantidade = Item(cQTPRODSOLISUP)->AsFloat();
    if (!(valor <= TetoValor))
        falha(cVRITEMSOLISUP, "Teto_valor");
    if (!(quantidade <= TetoValor))
        falha(cQTPRODSOLISUP, "Teto_quantidade");
    const double linha = quantidade * valor;
    if (!(linha <= TetoValor))
        falha(cVRITEMSOLISUP, "Teto_item");
    if (!comTotal || !cdsItensJCad->Active())
        return;
    // The other items as the list held them when this one started changing.
    double outros = 0;
    bool proprio = m_itemEditado.Ativo;
    TField *produto = cdsItensJCad->FieldByName(cCDPRODSOLISUP);
    for (cdsItensJCad->First(); !cdsItensJCad->Eof(); cdsItensJCad->Next()) {
        if (proprio && produto->AsString().compare(m_itemEditado.Produto, Qt::CaseInsensitive) == 0) {
            proprio = false;
            continue;
        }
        outros += cdsItensJCad->FieldByName(cVRTOTAL)->AsFloat();
    }
    if (!(outros + linha <= TetoValor))
        falha(cVRITEMSOLISUP, "Teto_total");
}

double TfrmReembSupri::SomaItens()
{
    double total = 0;
    if (!cdsItens->Active() || cdsItens->IsEmpty())
        return total;
    const TBookmark atual = cdsItens->GetBookmark();
    cdsItens->DisableControls();
    try {
        for (cdsItens->First(); !cdsItens->Eof(); cdsItens->Next())
            total += Item(cVRTOTAL)->AsFloat();
        if (cdsItens->BookmarkValid(atual))
            cdsItens->GotoBookmark(atual);
    } catch (...) {
        cdsItens->EnableControls();
        throw;
    }
    cdsItens->EnableControls();
    return total;
}

void TfrmReembSupri::cdsItensAfterPost(TDataSet *)
{
    // The items of a saved request travel alone; its total stays as loaded.
    if (inOperac == 3 || !IsEditing(cdsReembSupri))
        return;
    const double total = SomaItens();
    cdsReembSupri->FieldByName(QStringLiteral("VRAPROVADOSUP"))->SetAsFloat(total);
}

void TfrmReembSupri::cdsItensBeforeDelete(TDataSet *)
{
    Vd_Status();
    Vd_Acesso();
}

void TfrmReembSupri::cdsItensAfterDelete(TDataSet *)
{
    // A new request's total follows its items, also after a refused save has put it back into
    // edit state (inOperac still 1): the total is sent with it.
    if (cdsReembSupri->State() == TDataSetState::dsInsert || (inOperac == 1 && IsEditing(cdsReembSupri))) {
        const double total = SomaItens();
        boItensAlterados = !cdsItens->IsEmpty();
        cdsReembSupri->FieldByName(QStringLiteral("VRAPROVADOSUP"))->SetAsFloat(total);
    } else if (inOperac == 0) {
        // A saved request: the deletion starts its item changes (on an empty list, a new item).
        cdsItens->Edit();
    }
}

// ---------------------------------------------------------------------------- item grid

void TfrmReembSupri::dbgItensReembEnter(QObject *)
{
    if (!cdsItens->Active() || cdsItens->IsEmpty())
        Vd_TipoSupri(true);
}

void TfrmReembSupri::dbgItensReembColEnter(QObject *)
{
    const TField *f = dbgItensReemb->SelectedField();
    const bool digita = EhCampo(f, cCDARVPROD) || EhCampo(f, cQTPRODSOLISUP) || EhCampo(f, cVRITEMSOLISUP);
    const TDBGridOptions o = dbgItensReemb->Options();
    dbgItensReemb->SetOptions(digita ? (o | dgEditing) : (o & ~dgEditing));
}

void TfrmReembSupri::dbgItensReembColExit(QObject *)
{
    if (!cdsItens->Active())
        return;
    if (EhCampo(dbgItensReemb->SelectedField(), cCDARVPROD) && !Consiste::EmptyString(Item(cCDARVPROD)->AsString()))
        Vd_Produto(false);
    const double limite = Item(cVRLIMITESOLISUP)->AsFloat();
    if (limite > 0 && !(limite >= Item(cVRITEMSOLISUP)->AsFloat())) {
        FocaSemFalhar(Item(cVRITEMSOLISUP));
        Consiste::MensErro(msgPadrao->Msg(QStringLiteral("ValorItem_Maior")), true);
    }
    if (IsEditing(cdsItens))
        VerificaTetos(false);
}

void TfrmReembSupri::dbgItensReembExit(QObject *)
{
    if (IsEditing(cdsItens))
        cdsItens->Post();
}

void TfrmReembSupri::dbgItensReembCellClick(TColumn *Column)
{
    if (!EhColuna(Column, cAPAGAR))
        return;
    if ((Situacao() == QLatin1String("P") || inOperac == 1) && cdsItens->Active() && !cdsItens->IsEmpty())
        cdsItens->Delete();
}

void TfrmReembSupri::dbgItensReembKeyDown(QObject *, Word &Key, TShiftState Shift)
{
    if (Key != VK_DELETE || !Shift.Contains(ssCtrl))
        return;
    // Deleted at once, without the grid's own question; the before-delete rule guards it.
    Key = 0;
    cdsItens->Delete();
}

void TfrmReembSupri::dbgItensReembTitleClick(TColumn *Column)
{
    if (!EhColuna(Column, cAPAGAR) || !(Situacao() == QLatin1String("P") || inOperac == 1))
        return;
    // Emptying a saved request's list is a change of its items: the operator must be allowed to
    // make it before being asked.
    if (cdsReembSupri->State() != TDataSetState::dsInsert)
        Vd_Acesso();
    if (msgMensagensPadroes->ShowMsg(QStringLiteral("DelTItem"), TMsgDlgType::mtConfirmation, mbYes | mbNo, 0)
        != mrYes)
        return;
    if (!cdsItens->Active())
        cdsItens->CreateDataSet();
    cdsItens->EmptyDataSet();
    if (cdsReembSupri->State() == TDataSetState::dsInsert || (inOperac == 1 && IsEditing(cdsReembSupri))) {
        // A request being entered: its total and the hand-made flag follow the emptied list at
        // once, as after deleting its last item.
        boItensAlterados = false;
        cdsReembSupri->FieldByName(QStringLiteral("VRAPROVADOSUP"))->SetAsFloat(0);
    }
    if (inOperac == 0 || inOperac == 3)
        cdsItens->Insert();
}

void TfrmReembSupri::dbgItensReembDrawColumnCell(QObject *, const QRect &Rect, int, TColumn *Column,
                                                 TGridDrawState State)
{
    if (!cdsItens->Active() || cdsItens->IsEmpty())
        return;
    const QString situacao = Situacao();
    if (situacao == QLatin1String("C")) {
        PintaCinza(dbgItensReemb, Rect, Column, State);
    }
    TImage *figura = imgDeletaItem;
    if (inOperac == 0 && situacao != QLatin1String("P"))
        figura = imgItemApr;
    if (EhColuna(Column, cAPAGAR))
        Consiste::InsereImagem(dbgItensReemb, Rect, figura->Picture(), clOlive);
}

} // namespace Cli_kmr02000
