#pragma once
// TDataSource links a dataset to controls; TDataLink is what a data-aware control implements.
#include "DataSet.h"
#include <QList>
#include <QObject>
#include <functional>

class TDataSource;

/** A control's link to a data source. Every notification may be overridden. */
class TDataLink {
public:
    TDataLink() = default;
    virtual ~TDataLink();
    TDataLink(const TDataLink &) = delete;
    TDataLink &operator=(const TDataLink &) = delete;

    TDataSource *DataSource() const { return m_dataSource; }
    void SetDataSource(TDataSource *ds);
    TDataSet *DataSet() const;
    bool Active() const;
    bool Editing() const;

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
    TDataSource *m_dataSource = nullptr;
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

    /** Fires only on a real change of state. */
    std::function<void(QObject *Sender)> OnStateChange;
    std::function<void(QObject *Sender, TField *Field)> OnDataChange;

    const QList<TDataLink *> &Links() const { return m_links; }

    // ---- called by TDataSet ----
    void StateChanged(TDataSetState newState);
    void DataChanged(TField *field);
    void DataSetScrolledOrChanged();
    void ActiveChanged();
    void UpdateData();
    bool FocusControl(TField *field);

private:
    friend class TDataLink;
    TDataSet *m_dataSet = nullptr;
    bool m_autoEdit = true;
    TDataSetState m_lastState = TDataSetState::dsInactive;
    QList<TDataLink *> m_links;
};
