// Edit masks: parsing, laying values into the mask, stored values and Qt input masks.
#include "EditMask.h"

#include <QApplication>
#include <QLineEdit>
#include <QtTest/QTest>

namespace {
// A mask has three parts split by semicolons: the positions, whether literals are stored (0 or 1),
// and the character shown in unfilled positions, here a space.
const QString Four = QStringLiteral("9999;0; ");
const QString Cpf = QStringLiteral("999.999.999-99;0;_");
const QString Cnpj = QStringLiteral("99.999.999/9999-99;0;_");
const QString CpfSaved = QStringLiteral("999.999.999-99;1;_");
} // namespace

// Follows a value around its whole path: parsed mask, text shown, value stored, and the mask
// handed to Qt. The last test types into a real QLineEdit to check that Qt's display matches the
// text laid out here, so a change to the conversion or to the layout must keep both in step.
class tst_EditMask : public QObject {
    Q_OBJECT
private slots:
    void parse();
    void formatMaskText_data();
    void formatMaskText();
    void storedValue_data();
    void storedValue();
    void completeness_data();
    void completeness();
    void qtInputMask_data();
    void qtInputMask();
    void qtLineEditAgrees_data();
    void qtLineEditAgrees();
};

void tst_EditMask::parse()
{
    const TEditMask four = TEditMask::Parse(Four);
    QCOMPARE(four.Mask, QStringLiteral("9999"));
    QCOMPARE(four.SaveLiterals, false);
    QCOMPARE(four.Blank, QLatin1Char(' '));
    QCOMPARE(four.Slots.size(), 4);
    QCOMPARE(four.InputCount(), 4);
    // The code 9 marks an optional digit, while 0 marks a required one, as the last slot of the
    // third mask shows.
    QVERIFY(!four.Slots.at(0).required);

    const TEditMask cnpj = TEditMask::Parse(Cnpj);
    // Slots count literals too: 14 digits plus two dots, a slash and a hyphen make 18.
    QCOMPARE(cnpj.Slots.size(), 18);
    QCOMPARE(cnpj.InputCount(), 14);
    QCOMPARE(cnpj.Blank, QLatin1Char('_'));

    // The escaped semicolon is a literal and does not end the first part. The ">" sets the case
    // without taking a slot, leaving L, L, ";" and 0. With the other two parts left out, literals
    // are stored and the blank is an underscore.
    const TEditMask defaults = TEditMask::Parse(QStringLiteral(">LL\\;0"));
    QCOMPARE(defaults.SaveLiterals, true);
    QCOMPARE(defaults.Blank, QLatin1Char('_'));
    QCOMPARE(defaults.Slots.size(), 4);
    QCOMPARE(defaults.Slots.at(2).literal, QLatin1Char(';'));
    QCOMPARE(defaults.Slots.at(0).charCase, TMaskSlot::Upper);
    QVERIFY(defaults.Slots.at(3).required);

    QVERIFY(TEditMask::Parse(QString()).IsEmpty());
}

