// The client dataset: event order of every operation, refusals by before-events, positions and
// counts, locate and bookmarks, the change log and the loading of data packets.
#include "datasetfixture.h"

namespace {

// These texts are compared whole with the message of the thrown exception, so any change of
// wording in the library must be repeated here.
const QString kEmpty = QStringLiteral("Não é possível realizar esta operação em um conjunto de dados vazio.");
const QString kNotEditing = QStringLiteral("O conjunto de dados não está em modo de edição ou inserção.");
const QString kClosed = QStringLiteral("O conjunto de dados não está aberto.");

// Builds the expected event lists. The names are decoded as UTF-8 and the order is kept, because
// the log is compared entry by entry.
QStringList L(std::initializer_list<const char *> names)
{
    QStringList out;
    for (const char *n : names)
        out << QString::fromUtf8(n);
    return out;
}

/** Each row of a packet as "<status>:<CODE now>/<CODE before>" (U, I, M, D). */
QStringList LogOf(const TDataPacket &p)
{
    // The column is looked up by name in the packet itself, so the rows can be read wherever CODE
    // stands among the columns.
    const int c = p.FieldIndex(QStringLiteral("CODE"));
    QStringList out;
    for (const TPacketRow &r : p.Rows) {
        // Indexed by the numeric value of Status, so the letters must stay in the order of the
        // TRowStatus enumerators. A status added there needs a letter here, or the index runs past
        // the array.
        static const char letters[] = {'U', 'I', 'M', 'D'};
        // A row may lack one of its two records, and the missing side prints as nothing. An
        // inserted row n reads "I:n/" and a deleted r2 reads "D:/r2".
        const QString now = r.Current.IsValid() ? r.Current.StringAt(c) : QString();
        const QString before = r.Original.IsValid() ? r.Original.StringAt(c) : QString();
        // The two texts go in through one arg call, so a percent sign inside a code cannot be
        // taken for a placeholder.
        out << QStringLiteral("%1:%2/%3").arg(QLatin1Char(letters[int(r.Status)])).arg(now, before);
    }
    return out;
}

// Runs f and gives back the message of the Exception it throws, or a null string when it returns
// normally. Comparing with a non-empty message therefore also proves that something was thrown.
// Exceptions of other types pass through and fail the test.
QString ErrorOf(const std::function<void()> &f)
{
    try {
        f();
    } catch (const Exception &e) {
        return e.Message();
    }
    return QString();
}

/** Writes CODE on the record being edited or inserted. */
DataSetOp SetCode(const QString &v)
{
    // The text is captured by value because the operation is stored in a test table and runs long
    // after the caller's string is gone.
    return [v](TClientDataSet *ds) { ds->FieldByName(QStringLiteral("CODE"))->SetAsString(v); };
}

// The operations are kept as DataSetOp values so that they can be put in a table column and
// chained with Seq.
const DataSetOp kInsert = [](TClientDataSet *ds) { ds->Insert(); };
const DataSetOp kAppend = [](TClientDataSet *ds) { ds->Append(); };
const DataSetOp kCancel = [](TClientDataSet *ds) { ds->Cancel(); };
const DataSetOp kDelete = [](TClientDataSet *ds) { ds->Delete(); };
const DataSetOp kFirst = [](TClientDataSet *ds) { ds->First(); };
const DataSetOp kLast = [](TClientDataSet *ds) { ds->Last(); };
const DataSetOp kNext = [](TClientDataSet *ds) { ds->Next(); };
const DataSetOp kPrior = [](TClientDataSet *ds) { ds->Prior(); };

} // namespace

// Qt Test calls the private slots in turn. A slot ending in _data fills the table for the slot of
// the same name, which then runs once per row. Each test builds its own datasets, so no state
// passes from one test or row to the next.
class tst_DataSet : public QObject {
    Q_OBJECT
private slots:
    void eventOrder_data();
    void eventOrder();
    void beforeEventRefusal_data();
    void beforeEventRefusal();
    void afterEventErrorKeepsOperation_data();
    void afterEventErrorKeepsOperation();
    void newRecordErrorReturnsToBrowse();
    void operationErrors_data();
    void operationErrors();
    void positionsDuringInsert_data();
    void positionsDuringInsert();
    void implicitBrowseMode_data();
    void implicitBrowseMode();
    void endsAndMoves_data();
    void endsAndMoves();
    void locate_data();
    void locate();
    void locateRefusals_data();
    void locateRefusals();
    void bookmarks();
    void changeLog_data();
    void changeLog();
    void setDataMissingField();
    void setDataTypeMismatch();
    void setDataCarriesUnknownColumns();
    void setDataCaseInsensitiveBinding();
    void setDataWithoutPersistentFields();
    void calculatedFields();
    void displayRows();
    void createAndEmpty();
    void packetRoundTrip();
};

// ---------------------------------------------------------------------------------------------

