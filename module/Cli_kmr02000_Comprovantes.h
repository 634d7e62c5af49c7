#pragma once
// The maintenance screen's receipts and history pages ("Comprovantes", "Histórico"): the fiscal
// documents kept with the current request, on the application server's "KMR02000.Comprovantes".
//
// A receipt is added from a file dialog or dropped on the page. Its kind is read from its bytes,
// its access key from an NF-e/NFC-e XML, from the QR code of an NFC-e in a photo or a PDF, or as
// typed in the key box; the server checks it all again and refuses a receipt already presented.
// Adding and removing follow the request's guards (a pending request, its requester or an
// approver of its supplier); viewing, saving a copy and the history need only the request.
#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QPixmap>
#include <QString>
#include "Form.h"
#include <QList>

class QLabel;
class QWidget;
class TButton;
class TClientDataSet;
class TDataSet;
class TDataSource;
class TDBGrid;
class TEdit;
class TField;
class TImage;
class TLabel;
class TMenuItem;
class TNetConnection;
class TPanel;
class TTabSheet;

namespace Cli_kmr02000 {

class TfrmReembSupri;

/** A receipt shown inside the host: the pages of a PDF, a picture, or the text of an XML. */
class TfrmVisualizaComprovante : public TForm {
public:
    TfrmVisualizaComprovante(QWidget *owner, const QString &nome, const QByteArray &bytes);
    TButton *btnFechar;
    /** The rendered pages (pictures) shown, in order. */
    QList<QLabel *> Paginas;
};

class TfraComprovantes : public QObject {
public:
    explicit TfraComprovantes(TfrmReembSupri *form);

    TTabSheet *tshComprovantes;
    TPanel *pnlComprovantes;
    TButton *btnAdicionar;
    TButton *btnAbrir;
    TButton *btnSalvarCopia;
    TButton *btnRemover;
    TLabel *lblChave;
    TEdit *edtChave;
    TDBGrid *dbgComprovantes;
    TImage *imgMiniatura;
    TClientDataSet *cdsComprovantes;
    TDataSource *dtsComprovantes;

    TTabSheet *tshHistorico;
    TDBGrid *dbgHistorico;
    TClientDataSet *cdsHistorico;
    TDataSource *dtsHistorico;

    TNetConnection *netComprovantes;
    /** Operação › Comprovantes and Operação › Histórico: the pages of the current request. */
    TMenuItem *mnuComprovantes;
    TMenuItem *mnuHistorico;

    /** Loads the receipts (or the history) of the current request when its page is shown. */
    void Atualiza();
    /** Enables the page's commands from the current request and the screen's state. */
    void Habilita();

    /** Adds the file at `path` to the current request (its key from the key box, the file itself
     *  or none); the server's refusal is shown and ends the command. */
    void AdicionaArquivo(const QString &path);
    void btnAdicionarClick(QObject *Sender);
    void btnAbrirClick(QObject *Sender);
    void btnSalvarCopiaClick(QObject *Sender);
    void btnRemoverClick(QObject *Sender);
    void cdsComprovantesAfterScroll(TDataSet *DataSet);
    void cdsComprovantesCNPJGetText(TField *Sender, QString &Text, bool DisplayText);
    void cdsComprovantesQTBYTESGetText(TField *Sender, QString &Text, bool DisplayText);

    /** The current request's receipts as printed: file name, access key (in groups of four) and
     *  the issuer's CNPJ, read from the server; empty for a request not yet stored. */
    QList<QStringList> ParaImpressao();
    /** The bytes of the current receipt from the server. */
    QByteArray ArquivoAtual();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void CriaPaginaComprovantes();
    void CriaPaginaHistorico();
    bool Mostrada(TTabSheet *page) const;
    QString Fili() const;
    QString Numero() const;
    /** The guards of a change to the request's items, as the screen applies them. */
    void VerificaAlteracao();

    TfrmReembSupri *m_form;
    QHash<int, QPixmap> m_miniaturas;
};

}  // namespace Cli_kmr02000
