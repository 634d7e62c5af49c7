// The items of a request as an operator enters them: the supply type's standard items, the item
// grid (keys, clicks, Tab), the product check, the item rules with their totals, and the guards
// that keep the items of approved, released and concluded requests as they are.
#include "BtnPesquisa.h"
#include "Cli_kmr02000.h"
#include "ComCtrls.h"
#include "DBControls.h"
#include "DBGrid.h"
#include "StatusImages.h"
#include "GuiTest.h"
#include "modulefixture.h"
#include <QtTest>

using namespace Cli_kmr02000;
using namespace ModuleTest;

namespace {

// The texts are compared whole with what the dialogs recorded, so accents, the final full stop and
// even the capital B of AlteraC, which the other two lack, take part in each check.
const QString AlteraA = QStringLiteral("Operação bloqueada! Solicitação está Aprovada.");
const QString AlteraL = QStringLiteral("Operação bloqueada! Solicitação está Liberada.");
const QString AlteraC = QStringLiteral("Operação Bloqueada! Solicitação está Concluída.");
const QString ValorItemMaior = QStringLiteral("Valor do item deve ser menor ou igual ao valor limite.");
const QString ProdutoJaCad = QStringLiteral("Código de produto já cadastrado.");
const QString ProdutoCad = QStringLiteral("Não há produto cadastrado para o código informado.");
const QString TipoSupriCad = QStringLiteral("Tipo de suprimento de reembolso não cadastrado para o código informado.");
const QString TipoInf = QStringLiteral("Tipo de Suprimento deve ser informado.");
const QString ItensAlterados = QStringLiteral("Operação bloqueada! Os itens do reembolso foram alterados.");
const QString DelTItem = QStringLiteral("Apaga todos os items?");

// Columns of the item grid.
enum { cCodigo = 0, cNome, cUn, cLimite, cQuantidade, cValor, cTotal, cApagar };

// Type 002 (ANA may use it) has two standard items: Material de escritório (102001, limit 200) and
// Correios (102002, limit 50.01).
const QString Tipo002 = QStringLiteral("002");

// Database kinds for the data functions that repeat their rows once per kind. Tests without a
// "kind" column go through Abre with its default, SQLite.
QList<TTestDatabase::TKind> Bases()
{
    return TTestDatabase::Kinds();
}

// Reads the current record only, so a test has to stand on the wanted item first. A double
// compared with QCOMPARE is compared with a tolerance; where the exact bits matter the test uses
// == as well.
double Valor(TDataSet *ds, const char *field)
{
    return ds->FieldByName(QString::fromLatin1(field))->AsFloat();
}

// Also bound to the current record. The codes are text with leading zeros ("001", "0000000001"),
// which a numeric read would lose.
QString Texto(TDataSet *ds, const char *field)
{
    return ds->FieldByName(QString::fromLatin1(field))->AsString();
}

/** The codes of the item list, first to last (the current item kept). */
QStringList Codigos(TDataSet *ds)
{
    // Walks by moving the dataset's own cursor, whose record numbers start at 1, and then goes
    // back to where it stood. An empty list gives an empty QStringList, as the loop makes no turn.
    QStringList c;
    const int rec = ds->RecNo();
    for (int i = 1; i <= ds->RecordCount(); ++i) {
        ds->SetRecNo(i);
        c << Texto(ds, "CDARVPROD");
    }
    // A position that is not above zero names no record to go back to, so it must not be handed to
    // SetRecNo.
    if (rec > 0)
        ds->SetRecNo(rec);
    return c;
}

// Counts the pixels of exactly colour c in r. The rectangle is first cut to the image, so one that
// hangs over an edge is counted in part and a null one gives 0. QRect's right() and bottom() are
// inclusive, hence the <=. Blended pixels at the edge of a smoothed letter do not match, so
// callers ask for "some" or "none" rather than an exact number of text pixels.
int ContaCor(const QImage &img, const QRect &r, const QColor &c)
{
    int n = 0;
    for (int y = std::max(0, r.top()); y <= std::min(img.height() - 1, r.bottom()); ++y)
        for (int x = std::max(0, r.left()); x <= std::min(img.width() - 1, r.right()); ++x)
            n += img.pixelColor(x, y) == c ? 1 : 0;
    return n;
}

} // namespace

Q_DECLARE_METATYPE(QList<int>)

class TstItens : public KmrTest::TGuiTest {
    Q_OBJECT

protected:
    void Init() override;
    void Cleanup() override;

private slots:

    // QtTest pairs a slot with its rows by name: X_data fills the table and X then runs once per
    // row. Renaming one of the two without the other breaks the pair.
    void figurasDasMarcas();
    void itensPadraoDoTipo_data();
    void itensPadraoDoTipo();
    void tipoRecusado_data();
    void tipoRecusado();
    void tipoCongeladoDepoisDeAlterarItens();
    void totaisSeguemOsItens();
    void totalDaLinhaSemArredondar_data();
    void totalDaLinhaSemArredondar();
    void valorComMilharesEditado();
    void limiteDoValor_data();
    void limiteDoValor();
    void verificacoesAoGravar_data();
    void verificacoesAoGravar();
    void produtoDigitado_data();
    void produtoDigitado();
    void produtoPelaPesquisa_data();
    void produtoPelaPesquisa();
    void digitacaoPorColuna_data();
    void digitacaoPorColuna();
    void comandosRecusadosPorSituacao_data();
    void comandosRecusadosPorSituacao();
    void marcaPintadaPorSituacao_data();
    void marcaPintadaPorSituacao();
    void cliqueNaMarcaApagaDaPendente();
    void excluirOUnicoItemDaSalvaAbreUmNovo();
    void tituloApagaTodos_data();
    void tituloApagaTodos();

private:
    // Declared before m_amb, so that implicit destruction, which runs in reverse order, also takes
    // the environment down first, as Cleanup does.
    std::unique_ptr<KmrTest::TTestDialogs> m_dlg;
    // Null until Inicia creates it. Abre relies on this to tell whether the test has already
    // started a database of its own choice.
    std::unique_ptr<TAmbiente> m_amb;

    // Kept apart from Abre so that a test can change table rows between starting the database and
    // logging in.
    bool Inicia(TTestDatabase::TKind kind);
    // The kind counts only if Inicia has not run yet; afterwards the running environment is used
    // and the argument is ignored. Gives nullptr when the start or the login fails, and the reason
    // is then read from m_amb->Erro.
    TfrmReembSupri *Abre(const QString &op, TTestDatabase::TKind kind = TTestDatabase::TKind::SQLite);
    /** Incluir on the form page, the type typed into its box and the box left (by a click on the
     *  supplier box); then the items page, as the operator reaches it. */
    bool NovaSolicitacao(TfrmReembSupri *f, const QString &tipo, bool paginaItens = true);
    /** The items page of the current request, reached by its tab; the grid has the focus. */
    bool PaginaItens(TfrmReembSupri *f);
    /** Tab (or Shift+Tab) in the grid until `col` is selected. */
    bool VaiColuna(TfrmReembSupri *f, int col);
    /** Types `texto` into the selected cell and leaves it with Tab. */
    void Digita(TfrmReembSupri *f, const QString &texto);
    void Tecla(TfrmReembSupri *f, Qt::Key key, Qt::KeyboardModifiers mod = Qt::NoModifier);
    void Clica(TfrmReembSupri *f, int col, int row);
    /** The search dialog chooses the row whose CDARVPROD is `codigo`. */
    void EscolheProduto(const QString &codigo);
};

