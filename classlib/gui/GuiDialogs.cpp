// The GUI implementation of the dialogs seam: real Qt dialogs with Portuguese buttons.
#include "Application.h"
#include "DataSet.h"
#include "Dialogs.h"
#include "Form.h"
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QStandardPaths>
#include <QPageSetupDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QToolBar>
#include <QFormLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTableWidget>
#include <QVBoxLayout>

// Shows the program's modal dialogs: messages, password, choice of rows, file names, print preview
// and page setup. Callers reach them through Dialogs(), which gives the installed TDialogs object
// or, when there is none, the Qt one built here on first use. A method of the Qt object takes its
// parent from dialogParent(), blocks in exec() or a static QFileDialog call, gives the focus back
// to the active form and then returns a plain result. TChooseDialog carries the row choice: it
// copies the dataset's texts into a table once and from then on works on row numbers alone.
Q_LOGGING_CATEGORY(lcMensagens, "kmr.mensagens", QtWarningMsg)

namespace {

// The modal widget comes first so that a dialog opened from another dialog lies above it, as the
// save dialog does over the print preview. The main window serves when no window of the program is
// active.
QWidget *dialogParent()
{
    if (QWidget *w = QApplication::activeModalWidget())
        return w;
    if (QWidget *w = QApplication::activeWindow())
        return w;
    return Application()->MainWindow();
}

QString titleOf(TMsgDlgType type)
{
    // mtCustom has no title of its own: it leaves the switch and takes the application's title, or
    // Qt's display name when that is empty.
    switch (type) {
    case TMsgDlgType::mtWarning: return QStringLiteral("Aviso");
    case TMsgDlgType::mtError: return QStringLiteral("Erro");
    case TMsgDlgType::mtInformation: return QStringLiteral("Informação");
    case TMsgDlgType::mtConfirmation: return QStringLiteral("Confirmação");
    case TMsgDlgType::mtCustom: break;
    }
    const QString t = Application()->Title();
    return t.isEmpty() ? QApplication::applicationDisplayName() : t;
}

/** Restores Qt's focus to the control that held it, once the dialog is gone. */
void restoreFocus()
{
    // Without an active form there is no focus to give back and nothing happens.
    if (TForm *f = Application()->ActiveForm())
        f->FocusManager().RestoreQtFocus();
}

class TGuiDialogs final : public TDialogs {
public:
    // Returns the mr... code of the chosen button, not Qt's own button value. The help context has
    // no effect here.
    int MessageDlg(const QString &text, TMsgDlgType type, TMsgDlgButtons buttons, int) override
    {
        QMessageBox box(dialogParent());
        box.setWindowTitle(titleOf(type));
        box.setText(text);
        switch (type) {
        case TMsgDlgType::mtWarning: box.setIcon(QMessageBox::Warning); break;
        case TMsgDlgType::mtError: box.setIcon(QMessageBox::Critical); break;
        case TMsgDlgType::mtInformation: box.setIcon(QMessageBox::Information); break;
        case TMsgDlgType::mtConfirmation: box.setIcon(QMessageBox::Question); break;
        case TMsgDlgType::mtCustom: box.setIcon(QMessageBox::NoIcon); break;
        }
        struct Btn {
            int flag;
            const char *label;
            QMessageBox::ButtonRole role;
            int result;
        };
        // The order matters: when the caller names no default button, the first entry present in
        // `buttons` becomes the default. The labels are UTF-8 and go through fromUtf8, which "Não"
        // needs.
        static const Btn all[] = {
            {mbYes, "Sim", QMessageBox::YesRole, mrYes},
            {mbNo, "Não", QMessageBox::NoRole, mrNo},
            {mbOK, "OK", QMessageBox::AcceptRole, mrOk},
            {mbCancel, "Cancelar", QMessageBox::RejectRole, mrCancel},
            {mbAbort, "Abortar", QMessageBox::RejectRole, mrAbort},
            {mbRetry, "Repetir", QMessageBox::AcceptRole, mrRetry},
            {mbIgnore, "Ignorar", QMessageBox::AcceptRole, mrIgnore},
        };
        // An empty set would leave `results` empty, so that even a confirmed message would come
        // back as mrCancel.
        if (buttons == 0)
            buttons = mbOK;
        QHash<QAbstractButton *, int> results;
        QAbstractButton *escape = nullptr;
        int escapeResult = mrCancel;
        for (const Btn &b : all) {
            if (!(buttons & b.flag))
                continue;
            QPushButton *pb = box.addButton(QString::fromUtf8(b.label), b.role);
            results.insert(pb, b.result);
            // A default named inside `buttons` wins; otherwise the first button added takes the
            // place, since defaultButton() is null only until then. With mbYes and mbNo and no
            // default named, Enter means "Sim".
            if (MsgDlgDefaultOf(buttons) ? MsgDlgDefaultOf(buttons) == b.flag : !box.defaultButton())
                box.setDefaultButton(pb);
            // Esc and the window's close button answer with Cancel if it is there, else No, else
            // OK. Yes with No gives mrNo; Yes, No and Cancel give mrCancel; OK alone gives mrOk.
            // Abort, Retry and Ignore match none of these, so Qt chooses for itself and takes
            // Abort, the only button with the reject role.
            if (b.flag == mbCancel || (b.flag == mbNo && !(buttons & mbCancel)) ||
                (b.flag == mbOK && !(buttons & (mbCancel | mbNo)))) {
                escape = pb;
                escapeResult = b.result;
            }
        }
        if (escape)
            box.setEscapeButton(escape);
        // Every message the operator sees can be followed in the log (off unless the category is
        // enabled: QT_LOGGING_RULES="kmr.mensagens=true"), e.g. by a run driven through the window
        // system that must check what the screen said.
        qCInfo(lcMensagens).noquote() << titleOf(type) + QStringLiteral(": ") + text;
        box.exec();
        // The fallback counts when clickedButton() is null or is not one of the buttons added
        // above.
        const int result = results.value(box.clickedButton(), escapeResult);
        qCInfo(lcMensagens).noquote() << QStringLiteral("resposta: %1").arg(result);
        restoreFocus();
        return result;
    }

