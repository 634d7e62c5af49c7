/*
 * Keeps a table of rows in memory and gives field objects, data sources and event handlers a
 * single moving cursor over it. Field reads and writes go through the dataset: writes land in an
 * edit buffer, and Post turns that buffer into a stored row while noting its status and original
 * values as a change log. Navigation, inserting and locating first settle a pending record through
 * CheckBrowseMode, then move the cursor and notify the data sources. A separate read row can
 * divert field reads to another stored row without moving the cursor. The client dataset loads
 * rows by staging them, closing the old data and opening on the staged lists, and it can pack rows
 * and change log back into a packet.
 */
#include "DataSet.h"
#include "DataSource.h"
#include "Format.h"
#include "SysUtils.h"

namespace {

const QString &msgNotEditing()
{
    static const QString m = QStringLiteral("O conjunto de dados não está em modo de edição ou inserção.");
    return m;
}

const QString &msgEmpty()
{
    static const QString m = QStringLiteral("Não é possível realizar esta operação em um conjunto de dados vazio.");
    return m;
}

const QString &msgClosed()
{
    static const QString m = QStringLiteral("O conjunto de dados não está aberto.");
    return m;
}

QString msgFieldNotFound(const QString &name)
{
    return QStringLiteral("Campo '%1' não encontrado").arg(name);
}

bool isText(TFieldType t)
{
    return t == TFieldType::ftString || t == TFieldType::ftFixedChar;
}

// Numeric kinds form one group, so a Float column may feed an Integer field. Dates and booleans
// are in neither group and match just their own kind.
bool isNumber(TFieldType t)
{
    return t == TFieldType::ftInteger || t == TFieldType::ftLargeint || t == TFieldType::ftFloat;
}

/** A packet column can feed a field when both hold texts, both numbers, or the same kind. */
bool compatible(TFieldType field, TFieldType column)
{
    if (field == column)
        return true;
    if (isText(field) && isText(column))
        return true;
    if (isNumber(field) && isNumber(column))
        return true;
    return false;
}

QString typeName(TFieldType t)
{
    switch (t) {
    case TFieldType::ftString: return QStringLiteral("String");
    case TFieldType::ftFixedChar: return QStringLiteral("FixedChar");
    case TFieldType::ftInteger: return QStringLiteral("Integer");
    case TFieldType::ftLargeint: return QStringLiteral("Largeint");
    case TFieldType::ftFloat: return QStringLiteral("Float");
    case TFieldType::ftDateTime: return QStringLiteral("DateTime");
    case TFieldType::ftBoolean: return QStringLiteral("Boolean");
    // There is no default label, so a compiler that checks enum switches can point out a kind
    // added later without a name here.
    case TFieldType::ftUnknown: break;
    }
    return QStringLiteral("Unknown");
}

// An unassigned handler is skipped. An exception from a handler passes through to the caller, so a
// Before event that throws stops the operation at that point.
void fire(const TDataSetNotifyEvent &e, TDataSet *ds)
{
    if (e)
        e(ds);
}

/** Debug builds: what DataSet.h says of the cursor's members, once a state is entered or the
 *  cursor moved. An open dataset has a current row exactly when it has rows; the row that fields
 *  read instead is one of them; an insert has its place among them; the edit buffer holds one
 *  value per column while a record is edited or inserted, and none otherwise. */
void assertCursor([[maybe_unused]] TDataSetState state, [[maybe_unused]] int cur, [[maybe_unused]] qsizetype rows,
                  [[maybe_unused]] int readRow, [[maybe_unused]] int insertPos,
                  [[maybe_unused]] qsizetype editValues, [[maybe_unused]] qsizetype columns)
{
    Q_ASSERT(cur >= -1 && cur < rows);
    Q_ASSERT(readRow >= -1 && readRow < rows);
    // With 3 rows the current index must be 0 to 2; with none it must be -1. A closed dataset is
    // exempt from this pairing.
    Q_ASSERT(state == TDataSetState::dsInactive || (cur >= 0) == (rows > 0));
    // The insert position may equal the row count, which means the new row goes after the last
    // one: with 3 rows, 0 to 3 are valid.
    Q_ASSERT(state == TDataSetState::dsInsert ? insertPos >= 0 && insertPos <= rows : insertPos == -1);
    Q_ASSERT(IsEditing(state) ? editValues == columns : editValues == 0);
}

/** Resets a flag on every way out of a scope. */
struct FlagGuard {
    bool &flag;
    // The flag becomes true here and plain false on destruction, not its earlier value. Nested
    // guards on one flag would therefore clear it too early, so CalculateFields tests the flag
    // before making one.
    explicit FlagGuard(bool &f) : flag(f) { flag = true; }
    ~FlagGuard() { flag = false; }
};

} // namespace

// ---------------------------------------------------------------------------------------------
// Construction, fields, data sources

TDataSet::TDataSet(QObject *owner, const QString &name) : QObject(owner)
{
    setObjectName(name);
}

TDataSet::~TDataSet()
{
    // Controls learn that the data is gone before the fields they show are destroyed.
    const QList<TDataSource *> sources = m_dataSources;
    // Emptied before the sources are told, so a source that unregisters itself during the call
    // finds nothing to remove and the loop over the copy is not disturbed.
    m_dataSources.clear();
    for (TDataSource *ds : sources) {
        ds->m_dataSet = nullptr;
        ds->StateChanged(TDataSetState::dsInactive);
    }
    // The loop runs over a copy, so a RemoveField call made while a field is being destroyed
    // cannot upset the iteration.
    const QList<TField *> fields = m_fields;
    for (TField *f : fields)
        delete f;
}

