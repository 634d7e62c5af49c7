// The message catalogue: lookup by key and the modal question through the dialogs seam.
#include "Messages.h"
#include "TestDialogs.h"

#include <QtTest>

// The lookup and dialog tests read one small in-memory catalogue, most of whose lines exercise a
// single parsing rule. Qt Test pairs each _data slot with the test of the same name and runs the
// test once per row. Lookup is checked on its own first; the dialog tests then script an answer,
// ask the question and read back what was displayed. The declaration here lets TMsgDlgType travel
// through a test column.
Q_DECLARE_METATYPE(TMsgDlgType)

namespace {

// An entry is key, bar, text, cut at the first bar, so "Bar|a|b" yields key "Bar" and text "a|b".
// The expected values in msg_data mirror these lines, and the order of the two "Dup" lines
// matters.
QStringList catalogue()
{
    return {
        QStringLiteral("Excl|Confirma exclusão?"),
        QStringLiteral("Canc|Cancelar operação?"),
        QStringLiteral("ForCad_cad|Não há fornecedor cadastrado para o código informado ."),
        QStringLiteral("Bar|a|b"),
        QStringLiteral("  Spaced  |texto"),
        QStringLiteral("Dup|primeiro"),
        QStringLiteral("Dup|segundo"),
        QStringLiteral("Empty|"),
        QStringLiteral("no bar here"),
        QStringLiteral("Crlf|linha\r"),
    };
}

} // namespace

class tst_Messages : public QObject {
    Q_OBJECT

private slots:
    void msg_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("present");
        QTest::addRow("a key gives its text") << "Excl" << "Confirma exclusão?" << true;
        QTest::addRow("the text is kept exactly (blank before the stop)")
            << "ForCad_cad" << "Não há fornecedor cadastrado para o código informado ." << true;
        QTest::addRow("bars after the first belong to the text") << "Bar" << "a|b" << true;
        QTest::addRow("blanks around a key are ignored") << "Spaced" << "texto" << true;
        QTest::addRow("the first line of a key wins") << "Dup" << "primeiro" << true;
        // Msg gives an empty string both here and for a missing key; only HasMsg tells the two
        // apart.
        QTest::addRow("a key with an empty text") << "Empty" << "" << true;
        QTest::addRow("a Windows line end is not text") << "Crlf" << "linha" << true;
        QTest::addRow("keys are case-sensitive") << "excl" << "" << false;
        QTest::addRow("a missing key gives an empty text") << "Nada" << "" << false;
        QTest::addRow("a line without a bar is no entry") << "no bar here" << "" << false;
    }

    void msg()
    {
        QFETCH(QString, key);
        QFETCH(QString, text);
        QFETCH(bool, present);
        TMessages msgPadrao(nullptr, QStringLiteral("msgPadrao"));
        msgPadrao.Messages = catalogue();
        // The expected warning has to be registered before Msg runs, and Qt Test fails the row if
        // it never arrives. The pattern wants the component's name followed by the quoted key, as
        // in msgPadrao ... 'excl'.
        if (!present)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("msgPadrao.*'%1'").arg(QRegularExpression::escape(key))));
        QCOMPARE(msgPadrao.Msg(key), text);
        QCOMPARE(msgPadrao.HasMsg(key), present);
    }

    void showMsg_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<TMsgDlgType>("type");
        QTest::addColumn<int>("buttons");
        QTest::addColumn<int>("answer");
        QTest::addRow("Yes answered") << "Excl" << TMsgDlgType::mtConfirmation << int(mbYes | mbNo) << mrYes;
        QTest::addRow("No answered") << "Canc" << TMsgDlgType::mtConfirmation << int(mbYes | mbNo) << mrNo;
        QTest::addRow("information with OK") << "Bar" << TMsgDlgType::mtInformation << int(mbOK) << mrOk;
    }

    void showMsg()
    {
        QFETCH(QString, key);
        QFETCH(TMsgDlgType, type);
        QFETCH(int, buttons);
        QFETCH(int, answer);
        // Nothing passes this object to ShowMsg: while it exists it receives the question, so it
        // must be created before the call.
        KmrTest::TTestDialogs dialogs;
        dialogs.Answers = {answer};
        TMessages msgMensagensPadroes(nullptr, QStringLiteral("msgMensagensPadroes"));
        msgMensagensPadroes.Messages = catalogue();
        QCOMPARE(msgMensagensPadroes.ShowMsg(key, type, buttons, 12), answer);
        // A failed comparison leaves the function, so Shown[0] below is read only when exactly one
        // box was recorded.
        QCOMPARE(dialogs.Shown.size(), 1);
        QCOMPARE(dialogs.Shown[0].Text, msgMensagensPadroes.Msg(key));
        QCOMPARE(dialogs.Shown[0].Type, type);
        QCOMPARE(dialogs.Shown[0].Buttons, buttons);
        QCOMPARE(dialogs.Shown[0].HelpCtx, 12);
    }

    void yesIsSix()
    {
        KmrTest::TTestDialogs dialogs;   // a Yes/No box left unscripted answers Yes
        TMessages m;
        m.Messages = catalogue();
        // The literal 6 pins the numeric value of Yes; comparing with mrYes would still pass if
        // that constant changed.
        QCOMPARE(m.ShowMsg(QStringLiteral("Excl"), TMsgDlgType::mtConfirmation, mbYes | mbNo), 6);
    }
};

QTEST_GUILESS_MAIN(tst_Messages)
#include "tst_messages.moc"