    // `password` is output only: what it held before is not shown, and a cancel empties it. An
    // empty password confirmed with OK also returns true, so callers must go by the return value
    // and not by the text.
    bool PasswordDlg(const QString &title, const QString &prompt, const QString &user,
                     QString &password) override
    {
        QDialog dlg(dialogParent());
        dlg.setWindowTitle(title);
        auto *form = new QFormLayout;
        auto *lblPrompt = new QLabel(prompt);
        lblPrompt->setWordWrap(true);
        auto *edtUser = new QLineEdit(user);
        edtUser->setObjectName(QStringLiteral("edtOperador"));
        edtUser->setReadOnly(true);
        // Code and name read whole, from their first letter.
        edtUser->setMinimumWidth(edtUser->fontMetrics().horizontalAdvance(user) + 4 * edtUser->fontMetrics().averageCharWidth());
        edtUser->setCursorPosition(0);
        auto *edtPassword = new QLineEdit;
        edtPassword->setEchoMode(QLineEdit::Password);
        form->addRow(QStringLiteral("Operador:"), edtUser);
        form->addRow(QStringLiteral("Senha:"), edtPassword);
        auto *buttons = new QDialogButtonBox;
        buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole)->setDefault(true);   // Enter
        buttons->addButton(QStringLiteral("Cancelar"), QDialogButtonBox::RejectRole);              // Esc
        QObject::connect(buttons, &QDialogButtonBox::accepted, &dlg, &QDialog::accept);
        QObject::connect(buttons, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
        // The widgets above were made without a parent. Laying them out in the dialog makes them
        // its children, and they are freed with it.
        auto *layout = new QVBoxLayout(&dlg);
        layout->addWidget(lblPrompt);
        layout->addLayout(form);
        layout->addWidget(buttons);
        // The read-only operator box comes first in the form; without this call the operator would
        // have to leave it before typing.
        edtPassword->setFocus();
        const bool ok = dlg.exec() == QDialog::Accepted;
        // The text must be copied before the box is cleared on the next line.
        password = ok ? edtPassword->text() : QString();
        edtPassword->clear();  // nothing of the password stays in the widget
        restoreFocus();
        return ok;
    }

