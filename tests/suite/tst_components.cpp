// The suite's search components, date edits, option list, busy animation and navigator, with real
// widgets offscreen and the dialogs seam scripted.
#include "BtnPesquisa.h"
#include "GuiTest.h"
#include "ConsisteGrid.h"
#include "DBGrid.h"
#include "DBNavigator.h"
#include "DataSource.h"
#include "DateEditPlus.h"
#include "Field.h"
#include "Form.h"
#include "FrmFiltroPadrao.h"
#include "Pesqlista.h"
#include "Pesquisa.h"
#include "Procurar.h"
#include "Showavi.h"
#include "SysUtils.h"
#include "TestDialogs.h"

#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QtTest/QTest>
#include <memory>

namespace {

/** A lookup list CODIGO/NOME with the given codes, open on the first row. */
struct TLista {
    // Members are destroyed in reverse order, so Dts goes before the dataset it points to. Keep
    // Cds declared first.
    TClientDataSet Cds;
    TDataSource Dts;
    explicit TLista(const QStringList &codes)
    {
        (new TStringField(&Cds, QStringLiteral("CODIGO"), 12))->SetDisplayLabel(QStringLiteral("Código"));
        (new TStringField(&Cds, QStringLiteral("NOME"), 40))->SetDisplayLabel(QStringLiteral("Nome"));
        // The fields above have to exist first, because the dataset takes its structure from them.
        Cds.CreateDataSet();
        for (const QString &c : codes) {
            Cds.Append();
            Cds.FieldByName(QStringLiteral("CODIGO"))->SetAsString(c);
            Cds.FieldByName(QStringLiteral("NOME"))->SetAsString(QStringLiteral("Nome ") + c);
            Cds.Post();
        }
        // After the last Post the cursor stands on the last row, so this takes it back to row 1,
        // the position the tests start from. An empty list is left alone, and its RecNo is
        // expected to be 0.
        if (!Cds.IsEmpty())
            Cds.First();
        Dts.SetDataSet(&Cds);
    }
    // Reads the current row, which lets a test use the code as a probe for where the cursor
    // stands.
    QString Codigo() const { return Cds.FieldByName(QStringLiteral("CODIGO"))->AsString(); }
};

// Tells whether f ended in the silent EAbort. Any other exception passes through and fails the
// test instead of being taken for an abort.
template <class F>
bool Aborts(F &&f)
{
    try {
        f();
    } catch (const EAbort &) {
        return true;
    }
    return false;
}

} // namespace

// Qt runs each slot that has a _data partner once for every row of that partner, and each run
// builds its own widgets and dialogs, so rows don't depend on one another.
class TstComponents : public KmrTest::TGuiTest {
    Q_OBJECT

private slots:
    void pesqlistaWritesCodeList_data();
    void pesqlistaWritesCodeList();
    void pesqlistaEmptyListKeepsCodes();
    void codeListReadsBack_data();
    void codeListReadsBack();

    void pesquisarFlags_data();
    void pesquisarFlags();
    void procuraPositions();

    void btnPesquisa_data();
    void btnPesquisa();

    void dateEditTexts_data();
    void dateEditTexts();
    void dateEditNarrowKeepsDate_data();
    void dateEditNarrowKeepsDate();
    void dateEditSetDate();
    void dbDateEditTypingEditsAndWritesBack();
    void dbDateEditRefusedEditDropsKey();

    void listaOpcoes();
    void listaOpcoesText();

    void insereImagemMasksBackground();
    void showaviNests();
    void navigatorFollowsPosition();
};

// ---- Pesqlista ----------------------------------------------------------------------------------

void TstComponents::pesqlistaWritesCodeList_data()
{
    QTest::addColumn<QStringList>("codes");
    // Row numbers counted from 1, in the order they are picked. An empty list stands for a
    // cancelled dialog.
    QTest::addColumn<QList<int>>("chosen");
    QTest::addColumn<QString>("expected");
    const QStringList codes{"0001", "0002", "O'BRIEN", "0004"};
    QTest::addRow("one row") << codes << QList<int>{2} << "'0002'";
    // The list follows the order of choice: rows 4, 1, 2 give '0004','0001','0002', although 0001
    // comes first in the dataset.
    QTest::addRow("order chosen, not row order") << codes << QList<int>{4, 1, 2} << "'0004','0001','0002'";
    // Row 3 is O'BRIEN. Its quote is doubled inside the quoted item, giving 'O''BRIEN', so that
    // LeLista can tell it from the closing quote.
    QTest::addRow("inner quote doubled") << codes << QList<int>{3, 1} << "'O''BRIEN','0001'";
    // The second 1 is dropped and the first keeps its place, so 1, 4, 1 gives two items.
    QTest::addRow("a row chosen twice counts once") << codes << QList<int>{1, 4, 1} << "'0001','0004'";
    // 'antiga' is the value the list holds before the call, so expecting it here means a cancel
    // writes nothing.
    QTest::addRow("cancelled keeps the list") << codes << QList<int>{} << "'antiga'";
}

