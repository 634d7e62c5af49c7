/*
 * Keeps a screen's filter options as ordered "name=value" lines and exchanges them with the
 * application server as one text. TListaOpcoes does the parsing: SetText feeds each usable line
 * through SetValues, and Text joins the lines again. The form's constructor builds the controls
 * and routes their events to virtual handlers, so a derived screen changes behaviour by overriding
 * them. Saving and loading both identify the screen by CodTela(), so its value has to be the same
 * at both moments. A load refills ListaOpcoes first and then copies it row by row into
 * cdsCarregaOpcoes.
 */
#include "FrmFiltroPadrao.h"

#include "Consiste.h"
#include "Field.h"
#include "Kalvora.h"
#include "Menus.h"
#include "NetConnection.h"

#include <QVBoxLayout>

// ---- TListaOpcoes -------------------------------------------------------------------------------

int TListaOpcoes::IndexOfName(const QString &name) const
{
    for (int i = 0; i < m_lines.size(); ++i) {
        const QString &l = m_lines.at(i);
        const qsizetype eq = l.indexOf(QLatin1Char('='));
        // The first '=' ends the name, so "F=a=b" is the entry "F". A line without '=' matches no
        // name, not even an empty one.
        if (eq >= 0 && QStringView(l).left(eq) == name)
            return i;
    }
    return -1;
}

QString TListaOpcoes::Values(const QString &name) const
{
    const int i = IndexOfName(name);
    // SetValues stores no empty value, so "" here means that the option is not set.
    return i < 0 ? QString() : ValueFromIndex(i);
}

void TListaOpcoes::SetValues(const QString &name, const QString &value)
{
    const int i = IndexOfName(name);
    if (value.isEmpty()) {
        if (i >= 0)
            m_lines.removeAt(i);
        return;
    }
    // One entry is one line of the saved text: line breaks inside a value become blanks.
    QString v = value;
    // The pair goes first so that it becomes one blank: "a\r\nb" gives "a b", where replacing the
    // two characters singly would give two blanks.
    v.replace(QLatin1String("\r\n"), QLatin1String(" "));
    v.replace(QLatin1Char('\n'), QLatin1Char(' '));
    v.replace(QLatin1Char('\r'), QLatin1Char(' '));
    const QString line = name + QLatin1Char('=') + v;
    if (i >= 0)
        m_lines[i] = line;
    else
        m_lines.append(line);
}

QString TListaOpcoes::Names(int index) const
{
    // value() gives an empty string for an index out of range, so such an index ends as "" instead
    // of failing.
    const QString l = m_lines.value(index);
    const qsizetype eq = l.indexOf(QLatin1Char('='));
    return eq < 0 ? QString() : l.left(eq);
}

QString TListaOpcoes::ValueFromIndex(int index) const
{
    const QString l = m_lines.value(index);
    const qsizetype eq = l.indexOf(QLatin1Char('='));
    // Cuts at the same first '=' as IndexOfName, so "F=a=b" gives back the whole value "a=b".
    return eq < 0 ? QString() : l.mid(eq + 1);
}

QString TListaOpcoes::Text() const
{
    return m_lines.join(QLatin1Char('\n'));
}

void TListaOpcoes::SetText(const QString &text)
{
    m_lines.clear();
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (QString l : lines) {
        // Text saved with "\r\n" line ends leaves a '\r' on each piece after the split; kept, it
        // would turn into a trailing blank in the value.
        if (l.endsWith(QLatin1Char('\r')))
            l.chop(1);
        const qsizetype eq = l.indexOf(QLatin1Char('='));
        // Drops lines without '=' (-1) and lines with nothing before it (0).
        if (eq <= 0)
            continue;
        // Going through SetValues keeps names unique: "A=1", "B=2", "A=3" ends as "A=3", "B=2",
        // with A in its first place. A later "A=" removes the entry.
        SetValues(l.left(eq), l.mid(eq + 1));
    }
}

// ---- TfrmFiltroPadrao ---------------------------------------------------------------------------

