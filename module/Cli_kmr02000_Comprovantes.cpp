/*
 * Adds two pages to the reimbursement form, one for the receipt files attached to the current
 * request and one for its history, and exchanges their data with an application server through
 * named calls. The request is identified by Fili and Numero, read from the form's current record
 * at each call. Atualiza loads whichever page is on show and ends in Habilita, which decides what
 * the user may do. Adding and removing go through the form's own checks, then the server, then
 * Atualiza, so the grid and thumbnails come from a fresh server answer. Opening and saving a copy
 * fetch the file's bytes on demand with ArquivoAtual.
 */
#include "Cli_kmr02000_Comprovantes.h"

#include "Cli_kmr02000.h"
#include "ComCtrls.h"
#include "Comprovante.h"
#include "Consiste.h"
#include "Controls.h"
#include "DBGrid.h"
#include "DataSet.h"
#include "DataSource.h"
#include "Dialogs.h"
#include "Field.h"
#include "Format.h"
#include "Kalvora.h"
#include "LeitorComprovante.h"
#include "MaskEdit.h"
#include "Menus.h"
#include "NetConnection.h"
#include "Showavi.h"
#include <QBuffer>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QUrl>
#include <QVBoxLayout>
#include "Application.h"

namespace Cli_kmr02000 {

namespace {

const QString NomeServidor = QStringLiteral("KMR02000.Comprovantes");

struct TColuna {
    const char *Campo;
    const char *Titulo;
    int Largura;
};

// Campo is converted as Latin-1 but Titulo as UTF-8, because captions such as "Emissão" hold
// accented letters that Latin-1 conversion would garble.
void Colunas(TDBGrid *grid, std::initializer_list<TColuna> cols)
{
    for (const TColuna &c : cols) {
        TColumn *col = grid->Columns().Add();
        col->SetFieldName(QString::fromLatin1(c.Campo));
        col->Title().SetCaption(QString::fromUtf8(c.Titulo));
        col->SetWidth(c.Largura);
    }
}

// Success is an array whose first element is exactly "OK". With anything else in first place, that
// element is itself the message shown; an answer that is not an array, or is empty, gets the fixed
// text instead.
void StatusOk(const Variant &answer)
{
    const VariantArray a = answer.IsArray() ? answer.ToArray() : VariantArray();
    const QString first = a.isEmpty() ? QStringLiteral("Resposta inesperada do servidor de aplicação.") : a.first().ToString();
    if (first != QLatin1String("OK"))
        Consiste::MensErro(first, true);
}

// Hides the busy animation however the call ends.
struct TAguarde {
    explicit TAguarde(TForm *form) { Showavi::ActiveShowAvi(form); }
    ~TAguarde() { Showavi::DeactiveShowAvi(); }
};

}  // namespace

// The pages are built before the menu items because each item's handler copies its page pointer,
// which must already be set.
TfraComprovantes::TfraComprovantes(TfrmReembSupri *form) : QObject(form), m_form(form)
{
    CriaPaginaComprovantes();
    CriaPaginaHistorico();
    // The item comes in by reference so that the member gets filled, while the click handler
    // captures the page by value because it outlives this constructor.
    auto menu = [&](TMenuItem *&item, const char *nome, const QString &texto, TTabSheet *pagina, int pos) {
        item = new TMenuItem(m_form, texto);
        item->SetName(QString::fromLatin1(nome));
        m_form->mnuOperacao->Insert(pos, item);
        item->OnClick = [this, pagina](QObject *) {
            // The page is switched first, since Atualiza loads only the page on show.
            m_form->pgcPadrao->SetActivePage(pagina);
            Atualiza();
        };
    };
    menu(mnuComprovantes, "mnuComprovantes", QStringLiteral("Com&provantes"), tshComprovantes, 3);
    menu(mnuHistorico, "mnuHistorico", QStringLiteral("&Histórico"), tshHistorico, 4);
    netComprovantes = new TNetConnection(this);
    netComprovantes->setObjectName(QStringLiteral("netComprovantes"));
    netComprovantes->SetServerName(NomeServidor);
    netComprovantes->SetThrowException(false);
    // Host and port are read when the hook runs, not here, so a connection uses the settings in
    // force at that moment.
    netComprovantes->BeforeConnect = [](TNetConnection *c) {
        c->SetHost(Kalvora::WebURL());
        c->SetPort(quint16(Kalvora::WebPort()));
    };
}

void TfraComprovantes::CriaPaginaComprovantes()
{
    tshComprovantes = new TTabSheet(m_form->pgcPadrao, QStringLiteral("Comprovantes"));
    tshComprovantes->SetName(QStringLiteral("tshComprovantes"));
    // Qt delivers drag and drop events only to widgets that accept drops; the filter then hands
    // them to eventFilter, so the tab sheet needs no subclass.
    tshComprovantes->setAcceptDrops(true);
    tshComprovantes->installEventFilter(this);

    pnlComprovantes = new TPanel(tshComprovantes);
    pnlComprovantes->SetName(QStringLiteral("pnlComprovantes"));
    pnlComprovantes->SetAlign(alTop);
    pnlComprovantes->SetHeight(36);
    pnlComprovantes->SetBevelOuter(bvNone);
    // Running left edge for the buttons. Widths 96, 70, 110 and 80 with gaps of 6 put them at 6,
    // 108, 184 and 300 and leave x at 386, so the label starts at 394 and the key box at 508.
    int x = 6;
    auto botao = [&](TButton *&b, const char *nome, const char *texto, int largura, auto handler) {
        b = new TButton(pnlComprovantes, QString::fromUtf8(texto));
        b->SetName(QString::fromLatin1(nome));
        b->SetBounds(x, 6, largura, 24);
        b->OnClick = [this, handler](QObject *s) { (this->*handler)(s); };
        x += largura + 6;
    };
    botao(btnAdicionar, "btnAdicionar", "&Adicionar...", 96, &TfraComprovantes::btnAdicionarClick);
    botao(btnAbrir, "btnAbrir", "Abri&r", 70, &TfraComprovantes::btnAbrirClick);
    botao(btnSalvarCopia, "btnSalvarCopia", "Sal&var cópia...", 110, &TfraComprovantes::btnSalvarCopiaClick);
    botao(btnRemover, "btnRemover", "Re&mover", 80, &TfraComprovantes::btnRemoverClick);
    lblChave = new TLabel(pnlComprovantes, QStringLiteral("Chave de acesso:"));
    lblChave->SetName(QStringLiteral("lblChave"));
    lblChave->SetBounds(x + 8, 10, 110, 16);
    edtChave = new TEdit(pnlComprovantes);
    edtChave->SetName(QStringLiteral("edtChave"));
    edtChave->SetBounds(x + 122, 6, 360, 24);
    // A 44-character key typed in groups of four with spaces takes 54 characters, so it fits.
    edtChave->setMaxLength(60);
    edtChave->setPlaceholderText(QStringLiteral("digite, ou lida do XML ou do QR code"));
    lblChave->SetFocusControl(edtChave);

    imgMiniatura = new TImage(tshComprovantes);
    imgMiniatura->SetName(QStringLiteral("imgMiniatura"));
    imgMiniatura->SetAlign(alRight);
    imgMiniatura->SetWidth(200);
    imgMiniatura->SetCenter(true);

    cdsComprovantes = new TClientDataSet(this, QStringLiteral("cdsComprovantes"));
    dtsComprovantes = new TDataSource(this);
    dtsComprovantes->SetDataSet(cdsComprovantes);
    cdsComprovantes->AfterScroll = [this](TDataSet *d) { cdsComprovantesAfterScroll(d); };

    dbgComprovantes = new TDBGrid(tshComprovantes);
    dbgComprovantes->SetName(QStringLiteral("dbgComprovantes"));
    dbgComprovantes->SetAlign(alClient);
    dbgComprovantes->SetReadOnly(true);
    dbgComprovantes->SetOptions(dgTitles | dgColumnResize | dgColLines | dgRowLines | dgRowSelect | dgAlwaysShowSelection);
    dbgComprovantes->SetDataSource(dtsComprovantes);
    Colunas(dbgComprovantes, {{"NMARQUIVO", "Arquivo", 160},
                              {"IDTIPOARQUIVO", "Tipo", 44},
                              {"QTBYTES", "Tamanho", 76},
                              {"DSCHAVEACESSO", "Chave de acesso", 336},
                              {"NRCNPJEMIT", "CNPJ do emitente", 124},
                              {"NMEMITENTE", "Emitente", 160},
                              {"DTEMISSAO", "Emissão", 76},
                              {"VRTOTALNOTA", "Valor da nota", 90},
                              {"NMOPERINCL", "Incluído por", 120},
                              {"DTHRINCLUSAO", "Em", 120}});
    dbgComprovantes->OnDblClick = [this](QObject *s) { btnAbrirClick(s); };
}

void TfraComprovantes::CriaPaginaHistorico()
{
    tshHistorico = new TTabSheet(m_form->pgcPadrao, QStringLiteral("Histórico"));
    tshHistorico->SetName(QStringLiteral("tshHistorico"));
    cdsHistorico = new TClientDataSet(this, QStringLiteral("cdsHistorico"));
    dtsHistorico = new TDataSource(this);
    dtsHistorico->SetDataSet(cdsHistorico);
    dbgHistorico = new TDBGrid(tshHistorico);
    dbgHistorico->SetName(QStringLiteral("dbgHistorico"));
    dbgHistorico->SetAlign(alClient);
    dbgHistorico->SetReadOnly(true);
    dbgHistorico->SetOptions(dgTitles | dgColumnResize | dgColLines | dgRowLines | dgRowSelect | dgAlwaysShowSelection);
    dbgHistorico->SetDataSource(dtsHistorico);
    Colunas(dbgHistorico, {{"DTHRALTERACAO", "Data e hora", 130},
                           {"NMOPERADOR", "Operador", 150},
                           {"DSEVENTO", "O que aconteceu", 420},
                           {"IDSITUANTERIOR", "De", 40},
                           {"IDSITUNOVA", "Para", 40}});
}

bool TfraComprovantes::Mostrada(TTabSheet *page) const
{
    return m_form->pgcPadrao->ActivePage() == page;
}

// Read from the current record at each call and not cached, so moving the form to another request
// also changes which one the server calls address.
QString TfraComprovantes::Fili() const
{
    return m_form->cdsReembSupri->FieldByName(QStringLiteral("CDFILISOLI"))->AsString().trimmed();
}

// Atualiza and ParaImpressao treat the value TEMP as a request without receipts to list, and do
// not ask the server for them.
QString TfraComprovantes::Numero() const
{
    return m_form->cdsReembSupri->FieldByName(QStringLiteral("NRSOLISUPRI"))->AsString().trimmed();
}

// Call it after the page is switched, the request changes or the receipts change. A page that is
// not on show keeps its old data until it is shown and loaded.
void TfraComprovantes::Atualiza()
{
    TClientDataSet *req = m_form->cdsReembSupri;
    const bool guardada = req->Active() && !req->IsEmpty() && req->State() != TDataSetState::dsInsert
                          && Numero() != QLatin1String("TEMP");
    if (Mostrada(tshComprovantes)) {
        // Sequence numbers can repeat between requests, so the old thumbnails must go before
        // another list is loaded, or a row could show a picture of a different request.
        m_miniaturas.clear();
        imgMiniatura->SetPicture(QPixmap());
        if (!guardada) {
            cdsComprovantes->Close();
        } else {
            const Variant lista = Consiste::CheckResultServ(netComprovantes->AppServer().Call(QStringLiteral("Lista"), {Fili(), Numero()}));
            const Variant mini = netComprovantes->AppServer().Call(QStringLiteral("Miniaturas"), {Fili(), Numero()});
            for (const Variant &m : mini.ToArray()) {
                QPixmap p;
                // Each entry is a pair of sequence number and PNG bytes. An entry of another
                // shape, or one that does not decode, is left out, and its receipt simply has no
                // picture.
                if (m.IsArray() && m.ArrayLength() == 2 && p.loadFromData(m[1].ToBytes(), "PNG"))
                    m_miniaturas.insert(m[0].ToInt(), p);
            }
            // The map is filled before this, so that a scroll caused by loading the rows already
            // finds its thumbnail.
            cdsComprovantes->SetData(lista);
            cdsComprovantes->FieldByName(QStringLiteral("NRCNPJEMIT"))->OnGetText = [this](TField *f, QString &t, bool d) {
                cdsComprovantesCNPJGetText(f, t, d);
            };
            cdsComprovantes->FieldByName(QStringLiteral("QTBYTES"))->OnGetText = [this](TField *f, QString &t, bool d) {
                cdsComprovantesQTBYTESGetText(f, t, d);
            };
            // Called directly so that the first row's picture does not depend on the load having
            // fired AfterScroll.
            cdsComprovantesAfterScroll(cdsComprovantes);
        }
    }
    if (Mostrada(tshHistorico)) {
        // Unlike the receipts, the history is also requested when Numero is TEMP; only a closed,
        // empty or inserting dataset closes it.
        if (!req->Active() || req->IsEmpty() || req->State() == TDataSetState::dsInsert)
            cdsHistorico->Close();
        else
            cdsHistorico->SetData(Consiste::CheckResultServ(netComprovantes->AppServer().Call(QStringLiteral("Historico"), {Fili(), Numero()})));
    }
    Habilita();
}

// Changes need a form with no operation in progress and a request in situation "P"; reading needs
// only a receipt to act on. With one receipt and another situation, opening and saving a copy stay
// enabled while adding, removing and the key box are disabled. The state of btnAdicionar also
// decides whether eventFilter takes dropped files.
void TfraComprovantes::Habilita()
{
    const bool livre = inOperac == 0 && m_form->cdsReembSupri->Active() && !m_form->cdsReembSupri->IsEmpty();
    const bool tem = livre && cdsComprovantes->Active() && !cdsComprovantes->IsEmpty();
    const bool pendente = m_form->Situacao() == QLatin1String("P");
    btnAdicionar->SetEnabled(livre && pendente);
    edtChave->SetEnabled(livre && pendente);
    btnRemover->SetEnabled(tem && pendente);
    btnAbrir->SetEnabled(tem);
    btnSalvarCopia->SetEnabled(tem);
}

// Gives no result to test, so callers go on unless one of the form's checks throws. It must run
// before anything is changed on the server.
void TfraComprovantes::VerificaAlteracao()
{
    m_form->Vd_Status();
    m_form->Vd_Acesso();
}

// Shared by the dialog and by drag and drop, so each check on the file is made here and not in the
// callers.
void TfraComprovantes::AdicionaArquivo(const QString &path)
{
    VerificaAlteracao();
    QFile f(path);
    const QFileInfo info(path);
    // The steps below need an open file, so they count on MensErro, called with true, not
    // returning here. The same holds for the other checks in this method.
    if (!info.isFile() || !f.open(QIODevice::ReadOnly))
        Consiste::MensErro(QStringLiteral("Não foi possível ler o arquivo %1.").arg(info.fileName()), true);
    // Past the server's default limit there is no point in reading the whole file.
    if (f.size() > 64 * 1024 * 1024)
        Consiste::MensErro(QStringLiteral("O arquivo %1 é grande demais para um comprovante.").arg(info.fileName()), true);
    const QByteArray bytes = f.readAll();
    // The type comes from the content, so a wrong extension does no harm and the dialog can offer
    // all files.
    const Comprovante::TTipo tipo = Comprovante::TipoPorConteudo(bytes);
    QString erro;
    switch (tipo) {
    case Comprovante::TTipo::Desconhecido:
        Consiste::MensErro(QStringLiteral("O arquivo %1 não é PDF, JPEG, PNG nem o XML de uma NF-e/NFC-e.").arg(info.fileName()), true);
        break;
    case Comprovante::TTipo::Png:
    case Comprovante::TTipo::Jpeg:
        // A trial decode whose image is thrown away: a damaged picture is reported here instead of
        // being uploaded. The PDF case does the same with its pages.
        if (LeitorComprovante::DecodificaImagem(bytes, &erro, 64).isNull())
            Consiste::MensErro(erro, true);
        break;
    case Comprovante::TTipo::Pdf:
        if (LeitorComprovante::PaginasPdf(bytes, 1, 64, &erro).isEmpty())
            Consiste::MensErro(erro, true);
        break;
    case Comprovante::TTipo::Xml:
        break;   // the server reads its key
    }
    // A typed key wins over one found in the file. For XML an empty key is sent as it is.
    QString chave = edtChave->Text().trimmed();
    if (chave.isEmpty() && tipo != Comprovante::TTipo::Xml)
        chave = LeitorComprovante::ChaveDoArquivo(bytes, tipo);
    QByteArray png;
    const QImage mini = LeitorComprovante::Miniatura(bytes, tipo, 160);
    // A file without a thumbnail leaves png empty, and the server is then sent Null in its place.
    if (!mini.isNull()) {
        QBuffer b(&png);
        b.open(QIODevice::WriteOnly);
        mini.save(&b, "PNG");
    }
    Variant resposta;
    {
        // The busy box goes before any message about the answer.
        TAguarde aguarde(m_form);
        resposta = netComprovantes->AppServer().Call(QStringLiteral("Adiciona"), {Fili(), Numero(), info.fileName(), Variant(bytes), chave,
                                                                                 png.isEmpty() ? Variant::Null() : Variant(png)});
    }
    StatusOk(resposta);
    // Cleared only after the server has accepted the file, so that a typed key is not attached to
    // the next one. When three files are chosen together, the first uses the typed key and the
    // other two have theirs looked up.
    edtChave->SetText(QString());
    Atualiza();
    // Reloading loses the position, so this moves to the end of the list, and the scroll brings up
    // that row's thumbnail.
    cdsComprovantes->Last();
}

// The check runs before the dialog, to spare the user choosing files in vain, and again for each
// file in AdicionaArquivo. Files are sent one at a time, so an exception at the third leaves the
// first two stored and the rest unsent.
void TfraComprovantes::btnAdicionarClick(QObject *)
{
    VerificaAlteracao();
    const QStringList files = Dialogs().OpenFilesDlg(
        {QStringLiteral("Adicionar comprovante"), QStringLiteral("Comprovantes (*.pdf *.jpg *.jpeg *.png *.xml);;Todos os arquivos (*)")});
    for (const QString &file : files)
        AdicionaArquivo(file);
}

// Returns one entry per receipt with file name, grouped key and formatted CNPJ, in the server's
// order; the list is empty when there is no stored request.
QList<QStringList> TfraComprovantes::ParaImpressao()
{
    QList<QStringList> out;
    if (m_form->cdsReembSupri->IsEmpty() || Numero() == QLatin1String("TEMP"))
        return out;
    // A dataset of its own keeps the grid's rows and position untouched, and works whichever page
    // is on show.
    TClientDataSet lista(nullptr, QStringLiteral("cdsComprovantesImpressao"));
    lista.SetData(Consiste::CheckResultServ(netComprovantes->AppServer().Call(QStringLiteral("Lista"), {Fili(), Numero()})));
    for (lista.First(); !lista.Eof(); lista.Next()) {
        QString chave = lista.FieldByName(QStringLiteral("DSCHAVEACESSO"))->AsString();
        // Works from right to left so that an inserted space does not shift the positions still to
        // come. A 44-character key gets ten spaces, making eleven groups of four. The size test
        // stops short keys from being padded: eight characters get a single space after the
        // fourth, and an empty key stays empty.
        for (int i = 40; i > 0; i -= 4)
            if (chave.size() > i)
                chave.insert(i, u' ');
        out << QStringList{lista.FieldByName(QStringLiteral("NMARQUIVO"))->AsString(), chave,
                           Comprovante::FormataCnpj(lista.FieldByName(QStringLiteral("NRCNPJEMIT"))->AsString())};
    }
    return out;
}

// Needs an open dataset with a current row; both callers test that first.
QByteArray TfraComprovantes::ArquivoAtual()
{
    const int seq = cdsComprovantes->FieldByName(QStringLiteral("NRSEQCOMPROV"))->AsInteger();
    Variant resposta;
    {
        TAguarde aguarde(m_form);
        resposta = netComprovantes->AppServer().Call(QStringLiteral("Arquivo"), {Fili(), Numero(), seq});
    }
    // Checked outside the block, so the busy box is already gone if an error has to be shown.
    return Consiste::CheckResultServ(resposta).ToBytes();
}

void TfraComprovantes::btnAbrirClick(QObject *)
{
    // The button is disabled without a row, but a double click on the grid arrives here
    // regardless.
    if (!cdsComprovantes->Active() || cdsComprovantes->IsEmpty())
        return;
    const QByteArray bytes = ArquivoAtual();
    const QString nome = cdsComprovantes->FieldByName(QStringLiteral("NMARQUIVO"))->AsString();
    TfrmVisualizaComprovante viewer(m_form, nome, bytes);
    viewer.ShowModal();
}

// Chooses the view from the bytes alone: text for XML, a scrolling column of images for the rest.
// The name serves only for the caption.
TfrmVisualizaComprovante::TfrmVisualizaComprovante(QWidget *owner, const QString &nome, const QByteArray &bytes) : TForm(owner)
{
    SetName(QStringLiteral("frmVisualizaComprovante"));
    SetCaption(QStringLiteral("Comprovante: %1").arg(nome));
    SetPosition(poOwnerFormCenter);
    SetClientWidth(820);
    SetClientHeight(640);
    btnFechar = new TButton(this, QStringLiteral("&Fechar"));
    btnFechar->SetName(QStringLiteral("btnFechar"));
    btnFechar->SetModalResult(mrOk);
    btnFechar->setDefault(true);
    // The button spans 724 to 812 across and starts at 608; the content ends at 600, so 8 pixels
    // remain between them and at the right edge.
    btnFechar->SetBounds(820 - 96, 640 - 32, 88, 26);
    const Comprovante::TTipo tipo = Comprovante::TipoPorConteudo(bytes);
    QWidget *conteudo = nullptr;
    if (tipo == Comprovante::TTipo::Xml) {
        auto *texto = new QPlainTextEdit(this);
        texto->setReadOnly(true);
        texto->setPlainText(QString::fromUtf8(bytes));
        conteudo = texto;
    } else {
        auto *area = new QScrollArea(this);
        // Created without a parent because setWidget below hands it to the scroll area, which then
        // owns it together with the labels.
        auto *paginas = new QWidget;
        auto *coluna = new QVBoxLayout(paginas);
        QList<QImage> imagens = tipo == Comprovante::TTipo::Pdf ? LeitorComprovante::PaginasPdf(bytes, 20, 1100)
                                                                : QList<QImage>{LeitorComprovante::DecodificaImagem(bytes, nullptr, 1600)};
        for (const QImage &img : imagens) {
            auto *l = new QLabel;
            // Only shrinks: an image 1100 wide becomes 780, which leaves room for the scroll bar
            // in the 804-pixel area, while a narrower one keeps its size.
            l->setPixmap(QPixmap::fromImage(img.width() > 780 ? img.scaledToWidth(780, Qt::SmoothTransformation) : img));
            coluna->addWidget(l);
            Paginas << l;
        }
        // Comes after the labels are added, because the area does not resize its widget, and so
        // the widget must already have its full content when it is given its size.
        area->setWidget(paginas);
        conteudo = area;
    }
    conteudo->setObjectName(QStringLiteral("conteudo"));
    conteudo->setGeometry(8, 8, 820 - 16, 640 - 48);
}

void TfraComprovantes::btnSalvarCopiaClick(QObject *)
{
    if (!cdsComprovantes->Active() || cdsComprovantes->IsEmpty())
        return;
    const QString nome = cdsComprovantes->FieldByName(QStringLiteral("NMARQUIVO"))->AsString();
    // The destination is asked for before the file is fetched, so cancelling costs no server call.
    const QString destino = Dialogs().SaveFileDlg({QStringLiteral("Salvar cópia do comprovante"), QString(), nome});
    if (destino.isEmpty())
        return;
    const QByteArray bytes = ArquivoAtual();
    QFile out(destino);
    // A write that takes fewer bytes than were received counts as a failure, just like a file that
    // cannot be opened.
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(bytes) != bytes.size())
        Consiste::MensErro(QStringLiteral("Não foi possível gravar %1: %2").arg(destino, out.errorString()), true);
}