void TstComponents::pesqlistaWritesCodeList()
{
    QFETCH(QStringList, codes);
    QFETCH(QList<int>, chosen);
    QFETCH(QString, expected);
    KmrTest::TTestDialogs dlg;
    TLista lista(codes);
    // Starts away from row 1, so that the RecNo check below can tell a restored position from a
    // cursor simply sent back to the first row.
    lista.Cds.SetRecNo(2);
    // The script must be in place before the call, because the dialog opens and is answered inside
    // it.
    dlg.Choices << chosen;
    QString list = QStringLiteral("'antiga'");
    // The text has two parts split by the bar. The first becomes the dialog's title, and the
    // second is the message for a list without rows, which pesqlistaEmptyListKeepsCodes checks.
    const bool ok = Pesqlista::PesquisaLista(&lista.Dts, QStringLiteral("CODIGO"),
                                             QStringLiteral("Tipo de Suprimentos|Não há dados cadastrados"), false, list);
    QCOMPARE(ok, !chosen.isEmpty());
    QCOMPARE(list, expected);
    QCOMPARE(dlg.ChoicesShown.size(), 1);
    QCOMPARE(dlg.ChoicesShown[0].Title, QStringLiteral("Tipo de Suprimentos"));
    QVERIFY(dlg.ChoicesShown[0].MultiSelect);
    QCOMPARE(lista.Cds.RecNo(), 2);   // the lookup list is left where it was
    QVERIFY(dlg.Shown.isEmpty());
}

void TstComponents::pesqlistaEmptyListKeepsCodes()
{
    KmrTest::TTestDialogs dlg;
    TLista lista({});
    QString list = QStringLiteral("'0001'");
    QVERIFY(!Pesqlista::PesquisaLista(&lista.Dts, QStringLiteral("CODIGO"), QStringLiteral("Filial|Não há dados cadastrados"),
                                      false, list));
    // Neither the missing rows nor the error message touches the caller's list.
    QCOMPARE(list, QStringLiteral("'0001'"));
    QCOMPARE(dlg.Texts(), QStringList{QStringLiteral("Não há dados cadastrados")});
    QCOMPARE(dlg.Shown[0].Type, TMsgDlgType::mtError);
    // The rows are checked before the dialog would open, so the operator sees the message and no
    // empty choice list.
    QVERIFY(dlg.ChoicesShown.isEmpty());
}

void TstComponents::codeListReadsBack_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QStringList>("codes");
    QTest::addRow("empty") << "" << true << QStringList{};
    QTest::addRow("two") << "'0001','0003'" << true << QStringList{"0001", "0003"};
    // Reading undoes the doubling: 'A''B' is one item, A'B, and not two items that lack a comma.
    QTest::addRow("doubled quote") << "'A''B'" << true << QStringList{"A'B"};
    // The form is strict. Items are joined by a bare comma, so even one blank after it makes the
    // whole text invalid.
    QTest::addRow("blank after comma") << "'0001', '0003'" << false << QStringList{};
    QTest::addRow("unquoted") << "0001" << false << QStringList{};
    QTest::addRow("unterminated") << "'0001" << false << QStringList{};
    // A comma promises another item, so a text that ends in one is refused rather than read as a
    // single code.
    QTest::addRow("trailing comma") << "'0001'," << false << QStringList{};
}

void TstComponents::codeListReadsBack()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(QStringList, codes);
    QStringList read;
    QCOMPARE(Pesqlista::LeLista(text, read), valid);
    // After a refusal only the returned false is checked. What read then holds is not fixed by
    // this test, so callers should not rely on it.
    if (valid) {
        QCOMPARE(read, codes);
        // Writing the codes again must give the same text, character for character: A'B turns back
        // into 'A''B', and no codes turn back into the empty text.
        QCOMPARE(Pesqlista::MontaLista(read), text);
    }
}