// A new set of dialogs per test, so messages, prepared answers and prepared choices do not carry
// over from one row to the next.
void TstItens::Init()
{
    m_dlg = std::make_unique<KmrTest::TTestDialogs>();
}

// The environment goes first: whatever it does while closing still finds the dialog object alive.
void TstItens::Cleanup()
{
    m_amb.reset();
    m_dlg.reset();
}

// The old environment, if there is one, is replaced even when the new one then fails to start, so
// m_amb is not null after this call and its Erro can be read.
bool TstItens::Inicia(TTestDatabase::TKind kind)
{
    m_amb = std::make_unique<TAmbiente>(kind);
    return m_amb->Inicia();
}

TfrmReembSupri *TstItens::Abre(const QString &op, TTestDatabase::TKind kind)
{
    if (!m_amb && !Inicia(kind))
        return nullptr;
    if (!m_amb->Entra(op))
        return nullptr;
    TfrmReembSupri *f = m_amb->AbreTela();
    // Messages recorded while logging in and opening the form are dropped, so each later
    // comparison of Texts() covers just what the test itself caused.
    m_dlg->Clear();
    return f;
}

// Returns false when a page change, the Incluir click or the move to the type box is refused. A
// refused type does not show in the result when paginaItens is false; the caller has to look at
// the dialogs.
bool TstItens::NovaSolicitacao(TfrmReembSupri *f, const QString &tipo, bool paginaItens)
{
    if (!f->pgcPadrao->ChangePageByUser(f->tshFormulario->PageIndex()))
        return false;
    if (!Despacha([f] { f->sbtIncluirClick(f->sbtIncluir); }))
        return false;
    // What starting a new request does for its items: an empty list, operation 1.
    if (!f->cdsItens->Active())
        f->cdsItens->CreateDataSet();
    // Runs for a list that was already open as well as for one just created, so no items of the
    // request shown before remain in it.
    f->cdsItens->EmptyDataSet();
    // inOperac and boItensAlterados are plain variables outside the form and would keep their
    // values from an earlier test. In these tests inOperac is 1 for a request being entered, 3
    // once the items of a saved one are being changed, and 0 while nothing is being changed.
    inOperac = 1;
    boItensAlterados = false;
    if (!Despacha([f] { f->FocusTo(f->dbeCdTipoSup); }))
        return false;
    // Real key events, since the box reacts to single keys too: once items were changed by hand it
    // refuses the key itself, before any leaving of the box.
    QTest::keyClicks(f->dbeCdTipoSup, tipo);
    // Leaving the box is what makes the form check the type and load its items. The result is
    // ignored on purpose, because a refusal here is an outcome that tipoRecusado looks at.
    Despacha([f] { f->FocusTo(f->medCdForneced); });
    return !paginaItens || PaginaItens(f);
}

bool TstItens::PaginaItens(TfrmReembSupri *f)
{
    // Both halves are needed: entering the items can send the operator back to the form page, as
    // happens with a missing type, so the page that ends up active is checked too.
    return f->pgcPadrao->ChangePageByUser(f->tshItensReemb->PageIndex()) && f->pgcPadrao->ActivePage() == f->tshItensReemb;
}

bool TstItens::VaiColuna(TfrmReembSupri *f, int col)
{
    // The direction is chosen anew at each step. Eight columns need at most seven keys; the bound
    // of 20 ends the loop when a cell refuses to be left, such as a value above its limit, and the
    // result is then false.
    for (int i = 0; i < 20 && f->dbgItensReemb->SelectedIndex() != col; ++i)
        Tecla(f, f->dbgItensReemb->SelectedIndex() < col ? Qt::Key_Tab : Qt::Key_Backtab,
              f->dbgItensReemb->SelectedIndex() < col ? Qt::NoModifier : Qt::ShiftModifier);
    return f->dbgItensReemb->SelectedIndex() == col;
}

// The closing Tab both hands the text to the field and moves on, so two calls in a row fill
// neighbouring columns: quantity, then value. An empty text would only press Tab and leave the
// cell as it was.
void TstItens::Digita(TfrmReembSupri *f, const QString &texto)
{
    QTest::keyClicks(f->dbgItensReemb->FocusWidget(), texto);
    Tecla(f, Qt::Key_Tab);
}

void TstItens::Tecla(TfrmReembSupri *f, Qt::Key key, Qt::KeyboardModifiers mod)
{
    // The receiver is asked for at each key, because typing opens the in-place editor and the grid
    // itself is then no longer the widget to send keys to.
    QTest::keyClick(f->dbgItensReemb->FocusWidget(), key, mod);
}

// Rows count from 0 as displayed; a negative row means the column's title.
void TstItens::Clica(TfrmReembSupri *f, int col, int row)
{
    const QRect r = row < 0 ? f->dbgItensReemb->TitleRect(col) : f->dbgItensReemb->CellRect(col, row);
    // QVERIFY returns from this helper only. The failure is recorded, but the calling test carries
    // on without the click.
    QVERIFY(!r.isNull());
    // Sent to the viewport, the widget that receives mouse events in a scroll area and in whose
    // coordinates the cell rectangles are used.
    QTest::mouseClick(f->dbgItensReemb->viewport(), Qt::LeftButton, {}, r.center());
}

void TstItens::EscolheProduto(const QString &codigo)
{
    // Has to be called before the click that opens the search, since the dialog is answered while
    // that click is still being handled.
    m_dlg->ChooseByValues(QStringLiteral("CDARVPROD"), {codigo});
}

// ---------------------------------------------------------------------------- pictures

void TstItens::figurasDasMarcas()
{
    using namespace StatusImages;
    // Needs neither database nor form: the two pictures are taken straight from StatusImages.
    const QImage deleta = ImagemMarca(TMarca::DeletaItem);
    const QImage aprovado = ImagemMarca(TMarca::ItemApr);
    for (const QImage &img : {deleta, aprovado}) {
        QCOMPARE(img.size(), QSize(16, 16));
        QSet<QRgb> cores;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                cores.insert(img.pixel(x, y));
        // No more than 16 different colours, the number a 4-bit palette can hold.
        QVERIFY(cores.size() <= 16);
        // Olive in opposite corners is the background colour. The grid has to leave it out when it
        // paints the mark, which marcaPintadaPorSituacao checks by counting olive pixels in the
        // cell.
        QCOMPARE(img.pixelColor(0, 0), QColor(clOlive));
        QCOMPARE(img.pixelColor(15, 15), QColor(clOlive));
        // The sheet: navy outline, white inside, black text lines.
        QCOMPARE(img.pixelColor(1, 8), QColor(0, 0, 128));
        QCOMPARE(img.pixelColor(2, 13), QColor(Qt::white));
        QVERIFY(ContaCor(img, img.rect(), Qt::black) >= 8);
    }
    // Columns 8 to 15 and rows 4 to 15, 96 pixels at the lower right, where the sign lies over the
    // sheet.
    const QRect direita(8, 4, 8, 12);
    QVERIFY(ContaCor(deleta, direita, Qt::red) >= 10);
    // Each picture must be free of the other's colour: the grid tests tell the deletion mark from
    // the approved one by red and blue alone.
    QCOMPARE(ContaCor(deleta, deleta.rect(), Qt::blue), 0);
    QVERIFY(ContaCor(aprovado, direita, Qt::blue) >= 10);
    QCOMPARE(ContaCor(aprovado, aprovado.rect(), Qt::red), 0);
}