void tst_DataSet::eventOrder_data()
{
    QTest::addColumn<int>("rows");
    // prepare brings the dataset into the starting state and its events are thrown away; only the
    // events of op are compared with expected.
    QTest::addColumn<DataSetOp>("prepare");
    QTest::addColumn<DataSetOp>("op");
    QTest::addColumn<QStringList>("expected");

    // Loads two rows whether the dataset is open or closed: on a closed one it opens it, on an
    // open one it closes the old data first.
    const DataSetOp load2 = [](TClientDataSet *ds) { ds->SetDataPacket(Items::Packet(2)); };
    const DataSetOp close = [](TClientDataSet *ds) { ds->Close(); };

    // The fixture is always loaded first, so prepare has to close it before an opening can be
    // watched.
    QTest::addRow("open with rows") << 0 << close << load2
        << L({"BeforeOpen", "State:browse", "DataChange", "AfterOpen", "AfterScroll"});
    // With no row to land on there is no AfterScroll, unlike the opening with rows above.
    QTest::addRow("open empty") << 2 << close << DataSetOp([](TClientDataSet *ds) { ds->SetDataPacket(Items::Packet(0)); })
        << L({"BeforeOpen", "State:browse", "DataChange", "AfterOpen"});
    // The packet swap is one state change for the source's handler: it never sees the closed moment.
    QTest::addRow("assign to an open dataset") << 1 << kNothing << load2
        << L({"BeforeClose", "AfterClose", "BeforeOpen", "State:browse", "DataChange",
              "AfterOpen", "AfterScroll"});
    QTest::addRow("create") << 0 << close << DataSetOp([](TClientDataSet *ds) { ds->CreateDataSet(); })
        << L({"BeforeOpen", "State:browse", "DataChange", "AfterOpen"});
    // The state changes between the two events: BeforeClose still sees the open dataset,
    // AfterClose the closed one.
    QTest::addRow("close") << 2 << kNothing << close << L({"BeforeClose", "State:inactive", "AfterClose"});
    // The state is already insert when OnNewRecord runs, so its handler can write default values.
    // DataChange comes after it and so shows the row with those defaults in place.
    QTest::addRow("insert") << 2 << kNothing << kInsert
        << L({"BeforeInsert", "BeforeScroll", "State:insert", "OnNewRecord", "DataChange", "AfterInsert", "AfterScroll"});
    QTest::addRow("append") << 2 << kNothing << kAppend
        << L({"BeforeInsert", "BeforeScroll", "State:insert", "OnNewRecord", "DataChange", "AfterInsert", "AfterScroll"});
    QTest::addRow("edit") << 2 << kNothing << kEdit << L({"BeforeEdit", "State:edit", "DataChange", "AfterEdit"});
    // There is no record to edit, so Edit becomes a full insert with the insert events, and
    // BeforeEdit never fires.
    QTest::addRow("edit on empty starts an insert") << 0 << kNothing << kEdit
        << L({"BeforeInsert", "BeforeScroll", "State:insert", "OnNewRecord", "DataChange", "AfterInsert", "AfterScroll"});
    // Edit does nothing when the record can already be written, so callers may repeat it freely.
    // In insert mode it also leaves the state at insert.
    QTest::addRow("edit while editing") << 2 << kEdit << kEdit << QStringList();
    QTest::addRow("edit while inserting") << 2 << kInsert << kEdit << QStringList();
    // A write tells the data source first and the field's own change event second. Both entries
    // name the field, unlike the plain DataChange that stands for the whole record.
    QTest::addRow("field write while editing") << 2 << kEdit << SetCode(QStringLiteral("x"))
        << L({"DataChange:CODE", "Change:CODE"});
    // The dataset is back in browse before DataChange and AfterPost, so an AfterPost handler finds
    // the record stored and no edit pending.
    QTest::addRow("post edit") << 2 << Seq({kEdit, SetCode(QStringLiteral("x"))}) << kPost
        << L({"BeforePost", "State:browse", "DataChange", "AfterPost"});
    QTest::addRow("post insert") << 2 << Seq({kInsert, SetCode(QStringLiteral("x"))}) << kPost
        << L({"BeforePost", "State:browse", "DataChange", "AfterPost"});
    QTest::addRow("cancel edit") << 2 << kEdit << kCancel << L({"BeforeCancel", "State:browse", "DataChange", "AfterCancel"});
    QTest::addRow("cancel insert") << 2 << kInsert << kCancel << L({"BeforeCancel", "State:browse", "DataChange", "AfterCancel"});
    QTest::addRow("cancel in browse") << 2 << kNothing << kCancel << QStringList();
    // A delete counts as a move as well: the scroll events surround it, and BeforeScroll is a
    // second chance to refuse after BeforeDelete. No state entry appears because browse is never
    // left.
    QTest::addRow("delete") << 2 << kNothing << kDelete
        << L({"BeforeDelete", "BeforeScroll", "DataChange", "AfterDelete", "AfterScroll"});
    // Here the table holds a single row. AfterScroll fires even though no row is left, so a
    // handler must be ready for an empty dataset.
    QTest::addRow("delete the last row") << 1 << kNothing << kDelete
        << L({"BeforeDelete", "BeforeScroll", "DataChange", "AfterDelete", "AfterScroll"});
    // The pending edit is dropped without BeforeCancel or AfterCancel; only the state entry shows
    // that it ended.
    QTest::addRow("delete while editing") << 2 << kEdit << kDelete
        << L({"BeforeDelete", "BeforeScroll", "State:browse", "DataChange", "AfterDelete", "AfterScroll"});
    // The unposted row is not stored yet, so Delete amounts to a cancel: the delete events do not
    // fire, even though a field was written.
    QTest::addRow("delete while inserting cancels") << 2 << Seq({kInsert, SetCode(QStringLiteral("x"))}) << kDelete
        << L({"BeforeCancel", "State:browse", "DataChange", "AfterCancel"});
    QTest::addRow("next") << 2 << kNothing << kNext << L({"BeforeScroll", "DataChange", "AfterScroll"});
    // Last has already set Eof, so there is nothing to step to and not even BeforeScroll fires.
    QTest::addRow("next at the end") << 2 << kLast << kNext << QStringList();
    QTest::addRow("prior at the start") << 2 << kNothing << kPrior << QStringList();
    // First fires the scroll events even when the position does not change, unlike Prior at the
    // start.
    QTest::addRow("first on the first row") << 2 << kNothing << kFirst << L({"BeforeScroll", "DataChange", "AfterScroll"});
    QTest::addRow("last") << 2 << kNothing << kLast << L({"BeforeScroll", "DataChange", "AfterScroll"});
    QTest::addRow("first on empty") << 0 << kNothing << kFirst << QStringList();
    // The pending record is settled completely, up to AfterPost, before the move begins with
    // BeforeScroll.
    QTest::addRow("next posts a modified edit") << 2 << Seq({kEdit, SetCode(QStringLiteral("x"))}) << kNext
        << L({"BeforePost", "State:browse", "DataChange", "AfterPost", "BeforeScroll", "DataChange", "AfterScroll"});
    // Nothing was written to the new row, so the move cancels it and no blank record is stored.
    QTest::addRow("next cancels an untouched insert") << 2 << kInsert << kNext
        << L({"BeforeCancel", "State:browse", "DataChange", "AfterCancel", "BeforeScroll", "DataChange", "AfterScroll"});
    QTest::addRow("locate found") << 2 << kNothing
        << DataSetOp([](TClientDataSet *ds) { ds->Locate(QStringLiteral("CODE"), Variant("r2")); })
        << L({"BeforeScroll", "DataChange", "AfterScroll"});
    // The search comes before the move, so a miss fires no scroll event.
    QTest::addRow("locate not found") << 2 << kNothing
        << DataSetOp([](TClientDataSet *ds) { ds->Locate(QStringLiteral("CODE"), Variant("zz")); })
        << QStringList();
    // The bookmark is that of the current row; going to it still counts as a scroll.
    QTest::addRow("goto bookmark") << 2 << kNothing
        << DataSetOp([](TClientDataSet *ds) { const TBookmark b = ds->GetBookmark(); ds->GotoBookmark(b); })
        << L({"BeforeScroll", "DataChange", "AfterScroll"});
    // Emptying fires neither delete nor scroll events, so handlers that rely on those are not
    // told.
    QTest::addRow("empty dataset") << 2 << kNothing
        << DataSetOp([](TClientDataSet *ds) { ds->EmptyDataSet(); }) << L({"DataChange"});
}

void tst_DataSet::eventOrder()
{
    QFETCH(int, rows);
    QFETCH(DataSetOp, prepare);
    QFETCH(DataSetOp, op);
    QFETCH(QStringList, expected);

    Items items;
    items.Load(rows);
    Recorder rec;
    // Attached after the load, and the log is cleared after prepare, so that expected describes op
    // and nothing else.
    rec.Attach(&items.cds);
    prepare(&items.cds);
    rec.log.clear();
    op(&items.cds);
    QCOMPARE(rec.log, expected);
}

// ---------------------------------------------------------------------------------------------