void TfraComprovantes::btnRemoverClick(QObject *)
{
    if (!cdsComprovantes->Active() || cdsComprovantes->IsEmpty())
        return;
    VerificaAlteracao();
    const QString nome = cdsComprovantes->FieldByName(QStringLiteral("NMARQUIVO"))->AsString();
    // Anything but Yes, closing the box included, leaves the receipt in place.
    if (MessageDlg(QStringLiteral("Remove o comprovante %1?").arg(nome), TMsgDlgType::mtConfirmation, mbYes | mbNo) != mrYes)
        return;
    const int seq = cdsComprovantes->FieldByName(QStringLiteral("NRSEQCOMPROV"))->AsInteger();
    Variant resposta;
    {
        TAguarde aguarde(m_form);
        resposta = netComprovantes->AppServer().Call(QStringLiteral("Remove"), {Fili(), Numero(), seq});
    }
    StatusOk(resposta);
    Atualiza();
}

void TfraComprovantes::cdsComprovantesAfterScroll(TDataSet *)
{
    // Without a current row the lookup uses 0. A number absent from the map yields an empty
    // pixmap, which clears the previous picture.
    const int seq = cdsComprovantes->Active() && !cdsComprovantes->IsEmpty()
                        ? cdsComprovantes->FieldByName(QStringLiteral("NRSEQCOMPROV"))->AsInteger()
                        : 0;
    imgMiniatura->SetPicture(m_miniaturas.value(seq));
}

