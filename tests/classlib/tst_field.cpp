// Fields: what a write stores, what a read gives, default texts, the text events, OnChange and
// the focus request.
#include "datasetfixture.h"

namespace {

// Turns a thrown Exception into its message and returns an empty text when nothing was thrown, so
// one comparison covers both success and failure. Exceptions of unrelated types pass through and
// fail the test.
QString ErrorOf(const std::function<void()> &f)
{
    try {
        f();
    } catch (const Exception &e) {
        return e.Message();
    }
    return QString();
}

/** Every field kind, for writing and reading in an insert. */
struct Kinds {
    // Has to stay the first member: members are initialised in declaration order, and each field
    // below receives this data set's address in its constructor. The order of the fields also sets
    // their Index, which defaults() checks.
    TClientDataSet cds;
    TStringField *s4 = new TStringField(&cds, QStringLiteral("S4"), 4);
    // No size is given here, which exercises the default of 20 characters.
    TStringField *s0 = new TStringField(&cds, QStringLiteral("S0"));
    TStringField *fix = new TStringField(&cds, QStringLiteral("FIX"), 1, true);
    TFloatField *f = new TFloatField(&cds, QStringLiteral("F"));
    TIntegerField *i = new TIntegerField(&cds, QStringLiteral("I"));
    TDateTimeField *d = new TDateTimeField(&cds, QStringLiteral("D"));
    TBooleanField *b = new TBooleanField(&cds, QStringLiteral("B"));

    // By the time this body runs the fields exist, so CreateDataSet finds them. Insert then opens
    // a record, since writing is refused while merely browsing.
    Kinds()
    {
        cds.CreateDataSet();
        cds.Insert();
    }
};

} // namespace

// Mostly works on a record being inserted, so that a write can be followed by reads of the same
// field. Tests that depend on the data set's state or on loaded rows use the Items fixture
// instead. Refusals are compared by their full message text, so changing the wording in the
// library breaks these tests.
class tst_Field : public QObject {
    Q_OBJECT
private slots:
    void defaults();
    void write_data();
    void write();
    void refusedConversionChangesNothing_data();
    void refusedConversionChangesNothing();
    void nullReads();
    void emptyTextFromPacketReadsNull();
    void defaultTexts_data();
    void defaultTexts();
    void getText();
    void setText();
    void onChange_data();
    void onChange();
    void readOnly();
    void focusControl();
};

void tst_Field::defaults()
{
    Kinds k;
    QCOMPARE(k.s0->Size(), 20);
    // Until a width is set, a text field takes its display width from its size, while the float
    // field has size 0 and still shows 10.
    QCOMPARE(k.s0->DisplayWidth(), 20);
    QCOMPARE(k.s4->DisplayWidth(), 4);
    QCOMPARE(k.f->DisplayWidth(), 10);
    QCOMPARE(k.f->Size(), 0);
    QCOMPARE(k.s4->DisplayLabel(), QStringLiteral("S4"));
    QVERIFY(k.s4->Visible());
    QVERIFY(k.fix->FixedChar());
    QCOMPARE(k.fix->DataType(), TFieldType::ftFixedChar);
    QCOMPARE(k.i->Index(), 4);

    k.s4->SetDisplayLabel(QStringLiteral("Filial"));
    // The display width may exceed the field's size of 4.
    k.s4->SetDisplayWidth(30);
    QCOMPARE(k.s4->DisplayLabel(), QStringLiteral("Filial"));
    QCOMPARE(k.s4->DisplayWidth(), 30);
}