void tst_DataSet::beforeEventRefusal_data()
{
    QTest::addColumn<QString>("event");
    QTest::addColumn<DataSetOp>("prepare");
    QTest::addColumn<DataSetOp>("op");
    // True refuses with the silent EAbort, false with an EDatabaseError carrying a text. Either
    // must stop the operation in the same way.
    QTest::addColumn<bool>("silent");

    const DataSetOp editX = Seq({kEdit, SetCode(QStringLiteral("x"))});
    QTest::addRow("BeforeInsert") << "BeforeInsert" << kNothing << kInsert << true;
    // BeforeInsert has already passed when this one refuses, so the test shows that the second
    // before-event can still stop the insert without leaving a trace.
    QTest::addRow("BeforeScroll of an insert") << "BeforeScroll" << kNothing << kAppend << true;
    QTest::addRow("BeforeEdit") << "BeforeEdit" << kNothing << kEdit << true;
    QTest::addRow("BeforeEdit, error") << "BeforeEdit" << kNothing << kEdit << false;
    QTest::addRow("BeforePost of an edit") << "BeforePost" << editX << kPost << true;
    QTest::addRow("BeforePost of an insert") << "BeforePost" << Seq({kInsert, SetCode(QStringLiteral("x"))}) << kPost << false;
    // The written "x" must survive a refused cancel, with the dataset still in edit mode.
    QTest::addRow("BeforeCancel") << "BeforeCancel" << editX << kCancel << true;
    QTest::addRow("BeforeDelete") << "BeforeDelete" << kNothing << kDelete << true;
    QTest::addRow("BeforeScroll of a delete") << "BeforeScroll" << kNothing << kDelete << false;
    QTest::addRow("BeforeScroll of next") << "BeforeScroll" << kNothing << kNext << true;
    // The test stands on r2, so finding r3 is a real move that the refusal has to prevent.
    QTest::addRow("BeforeScroll of locate") << "BeforeScroll" << kNothing
        << DataSetOp([](TClientDataSet *ds) { ds->Locate(QStringLiteral("CODE"), Variant("r3")); }) << true;
    QTest::addRow("BeforeClose") << "BeforeClose" << kNothing << DataSetOp([](TClientDataSet *ds) { ds->Close(); }) << true;
    // A refused close must keep the old three rows open; the new packet of one row may not replace
    // them.
    QTest::addRow("BeforeClose of an assignment") << "BeforeClose" << kNothing
        << DataSetOp([](TClientDataSet *ds) { ds->SetDataPacket(Items::Packet(1)); }) << true;
}

void tst_DataSet::beforeEventRefusal()
{
    QFETCH(QString, event);
    QFETCH(DataSetOp, prepare);
    QFETCH(DataSetOp, op);
    QFETCH(bool, silent);

    Items items;
    items.Load(3);
    // The middle row is chosen so that a wrong jump to either end shows up in RecNo and in the
    // code.
    items.cds.Next();
    prepare(&items.cds);

    // The snapshot is taken after prepare and before any refusing handler is set, so a pending
    // edit belongs to the state that must be kept.
    const TDataSetState state = items.cds.State();
    const int recNo = items.cds.RecNo();
    const QString code = items.code->AsString();
    const QStringList codes = items.Codes();
    const TDataPacket data = items.cds.DataPacket();
    const bool modified = items.cds.Modified();

    TDataSet &ds = items.cds;
    // Points at the handler member that the table names. Any name not listed falls through to
    // BeforeClose, so a new event in the table needs its own branch here.
    TDataSetNotifyEvent *ev = event == "BeforeInsert" ? &ds.BeforeInsert
                            : event == "BeforeScroll" ? &ds.BeforeScroll
                            : event == "BeforeEdit"   ? &ds.BeforeEdit
                            : event == "BeforePost"   ? &ds.BeforePost
                            : event == "BeforeCancel" ? &ds.BeforeCancel
                            : event == "BeforeDelete" ? &ds.BeforeDelete
                                                      : &ds.BeforeClose;
    if (silent)
        Recorder::Refuse(*ev, EAbort());
    else
        Recorder::Refuse(*ev, EDatabaseError(QStringLiteral("recusado")));
    bool afterRan = false;
    // One handler serves all the after-events, so a single flag shows whether any of them ran.
    const TDataSetNotifyEvent after = [&](TDataSet *) { afterRan = true; };
    ds.AfterInsert = ds.AfterEdit = ds.AfterPost = ds.AfterCancel = ds.AfterDelete = after;
    ds.AfterScroll = ds.AfterClose = ds.AfterOpen = after;

    const QString error = ErrorOf([&] { op(&items.cds); });
    // The caller gets the handler's own exception, with its message unchanged.
    QCOMPARE(error, silent ? EAbort().Message() : QStringLiteral("recusado"));

    QCOMPARE(afterRan, false);
    QCOMPARE(items.cds.State(), state);
    QCOMPARE(items.cds.RecNo(), recNo);
    QCOMPARE(items.code->AsString(), code);
    QCOMPARE(items.cds.Modified(), modified);
    QCOMPARE(items.Codes(), codes);
    // Comparing whole packets also catches changes that the codes do not show, such as one in
    // another column or in the change log.
    QVERIFY(items.cds.DataPacket() == data);
}

// An after-event runs when the work is done, so an error there reaches the caller but undoes
// nothing. The table gives the rows and the state that must remain.
void tst_DataSet::afterEventErrorKeepsOperation_data()
{
    QTest::addColumn<DataSetOp>("op");
    QTest::addColumn<QStringList>("codes");
    QTest::addColumn<TDataSetState>("state");

    // The handler is set just before Post, inside the operation. The appended row stays stored
    // although the caller sees EAbort.
    QTest::addRow("AfterPost") << Seq({kAppend, SetCode(QStringLiteral("new")), [](TClientDataSet *ds) {
        ds->AfterPost = [](TDataSet *) { Abort(); };
        ds->Post();
    }}) << QStringList{"r1", "r2", "new"} << TDataSetState::dsBrowse;
    // The new row is still open for input, so the state is insert and Codes lists the unposted row
    // as an empty text.
    QTest::addRow("AfterInsert") << DataSetOp([](TClientDataSet *ds) {
        ds->AfterInsert = [](TDataSet *) { Abort(); };
        ds->Append();
    }) << QStringList{"r1", "r2", ""} << TDataSetState::dsInsert;
    // The delete hits r1, the row the load leaves current, and it stays deleted.
    QTest::addRow("AfterDelete") << DataSetOp([](TClientDataSet *ds) {
        ds->AfterDelete = [](TDataSet *) { Abort(); };
        ds->Delete();
    }) << QStringList{"r2"} << TDataSetState::dsBrowse;
}

void tst_DataSet::afterEventErrorKeepsOperation()
{
    QFETCH(DataSetOp, op);
    QFETCH(QStringList, codes);
    QFETCH(TDataSetState, state);

    Items items;
    items.Load(2);
    QVERIFY_THROWS_EXCEPTION(EAbort, op(&items.cds));
    QCOMPARE(items.cds.State(), state);
    QCOMPARE(items.Codes(), codes);
}

