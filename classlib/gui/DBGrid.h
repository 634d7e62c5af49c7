#pragma once
// TDBGrid: the data grid over a data source, painted by itself (only the visible rows are read, with
// TDataSet::SetDisplayRow, so painting moves nothing and fires no event).
//
// What the screens rely on:
//  - Columns (custom, or the dataset's visible fields when none was added) with field, title
//    (caption, font, alignment), width, alignment, read-only, an ellipsis button (cbsEllipsis) and
//    visibility. SelectedIndex / SelectedField name the selected column.
//  - The current row is the dataset's; moving in the grid moves the dataset (its browse-mode check
//    posts a pending edit, its scroll events fire).
//  - Moving to another column first writes the in-place editor's text into the field, then runs
//    OnColExit; if either raises, the selection stays (or goes where a FocusControl put it) and the
//    exception reaches the dispatcher; then OnColEnter runs for the new column. A field's
//    FocusControl selects its column (running OnColEnter, not OnColExit) and takes the focus.
//  - With dgEditing, typing into a cell edits the dataset first (BeforeEdit may refuse: the key is
//    dropped) and opens the in-place editor with the field's edit Text and EditMask; leaving the
//    cell writes it back with Field::SetText.
//  - Tab (dgTabs) moves between cells, wrapping to the next row; Ctrl+Delete deletes the current
//    record, asking "Excluir registro?" first with dgConfirmDelete. OnKeyDown runs first and may
//    consume any key (Key = 0).
//  - After the default painting of each data cell, OnDrawColumnCell(Sender, Rect, DataCol, Column,
//    State) runs with Canvas() set for the cell (brush = the cell's background, font = its text
//    colour) and the dataset reading the painted row.
#include "Canvas.h"
#include "Controls.h"
#include "DataSource.h"
#include <QAbstractScrollArea>
#include <QLineEdit>
#include <QPainter>
#include <memory>
#include <vector>

class TDBGrid;
class TColumn;

// ---- Columns ------------------------------------------------------------------------------------

enum TGridDrawStateItem : int { gdSelected = 0x1, gdFocused = 0x2, gdFixed = 0x4 };

class TGridDrawState {
public:
    constexpr TGridDrawState() = default;
    constexpr TGridDrawState(int bits) : m_bits(bits) {}
    constexpr bool Contains(TGridDrawStateItem i) const { return (m_bits & i) != 0; }
    constexpr int Bits() const { return m_bits; }
    friend constexpr bool operator==(TGridDrawState a, TGridDrawState b) { return a.m_bits == b.m_bits; }

private:
    int m_bits = 0;
};

enum TColumnButtonStyle { cbsAuto, cbsEllipsis, cbsNone };

class TColumnTitle {
public:
    explicit TColumnTitle(TColumn *column);
    /** Its own caption, or the field's DisplayLabel, or the field name. */
    QString Caption() const;
    void SetCaption(const QString &c);
    /** The grid's title font until it is changed. */
    TFont &Font();
    const TFont &EffectiveFont() const;
    TAlignment Alignment() const { return m_alignment; }
    void SetAlignment(TAlignment a);
    QColor Color() const;
    void SetColor(const QColor &c);

private:
    TColumn *m_column;
    QString m_caption;
    bool m_captionSet = false;
    TFont m_font;
    bool m_fontSet = false;
    TAlignment m_alignment = taLeftJustify;
    QColor m_color;
};

class TColumn {
public:
    explicit TColumn(TDBGrid *grid);
    TDBGrid *Grid() const { return m_grid; }
    int Index() const;
    QString FieldName() const { return m_fieldName; }
    void SetFieldName(const QString &name);
    /** The column's field in the grid's dataset (nullptr when closed or absent). */
    TField *Field() const;
    void SetField(TField *f);
    TColumnTitle &Title() { return m_title; }
    const TColumnTitle &Title() const { return m_title; }
    /** Its own width, or one from the field's display width; never narrower than its title needs
     *  (so the title reads whole), unless the operator dragged it narrower. */
    int Width() const;
    void SetWidth(int w);
    /** The width the title's caption needs in the title font. */
    int TitleWidth() const;
    /** Its own alignment, or right-justified for numbers. */
    TAlignment Alignment() const;
    void SetAlignment(TAlignment a);
    bool ReadOnly() const { return m_readOnly; }
    void SetReadOnly(bool v);
    TColumnButtonStyle ButtonStyle() const { return m_buttonStyle; }
    void SetButtonStyle(TColumnButtonStyle s);
    bool Visible() const { return m_visible; }
    void SetVisible(bool v);
    /** Its own background, or the grid's Color. */
    QColor Color() const;
    void SetColor(const QColor &c);
    /** The grid's font until it is changed. */
    TFont &Font();
    const TFont &EffectiveFont() const;

private:
    friend class TDBGridColumns;
    friend class TDBGrid;
    TDBGrid *m_grid;
    QString m_fieldName;
    TColumnTitle m_title;
    int m_width = -1;
    bool m_widthByOperator = false;
    bool m_alignmentSet = false;
    TAlignment m_alignment = taLeftJustify;
    bool m_readOnly = false;
    TColumnButtonStyle m_buttonStyle = cbsAuto;
    bool m_visible = true;
    QColor m_color;
    TFont m_font;
    bool m_fontSet = false;
};