void tst_Field::write_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<Variant>("written");
    QTest::addColumn<Variant>("stored");

    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");  // one character, two UTF-16 units
    QTest::addRow("text cut to its size") << "S4" << Variant("abcdefgh") << Variant("abcd");
    // Four characters are kept, but they take six UTF-16 units. Cutting the QString at length 4
    // would lose the second emoji, and cutting at 3 would split the first one in half.
    QTest::addRow("size counts characters") << "S4" << Variant(QStringLiteral("çã") + emoji + emoji + "x")
                                            << Variant(QStringLiteral("çã") + emoji + emoji);
    QTest::addRow("default size of 20") << "S0" << Variant(QString(25, QLatin1Char('z'))) << Variant(QString(20, QLatin1Char('z')));
    QTest::addRow("fixed width cut") << "FIX" << Variant("SN") << Variant("S");
    // Empty text and null are the same to a field, so nothing written as "" reads back as a text.
    QTest::addRow("empty text is null") << "S4" << Variant("") << Variant::Null();
    QTest::addRow("number into text") << "S4" << Variant(12.5) << Variant("12,5");
    QTest::addRow("'' to a float is null") << "F" << Variant("") << Variant::Null();
    QTest::addRow("blanks to a float are null") << "F" << Variant("  ") << Variant::Null();
    QTest::addRow("'' to an integer is null") << "I" << Variant("") << Variant::Null();
    QTest::addRow("'' to a date is null") << "D" << Variant("") << Variant::Null();
    // In regional text the point groups thousands and the comma marks decimals, giving 1234.5.
    QTest::addRow("regional decimal text") << "F" << Variant("1.234,5") << Variant(1234.5);
    QTest::addRow("integer into float") << "F" << Variant(3) << Variant(3.0);
    QTest::addRow("integer text") << "I" << Variant(" 42 ") << Variant(42);
    // A half goes to the even neighbour, so 2.5 gives 2, whereas 3.5 would give 4.
    QTest::addRow("float into integer rounds half to even") << "I" << Variant(2.5) << Variant(2);
    QTest::addRow("date text") << "D" << Variant("15/03/2004") << Variant(EncodeDate(2004, 3, 15));
    QTest::addRow("date and time text") << "D" << Variant("15/03/2004 10:30")
                                        << Variant(TDateTime(EncodeDate(2004, 3, 15).Value + EncodeTime(10, 30, 0).Value));
    // Zero is the valid date 30/12/1899 and must not be mistaken for null.
    QTest::addRow("zero date is a value") << "D" << Variant(TDateTime(0)) << Variant(TDateTime(0));
    QTest::addRow("boolean text") << "B" << Variant("f") << Variant(false);
    QTest::addRow("null") << "F" << Variant::Null() << Variant::Null();
}

void tst_Field::write()
{
    QFETCH(QString, field);
    QFETCH(Variant, written);
    QFETCH(Variant, stored);

    Kinds k;
    TField *f = k.cds.FieldByName(field);
    f->SetValue(written);
    // The type is checked apart from the value: an integer 3 written to the float field has to be
    // held as a float, not just compare equal.
    QCOMPARE(f->Value().VarType(), stored.VarType());
    QCOMPARE(f->Value(), stored);
    QCOMPARE(f->IsNull(), stored.IsNull());
}

void tst_Field::refusedConversionChangesNothing_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("error");

    QTest::addRow("float") << "F" << "12a" << "'12a' não é um valor numérico válido";
    // Text with decimals is refused by an integer field, although a float value such as 2.5 is
    // rounded and accepted.
    QTest::addRow("integer") << "I" << "1,5" << "'1,5' não é um valor inteiro válido";
    // Date fields read text as date and time, hence the wording of the message even for a date
    // alone.
    QTest::addRow("date") << "D" << "31/02/2004" << "'31/02/2004' não é uma data e hora válida";
    QTest::addRow("boolean") << "B" << "talvez" << "'talvez' não é um valor lógico válido para o campo 'B'.";
}

void tst_Field::refusedConversionChangesNothing()
{
    QFETCH(QString, field);
    QFETCH(QString, text);
    QFETCH(QString, error);

    Kinds k;
    TField *f = k.cds.FieldByName(field);
    // Gives the field a value first, so that "unchanged" can be told from "cleared" after the
    // refused write.
    f->SetAsVariant(field == "B" ? Variant(true) : Variant(1));
    int changes = 0;
    // Attached after the first write, which would otherwise be counted as a change.
    f->OnChange = [&](TField *) { ++changes; };
    const Variant before = f->Value();
    // The conversion has to fail before anything is stored or announced: the old value stays and
    // OnChange doesn't run.
    QCOMPARE(ErrorOf([&] { f->SetAsString(text); }), error);
    QCOMPARE(f->Value(), before);
    QCOMPARE(changes, 0);
}

void tst_Field::nullReads()
{
    Kinds k;
    for (TField *f : k.cds.Fields()) {
        QVERIFY(f->IsNull());
        QCOMPARE(f->AsString(), QString());
        QCOMPARE(f->Text(), QString());
        QCOMPARE(f->DisplayText(), QString());
        QCOMPARE(f->Value().IsNull(), true);
        // Typed reads of a null give zero, the zero date or false without an exception. IsNull is
        // thus the way to tell a missing number from a stored 0.
        QCOMPARE(f->AsInteger(), 0);
        QCOMPARE(f->AsFloat(), 0.0);
        QCOMPARE(f->AsDateTime(), TDateTime(0));
        QCOMPARE(f->AsBoolean(), false);
    }

    k.f->SetAsFloat(2.5);
    // Clear brings a field that held 2.5 back to null, not to 0.
    k.f->Clear();
    QVERIFY(k.f->IsNull());
}