void tst_DataSet::newRecordErrorReturnsToBrowse()
{
    // The new row is dropped and the dataset is back on the row it was on.
    Items items;
    items.Load(3);
    items.cds.Next();
    Recorder rec;
    rec.Attach(&items.cds);
    // Set after Attach, this takes the place of the recorder's handler, which is why the log below
    // has no OnNewRecord entry. It writes a default first, so that there is something to throw
    // away.
    items.cds.OnNewRecord = [&](TDataSet *) {
        items.code->SetAsString(QStringLiteral("def"));
        Abort();
    };
    QVERIFY_THROWS_EXCEPTION(EAbort, items.cds.Insert());
    QCOMPARE(items.cds.State(), TDataSetState::dsBrowse);
    QCOMPARE(items.cds.RecordCount(), 3);
    QCOMPARE(items.cds.RecNo(), 2);
    QCOMPARE(items.code->AsString(), QStringLiteral("r2"));
    // The field write is logged, then the return to browse. No cancel events appear, and neither
    // AfterInsert nor AfterScroll fires for the row that never came to be.
    QCOMPARE(rec.log, L({"BeforeInsert", "BeforeScroll", "State:insert", "DataChange:CODE", "Change:CODE",
                         "State:browse", "DataChange"}));
}

void tst_DataSet::operationErrors_data()
{
    QTest::addColumn<int>("rows");
    // When false the dataset is closed after loading, before the recorder is attached.
    QTest::addColumn<bool>("open");
    QTest::addColumn<DataSetOp>("op");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QStringList>("events");

    // The emptiness check comes before the first event, so BeforeDelete is not fired for a row
    // that does not exist.
    QTest::addRow("delete on empty") << 0 << true << kDelete << kEmpty << QStringList();
    QTest::addRow("post in browse") << 1 << true << kPost << kNotEditing << QStringList();
    QTest::addRow("insert on a closed dataset") << 1 << false << kInsert << kClosed << QStringList();
    QTest::addRow("edit on a closed dataset") << 1 << false << kEdit << kClosed << QStringList();
    QTest::addRow("next on a closed dataset") << 1 << false << kNext << kClosed << QStringList();
    // The packet loaded before Close is not opened again. The missing data is noticed only after
    // BeforeOpen, which leaves that handler the chance to supply it.
    QTest::addRow("open without data") << 0 << false << DataSetOp([](TClientDataSet *ds) { ds->Open(); })
        << QStringLiteral("Falta o provedor de dados ou o pacote de dados.") << L({"BeforeOpen"});
    QTest::addRow("unknown field") << 1 << true
        << DataSetOp([](TClientDataSet *ds) { ds->FieldByName(QStringLiteral("NOPE")); })
        << QStringLiteral("Campo 'NOPE' não encontrado") << QStringList();
}

void tst_DataSet::operationErrors()
{
    QFETCH(int, rows);
    QFETCH(bool, open);
    QFETCH(DataSetOp, op);
    QFETCH(QString, error);
    QFETCH(QStringList, events);

    Items items;
    items.Load(rows);
    if (!open)
        items.cds.Close();
    Recorder rec;
    rec.Attach(&items.cds);
    QCOMPARE(ErrorOf([&] { op(&items.cds); }), error);
    QCOMPARE(rec.log, events);
    // A failed operation neither opens nor closes the dataset.
    QCOMPARE(items.cds.Active(), open);
}

// ---------------------------------------------------------------------------------------------

void tst_DataSet::positionsDuringInsert_data()
{
    QTest::addColumn<int>("rows");
    // Zero means that the position is left as the load set it, since an empty dataset has no row
    // to go to.
    QTest::addColumn<int>("startRecNo");
    QTest::addColumn<bool>("append");
    QTest::addColumn<QStringList>("after");
    QTest::addColumn<int>("recNoAfter");

    QTest::addRow("insert into empty") << 0 << 0 << false << QStringList{"new"} << 1;
    QTest::addRow("append to empty") << 0 << 0 << true << QStringList{"new"} << 1;
    // Insert takes the place of the current row: from row 2, "new" becomes row 2 and r2 moves to
    // row 3.
    QTest::addRow("insert before the current row") << 3 << 2 << false << QStringList{"r1", "new", "r2", "r3"} << 2;
    // Append ignores the current row 2 and goes to the end, so three rows give the new one number
    // 4.
    QTest::addRow("append after the last row") << 3 << 2 << true << QStringList{"r1", "r2", "r3", "new"} << 4;
}

void tst_DataSet::positionsDuringInsert()
{
    QFETCH(int, rows);
    QFETCH(int, startRecNo);
    QFETCH(bool, append);
    QFETCH(QStringList, after);
    QFETCH(int, recNoAfter);

    Items items;
    items.Load(rows);
    if (startRecNo > 0)
        items.cds.SetRecNo(startRecNo);
    append ? items.cds.Append() : items.cds.Insert();

    // The unposted row is neither counted nor numbered, but the dataset is not empty.
    QCOMPARE(items.cds.RecordCount(), rows);
    // RecNo is 0 here even when there are stored rows, so 0 alone does not mean an empty dataset;
    // IsEmpty has to be asked.
    QCOMPARE(items.cds.RecNo(), 0);
    QCOMPARE(items.cds.IsEmpty(), false);
    // No stored row stands behind the current record yet, so there is nothing a bookmark could
    // point to.
    QCOMPARE(items.cds.GetBookmark().IsValid(), false);

    items.code->SetAsString(QStringLiteral("new"));
    items.cds.Post();
    QCOMPARE(items.cds.RecordCount(), rows + 1);
    QCOMPARE(items.Codes(), after);
    // After posting, the dataset stays on the new row, which now has its own number.
    QCOMPARE(items.cds.RecNo(), recNoAfter);
    QCOMPARE(items.code->AsString(), QStringLiteral("new"));
}

// Moving away settles a pending record by itself: it is posted if the user wrote something and
// cancelled if not. The changes column is the expected ChangeCount afterwards.
void tst_DataSet::implicitBrowseMode_data()
{
    QTest::addColumn<DataSetOp>("prepare");
    QTest::addColumn<QStringList>("codes");
    QTest::addColumn<int>("changes");

    QTest::addRow("modified insert is posted") << Seq({kInsert, SetCode(QStringLiteral("new"))})
                                               << QStringList{"r1", "new", "r2", "r3"} << 1;
    // Values written by OnNewRecord do not count as a modification, so a row holding nothing but
    // defaults is dropped on leaving it.
    QTest::addRow("insert with only defaults is cancelled") << DataSetOp([](TClientDataSet *ds) {
        ds->OnNewRecord = [](TDataSet *d) { d->FieldByName(QStringLiteral("NAME"))->SetAsString(QStringLiteral("def")); };
        ds->Insert();
    }) << QStringList{"r1", "r2", "r3"} << 0;
    QTest::addRow("modified edit is posted") << Seq({kEdit, SetCode(QStringLiteral("chg"))})
                                             << QStringList{"r1", "chg", "r3"} << 1;
    // Entering edit mode alone is no change, so nothing reaches the change log.
    QTest::addRow("edit that wrote nothing is cancelled") << kEdit << QStringList{"r1", "r2", "r3"} << 0;
}

void tst_DataSet::implicitBrowseMode()
{
    QFETCH(DataSetOp, prepare);
    QFETCH(QStringList, codes);
    QFETCH(int, changes);

    Items items;
    items.Load(3);
    items.cds.Next();
    prepare(&items.cds);
    // The move that triggers the implicit post or cancel. It ends on r1 in every case, because the
    // insert goes in before r2.
    items.cds.First();
    QCOMPARE(items.cds.State(), TDataSetState::dsBrowse);
    QCOMPARE(items.Codes(), codes);
    QCOMPARE(items.cds.ChangeCount(), changes);
    QCOMPARE(items.code->AsString(), QStringLiteral("r1"));
}