TfrmFiltroPadrao::TfrmFiltroPadrao(QWidget *owner) : TForm(owner)
{
    SetName(QStringLiteral("frmFiltroPadrao"));
    SetBorderStyle(bsDialog);
    SetPosition(poMainFormCenter);
    SetClientWidth(560);
    SetClientHeight(400);

    msgPadrao = new TMessages(this, QStringLiteral("msgPadrao"));

    ppmOpcoes = new TPopupMenu(this);
    ppmOpcoes->SetName(QStringLiteral("ppmOpcoes"));
    btfSaveOpc = new TMenuItem(this, QStringLiteral("&Salvar Opções"));
    btfSaveOpc->SetName(QStringLiteral("btfSaveOpc"));
    btfLoadOpc = new TMenuItem(this, QStringLiteral("&Carregar Opções"));
    btfLoadOpc->SetName(QStringLiteral("btfLoadOpc"));
    ppmOpcoes->Items()->Add(btfSaveOpc);
    ppmOpcoes->Items()->Add(btfLoadOpc);

    cdsCarregaOpcoes = new TClientDataSet(this, QStringLiteral("cdsCarregaOpcoes"));
    (new TStringField(cdsCarregaOpcoes, QStringLiteral("NMOPCAO"), 60))->SetDisplayLabel(QStringLiteral("Opção"));
    (new TStringField(cdsCarregaOpcoes, QStringLiteral("DSVALOR"), 65535))->SetDisplayLabel(QStringLiteral("Valor"));

    // Side panel at the right: the screen code on top, then the buttons one under the other.
    panMenu = new TPanel(this);
    panMenu->SetName(QStringLiteral("panMenu"));
    panMenu->SetBevelOuter(bvNone);
    panMenu->SetWidth(84);
    panMenu->SetAlign(alRight);

    lblCodTela = new TLabel(panMenu);
    lblCodTela->SetName(QStringLiteral("lblCodTela"));
    lblCodTela->SetAutoSize(false);
    lblCodTela->SetAlignment(taRightJustify);
    lblCodTela->SetHeight(22);
    lblCodTela->SetAlign(alTop);
    lblCodTela->Font().SetStyle(fsBold);
    lblCodTela->Font().SetColor(clNavy);

    panBotoes = new TPanel(panMenu);
    panBotoes->SetName(QStringLiteral("panBotoes"));
    panBotoes->SetBevelOuter(bvLowered);
    panBotoes->SetAlign(alClient);
    auto *buttons = new QVBoxLayout(panBotoes);
    buttons->setContentsMargins(6, 8, 6, 8);
    buttons->setSpacing(6);
    sbtConfirma = new TButtonFlat(panBotoes, TButtonFlatIcon::Confirmar, QStringLiteral("Confirmar"));
    sbtConfirma->SetName(QStringLiteral("sbtConfirma"));
    sbtCancel = new TButtonFlat(panBotoes, TButtonFlatIcon::Cancelar, QStringLiteral("Cancelar"));
    sbtCancel->SetName(QStringLiteral("sbtCancel"));
    sbtOpcoes = new TButtonFlat(panBotoes, TButtonFlatIcon::Opcoes, QStringLiteral("Opções"));
    sbtOpcoes->SetName(QStringLiteral("sbtOpcoes"));
    sbtOpcoes->SetPopupMenu(ppmOpcoes);
    for (TButtonFlat *b : {sbtConfirma, sbtCancel, sbtOpcoes})
        buttons->addWidget(b, 0, Qt::AlignHCenter);
    buttons->addStretch(1);

    grbFiltroPadrao = new TGroupBox(this);
    grbFiltroPadrao->SetName(QStringLiteral("grbFiltroPadrao"));
    grbFiltroPadrao->SetAlign(alClient);

    m_ownNet = new TNetConnection(this);
    m_ownNet->setObjectName(QStringLiteral("netOpcoes"));
    m_ownNet->SetServerName(QStringLiteral("Kalvora.Opcoes"));
    // Host and port are read when the connection is about to open, not when the form is built, so
    // settings made in between still count.
    m_ownNet->BeforeConnect = [](TNetConnection *c) {
        c->SetHost(Kalvora::WebURL());
        c->SetPort(quint16(Kalvora::WebPort()));
    };
    m_net = m_ownNet;

    // The lambdas call the virtual methods at event time, so the override of a derived screen runs
    // without binding the event again.
    OnCreate = [this](QObject *s) { FormCreate(s); };
    OnActivate = [this](QObject *s) { FormActivate(s); };
    OnClose = [this](QObject *s, TCloseAction &a) { FormClose(s, a); };
    sbtConfirma->OnClick = [this](QObject *s) { sbtConfirmaClick(s); };
    sbtCancel->OnClick = [this](QObject *s) { sbtCancelClick(s); };
    sbtOpcoes->OnClick = [this](QObject *) {
        const QPoint at = sbtOpcoes->mapToGlobal(QPoint(0, sbtOpcoes->height()));
        ppmOpcoes->Popup(at.x(), at.y());
    };
    btfSaveOpc->OnClick = [this](QObject *s) { btfSaveOpcClick(s); };
    btfLoadOpc->OnClick = [this](QObject *s) { btfLoadOpcClick(s); };
}

