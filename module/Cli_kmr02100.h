#pragma once
// Cli_kmr02100: the filter screen of reimbursement requests ("Filtro de Reembolso de Suprimento de
// Valores", screen KMR02100), the filter record that remembers the last confirmed choices, and the
// unit's module variables.
//
// The maintenance screen reads the six working strings and the six date edits of the one screen
// instance (frmFiltroReembSupri) whenever it loads requests. Components and handlers are public
// members under their own names, so that tests and automation do what an operator does.
#include "FrmFiltroPadrao.h"
#include <QString>

class TADOIBQuery;
class TBtnPesquisa;
class TCheckBox;
class TDataSource;
class TDateEditPlus;
class TGroupBox;
class TLabel;
class TRadioButton;

namespace Cli_kmr02100 {

// ---- the filter record ----------------------------------------------------------------------------
// Plain records in a fixed member order (flags are one byte, strings own their text). The two
// operator records hold the string first and the flag second.

struct TTIPOSUP {
    bool Todos = false;
    QString Lista;
};

struct TFILISOLI {
    bool Todos = false;
    QString Lista;
};

struct TFORNBENEF {
    bool Todos = false;
    QString Lista;
};

struct TSITUACAO {
    bool Pendente = false;
    bool Liberada = false;
    bool Aprovada = false;
    bool Concluida = false;
    /** The status codes built at confirmation ("P_A_" for Pendente and Aprovada). */
    QString Codigos;
};

struct TDATASOL {
    QString De;
    QString Ate;
};

struct TDATAAPR {
    QString De;
    QString Ate;
};

struct TDATAVEN {
    QString De;
    QString Ate;
};

struct TOPERLANC {
    QString Lista;
    bool Todos = false;
};

struct TOPERAPROV {
    QString Lista;
    bool Todos = false;
};

struct TFILTRO {
    TTIPOSUP TipoSup;
    TFILISOLI FiliSoli;
    TFORNBENEF FornBenef;
    TSITUACAO Situacao;
    TDATASOL DataSol;
    TDATAAPR DataApr;
    TDATAVEN DataVen;
    TOPERLANC OperLanc;
    TOPERAPROV OperAprov;
};

class TfrmFiltroReembSupri;

/** The last confirmed (or saved, or loaded) choices; zeroed at module load, defaults set when the
 *  screen is created. */
extern TFILTRO Filtro;
/** The one instance of the screen; null until the first CriaFiltroReembSupri and again once the
 *  unit is finalised. */
extern TfrmFiltroReembSupri *frmFiltroReembSupri;
/** True once the instance exists. */
extern bool boIdCriado;

/** Unit initialisation: Filtro zeroed, no instance. Guarded by a load counter like the other units
 *  (nested calls only count). */
void InicializaUnidade();
/** Unit finalisation: the last one frees the instance and releases the strings of Filtro, and
 *  logs "kmr02000: unidade Cli_kmr02100 finalizada". The unit owns the screen (the main window is
 *  only its window parent); the package's end calls this while the application exists. */
void FinalizaUnidade();

/**
 * Creates the screen on first use and runs it modally (hourglass and busy animation while it is
 * created). Confirming loads the requests into the maintenance screen; cancelling loads nothing.
 * A failure restores the cursor and hides the animation before it passes on.
 */
void CriaFiltroReembSupri();

class TfrmFiltroReembSupri : public TfrmFiltroPadrao {
public:
    explicit TfrmFiltroReembSupri(QWidget *owner = nullptr);
    ~TfrmFiltroReembSupri() override;

    // ---- lookup queries ----
    TADOIBQuery *qryTipoSup;
    TDataSource *dtsTipoSup;
    TADOIBQuery *qryFornBenef;
    TDataSource *dtsFornBenef;
    TADOIBQuery *qryFilial;
    TDataSource *dtsFilial;
    TADOIBQuery *qryOperador;
    TDataSource *dtsOperador;

    // ---- list criteria ----
    TGroupBox *grbTipoSup;
    TRadioButton *rbtTipoSupTds;
    TRadioButton *rbtTipoSupList;
    TBtnPesquisa *btnPesqTipoSup;

    TGroupBox *grbForneced;
    TRadioButton *rbtFornecedTds;
    TRadioButton *rbtFornecedList;
    TBtnPesquisa *BtnPesqForneced;