void tst_DataSet::endsAndMoves_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<DataSetOp>("op");
    QTest::addColumn<int>("recNo");
    QTest::addColumn<bool>("bof");
    QTest::addColumn<bool>("eof");

    // Opening stands on row 1 with Bof already set, though no backward move was tried.
    QTest::addRow("opened") << 3 << kNothing << 1 << true << false;
    // An empty dataset is at both ends at once, so loops that run until Eof do not start.
    QTest::addRow("opened empty") << 0 << kNothing << 0 << true << true;
    QTest::addRow("next") << 3 << kNext << 2 << false << false;
    QTest::addRow("last") << 3 << kLast << 3 << false << true;
    // Last goes to row 3, Prior to 2 and Next back to 3; the final Next has no row to go to, stays
    // there and leaves Eof set.
    QTest::addRow("next past the end") << 3 << Seq({kLast, kPrior, kNext, kNext}) << 3 << false << true;
    QTest::addRow("prior past the start") << 3 << Seq({kNext, kPrior, kPrior}) << 1 << true << false;
    // MoveBy returns the rows really moved: from row 1 of 3 a request for 5 gives 2, and being cut
    // short sets Eof.
    QTest::addRow("move by beyond the end") << 3 << DataSetOp([](TClientDataSet *ds) { QCOMPARE(ds->MoveBy(5), 2); })
                                            << 3 << false << true;
    // From row 3, two steps back land exactly on row 1 and Bof stays false: it marks an attempt to
    // go beyond the first row, not the arrival on it.
    QTest::addRow("move back") << 3 << DataSetOp([](TClientDataSet *ds) { ds->Last(); QCOMPARE(ds->MoveBy(-2), -2); })
                               << 1 << false << false;
    QTest::addRow("set record number") << 3 << DataSetOp([](TClientDataSet *ds) { ds->SetRecNo(2); }) << 2 << false << false;
    // With row 3 gone the dataset falls back to row 2, and Eof is set because nothing follows the
    // deleted place.
    QTest::addRow("delete the last row") << 3 << Seq({kLast, kDelete}) << 2 << false << true;
    QTest::addRow("delete the only row") << 1 << kDelete << 0 << true << true;
}

void tst_DataSet::endsAndMoves()
{
    QFETCH(int, rows);
    QFETCH(DataSetOp, op);
    QFETCH(int, recNo);
    QFETCH(bool, bof);
    QFETCH(bool, eof);

    Items items;
    items.Load(rows);
    op(&items.cds);
    QCOMPARE(items.cds.RecNo(), recNo);
    QCOMPARE(items.cds.Bof(), bof);
    QCOMPARE(items.cds.Eof(), eof);
    // Field access stays allowed without a record: at RecNo 0 the code reads as an empty text.
    QCOMPARE(items.code->AsString(), recNo ? QStringLiteral("r%1").arg(recNo) : QString());
}

// ---------------------------------------------------------------------------------------------

void tst_DataSet::locate_data()
{
    QTest::addColumn<QString>("fields");
    QTest::addColumn<Variant>("values");
    QTest::addColumn<int>("options");
    QTest::addColumn<bool>("found");
    QTest::addColumn<QString>("current");

    const int ci = loCaseInsensitive;
    const int pk = loPartialKey;
    QTest::addRow("one field") << "CODE" << Variant("r3") << 0 << true << "r3";
    // A miss leaves the dataset on r2, where the test put it; the other misses in this table
    // expect the same.
    QTest::addRow("letter case differs") << "CODE" << Variant("R3") << 0 << false << "r2";
    // The field name is written in small letters here and is still found.
    QTest::addRow("case-insensitive") << "code" << Variant("R3") << ci << true << "r3";
    // Each loaded name begins with "name", yet r1 is found from r2: the search starts at the first
    // row, not at the current one.
    QTest::addRow("partial key") << "NAME" << Variant("name") << pk << true << "r1";
    QTest::addRow("partial key, case-insensitive") << "NAME" << Variant("NAME3") << (ci | pk) << true << "r3";
    QTest::addRow("prefix without partial key") << "NAME" << Variant("name") << 0 << false << "r2";
    // Field names are separated by semicolons, and the array gives one value for each, in the same
    // order.
    QTest::addRow("two fields") << "CODE;NAME" << VarArrayOf({"r3", "name3"}) << 0 << true << "r3";
    QTest::addRow("two fields, case-insensitive") << "CODE;NAME" << VarArrayOf({"R1", "NAME1"}) << ci << true << "r1";
    QTest::addRow("two fields, one differs") << "CODE;NAME" << VarArrayOf({"r3", "name1"}) << 0 << false << "r2";
    QTest::addRow("number") << "NUM" << Variant(3) << 0 << true << "r3";
    // The text is turned into the field's type before comparing, with a decimal comma: "4,5"
    // matches the stored 4.5 of r3.
    QTest::addRow("number given as text") << "QTY" << Variant("4,5") << 0 << true << "r3";
    // The option applies to the text and leaves the number compared as usual, so both can stand in
    // one search.
    QTest::addRow("case option leaves numbers alone") << "CODE;QTY" << VarArrayOf({"R1", 1.5}) << ci << true << "r1";
    // Null is a value that can be searched for, and it matches a field without a value.
    QTest::addRow("null matches null") << "DT" << Variant::Null() << 0 << true << "r1";
    QTest::addRow("one value in an array") << "CODE" << VarArrayOf({"r1"}) << 0 << true << "r1";
}

void tst_DataSet::locate()
{
    QFETCH(QString, fields);
    QFETCH(Variant, values);
    QFETCH(int, options);
    QFETCH(bool, found);
    QFETCH(QString, current);

    Items items;
    items.Load(3);
    items.cds.Next();
    // The table holds the options as a plain int, so they are converted here.
    QCOMPARE(items.cds.Locate(fields, values, TLocateOptions(options)), found);
    QCOMPARE(items.code->AsString(), current);
}

void tst_DataSet::locateRefusals_data()
{
    QTest::addColumn<QString>("fields");
    QTest::addColumn<Variant>("values");
    QTest::addColumn<QString>("error");

    QTest::addRow("unknown field") << "CODE;NOPE" << VarArrayOf({"r1", "x"}) << "Campo 'NOPE' não encontrado";
    // A value that is not an array counts as one, which is too few for two fields.
    QTest::addRow("fewer values than fields") << "CODE;NAME" << Variant("r1")
        << "O número de valores não corresponde ao número de campos da pesquisa.";
    // The value is converted to the type of the field, and a text that is no number is an error
    // rather than a simple miss.
    QTest::addRow("text for a number") << "NUM" << Variant("abc") << "'abc' não é um valor inteiro válido";
}

void tst_DataSet::locateRefusals()
{
    QFETCH(QString, fields);
    QFETCH(Variant, values);
    QFETCH(QString, error);

    Items items;
    items.Load(3);
    // The pending edit is what reveals a wrong order: leaving edit mode before checking the
    // arguments would post "chg" and change the state.
    items.cds.Edit();
    items.code->SetAsString(QStringLiteral("chg"));
    QCOMPARE(ErrorOf([&] { items.cds.Locate(fields, values); }), error);
    // Refused before anything happened: the edit is still pending.
    QCOMPARE(items.cds.State(), TDataSetState::dsEdit);
    QCOMPARE(items.code->AsString(), QStringLiteral("chg"));
}

