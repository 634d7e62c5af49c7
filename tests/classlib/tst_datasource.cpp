// Data sources and links: state changes, notifications to controls, disabled controls, AutoEdit,
// and controls writing their text before a post.
#include "datasetfixture.h"

namespace {

// Builds expected logs in the type the recorders use, so QCOMPARE checks content, order and length
// in one go.
QStringList L(std::initializer_list<const char *> names)
{
    QStringList out;
    for (const char *n : names)
        out << QString::fromUtf8(n);
    return out;
}

// Operations are kept as values so that a data row can name them before any dataset exists; the
// test body later runs them on its own one.
const DataSetOp kNext = [](TClientDataSet *ds) { ds->Next(); };
const DataSetOp kDisable = [](TClientDataSet *ds) { ds->DisableControls(); };
const DataSetOp kEnable = [](TClientDataSet *ds) { ds->EnableControls(); };
// Writes a field, so the dataset must already be in an edit state; the rows below run kEdit first
// for that reason.
const DataSetOp kSetName = [](TClientDataSet *ds) { ds->FieldByName(QStringLiteral("NAME"))->SetAsString(QStringLiteral("x")); };

} // namespace

// Qt Test runs each slot once per row of the slot with the same name plus _data. The class has no
// fields: each test builds its own datasets, sources and links, so the tests do not depend on each
// other's order.
class tst_DataSource : public QObject {
    Q_OBJECT
private slots:
    void stateWithoutDataSet();
    void linkNotifications_data();
    void linkNotifications();
    void disabledControls_data();
    void disabledControls();
    void autoEdit_data();
    void autoEdit();
    void controlsWriteBeforePost();
    void assignedDataShowsAtOnce();
    void rebinding();
    void destructionOrder();
    void packetSwap_data();
    void packetSwap();
};

void tst_DataSource::stateWithoutDataSet()
{
    TDataSource ds;
    QCOMPARE(ds.State(), TDataSetState::dsInactive);
    int changes = 0;
    ds.OnStateChange = [&](QObject *) { ++changes; };
    Items items;
    ds.SetDataSet(&items.cds);  // closed: still inactive, no change
    QCOMPARE(changes, 0);
    items.Load(1);
    QCOMPARE(ds.State(), TDataSetState::dsBrowse);
    QCOMPARE(changes, 1);
    // Detaching an open dataset counts as a change, browse to inactive, just as opening it did.
    ds.SetDataSet(nullptr);
    QCOMPARE(ds.State(), TDataSetState::dsInactive);
    QCOMPARE(changes, 2);
}

void tst_DataSource::linkNotifications_data()
{
    QTest::addColumn<DataSetOp>("prepare");
    QTest::addColumn<DataSetOp>("op");
    QTest::addColumn<QStringList>("expected");

    // The number after the colon is the new flag: 1 on entering an edit state, 0 on leaving it.
    // RecordChanged without a field name concerns the whole record.
    QTest::addRow("edit") << kNothing << kEdit << L({"EditingChanged:1", "RecordChanged"});
    QTest::addRow("edit again") << kEdit << kEdit << QStringList();
    QTest::addRow("field write") << kEdit << kSetName << L({"RecordChanged:NAME"});
    // UpdateData has to come first, while the record can still be written; only then does editing
    // end and the control refresh.
    QTest::addRow("post") << Seq({kEdit, kSetName}) << kPost << L({"UpdateData", "EditingChanged:0", "DataSetChanged"});
    QTest::addRow("scroll") << kNothing << kNext << L({"DataSetChanged"});
    QTest::addRow("insert") << kNothing << DataSetOp([](TClientDataSet *ds) { ds->Insert(); })
                            << L({"EditingChanged:1", "DataSetChanged"});
    // Closing during an edit reports the lost activity before the end of editing, and sends no
    // refresh.
    QTest::addRow("close") << kEdit << DataSetOp([](TClientDataSet *ds) { ds->Close(); })
                           << L({"ActiveChanged:0", "EditingChanged:0"});
    // The body has already opened the dataset, so prepare closes it again; assigning a packet is
    // enough to reopen it.
    QTest::addRow("open") << DataSetOp([](TClientDataSet *ds) { ds->Close(); })
                          << DataSetOp([](TClientDataSet *ds) { ds->SetDataPacket(Items::Packet(2)); })
                          << L({"ActiveChanged:1", "DataSetChanged"});
}