// ---- Pesquisa / Procurar ------------------------------------------------------------------------

void TstComponents::pesquisarFlags_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<bool>("aborta");
    QTest::addColumn<bool>("msgVazio");
    QTest::addColumn<QList<int>>("chosen");
    QTest::addColumn<bool>("result");
    QTest::addColumn<bool>("aborted");
    QTest::addColumn<QStringList>("shown");
    // The row expected to be current afterwards: the chosen one, 1 after a cancel because TLista
    // starts there, or 0 when there are no rows.
    QTest::addColumn<int>("recNo");
    QTest::addRow("chosen row") << 3 << false << true << QList<int>{3} << true << false << QStringList{} << 3;
    QTest::addRow("cancelled") << 3 << false << true << QList<int>{} << false << false << QStringList{} << 1;
    // With aborta set, a cancel ends in EAbort but shows no message, since the operator caused it.
    QTest::addRow("cancelled, aborting") << 3 << true << true << QList<int>{} << false << true << QStringList{} << 1;
    QTest::addRow("empty, message") << 0 << false << true << QList<int>{} << false << false
                                    << QStringList{"Produto não cadastrado"} << 0;
    // Without msgVazio an empty list fails quietly, so the caller learns of it from the false
    // result alone.
    QTest::addRow("empty, no message") << 0 << false << false << QList<int>{} << false << false << QStringList{} << 0;
    // Both effects happen here: the message is shown and then EAbort leaves the call.
    QTest::addRow("empty, aborting") << 0 << true << true << QList<int>{} << false << true
                                     << QStringList{"Produto não cadastrado"} << 0;
}

void TstComponents::pesquisarFlags()
{
    QFETCH(int, rows);
    QFETCH(bool, aborta);
    QFETCH(bool, msgVazio);
    QFETCH(QList<int>, chosen);
    QFETCH(bool, result);
    QFETCH(bool, aborted);
    QFETCH(QStringList, shown);
    QFETCH(int, recNo);
    KmrTest::TTestDialogs dlg;
    QStringList codes;
    for (int i = 1; i <= rows; ++i)
        codes << QString::number(i);
    TLista lista(codes);
    dlg.Choices << chosen;
    // When the call aborts, the assignment in the lambda never happens and got stays false. That
    // is why the aborting rows expect false as their result.
    bool got = false;
    const bool didAbort = Aborts([&] {
        got = Pesquisa::Pesquisar(&lista.Dts, QStringLiteral("Produto|Produto não cadastrado"), aborta, msgVazio);
    });
    QCOMPARE(didAbort, aborted);
    QCOMPARE(got, result);
    QCOMPARE(dlg.Texts(), shown);
    QCOMPARE(lista.Cds.RecNo(), recNo);
    // With no rows no dialog opens, so there is no first entry in ChoicesShown to look at.
    if (rows > 0) {
        QCOMPARE(dlg.ChoicesShown.size(), 1);
        QCOMPARE(dlg.ChoicesShown[0].Title, QStringLiteral("Produto"));
        // This search positions on one record, unlike Pesqlista, which lets several rows be
        // chosen.
        QVERIFY(!dlg.ChoicesShown[0].MultiSelect);
    }
}

void TstComponents::procuraPositions()
{
    KmrTest::TTestDialogs dlg;
    TLista lista({"A", "B", "C"});
    // One entry is used up per dialog, in order: the first call picks row 3, the second is
    // cancelled.
    dlg.Choices << QList<int>{3} << QList<int>{};
    QVERIFY(Procurar::Procura(&lista.Cds));
    QCOMPARE(lista.Codigo(), QStringLiteral("C"));
    QVERIFY(!Procurar::Procura(&lista.Cds));   // cancelled: stays
    QCOMPARE(lista.Codigo(), QStringLiteral("C"));
    QCOMPARE(dlg.ChoicesShown.size(), 2);

    TLista vazia({});
    QVERIFY(!Procurar::Procura(&vazia.Cds));
    QCOMPARE(dlg.ChoicesShown.size(), 2);   // nothing to search: no dialog
}

// ---- TBtnPesquisa -------------------------------------------------------------------------------