void tst_DataSet::bookmarks()
{
    Items items;
    // Without a row there is nothing to mark, so the bookmark is invalid rather than an error.
    items.Load(0);
    QVERIFY(!items.cds.GetBookmark().IsValid());

    items.Load(3);
    items.cds.Next();
    const TBookmark b2 = items.cds.GetBookmark();
    QVERIFY(b2.IsValid());

    // A bookmark stays on its row when rows come and go before it.
    items.cds.First();
    // Inserted before r1, the new row pushes r2 from position 2 to 3, so a bookmark that held a
    // position would now lead to r1.
    items.cds.Insert();
    items.code->SetAsString(QStringLiteral("new"));
    items.cds.Post();
    items.cds.Last();
    items.cds.Edit();
    items.code->SetAsString(QStringLiteral("chg"));
    items.cds.GotoBookmark(b2);  // posts the edit first
    QCOMPARE(items.code->AsString(), QStringLiteral("r2"));
    QCOMPARE(items.cds.RecNo(), 3);
    // The posted edit turned the last row, r3, into "chg"; going to the bookmark did not discard
    // it.
    QCOMPARE(items.Codes(), (QStringList{"new", "r1", "r2", "chg"}));

    items.cds.Delete();
    // The bookmark dies with its row and does not slide to the one that took its place.
    QVERIFY(!items.cds.BookmarkValid(b2));
    QCOMPARE(ErrorOf([&] { items.cds.GotoBookmark(b2); }), QStringLiteral("Registro não encontrado."));

    // Loading another packet invalidates the bookmarks of the previous rows.
    const TBookmark b = items.cds.GetBookmark();
    // The same three codes are loaded again, so the bookmark is shown to belong to the loaded rows
    // and not to their contents.
    items.Load(3);
    QVERIFY(!items.cds.BookmarkValid(b));
}

// ---------------------------------------------------------------------------------------------

void tst_DataSet::changeLog_data()
{
    // Each row of the table runs its operations on r1, r2 and r3, and log gives the resulting
    // packet in the notation of LogOf.
    QTest::addColumn<DataSetOp>("ops");
    QTest::addColumn<QStringList>("log");

    const DataSetOp toR2 = [](TClientDataSet *ds) { ds->Locate(QStringLiteral("CODE"), Variant("r2")); };
    // Edits and posts the current row. Post does not move, so two calls in a row change the same
    // record.
    const auto editTo = [](const char *v) { return Seq({kEdit, SetCode(QString::fromUtf8(v)), kPost}); };

    QTest::addRow("nothing") << kNothing << QStringList{"U:r1/", "U:r2/", "U:r3/"};
    QTest::addRow("edit keeps the original") << Seq({toR2, editTo("a")}) << QStringList{"U:r1/", "M:a/r2", "U:r3/"};
    // The original remains r2 and does not become "a": it is the value as loaded, whatever came
    // between.
    QTest::addRow("second edit keeps the first original") << Seq({toR2, editTo("a"), editTo("b")})
                                                          << QStringList{"U:r1/", "M:b/r2", "U:r3/"};
    QTest::addRow("post without a change logs nothing") << Seq({toR2, kEdit, kPost}) << QStringList{"U:r1/", "U:r2/", "U:r3/"};
    // A post compares values, so writing "r2" over "r2" leaves the row unmodified.
    QTest::addRow("rewrite of the same value logs nothing") << Seq({toR2, editTo("r2")})
                                                            << QStringList{"U:r1/", "U:r2/", "U:r3/"};
    QTest::addRow("append") << Seq({kAppend, SetCode("n"), kPost}) << QStringList{"U:r1/", "U:r2/", "U:r3/", "I:n/"};
    // The source of the data does not know the row yet, so after further edits it still is an
    // insert, with the latest values and no original.
    QTest::addRow("inserted and edited stays inserted") << Seq({kAppend, SetCode("n"), kPost, editTo("m")})
                                                        << QStringList{"U:r1/", "U:r2/", "U:r3/", "I:m/"};
    // Deleted rows leave their place and follow the living ones in the packet, carrying only their
    // original.
    QTest::addRow("deleted") << Seq({toR2, kDelete}) << QStringList{"U:r1/", "U:r3/", "D:/r2"};
    // The original of the delete is r2, not the edited "a".
    QTest::addRow("modified then deleted keeps the originals") << Seq({toR2, editTo("a"), kDelete})
                                                               << QStringList{"U:r1/", "U:r3/", "D:/r2"};
    // The row never existed outside this dataset, so its deletion leaves nothing to report.
    QTest::addRow("inserted then deleted vanishes") << Seq({kAppend, SetCode("n"), kPost, kDelete})
                                                    << QStringList{"U:r1/", "U:r2/", "U:r3/"};
    // The packet holds posted data only; the "x" being typed is left out and r2 goes as it was.
    QTest::addRow("pending edit is not in the packet") << Seq({toR2, kEdit, SetCode("x")})
                                                       << QStringList{"U:r1/", "U:r2/", "U:r3/"};
    // Merging accepts the changes as the new starting point: the deleted row leaves the packet for
    // good and the others count as unmodified.
    QTest::addRow("merged") << Seq({toR2, editTo("a"), kDelete, [](TClientDataSet *ds) { ds->MergeChangeLog(); }})
                            << QStringList{"U:r1/", "U:r3/"};
    // Emptying also clears the log. The rows are not recorded as deleted, so the packet has none
    // at all.
    QTest::addRow("emptied") << Seq({toR2, editTo("a"), [](TClientDataSet *ds) { ds->EmptyDataSet(); }}) << QStringList();
}

void tst_DataSet::changeLog()
{
    QFETCH(DataSetOp, ops);
    QFETCH(QStringList, log);

    Items items;
    items.Load(3);
    ops(&items.cds);
    // Read back through the Variant form that callers pass around, so its encoding and decoding
    // are tested too.
    const TDataPacket p = TDataPacket::FromVariant(items.cds.Data());
    QCOMPARE(LogOf(p), log);
    // ChangeCount counts changed rows, not operations: each row not marked U adds one, so two
    // edits of r2 make 1.
    int changes = 0;
    for (const QString &row : log)
        changes += row.startsWith(QLatin1Char('U')) ? 0 : 1;
    QCOMPARE(items.cds.ChangeCount(), changes);
}

// ---------------------------------------------------------------------------------------------