void tst_DataSource::linkNotifications()
{
    QFETCH(DataSetOp, prepare);
    QFETCH(DataSetOp, op);
    QFETCH(QStringList, expected);

    Items items;
    items.Load(2);
    TDataSource src;
    src.SetDataSet(&items.cds);
    RecordingLink link;
    link.SetDataSource(&src);
    // Binding to a source that is already open tells the link at once, with no separate
    // DataSetChanged.
    QCOMPARE(link.log, L({"ActiveChanged:1"}));
    prepare(&items.cds);
    // Drops the entries from binding and from prepare, so that expected lists only what op causes.
    link.log.clear();
    op(&items.cds);
    QCOMPARE(link.log, expected);
}

void tst_DataSource::disabledControls_data()
{
    QTest::addColumn<DataSetOp>("ops");
    QTest::addColumn<QStringList>("link");
    QTest::addColumn<QStringList>("events");

    // While disabled nothing reaches the controls or the source; the dataset's own events and
    // OnChange still run; the last EnableControls sends the state change (if any) and one refresh.
    QTest::addRow("moves") << Seq({kDisable, kNext, kNext, kEnable}) << L({"DataSetChanged"})
                           << L({"BeforeScroll", "AfterScroll", "BeforeScroll", "AfterScroll", "DataChange"});
    // Disabling is counted: two disables and one enable leave a count of 1, so the controls still
    // hear nothing.
    QTest::addRow("nested") << Seq({kDisable, kDisable, kNext, kEnable}) << QStringList()
                            << L({"BeforeScroll", "AfterScroll"});
    QTest::addRow("nested, all enabled") << Seq({kDisable, kDisable, kNext, kEnable, kEnable}) << L({"DataSetChanged"})
                                         << L({"BeforeScroll", "AfterScroll", "DataChange"});
    // Browse when disabled, edit when enabled: the state change is delivered late and ahead of the
    // refresh. The field write gets no RecordChanged:NAME of its own, as the full refresh covers
    // it.
    QTest::addRow("left in another state") << Seq({kDisable, kEdit, kSetName, kEnable})
                                           << L({"EditingChanged:1", "DataSetChanged"})
                                           << L({"BeforeEdit", "AfterEdit", "Change:NAME", "State:edit", "DataChange"});
    // Only the states at both ends count. Browse to edit and back to browse leaves no difference,
    // so there is a refresh but no state entry.
    QTest::addRow("back in the same state") << Seq({kDisable, kEdit, kSetName, kPost, kEnable}) << L({"DataSetChanged"})
                                            << L({"BeforeEdit", "AfterEdit", "Change:NAME", "BeforePost", "AfterPost", "DataChange"});
    QTest::addRow("enable without disable") << kEnable << QStringList() << QStringList();
}

void tst_DataSource::disabledControls()
{
    QFETCH(DataSetOp, ops);
    QFETCH(QStringList, link);
    QFETCH(QStringList, events);

    Items items;
    items.Load(3);
    Recorder rec;
    // Attached after Load, because rec.log is not cleared before ops runs and must hold only what
    // ops causes.
    rec.Attach(&items.cds);
    RecordingLink control;
    control.SetDataSource(&rec.source);
    control.log.clear();
    ops(&items.cds);
    QCOMPARE(control.log, link);
    QCOMPARE(rec.log, events);
    // If the controls are still disabled at the end, as in the nested row, the control must have
    // received nothing.
    QVERIFY(!items.cds.ControlsDisabled() || link.isEmpty());
}

void tst_DataSource::autoEdit_data()
{
    QTest::addColumn<bool>("autoEdit");
    QTest::addColumn<int>("rows");
    QTest::addColumn<TDataSetState>("state");

    QTest::addRow("auto edit") << true << 2 << TDataSetState::dsEdit;
    // With no rows there is no record to edit, so the same request starts a new one.
    QTest::addRow("auto edit on empty inserts") << true << 0 << TDataSetState::dsInsert;
    QTest::addRow("no auto edit") << false << 2 << TDataSetState::dsBrowse;
}