void TstComponents::btnPesquisa_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<QString>("before");   // "", "raise", "decline"
    QTest::addColumn<QList<int>>("chosen");
    // The events in the order they fired. The after event carries the code that was current at
    // that moment.
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<int>("dialogs");
    // Row 2 holds code B, so "after:B" shows that the cursor has already moved when the after
    // event fires.
    QTest::addRow("chosen row") << 3 << "" << QList<int>{2} << QStringList{"before", "after:B"} << QStringList{} << 1;
    // A cancelled search still fires the before event but not the after event, so code placed in
    // OnAfterPesq can count on a chosen row.
    QTest::addRow("cancelled") << 3 << "" << QList<int>{} << QStringList{"before"} << QStringList{} << 1;
    // The before event comes ahead of the check for rows, which gives its handler the chance to
    // fill or filter the list first.
    QTest::addRow("no row: EmptyError") << 0 << "" << QList<int>{} << QStringList{"before"}
                                        << QStringList{"Não há operador cadastrado para o beneficiário informado."} << 0;
    // The one message shown is the handler's own. Its abort stops the click before the dialog
    // opens, so the scripted choice of row 2 is never used.
    QTest::addRow("before-event raises") << 3 << "raise" << QList<int>{2} << QStringList{"before"}
                                         << QStringList{"Fornecedor deve ser informado."} << 0;
    QTest::addRow("before-event declines") << 3 << "decline" << QList<int>{2} << QStringList{"before"} << QStringList{} << 0;
}

void TstComponents::btnPesquisa()
{
    QFETCH(int, rows);
    QFETCH(QString, before);
    QFETCH(QList<int>, chosen);
    QFETCH(QStringList, events);
    QFETCH(QStringList, shown);
    QFETCH(int, dialogs);
    KmrTest::TTestDialogs dlg;
    QStringList codes;
    // Codes run A, B, C, so row 2 of the choice is code B.
    for (int i = 0; i < rows; ++i)
        codes << QString(QChar(u'A' + i));
    TLista lista(codes);
    TForm form;
    // Declared after the form, the button is destroyed before it. Otherwise the form would try to
    // delete a child that lives on the stack.
    TBtnPesquisa btn(&form);
    btn.SetTitle(QStringLiteral("Operador"));
    btn.SetDataSource(&lista.Dts);
    btn.SetEmptyError(QStringLiteral("Não há operador cadastrado para o beneficiário informado."));
    QStringList seen;
    btn.OnBeforePesq = [&](QObject *sender, bool &continua) {
        // A failed check records the failure but returns from this handler only, and the click
        // then goes on.
        QCOMPARE(sender, static_cast<QObject *>(&btn));
        QVERIFY(continua);
        seen << QStringLiteral("before");
        if (before == QLatin1String("raise")) {
            Dialogs().MessageDlg(QStringLiteral("Fornecedor deve ser informado."), TMsgDlgType::mtError, mbOK, 0);
            // Leaves the handler by exception with continua still true, so this row tests the
            // abort and not the flag.
            Abort();
        }
        if (before == QLatin1String("decline"))
            continua = false;
    };
    btn.OnAfterPesq = [&](QObject *) { seen << QStringLiteral("after:") + lista.Codigo(); };
    dlg.Choices << chosen;

    // An operator's click: the dispatcher swallows the abort.
    btn.click();
    QCOMPARE(seen, events);
    QCOMPARE(dlg.Texts(), shown);
    QCOMPARE(dlg.ChoicesShown.size(), dialogs);
    // The rows without a dialog leave ChoicesShown empty, and index 0 would be out of range.
    if (dialogs)
        QCOMPARE(dlg.ChoicesShown[0].Title, QStringLiteral("Operador"));
}

// ---- TDateEditPlus ------------------------------------------------------------------------------