void tst_EditMask::formatMaskText_data()
{
    QTest::addColumn<QString>("mask");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("expected");
    QTest::addRow("four digits") << Four << "0001" << "0001";
    // Short values are padded with the blank character, so the shown text keeps the full width of
    // the mask.
    QTest::addRow("four digits, short value") << Four << "12" << "12  ";
    QTest::addRow("four digits, empty") << Four << "" << "    ";
    // A character that doesn't fit is skipped without using up its position, so the 2 moves next
    // to the 1.
    QTest::addRow("four digits, letters dropped") << Four << "1a2" << "12  ";
    QTest::addRow("four digits, extra cut") << Four << "123456" << "1234";
    QTest::addRow("CPF") << Cpf << "12345678901" << "123.456.789-01";
    QTest::addRow("CPF partial") << Cpf << "1234" << "123.4__.___-__";
    QTest::addRow("CPF empty") << Cpf << "" << "___.___.___-__";
    QTest::addRow("CPF typed with literals") << Cpf << "123.456.789-01" << "123.456.789-01";
    // A literal found in the value jumps to its place in the mask: after "1" the dot leaves two
    // positions blank and 2 opens the next group.
    QTest::addRow("CPF literal moves on") << Cpf << "1.2" << "1__.2__.___-__";
    QTest::addRow("CNPJ") << Cnpj << "12345678000195" << "12.345.678/0001-95";
    QTest::addRow("CNPJ empty") << Cnpj << "" << "__.___.___/____-__";
    QTest::addRow("saved literals") << CpfSaved << "123.456.789-01" << "123.456.789-01";
    QTest::addRow("upper case") << ">LL-00;0;_" << "ab12" << "AB-12";
    // "<" lowers the letters that follow until "<>" ends it, so A and B change while C and D stay
    // as typed.
    QTest::addRow("lower then as typed") << "<ll<>ll;0;_" << "ABCD" << "abCD";
    // The backslash turns the first 0 into fixed text, leaving two required digits for "12".
    QTest::addRow("escaped mask character") << "\\000;1;_" << "12" << "012";
    QTest::addRow("sign position") << "#99;0;_" << "-5" << "-5_";
    // Although this mask stores literals, a value that lacks them is accepted and the slashes are
    // put in.
    QTest::addRow("date separators") << "99/99/9999;1;_" << "15032004" << "15/03/2004";
    QTest::addRow("ignored exclamation") << "!9999;0; " << "12" << "12  ";
    QTest::addRow("no mask") << "" << "abc" << "abc";
}

void tst_EditMask::formatMaskText()
{
    QFETCH(QString, mask);
    QFETCH(QString, value);
    QFETCH(QString, expected);
    // Lays a stored value into the mask; the result is then laid again, which must change nothing
    // even though it now contains literals and blanks.
    QCOMPARE(FormatMaskText(mask, value), expected);
    // What the control shows is stable when laid again.
    QCOMPARE(MaskApplyText(mask, expected), expected);
}

void tst_EditMask::storedValue_data()
{
    QTest::addColumn<QString>("mask");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("stored");
    QTest::addRow("four digits") << Four << "0001" << "0001";
    // Unfilled positions are not part of the value, so a padded text returns to "12".
    QTest::addRow("four digits, trailing blanks trimmed") << Four << "12  " << "12";
    QTest::addRow("four digits, empty") << Four << "    " << "";
    QTest::addRow("CPF without literals") << Cpf << "123.456.789-01" << "12345678901";
    QTest::addRow("CPF with literals") << CpfSaved << "123.456.789-01" << "123.456.789-01";
    QTest::addRow("CPF empty without literals") << Cpf << "___.___.___-__" << "";
    // A mask without any input stores an empty text even when literals are kept; otherwise an
    // untouched control would store bare punctuation.
    QTest::addRow("CPF empty with literals") << CpfSaved << "___.___.___-__" << "";
    QTest::addRow("CPF partial without literals") << Cpf << "123.4__.___-__" << "1234";
    QTest::addRow("CNPJ without literals") << Cnpj << "12.345.678/0001-95" << "12345678000195";
    // QLineEdit's text() omits blanks but keeps separators. The separators still bring each digit
    // back to its group, so the value is 1234.
    QTest::addRow("Qt text with blanks stripped") << Cpf << "123.4..-" << "1234";
    QTest::addRow("no mask") << "" << " x " << " x ";
}

void tst_EditMask::storedValue()
{
    QFETCH(QString, mask);
    QFETCH(QString, shown);
    QFETCH(QString, stored);
    QCOMPARE(MaskTextToValue(mask, shown), stored);
    // A stored value comes back as the same shown text.
    if (!stored.isEmpty() && !mask.isEmpty())
        QCOMPARE(MaskTextToValue(mask, FormatMaskText(mask, stored)), stored);
}

