/*
 * Relays state, data and focus notifications from one dataset to the links attached to a data
 * source, and passes edit requests the other way. The source caches the last state it was told of,
 * and links derive their active and editing flags from that cache rather than from the dataset.
 * Links hear of a change before the source's own event handler runs. Broadcasts walk a copy of the
 * link list and skip links that have left it, so a callback may attach or detach links.
 */
#include "DataSource.h"

// ---------------------------------------------------------------------------------------------
// TDataLink

TDataLink::~TDataLink()
{
    if (m_dataSource)
        m_dataSource->m_links.removeAll(this);
}

void TDataLink::SetDataSource(TDataSource *ds)
{
    if (ds == m_dataSource)
        return;
    if (m_dataSource)
        m_dataSource->m_links.removeAll(this);
    m_dataSource = ds;
    if (m_dataSource)
        m_dataSource->m_links.append(this);
    const bool wasActive = m_active;
    UpdateState();
    // Moving between two open datasets changes no state, but the control shows other data.
    if (wasActive && m_active)
        DataSetChanged();
}

TDataSet *TDataLink::DataSet() const
{
    return m_dataSource ? m_dataSource->DataSet() : nullptr;
}

// True also when the record was already being edited, or when an empty dataset answered with an
// insert. False when the source has auto-edit off and the dataset is in browse.
bool TDataLink::Edit()
{
    if (!m_dataSource)
        return false;
    m_dataSource->Edit();
    TDataSet *ds = DataSet();
    return ds && IsEditing(ds->State());
}

// Each flag is stored before its callback runs, and active comes first: on a close during an edit,
// ActiveChanged still sees m_editing true. Going from dsEdit to dsInsert calls neither.
void TDataLink::UpdateState()
{
    const TDataSetState s = m_dataSource ? m_dataSource->m_lastState : TDataSetState::dsInactive;
    const bool active = s != TDataSetState::dsInactive;
    const bool editing = IsEditing(s);
    if (active != m_active) {
        m_active = active;
        ActiveChanged();
    }
    if (editing != m_editing) {
        m_editing = editing;
        EditingChanged();
    }
}

// ---------------------------------------------------------------------------------------------
// TDataSource

TDataSource::TDataSource(QObject *owner, const QString &name) : QObject(owner)
{
    setObjectName(name);
}

TDataSource::~TDataSource()
{
    if (m_dataSet)
        m_dataSet->RemoveDataSource(this);
    m_dataSet = nullptr;
    const QList<TDataLink *> links = m_links;
    m_links.clear();
    // Back pointers are cleared before any callback, so UpdateState reads dsInactive and no link
    // can reach the dying source.
    for (TDataLink *l : links)
        l->m_dataSource = nullptr;
    // Links learn that they lost their data.
    m_lastState = TDataSetState::dsInactive;
    for (TDataLink *l : links)
        l->UpdateState();
}

void TDataSource::SetDataSet(TDataSet *ds)
{
    if (ds == m_dataSet)
        return;
    if (m_dataSet)
        m_dataSet->RemoveDataSource(this);
    const bool wasActive = m_lastState != TDataSetState::dsInactive;
    m_dataSet = ds;
    if (m_dataSet)
        m_dataSet->AddDataSource(this);
    StateChanged(State());
    // Two datasets both in browse give no state change, so the links need an explicit refresh.
    if (wasActive && m_lastState != TDataSetState::dsInactive)
        DataSetScrolledOrChanged();
}

TDataSetState TDataSource::State() const
{
    return m_dataSet ? m_dataSet->State() : TDataSetState::dsInactive;
}

void TDataSource::Edit()
{
    if (m_autoEdit && m_dataSet && m_dataSet->State() == TDataSetState::dsBrowse)
        m_dataSet->Edit();
}

void TDataSource::StateChanged(TDataSetState newState, bool passing)
{
    if (newState != m_lastState) {
        m_lastState = newState;
        m_unreported = true;
        const QList<TDataLink *> links = m_links;
        for (TDataLink *l : links)
            if (m_links.contains(l))
                l->UpdateState();
    }
    // A passing state reaches the links but leaves m_unreported set. Browse, passing inactive,
    // then browse again thus updates links twice and fires OnStateChange once.
    if (passing || !m_unreported)
        return;
    m_unreported = false;
    if (OnStateChange)
        OnStateChange(this);
}

void TDataSource::DataChanged(TField *field)
{
    const QList<TDataLink *> links = m_links;
    for (TDataLink *l : links)
        if (m_links.contains(l))
            l->RecordChanged(field);
    if (OnDataChange)
        OnDataChange(this, field);
}

void TDataSource::DataSetScrolledOrChanged()
{
    const QList<TDataLink *> links = m_links;
    for (TDataLink *l : links)
        if (m_links.contains(l))
            l->DataSetChanged();
    if (OnDataChange)
        OnDataChange(this, nullptr);
}

void TDataSource::ActiveChanged()
{
    const QList<TDataLink *> links = m_links;
    for (TDataLink *l : links)
        if (m_links.contains(l))
            l->ActiveChanged();
}

void TDataSource::UpdateData()
{
    const QList<TDataLink *> links = m_links;
    for (TDataLink *l : links)
        if (m_links.contains(l))
            l->UpdateData();
}

bool TDataSource::FocusControl(TField *field)
{
    const QList<TDataLink *> links = m_links;
    // Links are asked in the order they were attached, and the first to accept ends the search.
    for (TDataLink *l : links)
        if (m_links.contains(l) && l->FocusControl(field))
            return true;
    return false;
}