void tst_DataSet::setDataMissingField()
{
    Items items;
    items.Load(2);
    items.cds.Next();
    TDataPacket p = Items::Packet(1);
    // The column leaves the definitions here and the values below, both at index 1. Removing just
    // one of them would shift the values against their columns and test a broken packet instead of
    // a missing field.
    p.FieldDefs.removeAt(1);  // NAME
    for (TPacketRow &r : p.Rows) {
        QList<Variant> v = r.Current.Values();
        v.removeAt(1);
        r.Current = TRecord::FromValues(v);
    }
    Recorder rec;
    rec.Attach(&items.cds);
    QCOMPARE(ErrorOf([&] { items.cds.SetData(p.ToVariant()); }), QStringLiteral("Campo 'NAME' não encontrado"));
    // The previous data is still there, untouched.
    QCOMPARE(rec.log, QStringList());
    QCOMPARE(items.cds.State(), TDataSetState::dsBrowse);
    QCOMPARE(items.Codes(), (QStringList{"r1", "r2"}));
    QCOMPARE(items.code->AsString(), QStringLiteral("r2"));
    // The same through a decoder fed the packet's first half as it came.
    TPacketStreamDecoder decoder;
    const QByteArray bytes = p.Encode();
    // Half the packet has been decoded in advance when SetData is called. The refusal must be the
    // same, and the open data must again stay as it was.
    decoder.Feed(bytes.first(bytes.size() / 2));
    QCOMPARE(ErrorOf([&] { items.cds.SetData(p.ToVariant(), decoder); }), QStringLiteral("Campo 'NAME' não encontrado"));
    QCOMPARE(rec.log, QStringList());
    QCOMPARE(items.Codes(), (QStringList{"r1", "r2"}));
}

void tst_DataSet::setDataTypeMismatch()
{
    Items items;
    TDataPacket p = Items::Packet(1);
    // The definition and the value are changed together, so the packet agrees with itself and the
    // mismatch is with the field of the dataset.
    p.FieldDefs[4].DataType = TFieldType::ftBoolean;  // DT
    p.Rows[0].Current = p.Rows[0].Current.With(4, Variant(true));
    QCOMPARE(ErrorOf([&] { items.cds.SetData(p.ToVariant()); }),
             QStringLiteral("Tipo incompatível para o campo 'DT': esperado DateTime, recebido Boolean."));
    QCOMPARE(items.cds.Active(), false);
}

void tst_DataSet::setDataCarriesUnknownColumns()
{
    // Columns without a field travel back exactly as they came, in their place; calculated
    // fields never travel.
    TClientDataSet cds;
    // These fields exist before the data arrives, so the packet is bound to them and no others are
    // created for its further columns.
    new TStringField(&cds, QStringLiteral("CODE"), 4);
    new TIntegerField(&cds, QStringLiteral("CALC"), TFieldKind::fkCalculated);
    cds.OnCalcFields = [](TDataSet *ds) { ds->FieldByName(QStringLiteral("CALC"))->SetAsInteger(7); };

    TDataPacket in;
    // The unknown columns stand on both sides of CODE, so a column put back in the wrong place
    // would be noticed.
    in.FieldDefs = {{QStringLiteral("EXTRA1"), TFieldType::ftString, 30},
                    {QStringLiteral("CODE"), TFieldType::ftString, 4},
                    {QStringLiteral("EXTRA2"), TFieldType::ftLargeint, 0}};
    for (int i = 1; i <= 2; ++i) {
        TPacketRow r;
        // The large number does not fit in 32 bits, so a carried value that was narrowed on the
        // way would come back different.
        r.Current = TRecord::FromValues({Variant(QStringLiteral("carried %1").arg(i)), Variant(QStringLiteral("c%1").arg(i)),
                                         Variant(qint64(1) << 40)});
        in.Rows.append(r);
    }
    cds.SetData(in.ToVariant());
    // CODE and CALC only: the two unknown columns are carried without becoming fields.
    QCOMPARE(cds.FieldCount(), 2);
    QCOMPARE(cds.FieldByName(QStringLiteral("CALC"))->AsInteger(), 7);

    cds.Edit();
    cds.FieldByName(QStringLiteral("CODE"))->SetAsString(QStringLiteral("chg"));
    cds.Post();

    const TDataPacket out = TDataPacket::FromVariant(cds.Data());
    QCOMPARE(out.FieldDefs.size(), 3);
    QVERIFY(out.FieldDefs == in.FieldDefs);
    QCOMPARE(out.Rows.size(), 2);
    // The edit of CODE makes a modified row whose original is the complete record, carried columns
    // included, and whose current values differ only in CODE.
    QCOMPARE(out.Rows[0].Status, TRowStatus::usModified);
    QVERIFY(out.Rows[0].Original == in.Rows[0].Current);
    QCOMPARE(out.Rows[0].Current.StringAt(0), QStringLiteral("carried 1"));
    QCOMPARE(out.Rows[0].Current.StringAt(1), QStringLiteral("chg"));
    QCOMPARE(out.Rows[0].Current.Int64At(2), qint64(1) << 40);
    QVERIFY(out.Rows[1].Current == in.Rows[1].Current);
}

void tst_DataSet::setDataCaseInsensitiveBinding()
{
    Items items;
    TDataPacket p = Items::Packet(2);
    // Only the names in the packet change; the fields of the fixture keep their capitals, and
    // binding has to ignore the difference.
    for (TFieldDef &d : p.FieldDefs)
        d.Name = d.Name.toLower();
    items.cds.SetData(p.ToVariant());
    QCOMPARE(items.name->AsString(), QStringLiteral("name1"));
    QCOMPARE(items.qty->AsFloat(), 1.5);
    // The packet goes back under the names it came with.
    QCOMPARE(items.cds.DataPacket().FieldDefs[0].Name, QStringLiteral("code"));
}

void tst_DataSet::setDataWithoutPersistentFields()
{
    TClientDataSet cds;
    // With no fields defined, the dataset makes them from the packet: one for each column, with
    // its type and size.
    cds.SetDataPacket(Items::Packet(2));
    QCOMPARE(cds.FieldCount(), 5);
    QCOMPARE(cds.FieldByName(QStringLiteral("NAME"))->Size(), 10);
    QCOMPARE(cds.FieldByName(QStringLiteral("QTY"))->DataType(), TFieldType::ftFloat);
    QCOMPARE(cds.FieldByName(QStringLiteral("CODE"))->AsString(), QStringLiteral("r1"));
    QVERIFY(cds.FieldDefs == Items::Defs());

    // Another packet replaces those fields.
    TDataPacket other;
    other.FieldDefs = {{QStringLiteral("X"), TFieldType::ftInteger, 0}};
    cds.SetDataPacket(other);
    QCOMPARE(cds.FieldCount(), 1);
    // Fields made for a packet live only as long as that packet, so a pointer to one must not be
    // kept across a load.
    QVERIFY(!cds.FindField(QStringLiteral("CODE")));

    cds.Close();
    // Closing removes the fields made for the packet, but the definitions stay, and CreateDataSet
    // below builds the X field from them again.
    QCOMPARE(cds.FieldCount(), 0);
    cds.CreateDataSet();  // from the definitions of the last packet
    QCOMPARE(cds.FieldCount(), 1);
    QCOMPARE(cds.Fields()[0]->FieldName(), QStringLiteral("X"));
}

