#pragma once
// The application object (main form, MDI area, modal seam), the screen (cursor, active form) and
// the one dispatcher through which every entry from the Qt event loop reaches a handler.
#include <QList>
#include <QObject>
#include <QPointer>
#include <exception>
#include <functional>

#include <QMdiArea>
#include <QMdiSubWindow>
class QWidget;
class TForm;
class TWinControl;

/**
 * Runs `handler` as an entry from the event loop: the abort exception is swallowed (its message was
 * already shown), any other exception (ours, std::exception, anything) is shown through the dialogs
 * seam as an error with its message. Never throws. Returns true when the handler completed.
 */
bool Dispatch(const std::function<void()> &handler) noexcept;

/** Shows the exception `e` as the dispatcher does (nothing for the abort exception). */
void ShowException(std::exception_ptr e) noexcept;

// ---- Cursors ------------------------------------------------------------------------------------
using TCursor = int;
constexpr TCursor crDefault = 0, crNone = -1, crArrow = -2, crCross = -3, crIBeam = -4,
                  crSizeNESW = -6, crSizeNS = -7, crSizeNWSE = -8, crSizeWE = -9, crUpArrow = -10,
                  crHourGlass = -11, crDrag = -12, crNoDrop = -13, crHSplit = -14, crVSplit = -15,
                  crMultiDrag = -16, crSQLWait = -17, crNo = -18, crAppStart = -19, crHelp = -20,
                  crHandPoint = -21, crSizeAll = -22;

/** The screen: the application-wide cursor and the forms. */
class TScreen {
public:
    TCursor Cursor() const { return m_cursor; }
    /** Any cursor other than crDefault is the application's override cursor until crDefault. */
    void SetCursor(TCursor c);
    /** The running modal form, or else the active form. */
    TForm *ActiveForm() const;
    /** The active form's active control. */
    TWinControl *ActiveControl() const;
    /** Every live form, in order of creation. */
    QList<TForm *> Forms() const;

private:
    TCursor m_cursor = crDefault;
    bool m_overridden = false;
};
TScreen *Screen();

class TApplication : public QObject {
    Q_OBJECT
public:
    using TModalDriver = std::function<void(TForm *Form)>;

    /** The main form: the host's main window when it is a form. */
    TForm *MainForm() const { return m_mainForm; }
    /** A main form with its own MDI area (FormStyle fsMDIForm) also becomes MdiArea(). */
    void SetMainForm(TForm *f);
    /** The host's main window (the main form's widget when there is one). */
    QWidget *MainWindow() const;
    void SetMainWindow(QWidget *w) { m_mainWindow = w; }
    /** Where MDI children go; without one they are top-level windows. */
    QMdiArea *MdiArea() const { return m_mdiArea; }
    void SetMdiArea(QMdiArea *area);

    /** Tests install a driver that receives every form shown modally and acts on it (sets values,
     *  presses buttons, closes); ShowModal returns when it returns. nullptr: real modal loops. */
    void SetModalDriver(TModalDriver driver) { m_modalDriver = std::move(driver); }
    const TModalDriver &ModalDriver() const { return m_modalDriver; }

    /** Creates a form of type T owned by `owner`, stores it in `reference` and runs its OnCreate. */
    template <class T>
    void CreateForm(T *&reference, QWidget *owner = nullptr);

    /** Runs pending events, including the freeing of released forms. */
    void ProcessMessages();
    /** Ends the application's event loop. */
    void Terminate();
    QString Title() const { return m_title; }
    void SetTitle(const QString &t) { m_title = t; }

    /** Replaces the error message of the dispatcher for exceptions other than the abort. */
    std::function<void(QObject *Sender, const std::exception &E)> OnException;

    // ---- the form layer's bookkeeping ----
    TForm *ActiveForm() const;
    TForm *ActiveNonModalForm() const { return m_activeForm; }
    void SetActiveNonModalForm(TForm *f) { m_activeForm = f; }
    void PushModal(TForm *f) { m_modal.append(f); }
    void PopModal(TForm *f) { m_modal.removeAll(f); }
    void FormCreated(TForm *f) { m_forms.append(f); }
    void FormDestroyed(TForm *f);
    const QList<TForm *> &Forms() const { return m_forms; }
    /** While the form layer itself changes the active MDI sub-window, the area's signal is not
     *  taken as the host switching. */
    void BeginMdiChange() { ++m_mdiChange; }
    void EndMdiChange() { --m_mdiChange; }

    static TApplication *Instance();

private:
    void SubWindowActivated(QMdiSubWindow *sub);
    TForm *m_mainForm = nullptr;
    QPointer<QWidget> m_mainWindow;
    QPointer<QMdiArea> m_mdiArea;
    QMetaObject::Connection m_mdiConnection;
    TModalDriver m_modalDriver;
    QString m_title;
    TForm *m_activeForm = nullptr;
    QList<TForm *> m_modal;
    QList<TForm *> m_forms;
    int m_mdiChange = 0;
};

/** The application object. */
TApplication *Application();

#include "Form.h"

template <class T>
void TApplication::CreateForm(T *&reference, QWidget *owner)
{
    T *form = new T(owner);
    reference = form;
    form->DoCreate();
}
