/*
 * Answers the dialogs the code under test opens without showing anything. Each call first appends
 * a record of the request to a public list, then takes the next scripted answer from the queue for
 * that kind of dialog, so a test fills the queues beforehand and reads the records afterwards. A
 * missing answer means cancel, except for message boxes, which fall back to their default button.
 * The constructor puts the object in the global dialogs slot and the destructor gives the slot
 * back.
 */
#include "TestDialogs.h"
#include "DataSet.h"
#include "Field.h"
#include <QPrinter>

namespace KmrTest {

// A non-empty Field is what makes ChooseRows look rows up by value; Rows stays empty and is not
// consulted.
TTestDialogs::TChoiceAnswer TTestDialogs::TChoiceAnswer::ByValues(const QString &field, const QStringList &values)
{
    TChoiceAnswer a;
    a.Field = field;
    a.Values = values;
    return a;
}

// The previous seam is read in the initializer, before SetDialogs replaces it. Nested objects must
// therefore go in reverse order of creation, or a destructor would reinstall a seam that no longer
// exists.
TTestDialogs::TTestDialogs() : m_previous(&Dialogs())
{
    SetDialogs(this);
}

TTestDialogs::~TTestDialogs()
{
    SetDialogs(m_previous);
}

int TTestDialogs::DefaultAnswer(TMsgDlgButtons buttons)
{
    // The order in which the GUI dialog adds its buttons; its first button is the default one.
    static const struct {
        int Flag, Result;
    } order[] = {{mbYes, mrYes}, {mbNo, mrNo}, {mbOK, mrOk}, {mbCancel, mrCancel},
                 {mbAbort, mrAbort}, {mbRetry, mrRetry}, {mbIgnore, mrIgnore}};
    // A default named by the box counts only if that button is also offered. Yes, No and Cancel
    // with Cancel named gives mrCancel; with no usable name the second loop takes the first
    // offered, mrYes.
    for (const auto &b : order)
        if (MsgDlgDefaultOf(buttons) == b.Flag && (buttons & b.Flag))
            return b.Result;
    for (const auto &b : order)
        if (buttons & b.Flag)
            return b.Result;
    return mrOk;  // no buttons asked for: the dialog shows OK alone
}

QStringList TTestDialogs::Texts() const
{
    QStringList out;
    for (const TShown &s : Shown)
        out << s.Text;
    return out;
}

QStringList TTestDialogs::Texts(TMsgDlgType type) const
{
    QStringList out;
    for (const TShown &s : Shown)
        if (s.Type == type)
            out << s.Text;
    return out;
}

QStringList TTestDialogs::Others() const
{
    QStringList out;
    for (const TShown &s : Shown)
        if (s.Type != TMsgDlgType::mtError)
            out << s.Text;
    return out;
}

QStringList TTestDialogs::ChoiceTitles() const
{
    QStringList out;
    for (const TChoice &c : ChoicesShown)
        out << c.Title;
    return out;
}

QList<QStringList> TTestDialogs::ChoiceColumns() const
{
    QList<QStringList> out;
    for (const TChoice &c : ChoicesShown)
        out << c.FirstColumn;
    return out;
}

void TTestDialogs::Clear()
{
    Shown.clear();
    Prompts.clear();
    ChoicesShown.clear();
    SavesShown.clear();
    PreviewsShown.clear();
    PageSetupsShown.clear();
}

QString TTestDialogs::SaveFileDlg(const TSaveFileRequest &request)
{
    SavesShown.append(request);
    return SavePaths.isEmpty() ? QString() : SavePaths.takeFirst();
}

bool TTestDialogs::PrintPreviewDlg(const TPreviewRequest &request)
{
    // The layout is copied now, so later changes to the printer do not alter the record.
    PreviewsShown.append({request.Title, request.Printer ? request.Printer->pageLayout() : QPageLayout()});
    const QString path = PreviewPdfs.isEmpty() ? QString() : PreviewPdfs.takeFirst();
    // The path has already left the queue here, even when the request has no printer or paint
    // function.
    if (path.isNull() || !request.Printer || !request.Paint)
        return false;
    // What the preview's "Salvar PDF" does: the same document on a PDF printer of the same layout.
    QPrinter pdf(QPrinter::HighResolution);
    pdf.setOutputFormat(QPrinter::PdfFormat);
    pdf.setPageLayout(request.Printer->pageLayout());
    pdf.setDocName(request.Printer->docName());
    pdf.setOutputFileName(path);
    request.Paint(&pdf);
    return true;
}

bool TTestDialogs::PageSetupDlg(QPrinter *printer)
{
    PageSetupsShown.append(printer ? printer->pageLayout() : QPageLayout());
    // Without a printer the queued layout is kept for the next call.
    if (PageLayouts.isEmpty() || !printer)
        return false;
    printer->setPageLayout(PageLayouts.takeFirst());
    return true;
}

int TTestDialogs::MessageDlg(const QString &text, TMsgDlgType type, TMsgDlgButtons buttons, int helpCtx)
{
    Shown.append({text, type, buttons, helpCtx});
    return Answers.isEmpty() ? DefaultAnswer(buttons) : Answers.takeFirst();
}

bool TTestDialogs::PasswordDlg(const QString &title, const QString &prompt, const QString &user, QString &password)
{
    Prompts.append({title, prompt, user});
    const QString typed = Passwords.isEmpty() ? QString() : Passwords.takeFirst();
    // Only a null string cancels, leaving `password` untouched; an empty but non-null one is
    // accepted as typed.
    if (typed.isNull())
        return false;
    password = typed;
    return true;
}

QList<int> TTestDialogs::ChooseRows(const TChooseRequest &request)
{
    // Rows are read as the real dialog reads them, through the display rows: the cursor and the
    // dataset's events are left alone.
    TDataSet *ds = request.DataSet;
    TChoice c{request.Title, ds, request.MultiSelect, -1, 0, {}};
    TField *first = nullptr;
    if (ds && ds->Active()) {
        c.RecNoWhenShown = ds->RecNo();
        c.RecordCount = ds->RecordCount();
        for (TField *f : ds->Fields())
            if (f->Visible()) {
                first = f;
                break;
            }
        if (first) {
            // Reads the column for every display row, not just the current one.
            for (int r = 0; r < ds->DisplayRowCount(); ++r) {
                ds->SetDisplayRow(r);
                c.FirstColumn << first->DisplayText();
            }
            ds->SetDisplayRow(-1);
        }
    }
    ChoicesShown.append(c);
    if (Choices.isEmpty())
        return {};
    const TChoiceAnswer a = Choices.takeFirst();
    // An answer given as positions is returned as it stands, without checking it against the
    // dataset.
    if (a.Field.isEmpty())
        return a.Rows;
    QList<int> rows;
    TField *key = ds ? ds->FieldByName(a.Field) : nullptr;
    if (!key)
        return rows;
    // The outer loop runs over the values, so the result follows their order and not the
    // dataset's. Each value yields its first matching row only, and one that matches nothing adds
    // nothing.
    for (const QString &value : a.Values) {
        for (int r = 0; r < ds->DisplayRowCount(); ++r) {
            ds->SetDisplayRow(r);
            if (key->AsString() == value) {
                // Display rows count from 0 and RecNo from 1: a match at r = 2 is returned as 3.
                rows << r + 1;
                break;
            }
        }
    }
    ds->SetDisplayRow(-1);
    return rows;
}

QStringList TTestDialogs::OpenFilesDlg(const TOpenFilesRequest &request)
{
    OpensShown << request;
    return OpenFiles.isEmpty() ? QStringList() : OpenFiles.takeFirst();
}

} // namespace KmrTest
