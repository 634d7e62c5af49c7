#pragma once
// TDataSet / TClientDataSet: an in-memory dataset with persistent fields, the class library's
// state machine and event order, a change log, and its data packet.
#include "DataPacket.h"
#include "Field.h"
#include <QList>
#include <QObject>
#include <QString>
#include <functional>

class TDataSource;

enum class TDataSetState : quint8 { dsInactive, dsBrowse, dsEdit, dsInsert };

/** A state in which the current record is being changed (edited or inserted). */
constexpr bool IsEditing(TDataSetState s)
{
    return s == TDataSetState::dsEdit || s == TDataSetState::dsInsert;
}

using TDataSetNotifyEvent = std::function<void(TDataSet *DataSet)>;

enum TLocateOption : quint8 { loCaseInsensitive = 1, loPartialKey = 2 };
using TLocateOptions = quint8;

/** Identity of a stored row; stays valid while the row exists. 0 = none. */
struct TBookmark {
    qint64 Id = 0;
    bool IsValid() const { return Id != 0; }
    friend bool operator==(const TBookmark &, const TBookmark &) = default;
};

/**
 * Event order (a before-event that throws, EAbort included, stops the operation with state and
 * data unchanged; an after-event that throws does not undo it):
 * - Open: BeforeOpen, browse, data change, AfterOpen, AfterScroll when not empty.
 * - Insert/Append: check browse mode, BeforeInsert, BeforeScroll, insert state, OnNewRecord, data
 *   change, AfterInsert, AfterScroll. If OnNewRecord throws, the new row is dropped and the dataset
 *   is back in browse on the row it was on (no after-events), then the error passes on.
 * - Edit: nothing while editing or inserting; on an empty dataset an Insert instead; otherwise
 *   BeforeEdit, edit state, record change, AfterEdit.
 * - Post: controls write their text (UpdateRecord), BeforePost, store, browse, data change, AfterPost.
 * - Cancel: nothing in browse; BeforeCancel, browse, data change, AfterCancel. Cancelling an insert
 *   returns to the row that was current before it, without scroll events.
 * - Delete: an insert is cancelled instead; an empty dataset is an error before any event; otherwise
 *   BeforeDelete, BeforeScroll, remove, browse, data change, AfterDelete, AfterScroll.
 * - First/Last/Locate/GotoBookmark: check browse mode, BeforeScroll, move, data change, AfterScroll
 *   (also when the target is the current row). Next/Prior/MoveBy/SetRecNo fire nothing when
 *   nothing moves (at the ends).
 */
class TDataSet : public QObject {
    Q_OBJECT
public:
    explicit TDataSet(QObject *owner = nullptr, const QString &name = QString());
    ~TDataSet() override;

    // Fields (persistent, in dataset order; created by constructing TField subclasses on this dataset).
    const QList<TField *> &Fields() const { return m_fields; }
    int FieldCount() const { return int(m_fields.size()); }
    /** Case-insensitive; throws EDatabaseError "Campo '<name>' não encontrado" when absent. */
    TField *FieldByName(const QString &name) const;
    TField *FindField(const QString &name) const;
    /** Column definitions used when the dataset has no persistent fields: CreateDataSet builds
     *  fields from them, and loading a packet into such a dataset fills them from the packet. */
    QList<TFieldDef> FieldDefs;

    // Open / close.
    bool Active() const { return m_state != TDataSetState::dsInactive; }
    void SetActive(bool active);
    void Open();
    /** Discards a pending edit or insert without events; the rows are dropped. */
    void Close();
    TDataSetState State() const { return m_state; }

    // Editing.
    void Insert();
    void Append();
    void Edit();
    void Post();
    void Cancel();
    void Delete();
    /** In edit or insert: controls write their text, then a modified record is posted and an
     *  unmodified one (an insert holding only its OnNewRecord defaults, or an edit that changed
     *  nothing) is cancelled. Nothing in browse. */
    void CheckBrowseMode();
    /** Asks every bound control to write its pending text into its field. */
    void UpdateRecord();
    /** True once a field was written since Edit/Insert (OnNewRecord defaults do not count). */
    bool Modified() const { return m_modified; }

