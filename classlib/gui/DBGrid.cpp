/*
 * Draws a dataset as a scrollable grid and edits one cell at a time through a single line edit
 * laid over it. Notifications from the data source arrive through TGridLink and refresh columns,
 * scroll position and editor, while painting points the dataset at each display row in turn and
 * reads the fields. Keys and clicks become column moves, row moves or editor calls, and typed text
 * stays in the editor until UpdateEditorData writes it to the field. Moves therefore write first
 * and change position afterwards, so a refused value keeps the operator in the cell. HideEditor
 * discards what was not written, which makes the order of these two calls important throughout.
 */
#include "DBGrid.h"
#include "Application.h"
#include "Dialogs.h"
#include "EditMask.h"
#include "FieldKeys.h"
#include "FormatSettings.h"
#include "SysUtils.h"
#include <QApplication>
#include <QFocusEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTimer>
#include <algorithm>

namespace {
// Width in pixels of the row marker strip, without the grid line that IndicatorWidth() adds.
constexpr int kIndicator = 11;
constexpr int kButton = 16;

bool isNumeric(const TField *f)
{
    const TFieldType t = f->DataType();
    return t == TFieldType::ftInteger || t == TFieldType::ftLargeint || t == TFieldType::ftFloat;
}

} // namespace

// ---- Columns ------------------------------------------------------------------------------------

TColumnTitle::TColumnTitle(TColumn *column) : m_column(column)
{
    // The first change to the font makes it the title's own; until then EffectiveFont() keeps
    // following the grid's title font.
    m_font.OnChange = [this] {
        m_fontSet = true;
        if (m_column->Grid())
            m_column->Grid()->viewport()->update();
    };
}

QString TColumnTitle::Caption() const
{
    // A caption that was set wins even when it is empty; otherwise the field's label is used, and
    // the bare field name when no field is found.
    if (m_captionSet)
        return m_caption;
    if (const TField *f = m_column->Field())
        return f->DisplayLabel();
    return m_column->FieldName();
}

void TColumnTitle::SetCaption(const QString &c)
{
    m_caption = c;
    m_captionSet = true;
    m_column->Grid()->viewport()->update();
}

TFont &TColumnTitle::Font()
{
    if (!m_fontSet) {
        // First access copies the grid's title font, so that changes start from it.
        auto keep = std::move(m_font.OnChange);
        // The callback is set aside during the copy, so that merely asking for the font does not
        // mark it as changed.
        m_font.Assign(m_column->Grid()->TitleFont());
        m_font.OnChange = std::move(keep);
    }
    return m_font;
}

const TFont &TColumnTitle::EffectiveFont() const
{
    // Reads the grid's font directly instead of copying it, so later changes to the grid's title
    // font still reach titles without their own.
    return m_fontSet ? m_font : m_column->Grid()->m_titleFont;
}

void TColumnTitle::SetAlignment(TAlignment a)
{
    m_alignment = a;
    m_column->Grid()->viewport()->update();
}

QColor TColumnTitle::Color() const
{
    // An invalid colour means none was set, and the title then follows the grid's fixed colour.
    return m_color.isValid() ? m_color : m_column->Grid()->FixedColor();
}

void TColumnTitle::SetColor(const QColor &c)
{
    m_color = c;
    m_column->Grid()->viewport()->update();
}

TColumn::TColumn(TDBGrid *grid) : m_grid(grid), m_title(this)
{
    m_font.OnChange = [this] {
        m_fontSet = true;
        m_grid->viewport()->update();
    };
}

int TColumn::Index() const
{
    return m_grid->Columns().IndexOf(this);
}

void TColumn::SetFieldName(const QString &name)
{
    m_fieldName = name;
    m_grid->ColumnsChanged();
}

TField *TColumn::Field() const
{
    TDataSet *ds = m_grid->DataSet();
    // Looked up by name on every call, so no field pointer is held across a closing or reopening
    // of the dataset. Callers must expect nullptr.
    return (ds && !m_fieldName.isEmpty()) ? ds->FindField(m_fieldName) : nullptr;
}

void TColumn::SetField(TField *f)
{
    SetFieldName(f ? f->FieldName() : QString());
}

int TColumn::TitleWidth() const
{
    const QFontMetrics fm(m_title.EffectiveFont().ToQFont(m_grid->font()));
    // A caption 50 pixels wide gives 58.
    return fm.horizontalAdvance(m_title.Caption()) + 8;   // 2 px of margin and the bevel on each side
}

int TColumn::Width() const
{
    // A negative m_width means no width was set. A width set by code never cuts the title, but one
    // dragged by the operator is taken as it is: with a title needing 58 pixels, SetWidth(40)
    // shows 58 and dragging to 40 shows 40.
    if (m_width >= 0)
        return m_widthByOperator ? m_width : std::max(m_width, TitleWidth());
    const QFontMetrics fm(EffectiveFont().ToQFont(m_grid->font()));
    const TField *f = Field();
    const int chars = f ? f->DisplayWidth() : 10;
    // Without a set width the column fits the field's DisplayWidth in average characters plus 4
    // pixels: 10 characters of 7 pixels give 74, or more if the title needs it.
    return std::max(TitleWidth(), chars * fm.averageCharWidth() + 4);
}

void TColumn::SetWidth(int w)
{
    m_width = std::max(0, w);
    // A width from code ends the operator's claim on the column; mouseMoveEvent calls this too and
    // sets the flag again afterwards.
    m_widthByOperator = false;
    m_grid->ColumnsChanged();
}

TAlignment TColumn::Alignment() const
{
    if (m_alignmentSet)
        return m_alignment;
    const TField *f = Field();
    // Without an explicit alignment numbers stand right and everything else left, including a
    // column with no field.
    return f && isNumeric(f) ? taRightJustify : taLeftJustify;
}

void TColumn::SetAlignment(TAlignment a)
{
    m_alignment = a;
    m_alignmentSet = true;
    m_grid->viewport()->update();
}

void TColumn::SetReadOnly(bool v)
{
    m_readOnly = v;
    m_grid->viewport()->update();
}

void TColumn::SetButtonStyle(TColumnButtonStyle s)
{
    m_buttonStyle = s;
    // The editor is narrower in a column with a button, so an open one has to be fitted again.
    m_grid->PlaceEditor();
    m_grid->viewport()->update();
}

void TColumn::SetVisible(bool v)
{
    m_visible = v;
    m_grid->ColumnsChanged();
}

QColor TColumn::Color() const
{
    return m_color.isValid() ? m_color : m_grid->Color();
}

void TColumn::SetColor(const QColor &c)
{
    m_color = c;
    m_grid->viewport()->update();
}

TFont &TColumn::Font()
{
    if (!m_fontSet) {
        // Same as for the title font: the copy from the grid must not count as a change made to
        // this column.
        auto keep = std::move(m_font.OnChange);
        m_font.Assign(m_grid->Font());
        m_font.OnChange = std::move(keep);
    }
    return m_font;
}

const TFont &TColumn::EffectiveFont() const
{
    return m_fontSet ? m_font : m_grid->Font();
}

TColumn *TDBGridColumns::Add()
{
    // The first column added by code replaces the whole default set, and pointers to the default
    // columns become invalid. From then on RebuildDefault() leaves the list alone until Clear().
    if (!m_custom) {
        m_items.clear();
        m_custom = true;
    }
    m_items.push_back(std::make_unique<TColumn>(m_grid));
    m_grid->ColumnsChanged();
    return m_items.back().get();
}