    // Defined after TChooseDialog, whose full declaration it needs.
    QList<int> ChooseRows(const TChooseRequest &request) override;

    // A cancel gives an empty list; there is no separate flag for it.
    QStringList OpenFilesDlg(const TOpenFilesRequest &request) override
    {
        const QStringList paths = QFileDialog::getOpenFileNames(dialogParent(), request.Title, QString(), request.Filter,
                                                                nullptr, QFileDialog::DontUseNativeDialog);
        restoreFocus();
        return paths;
    }

    QString SaveFileDlg(const TSaveFileRequest &request) override
    {
        // Qt's own file dialog, the same on every desktop (and with Qt's Portuguese texts). A bare
        // name is proposed in the folder chosen last in this session, at first the documents folder.
        static QString pasta = [] {
            // Runs once, at the first save of the session; later calls find `pasta` as the last
            // accepted save left it.
            const QString documentos = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
            return QDir(documentos).exists() ? documentos : QDir::homePath();
        }();
        QString proposto = request.FileName;
        // Only a name without a folder is completed: "pedido.pdf" becomes a path inside `pasta`,
        // while "/tmp/pedido.pdf" differs from its own file name and stays as given. An empty name
        // stays empty instead of turning into the folder itself.
        if (!proposto.isEmpty() && QFileInfo(proposto).fileName() == proposto && !pasta.isEmpty())
            proposto = QDir(pasta).filePath(proposto);
        const QString path = QFileDialog::getSaveFileName(dialogParent(), request.Title, proposto, request.Filter,
                                                          nullptr, QFileDialog::DontUseNativeDialog);
        // A cancelled dialog leaves the remembered folder as it was.
        if (!path.isEmpty())
            pasta = QFileInfo(path).absolutePath();
        restoreFocus();
        return path;
    }