    // Navigation.
    void First();
    void Last();
    void Next();
    void Prior();
    /** Moves by `distance` rows; returns the number actually moved. */
    int MoveBy(int distance);
    /** True after a move tried to go past the last row (Next at the end, Last) or when empty. */
    bool Eof() const;
    /** True after a move tried to go before the first row (Prior at the start, First, Open) or when empty. */
    bool Bof() const;
    /** 1-based position of the current stored row; 0 on an unposted insert or when empty. */
    int RecNo() const;
    void SetRecNo(int recNo);
    /** Stored rows only: an unposted inserted row does not count. */
    int RecordCount() const;
    /** False while a row is being inserted into an empty dataset. */
    bool IsEmpty() const;

    /** None (invalid) on an empty dataset or an unposted insert. */
    TBookmark GetBookmark() const;
    /** Checks browse mode and goes to the row with scroll events; EDatabaseError
     *  "Registro não encontrado." when the row no longer exists. */
    void GotoBookmark(const TBookmark &b);
    bool BookmarkValid(const TBookmark &b) const;

    /** fields "A;B"; values in the same order (a single Variant for one field, an array for
     *  several). Case-insensitive compares texts only; partial key takes the value as a prefix of
     *  text fields. Not found: false, no move. Found: moves with the scroll events. An unknown
     *  field is an EDatabaseError, raised before anything happens. */
    bool Locate(const QString &fields, const Variant &values, TLocateOptions options = 0);

    /** Nest as a counter; while disabled no notification reaches the data sources and controls
     *  (the dataset's own events and OnChange still run). The final EnableControls sends the state
     *  change if the state differs from when they were disabled, then one refresh. */
    void DisableControls();
    void EnableControls();
    bool ControlsDisabled() const { return m_disableCount > 0; }

    // ---- for controls that show many rows (grids): rows in display order ----
    /** Stored rows plus the unposted insert (shown where it will be stored). */
    int DisplayRowCount() const;
    /** Display row of the current record; -1 when there is none. */
    int CurrentDisplayRow() const;
    /** Makes the fields read display row `row` (to paint it) without events or any change of
     *  position; calculated fields are computed for it. -1 (or the current row) goes back to the
     *  current record. Writes still go to the current record: select no other row while writing. */
    void SetDisplayRow(int row);
    /** Makes display row `row` current, as a click on a grid row does: checks browse mode (the
     *  pending row is posted or cancelled) and goes to that row with the scroll events. Nothing
     *  when it is the current row already or out of range. */
    void GotoDisplayRow(int row);

    // Events (class library order; a before-event that throws stops the operation unchanged).
    TDataSetNotifyEvent BeforeOpen, AfterOpen, BeforeClose, AfterClose;
    TDataSetNotifyEvent BeforeInsert, AfterInsert, BeforeEdit, AfterEdit;
    TDataSetNotifyEvent BeforePost, AfterPost, BeforeCancel, AfterCancel;
    TDataSetNotifyEvent BeforeDelete, AfterDelete, BeforeScroll, AfterScroll;
    /** OnCalcFields may write calculated fields only. */
    TDataSetNotifyEvent OnNewRecord, OnCalcFields;

    // Data sources bound to this dataset (maintained by TDataSource).
    const QList<TDataSource *> &DataSources() const { return m_dataSources; }

    // ---- used by TField: the value of field `index` in the current (or edit) record ----
    Variant FieldValue(int index) const;
    void SetFieldValue(TField *field, const Variant &v);

protected:
    friend class TDataSource;
    friend class TField;
    void AddField(TField *f);
    void RemoveField(TField *f);
    void AddDataSource(TDataSource *ds);
    void RemoveDataSource(TDataSource *ds);

    /** Installs the rows and columns to open on and binds the fields (m_fieldCol); throws when
     *  there is nothing to open. Called by Open after BeforeOpen. */
    virtual void InternalOpen();
    /** Drops the rows; called by Close after the state became inactive. */
    virtual void InternalClose();