// ---------------------------------------------------------------------------- supply type

void TstItens::itensPadraoDoTipo_data()
{
    // One row per database kind, named after it, so that a failure tells which one gave a
    // different list.
    QTest::addColumn<TTestDatabase::TKind>("kind");
    for (TTestDatabase::TKind k : Bases())
        QTest::addRow("%s", qPrintable(TTestDatabase::KindName(k))) << k;
}

void TstItens::itensPadraoDoTipo()
{
    QFETCH(TTestDatabase::TKind, kind);
    // Started before Abre because the product row has to be changed before the form reads it.
    QVERIFY(Inicia(kind));
    // A product registered as not accountable still becomes an accountable item.
    QVERIFY2(m_amb->Executa(QStringLiteral("UPDATE PRODTIPOSUPRI SET IDREEMBVRPROD = 'N' WHERE CDTIPOSUPRI = '001' "
                                           "AND CDPRODUTO = '0000000002'")),
             qPrintable(m_amb->Erro));
    TfrmReembSupri *f = Abre(QStringLiteral("ANA"));
    QVERIFY2(f, qPrintable(m_amb->Erro));
    // Typed as "1" and expected back as "001": the form pads the code with zeros when the box is
    // left.
    QVERIFY(NovaSolicitacao(f, QStringLiteral("1")));
    QCOMPARE(m_dlg->Texts(), QStringList());
    TClientDataSet *r = f->cdsReembSupri;
    QCOMPARE(Texto(r, "CDTIPOSUPRI"), QStringLiteral("001"));
    QCOMPARE(Texto(r, "NMTIPOSUPRI"), QStringLiteral("Reembolso de viagem"));
    QCOMPARE(Texto(r, "IDACERTOSOLISUP"), QStringLiteral("S"));
    TClientDataSet *i = f->cdsItens;
    QCOMPARE(i->RecordCount(), 4);
    QCOMPARE(Codigos(i), (QStringList{"101001", "101002", "101003", "101004"}));
    // A standard item starts with quantity 1 and its limit as value, so its total is the limit
    // too: 1 x limit.
    for (int n = 1; n <= 4; ++n) {
        i->SetRecNo(n);
        QCOMPARE(Valor(i, "QTPRODSOLISUP"), 1.0);
        QCOMPARE(Valor(i, "VRITEMSOLISUP"), Valor(i, "VRLIMITESOLISUP"));
        QCOMPARE(Valor(i, "VRTOTAL"), Valor(i, "VRLIMITESOLISUP"));
        QCOMPARE(Texto(i, "IDREEMBVRPROD"), QStringLiteral("S"));
    }
    QCOMPARE(Valor(r, "VRAPROVADOSUP"), 1930.0);
    // Filling in the standard items does not count as a change by hand. If it did, the type could
    // no longer be replaced, which the second half of this test does.
    QVERIFY(!boItensAlterados);
    QCOMPARE(inOperac, 1);
    QCOMPARE(f->dbeVrTotal->Text(), QStringLiteral("1.930,00"));
    // Entering the grid again rebuilds the same list while nothing was changed by hand; another
    // type replaces it and its total.
    QVERIFY(f->pgcPadrao->ChangePageByUser(f->tshFormulario->PageIndex()));
    Despacha([f] { f->FocusTo(f->dbeCdTipoSup); });
    // Selects the old code so that the typed one takes its place instead of being added to it.
    f->dbeCdTipoSup->SelectAll();
    QTest::keyClicks(f->dbeCdTipoSup, Tipo002);
    Despacha([f] { f->FocusTo(f->medCdForneced); });
    QCOMPARE(Codigos(i), (QStringList{"102001", "102002"}));
    // The total of the new type alone, 200 + 50.01. Anything left over from the first type's 1930
    // would show here.
    QCOMPARE(Valor(r, "VRAPROVADOSUP"), 250.01);
    QCOMPARE(m_dlg->Texts(), QStringList());
}

void TstItens::tipoRecusado_data()
{
    // The first three rows have a code that is refused on leaving the box; the last has none and
    // is refused one step later, on entering the grid, with a message of its own.
    QTest::addColumn<TTestDatabase::TKind>("kind");
    QTest::addColumn<QString>("tipo");
    QTest::addColumn<QString>("mensagem");
    for (TTestDatabase::TKind k : Bases()) {
        const QByteArray b = TTestDatabase::KindName(k).toLatin1();
        QTest::addRow("%s: not a reimbursement type", b.constData()) << k << "004" << TipoSupriCad;
        QTest::addRow("%s: linked to no operator", b.constData()) << k << "005" << TipoSupriCad;
        QTest::addRow("%s: linked to others only", b.constData()) << k << "003" << TipoSupriCad;
        QTest::addRow("%s: missing, on entering the grid", b.constData()) << k << "" << TipoInf;
    }
}

void TstItens::tipoRecusado()
{
    QFETCH(TTestDatabase::TKind, kind);
    QFETCH(QString, tipo);
    QFETCH(QString, mensagem);
    QVERIFY(Inicia(kind));
    TfrmReembSupri *f = Abre(QStringLiteral("ANA"));
    QVERIFY2(f, qPrintable(m_amb->Erro));
    // A refused type keeps the focus in its box; an empty one passes until the grid is entered.
    NovaSolicitacao(f, tipo, tipo.isEmpty());
    // Exactly one message: a second one, for example from the focus returning to the box, would
    // fail the comparison.
    QCOMPARE(m_dlg->Texts(), QStringList{mensagem});
    // Back on the type box of the form page, with nothing filled in.
    QCOMPARE(f->pgcPadrao->ActivePage(), f->tshFormulario);
    QCOMPARE(f->ActiveControl(), static_cast<TWinControl *>(f->dbeCdTipoSup));
    QCOMPARE(f->cdsItens->RecordCount(), 0);
    QCOMPARE(Texto(f->cdsReembSupri, "NMTIPOSUPRI"), QString());
    // The refusal does not cancel the new request; the operator can go on and type another code.
    QCOMPARE(f->cdsReembSupri->State(), TDataSetState::dsInsert);
}

// Once an item was changed by hand, the type can no longer be replaced, as that would throw the
// change away. Typing, the search button and leaving the box are tried in turn.
void TstItens::tipoCongeladoDepoisDeAlterarItens()
{
    TfrmReembSupri *f = Abre(QStringLiteral("ANA"));
    QVERIFY2(f, qPrintable(m_amb ? m_amb->Erro : QString()));
    QVERIFY(NovaSolicitacao(f, Tipo002));
    QVERIFY(VaiColuna(f, cValor));
    // Replaces the standard 200 of the first item; the second keeps its 50.01.
    Digita(f, QStringLiteral("10"));
    Tecla(f, Qt::Key_Down);   // the edited item is posted
    QVERIFY(boItensAlterados);
    QCOMPARE(m_dlg->Texts(), QStringList());

    QVERIFY(f->pgcPadrao->ChangePageByUser(f->tshFormulario->PageIndex()));
    Despacha([f] { f->FocusTo(f->dbeCdTipoSup); });
    // A single key is enough, as the refusal comes with the key and not on leaving the box.
    QTest::keyClick(f->dbeCdTipoSup, '1');
    QCOMPARE(m_dlg->Texts(), QStringList{ItensAlterados});
    QCOMPARE(Texto(f->cdsReembSupri, "CDTIPOSUPRI"), Tipo002);   // the key was refused
    m_dlg->Clear();
    // Despacha gives false here: the search is broken off with the message before a type can be
    // chosen. The dialogs were cleared above so that this message is counted apart from the one
    // for the key.
    QVERIFY(!Despacha([f] { f->BtnPesqTipoSup->Pesquisa(); }));
    QCOMPARE(m_dlg->Texts(), QStringList{ItensAlterados});
    // Leaving the box no longer rebuilds the items.
    Despacha([f] { f->FocusTo(f->medCdForneced); });
    // Valor reads the current item, so the list is put on the edited one first.
    f->cdsItens->First();
    QCOMPARE(Valor(f->cdsItens, "VRITEMSOLISUP"), 10.0);
    // 10 + 50.01. A rebuild would have brought back 200 and a total of 250.01.
    QCOMPARE(Valor(f->cdsReembSupri, "VRAPROVADOSUP"), 60.01);
}