void tst_Field::emptyTextFromPacketReadsNull()
{
    Items items;
    TDataPacket p;
    p.FieldDefs = Items::Defs();
    TPacketRow r;
    // These values arrive through a data packet, not through a field write. Empty texts among them
    // must still read as null, for the text field as well as for QTY, where converting "" to a
    // number would otherwise fail.
    r.Current = TRecord::FromValues({Variant(""), Variant(" "), Variant(""), Variant(1), Variant::Null()});
    p.Rows.append(r);
    items.cds.SetDataPacket(p);
    QVERIFY(items.code->IsNull());
    QVERIFY(items.code->Value().IsNull());
    QVERIFY(!items.name->IsNull());  // blanks are a text
    QVERIFY(items.qty->IsNull());
    QCOMPARE(items.qty->AsFloat(), 0.0);
    // The search has to agree with what the fields report: keys of Null find the row whose CODE
    // and QTY arrived as empty texts.
    QVERIFY(items.cds.Locate(QStringLiteral("CODE;QTY"), VarArrayOf({Variant::Null(), Variant::Null()})));
}

void tst_Field::defaultTexts_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<Variant>("value");
    QTest::addColumn<QString>("text");

    // The text has no thousands separator, though reading accepts one: "1.234,5" goes in and
    // "1234,5" comes out.
    QTest::addRow("float, regional separator") << "F" << Variant(1234.5) << "1234,5";
    QTest::addRow("whole float") << "F" << Variant(3.0) << "3";
    QTest::addRow("negative float") << "F" << Variant(-0.25) << "-0,25";
    QTest::addRow("integer") << "I" << Variant(-17) << "-17";
    // A date without a time is shown without one; the next row adds a fraction and the time
    // appears.
    QTest::addRow("date only") << "D" << Variant(EncodeDate(2004, 3, 15)) << "15/03/2004";
    QTest::addRow("date and time") << "D"
        << Variant(TDateTime(EncodeDate(2004, 3, 15).Value + EncodeTime(10, 30, 5).Value)) << "15/03/2004 10:30:05";
    QTest::addRow("zero date") << "D" << Variant(TDateTime(0)) << "30/12/1899";
    QTest::addRow("boolean") << "B" << Variant(true) << "True";
    QTest::addRow("text") << "S4" << Variant("ab") << "ab";
}

void tst_Field::defaultTexts()
{
    QFETCH(QString, field);
    QFETCH(Variant, value);
    QFETCH(QString, text);

    Kinds k;
    TField *f = k.cds.FieldByName(field);
    f->SetValue(value);
    QCOMPARE(f->AsString(), text);
    QCOMPARE(f->Text(), text);
    QCOMPARE(f->DisplayText(), text);
}

void tst_Field::getText()
{
    Kinds k;
    k.f->SetAsFloat(1234.5);
    // Records the flag of each call, showing both which reads reach the handler and what they ask
    // for.
    QList<bool> asked;
    k.f->OnGetText = [&](TField *s, QString &text, bool display) {
        asked << display;
        // The handler may call AsString on the same field because that read bypasses OnGetText;
        // otherwise it would call itself without end.
        text = (display ? QStringLiteral("D:") : QStringLiteral("E:")) + s->AsString();
    };
    QCOMPARE(k.f->DisplayText(), QStringLiteral("D:1234,5"));
    QCOMPARE(k.f->Text(), QStringLiteral("E:1234,5"));
    // AsString and the value never pass through the handler.
    QCOMPARE(k.f->AsString(), QStringLiteral("1234,5"));
    QCOMPARE(k.f->Value(), Variant(1234.5));
    // DisplayText asks with true and Text with false. Two entries prove that neither AsString nor
    // Value added a call.
    QCOMPARE(asked, (QList<bool>{true, false}));

    // A handler that leaves the text alone shows nothing: it replaces the formatting entirely.
    k.f->OnGetText = [](TField *, QString &, bool) {};
    QCOMPARE(k.f->DisplayText(), QString());
}

void tst_Field::setText()
{
    Kinds k;
    // With no handler set, SetText converts the text as AsString does, with the comma as decimal
    // sign.
    k.f->SetText(QStringLiteral("7,25"));
    QCOMPARE(k.f->AsFloat(), 7.25);

    QStringList given;
    // Once a handler is set, SetText hands it the text and stores nothing itself. Here "Aprovada"
    // is translated to "A", and other texts are ignored.
    k.s4->OnSetText = [&](TField *s, const QString &text) {
        given << text;
        if (text == QLatin1String("Aprovada"))
            s->SetAsString(QStringLiteral("A"));
    };
    k.s4->SetText(QStringLiteral("Aprovada"));
    QCOMPARE(k.s4->AsString(), QStringLiteral("A"));
    k.s4->SetText(QStringLiteral("outra"));  // the handler decides: unchanged
    QCOMPARE(k.s4->AsString(), QStringLiteral("A"));
    // Assigning AsString does not pass through OnSetText.
    k.s4->SetAsString(QStringLiteral("B"));
    // "B" is missing from the list because it was assigned directly, which is also why the handler
    // can store through SetAsString without being called again.
    QCOMPARE(given, (QStringList{"Aprovada", "outra"}));
}