class TDBGridColumns {
public:
    explicit TDBGridColumns(TDBGrid *grid) : m_grid(grid) {}
    /** Adds a column (the first one added replaces the columns taken from the dataset). */
    TColumn *Add();
    int Count() const { return int(m_items.size()); }
    TColumn *Items(int i) const;
    TColumn *operator[](int i) const { return Items(i); }
    void Delete(int i);
    void Clear();
    /** Columns set up in code (true) or taken from the dataset's visible fields. */
    bool Custom() const { return m_custom; }
    int IndexOf(const TColumn *c) const;

private:
    friend class TDBGrid;
    friend class TGridLink;
    void RebuildDefault(TDataSet *ds);
    TDBGrid *m_grid;
    std::vector<std::unique_ptr<TColumn>> m_items;
    bool m_custom = false;
};

// ---- The grid -----------------------------------------------------------------------------------

enum TDBGridOption : int {
    dgEditing = 0x0001, dgAlwaysShowEditor = 0x0002, dgTitles = 0x0004, dgIndicator = 0x0008,
    dgColumnResize = 0x0010, dgColLines = 0x0020, dgRowLines = 0x0040, dgTabs = 0x0080,
    dgRowSelect = 0x0100, dgAlwaysShowSelection = 0x0200, dgConfirmDelete = 0x0400,
    dgCancelOnExit = 0x0800, dgMultiSelect = 0x1000,
};
using TDBGridOptions = int;
constexpr TDBGridOptions dgDefaultOptions = dgEditing | dgTitles | dgIndicator | dgColumnResize | dgColLines |
                                            dgRowLines | dgTabs | dgConfirmDelete | dgCancelOnExit;

using TDrawColumnCellEvent =
    std::function<void(QObject *Sender, const QRect &Rect, int DataCol, TColumn *Column, TGridDrawState State)>;
using TDBGridClickEvent = std::function<void(TColumn *Column)>;

class TGridEditor;
class TGridLink;

class TDBGrid : public TQtWinControl<QAbstractScrollArea> {
public:
    explicit TDBGrid(QWidget *parent);
    ~TDBGrid() override;

    TDataSource *DataSource() const;
    void SetDataSource(TDataSource *ds);
    TDataSet *DataSet() const;
    TDBGridColumns &Columns() { return m_columns; }
    TDBGridOptions Options() const { return m_options; }
    void SetOptions(TDBGridOptions o);
    bool ReadOnly() const { return m_readOnly; }
    void SetReadOnly(bool v);
    QColor FixedColor() const { return m_fixedColor; }
    void SetFixedColor(const QColor &c);
    TFont &TitleFont() { return m_titleFont; }
    int DefaultRowHeight() const;
    void SetDefaultRowHeight(int h);
    bool DefaultDrawing() const { return m_defaultDrawing; }
    void SetDefaultDrawing(bool v) { m_defaultDrawing = v; }

    int SelectedIndex() const { return m_col; }
    /** Moves to column i as the operator would (write-back and OnColExit, then OnColEnter). */
    void SetSelectedIndex(int i);
    TField *SelectedField() const;
    void SetSelectedField(TField *f);
    TColumn *SelectedColumn() const { return m_columns.Items(m_col); }
    /** The canvas of the cell being painted. */
    TCanvas *Canvas() { return &m_canvas; }
    /** The in-place editor is open. */
    bool EditorMode() const;
    void SetEditorMode(bool v);
    QLineEdit *InplaceEditor() const;