void tst_EditMask::completeness_data()
{
    QTest::addColumn<QString>("mask");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<bool>("complete");
    QTest::addColumn<bool>("blank");
    // Complete and blank are separate answers: with optional positions alone, an empty text is
    // both.
    QTest::addRow("optional digits, empty") << Four << "    " << true << true;
    QTest::addRow("optional digits, partial") << Four << "12  " << true << false;
    QTest::addRow("required digits, full") << "0000;0;_" << "1234" << true << false;
    QTest::addRow("required digits, partial") << "0000;0;_" << "12__" << false << false;
    QTest::addRow("required digits, empty") << "0000;0;_" << "____" << false << true;
    // The digit is refused by the letter position, which stays unfilled. The text is therefore
    // incomplete and also blank, although it isn't empty.
    QTest::addRow("required letter refuses digit") << "L;0;_" << "1" << false << true;
    QTest::addRow("required any character") << "CC;0;_" << "a%" << true << false;
    // These digits are optional, so four of eleven already count as complete; a full number needs
    // a check of its own.
    QTest::addRow("CPF partial") << Cpf << "123.4__.___-__" << true << false;
}

void tst_EditMask::completeness()
{
    QFETCH(QString, mask);
    QFETCH(QString, shown);
    QFETCH(bool, complete);
    QFETCH(bool, blank);
    QCOMPARE(MaskIsComplete(mask, shown), complete);
    QCOMPARE(MaskIsBlank(mask, shown), blank);
}

void tst_EditMask::qtInputMask_data()
{
    QTest::addColumn<QString>("mask");
    QTest::addColumn<QString>("expected");
    // The two notations use these codes the other way round: Qt's 0 is an optional digit and its 9
    // a required one. Copying the mask unchanged would swap the requirement.
    QTest::addRow("optional digits become Qt's 0") << Four << "0000; ";
    QTest::addRow("required digits become Qt's 9") << "0000;0;_" << "9999;_";
    QTest::addRow("CPF") << Cpf << "000.000.000-00;_";
    QTest::addRow("CNPJ") << Cnpj << "00.000.000/0000-00;_";
    // The pairs map as L to A, A to N and C to X, in lower case for the optional ones, and "<>"
    // becomes "!". The storage flag has no counterpart in Qt and is dropped.
    QTest::addRow("letters and case") << ">Ll<>Aa<Cc;1;*" << ">Aa!Nn<Xx;*";
    // N is plain text in our masks but a code in Qt's, so it gains a backslash during conversion.
    QTest::addRow("literals special to Qt escaped") << "\\A\\9 N#;1;_" << "\\A\\9 \\N#;_";
    QTest::addRow("empty mask") << "" << "";
}

void tst_EditMask::qtInputMask()
{
    QFETCH(QString, mask);
    QFETCH(QString, expected);
    QCOMPARE(MaskToQtInputMask(mask), expected);
}

void tst_EditMask::qtLineEditAgrees_data()
{
    QTest::addColumn<QString>("mask");
    // The typed texts contain no literals, so both sides have to step over them by themselves.
    QTest::addColumn<QString>("typed");
    QTest::addRow("CPF full") << Cpf << "12345678901";
    QTest::addRow("CPF partial") << Cpf << "1234";
    QTest::addRow("CNPJ full") << Cnpj << "12345678000195";
    QTest::addRow("four digits") << Four << "12";
    QTest::addRow("upper-case letters") << ">LL-00;0;_" << "ab12";
    QTest::addRow("escaped literal") << "\\N-00;1;_" << "12";
}

void tst_EditMask::qtLineEditAgrees()
{
    // A real QLineEdit with the converted mask shows what our laying shows.
    QFETCH(QString, mask);
    QFETCH(QString, typed);
    QLineEdit edit;
    edit.setInputMask(MaskToQtInputMask(mask));
    // Compared before typing as well, so a difference in blanks or literals is told apart from one
    // in handling keys. displayText() is used because text() would leave the blanks out.
    QCOMPARE(edit.displayText(), FormatMaskText(mask, QString()));
    edit.setFocus();
    QTest::keyClicks(&edit, typed);
    QCOMPARE(edit.displayText(), MaskApplyText(mask, typed));
    QCOMPARE(MaskTextToValue(mask, edit.displayText()), MaskTextToValue(mask, MaskApplyText(mask, typed)));
}

// QLineEdit is a widget and needs a QApplication, which this macro creates before running the
// tests.
QTEST_MAIN(tst_EditMask)
#include "tst_editmask.moc"