// Keeps m_fields, m_fieldCol and, while open, the calculated buffers parallel: a field's index
// addresses its entry in each of them.
void TDataSet::AddField(TField *f)
{
    f->m_index = int(m_fields.size());
    m_fields.append(f);
    if (f->Calculated())
        ++m_calcCount;
    int col = -1;
    // A field added while the dataset is open is bound to its column at once. A calculated field,
    // or one whose name has no column, keeps -1 and reads as Null.
    if (Active() && !f->Calculated())
        col = ColumnIndex(m_columns, f->FieldName());
    m_fieldCol.append(col);
    if (Active()) {
        m_calcBuf.append(Variant::Null());
        // An empty read buffer means that no other row is being read, so it is left empty instead
        // of being grown.
        if (!m_readCalcBuf.isEmpty())
            m_readCalcBuf.append(Variant::Null());
    }
}

// Detaches the field without deleting it, and drops its entry from each parallel list so that the
// later fields still line up. An unknown field is ignored.
void TDataSet::RemoveField(TField *f)
{
    const int i = int(m_fields.indexOf(f));
    if (i < 0)
        return;
    if (f->Calculated())
        --m_calcCount;
    m_fields.removeAt(i);
    if (i < m_fieldCol.size())
        m_fieldCol.removeAt(i);
    if (i < m_calcBuf.size())
        m_calcBuf.removeAt(i);
    if (i < m_readCalcBuf.size())
        m_readCalcBuf.removeAt(i);
    // Later fields move down one place: removing index 1 of 4 turns indexes 2 and 3 into 1 and 2.
    // A stale index would make them read another field's column.
    for (int k = i; k < m_fields.size(); ++k)
        m_fields[k]->m_index = k;
    f->m_dataSet = nullptr;
}

void TDataSet::AddDataSource(TDataSource *ds)
{
    // A source is listed once, since a duplicate entry would be notified twice for each change.
    if (!m_dataSources.contains(ds))
        m_dataSources.append(ds);
}

void TDataSet::RemoveDataSource(TDataSource *ds)
{
    m_dataSources.removeAll(ds);
}

// Compares names without regard to case and returns the first match in field order, or null.
// FieldByName builds on it and throws instead.
TField *TDataSet::FindField(const QString &name) const
{
    for (TField *f : m_fields)
        if (f->FieldName().compare(name, Qt::CaseInsensitive) == 0)
            return f;
    return nullptr;
}

TField *TDataSet::FieldByName(const QString &name) const
{
    TField *f = FindField(name);
    if (!f)
        throw EDatabaseError(msgFieldNotFound(name));
    return f;
}