    /** First display row shown, and how many rows fit. */
    int TopRow() const { return m_top; }
    int VisibleRowCount() const;
    /** Rectangle of a data cell (viewport coordinates, grid lines excluded); null when not shown. */
    QRect CellRect(int column, int displayRow) const;
    QRect TitleRect(int column) const;
    /** The ellipsis button of the selected cell (null when there is none). */
    QRect EditButtonRect() const;
    /** Runs OnEditButtonClick (the cell's ellipsis button). */
    void EditButtonClick();
    /** The default painting of a data cell (for OnDrawColumnCell handlers with DefaultDrawing off). */
    void DefaultDrawColumnCell(const QRect &rect, int dataCol, TColumn *column, TGridDrawState state);

    std::function<void(QObject *Sender)> OnColEnter, OnColExit, OnEditButtonClick;
    TDBGridClickEvent OnCellClick, OnTitleClick;
    TDrawColumnCellEvent OnDrawColumnCell;

    // ---- keys and focus ----
    void KeyDown(Word &Key, TShiftState Shift) override;
    void KeyPress(QChar &Key) override;
    /** Leaving the grid: an untouched inserted row is cancelled (dgCancelOnExit), otherwise the
     *  editor's text is written back. */
    void WriteBack() override;
    void FocusChanged(bool focused) override;
    bool HandlesTab(bool forward) override;
    QWidget *FocusWidget() const override;
    /** Enter closes the open editor, Esc undoes its typing or cancels the row's edit. */
    bool WantsDialogKey(Word key) const override;

protected:
    friend class TGridEditor;
    friend class TGridLink;
    friend class TColumn;
    friend class TColumnTitle;
    friend class TDBGridColumns;
    void paintEvent(QPaintEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void mouseDoubleClickEvent(QMouseEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;
    void scrollContentsBy(int dx, int dy) override;
    void ApplyColor() override;
    void ApplyFont() override;
    void BaseKeyPress(QKeyEvent *e) override;

private:
    // layout
    int IndicatorWidth() const;
    int TitleHeight() const;
    int RowStep() const;
    int ColumnX(int column) const;
    int RowCount() const;
    int CurrentRow() const;
    bool HitCell(const QPoint &p, int &column, int &row) const;
    bool HitTitle(const QPoint &p, int &column) const;
    int HitColumnBorder(const QPoint &p) const;
    int NextVisibleColumn(int from, bool forward) const;
    void UpdateScrollBars();
    void EnsureCurrentVisible();
    void ColumnsChanged();
    // painting
    void PaintTitle(QPainter &p, int column);
    void PaintIndicator(QPainter &p, int row, const QRect &r);
    void PaintEditButton(QPainter &p, const QRect &r);
    // behaviour
    bool ColumnEditable(int column) const;
    bool CanEditDataSet() const;
    bool CanAppend() const;
    bool CanTabWithin(bool forward) const;
    void EnsureColumnVisible(int column);
    void LeaveColumn();
    /** The full protocol of a column move (throws to stay). */
    void MoveToColumn(int column);
    /** The selection goes to `column` at once (FocusControl), running OnColEnter. */
    void SelectColumnQuietly(int column);
    void ColEnter();
    /** Moves the dataset to display row `row` (write-back, browse-mode check, scroll events). */
    void MoveToRow(int row);
    void MoveRows(int delta);
    void AppendIfAtEnd();
    void TabMove(bool forward);
    void DeleteCurrent();
    bool EnsureEditing();
    void ShowEditor(bool selectAll);
    void HideEditor();
    void PlaceEditor();
    void LoadEditor();
    void EditorEdited();
    void UpdateEditorData();
    void DataSetChanged();
    void RecordChanged(TField *f);
    bool FocusControlField(TField *f);

    std::unique_ptr<TGridLink> m_link;
    TDBGridColumns m_columns;
    TDBGridOptions m_options = dgDefaultOptions;
    bool m_readOnly = false;
    QColor m_fixedColor = clBtnFace;
    TFont m_titleFont;
    int m_rowHeight = 0;
    bool m_defaultDrawing = true;
    TCanvas m_canvas;
    int m_col = 0;
    int m_top = 0;
    int m_lastRow = -1;
    bool m_inColExit = false;
    bool m_colChangedInExit = false;
    TGridEditor *m_editor = nullptr;
    bool m_editorModified = false;
    // mouse
    int m_pressCol = -1, m_pressRow = -1, m_pressTitle = -1, m_resizeCol = -1, m_resizeX = 0;
    bool m_pressButton = false;
    QString m_lastPaintError;
};