TColumn *TDBGridColumns::Items(int i) const
{
    return (i >= 0 && i < int(m_items.size())) ? m_items[size_t(i)].get() : nullptr;
}

int TDBGridColumns::IndexOf(const TColumn *c) const
{
    // A linear search by address; -1 tells that the column is not in this list.
    for (size_t i = 0; i < m_items.size(); ++i)
        if (m_items[i].get() == c)
            return int(i);
    return -1;
}

void TDBGridColumns::Delete(int i)
{
    if (i < 0 || i >= Count())
        return;
    // Destroys the column object. ColumnsChanged() then brings the selected column back into range
    // if it was the last one.
    m_items.erase(m_items.begin() + i);
    m_grid->ColumnsChanged();
}

void TDBGridColumns::Clear()
{
    m_items.clear();
    // Dropping the custom flag first is what lets RebuildDefault() work again; the list then
    // follows the dataset's visible fields.
    m_custom = false;
    RebuildDefault(m_grid->DataSet());
    m_grid->ColumnsChanged();
}

void TDBGridColumns::RebuildDefault(TDataSet *ds)
{
    // Columns set up by code survive opening, closing and changing the dataset.
    if (m_custom)
        return;
    m_items.clear();
    if (!ds)
        return;
    for (TField *f : ds->Fields()) {
        if (!f->Visible())
            continue;
        auto c = std::make_unique<TColumn>(m_grid);
        // The name is stored directly because SetFieldName() would lay out the grid once per
        // column while the list is half built. Every caller runs ColumnsChanged() after the
        // rebuild instead.
        c->m_fieldName = f->FieldName();
        m_items.push_back(std::move(c));
    }
}

// ---- The link and the editor --------------------------------------------------------------------

class TGridLink : public TDataLink {
public:
    explicit TGridLink(TDBGrid *g) : m_grid(g) {}
    void ActiveChanged() override
    {
        // Default columns are recreated here, so a TColumn pointer kept from before an open or
        // close is no longer valid.
        m_grid->m_columns.RebuildDefault(m_grid->DataSet());
        // No row has been seen yet, so DataSetChanged() below treats the current row of an open
        // dataset as newly reached.
        m_grid->m_lastRow = -1;
        m_grid->HideEditor();
        m_grid->ColumnsChanged();
        m_grid->DataSetChanged();
    }
    void DataSetChanged() override { m_grid->DataSetChanged(); }
    void RecordChanged(TField *f) override { m_grid->RecordChanged(f); }
    // Only the row marker depends on the edit state, so a repaint is enough and the editor's text
    // is left alone.
    void EditingChanged() override { m_grid->viewport()->update(); }
    void UpdateData() override { m_grid->UpdateEditorData(); }
    bool FocusControl(TField *f) override { return m_grid->FocusControlField(f); }

private:
    TDBGrid *m_grid;
};

// The cell editor. It lives in the viewport and hands its keys, focus and tabs to the grid first,
// so that the grid's handlers see them as if the grid itself had the keyboard; the grid returns
// the keys it leaves over through BaseKey().
class TGridEditor : public QLineEdit {
public:
    explicit TGridEditor(TDBGrid *grid) : QLineEdit(grid->viewport()), m_grid(grid)
    {
        setFrame(false);
        hide();
        // Qt emits textEdited for the operator's changes and not for setText(); m_loading
        // additionally keeps a value being loaded from counting as typing.
        connect(this, &QLineEdit::textEdited, this, [this] {
            if (!m_loading)
                m_grid->EditorEdited();
        });
    }
    void SetMask(const QString &mask)
    {
        // LoadEditor() calls this on each refresh, and an unchanged mask must not disturb what is
        // in the line.
        if (mask == m_mask)
            return;
        m_mask = mask;
        setInputMask(MaskToQtInputMask(mask));
    }
    const QString &Mask() const { return m_mask; }
    void SetValue(const QString &v)
    {
        // The comparison uses the masked form, because displayText() holds the mask's literals and
        // blanks as well.
        const QString shown = m_mask.isEmpty() ? v : FormatMaskText(m_mask, v);
        if (shown == displayText())
            return;  // a refresh to the same text keeps the cursor where the operator types
        m_loading = true;
        setText(shown);
        m_loading = false;
    }
    // With a mask the value is built from displayText(), since text() leaves out the blank
    // positions and MaskTextToValue() would not see where they were.
    QString Value() const { return m_mask.isEmpty() ? text() : MaskTextToValue(m_mask, displayText()); }
    void BaseKey(QKeyEvent *e) { QLineEdit::keyPressEvent(e); }

protected:
    void focusInEvent(QFocusEvent *e) override
    {
        QLineEdit::focusInEvent(e);
        m_grid->QtFocusIn(e->reason());
    }
    bool event(QEvent *e) override
    {
        // The grid gets the first look at the event; one that it claims never reaches the line
        // edit.
        if (m_grid->QtPageKeyOverride(e))
            return true;
        TWinControl::TTabKeyScope tab(e);
        return QLineEdit::event(e);
    }
    // The grid may use Tab to move between cells, and only when it declines does the focus go on
    // along Qt's chain.
    bool focusNextPrevChild(bool next) override { return m_grid->QtTab(next) || QLineEdit::focusNextPrevChild(next); }
    void keyPressEvent(QKeyEvent *e) override { m_grid->QtKeyPress(e); }
    void keyReleaseEvent(QKeyEvent *e) override { m_grid->QtKeyRelease(e); }
    void mousePressEvent(QMouseEvent *e) override
    {
        // When the grid turns the press down, it is swallowed here and the caret does not move.
        if (!m_grid->QtMousePress()) {
            e->accept();
            return;
        }
        QLineEdit::mousePressEvent(e);
        KeepCaretOnEntered(this);
    }
    void mouseReleaseEvent(QMouseEvent *e) override
    {
        QLineEdit::mouseReleaseEvent(e);
        KeepCaretOnEntered(this);
    }

private:
    TDBGrid *m_grid;
    QString m_mask;
    bool m_loading = false;
};

// ---- TDBGrid ------------------------------------------------------------------------------------