void tst_DataSource::autoEdit()
{
    QFETCH(bool, autoEdit);
    QFETCH(int, rows);
    QFETCH(TDataSetState, state);

    Items items;
    items.Load(rows);
    TDataSource src;
    src.SetDataSet(&items.cds);
    src.SetAutoEdit(autoEdit);
    RecordingLink link;
    link.SetDataSource(&src);
    // Edit returns whether the dataset may now be changed: true for dsEdit and dsInsert, false
    // when it stayed in dsBrowse.
    QCOMPARE(link.Edit(), state != TDataSetState::dsBrowse);
    QCOMPARE(src.State(), state);

    // A refusing BeforeEdit reaches the caller (the control drops the keystroke).
    Items other;
    other.Load(1);
    other.cds.BeforeEdit = [](TDataSet *) { Abort(); };
    src.SetDataSet(&other.cds);
    if (autoEdit)
        QVERIFY_THROWS_EXCEPTION(EAbort, link.Edit());
    QCOMPARE(other.cds.State(), TDataSetState::dsBrowse);
}

void tst_DataSource::controlsWriteBeforePost()
{
    Items items;
    items.Load(1);
    Recorder rec;
    rec.Attach(&items.cds);
    RecordingLink edit;
    edit.SetDataSource(&rec.source);
    // Logs into rec.log rather than the link's own log, so the control's write can be placed among
    // the dataset's events.
    edit.onUpdateData = [&] {
        rec.log << QStringLiteral("UpdateData");
        items.name->SetAsString(QStringLiteral("typed"));
    };
    items.cds.Edit();
    rec.log.clear();
    items.cds.Post();
    // The typed text reaches the field before BeforePost, so a handler there already sees the new
    // value. The source has returned to browse and refreshed by the time AfterPost runs.
    QCOMPARE(rec.log, L({"UpdateData", "DataChange:NAME", "Change:NAME", "BeforePost", "State:browse", "DataChange", "AfterPost"}));
    QCOMPARE(items.name->AsString(), QStringLiteral("typed"));

    // A control whose text cannot be written stops the post before BeforePost.
    items.cds.Edit();
    edit.onUpdateData = [] { throw EConvertError(QStringLiteral("'x' não é um valor numérico válido")); };
    rec.log.clear();
    QVERIFY_THROWS_EXCEPTION(EConvertError, items.cds.Post());
    QCOMPARE(rec.log, QStringList());
    // The failed post leaves the record in edit, so the user can correct the text and post again.
    QCOMPARE(items.cds.State(), TDataSetState::dsEdit);
}

void tst_DataSource::assignedDataShowsAtOnce()
{
    // Bound controls show a newly assigned packet at once, even when it replaces open data.
    Items items;
    items.Load(1);
    TDataSource src;
    src.SetDataSet(&items.cds);
    // Reads the field inside the notification, to catch what a control would paint at that moment
    // and not what the dataset holds afterwards.
    struct Shows : RecordingLink {
        QStringList shown;
        void DataSetChanged() override
        {
            RecordingLink::DataSetChanged();
            shown << DataSet()->FieldByName(QStringLiteral("CODE"))->AsString();
        }
    } grid;
    grid.SetDataSource(&src);
    TDataPacket p = Items::Packet(2);
    // Without its first row the packet starts at r2, so the value shown can only come from the new
    // first record.
    p.Rows.removeFirst();
    items.cds.SetData(p.ToVariant());
    // A single entry also shows that the swap refreshes once, with the cursor already on a valid
    // row.
    QCOMPARE(grid.shown, QStringList{"r2"});
}

void tst_DataSource::rebinding()
{
    Items a, b;
    a.Load(2);
    b.Load(2);
    TDataSource src;
    src.SetDataSet(&a.cds);
    RecordingLink link;
    link.SetDataSource(&src);
    link.log.clear();

    // From one open dataset to another: no state change, but the control shows other data.
    int stateChanges = 0;
    src.OnStateChange = [&](QObject *) { ++stateChanges; };
    src.SetDataSet(&b.cds);
    // Both datasets are open, so the link's active flag stays the same and a refresh is enough.
    QCOMPARE(link.log, L({"DataSetChanged"}));
    QCOMPARE(stateChanges, 0);
    a.cds.Next();
    QCOMPARE(link.log.size(), 1);  // the old dataset no longer reaches it

    TDataSource other;
    // The new source has no dataset, so the link goes inactive; the old source must also drop it
    // from its list.
    link.SetDataSource(&other);
    QCOMPARE(link.log.last(), QStringLiteral("ActiveChanged:0"));
    QCOMPARE(src.Links().size(), 0);
}