void TstComponents::dateEditTexts_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("text");
    // The date as its TDateTime number. 0.0 is the value of no date, which both an empty and an
    // unreadable text give.
    QTest::addColumn<double>("date");
    QTest::addColumn<bool>("refused");
    QTest::addColumn<QString>("weekday");
    const double d20240215 = EncodeDate(2024, 2, 15).Value;
    QTest::addRow("full date") << "15/02/2024" << "15/02/2024" << d20240215 << false << "Quinta-feira";
    QTest::addRow("short form") << "15/2/2024" << "15/02/2024" << d20240215 << false << "Quinta-feira";
    QTest::addRow("two-digit year") << "15/02/24" << "15/02/2024" << d20240215 << false << "Quinta-feira";
    QTest::addRow("empty") << "" << "" << 0.0 << false << "";
    // An impossible day is kept as typed so that the operator can correct it. The date reads 0
    // until then, and only CheckValidDate complains.
    QTest::addRow("day the month lacks") << "31/02/2024" << "31/02/2024" << 0.0 << true << "";
    // The edit itself adds the slash after the month, so "12/03" reads back as "12/03/", which is
    // still no date.
    QTest::addRow("incomplete") << "12/03" << "12/03/" << 0.0 << true << "";
}

void TstComponents::dateEditTexts()
{
    QFETCH(QString, typed);
    QFETCH(QString, text);
    QFETCH(double, date);
    QFETCH(bool, refused);
    QFETCH(QString, weekday);
    KmrTest::TTestDialogs dlg;
    TForm form;
    TDateEditPlus dep(&form);
    dep.SetText(typed);
    QCOMPARE(dep.Text(), text);
    QCOMPARE(dep.GetDate().Value, date);
    // Emptiness goes by the text, not by the date: 31/02/2024 has date 0 and yet is not empty.
    QCOMPARE(dep.IsEmpty(), typed.isEmpty());
    QCOMPARE(dep.WeekDayText(), weekday);
    // An empty edit passes the check, so a screen that requires a date must also test IsEmpty.
    QCOMPARE(Aborts([&] { dep.CheckValidDate(); }), refused);
    QCOMPARE(dlg.Texts(), refused ? QStringList{QStringLiteral("Data inválida.")} : QStringList{});
}

void TstComponents::dateEditNarrowKeepsDate_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<QString>("shown");
    QTest::addRow("wide: whole weekday") << 260 << "Quinta-feira";
    QTest::addRow("narrow: three letters") << 120 << "Qui";
    QTest::addRow("too narrow: date only") << 80 << "";
}

// The weekday beside the date never hides the date itself; the weekday text stays whole.
void TstComponents::dateEditNarrowKeepsDate()
{
    QFETCH(int, width);
    QFETCH(QString, shown);
    TForm form;
    TDateEditPlus dep(&form);
    dep.resize(width, 24);
    dep.SetText(QStringLiteral("15/02/2024"));
    auto *label = dep.findChild<QLabel *>();
    // The lookup gives null when the edit has no label, so this has to come before the label is
    // used.
    QVERIFY(label);
    QCOMPARE(label->text(), shown);
    QCOMPARE(dep.WeekDayText(), QStringLiteral("Quinta-feira"));
}

void TstComponents::dateEditSetDate()
{
    TForm form;
    TDateEditPlus dep(&form);
    // Counts every OnChange. Setting the day names and the colour below must not add to it, since
    // the count is still expected to be 1 after the first SetDate.
    int changes = 0;
    dep.OnChange = [&](QObject *) { ++changes; };
    // The names start at Sunday. 14 March 2025 is a Friday, so the sixth name, Sexta, is the one
    // expected.
    dep.SetDayNames({"Domingo", "Segunda", "Terça", "Quarta", "Quinta", "Sexta", "Sábado"});
    dep.SetValidDateColor(clBlue);
    // The fraction 0.75 is 18:00. SetDate has to drop it, so that GetDate equals the plain day.
    const TDateTime withTime(EncodeDate(2025, 3, 14).Value + 0.75);
    dep.SetDate(withTime);
    QCOMPARE(dep.Text(), QStringLiteral("14/03/2025"));
    QCOMPARE(dep.GetDate(), EncodeDate(2025, 3, 14));   // date only
    QCOMPARE(dep.WeekDayText(), QStringLiteral("Sexta"));
    QCOMPARE(dep.palette().color(QPalette::Text), clBlue);
    QCOMPARE(changes, 1);
    // A default TDateTime is the empty date. It clears the text and the weekday and counts as one
    // more change.
    dep.SetDate(TDateTime());
    QVERIFY(dep.IsEmpty());
    QCOMPARE(dep.Text(), QString());
    QCOMPARE(dep.GetDate(), TDateTime());
    QCOMPARE(dep.WeekDayText(), QString());
    QCOMPARE(changes, 2);
}