// Changes only the displayed text; the field keeps the plain value.
void TfraComprovantes::cdsComprovantesCNPJGetText(TField *Sender, QString &Text, bool)
{
    Text = Comprovante::FormataCnpj(Sender->AsString());
}

// The unit changes at 1024 and at 1,048,576 bytes: 500 shows as bytes, 2048 as 2 KB and 3,145,728
// as 3.0 MB. Just under a megabyte, 1,048,575 rounds to 1,024 KB. Working in double keeps the
// fraction that the MB format shows.
void TfraComprovantes::cdsComprovantesQTBYTESGetText(TField *Sender, QString &Text, bool)
{
    const double n = Sender->AsFloat();
    Text = n >= 1024 * 1024 ? FormatFloat(QStringLiteral("#,##0.0"), n / (1024 * 1024)) + QStringLiteral(" MB")
           : n >= 1024      ? FormatFloat(QStringLiteral("#,##0"), n / 1024) + QStringLiteral(" KB")
                            : FormatFloat(QStringLiteral("#,##0"), n) + QStringLiteral(" bytes");
}

bool TfraComprovantes::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == tshComprovantes && (event->type() == QEvent::DragEnter || event->type() == QEvent::Drop)) {
        // Valid for both events, since QDragEnterEvent derives from QDropEvent through
        // QDragMoveEvent.
        auto *drop = static_cast<QDropEvent *>(event);
        // Drops follow the same rule as the button, so a request that cannot be changed does not
        // accept files this way either. Returning false leaves the event to the page's normal
        // handling.
        if (!drop->mimeData()->hasUrls() || !btnAdicionar->Enabled())
            return false;
        // The drag has to be accepted on entry too, otherwise Qt never sends the drop.
        drop->acceptProposedAction();
        if (event->type() == QEvent::Drop) {
            // Web addresses and other URLs that are not local are skipped, as AdicionaArquivo
            // reads from a path on disk.
            for (const QUrl &url : drop->mimeData()->urls())
                if (url.isLocalFile())
                    Dispatch([&] { AdicionaArquivo(url.toLocalFile()); });
        }
        return true;
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace Cli_kmr02000