// ---------------------------------------------------------------------------- totals and checks

void TstItens::totaisSeguemOsItens()
{
    // Follows one request through two edits, a second edit of the same item and two deletions,
    // comparing the request's total after each stage. The steps build on one another, so their
    // order matters.
    TfrmReembSupri *f = Abre(QStringLiteral("ANA"));
    QVERIFY(f);
    QVERIFY(NovaSolicitacao(f, Tipo002));
    TClientDataSet *r = f->cdsReembSupri;
    QVERIFY(VaiColuna(f, cValor));
    Digita(f, QStringLiteral("10"));
    // Read before the item is posted: 1 x 10. The request's total, in contrast, is looked at after
    // the move to another item, which posts.
    QCOMPARE(Valor(f->cdsItens, "VRTOTAL"), 10.0);   // the line follows at once
    Tecla(f, Qt::Key_Down);
    QVERIFY(VaiColuna(f, cValor));
    Digita(f, QStringLiteral("20"));
    Tecla(f, Qt::Key_Up);
    QCOMPARE(m_dlg->Texts(), QStringList());
    // 10 + 20.
    QCOMPARE(Valor(r, "VRAPROVADOSUP"), 30.0);
    QCOMPARE(f->dbeVrTotal->Text(), QStringLiteral("30,00"));
    // The second item edited to 25.
    Tecla(f, Qt::Key_Down);
    QVERIFY(VaiColuna(f, cValor));
    Digita(f, QStringLiteral("25"));
    Tecla(f, Qt::Key_Up);
    // 10 + 25. The earlier 20 has to go out of the sum; adding on top of it would give 55.
    QCOMPARE(Valor(r, "VRAPROVADOSUP"), 35.0);
    // Row 0 clicked next is this item, so the deletion leaves 102002 with its 25.
    QCOMPARE(f->cdsItens->RecNo(), 1);
    // The first deleted by its mark, the last by Ctrl+Delete.
    Clica(f, cApagar, 0);
    QCOMPARE(Codigos(f->cdsItens), QStringList{"102002"});
    QCOMPARE(Valor(r, "VRAPROVADOSUP"), 25.0);
    QVERIFY(boItensAlterados);
    Tecla(f, Qt::Key_Delete, Qt::ControlModifier);
    QCOMPARE(f->cdsItens->RecordCount(), 0);
    QCOMPARE(Valor(r, "VRAPROVADOSUP"), 0.0);
    // With no item left there is nothing changed by hand to protect, so the flag goes back to
    // false, while the request stays one being entered (inOperac 1).
    QVERIFY(!boItensAlterados);
    QCOMPARE(m_dlg->Texts(), QStringList());   // no question on either deletion
    QCOMPARE(inOperac, 1);
}

void TstItens::totalDaLinhaSemArredondar_data()
{
    QTest::addColumn<QString>("quantidade");
    QTest::addColumn<QString>("valor");
    QTest::addColumn<double>("total");
    QTest::addRow("2 x 10,5") << "2" << "10,5" << 21.0;
    QTest::addRow("3 x 10,5") << "3" << "10,5" << 31.5;
    // In binary floating point 3 * 0.1 is 0.30000000000000004, not 0.3, so the expected value is
    // written as the product; a total rounded to cents would differ from it.
    QTest::addRow("3 x 0,1 is not rounded") << "3" << "0,1" << 3 * 0.1;
    // 1851.75, with a decimal comma in both typed numbers.
    QTest::addRow("1,5 x 1234,5") << "1,5" << "1234,5" << 1.5 * 1234.5;
}

void TstItens::totalDaLinhaSemArredondar()
{
    QFETCH(QString, quantidade);
    QFETCH(QString, valor);
    QFETCH(double, total);
    TfrmReembSupri *f = Abre(QStringLiteral("ANA"));
    QVERIFY(f);
    // Material de escritório without limit, so that any value passes.
    QVERIFY(m_amb->Executa(QStringLiteral("UPDATE PRODTIPOSUPRI SET VRLIMITEPROD = 0 WHERE CDTIPOSUPRI = '002'")));
    // Comes after the UPDATE, as the limits are taken over when the type loads its items. A limit
    // of 0 means no limit, and as the value starts as the limit, both items start with value 0.
    QVERIFY(NovaSolicitacao(f, Tipo002));
    QVERIFY(VaiColuna(f, cQuantidade));
    // The Tab that ends the quantity lands on the value column, where the next line types.
    Digita(f, quantidade);
    Digita(f, valor);
    // The item is still being edited, so the total checked below comes from leaving the cells and
    // not from posting.
    QCOMPARE(f->cdsItens->State(), TDataSetState::dsEdit);
    QCOMPARE(Valor(f->cdsItens, "VRTOTAL"), total);
    // QCOMPARE accepts doubles that are nearly equal and could let a tiny rounding pass; == does
    // not.
    QVERIFY(Valor(f->cdsItens, "VRTOTAL") == total);   // exactly, not to the cent
    Tecla(f, Qt::Key_Down);
    QCOMPARE(m_dlg->Texts(), QStringList());
    // The second item still has its starting value of 0, so the request's total equals the first
    // line's exactly.
    QVERIFY(Valor(f->cdsReembSupri, "VRAPROVADOSUP") == total + 0.0);
}

void TstItens::valorComMilharesEditado()
{
    TfrmReembSupri *f = Abre(QStringLiteral("ANA"));
    QVERIFY(f);
    // The limit of 200 would refuse 1234,5, so it is lifted for both products of the type.
    QVERIFY(m_amb->Executa(QStringLiteral("UPDATE PRODTIPOSUPRI SET VRLIMITEPROD = 0 WHERE CDTIPOSUPRI = '002'")));
    QVERIFY(NovaSolicitacao(f, Tipo002));
    QVERIFY(VaiColuna(f, cValor));
    Digita(f, QStringLiteral("1234,5"));
    // The point is the thousands separator and the comma the decimal one; the display adds a
    // second decimal.
    QCOMPARE(f->cdsItens->FieldByName(QStringLiteral("VRITEMSOLISUP"))->DisplayText(), QStringLiteral("1.234,50"));
    // The cell is edited as it is shown, thousands separator included, and read back so.
    QVERIFY(VaiColuna(f, cValor));
    // F2 opens the editor on the text already in the cell, whereas typing would replace it.
    Tecla(f, Qt::Key_F2);
    QCOMPARE(f->dbgItensReemb->InplaceEditor()->text(), QStringLiteral("1.234,50"));
    // The last 0 of "1.234,50" is removed and a 1 typed, which makes "1.234,51". Reading it back
    // must skip the point and take the comma as decimal: 1234.51.
    Tecla(f, Qt::Key_End);
    Tecla(f, Qt::Key_Backspace);
    QTest::keyClicks(f->dbgItensReemb->FocusWidget(), QStringLiteral("1"));
    Tecla(f, Qt::Key_Tab);
    QCOMPARE(m_dlg->Texts(), QStringList());
    QCOMPARE(Valor(f->cdsItens, "VRITEMSOLISUP"), 1234.51);
    // Quantity is 1, so the line's total is the value itself.
    QCOMPARE(Valor(f->cdsItens, "VRTOTAL"), 1234.51);
}