namespace {

// One stored record, a date edit bound to it and a second, unbound edit that gives the focus
// somewhere to go. The form is declared last, so it and its child edits are destroyed while the
// data source still exists.
struct TDatasFixture {
    TClientDataSet Cds;
    TDataSource Dts;
    TForm Form;
    TDBDateEditPlus *Dbd;
    TDateEditPlus *Outro;
    TDatasFixture()
    {
        new TStringField(&Cds, QStringLiteral("CODIGO"), 4);
        new TDateTimeField(&Cds, QStringLiteral("DTAPROV"));
        Cds.CreateDataSet();
        Cds.Append();
        Cds.FieldByName(QStringLiteral("CODIGO"))->SetAsString(QStringLiteral("1"));
        Cds.FieldByName(QStringLiteral("DTAPROV"))->SetAsDateTime(EncodeDate(2025, 3, 14));
        Cds.Post();
        Dts.SetDataSet(&Cds);
        Dbd = new TDBDateEditPlus(&Form);
        Dbd->SetDataSource(&Dts);
        Dbd->SetDataField(QStringLiteral("DTAPROV"));
        Outro = new TDateEditPlus(&Form);
        // The tests move the focus and send keys, which needs a form that is shown.
        Form.Show();
    }
};

} // namespace

void TstComponents::dbDateEditTypingEditsAndWritesBack()
{
    KmrTest::TTestDialogs dlg;
    TDatasFixture fx;
    QCOMPARE(fx.Dbd->Text(), QStringLiteral("14/03/2025"));
    fx.Form.FocusTo(fx.Dbd);
    // With all selected the first key replaces the old date. The eight digits are typed without
    // slashes, and the edit puts them in: 01042025 becomes 01/04/2025.
    fx.Dbd->selectAll();
    QTest::keyClicks(fx.Dbd, QStringLiteral("01042025"));
    QCOMPARE(fx.Cds.State(), TDataSetState::dsEdit);   // typing put the record into edit state
    QCOMPARE(fx.Dbd->Text(), QStringLiteral("01/04/2025"));
    fx.Form.FocusTo(fx.Outro);                        // leaving writes the date back
    QCOMPARE(fx.Cds.FieldByName(QStringLiteral("DTAPROV"))->AsDateTime(), EncodeDate(2025, 4, 1));

    // An invalid date is refused on leaving: the focus stays and the field keeps its date.
    fx.Form.FocusTo(fx.Dbd);
    // The record is still in edit state, because leaving the edit wrote the field but did not
    // post.
    fx.Dbd->SetText(QStringLiteral("31/02/2025"));
    QVERIFY(Aborts([&] { fx.Form.FocusTo(fx.Outro); }));
    QCOMPARE(fx.Form.ActiveControl(), static_cast<TWinControl *>(fx.Dbd));
    QCOMPARE(dlg.Texts(), QStringList{QStringLiteral("Data inválida.")});
    QCOMPARE(fx.Cds.FieldByName(QStringLiteral("DTAPROV"))->AsDateTime(), EncodeDate(2025, 4, 1));

    // Emptied by code: the field becomes null when the record is written.
    fx.Dbd->SetDate(TDateTime());
    // No focus change happened since SetDate, so Post itself has to collect the pending value from
    // the edit. The record must still be in edit state here.
    fx.Cds.Post();
    QVERIFY(fx.Cds.FieldByName(QStringLiteral("DTAPROV"))->IsNull());
    QVERIFY(fx.Dbd->IsEmpty());
}

void TstComponents::dbDateEditRefusedEditDropsKey()
{
    KmrTest::TTestDialogs dlg;
    TDatasFixture fx;
    // BeforeEdit runs when the first key asks for edit state. Its abort refuses the edit, and the
    // key has to be thrown away with it.
    fx.Cds.BeforeEdit = [](TDataSet *) {
        Dialogs().MessageDlg(QStringLiteral("Reembolso já aprovado."), TMsgDlgType::mtError, mbOK, 0);
        Abort();
    };
    fx.Form.FocusTo(fx.Dbd);
    fx.Dbd->selectAll();
    QTest::keyClicks(fx.Dbd, QStringLiteral("0"));
    QCOMPARE(fx.Cds.State(), TDataSetState::dsBrowse);
    // The whole text was selected, so a key that got through would have replaced the date with 0.
    QCOMPARE(fx.Dbd->Text(), QStringLiteral("14/03/2025"));
    QCOMPARE(dlg.Texts(), QStringList{QStringLiteral("Reembolso já aprovado.")});
}