void tst_DataSet::calculatedFields()
{
    Items items;
    // Created before the load. The fixture's packet has no LABEL column, and since the field is
    // calculated that is no missing field.
    auto *calc = new TStringField(&items.cds, QStringLiteral("LABEL"), 20, false, TFieldKind::fkCalculated);
    int runs = 0;
    // The handler reads the record through the ordinary fields and may write the calculated one
    // without an Edit.
    items.cds.OnCalcFields = [&](TDataSet *) {
        ++runs;
        calc->SetAsString(items.code->AsString() + QLatin1Char('/') + items.name->AsString());
    };
    items.Load(2);
    QCOMPARE(calc->AsString(), QStringLiteral("r1/name1"));
    items.cds.Next();
    QCOMPARE(calc->AsString(), QStringLiteral("r2/name2"));

    // Recomputed as the record changes; no data field may be written from the handler.
    items.cds.Edit();
    items.name->SetAsString(QStringLiteral("x"));
    // One field write is enough to recompute; no post is needed, and cancelling below computes the
    // old value again.
    QCOMPARE(calc->AsString(), QStringLiteral("r2/x"));
    QCOMPARE(items.cds.State(), TDataSetState::dsEdit);
    items.cds.Cancel();
    QCOMPARE(calc->AsString(), QStringLiteral("r2/name2"));

    items.cds.OnCalcFields = [&](TDataSet *) { items.name->SetAsString(QStringLiteral("no")); };
    // The handler runs while moving to the first row, and the refusal of its write to a data field
    // reaches the caller of First.
    QCOMPARE(ErrorOf([&] { items.cds.First(); }), kNotEditing);

    // A calculated field written outside edit or calculation is refused like any other.
    items.cds.OnCalcFields = nullptr;
    QCOMPARE(ErrorOf([&] { calc->SetAsString(QStringLiteral("y")); }), kNotEditing);
    // Only that the handler ran is checked, since how often it runs is not fixed by this test.
    QVERIFY(runs > 0);
}

void tst_DataSet::displayRows()
{
    Items items;
    auto *calc = new TIntegerField(&items.cds, QStringLiteral("TWICE"), TFieldKind::fkCalculated);
    items.cds.OnCalcFields = [&](TDataSet *) { calc->SetAsInteger(items.num->AsInteger() * 2); };
    items.Load(3);
    items.cds.Next();
    // Inserted before r2, the unposted row has display index 1, counted from zero, between r1 and
    // r2.
    items.cds.Insert();
    items.code->SetAsString(QStringLiteral("new"));

    // A grid reads every row, the unposted one where it will be stored, without moving.
    Recorder rec;
    rec.Attach(&items.cds);
    // Three stored rows and the unposted one; RecordCount would leave the latter out.
    QCOMPARE(items.cds.DisplayRowCount(), 4);
    QCOMPARE(items.cds.CurrentDisplayRow(), 1);
    QStringList seen;
    for (int i = 0; i < items.cds.DisplayRowCount(); ++i) {
        // Makes the fields read from the given row, calculated ones included, while the current
        // record and the state stay as they are.
        items.cds.SetDisplayRow(i);
        seen << QStringLiteral("%1=%2").arg(items.code->AsString()).arg(calc->AsInteger());
    }
    // Minus one ends the reading of other rows. Without it the fields would go on showing the last
    // row of the loop instead of the pending record.
    items.cds.SetDisplayRow(-1);
    // The new row has no number yet, which reads as 0 and so doubles to 0.
    QCOMPARE(seen, (QStringList{"r1=2", "new=0", "r2=4", "r3=6"}));
    QCOMPARE(rec.log, QStringList());
    QCOMPARE(items.code->AsString(), QStringLiteral("new"));
    QCOMPARE(items.cds.State(), TDataSetState::dsInsert);

    // A click on another row posts the pending one and goes there.
    items.cds.GotoDisplayRow(3);
    // The index still fits after the implicit post because the row is stored where it was shown,
    // so index 3 is r3 before and after.
    QCOMPARE(items.code->AsString(), QStringLiteral("r3"));
    QCOMPARE(items.Codes(), (QStringList{"r1", "new", "r2", "r3"}));
    QCOMPARE(rec.log, L({"BeforePost", "State:browse", "DataChange", "AfterPost", "BeforeScroll", "DataChange", "AfterScroll"}));
    rec.log.clear();
    // Going to the row that is already current does nothing, unlike First, which fires the scroll
    // events even then.
    items.cds.GotoDisplayRow(3);
    QCOMPARE(rec.log, QStringList());
}

void tst_DataSet::createAndEmpty()
{
    Items items;
    new TIntegerField(&items.cds, QStringLiteral("CALC"), TFieldKind::fkCalculated);
    items.cds.CreateDataSet();
    QCOMPARE(items.cds.State(), TDataSetState::dsBrowse);
    QVERIFY(items.cds.IsEmpty());
    QVERIFY(items.cds.DataPacket().FieldDefs == Items::Defs());  // the calculated field stays out

    // CreateDataSet gave an open, empty dataset, so rows can be appended without any packet having
    // been loaded.
    for (const char *c : {"a", "b"}) {
        items.cds.Append();
        items.code->SetAsString(QString::fromLatin1(c));
        items.cds.Post();
    }
    // Both rows are logged as inserts, because the created dataset began with none.
    QCOMPARE(items.cds.ChangeCount(), 2);
    items.cds.EmptyDataSet();
    QVERIFY(items.cds.IsEmpty());
    QCOMPARE(items.cds.RecordCount(), 0);
    QCOMPARE(items.cds.ChangeCount(), 0);
    QCOMPARE(items.cds.State(), TDataSetState::dsBrowse);
    // The fields remain after emptying and read as null.
    QVERIFY(items.code->IsNull());
}

void tst_DataSet::packetRoundTrip()
{
    // What one dataset gives is what another loads, change log included.
    Items a;
    a.Load(3);
    // The load leaves a current, so this edits r1. With r3 deleted and n appended, the log holds
    // one change of each kind, which makes the 3 expected below.
    a.cds.Edit();
    a.qty->SetAsFloat(9.25);
    a.dt->SetAsDateTime(EncodeDate(2004, 3, 15));
    a.cds.Post();
    a.cds.Last();
    a.cds.Delete();
    a.cds.Append();
    a.code->SetAsString(QStringLiteral("n"));
    a.cds.Post();

    Items b;
    b.cds.SetData(a.cds.Data());
    // The packets compare equal with their originals and row states, not just with their visible
    // values.
    QVERIFY(b.cds.DataPacket() == a.cds.DataPacket());
    QCOMPARE(b.cds.ChangeCount(), 3);
    QCOMPARE(b.Codes(), (QStringList{"r1", "r2", "n"}));
    QCOMPARE(b.qty->AsFloat(), 9.25);
    QCOMPARE(b.dt->AsDateTime(), EncodeDate(2004, 3, 15));
    // Loaded through a decoder fed all but its last bytes as they came: the same, log included.
    Items c;
    // Taken once, so the decoder and SetData work on the same bytes.
    const Variant data = a.cds.Data();
    TPacketStreamDecoder decoder;
    // The last three bytes are held back, so SetData has to take the rest from the complete data
    // it is given.
    decoder.Feed(data.ToBytes().chopped(3));
    c.cds.SetData(data, decoder);
    QVERIFY(c.cds.DataPacket() == a.cds.DataPacket());
    QCOMPARE(c.cds.ChangeCount(), 3);
    QCOMPARE(c.Codes(), (QStringList{"r1", "r2", "n"}));
}

// Runs with a plain core application, so the tests need no display.
QTEST_GUILESS_MAIN(tst_DataSet)
#include "tst_dataset.moc"