void TstItens::limiteDoValor_data()
{
    QTest::addColumn<TTestDatabase::TKind>("kind");
    // Written with a point, as it is put into the SQL text; "valor" has a comma, as the operator
    // types it.
    QTest::addColumn<QString>("limite");   // stored for Correios in type 002
    QTest::addColumn<QString>("valor");
    QTest::addColumn<double>("lido");
    QTest::addColumn<bool>("aceito");
    for (TTestDatabase::TKind k : Bases()) {
        const QByteArray b = TTestDatabase::KindName(k).toLatin1();
        QTest::addRow("%s: limit 50, value 50", b.constData()) << k << "50" << "50" << 50.0 << true;
        QTest::addRow("%s: limit 50, value 50,01", b.constData()) << k << "50" << "50,01" << 50.01 << false;
        // The value equal to a limit that has no exact binary form. The limit comes from the
        // database and the value from typed text, and the two must still count as equal.
        QTest::addRow("%s: limit 50.01, value 50,01", b.constData()) << k << "50.01" << "50,01" << 50.01 << true;
        QTest::addRow("%s: limit 50.01, value 50,02", b.constData()) << k << "50.01" << "50,02" << 50.02 << false;
        // 0 stands for "no limit", so it must not be compared as if it were the highest value
        // allowed.
        QTest::addRow("%s: no limit, value 1234,5", b.constData()) << k << "0" << "1234,5" << 1234.5 << true;
    }
}

void TstItens::limiteDoValor()
{
    QFETCH(TTestDatabase::TKind, kind);
    QFETCH(QString, limite);
    QFETCH(QString, valor);
    QFETCH(double, lido);
    QFETCH(bool, aceito);
    QVERIFY(Inicia(kind));
    // Only product 0000000006 of the type is changed; the first item keeps its limit of 200, which
    // the totals below count on.
    QVERIFY2(m_amb->Executa(QStringLiteral("UPDATE PRODTIPOSUPRI SET VRLIMITEPROD = %1 WHERE CDTIPOSUPRI = '002' AND "
                                           "CDPRODUTO = '0000000006'")
                                .arg(limite)),
             qPrintable(m_amb->Erro));
    TfrmReembSupri *f = Abre(QStringLiteral("ANA"));
    QVERIFY2(f, qPrintable(m_amb->Erro));
    QVERIFY(NovaSolicitacao(f, Tipo002));
    Tecla(f, Qt::Key_Down);
    QCOMPARE(Texto(f->cdsItens, "CDARVPROD"), QStringLiteral("102002"));
    QVERIFY(VaiColuna(f, cValor));
    Digita(f, valor);
    // A refused value stays in the field for the operator to correct; it is not put back to the
    // old one.
    QCOMPARE(Valor(f->cdsItens, "VRITEMSOLISUP"), lido);
    QCOMPARE(m_dlg->Texts(), aceito ? QStringList() : QStringList{ValorItemMaior});
    // The Tab moves on to the total when the value is accepted and is held on the value when it is
    // not.
    QCOMPARE(f->dbgItensReemb->SelectedIndex(), aceito ? int(cTotal) : int(cValor));
    // Posting checks the limit again.
    m_dlg->Clear();
    // Leaving the item tries to post it. With a value above the limit the post fails, so the list
    // stays on item 2 in edit state.
    Tecla(f, Qt::Key_Up);
    QCOMPARE(m_dlg->Texts(), aceito ? QStringList() : QStringList{ValorItemMaior});
    QCOMPARE(f->cdsItens->State(), aceito ? TDataSetState::dsBrowse : TDataSetState::dsEdit);
    QCOMPARE(f->cdsItens->RecNo(), aceito ? 1 : 2);
    // Accepted: 200 plus the typed value, for example 200 + 1234.5 = 1434.5. Refused: the item
    // still counts with its standard value, which is its limit, so limit 50 gives 250.
    QCOMPARE(Valor(f->cdsReembSupri, "VRAPROVADOSUP"), aceito ? 200 + lido : 200 + limite.toDouble());
}

void TstItens::verificacoesAoGravar_data()
{
    // "foco" is the column the grid must select after the refusal, the one holding the wrong
    // figure.
    QTest::addColumn<int>("coluna");
    QTest::addColumn<QString>("texto");
    QTest::addColumn<QString>("mensagem");
    QTest::addColumn<int>("foco");
    QTest::addRow("quantity -1") << int(cQuantidade) << "-1"
                                 << "Quantidade de itens do suprimento deve ser maior que zero." << int(cQuantidade);
    // Zero and an emptied cell share the "must be informed" message, while a negative quantity has
    // another; the value rows make the same distinction between 0 and -5.
    QTest::addRow("quantity 0") << int(cQuantidade) << "0" << "A quantidade dever ser informada." << int(cQuantidade);
    QTest::addRow("quantity emptied") << int(cQuantidade) << "" << "A quantidade dever ser informada." << int(cQuantidade);
    QTest::addRow("value 0") << int(cValor) << "0" << "Valor do item deve ser informado." << int(cValor);
    QTest::addRow("value -5") << int(cValor) << "-5" << "Valor do item de suprimento deve ser maior que zero." << int(cValor);
}

// These rules are applied when the item is posted, unlike the limit, which is already checked on
// leaving the cell.
void TstItens::verificacoesAoGravar()
{
    QFETCH(int, coluna);
    QFETCH(QString, texto);
    QFETCH(QString, mensagem);
    QFETCH(int, foco);
    TfrmReembSupri *f = Abre(QStringLiteral("ANA"));
    QVERIFY(f);
    QVERIFY(NovaSolicitacao(f, Tipo002));
    QVERIFY(VaiColuna(f, coluna));
    if (texto.isEmpty()) {
        // Digita cannot empty a cell, as an empty text sends no key but Tab. Here the editor is
        // opened and its whole content deleted.
        QTest::keyClick(f->dbgItensReemb->FocusWidget(), Qt::Key_F2);
        f->dbgItensReemb->InplaceEditor()->selectAll();
        QTest::keyClick(f->dbgItensReemb->FocusWidget(), Qt::Key_Backspace);
        Tecla(f, Qt::Key_Tab);
    } else {
        Digita(f, texto);
    }
    // Leaving the cell with the wrong figure gives no message yet.
    QCOMPARE(m_dlg->Texts(), QStringList());
    // Moves away from the wrong cell, so that finding it selected after the Down key proves the
    // form put the operator back there.
    QVERIFY(VaiColuna(f, cTotal));
    Tecla(f, Qt::Key_Down);
    QCOMPARE(m_dlg->Texts(), QStringList{mensagem});
    QCOMPARE(f->dbgItensReemb->SelectedIndex(), foco);
    QCOMPARE(f->ActiveControl(), static_cast<TWinControl *>(f->dbgItensReemb));
    // The post was refused: the item stays open for correction and the list did not move to item
    // 2.
    QCOMPARE(f->cdsItens->State(), TDataSetState::dsEdit);
    QCOMPARE(f->cdsItens->RecNo(), 1);
    // The flag is set by a successful post, so a refused one leaves the type free to be replaced.
    // The total is still the standard 200 + 50.01.
    QVERIFY(!boItensAlterados);
    QCOMPARE(Valor(f->cdsReembSupri, "VRAPROVADOSUP"), 250.01);
}

