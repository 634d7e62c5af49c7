#pragma once
// The dialogs seam: every message box, password prompt and row-choice dialog goes through the one
// installed TDialogs. The GUI implementation (GuiDialogs) shows real Qt dialogs; tests install a
// scripted one that records what was shown and answers.
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

class QPrinter;
class TDataSet;
struct TBookmark;

enum class TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };
enum TMsgDlgBtn : int {
    mbYes = 0x1, mbNo = 0x2, mbOK = 0x4, mbCancel = 0x8, mbAbort = 0x10, mbRetry = 0x20, mbIgnore = 0x40,
};
using TMsgDlgButtons = int;
/** Names the default button of a box (the one Enter presses) when it is not the first offered:
 *  mbYes | mbNo | MsgDlgDefault(mbNo). Without it the first offered is the default. */
constexpr TMsgDlgButtons MsgDlgDefault(TMsgDlgBtn b) { return int(b) << 8; }
/** The button named by MsgDlgDefault in `buttons` (0 when none is). */
constexpr int MsgDlgDefaultOf(TMsgDlgButtons buttons) { return (buttons >> 8) & 0x7f; }
constexpr int mrNone = 0, mrOk = 1, mrCancel = 2, mrAbort = 3, mrRetry = 4, mrIgnore = 5, mrYes = 6, mrNo = 7;

/** What a row-choice dialog shows: the visible fields of `DataSet` in field order, under their
 *  labels, with each field's display text. */
struct TChooseRequest {
    QString Title;
    TDataSet *DataSet = nullptr;
    bool MultiSelect = false;
};

/** A file to write: the dialog's title, the kinds offered ("Planilha do Excel (*.xlsx)", several
 *  separated by ";;") and the name proposed (a bare name or a path). */
/** A choice of files to read: the dialog's title and its filter (as Qt's file dialogs take it). */
struct TOpenFilesRequest {
    QString Title;
    QString Filter;
};

struct TSaveFileRequest {
    QString Title;
    QString Filter;
    QString FileName;
};

/** A print preview: its title, the printer it shows and prints on (page layout, printer chosen),
 *  and what paints the document's pages on a printer (the preview's, or a PDF's). */
struct TPreviewRequest {
    QString Title;
    QPrinter *Printer = nullptr;
    std::function<void(QPrinter *)> Paint;
};

class TDialogs {
public:
    virtual ~TDialogs() = default;
    /** A modal message box; returns the modal result of the button pressed (mrYes = 6). */
    virtual int MessageDlg(const QString &text, TMsgDlgType type, TMsgDlgButtons buttons, int helpCtx) = 0;
    /** Asks `user` for a password. False when cancelled. The password is never logged or kept. */
    virtual bool PasswordDlg(const QString &title, const QString &prompt, const QString &user,
                             QString &password) = 0;
    /** Lets the operator choose rows of the dataset; returns their positions (RecNo, 1-based) in
     *  the order chosen, empty when cancelled. The dataset's current row is left unchanged. */
    virtual QList<int> ChooseRows(const TChooseRequest &request) = 0;
    /** Asks for files to read; the paths chosen, empty when cancelled. */
    virtual QStringList OpenFilesDlg(const TOpenFilesRequest &) { return {}; }
    /** Asks where to write a file; the path chosen, empty when cancelled. */
    virtual QString SaveFileDlg(const TSaveFileRequest &) { return {}; }
    /** Shows the document of `request` in a print preview, from which the operator prints it or
     *  saves it as PDF. True when it was printed or saved, false when the preview was closed. */
    virtual bool PrintPreviewDlg(const TPreviewRequest &) { return false; }
    /** The page setup of `printer` (paper, orientation, margins). True when confirmed: the printer
     *  then holds the choice; false when cancelled (the printer is left as it was). */
    virtual bool PageSetupDlg(QPrinter *) { return false; }
};

/** The installed dialogs (the GUI implementation unless a test installed another). */
TDialogs &Dialogs();
/** Installs `d` (not owned); nullptr restores the GUI implementation. */
void SetDialogs(TDialogs *d);

/** Shortcuts over Dialogs(). */
void ShowMessage(const QString &text);
int MessageDlg(const QString &text, TMsgDlgType type, TMsgDlgButtons buttons, int helpCtx = 0);