// ---- TListaOpcoes -------------------------------------------------------------------------------

void TstComponents::listaOpcoes()
{
    TListaOpcoes l;
    QCOMPARE(l.Values(QStringLiteral("stTipoSup")), QString());   // missing key reads empty
    l.SetValues(QStringLiteral("stTipoSup"), QStringLiteral("'001','002'"));
    l.SetValues(QStringLiteral("depDeSol"), QStringLiteral("01/02/2025"));
    l.SetValues(QStringLiteral("depAteSol"), QStringLiteral("28/02/2025"));
    QCOMPARE(l.Strings(), (QStringList{"stTipoSup='001','002'", "depDeSol=01/02/2025", "depAteSol=28/02/2025"}));
    l.SetValues(QStringLiteral("stTipoSup"), QStringLiteral("'003'"));   // replaces in place
    QCOMPARE(l.Strings().first(), QStringLiteral("stTipoSup='003'"));
    l.SetValues(QStringLiteral("depDeSol"), QString());                  // empty removes
    QCOMPARE(l.Strings(), (QStringList{"stTipoSup='003'", "depAteSol=28/02/2025"}));
    QCOMPARE(l.Values(QStringLiteral("depDeSol")), QString());
    l.SetValues(QStringLiteral("depDeSol"), QStringLiteral("02/02/2025"));  // appended again at the end
    QCOMPARE(l.Names(2), QStringLiteral("depDeSol"));
    QCOMPARE(l.Values(QStringLiteral("DEPDESOL")), QString());             // names are exact
    l.SetValues(QStringLiteral("nada"), QString());                        // removing a missing key
    // Left are stTipoSup, depAteSol and the depDeSol added again. Removing "nada" neither fails
    // nor leaves an empty entry.
    QCOMPARE(l.Count(), 3);
}

void TstComponents::listaOpcoesText()
{
    TListaOpcoes l;
    // Only the first equals sign separates name from value, so a=x=y reads back as the value x=y.
    l.SetValues(QStringLiteral("a"), QStringLiteral("x=y"));
    // Text holds one option per line, so a line break in a value would split it. It becomes a
    // blank already in SetValues, which is why both lists compare equal below.
    l.SetValues(QStringLiteral("b"), QStringLiteral("linha\numa"));
    TListaOpcoes back;
    back.SetText(l.Text());
    QCOMPARE(back.Strings(), l.Strings());
    QCOMPARE(back.Values(QStringLiteral("a")), QStringLiteral("x=y"));
    QCOMPARE(back.Values(QStringLiteral("b")), QStringLiteral("linha uma"));
    // SetText starts from an empty list, takes both kinds of line end, and skips blank lines and
    // lines without an equals sign. The second a replaces the first in its place, so a=3 stays
    // ahead of b=2.
    back.SetText(QStringLiteral("a=1\r\n\r\nsem igual\nb=2\na=3"));
    QCOMPARE(back.Strings(), (QStringList{"a=3", "b=2"}));
}

// ---- Consiste::InsereImagem ---------------------------------------------------------------------