// ---------------------------------------------------------------------------- product

void TstItens::produtoDigitado_data()
{
    QTest::addColumn<bool>("novo");        // a new item (Insert key) or the second standard item
    QTest::addColumn<QString>("codigo");
    QTest::addColumn<bool>("minusculas");  // the list holds the repeated product in lower case
    QTest::addColumn<QString>("mensagem");
    QTest::addColumn<QString>("nome");     // shown afterwards
    QTest::addColumn<QString>("produto");  // CDPRODSOLISUP afterwards
    QTest::addRow("new item, free product") << true << "101001" << false << "" << "Passagem aérea" << "0000000001";
    // The name of the repeated product is shown, but it is not taken into the item: CDPRODSOLISUP
    // of a new item stays empty.
    QTest::addRow("new item, product already listed") << true << "102001" << false << ProdutoJaCad
                                                       << "Material de escritório" << "";
    QTest::addRow("new item, listed in another letter case")
        << true << "AB1001" << true << ProdutoJaCad << "Lavanderia" << "";
    QTest::addRow("new item, unknown code") << true << "999999" << false << ProdutoCad << "" << "";
    // The item being edited keeps its own product, 0000000006, although the name shown is that of
    // the refused one.
    QTest::addRow("edited item, another listed product") << false << "102001" << false << ProdutoJaCad
                                                         << "Material de escritório" << "0000000006";
    // Its exact tree code typed over an edited item: the product follows, the values stay.
    QTest::addRow("edited item, free product") << false << "101002" << false << "" << "Hospedagem" << "0000000002";
}

void TstItens::produtoDigitado()
{
    QFETCH(bool, novo);
    QFETCH(QString, codigo);
    QFETCH(bool, minusculas);
    QFETCH(QString, mensagem);
    QFETCH(QString, nome);
    QFETCH(QString, produto);
    TfrmReembSupri *f = Abre(QStringLiteral("ANA"));
    QVERIFY(f);
    // The standard codes consist of digits, so a product with letters in its code is added to have
    // something whose letter case can differ.
    QVERIFY(m_amb->Executa(QStringLiteral("INSERT INTO PRODUTO (CDPRODUTO, CDARVPROD, NMPRODUTO, SGUNIDADE) VALUES "
                                          "('0000000020', 'AB1001', 'Lavanderia', 'UN')")));
    QVERIFY(m_amb->Executa(QStringLiteral("INSERT INTO PRSUBGRPROD (CDPRODUTO, CDGRUPPROD, CDSUBGRPROD) VALUES "
                                          "('0000000020', '0001', '0002')")));
    QVERIFY(NovaSolicitacao(f, Tipo002));
    TClientDataSet *i = f->cdsItens;
    if (minusculas) {
        // The product in the list first, typed by hand.
        Tecla(f, Qt::Key_Insert);
        Digita(f, QStringLiteral("AB1001"));
        // Goes past the columns between code and quantity; value follows quantity directly, so the
        // two Digita calls below need no further move.
        QVERIFY(VaiColuna(f, cQuantidade));
        Digita(f, QStringLiteral("1"));
        Digita(f, QStringLiteral("5"));
        Tecla(f, Qt::Key_Down);
        QCOMPARE(m_dlg->Texts(), QStringList());
        // The two standard items and this one, posted by the Down key.
        QCOMPARE(i->RecordCount(), 3);
    }
    if (novo) {
        QVERIFY(VaiColuna(f, cCodigo));   // Insert acts in a column that takes typing
        Tecla(f, Qt::Key_Insert);
        QCOMPARE(i->State(), TDataSetState::dsInsert);
        if (minusculas) {
            // As a database that ignores letter case hands the code over.
            TClientDataSet *copia = f->cdsItensJCad;
            // Only the copy is changed. The item list keeps AB1001, so the typed AB1001 has to be
            // recognised against "ab1001" in the copy, which a comparison that minds letter case
            // would miss.
            QVERIFY(copia->Locate(QStringLiteral("CDARVPROD"), Variant(QStringLiteral("AB1001"))));
            copia->Edit();
            copia->FieldByName(QStringLiteral("CDARVPROD"))->SetAsString(QStringLiteral("ab1001"));
            copia->Post();
        }
    } else {
        Tecla(f, Qt::Key_Down);
        QCOMPARE(Texto(i, "CDARVPROD"), QStringLiteral("102002"));
    }
    QVERIFY(VaiColuna(f, cCodigo));
    Digita(f, codigo);
    QCOMPARE(m_dlg->Texts(), mensagem.isEmpty() ? QStringList() : QStringList{mensagem});
    // An accepted code lets the Tab go on to the name; a refused one holds the selection on the
    // code.
    QCOMPARE(f->dbgItensReemb->SelectedIndex(), mensagem.isEmpty() ? int(cNome) : int(cCodigo));
    // Neither outcome posts or cancels the item: the product check belongs to the cell, and the
    // item is posted on leaving it.
    QCOMPARE(i->State(), novo ? TDataSetState::dsInsert : TDataSetState::dsEdit);
    QCOMPARE(Texto(i, "NMPRODUTO"), nome);
    QCOMPARE(Texto(i, "CDPRODSOLISUP"), produto);
    if (!novo)
        QCOMPARE(Valor(i, "VRITEMSOLISUP"), 50.01);   // the item keeps its values
}

void TstItens::produtoPelaPesquisa_data()
{
    // The code to choose in the search; an empty one prepares no choice.
    QTest::addColumn<QString>("escolhido");
    QTest::addColumn<QString>("mensagem");
    QTest::addColumn<double>("quantidade");   // afterwards
    QTest::addRow("the product it holds: values stay") << "101001" << "" << 3.0;
    QTest::addRow("another product: values cleared") << "101002" << "" << 0.0;
    QTest::addRow("a product listed in another item") << "101003" << ProdutoJaCad << 3.0;
    QTest::addRow("nothing chosen") << "" << "" << 3.0;
}