void tst_Field::onChange_data()
{
    // Brings the data set into the state under test; the last column is the state expected after
    // the writes.
    QTest::addColumn<DataSetOp>("prepare");
    QTest::addColumn<QString>("error");
    QTest::addColumn<int>("changes");
    QTest::addColumn<TDataSetState>("state");

    QTest::addRow("editing") << DataSetOp([](TClientDataSet *ds) { ds->Edit(); }) << QString() << 2 << TDataSetState::dsEdit;
    QTest::addRow("inserting") << DataSetOp([](TClientDataSet *ds) { ds->Insert(); }) << QString() << 2 << TDataSetState::dsInsert;
    // A write doesn't put the data set into edit mode by itself: it fails and the state stays
    // dsBrowse.
    QTest::addRow("browsing: refused, no edit started") << DataSetOp([](TClientDataSet *) {})
        << "O conjunto de dados não está em modo de edição ou inserção." << 0 << TDataSetState::dsBrowse;
    QTest::addRow("closed") << DataSetOp([](TClientDataSet *ds) { ds->Close(); })
        << "O conjunto de dados não está em modo de edição ou inserção." << 0 << TDataSetState::dsInactive;
}

void tst_Field::onChange()
{
    QFETCH(DataSetOp, prepare);
    QFETCH(QString, error);
    QFETCH(int, changes);
    QFETCH(TDataSetState, state);

    Items items;
    items.Load(2);
    prepare(&items.cds);
    int fired = 0;
    items.name->OnChange = [&](TField *s) {
        // A failing check inside this lambda leaves the lambda alone, not the test. The counter is
        // then not raised, so the comparison of fired fails as well.
        QCOMPARE(s, items.name);
        QCOMPARE(s->AsString(), QStringLiteral("same"));  // runs after the value is stored
        ++fired;
    };
    // The same value twice: each successful write runs OnChange.
    QCOMPARE(ErrorOf([&] { items.name->SetAsString(QStringLiteral("same")); }), error);
    // Even a write that changes nothing counts, so two equal writes give two calls.
    QCOMPARE(ErrorOf([&] { items.name->SetAsString(QStringLiteral("same")); }), error);
    QCOMPARE(fired, changes);
    QCOMPARE(items.cds.State(), state);
    // Modified follows the successful writes: refused ones must not mark the record as changed.
    QCOMPARE(items.cds.Modified(), changes > 0);
}

void tst_Field::readOnly()
{
    Items items;
    items.Load(1);
    items.name->SetReadOnly(true);
    items.name->SetDisplayLabel(QStringLiteral("Nome"));
    // The record is in edit mode first, so the refusal below comes from the read-only flag and not
    // from the state.
    items.cds.Edit();
    QCOMPARE(ErrorOf([&] { items.name->SetAsString(QStringLiteral("x")); }),
             QStringLiteral("O campo 'Nome' não pode ser modificado."));
    // The loaded text is still there after the refused write.
    QCOMPARE(items.name->AsString(), QStringLiteral("name1"));
}

void tst_Field::focusControl()
{
    Items items;
    items.Load(1);
    TDataSource other;
    other.SetDataSet(&items.cds);
    // These links note a focus request in a flag, which lets the test run without real controls.
    RecordingLink nameEdit, codeEdit, secondCodeEdit;
    nameEdit.focusField = items.name;
    codeEdit.focusField = items.code;
    secondCodeEdit.focusField = items.code;
    // The order of attachment matters: codeEdit joins before secondCodeEdit, so it is the one to
    // receive the request for their shared field.
    nameEdit.SetDataSource(&other);
    codeEdit.SetDataSource(&other);
    secondCodeEdit.SetDataSource(&other);

    // The first control bound to the field takes it; the others are not asked.
    items.code->FocusControl();
    QVERIFY(codeEdit.focused);
    QVERIFY(!secondCodeEdit.focused);
    QVERIFY(!nameEdit.focused);

    // A field without a control leaves the focus alone; disabled controls get no request.
    items.qty->FocusControl();
    items.cds.DisableControls();
    items.name->FocusControl();
    QVERIFY(!nameEdit.focused);
    items.cds.EnableControls();
    // The same request that had no effect while controls were disabled now reaches nameEdit, which
    // shows that the disabling was what held it back.
    items.name->FocusControl();
    QVERIFY(nameEdit.focused);
}

// Creates a core application without a GUI, which is enough here because no widgets are used.
QTEST_GUILESS_MAIN(tst_Field)
#include "tst_field.moc"