TfrmFiltroPadrao::~TfrmFiltroPadrao() = default;

void TfrmFiltroPadrao::SetNetOpcoes(TNetConnection *connection)
{
    // m_ownNet stays a child of the form while another connection is in use, which is why nullptr
    // can bring it back.
    m_net = connection ? connection : m_ownNet;
}

QString TfrmFiltroPadrao::CodTela() const
{
    const QString code = lblCodTela->Caption().trimmed();
    // A blank label falls back to the form's name, so the server still gets a key.
    return code.isEmpty() ? Name() : code;
}

void TfrmFiltroPadrao::FormCreate(QObject *)
{
    // Empties the list, so a derived FormCreate has to set its default options after calling this
    // one.
    ListaOpcoes.Clear();
}

void TfrmFiltroPadrao::FormActivate(QObject *) {}

void TfrmFiltroPadrao::FormClose(QObject *, TCloseAction &Action)
{
    // Hiding keeps the object and its ListaOpcoes alive, so the caller can still read the criteria
    // after the screen closes.
    Action = caHide;
}

void TfrmFiltroPadrao::sbtConfirmaClick(QObject *)
{
    if (Modal())
        SetModalResult(mrOk);
    else
        Close();
}

void TfrmFiltroPadrao::sbtCancelClick(QObject *)
{
    if (Modal())
        SetModalResult(mrCancel);
    else
        Close();
}

void TfrmFiltroPadrao::btfSaveOpcClick(QObject *)
{
    const Variant answer = m_net->AppServer().Call(QStringLiteral("Grava"), {CodTela(), ListaOpcoes.Text()});
    // Success is only an array whose first element is exactly "OK"; any other answer is treated as
    // a refusal, and its text is shown if it has one.
    const bool ok = answer.IsArray() && answer.ArrayLength() > 0 && answer[0].ToString() == QLatin1String("OK");
    if (!ok) {
        const QString text = answer.IsArray() && answer.ArrayLength() > 0 ? answer[0].ToString() : answer.ToString();
        Consiste::MensErro(text.isEmpty() ? QStringLiteral("Não foi possível salvar as opções.") : text, true);
    }
}

void TfrmFiltroPadrao::btfLoadOpcClick(QObject *)
{
    const Variant answer = m_net->AppServer().Call(QStringLiteral("Le"), {CodTela()});
    // The answer is read the other way round from saving: here an array carries an error and a
    // plain text carries the options. MensErro has to end the operation, or the error array would
    // be parsed as options below.
    if (answer.IsArray()) {
        const QString text = answer.ArrayLength() > 0 ? answer[0].ToString() : QString();
        Consiste::MensErro(text.isEmpty() ? QStringLiteral("Não foi possível carregar as opções.") : text, true);
    }
    TListaOpcoes loaded;
    // A null answer means nothing was saved and gives an empty list.
    loaded.SetText(answer.IsNull() ? QString() : answer.ToString());
    ListaOpcoes = loaded;

    cdsCarregaOpcoes->CreateDataSet();
    for (int i = 0; i < ListaOpcoes.Count(); ++i) {
        cdsCarregaOpcoes->Append();
        cdsCarregaOpcoes->FieldByName(QStringLiteral("NMOPCAO"))->SetAsString(ListaOpcoes.Names(i));
        cdsCarregaOpcoes->FieldByName(QStringLiteral("DSVALOR"))->SetAsString(ListaOpcoes.ValueFromIndex(i));
        cdsCarregaOpcoes->Post();
    }
    // Appending leaves the cursor on the last row, so it is moved back to the first entry.
    if (!cdsCarregaOpcoes->IsEmpty())
        cdsCarregaOpcoes->First();
}