void TstItens::produtoPelaPesquisa()
{
    QFETCH(QString, escolhido);
    QFETCH(QString, mensagem);
    QFETCH(double, quantidade);
    // 0001/0000000001, pending, ANA's: Passagem aérea (3 is typed below) and Alimentação.
    TfrmReembSupri *f = Abre(QStringLiteral("ANA"));
    QVERIFY(f);
    QVERIFY(VaiPara(f, QStringLiteral("0001"), QStringLiteral("0000000001")));
    QVERIFY(PaginaItens(f));
    QVERIFY(VaiColuna(f, cQuantidade));
    // Gives the item a quantity that differs from 0, so that cleared and kept values can be told
    // apart afterwards. It also starts the item changes, hence inOperac 3.
    Digita(f, QStringLiteral("3"));
    QCOMPARE(inOperac, 3);
    // The button is drawn in the selected cell, so the code column has to be selected before its
    // rectangle is asked for.
    QVERIFY(VaiColuna(f, cCodigo));
    if (!escolhido.isEmpty())
        EscolheProduto(escolhido);
    const QRect botao = f->dbgItensReemb->EditButtonRect();
    QVERIFY(!botao.isNull());
    // The button is reached by its place in the viewport, as an operator would click it.
    QTest::mouseClick(f->dbgItensReemb->viewport(), Qt::LeftButton, {}, botao.center());
    QCOMPARE(m_dlg->Texts(), mensagem.isEmpty() ? QStringList() : QStringList{mensagem});
    TClientDataSet *i = f->cdsItens;
    QCOMPARE(i->State(), TDataSetState::dsEdit);
    QCOMPARE(Valor(i, "QTPRODSOLISUP"), quantidade);
    // The product changes only for the accepted 101002. For 101003, listed in the other item,
    // CDPRODSOLISUP keeps 0000000001.
    QCOMPARE(Texto(i, "CDPRODSOLISUP"), escolhido == QLatin1String("101002") ? QStringLiteral("0000000002")
                                                                              : QStringLiteral("0000000001"));
    // The chosen tree code is shown in the cell even when it was refused, next to the message that
    // explains it.
    if (!escolhido.isEmpty())
        QCOMPARE(Texto(i, "CDARVPROD"), escolhido);
    QCOMPARE(f->dbgItensReemb->SelectedIndex(), int(cCodigo));
}

// ---------------------------------------------------------------------------- grid

void TstItens::digitacaoPorColuna_data()
{
    QTest::addColumn<int>("coluna");
    QTest::addColumn<bool>("digita");
    // In the order of the column enum, as it is indexed by it; a new column needs its name here
    // too.
    const char *nomes[] = {"Código", "Nome", "Un.", "Valor Limite", "Quantidade", "Valor Item", "Total", "mark"};
    // Three columns take typing: code, quantity and value. The others are filled by the form or,
    // in the last one, only clicked.
    for (int c = cCodigo; c <= cApagar; ++c)
        QTest::addRow("%s", nomes[c]) << c << (c == cCodigo || c == cQuantidade || c == cValor);
}

void TstItens::digitacaoPorColuna()
{
    QFETCH(int, coluna);
    QFETCH(bool, digita);
    // A pending saved request of ANA: typing starts its item changes.
    TfrmReembSupri *f = Abre(QStringLiteral("ANA"));
    QVERIFY(f);
    QVERIFY(VaiPara(f, QStringLiteral("0001"), QStringLiteral("0000000001")));
    QVERIFY(PaginaItens(f));
    QVERIFY(VaiColuna(f, coluna));
    // The option follows the selected column, so it is read after the move and not once for the
    // grid.
    QCOMPARE(bool(f->dbgItensReemb->Options() & dgEditing), digita);
    QTest::keyClicks(f->dbgItensReemb->FocusWidget(), QStringLiteral("1"));
    // Moving with Tab alone must not start a change: in a column without typing the list stays in
    // browse state and inOperac at 0.
    QCOMPARE(f->cdsItens->State(), digita ? TDataSetState::dsEdit : TDataSetState::dsBrowse);
    QCOMPARE(f->dbgItensReemb->EditorMode(), digita);
    QCOMPARE(inOperac, digita ? 3 : 0);
    QCOMPARE(m_dlg->Texts(), QStringList());
}

void TstItens::comandosRecusadosPorSituacao_data()
{
    QTest::addColumn<QString>("nr");
    QTest::addColumn<QString>("comando");
    QTest::addColumn<QString>("mensagem");   // "" = nothing happens, silently
    const struct {
        const char *Nr;
        const char *Nome;
        QString Msg;
    } pedidos[] = {{"0000000006", "approved", AlteraA}, {"0000000013", "released", AlteraL}, {"0000000015", "concluded", AlteraC}};
    for (const auto &p : pedidos) {
        // These six commands are answered with the message; the clicks on the mark and on its
        // title are added apart because they do nothing and say nothing.
        for (const char *c : {"Alterar", "Excluir", "Insert key", "typing", "Ctrl+Delete", "search button"})
            QTest::addRow("%s: %s", p.Nome, c) << p.Nr << c << p.Msg;
        QTest::addRow("%s: mark click", p.Nome) << p.Nr << "mark click" << "";
        QTest::addRow("%s: mark title click", p.Nome) << p.Nr << "title click" << "";
    }
}

void TstItens::comandosRecusadosPorSituacao()
{
    QFETCH(QString, nr);
    QFETCH(QString, comando);
    QFETCH(QString, mensagem);
    // BRUNO approves for FOR001, so only the status refuses.
    TfrmReembSupri *f = Abre(QStringLiteral("BRUNO"));
    QVERIFY(f);
    QVERIFY(VaiPara(f, QStringLiteral("0001"), nr));
    QVERIFY(PaginaItens(f));
    // Taken before the command as the state to return to. An empty list would match itself
    // whatever happened, so it is ruled out first.
    const QStringList antes = Codigos(f->cdsItens);
    QVERIFY(!antes.isEmpty());
    if (comando == QLatin1String("Alterar"))
        Despacha([f] { f->sbtAlterarClick(f->sbtAlterar); });
    else if (comando == QLatin1String("Excluir"))
        Despacha([f] { f->sbtExcluirClick(f->sbtExcluir); });
    else if (comando == QLatin1String("Insert key"))
        Tecla(f, Qt::Key_Insert);
    else if (comando == QLatin1String("typing"))
        QTest::keyClicks(f->dbgItensReemb->FocusWidget(), QStringLiteral("9"));
    else if (comando == QLatin1String("Ctrl+Delete"))
        Tecla(f, Qt::Key_Delete, Qt::ControlModifier);
    else if (comando == QLatin1String("search button"))
        QTest::mouseClick(f->dbgItensReemb->viewport(), Qt::LeftButton, {}, f->dbgItensReemb->EditButtonRect().center());
    else if (comando == QLatin1String("mark click"))
        Clica(f, cApagar, 0);
    else
        Clica(f, cApagar, -1);
    // One message or none; a command that passed through two guards and warned twice would fail.
    QCOMPARE(m_dlg->Texts(), mensagem.isEmpty() ? QStringList() : QStringList{mensagem});
    QCOMPARE(f->cdsItens->State(), TDataSetState::dsBrowse);
    QCOMPARE(Codigos(f->cdsItens), antes);
    // The refusal comes before any change begins: the list is still in browse state and no
    // operation was started.
    QCOMPARE(inOperac, 0);
}

void TstItens::marcaPintadaPorSituacao_data()
{
    QTest::addColumn<QString>("nr");
    // Only the pending request offers deletion; the other three show the approved mark instead.
    QTest::addColumn<bool>("apaga");   // the red cross, or the blue tick
    QTest::addColumn<bool>("cinza");   // rows written in grey
    QTest::addRow("pending") << "0000000001" << true << false;
    QTest::addRow("approved") << "0000000006" << false << false;
    QTest::addRow("released") << "0000000013" << false << false;
    QTest::addRow("concluded") << "0000000015" << false << true;
}