    struct Row {
        qint64 Id = 0;
        TRowStatus Status = TRowStatus::usUnmodified;
        TRecord Current;
        TRecord Original;
    };
    // Stored rows in order, deleted rows excluded; deletions live in m_deleted (change log).
    QList<Row> m_rows;
    QList<Row> m_deleted;
    // Columns of the stored records (packet order); m_fieldCol maps a field index to its column
    // (-1 for calculated fields). Columns that no field maps are carried along unchanged.
    QList<TFieldDef> m_columns;
    QList<int> m_fieldCol;
    bool m_dynamicFields = false;  // fields made from the columns, destroyed on Close
    qint64 m_nextId = 1;
    int m_cur = -1;                // index into m_rows of the current row, -1 when none
    TDataSetState m_state = TDataSetState::dsInactive;
    QList<Variant> m_editBuf;      // columns of the record being edited or inserted
    QList<Variant> m_calcBuf;      // calculated fields of the current record (never travel)
    QList<Variant> m_readCalcBuf;  // calculated fields of the display row being read
    int m_readRow = -1;            // stored row that fields read instead of the current one
    int m_insertPos = -1;          // where an insert will be stored
    bool m_modified = false;
    bool m_calculating = false;
    bool m_eof = true;
    bool m_bof = true;
    int m_calcCount = 0;
    int m_disableCount = 0;
    bool m_swapping = false;       // a packet replaces the rows: the closed moment is passing
    QList<TField *> m_fields;
    QList<TDataSource *> m_dataSources;

    /** Binds every data field to the column of its name (case-insensitive), creating fields from
     *  the columns when the dataset has none. EDatabaseError for a data field without column. */
    void BindFields();
    /** Index of the column named `name` (case-insensitive) in `columns`, -1 when absent. */
    static int ColumnIndex(const QList<TFieldDef> &columns, const QString &name);
    /** Checks that every persistent data field finds a column of a compatible kind in `columns`. */
    void CheckBindable(const QList<TFieldDef> &columns) const;
    void DestroyDynamicFields();

    // Notifications to data sources (respecting DisableControls).
    void NotifyStateChange();
    void NotifyDataChange(TField *field = nullptr);
    void NotifyRecordChange(TField *field);
    void SetState(TDataSetState s);

    void CheckActive() const;
    /** Runs OnCalcFields for the record fields read now (current or display row). */
    void CalculateFields();
    /** Current row = first row, nothing pending, end flags of a fresh open. */
    void ResetCursor();

private:
    void BeginInsert(bool append);
    void GoTo(int target, bool bof, bool eof);
    void SetReadRow(int storedRow);
    int FindBookmark(const TBookmark &b) const;
    static Variant Cell(const TRecord &r, int col);
};

class TClientDataSet : public TDataSet {
    Q_OBJECT
public:
    explicit TClientDataSet(QObject *owner = nullptr, const QString &name = QString());

    /** An empty, open dataset built from the persistent fields (or FieldDefs when it has none);
     *  an open dataset is closed first. */
    void CreateDataSet();
    /** Removes every row (and the change log) in one step, after checking browse mode. */
    void EmptyDataSet();
    /** The complete data packet with its change log, in a variant (a CBOR byte string); the
     *  record being edited is not in it until posted. Null when the dataset is closed. */
    Variant Data() const;
    /** Loads a packet: binds its columns to the persistent fields by name (a persistent data
     *  field that the packet lacks is an EDatabaseError naming it, raised before anything
     *  changes; other columns are carried along), replaces rows and log, opens on the first
     *  record (AfterScroll when not empty). A null variant closes the dataset.
     *  On an open dataset the swap is one state change for the data sources' OnStateChange (run
     *  once the dataset is open again, before AfterOpen): handlers never see the closed moment
     *  between the two packets. Links still see the close and the open. */
    void SetData(const Variant &packet);
    /** The same for a packet whose rows `decoded` read as its bytes came (fed all of them, part
     *  of them or none): it finishes with `packet`, and its rows become the dataset's without
     *  being decoded again. Refusals are SetData's. */
    void SetData(const Variant &packet, TPacketStreamDecoder &decoded);
    TDataPacket DataPacket() const;
    void SetDataPacket(TDataPacket packet);
    /** Number of pending changes in the log. */
    int ChangeCount() const;
    /** Forgets the change log: every row becomes unmodified. */
    void MergeChangeLog();

protected:
    void InternalOpen() override;

private:
    /** Replaces the data with checked columns and their rows, as one state change. */
    void Install(QList<TFieldDef> columns, QList<Row> rows, QList<Row> deleted);
    /** A packet's row as a row of this dataset: among the rows, or the deleted ones. */
    void TakePacketRow(TPacketRow &&pr, QList<Row> &rows, QList<Row> &deleted);
    bool m_staged = false;
    QList<TFieldDef> m_stagedColumns;
    QList<Row> m_stagedRows;
    QList<Row> m_stagedDeleted;
};

/** `ds` exists and its current record is being edited or inserted. */
inline bool IsEditing(const TDataSet *ds)
{
    return ds && IsEditing(ds->State());
}