TDBGrid::TDBGrid(QWidget *parent)
    : TQtWinControl<QAbstractScrollArea>(parent), m_link(std::make_unique<TGridLink>(this)), m_columns(this)
{
    setFocusPolicy(Qt::StrongFocus);
    // Set on the viewport, the policy reaches its focus proxy, the grid, too: Qt gives the grid no
    // focus on a click (mousePressEvent asks for it); the focus manager's requests are unaffected.
    viewport()->setFocusPolicy(Qt::NoFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_titleFont.OnChange = [this] { viewport()->update(); };
    // The editor is a child of the viewport, so Qt deletes it together with the grid.
    m_editor = new TGridEditor(this);
    SetColor(clWindow);
}

TDBGrid::~TDBGrid() = default;  // the link leaves its data source silently

TDataSource *TDBGrid::DataSource() const
{
    return m_link->DataSource();
}

TDataSet *TDBGrid::DataSet() const
{
    return m_link->DataSet();
}

void TDBGrid::SetDataSource(TDataSource *ds)
{
    m_link->SetDataSource(ds);
    m_columns.RebuildDefault(DataSet());
    // Forgets the row of the previous source; otherwise an equal row number in the new one would
    // look like no movement.
    m_lastRow = -1;
    ColumnsChanged();
    DataSetChanged();
}

void TDBGrid::SetOptions(TDBGridOptions o)
{
    m_options = o;
    // An editor holding unwritten text stays open even if the new options rule out editing,
    // because closing it would discard that text.
    if (!ColumnEditable(m_col) && !m_editorModified)
        HideEditor();
    UpdateScrollBars();
    PlaceEditor();
    viewport()->update();
}

void TDBGrid::SetReadOnly(bool v)
{
    m_readOnly = v;
    // Closing the editor this way discards text that has not been written to the field.
    if (v)
        HideEditor();
}

void TDBGrid::SetFixedColor(const QColor &c)
{
    m_fixedColor = c;
    viewport()->update();
}

int TDBGrid::DefaultRowHeight() const
{
    // A height of zero or less means automatic: the font's height plus 4 pixels.
    return m_rowHeight > 0 ? m_rowHeight : QFontMetrics(font()).height() + 4;
}

void TDBGrid::SetDefaultRowHeight(int h)
{
    m_rowHeight = h;
    UpdateScrollBars();
    PlaceEditor();
    viewport()->update();
}

void TDBGrid::ApplyColor()
{
    TControl::ApplyColor();
    QPalette p = viewport()->palette();
    p.setColor(QPalette::Base, Color());
    p.setColor(QPalette::Window, Color());
    viewport()->setPalette(p);
    viewport()->update();
}

void TDBGrid::ApplyFont()
{
    TControl::ApplyFont();
    UpdateScrollBars();
    // The automatic row height depends on the font, so the scroll range and the editor's place
    // have to be worked out again.
    PlaceEditor();
    viewport()->update();
}

// ---- layout -------------------------------------------------------------------------------------

int TDBGrid::IndicatorWidth() const
{
    // The strip is 12 pixels wide with column lines and 11 without.
    return (m_options & dgIndicator) ? kIndicator + ((m_options & dgColLines) ? 1 : 0) : 0;
}

int TDBGrid::RowStep() const
{
    // The distance from one row's top to the next: a 17 pixel row takes 18 with row lines.
    // Anything that turns rows into pixels or back must use this and not DefaultRowHeight().
    return DefaultRowHeight() + ((m_options & dgRowLines) ? 1 : 0);
}

int TDBGrid::TitleHeight() const
{
    return (m_options & dgTitles) ? RowStep() : 0;
}

int TDBGrid::RowCount() const
{
    const TDataSet *ds = DataSet();
    // Counts display rows, which can differ from RecordCount() while a record is being inserted;
    // MoveToRow() converts between the two.
    return (ds && ds->Active()) ? ds->DisplayRowCount() : 0;
}

int TDBGrid::CurrentRow() const
{
    const TDataSet *ds = DataSet();
    return (ds && ds->Active()) ? ds->CurrentDisplayRow() : -1;
}

int TDBGrid::VisibleRowCount() const
{
    // Counts whole rows only: a viewport of 200 pixels with an 18 pixel title and 18 pixel rows
    // gives 182 / 18 = 10. A row cut off at the bottom is still painted but not counted.
    return std::max(0, (viewport()->height() - TitleHeight()) / std::max(1, RowStep()));
}

int TDBGrid::ColumnX(int column) const
{
    const int line = (m_options & dgColLines) ? 1 : 0;
    // Positions are in viewport coordinates, so a column scrolled off to the left gets an x before
    // the indicator's edge, possibly negative. Hidden columns take no room.
    int x = IndicatorWidth() - horizontalScrollBar()->value();
    for (int i = 0; i < column && i < m_columns.Count(); ++i)
        if (m_columns.Items(i)->Visible())
            x += m_columns.Items(i)->Width() + line;
    return x;
}

QRect TDBGrid::CellRect(int column, int row) const
{
    const TColumn *c = m_columns.Items(column);
    // An empty rectangle is the answer for a hidden or unknown column and for a row outside the
    // view. Only the vertical position is checked: a column scrolled out sideways still gets a
    // rectangle.
    if (!c || !c->Visible() || row < m_top || row >= RowCount())
        return QRect();
    // With an 18 pixel title, an 18 pixel step and m_top at 5, row 7 starts at 18 + 2 * 18 = 54.
    const int y = TitleHeight() + (row - m_top) * RowStep();
    if (y >= viewport()->height())
        return QRect();
    return QRect(ColumnX(column), y, c->Width(), DefaultRowHeight());
}

QRect TDBGrid::TitleRect(int column) const
{
    const TColumn *c = m_columns.Items(column);
    if (!c || !c->Visible() || !(m_options & dgTitles))
        return QRect();
    return QRect(ColumnX(column), 0, c->Width(), DefaultRowHeight());
}

QRect TDBGrid::EditButtonRect() const
{
    const TColumn *c = m_columns.Items(m_col);
    // The button exists only in the current cell of an ellipsis column, and only while the grid
    // has the focus or its editor is meant to show permanently.
    if (!c || c->ButtonStyle() != cbsEllipsis || !(Focused() || (m_options & dgAlwaysShowEditor)))
        return QRect();
    const QRect cell = CellRect(m_col, CurrentRow());
    if (cell.isNull())
        return QRect();
    const int w = std::min(kButton, cell.width());
    // QRect::right() is the last pixel inside, hence the + 1: a cell from 100 to 179 gets its 16
    // pixel button at 164 to 179.
    return QRect(cell.right() - w + 1, cell.top(), w, cell.height());
}

bool TDBGrid::HitCell(const QPoint &p, int &column, int &row) const
{
    if (p.y() < TitleHeight() || p.x() < IndicatorWidth())
        return false;
    // The row is already stored when a later test fails, so callers may use the results only when
    // true is returned.
    row = m_top + (p.y() - TitleHeight()) / std::max(1, RowStep());
    if (row >= RowCount())
        return false;
    for (int i = 0; i < m_columns.Count(); ++i) {
        const QRect r = CellRect(i, row);
        // The extra pixel on the right takes in the grid line after the cell, so that a click on
        // the line still finds a cell.
        if (!r.isNull() && p.x() >= r.left() && p.x() <= r.right() + 1) {
            column = i;
            return true;
        }
    }
    return false;
}

bool TDBGrid::HitTitle(const QPoint &p, int &column) const
{
    if (!(m_options & dgTitles) || p.y() >= TitleHeight())
        return false;
    for (int i = 0; i < m_columns.Count(); ++i) {
        const QRect r = TitleRect(i);
        if (!r.isNull() && p.x() >= r.left() && p.x() <= r.right() + 1) {
            column = i;
            return true;
        }
    }
    return false;
}

int TDBGrid::HitColumnBorder(const QPoint &p) const
{
    if (!(m_options & dgTitles) || p.y() >= TitleHeight())
        return -1;
    for (int i = 0; i < m_columns.Count(); ++i) {
        const QRect r = TitleRect(i);
        // The grip reaches 2 pixels to each side of the border: with right() at 99 it covers x
        // from 98 to 102. For narrow columns whose grips overlap, the left column wins.
        if (!r.isNull() && std::abs(p.x() - (r.right() + 1)) <= 2)
            return i;
    }
    return -1;
}

int TDBGrid::NextVisibleColumn(int from, bool forward) const
{
    // Looks strictly beyond the given column; -1 means there is no visible column in that
    // direction.
    for (int i = from + (forward ? 1 : -1); i >= 0 && i < m_columns.Count(); i += forward ? 1 : -1)
        if (m_columns.Items(i)->Visible())
            return i;
    return -1;
}

void TDBGrid::UpdateScrollBars()
{
    const int rows = RowCount();
    const int vis = std::max(1, VisibleRowCount());
    const int maxTop = std::max(0, rows - vis);
    // With 50 rows of which 10 fit, m_top can be at most 40, so the last page stays filled after
    // rows disappear or the grid grows.
    m_top = std::clamp(m_top, 0, maxTop);
    QScrollBar *v = verticalScrollBar();
    // m_top leads and the bar follows here; without the block, setting the bar would come back
    // through scrollContentsBy() in the middle of the update.
    v->blockSignals(true);
    v->setRange(0, maxTop);
    v->setPageStep(vis);
    v->setValue(m_top);
    v->blockSignals(false);
    const int line = (m_options & dgColLines) ? 1 : 0;
    int total = 0;
    for (int i = 0; i < m_columns.Count(); ++i)
        if (m_columns.Items(i)->Visible())
            total += m_columns.Items(i)->Width() + line;
    const int avail = std::max(0, viewport()->width() - IndicatorWidth());
    QScrollBar *h = horizontalScrollBar();
    // Signals stay on for this bar: if a smaller range forces its value down, scrollContentsBy()
    // has to move the editor and repaint.
    h->setRange(0, std::max(0, total - avail));
    h->setPageStep(std::max(1, avail));
}

void TDBGrid::EnsureCurrentVisible()
{
    const int cur = CurrentRow();
    const int vis = std::max(1, VisibleRowCount());
    if (cur >= 0) {
        if (cur < m_top)
            m_top = cur;
        else if (cur >= m_top + vis)
            m_top = cur - vis + 1;
    }
    UpdateScrollBars();
}

void TDBGrid::EnsureColumnVisible(int column)
{
    const TColumn *c = m_columns.Items(column);
    if (!c)
        return;
    QScrollBar *h = horizontalScrollBar();
    // ColumnX() already has the scroll value subtracted; adding it back gives the column's place
    // in the unscrolled contents, which is what the bar counts in.
    const int left = ColumnX(column) + h->value() - IndicatorWidth();
    const int avail = std::max(0, viewport()->width() - IndicatorWidth());
    if (left < h->value())
        h->setValue(left);
    else if (left + c->Width() > h->value() + avail)
        h->setValue(std::min(left, left + c->Width() - avail));
}

void TDBGrid::ColumnsChanged()
{
    // Keeps the selected column in range after columns went away. With no columns it is 0, and
    // Items(0) then returns nullptr, which the users of m_col check for.
    if (m_col >= m_columns.Count())
        m_col = std::max(0, m_columns.Count() - 1);
    UpdateScrollBars();
    PlaceEditor();
    viewport()->update();
}

void TDBGrid::resizeEvent(QResizeEvent *e)
{
    TQtWinControl<QAbstractScrollArea>::resizeEvent(e);
    // A smaller viewport could leave the current row below its lower edge.
    EnsureCurrentVisible();
    PlaceEditor();
}

void TDBGrid::scrollContentsBy(int, int)
{
    // This is where the operator's scrolling becomes m_top. Nothing is shifted on screen; the
    // whole viewport is painted again.
    m_top = verticalScrollBar()->value();
    PlaceEditor();
    viewport()->update();
}

// ---- painting -----------------------------------------------------------------------------------

void TDBGrid::DefaultDrawColumnCell(const QRect &rect, int, TColumn *column, TGridDrawState)
{
    m_canvas.FillRect(rect);
    const TField *f = column ? column->Field() : nullptr;
    if (!f)
        return;
    // Gives the text of the row being painted and not of the current record, because paintEvent()
    // has called SetDisplayRow() before.
    const QString text = f->DisplayText();
    const int w = m_canvas.TextWidth(text);
    int x = rect.left() + 2;
    // With the cell's last pixel at 179 and a text 40 wide, the text starts at 137. Text wider
    // than the cell starts left of it.
    if (column->Alignment() == taRightJustify)
        x = rect.right() - 2 - w;
    else if (column->Alignment() == taCenter)
        x = rect.left() + (rect.width() - w) / 2;
    m_canvas.TextRect(rect, x, rect.top() + 2, text);
}

void TDBGrid::PaintTitle(QPainter &p, int column)
{
    TColumn *c = m_columns.Items(column);
    const QRect r = TitleRect(column);
    if (r.isNull())
        return;
    p.fillRect(r, c->Title().Color());
    p.setPen(clWhite);
    p.drawLine(r.topLeft(), r.topRight());
    p.drawLine(r.topLeft(), r.bottomLeft());
    p.setPen(clGray);
    p.drawLine(r.bottomLeft(), r.bottomRight());
    p.drawLine(r.topRight(), r.bottomRight());
    const TFont &tf = c->Title().EffectiveFont();
    p.save();
    // Keeps a long caption from painting over the bevel or the neighbouring title.
    p.setClipRect(r.adjusted(1, 1, -1, -1));
    p.setFont(tf.ToQFont(font()));
    p.setPen(tf.Color());
    const TAlignment a = c->Title().Alignment();
    const Qt::Alignment h = a == taCenter ? Qt::AlignHCenter : a == taRightJustify ? Qt::AlignRight : Qt::AlignLeft;
    p.drawText(r.adjusted(2, 0, -2, 0), int(h | Qt::AlignVCenter), c->Title().Caption());
    p.restore();
}

void TDBGrid::PaintIndicator(QPainter &p, int row, const QRect &r)
{
    p.fillRect(r, m_fixedColor);
    p.setPen(clGray);
    p.drawLine(r.topRight(), r.bottomRight());
    // Only the current row carries a mark: a star while inserting, an I-shaped caret while
    // editing, otherwise a triangle.
    if (row != CurrentRow())
        return;
    const TDataSet *ds = DataSet();
    p.save();
    p.setPen(clBlack);
    p.setBrush(clBlack);
    const QPoint c = r.center();
    if (ds && ds->State() == TDataSetState::dsInsert) {
        p.drawText(r, Qt::AlignCenter, QStringLiteral("*"));
    } else if (ds && ds->State() == TDataSetState::dsEdit) {
        p.drawLine(c.x(), r.top() + 3, c.x(), r.bottom() - 3);
        p.drawLine(c.x() - 2, r.top() + 3, c.x() + 2, r.top() + 3);
        p.drawLine(c.x() - 2, r.bottom() - 3, c.x() + 2, r.bottom() - 3);
    } else {
        const QPoint tri[3] = {QPoint(c.x() - 2, c.y() - 4), QPoint(c.x() + 2, c.y()), QPoint(c.x() - 2, c.y() + 4)};
        p.drawPolygon(tri, 3);
    }
    p.restore();
}

void TDBGrid::PaintEditButton(QPainter &p, const QRect &r)
{
    p.fillRect(r, clBtnFace);
    p.setPen(clWhite);
    p.drawLine(r.topLeft(), r.topRight());
    p.drawLine(r.topLeft(), r.bottomLeft());
    p.setPen(clGray);
    p.drawLine(r.bottomLeft(), r.bottomRight());
    p.drawLine(r.topRight(), r.bottomRight());
    p.setPen(clBlack);
    const QPoint c = r.center();
    for (int dx : {-3, 0, 3})
        p.drawPoint(c.x() + dx, c.y() + 2);
}

void TDBGrid::paintEvent(QPaintEvent *)
{
    QPainter p(viewport());
    const QRect area = viewport()->rect();
    p.fillRect(area, Color());
    const bool colLines = m_options & dgColLines;
    const bool rowLines = m_options & dgRowLines;
    const QColor lineColor = clSilver;

    if (m_options & dgTitles) {
        if (m_options & dgIndicator)
            p.fillRect(QRect(0, 0, IndicatorWidth(), TitleHeight()), m_fixedColor);
        p.save();
        // Titles scrolled to the left must not paint over the corner above the row marker.
        p.setClipRect(QRect(IndicatorWidth(), 0, area.width(), TitleHeight()));
        for (int i = 0; i < m_columns.Count(); ++i)
            PaintTitle(p, i);
        p.restore();
    }

    TDataSet *ds = DataSet();
    if (!ds || !ds->Active())
        return;
    const int rows = RowCount();
    const int cur = CurrentRow();
    const bool focused = Focused();
    // Holds the first exception from drawing, so that the painting can be finished and the painter
    // released before anything is reported.
    std::exception_ptr failure;
    m_canvas.Begin(&p, font());
    p.save();
    p.setClipRect(QRect(IndicatorWidth(), TitleHeight(), area.width(), area.height()));
    for (int r = m_top; r < rows; ++r) {
        const int y = TitleHeight() + (r - m_top) * RowStep();
        if (y >= area.height())
            break;
        // From here the fields deliver row r instead of the current record. It has to be taken
        // back with -1 before other code reads the dataset; exceptions from the drawing calls are
        // caught below so that this point is reached.
        ds->SetDisplayRow(r);
        for (int c = 0; c < m_columns.Count(); ++c) {
            TColumn *col = m_columns.Items(c);
            const QRect rect = CellRect(c, r);
            if (rect.isNull() || rect.right() < IndicatorWidth() || rect.left() > area.right())
                continue;
            const bool selected = r == cur && ((m_options & dgRowSelect) || c == m_col);
            const int state = (selected ? gdSelected : 0) | (selected && focused ? gdFocused : 0);
            // A grid without the focus shows its selection only with dgAlwaysShowSelection.
            const bool highlight = selected && (focused || (m_options & dgAlwaysShowSelection));
            m_canvas.Font().Assign(col->EffectiveFont());
            // Without a callback, the colour change on the next line cannot run a handler that
            // belongs to somebody else's font.
            m_canvas.Font().OnChange = nullptr;
            m_canvas.Font().SetColor(highlight ? clHighlightText : col->EffectiveFont().Color());
            m_canvas.Brush().SetStyle(bsSolid);
            m_canvas.Brush().SetColor(highlight ? clHighlight : col->Color());
            try {
                // The handler draws over the default picture, and replaces it only when default
                // drawing is off.
                if (m_defaultDrawing)
                    DefaultDrawColumnCell(rect, c, col, state);
                // After the first failure the handler is not called again in this pass, while the
                // remaining cells still get their default drawing.
                if (OnDrawColumnCell && !failure)
                    OnDrawColumnCell(this, rect, c, col, state);
            } catch (...) {
                if (!failure)
                    failure = std::current_exception();
            }
            if (colLines) {
                p.setPen(lineColor);
                // One pixel longer with row lines, so that the corner where the two lines meet is
                // filled.
                p.drawLine(rect.right() + 1, rect.top(), rect.right() + 1, rect.bottom() + (rowLines ? 1 : 0));
            }
            if (rowLines) {
                p.setPen(lineColor);
                p.drawLine(rect.left(), rect.bottom() + 1, rect.right() + 1, rect.bottom() + 1);
            }
        }
        ds->SetDisplayRow(-1);
        if (r == cur) {
            // Painted after all cells of the row, as it lies on top of one of them.
            const QRect button = EditButtonRect();
            if (!button.isNull())
                PaintEditButton(p, button);
        }
    }
    ds->SetDisplayRow(-1);
    p.restore();
    // The markers come after restore(), because the clip used for the cells leaves out their
    // strip.
    if (m_options & dgIndicator) {
        for (int r = m_top; r < rows; ++r) {
            const int y = TitleHeight() + (r - m_top) * RowStep();
            if (y >= area.height())
                break;
            PaintIndicator(p, r, QRect(0, y, kIndicator, DefaultRowHeight()));
        }
    }
    m_canvas.End();

    // A failing paint handler is reported once, after the painting, not from inside it.
    if (failure) {
        QString text;
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception &e) {
            text = QString::fromUtf8(e.what());
        } catch (...) {
            text = QStringLiteral("?");
        }
        // A failing handler fails again on every repaint, and closing the error dialog causes one.
        // Comparing with the last message stops that loop; a pass without failure clears it, so a
        // later failure is shown again.
        if (text != m_lastPaintError) {
            m_lastPaintError = text;
            // Runs from the event loop once painting is over. The captured pointer keeps the
            // exception alive, and with the grid as context the call is dropped if the grid is
            // destroyed first.
            QTimer::singleShot(0, this, [failure] { ShowException(failure); });
        }
    } else {
        m_lastPaintError.clear();
    }
}

