#pragma once
// TfrmFiltroPadrao: the suite's standard filter screen, run modally. A criteria area
// (grbFiltroPadrao), a side panel with the confirm and cancel buttons and the options button
// whose popup menu saves and loads the screen's options (ListaOpcoes) for the logged-in operator
// through the application server's "Kalvora.Opcoes" object. Closing hides the screen.
#include "ButtonFlat.h"
#include "DataSet.h"
#include "Form.h"
#include "Menus.h"
#include "Messages.h"
#include <QStringList>

class TNetConnection;

/**
 * An ordered list of "name=value" text entries. Writing a name replaces the value of its entry or
 * appends a new entry; writing an empty value removes the entry; reading a name without an entry
 * gives "". Names are compared exactly; a name holds no '=' (the value may); a value is one line (line
 * breaks in it become blanks).
 */
class TListaOpcoes {
public:
    QString Values(const QString &name) const;
    void SetValues(const QString &name, const QString &value);
    /** The entries in order, each "name=value". */
    const QStringList &Strings() const { return m_lines; }
    int Count() const { return int(m_lines.size()); }
    QString Names(int index) const;
    QString ValueFromIndex(int index) const;
    int IndexOfName(const QString &name) const;
    void Clear() { m_lines.clear(); }
    /** The entries one per line (what is saved). */
    QString Text() const;
    /** Replaces the entries by the lines of `text` (empty lines and lines without '=' dropped;
     *  a name seen twice keeps its last value). */
    void SetText(const QString &text);

private:
    QStringList m_lines;
};

class TfrmFiltroPadrao : public TForm {
public:
    explicit TfrmFiltroPadrao(QWidget *owner = nullptr);
    ~TfrmFiltroPadrao() override;

    /** The screen code at the top right (also the name under which the options are saved). */
    TLabel *lblCodTela;
    /** The criteria area: the screen's controls go inside. */
    TGroupBox *grbFiltroPadrao;
    /** The side panel (right) holding panBotoes. */
    TPanel *panMenu;
    TPanel *panBotoes;
    TButtonFlat *sbtConfirma;
    TButtonFlat *sbtCancel;
    /** Shows ppmOpcoes (the save and load commands). */
    TButtonFlat *sbtOpcoes;
    TMessages *msgPadrao;
    TPopupMenu *ppmOpcoes;
    TMenuItem *btfSaveOpc;   // "Salvar opções"
    TMenuItem *btfLoadOpc;   // "Carregar opções"
    /** After a load: the saved entries as rows (NMOPCAO string 60, DSVALOR string 65535). */
    TClientDataSet *cdsCarregaOpcoes;

    /** The screen's options (the derived screen fills it before saving, reads it after loading). */
    TListaOpcoes ListaOpcoes;

    /**
     * The connection to "Kalvora.Opcoes". The frame creates one that connects to
     * Kalvora::WebURL()/WebPort() (BeforeConnect) on first use; SetNetOpcoes replaces it (not
     * owned; nullptr restores the frame's own).
     */
    TNetConnection *NetOpcoes() const { return m_net; }
    void SetNetOpcoes(TNetConnection *connection);
    /** The name the options are saved under: the screen code of lblCodTela. */
    QString CodTela() const;

    // ---- handlers ----
    /** The base creation step (derived FormCreate runs it first). */
    virtual void FormCreate(QObject *Sender);
    virtual void FormActivate(QObject *Sender);
    /** The filter screen is hidden on close (caHide). */
    virtual void FormClose(QObject *Sender, TCloseAction &Action);
    /** Frame default: ends the modal run as confirmed (mrOk). */
    virtual void sbtConfirmaClick(QObject *Sender);
    /** Ends the modal run without confirming (mrCancel); closes the screen outside a modal run. */
    virtual void sbtCancelClick(QObject *Sender);
    /** Saves ListaOpcoes for this screen and operator; a refusal of the server ends the operation
     *  with its text. */
    virtual void btfSaveOpcClick(QObject *Sender);
    /** Replaces ListaOpcoes by what was saved (empty when nothing was); a failure ends the
     *  operation before ListaOpcoes changes. */
    virtual void btfLoadOpcClick(QObject *Sender);

private:
    TNetConnection *m_ownNet = nullptr;
    TNetConnection *m_net = nullptr;
};