    TGroupBox *grbFiliSoli;
    TRadioButton *rbtTodasFili;
    TRadioButton *rbtListaFili;
    TBtnPesquisa *btpFiliSoli;

    TGroupBox *grbOperLanc;
    TRadioButton *rbtTodosOperLanc;
    TRadioButton *rbtListaOperLanc;
    TBtnPesquisa *btpOperLanc;

    TGroupBox *grbOperAprov;
    TRadioButton *rbtTodosOperAprov;
    TRadioButton *rbtListaOperAprov;
    TBtnPesquisa *btpOperAprov;

    // ---- date ranges ----
    TGroupBox *grbDtSol;
    TLabel *lblDeSol;
    TDateEditPlus *depDeSol;
    TLabel *lblAteSol;
    TDateEditPlus *depAteSol;

    TGroupBox *grbDtApr;
    TLabel *lblDeApr;
    TDateEditPlus *depDeApr;
    TLabel *lblAteApr;
    TDateEditPlus *depAteApr;

    TGroupBox *grbDataVen;
    TLabel *lblDeVen;
    TDateEditPlus *depDataVenDe;
    TLabel *lblAteVen;
    TDateEditPlus *depDataVenAte;

    // ---- status ----
    TGroupBox *grbSituacao;
    TCheckBox *chbPendente;
    TCheckBox *chbLiberada;
    TCheckBox *chbAprovada;
    TCheckBox *chbConcluida;

    // ---- working strings, in the order the server takes them ----
    QString ListaTipoSup;
    QString ListaFornBenef;
    QString ListaFiliSoli;
    QString ListaSituacao;
    QString ListaOperLanc;
    QString ListaOperAprov;

    // ---- handlers: screen ----
    void FormCreate(QObject *Sender) override;
    void FormActivate(QObject *Sender) override;
    void FormClose(QObject *Sender, TCloseAction &Action) override;
    void sbtConfirmaClick(QObject *Sender) override;
    void sbtCancelClick(QObject *Sender) override;
    void btfSaveOpcClick(QObject *Sender) override;
    void btfLoadOpcClick(QObject *Sender) override;

    // ---- handlers: search buttons ----
    void btnPesqTipoSupClick(QObject *Sender);
    void BtnPesqFornecedClick(QObject *Sender);
    void btpFiliSoliClick(QObject *Sender);
    void btpOperLancClick(QObject *Sender);
    void btpOperAprovClick(QObject *Sender);

    // ---- handlers: radio buttons (each bound to both buttons of its group) ----
    void rbtTipoSupTdsClick(QObject *Sender);
    void rbtFornecedTdsClick(QObject *Sender);
    void rbtTodasFiliClick(QObject *Sender);
    void rbtTodosOperLancClick(QObject *Sender);
    void rbtTodosOperAprovClick(QObject *Sender);

    // ---- handlers: status coupling ----
    void chbLiberadaClick(QObject *Sender);
    void chbConcluidaClick(QObject *Sender);

    // ---- handlers: leaving a date edit ----
    void depDeSolExit(QObject *Sender);
    void depAteSolExit(QObject *Sender);
    void depDeAprExit(QObject *Sender);
    void depAteAprExit(QObject *Sender);
    void depDataVenDeExit(QObject *Sender);
    void depDataVenAteExit(QObject *Sender);

    // ---- checks (each returns normally or ends the operation with its message) ----
    void VD_TipoSup();
    void VD_FornBenef();
    void VD_FiliSoli();
    void VD_DataSol();
    void VD_DataApr();
    void VD_DataVen();
    void VD_OperLanc();
    void VD_OperAprov();

private:
    void CriaConsultas();
    void CriaCriterios();
    void PreencheMensagens();
    /** Filtro from the screen as it is now (no check, ListaSituacao taken as it is). */
    void GuardaFiltro();
    void PesquisaLista(TADOIBQuery *query, TDataSource *source, const QString &keyField, const QString &captionKey,
                       QString &list);
    void VD_Lista(TRadioButton *list, const QString &workingString, const QString &key);
    void VD_Periodo(TDateEditPlus *start, TDateEditPlus *end, const QString &startKey, const QString &endKey);
};

} // namespace Cli_kmr02100