// ---- behaviour ----------------------------------------------------------------------------------

bool TDBGrid::CanEditDataSet() const
{
    const TDataSet *ds = DataSet();
    return ds && ds->Active() && !m_readOnly && (m_options & dgEditing);
}

bool TDBGrid::ColumnEditable(int column) const
{
    // Row selection shows no single cell as selected, so it rules out editing in every column.
    if (!CanEditDataSet() || (m_options & dgRowSelect))
        return false;
    const TColumn *c = m_columns.Items(column);
    const TField *f = c ? c->Field() : nullptr;
    return c && f && !c->ReadOnly() && !f->ReadOnly() && !f->Calculated();
}

bool TDBGrid::CanAppend() const
{
    const TDataSet *ds = DataSet();
    // CanEditDataSet() has to come first, since it makes sure there is an open dataset before the
    // source and ds are used. A new row nobody has filled in blocks a further one, so holding the
    // Down key does not pile up blank rows.
    return CanEditDataSet() && DataSource()->AutoEdit() &&
           !(ds->State() == TDataSetState::dsInsert && !ds->Modified() && !m_editorModified);
}

bool TDBGrid::CanTabWithin(bool forward) const
{
    if (NextVisibleColumn(m_col, forward) >= 0)
        return true;
    const int cur = CurrentRow();
    // False lets Tab leave the grid: forward from the last cell when no row can be added, backward
    // from the first cell of the first row.
    if (forward)
        return cur < RowCount() - 1 || CanAppend();
    return cur > 0;
}

