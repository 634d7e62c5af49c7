#pragma once
// TDataSet / TClientDataSet: an in-memory dataset with persistent fields, the class library's
// state machine and event order, a change log, and its data packet (see DATASET notes in README).
#include "DataPacket.h"
#include "Field.h"
#include <QList>
#include <QObject>
#include <QString>
#include <functional>

class TDataSource;

enum class TDataSetState : quint8 { dsInactive, dsBrowse, dsEdit, dsInsert };

using TDataSetNotifyEvent = std::function<void(TDataSet *DataSet)>;

enum TLocateOption : quint8 { loCaseInsensitive = 1, loPartialKey = 2 };
using TLocateOptions = quint8;

/** Identity of a stored row; stays valid while the row exists. 0 = none. */
struct TBookmark {
    qint64 Id = 0;
    bool IsValid() const { return Id != 0; }
    friend bool operator==(const TBookmark &, const TBookmark &) = default;
};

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

    // Open / close.
    bool Active() const { return m_state != TDataSetState::dsInactive; }
    void SetActive(bool active);
    void Open();
    void Close();
    TDataSetState State() const { return m_state; }

    // Editing.
    void Insert();
    void Append();
    void Edit();
    void Post();
    void Cancel();
    void Delete();
    /** Posts a modified edit, cancels an insert holding only its defaults; nothing in browse. */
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
    bool Eof() const;
    bool Bof() const;
    /** 1-based position of the current stored row; 0 on an unposted insert or when empty. */
    int RecNo() const;
    void SetRecNo(int recNo);
    /** Stored rows only: an unposted inserted row does not count. */
    int RecordCount() const;
    /** False while a row is being inserted into an empty dataset. */
    bool IsEmpty() const;

    TBookmark GetBookmark() const;
    void GotoBookmark(const TBookmark &b);
    bool BookmarkValid(const TBookmark &b) const;

    /** fields "A;B"; values in the same order (a single Variant for one field, an array for
     *  several). Not found: false, no move. Found: moves with the scroll events. */
    bool Locate(const QString &fields, const Variant &values, TLocateOptions options = 0);

    void DisableControls();
    void EnableControls();
    bool ControlsDisabled() const { return m_disableCount > 0; }

    // Events (class library order; a before-event that throws stops the operation unchanged).
    TDataSetNotifyEvent BeforeOpen, AfterOpen, BeforeClose, AfterClose;
    TDataSetNotifyEvent BeforeInsert, AfterInsert, BeforeEdit, AfterEdit;
    TDataSetNotifyEvent BeforePost, AfterPost, BeforeCancel, AfterCancel;
    TDataSetNotifyEvent BeforeDelete, AfterDelete, BeforeScroll, AfterScroll;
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

    struct Row {
        qint64 Id = 0;
        TRowStatus Status = TRowStatus::usUnmodified;
        TRecord Current;
        TRecord Original;
    };
    // Stored rows in order, deleted rows excluded; deletions live in m_deleted (change log).
    QList<Row> m_rows;
    QList<Row> m_deleted;
    qint64 m_nextId = 1;
    int m_cur = -1;                // index into m_rows of the current row, -1 when none
    TDataSetState m_state = TDataSetState::dsInactive;
    QList<Variant> m_editBuf;      // values of the record being edited or inserted
    QList<Variant> m_calcBuf;      // calculated fields of the current record (never travel)
    int m_insertPos = -1;          // where an insert will be stored
    bool m_modified = false;
    int m_disableCount = 0;
    bool m_pendingRefresh = false;
    QList<TField *> m_fields;
    QList<TDataSource *> m_dataSources;
    // Packet columns without a persistent field, carried along unchanged (index into m_extraDefs).
    QList<TFieldDef> m_extraDefs;

    // Notifications to data sources (respecting DisableControls).
    void NotifyStateChange();
    void NotifyDataChange(TField *field = nullptr);
    void SetState(TDataSetState s);
};

class TClientDataSet : public TDataSet {
    Q_OBJECT
public:
    explicit TClientDataSet(QObject *owner = nullptr, const QString &name = QString());

    /** An empty, open dataset built from the persistent fields. */
    void CreateDataSet();
    /** Removes every row (and the change log) in one step. */
    void EmptyDataSet();
    /** The complete data packet with its change log, in a variant (a CBOR byte string). */
    Variant Data() const;
    /** Loads a packet: binds its columns to the persistent fields by name (a persistent data
     *  field that the packet lacks is an EDatabaseError naming it; other columns are carried
     *  along), replaces rows and log, opens on the first record (AfterScroll when not empty). */
    void SetData(const Variant &packet);
    TDataPacket DataPacket() const;
    void SetDataPacket(TDataPacket packet);
    /** Number of pending changes in the log. */
    int ChangeCount() const;
    /** Forgets the change log: every row becomes unmodified. */
    void MergeChangeLog();
};