int TDataSet::ColumnIndex(const QList<TFieldDef> &columns, const QString &name)
{
    for (int i = 0; i < columns.size(); ++i)
        if (columns[i].Name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

// Throws when a persistent field has no column or one of an incompatible kind; columns without a
// field are accepted. It changes nothing, so a packet can be refused while the present data is
// still open.
void TDataSet::CheckBindable(const QList<TFieldDef> &columns) const
{
    if (m_dynamicFields)
        return;  // fields made from the previous packet are rebuilt from the new one
    for (const TField *f : m_fields) {
        if (f->Calculated())
            continue;
        const int c = ColumnIndex(columns, f->FieldName());
        if (c < 0)
            throw EDatabaseError(msgFieldNotFound(f->FieldName()));
        if (!compatible(f->DataType(), columns[c].DataType))
            throw EDatabaseError(QStringLiteral("Tipo incompatível para o campo '%1': esperado %2, recebido %3.")
                                     .arg(f->FieldName(), typeName(f->DataType()),
                                          typeName(columns[c].DataType)));
    }
}

// Works out the column of each field by name, after creating the fields themselves if there are
// none. It needs m_columns to be filled already, and a throw here is cleaned up by the caller's
// catch block.
void TDataSet::BindFields()
{
    if (m_fields.isEmpty()) {
        // No persistent fields: the columns define them (and the definitions), until Close.
        m_dynamicFields = true;
        FieldDefs.clear();
        for (const TFieldDef &d : std::as_const(m_columns)) {
            switch (d.DataType) {
            case TFieldType::ftString:
            case TFieldType::ftFixedChar:
                new TStringField(this, d.Name, d.Size, d.DataType == TFieldType::ftFixedChar);
                break;
            case TFieldType::ftInteger: new TIntegerField(this, d.Name); break;
            case TFieldType::ftFloat: new TFloatField(this, d.Name); break;
            case TFieldType::ftDateTime: new TDateTimeField(this, d.Name); break;
            case TFieldType::ftBoolean: new TBooleanField(this, d.Name); break;
            case TFieldType::ftLargeint: new TField(this, d.Name, TFieldType::ftLargeint); break;
            // This continues the for loop, not the switch, so the append below is skipped too: the
            // column stays in m_columns but gets neither a field nor an entry in FieldDefs.
            case TFieldType::ftUnknown: continue;  // carried along without a field
            }
            FieldDefs.append(d);
        }
    }
    // Rebuilt from empty, because AddField also appends an entry for each field it receives and
    // those would otherwise be counted twice.
    m_fieldCol.clear();
    for (TField *f : std::as_const(m_fields)) {
        int col = -1;
        if (!f->Calculated()) {
            col = ColumnIndex(m_columns, f->FieldName());
            if (col < 0)
                throw EDatabaseError(msgFieldNotFound(f->FieldName()));
        }
        m_fieldCol.append(col);
    }
}

// Does nothing for persistent fields. Once fields were made from columns, it deletes the whole
// field list, including a field added by hand while the dataset was open.
void TDataSet::DestroyDynamicFields()
{
    if (!m_dynamicFields)
        return;
    m_dynamicFields = false;
    const QList<TField *> fields = m_fields;
    for (TField *f : fields)
        delete f;
}

// ---------------------------------------------------------------------------------------------
// Notifications

void TDataSet::SetState(TDataSetState s)
{
    const bool changed = m_state != s;
    m_state = s;
    // The members are checked against the new state, so callers must set the cursor, insert
    // position and edit buffer before calling. Entering dsEdit with an empty buffer, for example,
    // would trip the assertion when there are columns.
    assertCursor(m_state, m_cur, m_rows.size(), m_readRow, m_insertPos, m_editBuf.size(), m_columns.size());
    if (changed)
        NotifyStateChange();
}

void TDataSet::NotifyStateChange()
{
    // Nothing is queued while controls are disabled; EnableControls sends the state that holds at
    // that time.
    if (ControlsDisabled())
        return;
    // A source may be removed by a handler during the loop. The copy keeps the iteration valid,
    // and the contains test skips sources that have left since.
    const QList<TDataSource *> sources = m_dataSources;
    for (TDataSource *ds : sources)
        if (m_dataSources.contains(ds))
            ds->StateChanged(m_state, m_swapping && m_state == TDataSetState::dsInactive);
}

void TDataSet::NotifyDataChange(TField *field)
{
    if (ControlsDisabled())
        return;
    const QList<TDataSource *> sources = m_dataSources;
    for (TDataSource *ds : sources) {
        if (!m_dataSources.contains(ds))
            continue;
        // A field narrows the message to that field; null reports that the cursor or the set of
        // rows changed.
        if (field)
            ds->DataChanged(field);
        else
            ds->DataSetScrolledOrChanged();
    }
}

// Unlike NotifyDataChange, a null field still goes to DataChanged. Edit uses this to refresh the
// current record without announcing a scroll.
void TDataSet::NotifyRecordChange(TField *field)
{
    if (ControlsDisabled())
        return;
    const QList<TDataSource *> sources = m_dataSources;
    for (TDataSource *ds : sources)
        if (m_dataSources.contains(ds))
            ds->DataChanged(field);
}

void TDataSet::DisableControls()
{
    // Calls nest: after two calls to DisableControls, the second EnableControls is the one that
    // resumes notifications.
    ++m_disableCount;
}

void TDataSet::EnableControls()
{
    // A surplus call is ignored, which keeps the count from going below zero.
    if (m_disableCount == 0)
        return;
    if (--m_disableCount > 0)
        return;
    // Each data source compares with the state it last saw, so only a real change is reported.
    NotifyStateChange();
    if (Active())
        NotifyDataChange(nullptr);
}

// ---------------------------------------------------------------------------------------------
// Field values

Variant TDataSet::Cell(const TRecord &r, int col)
{
    // A record may hold fewer values than there are columns; the absent ones read as Null.
    if (col < 0 || col >= r.Count())
        return Variant::Null();
    return r.Value(col);
}

// Chooses the source in a fixed order: calculated buffer for calculated fields, then the read row,
// then the edit buffer, then the current stored row. Whatever has no source, such as an unbound
// field, gives Null.
Variant TDataSet::FieldValue(int index) const
{
    if (index < 0 || index >= m_fields.size())
        return Variant::Null();
    if (m_fields[index]->Calculated()) {
        const QList<Variant> &buf = m_readRow >= 0 ? m_readCalcBuf : m_calcBuf;
        return index < buf.size() ? buf[index] : Variant::Null();
    }
    const int col = index < m_fieldCol.size() ? m_fieldCol[index] : -1;
    if (col < 0)
        return Variant::Null();
    // Tested before the edit buffer, so another row can be read while a record is being edited
    // without showing the half-edited values in it.
    if (m_readRow >= 0 && m_readRow < m_rows.size())
        return Cell(m_rows[m_readRow].Current, col);
    if (IsEditing(m_state))
        return col < m_editBuf.size() ? m_editBuf[col] : Variant::Null();
    if (m_cur >= 0 && m_cur < m_rows.size())
        return Cell(m_rows[m_cur].Current, col);
    return Variant::Null();
}

void TDataSet::SetFieldValue(TField *field, const Variant &v)
{
    const int index = field->Index();
    // A calculated field may be written inside OnCalcFields or while editing. A stored field needs
    // an edit or insert and is refused inside OnCalcFields, so computing a row cannot change its
    // data.
    if (field->Calculated()) {
        if (!m_calculating && !IsEditing(m_state))
            throw EDatabaseError(msgNotEditing());
    } else if (!IsEditing(m_state) || m_calculating) {
        throw EDatabaseError(msgNotEditing());
    }
    if (field->ReadOnly())
        throw EDatabaseError(QStringLiteral("O campo '%1' não pode ser modificado.").arg(field->DisplayLabel()));
    const Variant value = field->Normalize(v);  // a failed conversion changes nothing

    if (field->Calculated()) {
        QList<Variant> &buf = m_readRow >= 0 ? m_readCalcBuf : m_calcBuf;
        if (buf.size() < m_fields.size())
            buf.resize(m_fields.size(), Variant::Null());
        // Written outside OnCalcFields, the value does not mark the record modified, and it lasts
        // until CalculateFields next refills this buffer.
        buf[index] = value;
        if (m_calculating)
            return;  // values computed for a record are not changes of it
    } else {
        const int col = index < m_fieldCol.size() ? m_fieldCol[index] : -1;
        if (col < 0)
            throw EDatabaseError(msgFieldNotFound(field->FieldName()));
        SetReadRow(-1);  // a write concerns the current record: read it again from now on
        if (m_editBuf.size() < m_columns.size())
            m_editBuf.resize(m_columns.size(), Variant::Null());
        m_editBuf[col] = value;
        m_modified = true;
        // Recomputed after each stored write, before anyone is notified, so controls and OnChange
        // see calculated values that match the new content.
        CalculateFields();
    }
    NotifyRecordChange(field);
    if (field->OnChange)
        field->OnChange(field);
}

// Fills the calculated buffer of whichever record fields now read, so m_readRow, the cursor and
// the edit buffer must be in place before the call.
void TDataSet::CalculateFields()
{
    if (m_calcCount == 0)
        return;
    QList<Variant> &buf = m_readRow >= 0 ? m_readCalcBuf : m_calcBuf;
    // Reset first, so a field that the handler leaves alone shows Null and not the value of the
    // previous record.
    buf.fill(Variant::Null(), m_fields.size());
    if (!OnCalcFields || m_calculating)
        return;
    // While the flag is set, writes from the handler go to the calculated buffer without
    // notifications or recursion. The guard clears it even if the handler throws.
    FlagGuard guard(m_calculating);
    OnCalcFields(this);
}

// Takes an index into m_rows, not a display row. An index out of range, by convention -1, returns
// field reads to the current record.
void TDataSet::SetReadRow(int storedRow)
{
    if (storedRow < 0 || storedRow >= m_rows.size()) {
        m_readRow = -1;
        m_readCalcBuf.clear();
        return;
    }
    // Set before the calculation, so that the handler reads the fields of this row and its results
    // go to the read buffer.
    m_readRow = storedRow;
    CalculateFields();
}

int TDataSet::DisplayRowCount() const
{
    if (!Active())
        return 0;
    // A row being inserted is not in m_rows yet but takes up a place on display: 3 stored rows
    // show as 4.
    return int(m_rows.size()) + (m_state == TDataSetState::dsInsert ? 1 : 0);
}

int TDataSet::CurrentDisplayRow() const
{
    if (!Active())
        return -1;
    return m_state == TDataSetState::dsInsert ? m_insertPos : m_cur;
}

void TDataSet::SetDisplayRow(int row)
{
    // The current display row is read without a read row, because its values may be in the edit
    // buffer and a stored index would miss them.
    if (!Active() || row < 0 || row >= DisplayRowCount() || row == CurrentDisplayRow()) {
        SetReadRow(-1);
        return;
    }
    // With A, B, C stored and an insert at 1, the display is A, new, B, C. Display row 2 therefore
    // becomes stored row 1, which is B.
    if (m_state == TDataSetState::dsInsert && row > m_insertPos)
        --row;  // the rows after the one being inserted
    SetReadRow(row);
}

void TDataSet::GotoDisplayRow(int row)
{
    CheckActive();
    SetReadRow(-1);
    if (row < 0 || row >= DisplayRowCount() || row == CurrentDisplayRow())
        return;
    if (m_state == TDataSetState::dsInsert && row > m_insertPos)
        --row;
    // The row is found again by its identity: posting or cancelling the pending row moves indexes.
    const TBookmark target{m_rows[row].Id};
    CheckBrowseMode();
    // With A, B, C stored and an insert at 1, display row 3 is C, stored at 2. After a Post it is
    // stored at 3, and the identity finds it there. If a handler removed it, the cursor is not
    // moved any further.
    const int i = FindBookmark(target);
    if (i >= 0)
        GoTo(i, false, false);
}

// ---------------------------------------------------------------------------------------------
// Open / close

void TDataSet::CheckActive() const
{
    if (!Active())
        throw EDatabaseError(msgClosed());
}

void TDataSet::SetActive(bool active)
{
    if (active)
        Open();
    else
        Close();
}

// The base class has no source of rows, so a descendant must override this. TClientDataSet calls
// it to raise this error when nothing is staged.
void TDataSet::InternalOpen()
{
    throw EDatabaseError(QStringLiteral("Falta o provedor de dados ou o pacote de dados."));
}

void TDataSet::InternalClose()
{
    // Released, not only emptied: a closed list of a million rows gives its index back.
    m_rows = {};
    m_deleted = {};
    m_columns.clear();
    // Persistent fields outlive a close, so each keeps an entry, unbound, until BindFields runs
    // again.
    m_fieldCol.fill(-1, m_fields.size());
    m_calcBuf.clear();
    m_readCalcBuf.clear();
}

// Puts the cursor on the first row, or on none if there are no rows, and drops edit and read
// state. It relies on m_rows being final and leaves the state itself and the notifications to the
// caller.
void TDataSet::ResetCursor()
{
    m_readRow = -1;
    m_readCalcBuf.clear();
    m_editBuf.clear();
    m_insertPos = -1;
    m_modified = false;
    m_cur = m_rows.isEmpty() ? -1 : 0;
    m_bof = true;
    m_eof = m_rows.isEmpty();
    m_calcBuf.fill(Variant::Null(), m_fields.size());
}

void TDataSet::Open()
{
    if (Active())
        return;
    fire(BeforeOpen, this);
    // The state is set after this call, so an InternalOpen that throws leaves the dataset closed.
    // The rows must be there before ResetCursor and CalculateFields look at them.
    InternalOpen();
    ResetCursor();
    CalculateFields();
    SetState(TDataSetState::dsBrowse);
    NotifyDataChange(nullptr);
    fire(AfterOpen, this);
    // IsEmpty is also true for a closed dataset, so an AfterOpen handler that closes it gets no
    // AfterScroll.
    if (!IsEmpty())
        fire(AfterScroll, this);
}

void TDataSet::Close()
{
    if (!Active())
        return;
    fire(BeforeClose, this);
    m_readRow = -1;
    // A pending edit or insert is discarded here without being posted and without cancel events;
    // callers that want to keep it must post first.
    m_editBuf.clear();
    m_insertPos = -1;
    m_modified = false;
    InternalClose();
    m_cur = -1;
    m_bof = m_eof = true;
    // Sources hear of the closing before the next line destroys the dynamic fields they may be
    // showing.
    SetState(TDataSetState::dsInactive);
    DestroyDynamicFields();
    fire(AfterClose, this);
}

// ---------------------------------------------------------------------------------------------
// Editing

void TDataSet::Insert()
{
    BeginInsert(false);
}

void TDataSet::Append()
{
    BeginInsert(true);
}

void TDataSet::BeginInsert(bool append)
{
    CheckActive();
    CheckBrowseMode();
    fire(BeforeInsert, this);
    fire(BeforeScroll, this);
    SetReadRow(-1);
    // Insert goes before the current row and Append after the last: with 5 rows and the cursor at
    // 2, the positions are 2 and 5. An empty dataset gives 0 for both. The cursor itself stays
    // put, so Cancel can return to it.
    m_insertPos = append || m_cur < 0 ? int(m_rows.size()) : m_cur;
    m_editBuf = QList<Variant>(m_columns.size(), Variant::Null());
    m_modified = false;
    m_bof = m_eof = false;
    // The state must be dsInsert before OnNewRecord runs, or the handler's writes of default
    // values would be refused as not editing.
    SetState(TDataSetState::dsInsert);
    CalculateFields();
    try {
        fire(OnNewRecord, this);
    } catch (...) {
        // The row never existed: back to browse on the row that was current.
        m_editBuf.clear();
        m_insertPos = -1;
        m_modified = false;
        m_bof = m_eof = m_rows.isEmpty();
        SetState(TDataSetState::dsBrowse);
        CalculateFields();
        NotifyDataChange(nullptr);
        throw;
    }
    m_modified = false;  // defaults alone do not make the record modified
    NotifyDataChange(nullptr);
    fire(AfterInsert, this);
    fire(AfterScroll, this);
}

void TDataSet::Edit()
{
    // An insert in progress counts as editing too, so Edit leaves it as it is.
    if (IsEditing(m_state))
        return;
    CheckActive();
    CheckBrowseMode();
    // There is no row to edit, so a new one is started, with the insert events instead of the edit
    // events.
    if (m_rows.isEmpty()) {
        Insert();
        return;
    }
    fire(BeforeEdit, this);
    SetReadRow(-1);
    m_editBuf = m_rows[m_cur].Current.Values();
    // A stored record shorter than the column list is padded with Null, which gives the buffer its
    // one value per column.
    m_editBuf.resize(m_columns.size(), Variant::Null());
    m_modified = false;
    SetState(TDataSetState::dsEdit);
    NotifyRecordChange(nullptr);
    fire(AfterEdit, this);
}

// Asks the data sources to hand over input they still hold, before the record is posted or judged
// unmodified. With controls disabled they are not asked, and the buffer counts as it stands.
void TDataSet::UpdateRecord()
{
    if (!IsEditing(m_state))
        throw EDatabaseError(msgNotEditing());
    if (ControlsDisabled())
        return;
    const QList<TDataSource *> sources = m_dataSources;
    for (TDataSource *ds : sources)
        if (m_dataSources.contains(ds))
            ds->UpdateData();
}

void TDataSet::Post()
{
    CheckActive();
    if (!IsEditing(m_state))
        throw EDatabaseError(msgNotEditing());
    UpdateRecord();
    // The record is still in the buffer and the state still an editing one, so a handler that
    // throws here leaves the user in the edit with the values kept.
    fire(BeforePost, this);
    SetReadRow(-1);
    TRecord rec = TRecord::FromValues(m_editBuf);
    if (m_state == TDataSetState::dsEdit) {
        Row &r = m_rows[m_cur];
        // A record equal to the stored one changes neither status nor original. Otherwise, editing
        // 5 to 7 and later to 9 keeps 5 as original, and setting it back to 5 afterwards leaves
        // the row marked modified.
        if (!(rec == r.Current)) {
            // The first change of a stored row keeps its original values; an inserted row that is
            // edited stays inserted.
            if (r.Status == TRowStatus::usUnmodified) {
                r.Original = r.Current;
                r.Status = TRowStatus::usModified;
            }
            r.Current = std::move(rec);
        }
    } else {
        Row r;
        // The identity is given when the row is stored, which is why a row being inserted has no
        // bookmark.
        r.Id = m_nextId++;
        r.Status = TRowStatus::usInserted;
        r.Current = std::move(rec);
        const int pos = qBound(0, m_insertPos, int(m_rows.size()));
        m_rows.insert(pos, std::move(r));
        m_cur = pos;
    }
    m_editBuf.clear();
    m_insertPos = -1;
    m_modified = false;
    m_bof = m_eof = false;
    SetState(TDataSetState::dsBrowse);
    CalculateFields();
    NotifyDataChange(nullptr);
    fire(AfterPost, this);
}

void TDataSet::Cancel()
{
    if (!IsEditing(m_state))
        return;
    fire(BeforeCancel, this);
    SetReadRow(-1);
    const bool wasInsert = m_state == TDataSetState::dsInsert;
    m_editBuf.clear();
    m_insertPos = -1;
    m_modified = false;
    // BeginInsert had cleared both flags, so they are set anew. An edit leaves them alone and
    // needs no repair; its stored row was not touched either.
    if (wasInsert)
        m_bof = m_eof = m_rows.isEmpty();
    SetState(TDataSetState::dsBrowse);
    CalculateFields();
    NotifyDataChange(nullptr);
    fire(AfterCancel, this);
}

void TDataSet::Delete()
{
    CheckActive();
    if (m_state == TDataSetState::dsInsert) {
        Cancel();  // the row was never stored
        return;
    }
    if (m_rows.isEmpty())
        throw EDatabaseError(msgEmpty());
    fire(BeforeDelete, this);
    fire(BeforeScroll, this);
    SetReadRow(-1);
    // Takes the row out of the list, so m_rows.size() below is already the reduced count. If an
    // edit was in progress, its buffer is dropped unposted.
    Row r = m_rows.takeAt(m_cur);
    switch (r.Status) {
    case TRowStatus::usInserted:
        break;  // never reached the server: nothing to log
    // The original values are already saved and are the ones to log; the modified values are
    // dropped.
    case TRowStatus::usModified:
        r.Current = TRecord();
        r.Status = TRowStatus::usDeleted;
        m_deleted.append(std::move(r));
        break;
    case TRowStatus::usUnmodified:
    case TRowStatus::usDeleted:
        r.Original = r.Current;
        r.Current = TRecord();
        r.Status = TRowStatus::usDeleted;
        m_deleted.append(std::move(r));
        break;
    }
    // Deleting index 1 of 3 keeps the cursor at 1, now on the following row. Deleting index 2
    // moves it to 1 and sets Eof, so a loop that deletes until Eof ends instead of going
    // backwards. Deleting a single row leaves -1.
    const bool wasLast = m_cur >= m_rows.size();
    if (wasLast)
        m_cur = int(m_rows.size()) - 1;
    m_editBuf.clear();
    m_modified = false;
    m_bof = m_rows.isEmpty();
    m_eof = m_rows.isEmpty() || wasLast;
    SetState(TDataSetState::dsBrowse);
    CalculateFields();
    NotifyDataChange(nullptr);
    fire(AfterDelete, this);
    fire(AfterScroll, this);
}

// Settles a pending record so that callers can move the cursor or change rows. If Post throws, the
// exception reaches the caller before it has moved anything.
void TDataSet::CheckBrowseMode()
{
    CheckActive();
    if (!IsEditing(m_state))
        return;
    // Done before m_modified is tested, because values handed over by controls can set it.
    UpdateRecord();
    // An insert holding only its OnNewRecord defaults, or an edit that wrote nothing, has nothing
    // to keep: it is cancelled (with its cancel events) rather than posted.
    if (m_modified)
        Post();
    else
        Cancel();
}

// ---------------------------------------------------------------------------------------------
// Navigation

void TDataSet::GoTo(int target, bool bof, bool eof)
{
    // Fired while the cursor is still on the old row, so a handler that throws keeps it there.
    // Callers must be in browse mode and pass a valid index.
    fire(BeforeScroll, this);
    SetReadRow(-1);
    m_cur = target;
    m_bof = bof;
    m_eof = eof;
    assertCursor(m_state, m_cur, m_rows.size(), m_readRow, m_insertPos, m_editBuf.size(), m_columns.size());
    CalculateFields();
    NotifyDataChange(nullptr);
    fire(AfterScroll, this);
}

void TDataSet::First()
{
    CheckActive();
    CheckBrowseMode();
    if (m_rows.isEmpty()) {
        m_bof = m_eof = true;
        return;
    }
    // Runs even when the cursor is already on the first row, so the scroll events fire and the
    // flags are set anew.
    GoTo(0, true, false);
}

void TDataSet::Last()
{
    CheckActive();
    CheckBrowseMode();
    if (m_rows.isEmpty()) {
        m_bof = m_eof = true;
        return;
    }
    GoTo(int(m_rows.size()) - 1, false, true);
}

void TDataSet::Next()
{
    MoveBy(1);
}

void TDataSet::Prior()
{
    MoveBy(-1);
}

int TDataSet::MoveBy(int distance)
{
    CheckActive();
    CheckBrowseMode();
    if (m_rows.isEmpty()) {
        m_bof = m_eof = true;
        return 0;
    }
    if (distance == 0)
        return 0;
    // Added in 64 bits, since a very large distance plus the current index could overflow an int
    // before being clamped.
    const qint64 wanted = qint64(m_cur) + distance;
    const int target = int(qBound<qint64>(0, wanted, m_rows.size() - 1));
    const int moved = target - m_cur;
    // The end flag means that the move was cut short. With 10 rows and the cursor at 8, a distance
    // of 5 moves 1 and sets Eof. A distance of 1 reaches the last row without Eof, and the next
    // call moves 0 and sets it, so a Next loop still visits the last row.
    const bool eof = distance > 0 && moved < distance;
    const bool bof = distance < 0 && moved > distance;
    if (moved == 0) {
        // Nothing moves at the ends: only the end flag is set.
        if (eof)
            m_eof = true;
        if (bof)
            m_bof = true;
        return 0;
    }
    GoTo(target, bof, eof);
    return moved;
}

bool TDataSet::Eof() const
{
    // A closed dataset reports both ends, so a loop testing Eof or Bof does not start.
    return !Active() || m_eof;
}

bool TDataSet::Bof() const
{
    return !Active() || m_bof;
}

// Counts from 1; 0 stands for no stored current row, which includes a row still being inserted.
int TDataSet::RecNo() const
{
    if (!Active() || m_state == TDataSetState::dsInsert || m_cur < 0)
        return 0;
    return m_cur + 1;
}

void TDataSet::SetRecNo(int recNo)
{
    CheckActive();
    CheckBrowseMode();
    if (m_rows.isEmpty())
        return;
    // Out-of-range numbers are clamped: with 5 rows, 9 leads to index 4 and 0 to index 0. If that
    // is the current row, no scroll events fire.
    const int target = qBound(1, recNo, int(m_rows.size())) - 1;
    if (target != m_cur)
        GoTo(target, false, false);
}

int TDataSet::RecordCount() const
{
    return Active() ? int(m_rows.size()) : 0;
}

bool TDataSet::IsEmpty() const
{
    // A pending insert makes the dataset count as not empty, although RecordCount does not include
    // it.
    return !Active() || (m_rows.isEmpty() && m_state != TDataSetState::dsInsert);
}

// ---------------------------------------------------------------------------------------------
// Bookmarks and locate

TBookmark TDataSet::GetBookmark() const
{
    if (!Active() || m_state == TDataSetState::dsInsert || m_cur < 0 || m_cur >= m_rows.size())
        return {};
    // Holds the row's identity and not its index, so it still finds the row after others are
    // inserted or deleted.
    return TBookmark{m_rows[m_cur].Id};
}

int TDataSet::FindBookmark(const TBookmark &b) const
{
    if (!b.IsValid())
        return -1;
    for (int i = 0; i < m_rows.size(); ++i)
        if (m_rows[i].Id == b.Id)
            return i;
    return -1;
}

bool TDataSet::BookmarkValid(const TBookmark &b) const
{
    return Active() && FindBookmark(b) >= 0;
}

void TDataSet::GotoBookmark(const TBookmark &b)
{
    CheckActive();
    // Comes before the search, because posting an insert shifts the indexes. A bookmark that is
    // not found thus throws after the pending record has been settled.
    CheckBrowseMode();
    const int i = FindBookmark(b);
    if (i < 0)
        throw EDatabaseError(QStringLiteral("Registro não encontrado."));
    GoTo(i, false, false);
}

bool TDataSet::Locate(const QString &fields, const Variant &values, TLocateOptions options)
{
    CheckActive();
    QList<TField *> keys;
    for (const QString &name : fields.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QString n = name.trimmed();
        if (!n.isEmpty())
            keys.append(FieldByName(n));
    }
    if (keys.isEmpty())
        throw EDatabaseError(msgFieldNotFound(fields));

    QList<Variant> wanted;
    // One key takes the value as given, and a one-element array is unwrapped below. Two keys, as
    // in "A;B", need an array of exactly two values.
    if (keys.size() == 1 && !(values.IsArray() && values.ArrayLength() == 1)) {
        wanted.append(values);
    } else {
        if (!values.IsArray() || values.ArrayLength() != keys.size())
            throw EDatabaseError(QStringLiteral("O número de valores não corresponde ao número de campos da pesquisa."));
        wanted = values.ToArray();
    }
    // Search values in each field's own kind, converted once (a text that is no number for a
    // numeric field is a conversion error, raised before anything moves).
    const bool caseInsensitive = options & loCaseInsensitive;
    const bool partial = options & loPartialKey;
    QList<Variant> keyValues;
    QList<QString> keyTexts;
    for (int k = 0; k < keys.size(); ++k) {
        TField *f = keys[k];
        const Variant &w = wanted[k];
        if (isText(f->DataType())) {
            const QString s = w.IsNullOrEmpty() ? QString() : w.ToString();
            // An empty search text is stored as Null and matches fields that are null or empty
            // alike.
            keyValues.append(s.isEmpty() ? Variant::Null() : Variant(s));
            keyTexts.append(s);
        } else {
            Variant n = Variant::Null();
            // Blank text for a non-text field means a search for null, and is not passed to
            // Coerce, where it would have to be converted.
            if (!(w.IsNullOrEmpty() || (w.VarType() == TVarType::varString && w.ToString().trimmed().isEmpty())))
                n = f->Coerce(w);
            keyValues.append(n);
            keyTexts.append(QString());
        }
    }

    // Placed after the arguments are checked and before the scan: a bad call leaves the pending
    // edit alone, and a good one searches the rows with that edit settled.
    CheckBrowseMode();

    const auto matches = [&]() {
        for (int k = 0; k < keys.size(); ++k) {
            TField *f = keys[k];
            const Variant v = f->Value();
            const Variant &key = keyValues[k];
            if (key.IsNull()) {
                if (!v.IsNullOrEmpty())
                    return false;
                continue;
            }
            if (v.IsNullOrEmpty())
                return false;
            if (isText(f->DataType())) {
                const QString s = v.ToString();
                const Qt::CaseSensitivity cs = caseInsensitive ? Qt::CaseInsensitive : Qt::CaseSensitive;
                // Partial and case-insensitive matching apply to text alone: "Ma" finds "Maria"
                // with the partial option, while the number 12 does not find 123.
                if (partial ? !s.startsWith(keyTexts[k], cs) : s.compare(keyTexts[k], cs) != 0)
                    return false;
            } else if (f->DataType() == TFieldType::ftBoolean) {
                if (v.ToBool() != key.ToBool())
                    return false;
            } else if (f->DataType() == TFieldType::ftInteger || f->DataType() == TFieldType::ftLargeint) {
                // Compared as 64-bit integers, since doubles would make some large values above
                // 2^53 look equal.
                if (v.ToInt64() != key.ToInt64())
                    return false;
            } else if (v.ToDouble() != key.ToDouble()) {
                // Floats and date-times must be equal as doubles, with no tolerance.
                return false;
            }
        }
        return true;
    };

    int found = -1;
    try {
        // The scan starts at the first row, not at the cursor, and stops at the first match.
        for (int i = 0; i < m_rows.size() && found < 0; ++i) {
            // Field reads now come from row i, with the cursor unmoved and no scroll events. The
            // calculated fields are refreshed next because they may be among the keys.
            m_readRow = i;
            if (m_calcCount > 0)
                CalculateFields();
            if (matches())
                found = i;
        }
    } catch (...) {
        // Field reads must go back to the current record even when a conversion or a handler
        // throws during the scan.
        SetReadRow(-1);
        throw;
    }
    SetReadRow(-1);
    if (found < 0)
        return false;
    GoTo(found, false, false);
    return true;
}

// ---------------------------------------------------------------------------------------------
// TClientDataSet

TClientDataSet::TClientDataSet(QObject *owner, const QString &name) : TDataSet(owner, name) {}

void TClientDataSet::InternalOpen()
{
    // The base call throws, so the lines below run just for staged data.
    if (!m_staged)
        TDataSet::InternalOpen();  // nothing to open on
    m_columns = std::move(m_stagedColumns);
    m_rows = std::move(m_stagedRows);
    m_deleted = std::move(m_stagedDeleted);
    m_stagedColumns.clear();
    m_stagedRows.clear();
    m_stagedDeleted.clear();
    // Staged data serves one open. After a Close, a further Open needs new data from SetData,
    // SetDataPacket or CreateDataSet.
    m_staged = false;
    try {
        BindFields();
    } catch (...) {
        // The rows were already moved in, so a failed binding must release them and any fields
        // made so far. The dataset then stays closed and consistent.
        InternalClose();
        DestroyDynamicFields();
        throw;
    }
    m_calcBuf.fill(Variant::Null(), m_fields.size());
}

void TClientDataSet::CreateDataSet()
{
    Close();
    QList<TFieldDef> columns;
    // Close has already removed fields made from columns, so those left are persistent, and they
    // take precedence over FieldDefs.
    if (!m_fields.isEmpty()) {
        for (const TField *f : std::as_const(m_fields))
            if (!f->Calculated())
                columns.append(TFieldDef{f->FieldName(), f->DataType(), f->Size()});
    } else {
        // Copied, because BindFields clears FieldDefs and refills it from the columns being
        // opened.
        columns = FieldDefs;
    }
    m_stagedColumns = columns;
    m_stagedRows.clear();
    m_stagedDeleted.clear();
    m_staged = true;
    Open();
}

// Removes the rows and the change log together, so the removed rows are not recorded as deletions.
// Columns and fields stay and the dataset remains open.
void TClientDataSet::EmptyDataSet()
{
    CheckBrowseMode();
    m_rows.clear();
    m_deleted.clear();
    ResetCursor();
    assertCursor(m_state, m_cur, m_rows.size(), m_readRow, m_insertPos, m_editBuf.size(), m_columns.size());
    CalculateFields();
    NotifyDataChange(nullptr);
}

// Packs stored rows first and logged deletions after them: 3 rows and 1 deletion give 4 packet
// rows. A pending edit is not included, as the edit buffer is not read. A closed dataset gives an
// empty packet.
TDataPacket TClientDataSet::DataPacket() const
{
    TDataPacket p;
    if (!Active())
        return p;
    p.FieldDefs = m_columns;
    // A column bound to a field travels with the field's kind and size (what writes store).
    for (int i = 0; i < m_fields.size(); ++i) {
        const int col = i < m_fieldCol.size() ? m_fieldCol[i] : -1;
        if (col < 0)
            continue;
        p.FieldDefs[col].DataType = m_fields[i]->DataType();
        p.FieldDefs[col].Size = isText(m_fields[i]->DataType()) ? m_fields[i]->Size() : 0;
    }
    p.Rows.reserve(m_rows.size() + m_deleted.size());
    for (const Row &r : m_rows) {
        TPacketRow pr;
        pr.Status = r.Status;
        pr.Current = r.Current;
        // Original values travel just for modified rows here; an inserted or unmodified row has
        // none to send.
        if (r.Status == TRowStatus::usModified)
            pr.Original = r.Original;
        p.Rows.append(std::move(pr));
    }
    for (const Row &r : m_deleted) {
        TPacketRow pr;
        pr.Status = TRowStatus::usDeleted;
        pr.Original = r.Original;
        p.Rows.append(std::move(pr));
    }
    return p;
}

Variant TClientDataSet::Data() const
{
    if (!Active())
        return Variant::Null();
    return DataPacket().ToVariant();
}

void TClientDataSet::SetData(const Variant &packet)
{
    if (packet.IsNullOrEmpty()) {
        Close();
        return;
    }
    SetDataPacket(TDataPacket::FromVariant(packet));
}

void TClientDataSet::SetData(const Variant &packet, TPacketStreamDecoder &decoded)
{
    if (packet.IsNullOrEmpty()) {
        // The decoder is reset on this path as well, since rows it has already decoded will not be
        // taken.
        decoded.Reset();
        Close();
        return;
    }
    decoded.Finish(packet);
    // Everything that can refuse the packet happens before the current data is touched.
    CheckBindable(decoded.FieldDefs());
    // The definitions are copied out before TakeRows hands the rows over.
    QList<TFieldDef> columns = decoded.FieldDefs();
    QList<Row> rows;
    QList<Row> deleted;
    rows.reserve(decoded.RowCount());
    decoded.TakeRows([&](TPacketRow &&pr) { TakePacketRow(std::move(pr), rows, deleted); });
    Install(std::move(columns), std::move(rows), std::move(deleted));
}

void TClientDataSet::SetDataPacket(TDataPacket packet)
{
    // Everything that can refuse the packet happens before the current data is touched.
    CheckBindable(packet.FieldDefs);
    QList<Row> rows;
    QList<Row> deleted;
    rows.reserve(packet.Rows.size());
    for (TPacketRow &pr : packet.Rows)
        TakePacketRow(std::move(pr), rows, deleted);
    Install(std::move(packet.FieldDefs), std::move(rows), std::move(deleted));
}

// Sorts a packet row into the live or the deleted list, moving its records instead of copying
// them.
void TClientDataSet::TakePacketRow(TPacketRow &&pr, QList<Row> &rows, QList<Row> &deleted)
{
    Row r;
    // Drawn from the same counter that Post uses, so loaded and inserted rows do not share an
    // identity, and bookmarks from earlier data do not match the new rows.
    r.Id = m_nextId++;
    r.Status = pr.Status;
    if (pr.Status == TRowStatus::usDeleted) {
        r.Original = std::move(pr.Original);
        deleted.append(std::move(r));
        return;
    }
    r.Current = std::move(pr.Current);
    if (pr.Status == TRowStatus::usModified)
        r.Original = std::move(pr.Original);
    rows.append(std::move(r));
}

void TClientDataSet::Install(QList<TFieldDef> columns, QList<Row> rows, QList<Row> deleted)
{
    const bool wasActive = Active();
    // Set during the Close alone, so that NotifyStateChange can tell sources that the inactive
    // state is a step in a swap.
    m_swapping = true;
    try {
        Close();
    } catch (...) {
        m_swapping = false;
        throw;
    }
    m_swapping = false;
    // Staged after Close has succeeded, so a handler that stops the closing leaves the old data
    // open and nothing new staged.
    m_stagedColumns = std::move(columns);
    m_stagedRows = std::move(rows);
    m_stagedDeleted = std::move(deleted);
    m_staged = true;
    try {
        Open();
    } catch (...) {
        // Left closed: the state change the handlers were spared is theirs after all.
        if (wasActive && !Active())
            NotifyStateChange();
        throw;
    }
}

// Counts rows, not edits: 2 inserted, 1 modified and 3 deleted give 6. An inserted row that was
// deleted again does not count, as Delete does not log it.
int TClientDataSet::ChangeCount() const
{
    int n = int(m_deleted.size());
    for (const Row &r : m_rows)
        if (r.Status != TRowStatus::usUnmodified)
            ++n;
    return n;
}

// Makes the current values the new baseline, so the next edit of a row saves them as its original.
// Inserted rows become unmodified, and deleting one later is logged. The cursor and a pending edit
// are untouched, and no one is notified.
void TClientDataSet::MergeChangeLog()
{
    for (Row &r : m_rows) {
        r.Status = TRowStatus::usUnmodified;
        r.Original = TRecord();
    }
    m_deleted.clear();
}