TField *TDBGrid::SelectedField() const
{
    const TColumn *c = m_columns.Items(m_col);
    return c ? c->Field() : nullptr;
}

void TDBGrid::SetSelectedField(TField *f)
{
    // Goes by the first column showing the field. A null field, or one without a column, leaves
    // the selection unchanged.
    for (int i = 0; i < m_columns.Count(); ++i)
        if (m_columns.Items(i)->Field() == f && f) {
            SetSelectedIndex(i);
            return;
        }
}

void TDBGrid::SetSelectedIndex(int i)
{
    MoveToColumn(i);
}

void TDBGrid::ColEnter()
{
    EnsureColumnVisible(m_col);
    if (OnColEnter)
        OnColEnter(this);
    // A cell entered is not being edited yet: its text is selected, so typing replaces it.
    if ((m_options & dgAlwaysShowEditor) && Focused() && ColumnEditable(m_col))
        ShowEditor(true);
    viewport()->update();
}

void TDBGrid::LeaveColumn()
{
    // While this is set, a column change made by the exit handler goes through
    // SelectColumnQuietly() and does not start a second exit. Callers must look at
    // m_colChangedInExit afterwards.
    m_inColExit = true;
    m_colChangedInExit = false;
    try {
        // The text is written before the handler runs, so OnColExit sees the field's new value. An
        // exception from either one leaves the grid in its old column.
        UpdateEditorData();
        if (OnColExit)
            OnColExit(this);
    } catch (...) {
        m_inColExit = false;
        viewport()->update();
        throw;
    }
    m_inColExit = false;
}

