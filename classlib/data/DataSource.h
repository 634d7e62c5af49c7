#pragma once
// TDataSource links a dataset to controls; TDataLink is what a data-aware control implements.
#include "DataSet.h"
#include <QList>
#include <QObject>
#include <functional>

class TDataSource;

/** A control's link to a data source. Every notification may be overridden. While the dataset's
 *  controls are disabled no notification arrives. */
class TDataLink {
public:
    TDataLink() = default;
    virtual ~TDataLink();
    TDataLink(const TDataLink &) = delete;
    TDataLink &operator=(const TDataLink &) = delete;

    TDataSource *DataSource() const { return m_dataSource; }
    /** Binding to another source notifies ActiveChanged/EditingChanged when they differ, and
     *  DataSetChanged when the new source's dataset is open. */
    void SetDataSource(TDataSource *ds);
    TDataSet *DataSet() const;
    /** As last notified: the dataset is open. */
    bool Active() const { return m_active; }
    /** As last notified: the dataset edits or inserts. */
    bool Editing() const { return m_editing; }
    /** Puts the dataset into edit state through the data source (AutoEdit); true when the dataset
     *  edits or inserts afterwards. A refusing BeforeEdit throws. */
    bool Edit();

    /** The dataset opened or closed. */
    virtual void ActiveChanged() {}
    /** The whole dataset changed (open, scroll, post, cancel, a refresh after EnableControls). */
    virtual void DataSetChanged() {}
    /** A field of the current record was written (field), or the whole record (nullptr). */
    virtual void RecordChanged(TField * /*field*/) {}
    /** The dataset entered or left edit/insert state. */
    virtual void EditingChanged() {}
    /** Write the control's pending text into its field (before post, and on leaving it). */
    virtual void UpdateData() {}
    /** Take the focus if bound to `field`; return true when taken. */
    virtual bool FocusControl(TField * /*field*/) { return false; }

private:
    friend class TDataSource;
    /** Recomputes Active/Editing from the data source and notifies the changes. */
    void UpdateState();
    TDataSource *m_dataSource = nullptr;
    bool m_active = false;
    bool m_editing = false;
};

class TDataSource : public QObject {
    Q_OBJECT
public:
    explicit TDataSource(QObject *owner = nullptr, const QString &name = QString());
    ~TDataSource() override;

    TDataSet *DataSet() const { return m_dataSet; }
    void SetDataSet(TDataSet *ds);
    /** The dataset's state (inactive when there is none). */
    TDataSetState State() const;
    bool AutoEdit() const { return m_autoEdit; }
    void SetAutoEdit(bool v) { m_autoEdit = v; }
    /** Puts a browsing dataset into edit state (when AutoEdit). */
    void Edit();

    /** Fires only on a real change of state (as notified: not while controls are disabled). */
    std::function<void(QObject *Sender)> OnStateChange;
    /** A field was written (Field), or the record or dataset changed (nullptr). */
    std::function<void(QObject *Sender, TField *Field)> OnDataChange;

    const QList<TDataLink *> &Links() const { return m_links; }

    // ---- called by TDataSet ----
    /** Links get ActiveChanged/EditingChanged for what changed, then OnStateChange; nothing when
     *  the state is the one last notified. A `passing` state (the closed moment of a packet swap)
     *  reaches the links only: OnStateChange runs once, for the state that follows it. */
    void StateChanged(TDataSetState newState, bool passing = false);
    /** Links get RecordChanged(field); then OnDataChange(field). */
    void DataChanged(TField *field);
    /** Links get DataSetChanged; then OnDataChange(nullptr). */
    void DataSetScrolledOrChanged();
    /** Links get ActiveChanged. */
    void ActiveChanged();
    void UpdateData();
    bool FocusControl(TField *field);

private:
    friend class TDataLink;
    friend class TDataSet;
    TDataSet *m_dataSet = nullptr;
    bool m_autoEdit = true;
    TDataSetState m_lastState = TDataSetState::dsInactive;
    bool m_unreported = false;   // a state the links saw that OnStateChange has not run for
    QList<TDataLink *> m_links;
};
