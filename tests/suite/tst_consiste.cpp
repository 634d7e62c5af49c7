// The suite's checking and shaping routines: codes, texts, masks, weekday names, the error
// message that ends an operation and the test of a data-returning server answer.
#include "Consiste.h"
#include "SysUtils.h"
#include "TestDialogs.h"

#include <QtTest>

// Lets QTest keep a TDateTime in a data column and fetch it again, as nomeSemana does.
Q_DECLARE_METATYPE(TDateTime)

class tst_Consiste : public QObject {
    Q_OBJECT

private slots:
    // A code is trimmed first, and zeros are added only if all that remains are digits. The width
    // is a minimum: longer codes are never cut.
    void ajusta_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<int>("width");
        QTest::addColumn<QString>("stored");
        QTest::addRow("digits padded with zeros") << "1" << 4 << "0001";
        // The blanks don't count towards the width: " 12 " becomes 12 and then gets two zeros.
        QTest::addRow("blanks around trimmed, then padded") << " 12 " << 4 << "0012";
        QTest::addRow("other code as typed") << "A1" << 4 << "A1";
        QTest::addRow("other code trimmed") << "  A1 " << 4 << "A1";
        QTest::addRow("empty stays empty") << "" << 4 << "";
        QTest::addRow("blanks only become empty") << "   " << 4 << "";
        QTest::addRow("digits already at width") << "0007" << 4 << "0007";
        QTest::addRow("longer digit code is not cut") << "12345" << 4 << "12345";
        QTest::addRow("supply type width 3") << "2" << 3 << "002";
        QTest::addRow("operator width 12") << "42" << 12 << "000000000042";
        QTest::addRow("digits with an inner blank are no digit code") << "1 2" << 4 << "1 2";
        // The minus sign keeps -1 from being a digit code, so it gets no zeros that would end up
        // around the sign.
        QTest::addRow("sign is no digit") << "-1" << 4 << "-1";
    }

    void ajusta()
    {
        QFETCH(QString, code);
        QFETCH(int, width);
        QFETCH(QString, stored);
        QCOMPARE(Consiste::Ajusta(code, width), stored);
    }

    void emptyString_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("empty");
        QTest::addRow("empty") << "" << true;
        QTest::addRow("blanks") << "   " << true;
        // A tab counts as blank too, so the test is for white space in general and not for the
        // blank character alone.
        QTest::addRow("tab and blank") << "\t " << true;
        QTest::addRow("text") << "a" << false;
        QTest::addRow("text among blanks") << "  0 " << false;
    }

    void emptyString()
    {
        QFETCH(QString, text);
        QFETCH(bool, empty);
        QCOMPARE(Consiste::EmptyString(text), empty);
    }

    void right_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("formed");
        QTest::addRow("12 characters unchanged") << "000000000123" << "000000000123";
        QTest::addRow("digits padded with zeros") << "123" << "000000000123";
        QTest::addRow("blanks trimmed first") << " 123  " << "000000000123";
        // Three characters get nine blanks in front. Zeros are for texts made of digits alone.
        QTest::addRow("other text right-aligned with blanks") << "A-7" << "         A-7";
        // Fourteen characters lose the first two. This differs from Ajusta, which leaves a long
        // code whole.
        QTest::addRow("longer text keeps its rightmost 12") << "99000000000123" << "000000000123";
        QTest::addRow("empty stays empty") << "" << "";
        QTest::addRow("blanks stay empty") << "   " << "";
    }

    void right()
    {
        QFETCH(QString, text);
        QFETCH(QString, formed);
        const QString r = Consiste::Right(text, 12);
        QCOMPARE(r, formed);
        // The result is either empty or exactly as long as asked, so callers can rely on a fixed
        // width for any text that isn't blank.
        QVERIFY(r.isEmpty() || r.size() == 12);
    }

    void pictPess_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("mask");
        QTest::addRow("individual: CPF") << "F" << "999.999.999-99;0;_";
        QTest::addRow("company: CNPJ") << "J" << "99.999.999/9999-99;0;_";
        QTest::addRow("blank around the kind") << " J" << "99.999.999/9999-99;0;_";
        // A kind that isn't recognised gives an empty mask rather than an error, and the
        // comparison is exact, so f is not F.
        QTest::addRow("lower case is no kind") << "f" << "";
        QTest::addRow("empty kind") << "" << "";
        QTest::addRow("unknown kind") << "X" << "";
    }

    void pictPess()
    {
        QFETCH(QString, kind);
        QFETCH(QString, mask);
        QCOMPARE(Consiste::PictPess(kind), mask);
    }

    void nomeSemana_data()
    {
        QTest::addColumn<TDateTime>("date");
        QTest::addColumn<QString>("name");
        // 9 to 15 March 2025: Sunday to Saturday.
        const char *const names[] = {"Domingo", "Segunda-feira", "Terça-feira", "Quarta-feira",
                                     "Quinta-feira", "Sexta-feira", "Sábado"};
        // Day 0 is 9 March, a Sunday, and day 6 is 15 March, a Saturday, so the array must start
        // at Domingo. The names hold UTF-8 bytes, so they need fromUtf8 for Terça and Sábado to
        // compare equal.
        for (int d = 0; d < 7; ++d)
            QTest::addRow("%s", names[d]) << EncodeDate(2025, 3, 9 + d) << QString::fromUtf8(names[d]);
        QTest::addRow("time of day does not matter") << TDateTime(EncodeDate(2004, 3, 15).Value + 0.75)
                                                     << QStringLiteral("Segunda-feira");
    }

    void nomeSemana()
    {
        QFETCH(TDateTime, date);
        QFETCH(QString, name);
        QCOMPARE(Consiste::NomeSemana(date), name);
    }

    void mensErro_data()
    {
        QTest::addColumn<bool>("abort");
        QTest::addRow("ends the operation") << true;
        QTest::addRow("only shows") << false;
    }

    void mensErro()
    {
        QFETCH(bool, abort);
        KmrTest::TTestDialogs dialogs;
        bool after = false;
        // The flag is set only if MensErro returns. EAbort skips it, and any other exception would
        // leave the try and fail the test.
        try {
            Consiste::MensErro(QStringLiteral("Filial Solicitada deve ser informada."), abort);
            after = true;
        } catch (const EAbort &) {
        }
        QCOMPARE(after, !abort);
        // The message appears in both cases; abort decides only whether the caller goes on.
        QCOMPARE(dialogs.Shown.size(), 1);
        QCOMPARE(dialogs.Shown[0].Text, QStringLiteral("Filial Solicitada deve ser informada."));
        QCOMPARE(dialogs.Shown[0].Type, TMsgDlgType::mtError);
    }

    void checkResultServErrors_data()
    {
        QTest::addColumn<Variant>("answer");
        QTest::addColumn<QString>("shown");
        QTest::addRow("error array: element 0 is the text")
            << VarArrayOf({Variant(QStringLiteral("Filtro inválido.")), Variant(3)}) << "Filtro inválido.";
        QTest::addRow("one-element array") << VarArrayOf({Variant(QStringLiteral("Erro"))}) << "Erro";
        // Being an array is what makes an answer an error, even when there is no element 0 to take
        // a text from.
        QTest::addRow("empty array is an error without text") << Variant(VariantArray()) << "";
    }

    void checkResultServErrors()
    {
        QFETCH(Variant, answer);
        QFETCH(QString, shown);
        KmrTest::TTestDialogs dialogs;
        // When the error is shown here, the exception is the silent EAbort, so the operator
        // doesn't get the message twice. The last argument becomes the message's help context.
        QVERIFY_THROWS_EXCEPTION(EAbort, Consiste::CheckResultServ(answer, true, 7));
        QCOMPARE(dialogs.Shown.size(), 1);
        QCOMPARE(dialogs.Shown[0].Text, shown);
        QCOMPARE(dialogs.Shown[0].Type, TMsgDlgType::mtError);
        QCOMPARE(dialogs.Shown[0].HelpCtx, 7);

        // Not shown: the text travels in the exception for a caller that reports it.
        dialogs.Shown.clear();
        try {
            Consiste::CheckResultServ(answer, false, 0);
            QFAIL("an error answer must raise");
        } catch (const EAbort &) {
            // EAbort has to be caught ahead of Exception, from which it derives. In the other
            // order the handler below would take it, and the two kinds could not be told apart.
            QFAIL("not the silent abort");
        } catch (const Exception &e) {
            QCOMPARE(e.Message(), shown);
        }
        QVERIFY(dialogs.Shown.isEmpty());
    }

    // Whatever is not an array counts as data and must pass, including null and the raw bytes of a
    // packet.
    void checkResultServPassesData_data()
    {
        QTest::addColumn<Variant>("answer");
        QTest::addRow("data packet bytes") << Variant(QByteArray("\xa2\x01\x02", 3));
        QTest::addRow("date") << Variant(EncodeDate(2025, 3, 14));
        QTest::addRow("null") << Variant::Null();
        QTest::addRow("text") << Variant(QStringLiteral("OK"));
    }

    void checkResultServPassesData()
    {
        QFETCH(Variant, answer);
        KmrTest::TTestDialogs dialogs;
        // Showing errors is switched on, so the empty list of dialogs below proves that the answer
        // was not taken for an error.
        const Variant out = Consiste::CheckResultServ(answer, true, 0);
        QCOMPARE(out.DebugString(), answer.DebugString());
        QVERIFY(dialogs.Shown.isEmpty());
    }
};

// Runs without a GUI application object, so tests added here must not create widgets.
QTEST_GUILESS_MAIN(tst_Consiste)
#include "tst_consiste.moc"