void TDBGrid::MoveToColumn(int column)
{
    const TColumn *c = m_columns.Items(column);
    // The selected column is refused too, so setting it again runs neither the exit nor the enter
    // event.
    if (!c || !c->Visible() || column == m_col)
        return;
    if (m_inColExit) {
        SelectColumnQuietly(column);
        return;
    }
    LeaveColumn();
    if (m_colChangedInExit)
        return;  // the exit handler chose the column itself
    // Runs only after LeaveColumn() has written the text, which closing the editor would lose.
    HideEditor();
    m_col = column;
    ColEnter();
}

void TDBGrid::SelectColumnQuietly(int column)
{
    if (column == m_col)
        return;
    if (m_inColExit)
        m_colChangedInExit = true;
    else
        UpdateEditorData();
    HideEditor();
    m_col = column;
    ColEnter();
}

void TDBGrid::MoveToRow(int row)
{
    TDataSet *ds = DataSet();
    if (!ds || !ds->Active())
        return;
    const int cur = CurrentRow();
    row = std::clamp(row, 0, std::max(0, RowCount() - 1));
    if (row == cur)
        return;
    // Pending text belongs to the record being left, so it is written before the dataset moves; if
    // the field refuses it, the move does not happen.
    UpdateEditorData();
    const bool inserting = ds->State() == TDataSetState::dsInsert;
    // Taken before the edit state ends, to tell below whether the inserted record was kept or
    // abandoned.
    const int countBefore = ds->RecordCount();
    ds->CheckBrowseMode();
    int stored = row;
    // Display rows include the row being inserted. With 5 records and a blank row at 2, display
    // row 4 is the fourth record; once the blank row is dropped its index is 3, and record number
    // 4 is chosen. An unchanged count shows that it was dropped.
    if (inserting && ds->RecordCount() == countBefore && row > cur)
        --stored;  // the abandoned row is gone: the rows after it moved up
    // The abandoned row may have been the only one.
    if (ds->IsEmpty())
        return;
    stored = std::clamp(stored, 0, ds->RecordCount() - 1);
    ds->SetRecNo(stored + 1);
}

void TDBGrid::MoveRows(int delta)
{
    const int cur = CurrentRow();
    if (cur < 0)
        return;
    // MoveToRow() limits the target, so a page step past either end stops at the first or last
    // row.
    MoveToRow(cur + delta);
}

void TDBGrid::AppendIfAtEnd()
{
    TDataSet *ds = DataSet();
    if (!ds || !ds->Active())
        return;
    // In an empty dataset this compares -1 with -1, so it goes on to append the first record.
    if (CurrentRow() < RowCount() - 1) {
        MoveRows(1);
        return;
    }
    if (!CanAppend())
        return;
    UpdateEditorData();
    ds->Append();
}

void TDBGrid::TabMove(bool forward)
{
    const int next = NextVisibleColumn(m_col, forward);
    if (next >= 0) {
        MoveToColumn(next);
        return;
    }
    // Tab is leaving the row, so the column's exit has to succeed before the record changes.
    LeaveColumn();
    if (m_colChangedInExit)
        return;
    HideEditor();
    if (forward)
        AppendIfAtEnd();
    else
        MoveRows(-1);
    // Forward lands on the first visible column of the new row; backward the loop runs to its end
    // and lands on the last.
    int wrap = -1;
    for (int i = 0; i < m_columns.Count(); ++i)
        if (m_columns.Items(i)->Visible()) {
            if (forward) {
                wrap = i;
                break;
            }
            wrap = i;
        }
    if (wrap >= 0 && wrap != m_col) {
        // Set directly because LeaveColumn() has already run the exit; MoveToColumn() would run it
        // a second time.
        m_col = wrap;
        ColEnter();
    }
}

void TDBGrid::DeleteCurrent()
{
    TDataSet *ds = DataSet();
    if (!ds || !ds->Active() || m_readOnly || ds->IsEmpty())
        return;
    if ((m_options & dgConfirmDelete) &&
        MessageDlg(QStringLiteral("Excluir registro?"), TMsgDlgType::mtConfirmation, mbOK | mbCancel, 0) != mrOk)
        return;
    // Discards pending text first, so that it cannot end up in the record that takes the deleted
    // one's place.
    HideEditor();
    ds->Delete();
}

bool TDBGrid::EnsureEditing()
{
    if (!ColumnEditable(m_col))
        return false;
    TDataSet *ds = DataSet();
    if (IsEditing(ds))
        return true;
    if (!DataSource()->AutoEdit())
        return false;
    m_link->Edit();
    // Asked again because the edit may be refused without an exception. One thrown on the way
    // passes to the caller.
    return IsEditing(ds);
}

bool TDBGrid::EditorMode() const
{
    // isHidden() tells whether the editor itself was hidden. Unlike isVisible() it still counts as
    // open when the form or page around the grid is not showing.
    return m_editor && !m_editor->isHidden();
}

void TDBGrid::SetEditorMode(bool v)
{
    if (v)
        ShowEditor(false);
    else {
        // If the field refuses the text, the exception leaves the editor open with the text still
        // in it.
        UpdateEditorData();
        HideEditor();
    }
}

QLineEdit *TDBGrid::InplaceEditor() const
{
    return m_editor;
}

void TDBGrid::LoadEditor()
{
    const TField *f = SelectedField();
    m_editor->SetMask(f ? f->EditMask() : QString());
    const bool text = f && (f->DataType() == TFieldType::ftString || f->DataType() == TFieldType::ftFixedChar);
    // Only text fields with a size limit the typing; 32767 is the line edit's own default.
    const int limit = text && f->Size() > 0 ? f->Size() : 32767;
    // With a mask the length follows from the mask, so the limit is left alone.
    if (m_editor->Mask().isEmpty() && m_editor->maxLength() != limit)
        m_editor->setMaxLength(limit);   // Qt drops the selection on every change of the limit
    m_editor->SetValue(f ? f->Text() : QString());
    m_editorModified = false;
}

void TDBGrid::PlaceEditor()
{
    if (!EditorMode())
        return;
    QRect r = CellRect(m_col, CurrentRow());
    if (r.isNull()) {
        m_editor->hide();
        return;
    }
    const TColumn *c = m_columns.Items(m_col);
    // Leaves room for the button: an 80 pixel cell gets an editor 64 wide.
    if (c && c->ButtonStyle() == cbsEllipsis)
        r.setRight(r.right() - std::min(kButton, r.width()));
    m_editor->setGeometry(r);
    QPalette pal = m_editor->palette();
    pal.setColor(QPalette::Base, c ? c->Color() : Color());
    pal.setColor(QPalette::Text, c ? c->EffectiveFont().Color() : clWindowText);
    m_editor->setPalette(pal);
    if (c)
        m_editor->setFont(c->EffectiveFont().ToQFont(font()));
}

void TDBGrid::ShowEditor(bool selectAll)
{
    if (!ColumnEditable(m_col) || CurrentRow() < 0)
        return;
    // The field is loaded only when the editor opens; a call while it is open keeps the text being
    // typed.
    if (!EditorMode()) {
        LoadEditor();
        m_editor->show();
    }
    PlaceEditor();
    // A grid that shows its editor permanently must not pull the focus away from another control.
    if (Focused())
        m_editor->setFocus(Qt::OtherFocusReason);
    if (selectAll)
        m_editor->selectAll();
    viewport()->update();
}