void TstItens::marcaPintadaPorSituacao()
{
    QFETCH(QString, nr);
    QFETCH(bool, apaga);
    QFETCH(bool, cinza);
    TfrmReembSupri *f = Abre(QStringLiteral("BRUNO"));
    QVERIFY(f);
    QVERIFY(VaiPara(f, QStringLiteral("0001"), nr));
    QVERIFY(PaginaItens(f));
    // One picture for all rows. The cell rectangles are in widget coordinates and fit the image's
    // pixels at a device pixel ratio of 1.
    const QImage img = f->dbgItensReemb->viewport()->grab().toImage();
    for (int row = 0; row < f->cdsItens->RecordCount(); ++row) {
        const QRect marca = f->dbgItensReemb->CellRect(cApagar, row);
        QVERIFY(!marca.isNull());
        // Exactly one of the two signs must be there: red and no blue, or blue and no red.
        QCOMPARE(ContaCor(img, marca, Qt::red) > 0, apaga);
        QCOMPARE(ContaCor(img, marca, Qt::blue) > 0, !apaga);
        QCOMPARE(ContaCor(img, marca, clOlive), 0);   // the background is not drawn
        // Row 0 is the current one and is not written in grey, so grey is expected from the second
        // row on and in the concluded request alone.
        QCOMPARE(ContaCor(img, f->dbgItensReemb->CellRect(cNome, row), QColor(110, 110, 110)) > 0, cinza && row > 0);
    }
    // The selected cell of a concluded request: white on the highlight colour.
    if (cinza)
        QVERIFY(ContaCor(img, f->dbgItensReemb->CellRect(cCodigo, 0), Qt::white) > 0);
}

void TstItens::cliqueNaMarcaApagaDaPendente()
{
    TfrmReembSupri *f = Abre(QStringLiteral("ANA"));
    QVERIFY(f);
    QVERIFY(VaiPara(f, QStringLiteral("0001"), QStringLiteral("0000000001")));
    // Read before the deletion, to compare with afterwards.
    const double total = Valor(f->cdsReembSupri, "VRAPROVADOSUP");
    QVERIFY(PaginaItens(f));
    QCOMPARE(Codigos(f->cdsItens), (QStringList{"101001", "101003"}));
    // Row 1 is 101003, so 101001 has to remain.
    Clica(f, cApagar, 1);
    QCOMPARE(m_dlg->Texts(), QStringList());
    // The deletion starts the item changes: the list goes on in edit state, the total as loaded.
    QCOMPARE(inOperac, 3);
    QCOMPARE(f->cdsItens->State(), TDataSetState::dsEdit);
    QCOMPARE(f->cdsItens->RecordCount(), 1);
    QCOMPARE(Texto(f->cdsItens, "CDARVPROD"), QStringLiteral("101001"));
    // Unlike a request being entered, where the total follows each deletion at once, a saved one
    // keeps its loaded total at this stage.
    QCOMPARE(Valor(f->cdsReembSupri, "VRAPROVADOSUP"), total);
    // Now the marks show the deletion cross.
    const QImage img = f->dbgItensReemb->viewport()->grab().toImage();
    QVERIFY(ContaCor(img, f->dbgItensReemb->CellRect(cApagar, 0), Qt::red) > 0);
}

void TstItens::excluirOUnicoItemDaSalvaAbreUmNovo()
{
    TfrmReembSupri *f = Abre(QStringLiteral("ANA"));
    QVERIFY(f);
    QVERIFY(VaiPara(f, QStringLiteral("0001"), QStringLiteral("0000000004")));
    QVERIFY(PaginaItens(f));
    // The point of the test needs a request with a single item, so that deleting it empties the
    // list.
    QCOMPARE(f->cdsItens->RecordCount(), 1);
    Tecla(f, Qt::Key_Delete, Qt::ControlModifier);
    QCOMPARE(m_dlg->Texts(), QStringList());
    QCOMPARE(f->cdsItens->RecordCount(), 0);
    // A saved request is not left with an empty list: a new item is opened in place of the deleted
    // one. RecordCount is 0 because that item is not posted yet.
    QCOMPARE(f->cdsItens->State(), TDataSetState::dsInsert);
    // The new item already carries the branch and number of its request, so it belongs to it
    // before the operator types anything.
    QCOMPARE(Texto(f->cdsItens, "CDFILISOLI"), QStringLiteral("0001"));
    QCOMPARE(Texto(f->cdsItens, "NRSOLISUPRI"), QStringLiteral("0000000004"));
    QCOMPARE(inOperac, 3);
}

void TstItens::tituloApagaTodos_data()
{
    QTest::addColumn<bool>("nova");
    // The answer given to the question, as the dialog's result value.
    QTest::addColumn<int>("resposta");
    QTest::addRow("saved pending, Yes") << false << int(mrYes);
    QTest::addRow("saved pending, No") << false << int(mrNo);
    QTest::addRow("new request, Yes") << true << int(mrYes);
}

void TstItens::tituloApagaTodos()
{
    QFETCH(bool, nova);
    QFETCH(int, resposta);
    TfrmReembSupri *f = Abre(QStringLiteral("ANA"));
    QVERIFY(f);
    if (nova) {
        QVERIFY(NovaSolicitacao(f, Tipo002));
        QVERIFY(VaiColuna(f, cValor));
        Digita(f, QStringLiteral("10"));
        Tecla(f, Qt::Key_Down);
        // Made true first, so that finding it false after the deletion shows it was reset and not
        // merely never set.
        QVERIFY(boItensAlterados);
    } else {
        QVERIFY(VaiPara(f, QStringLiteral("0001"), QStringLiteral("0000000001")));
        QVERIFY(PaginaItens(f));
    }
    const double total = Valor(f->cdsReembSupri, "VRAPROVADOSUP");
    // Set before the click, as the question is asked and answered while the click is handled.
    m_dlg->Answers = {resposta};
    Clica(f, cApagar, -1);
    QCOMPARE(m_dlg->Texts(), QStringList{DelTItem});
    // A question that can be declined, unlike the deletion of a single item, which asks nothing.
    QCOMPARE(m_dlg->Shown.first().Type, TMsgDlgType::mtConfirmation);
    TClientDataSet *i = f->cdsItens;
    // Declining must leave no trace: both items, browse state and no operation started.
    if (resposta == mrNo) {
        QCOMPARE(i->RecordCount(), 2);
        QCOMPARE(i->State(), TDataSetState::dsBrowse);
        QCOMPARE(inOperac, 0);
        return;
    }
    QCOMPARE(i->RecordCount(), 0);
    if (nova) {
        // The request being entered: its total and the flag follow the emptied list.
        QCOMPARE(i->State(), TDataSetState::dsBrowse);
        QCOMPARE(Valor(f->cdsReembSupri, "VRAPROVADOSUP"), 0.0);
        QVERIFY(!boItensAlterados);
        QCOMPARE(inOperac, 1);
    } else {
        // Same end as deleting the only item of a saved request: a new one is opened, and the
        // request's total stays as loaded.
        QCOMPARE(i->State(), TDataSetState::dsInsert);
        QCOMPARE(inOperac, 3);
        QCOMPARE(Valor(f->cdsReembSupri, "VRAPROVADOSUP"), total);
    }
}

// The test class with its Q_OBJECT is declared in a .cpp, so the moc result has to be included
// after it or its slots and meta-object would be missing at link time.
KMR_GUI_TEST_MAIN(TstItens)
#include "tst_itens.moc"