void tst_DataSource::destructionOrder()
{
    // The link outlives the block and the source is on the heap, so the test can destroy dataset,
    // source and link in that order.
    RecordingLink link;
    auto *src = new TDataSource;
    {
        Items items;
        items.Load(1);
        src->SetDataSet(&items.cds);
        link.SetDataSource(src);
        link.log.clear();
    }  // the dataset goes first: its sources and links learn it
    QCOMPARE(src->DataSet(), nullptr);
    QCOMPARE(src->State(), TDataSetState::dsInactive);
    QCOMPARE(link.log, L({"ActiveChanged:0"}));
    // The link is still bound here and must forget its source, or it would keep a dangling
    // pointer.
    delete src;
    QCOMPARE(link.DataSource(), nullptr);

    // The opposite order: a dying link has to leave the source's list, or the next notification
    // would reach a deleted object.
    auto *early = new RecordingLink;
    TDataSource src2;
    early->SetDataSource(&src2);
    delete early;
    QCOMPARE(src2.Links().size(), 0);
}

void tst_DataSource::packetSwap_data()
{
    QTest::addColumn<int>("before");   // rows loaded first; -1 = closed
    QTest::addColumn<DataSetOp>("op");
    QTest::addColumn<QStringList>("handler");   // OnStateChange: state and rows it saw
    QTest::addColumn<QStringList>("link");

    const DataSetOp load3 = [](TClientDataSet *ds) { ds->SetDataPacket(Items::Packet(3)); };
    // BeforeOpen is set only when op runs, so the first Load still succeeds. The exception is
    // swallowed here to let the body go on to its comparisons.
    const DataSetOp refuseOpen = [](TClientDataSet *ds) {
        ds->BeforeOpen = [](TDataSet *) { throw EAbort(); };
        try {
            ds->SetDataPacket(Items::Packet(3));
        } catch (const EAbort &) {
        }
    };
    const QStringList closeAndOpen = L({"ActiveChanged:0", "ActiveChanged:1", "DataSetChanged"});
    // Controls see the close and the open; the handler sees one change, with the new rows.
    QTest::addRow("open dataset, new rows") << 2 << load3 << L({"browse:3"}) << closeAndOpen;
    // An empty packet still opens the dataset, so the state is browse with 0 rows, not inactive.
    QTest::addRow("open dataset, now empty") << 2 << DataSetOp([](TClientDataSet *ds) { ds->SetDataPacket(Items::Packet(0)); })
                                             << L({"browse:0"}) << closeAndOpen;
    QTest::addRow("closed dataset opened") << -1 << load3 << L({"browse:3"}) << L({"ActiveChanged:1", "DataSetChanged"});
    // The old data is already closed when the opening is refused. No open follows to merge with,
    // so the handler is told of the close itself.
    QTest::addRow("reopening refused: the close is reported") << 2 << refuseOpen << L({"inactive:0"})
                                                              << L({"ActiveChanged:0"});
    // The dataset is in browse both when disabled and when enabled, so the close and open in
    // between leave only the refresh.
    QTest::addRow("controls disabled: nothing until enabled, then no change")
        << 2 << Seq({kDisable, load3, kEnable}) << QStringList() << L({"DataSetChanged"});
    QTest::addRow("a plain close is still reported") << 2 << DataSetOp([](TClientDataSet *ds) { ds->Close(); })
                                                     << L({"inactive:0"}) << L({"ActiveChanged:0"});
}

void tst_DataSource::packetSwap()
{
    QFETCH(int, before);
    QFETCH(DataSetOp, op);
    QFETCH(QStringList, handler);
    QFETCH(QStringList, link);

    Items items;
    // -1 leaves the dataset closed, whereas 0 would open it without rows.
    if (before >= 0)
        items.Load(before);
    TDataSource src;
    src.SetDataSet(&items.cds);
    RecordingLink control;
    control.SetDataSource(&src);
    QStringList seen;
    src.OnStateChange = [&](QObject *) {
        // The row count is read inside the handler, so a call made too early shows up: swapping 2
        // rows for 3 must give browse:3 alone, with no inactive:0 before it.
        seen << QStringLiteral("%1:%2").arg(QLatin1String(StateName(src.State()))).arg(items.cds.RecordCount());
    };
    control.log.clear();
    op(&items.cds);
    QCOMPARE(seen, handler);
    QCOMPARE(control.log, link);
}

// Runs without a GUI application, since the links here are plain recorders and no widgets are
// created.
QTEST_GUILESS_MAIN(tst_DataSource)
#include "tst_datasource.moc"