void TDBGrid::HideEditor()
{
    if (!EditorMode())
        return;
    // The focus goes to the grid before hiding, because Qt would otherwise pass it on to another
    // widget and the grid would be left.
    if (m_editor->hasFocus())
        setFocus(Qt::OtherFocusReason);
    m_editor->hide();
    // The text is given up here; callers that want to keep it run UpdateEditorData() first.
    m_editorModified = false;
    viewport()->update();
}

void TDBGrid::EditorEdited()
{
    if (!IsEditing(DataSet())) {
        // Changed without a key (pasted): edit first, keeping what the operator put in.
        const QString value = m_editor->Value();
        bool editing = false;
        Dispatch([&] { editing = EnsureEditing(); });
        if (!editing) {
            // Editing was refused, so the field's own text is put back in place of the pasted one.
            LoadEditor();
            return;
        }
        m_editor->SetValue(value);
    }
    m_editorModified = true;
}

void TDBGrid::UpdateEditorData()
{
    if (!EditorMode() || !m_editorModified)
        return;
    TField *f = SelectedField();
    if (!f)
        return;
    const QString &mask = m_editor->Mask();
    // An entirely blank mask is accepted, as that is how a field is emptied; a partly filled one
    // is refused and stays in the editor.
    if (!mask.isEmpty() && !MaskIsBlank(mask, m_editor->displayText()) &&
        !MaskIsComplete(mask, m_editor->displayText()))
        throw Exception(MaskInvalidInputMessage());
    // The text still counts as modified during this call, so RecordChanged() does not reload the
    // editor halfway. If the field throws, the flag stays set and the text can be corrected.
    f->SetText(m_editor->Value());
    m_editorModified = false;
    // Setting the field can run code that closes the editor, so this is asked again. Reloading
    // shows the text as the field now gives it.
    if (EditorMode())
        LoadEditor();
}

void TDBGrid::DataSetChanged()
{
    const int row = CurrentRow();
    // On another row the editor's text no longer belongs to the record: it is closed, or reloaded
    // if it is meant to stay. On the same row only an untouched editor is refreshed, so typing
    // survives a refresh.
    if (row != m_lastRow) {
        if (!(m_options & dgAlwaysShowEditor))
            HideEditor();
        else if (EditorMode()) {
            LoadEditor();
            m_editor->selectAll();
        }
        m_lastRow = row;
    } else if (EditorMode() && !m_editorModified) {
        LoadEditor();
    }
    if (!IsEditing(DataSet()) && EditorMode() && !ColumnEditable(m_col))
        HideEditor();
    EnsureCurrentVisible();
    PlaceEditor();
    viewport()->update();
}

void TDBGrid::RecordChanged(TField *f)
{
    // Another field's change leaves the editor alone, a null field stands for the whole record,
    // and text being typed is never overwritten.
    if (EditorMode() && !m_editorModified && (!f || f == SelectedField()))
        LoadEditor();
    viewport()->update();
}

bool TDBGrid::FocusControlField(TField *f)
{
    if (!f)
        return false;
    int column = -1;
    for (int i = 0; i < m_columns.Count(); ++i)
        if (m_columns.Items(i)->Visible() && m_columns.Items(i)->Field() == f) {
            column = i;
            break;
        }
    if (column < 0)
        return false;
    // Goes to the column without running OnColExit, since it is the program and not the operator
    // that moves.
    SelectColumnQuietly(column);
    if (CanFocus())
        SetFocus();
    return true;
}

void TDBGrid::EditButtonClick()
{
    if (OnEditButtonClick)
        OnEditButtonClick(this);
}

// ---- keys, focus, mouse -------------------------------------------------------------------------

void TDBGrid::BaseKeyPress(QKeyEvent *e)
{
    // Keys left over by the handlers go to the open editor even if the grid received them. That is
    // how the character for which KeyPress() has just opened the editor gets into it.
    if (EditorMode())
        m_editor->BaseKey(e);
    else
        TQtWinControl<QAbstractScrollArea>::BaseKeyPress(e);
}

void TDBGrid::KeyDown(Word &Key, TShiftState Shift)
{
    TWinControl::KeyDown(Key, Shift);
    // A handler that set the key to 0 has dealt with it. The cases below do the same, mostly
    // before they act, so that the key stays consumed even when the action throws.
    if (Key == 0)
        return;
    const bool ctrl = Shift.Contains(ssCtrl);
    const bool editor = EditorMode();
    TDataSet *ds = DataSet();
    switch (Key) {
    case VK_DELETE:
        if (ctrl) {
            Key = 0;
            DeleteCurrent();
        } else if (!editor || !EnsureEditing()) {
            Key = 0;
        }
        break;
    case VK_BACK:
        if (editor && !EnsureEditing())
            Key = 0;
        break;
    case VK_UP:
        Key = 0;
        MoveRows(-1);
        break;
    case VK_DOWN:
        Key = 0;
        AppendIfAtEnd();
        break;
    case VK_PRIOR:
        Key = 0;
        MoveRows(-std::max(1, VisibleRowCount()));
        break;
    case VK_NEXT:
        Key = 0;
        MoveRows(std::max(1, VisibleRowCount()));
        break;
    case VK_HOME:
    case VK_END: {
        // Remembered because Key is cleared before the direction is used.
        const bool home = Key == VK_HOME;
        if (ctrl) {
            Key = 0;
            if (RowCount() > 0)
                MoveToRow(home ? 0 : RowCount() - 1);
        } else if (!editor) {
            Key = 0;
            int target = -1;
            for (int i = 0; i < m_columns.Count(); ++i)
                if (m_columns.Items(i)->Visible()) {
                    target = i;
                    if (home)
                        break;
                }
            if (target >= 0)
                MoveToColumn(target);
        }
        break;
    }
    case VK_LEFT:
    case VK_RIGHT:
        if (!editor) {
            const bool right = Key == VK_RIGHT;
            Key = 0;
            const int next = NextVisibleColumn(m_col, right);
            if (next >= 0)
                MoveToColumn(next);
        }
        break;
    // Insert alone starts a new record, with pending text written first. Shift+Insert pastes, so
    // it needs edit state as typing does.
    case VK_INSERT:
        if (!Shift.Contains(ssShift) && !ctrl && CanEditDataSet() && DataSource()->AutoEdit()) {
            Key = 0;
            UpdateEditorData();
            ds->Insert();
        } else if (Shift.Contains(ssShift) && editor && !EnsureEditing()) {
            Key = 0;
        }
        break;
    case VK_ESCAPE:
        Key = 0;
        // Escape goes back one step at a time: first the typed text, then the changes to the
        // record, and last the editor itself.
        if (editor && m_editorModified) {
            LoadEditor();
        } else if (IsEditing(ds)) {
            HideEditor();
            ds->Cancel();
        } else {
            HideEditor();
        }
        break;
    case VK_F2:
        Key = 0;
        if (editor) {
            UpdateEditorData();
            HideEditor();
        } else {
            ShowEditor(false);
        }
        break;
    case VK_RETURN:
        Key = 0;
        if (ctrl) {
            const TColumn *c = m_columns.Items(m_col);
            if (c && c->ButtonStyle() == cbsEllipsis)
                EditButtonClick();
        } else if (editor) {
            UpdateEditorData();
            // Enter writes the text and closes the editor, unless the options keep it open.
            if (!(m_options & dgAlwaysShowEditor))
                HideEditor();
        } else {
            ShowEditor(false);
        }
        break;
    default:
        // Paste and cut change the text, so edit state comes first; a refusal drops the key.
        if (ctrl && (Key == 'V' || Key == 'X') && editor && !EnsureEditing())
            Key = 0;
        break;
    }
}

