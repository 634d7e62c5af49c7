#pragma once
// The one scripted dialogs seam of the tests. Installed for the object's lifetime (the previous
// seam comes back when it goes), it records every dialog the code shows and answers from queues:
//
//   message boxes   Answers, in order; when the queue is empty the answer is the box's default
//                   button, the one Enter presses in the real dialog: the first offered of
//                   Yes, No, OK, Cancel, Abort, Retry, Ignore (so mrYes for a Yes/No question,
//                   mrOk for a plain message or an OK/Cancel box), or the one the box names
//                   with MsgDlgDefault;
//   password boxes  Passwords, in order; a null QString, or an empty queue, cancels;
//   row choices     Choices, in order; each is a list of RecNo, or rows picked by field values
//                   (ByValues); an empty queue cancels;
//   files to read   OpenFiles, in order: each entry the paths chosen in one dialog; an empty
//                   queue cancels;
//   file to save    SavePaths, in order; a null QString, or an empty queue, cancels;
//   print preview   PreviewPdfs, in order: the document is painted into a PDF at that path, as
//                   the preview's "Salvar PDF" does; a null QString, or an empty queue, closes the
//                   preview without printing;
//   page setup      PageLayouts, in order: the printer takes that layout and the dialog is
//                   confirmed; an empty queue cancels.
#include "Dialogs.h"
#include <QPageLayout>
#include <QList>
#include <QString>
#include <QStringList>

namespace KmrTest {

class TTestDialogs : public TDialogs {
public:
    struct TShown {
        QString Text;
        TMsgDlgType Type;
        TMsgDlgButtons Buttons;
        int HelpCtx;
    };
    struct TPrompt {
        QString Title, Prompt, User;
    };
    struct TChoice {
        QString Title;
        TDataSet *DataSet;   // as passed; may be gone by the time the test reads it
        bool MultiSelect;
        int RecNoWhenShown;  // the dataset's current row when the dialog opened (-1 without one)
        int RecordCount;
        QStringList FirstColumn;  // first field's text of every row (read without moving the cursor)
    };
    /** One scripted answer to a row choice: positions (RecNo), or the rows whose Field holds each
     *  of Values, in the order given. */
    struct TChoiceAnswer {
        TChoiceAnswer(QList<int> rows = {}) : Rows(std::move(rows)) {}
        static TChoiceAnswer ByValues(const QString &field, const QStringList &values);
        QList<int> Rows;
        QString Field;
        QStringList Values;
    };

    TTestDialogs();
    ~TTestDialogs() override;
    TTestDialogs(const TTestDialogs &) = delete;
    TTestDialogs &operator=(const TTestDialogs &) = delete;

    /** The answer a message box gets when Answers is empty (see the top of this file). */
    static int DefaultAnswer(TMsgDlgButtons buttons);

    QList<int> Answers;
    QList<QString> Passwords;
    QList<TChoiceAnswer> Choices;
    QList<QStringList> OpenFiles;
    QList<QString> SavePaths;
    QList<QString> PreviewPdfs;
    QList<QPageLayout> PageLayouts;
    /** Queues a row choice: the rows whose `field` holds each of `values`, in that order. */
    void ChooseByValues(const QString &field, const QStringList &values) { Choices << TChoiceAnswer::ByValues(field, values); }

    QList<TShown> Shown;
    QList<TPrompt> Prompts;
    QList<TChoice> ChoicesShown;
    QList<TOpenFilesRequest> OpensShown;
    QList<TSaveFileRequest> SavesShown;
    /** Each preview shown: its title and the page layout of its printer when it opened. */
    struct TPreview {
        QString Title;
        QPageLayout Layout;
    };
    QList<TPreview> PreviewsShown;
    /** The layout each page setup opened with. */
    QList<QPageLayout> PageSetupsShown;

    /** The texts of every message box, in order; of one kind only; of every kind but errors. */
    QStringList Texts() const;
    QStringList Texts(TMsgDlgType type) const;
    QStringList Errors() const { return Texts(TMsgDlgType::mtError); }
    QStringList Others() const;
    /** The title of every row choice shown, and the first visible column of each (its rows). */
    QStringList ChoiceTitles() const;
    QList<QStringList> ChoiceColumns() const;
    /** Forgets what was shown (the queues stay). */
    void Clear();

    int MessageDlg(const QString &text, TMsgDlgType type, TMsgDlgButtons buttons, int helpCtx) override;
    bool PasswordDlg(const QString &title, const QString &prompt, const QString &user, QString &password) override;
    QList<int> ChooseRows(const TChooseRequest &request) override;
    QStringList OpenFilesDlg(const TOpenFilesRequest &request) override;
    QString SaveFileDlg(const TSaveFileRequest &request) override;
    bool PrintPreviewDlg(const TPreviewRequest &request) override;
    bool PageSetupDlg(QPrinter *printer) override;

private:
    TDialogs *m_previous;
};

} // namespace KmrTest