    // True when the pages were printed or saved as PDF, false when the preview was just closed.
    // Paint can run many times, as the preview asks for the pages again when its settings change,
    // so it must be repeatable and draw on the printer it is handed.
    bool PrintPreviewDlg(const TPreviewRequest &request) override
    {
        if (!request.Printer || !request.Paint)
            return false;
        QPrintPreviewDialog dlg(request.Printer, dialogParent());
        dlg.setWindowTitle(request.Title);
        // Large enough to read a page without a window manager that maximises it.
        if (QScreen *screen = dlg.screen())
            dlg.resize(screen->availableGeometry().size() * 0.9);
        dlg.setWindowState(dlg.windowState() | Qt::WindowMaximized);
        // Capturing `request` by reference works because exec() below blocks, so the request
        // outlives the dialog and its signals.
        QObject::connect(&dlg, &QPrintPreviewDialog::paintRequested, &dlg,
                         [&request](QPrinter *p) { request.Paint(p); });
        // Saving a PDF is one button of the preview, beside Qt's own print button (whose printer
        // dialog can print to a file too).
        bool salvo = false;
        // The bar is Qt's own child of the preview. If none is found, the preview still opens,
        // only without the PDF button.
        if (auto *bar = dlg.findChild<QToolBar *>()) {
            bar->addSeparator();
            QAction *pdf = bar->addAction(QStringLiteral("Salvar PDF"));
            pdf->setObjectName(QStringLiteral("actSalvarPdf"));
            pdf->setToolTip(QStringLiteral("Salvar como PDF (Ctrl+S)"));
            pdf->setShortcut(QKeySequence::Save);
            QObject::connect(pdf, &QAction::triggered, &dlg, [&] {
                // The document name, or else the title, becomes the proposal: "Pedido" is offered
                // as "Pedido.pdf". Being a bare name, it lands in the folder SaveFileDlg
                // remembers.
                QString name = request.Printer->docName();
                if (name.isEmpty())
                    name = request.Title;
                // Asked through Dialogs() and not through this object, so that an installed
                // replacement answers here too.
                const QString path = Dialogs().SaveFileDlg(
                    {QStringLiteral("Salvar PDF"), QStringLiteral("Documento PDF (*.pdf)"), name + QStringLiteral(".pdf")});
                // After a cancel the preview stays open and nothing counts as saved.
                if (path.isEmpty())
                    return;
                // A second printer keeps the PDF format and file name out of the caller's printer.
                // The page layout is copied so that paper, orientation and margins match the
                // preview. The resolution may differ, so Paint must measure by the printer it
                // receives.
                QPrinter pdfPrinter(QPrinter::HighResolution);
                pdfPrinter.setOutputFormat(QPrinter::PdfFormat);
                pdfPrinter.setPageLayout(request.Printer->pageLayout());
                pdfPrinter.setDocName(request.Printer->docName());
                pdfPrinter.setOutputFileName(path);
                request.Paint(&pdfPrinter);
                salvo = true;
                dlg.accept();
            });
        }
        // Qt's print button closes the preview as accepted once the printer dialog is confirmed.
        const bool impresso = dlg.exec() == QDialog::Accepted;
        restoreFocus();
        return impresso || salvo;
    }

    // On OK Qt writes the chosen paper, orientation and margins into the caller's `printer`; a
    // cancel or a null printer returns false.
    bool PageSetupDlg(QPrinter *printer) override
    {
        if (!printer)
            return false;
        QPageSetupDialog dlg(printer, dialogParent());
        dlg.setWindowTitle(QStringLiteral("Configurar Impressora"));
        const bool ok = dlg.exec() == QDialog::Accepted;
        restoreFocus();
        return ok;
    }
};

/** The row list of the choice dialog: the dataset's visible fields in field order, each row's
 *  display texts, read without moving the dataset. */
class TChooseDialog : public QDialog {
public:
    TChooseDialog(const TChooseRequest &r, QWidget *parent) : QDialog(parent), m_multi(r.MultiSelect)
    {
        setWindowTitle(r.Title);
        resize(640, 420);
        m_search = new QLineEdit;
        m_search->setPlaceholderText(QStringLiteral("Procurar"));
        m_table = new QTableWidget;
        m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
        m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
        m_table->setSelectionMode(m_multi ? QAbstractItemView::MultiSelection : QAbstractItemView::SingleSelection);
        m_table->verticalHeader()->hide();
        m_table->horizontalHeader()->setStretchLastSection(true);
        // Filled before the selection signal is connected, so TrackOrder sees only choices made
        // afterwards.
        Fill(r.DataSet);
        auto *buttons = new QDialogButtonBox;
        buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole)->setDefault(true);   // Enter
        buttons->addButton(QStringLiteral("Cancelar"), QDialogButtonBox::RejectRole);              // Esc
        connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
        connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
        auto *layout = new QVBoxLayout(this);
        layout->addWidget(m_search);
        layout->addWidget(m_table);
        layout->addWidget(buttons);
        // textEdited comes from typing alone, so selecting the text or setting it in code starts
        // no search.
        connect(m_search, &QLineEdit::textEdited, this, [this](const QString &t) { Search(t); });
        connect(m_table->selectionModel(), &QItemSelectionModel::selectionChanged, this,
                [this] { TrackOrder(); });
        // With several rows a double click must not close the dialog, as clicks there tick and
        // untick.
        if (!m_multi)
            connect(m_table, &QTableWidget::cellDoubleClicked, this, [this] { accept(); });
        m_search->installEventFilter(this);
        // Comes after the connection above, so that TrackOrder records row 0 and Enter alone
        // returns it. With several rows nothing is preselected, because a selected row counts as
        // ticked.
        if (m_table->rowCount() > 0 && !m_multi)
            m_table->selectRow(0);
        m_search->setFocus();
    }