void TDBGrid::KeyPress(QChar &Key)
{
    TWinControl::KeyPress(Key);
    if (Key.isNull())
        return;
    const ushort u = Key.unicode();
    // KeyDown() has dealt with Enter, Escape and Tab; their characters must not reach the editor
    // as text.
    if (u == '\r' || u == 27 || u == '\t') {
        Key = QChar();
        return;
    }
    // A character that changes nothing is let through without starting an edit.
    if (!CharChangesText(Key))
        return;
    if (!ColumnEditable(m_col)) {
        Key = QChar();
        return;
    }
    const TField *f = SelectedField();
    // Characters the field cannot take are refused before the dataset enters edit state, so a
    // wrong key leaves the record untouched. Control characters such as backspace skip this test.
    if (u >= 0x20 && f && !FieldAcceptsChar(f, Key)) {
        QApplication::beep();
        Key = QChar();
        return;
    }
    if (!EnsureEditing()) {
        Key = QChar();
        return;
    }
    if (!EditorMode())
        ShowEditor(true);  // the typed character replaces the cell's text
}

void TDBGrid::WriteBack()
{
    TDataSet *ds = DataSet();
    // Leaving a new row in which nothing was entered removes it instead of trying to store it;
    // this needs dgCancelOnExit.
    if (ds && (m_options & dgCancelOnExit) && ds->State() == TDataSetState::dsInsert && !ds->Modified() &&
        !m_editorModified) {
        HideEditor();
        ds->Cancel();
        return;
    }
    UpdateEditorData();
}

void TDBGrid::FocusChanged(bool focused)
{
    // Closing discards unwritten text, so WriteBack() has to come before the focus is gone.
    if (!focused && !(m_options & dgAlwaysShowEditor))
        HideEditor();
    else if (focused && (m_options & dgAlwaysShowEditor))
        ShowEditor(true);
    viewport()->update();
}

bool TDBGrid::HandlesTab(bool forward)
{
    if (!(m_options & dgTabs) || !CanTabWithin(forward))
        return false;
    Dispatch([&] { TabMove(forward); });
    // True even if the move was refused: the Tab is used up, and the operator stays in the cell
    // with the faulty value.
    return true;
}

bool TDBGrid::WantsDialogKey(Word key) const
{
    // Enter and Escape are claimed only while they have something to do here; otherwise they
    // remain available to the form.
    if (key == VK_RETURN)
        return EditorMode();
    if (key == VK_ESCAPE)
        return (EditorMode() && m_editorModified) || IsEditing(DataSet());
    return false;
}

QWidget *TDBGrid::FocusWidget() const
{
    return EditorMode() ? static_cast<QWidget *>(m_editor) : const_cast<TDBGrid *>(this);
}

void TDBGrid::mousePressEvent(QMouseEvent *e)
{
    // Forgets an earlier press, so that a release is never matched with a stale one.
    m_pressCol = m_pressRow = m_pressTitle = m_resizeCol = -1;
    m_pressButton = false;
    // The press lands on the viewport, whose focus policy (NoFocus) Qt gives its focus proxy, the
    // grid, as well: Qt's click focus never reaches the grid. It takes the keyboard here, as a
    // click would give it (the control left runs its exit; a refusal keeps the press out below),
    // unless it or its open editor has it already (the editor keeps its text and selection).
    if (e->button() == Qt::LeftButton && !hasFocus() && !(EditorMode() && m_editor->hasFocus()))
        setFocus(Qt::MouseFocusReason);
    if (!QtMousePress()) {
        e->accept();
        return;
    }
    if (e->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(e);
        return;
    }
    const QPoint pos = e->position().toPoint();
    int c = -1, r = -1;
    // Tested before the title, because the grip around a border lies inside the titles.
    if ((m_options & dgColumnResize) && (c = HitColumnBorder(pos)) >= 0) {
        m_resizeCol = c;
        m_resizeX = pos.x();
        return;
    }
    if (HitTitle(pos, c)) {
        m_pressTitle = c;
        return;
    }
    // Tested before the cells, because the button covers part of one.
    const QRect button = EditButtonRect();
    if (!button.isNull() && button.contains(pos)) {
        m_pressButton = true;
        return;
    }
    if (!HitCell(pos, c, r))
        return;
    // Has to be worked out before the move, which makes any clicked cell the current one.
    const bool sameCell = r == CurrentRow() && c == m_col;
    const bool moved = Dispatch([&] {
        if (c != m_col)
            MoveToColumn(c);
        // The row changes only if the column move went through; an exit handler may have chosen
        // another column.
        if (m_col == c && r != CurrentRow())
            MoveToRow(r);
    });
    // A refused move records no press, so the release runs no OnCellClick for a cell that was not
    // reached.
    if (!moved || CurrentRow() != r || m_col != c)
        return;
    m_pressCol = c;
    m_pressRow = r;
    // A click on the current cell opens its editor with the text selected: typing replaces the
    // value, a further click places the caret.
    if (sameCell && !EditorMode() && ColumnEditable(c))
        ShowEditor(true);
}

void TDBGrid::mouseMoveEvent(QMouseEvent *e)
{
    if (m_resizeCol >= 0) {
        TColumn *c = m_columns.Items(m_resizeCol);
        const int x = int(e->position().x());
        // Adds the distance since the last event: a 60 pixel column pressed at 200 and dragged to
        // 215 becomes 75. It never gets below 8, so its border can still be gripped.
        c->SetWidth(std::max(8, c->Width() + x - m_resizeX));
        // SetWidth() has just cleared this flag; with it set, the column may be narrower than its
        // title.
        c->m_widthByOperator = true;
        m_resizeX = x;
        return;
    }
    QAbstractScrollArea::mouseMoveEvent(e);
}

void TDBGrid::mouseReleaseEvent(QMouseEvent *e)
{
    const QPoint pos = e->position().toPoint();
    // The end of a resize is not a click on the title.
    if (m_resizeCol >= 0) {
        m_resizeCol = -1;
        return;
    }
    int c = -1, r = -1;
    if (m_pressTitle >= 0) {
        const int pressed = m_pressTitle;
        // Cleared before the handler runs, so that whatever the handler opens or changes finds no
        // press pending.
        m_pressTitle = -1;
        if (HitTitle(pos, c) && c == pressed)
            if (TColumn *col = m_columns.Items(c))
                Dispatch([&] {
                    if (OnTitleClick)
                        OnTitleClick(col);
                });
        return;
    }
    if (m_pressButton) {
        m_pressButton = false;
        if (EditButtonRect().contains(pos))
            Dispatch([this] { EditButtonClick(); });
        return;
    }
    if (m_pressCol >= 0) {
        const int pc = m_pressCol, pr = m_pressRow;
        m_pressCol = m_pressRow = -1;
        // A click counts only when it is released over the cell it was pressed in; dragging off it
        // cancels the click.
        if (HitCell(pos, c, r) && c == pc && r == pr)
            if (TColumn *col = m_columns.Items(c))
                Dispatch([&] {
                    if (OnCellClick)
                        OnCellClick(col);
                });
        return;
    }
    QAbstractScrollArea::mouseReleaseEvent(e);
}

void TDBGrid::mouseDoubleClickEvent(QMouseEvent *e)
{
    QAbstractScrollArea::mouseDoubleClickEvent(e);
    if (OnDblClick)
        Dispatch([this] { OnDblClick(this); });
}