void TstComponents::insereImagemMasksBackground()
{
    // A 12x12 picture on the pictures' olive background with a red 4x4 square in its middle.
    QPixmap picture(12, 12);
    picture.fill(clOlive);
    {
        // The inner block ends the painter before the picture is used. The square covers pixels 4
        // to 7 in both directions.
        QPainter p(&picture);
        p.fillRect(QRect(4, 4, 4, 4), clRed);
    }
    TLista lista({"A", "B"});
    TForm form;
    form.resize(300, 200);
    TDBGrid grid(&form);
    grid.SetBounds(0, 0, 300, 200);
    grid.SetDataSource(&lista.Dts);
    grid.SetColor(clWhite);
    QList<QRect> cells;
    grid.OnDrawColumnCell = [&](QObject *, const QRect &rect, int dataCol, TColumn *, TGridDrawState state) {
        // Only the second column gets the picture. The selected row is skipped because its
        // background is not the white that the checks expect.
        if (dataCol != 1 || state.Contains(gdSelected))
            return;
        cells << rect;
        Consiste::InsereImagem(&grid, rect, picture, clOlive);
    };
    form.Show();
    // Grabbing the viewport paints it, so the handler runs in here, and the recorded cells share
    // the image's coordinates.
    const QImage shot = grid.viewport()->grab().toImage();
    QVERIFY(!cells.isEmpty());
    const QRect cell = cells.first();
    const QPoint centre = cell.center();
    // Repeats the centring with the same whole-number division. A cell 100 wide and 20 high puts
    // the picture 44 from its left and 4 from its top.
    const QPoint origin(cell.left() + (cell.width() - 12) / 2, cell.top() + (cell.height() - 12) / 2);
    // Offset 5,5 lies inside the red square of pixels 4 to 7, while offset 1,1 below lies in the
    // olive border.
    QCOMPARE(QColor(shot.pixel(origin + QPoint(5, 5))), clRed);    // the picture is drawn, centred
    QCOMPARE(QColor(shot.pixel(origin + QPoint(1, 1))), clWhite);  // its olive background is not
    QVERIFY(QColor(shot.pixel(centre)) != clOlive);

    // Outside the grid's painting nothing is drawn (and nothing breaks).
    Consiste::InsereImagem(&grid, cell, picture, clOlive);
    // The corner pixel is olive, the colour given as the mask, so it must come out fully
    // transparent.
    QCOMPARE(Consiste::Transparente(picture, clOlive).toImage().pixelColor(0, 0).alpha(), 0);
}

// ---- Showavi / navigator ------------------------------------------------------------------------

void TstComponents::showaviNests()
{
    TForm main;
    main.resize(400, 300);
    main.Show();
    Showavi::ActiveShowAvi(&main, 1);
    // A QPointer turns null when its widget is deleted, which is how the test sees the overlay go.
    QPointer<QWidget> overlay = Showavi::Overlay();
    QVERIFY(overlay);
    QCOMPARE(overlay->geometry(), main.rect());
    QVERIFY(overlay->isVisible());
    Showavi::ActiveShowAvi(&main, 1);
    QCOMPARE(Showavi::Overlay(), overlay.data());   // nested: the same animation
    Showavi::DeactiveShowAvi();
    QVERIFY(overlay);
    QCOMPARE(Showavi::Nivel(), 1);
    Showavi::DeactiveShowAvi();
    // No events are processed in between, so the overlay must be deleted within the last closing
    // call and not at some later time.
    QVERIFY(!overlay);
    QCOMPARE(Showavi::Nivel(), 0);
    // The level stops at 0. If it went below, the next activation would no longer be matched by
    // its own closing call.
    Showavi::DeactiveShowAvi();   // one too many: nothing
    QCOMPARE(Showavi::Nivel(), 0);
}

void TstComponents::navigatorFollowsPosition()
{
    TLista lista({"A", "B", "C"});
    TForm form;
    TDBNavigator nav(&form);
    nav.SetDataSource(&lista.Dts);
    // Gives one digit per button in the order first, prior, next, last, read afresh at each call.
    // "0011" means that only next and last can be used.
    auto enabled = [&] {
        QString s;
        for (TNavigateBtn b : {nbFirst, nbPrior, nbNext, nbLast})
            s += nav.Button(b)->Enabled() ? QLatin1Char('1') : QLatin1Char('0');
        return s;
    };
    QCOMPARE(enabled(), QStringLiteral("0011"));   // on the first row
    nav.BtnClick(nbNext);
    QCOMPARE(lista.Codigo(), QStringLiteral("B"));
    QCOMPARE(enabled(), QStringLiteral("1111"));
    nav.BtnClick(nbLast);
    QCOMPARE(lista.Codigo(), QStringLiteral("C"));
    QCOMPARE(enabled(), QStringLiteral("1100"));
    lista.Cds.Edit();
    QCOMPARE(enabled(), QStringLiteral("0000"));   // only while browsing
    // Clicking a disabled button by code does nothing either, so the cursor stays on C.
    nav.BtnClick(nbFirst);
    QCOMPARE(lista.Codigo(), QStringLiteral("C"));
    // Cancel returns the dataset to browsing, and the same click that did nothing above now moves
    // to A.
    lista.Cds.Cancel();
    nav.BtnClick(nbFirst);
    QCOMPARE(lista.Codigo(), QStringLiteral("A"));
}

KMR_GUI_TEST_MAIN(TstComponents)
#include "tst_components.moc"