    // Gives row numbers counted from 1, in the order the rows were ticked: an m_order of 4, 0
    // returns 5, 1.
    QList<int> Chosen() const
    {
        QList<int> out;
        for (int row : m_order)
            out.append(row + 1);
        return out;
    }

protected:
    bool eventFilter(QObject *o, QEvent *e) override
    {
        // Up and down in the search box move through the list; in a choice of several rows Space
        // ticks (or unticks) the current row and selects the search text, so that the next code
        // typed searches anew.
        if (o == m_search && e->type() == QEvent::KeyPress) {
            auto *k = static_cast<QKeyEvent *>(e);
            if (k->key() == Qt::Key_Down || k->key() == Qt::Key_Up || k->key() == Qt::Key_PageDown ||
                k->key() == Qt::Key_PageUp) {
                // The first arrow key only makes row 0 current. NoUpdate keeps it unticked, and
                // the key is not passed on, which would already move past that row.
                if (m_multi && m_table->currentRow() < 0 && m_table->rowCount() > 0) {
                    m_table->setCurrentCell(0, 0, QItemSelectionModel::NoUpdate);
                    return true;
                }
                // The focus stays in the search box while the table handles the key; returning
                // true keeps the box from handling it as well.
                QCoreApplication::sendEvent(m_table, e);
                return true;
            }
            // Here Space never reaches the search text, except with Ctrl or Alt. In a single
            // choice it is typed like any other character.
            if (m_multi && k->key() == Qt::Key_Space && !(k->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
                ToggleCurrent();
                m_search->selectAll();
                return true;
            }
        }
        return QDialog::eventFilter(o, e);
    }

    // The current row counts only when nothing is ticked: with rows 2 and 5 ticked and row 7
    // current, the result holds 2 and 5 alone. It must be added before the dialog closes, since
    // ChooseRows reads Chosen() right after exec().
    void accept() override
    {
        // Enter on a row found by its code, none ticked: that row is the choice.
        if (m_multi && m_order.isEmpty() && m_table->currentRow() >= 0)
            m_order.append(m_table->currentRow());
        QDialog::accept();
    }

private:
    void Fill(TDataSet *ds)
    {
        // A missing or closed dataset leaves the table empty, and OK then returns no rows.
        if (!ds || !ds->Active())
            return;
        QList<TField *> fields;
        QStringList labels;
        for (TField *f : ds->Fields())
            if (f->Visible()) {
                fields.append(f);
                labels.append(f->DisplayLabel());
            }
        m_table->setColumnCount(int(fields.size()));
        m_table->setHorizontalHeaderLabels(labels);
        const int rows = ds->DisplayRowCount();
        m_table->setRowCount(rows);
        for (int r = 0; r < rows; ++r) {
            // Points the fields at display row r, so that DisplayText() below gives that row's
            // text.
            ds->SetDisplayRow(r);
            for (int c = 0; c < fields.size(); ++c) {
                auto *item = new QTableWidgetItem(fields.at(c)->DisplayText());
                const TFieldType t = fields.at(c)->DataType();
                if (t == TFieldType::ftFloat || t == TFieldType::ftInteger)
                    item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
                // The table takes ownership of the item. Table row r must stay display row r,
                // because Chosen() returns positions; sorting the table would break that.
                m_table->setItem(r, c, item);
            }
        }
        // Ends the reading by display row; without it the fields would stay on the last row
        // listed.
        ds->SetDisplayRow(-1);
        m_table->resizeColumnsToContents();
    }

    // Goes to the first row from the top whose text in the current column starts with `text`,
    // ignoring case. Typing "12" stops at "120" if that row comes before "12". With no match, or
    // an empty text, the current row stays.
    void Search(const QString &text)
    {
        if (text.isEmpty())
            return;
        // Clicking a cell in another column makes that column the one searched; before any cell is
        // current, the first column is used.
        int col = m_table->currentColumn();
        if (col < 0)
            col = 0;
        for (int r = 0; r < m_table->rowCount(); ++r) {
            const QTableWidgetItem *it = m_table->item(r, col);
            if (it && it->text().startsWith(text, Qt::CaseInsensitive)) {
                // In a choice of several rows a search must only move the current row, not tick
                // it; in a single choice the row found becomes the selection.
                if (m_multi)
                    m_table->setCurrentCell(r, col, QItemSelectionModel::NoUpdate);
                else
                    m_table->setCurrentCell(r, col);
                m_table->scrollToItem(m_table->item(r, col));
                return;
            }
        }
    }

    void ToggleCurrent()
    {
        const int row = m_table->currentRow();
        if (row < 0)
            return;
        // Column 0 is enough, since the Rows flag widens the toggle to the whole row. The change
        // goes through the selection model, so TrackOrder follows by its signal.
        const QModelIndex index = m_table->model()->index(row, 0);
        m_table->selectionModel()->select(index, QItemSelectionModel::Toggle | QItemSelectionModel::Rows);
    }

    // Rebuilds m_order from the selection: rows still selected keep their places and new ones go
    // to the end. From 4, 1, unticking 4 and ticking 2 gives 1, 2. Rows selected in one step are
    // added from top to bottom.
    void TrackOrder()
    {
        QSet<int> selected;
        for (const QModelIndex &i : m_table->selectionModel()->selectedRows())
            selected.insert(i.row());
        QList<int> kept;
        for (int r : std::as_const(m_order))
            if (selected.contains(r))
                kept.append(r);
        for (int r = 0; r < m_table->rowCount(); ++r)
            if (selected.contains(r) && !kept.contains(r))
                kept.append(r);
        m_order = kept;
    }

    bool m_multi;
    QLineEdit *m_search;
    QTableWidget *m_table;
    // Chosen rows counted from 0, in the order of ticking; kept apart because the selection model
    // does not promise that order.
    QList<int> m_order;
};

// An empty list means a cancel or an OK with nothing to choose; the caller cannot tell them apart.
QList<int> TGuiDialogs::ChooseRows(const TChooseRequest &request)
{
    TChooseDialog dlg(request, dialogParent());
    const bool ok = dlg.exec() == QDialog::Accepted;
    restoreFocus();
    return ok ? dlg.Chosen() : QList<int>();
}

// Not owned: whoever installs an object frees it, and must keep it alive while it is installed.
// Null means the Qt dialogs.
TDialogs *g_installed = nullptr;

TDialogs &guiDialogs()
{
    static TGuiDialogs gui;
    return gui;
}

} // namespace

// Looked up at each call, so a replacement takes effect from the next dialog on.
TDialogs &Dialogs()
{
    return g_installed ? *g_installed : guiDialogs();
}

// Null brings the Qt dialogs back.
void SetDialogs(TDialogs *d)
{
    g_installed = d;
}

// Shows the application's title, no icon and a single OK button. Esc counts as OK, and the result
// is dropped.
void ShowMessage(const QString &text)
{
    Dialogs().MessageDlg(text, TMsgDlgType::mtCustom, mbOK, 0);
}

int MessageDlg(const QString &text, TMsgDlgType type, TMsgDlgButtons buttons, int helpCtx)
{
    return Dialogs().MessageDlg(text, type, buttons, helpCtx);
}
