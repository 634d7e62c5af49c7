#include "LoginDialog.h"
#include "Consiste.h"
#include "Kalvora.h"
#include "Lib02900.h"
#include "NetConnection.h"
#include "SysUtils.h"
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtDebug>

namespace HostLogin {

namespace {

/** A refused log-in is in the host's log with the operator and the whole text shown (never the
 *  password). */
void Registra(const QString &op, const QString &error)
{
    qWarning().noquote() << QStringLiteral("kmr-host: entrada do operador %1 recusada: %2").arg(op, error);
}

} // namespace

bool Entrar(const QString &op, QString &password, QString &error)
{
    error.clear();
    const QString code = Consiste::Ajusta(op, 12);
    if (Consiste::EmptyString(code)) {
        Lib02900::ApagaSegredo(password);
        error = QStringLiteral("Informe o código do operador.");
        return false;
    }
    if (Kalvora::WebPort() <= 0) {
        Lib02900::ApagaSegredo(password);
        error = QStringLiteral("O servidor de aplicação não está configurado (server/port ou KMR_SERVER_PORT).");
        return false;
    }
    Variant answer;
    try {
        answer = TNetConnection::Login(Kalvora::WebURL(), quint16(Kalvora::WebPort()), code, password);
    } catch (const Exception &e) {
        Lib02900::ApagaSegredo(password);
        error = e.Message();
        Registra(code, error);
        return false;
    }
    Lib02900::ApagaSegredo(password);
    if (answer.IsArray() && answer.ArrayLength() >= 2 && answer[0].VarType() == TVarType::varString
        && answer[0].ToString() == QLatin1String("OK")) {
        const QString name = answer.ArrayLength() > 2 ? answer[2].ToString().trimmed() : QString();
        Kalvora::SetOperador(code, name);
        // Login made the token the process-wide one; the session remembers nothing else of it.
        return true;
    }
    error = answer.IsArray() && answer.ArrayLength() > 0 ? answer[0].ToString()
                                                         : QStringLiteral("Resposta inválida do servidor de aplicação.");
    Registra(code, error);
    return false;
}

} // namespace HostLogin

TLoginDialog::TLoginDialog(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Kalvora - Entrada do operador"));
    setObjectName(QStringLiteral("dlgLogin"));
    setMinimumWidth(440);
    auto *layout = new QVBoxLayout(this);
    m_mensagem = new QLabel(this);
    m_mensagem->setObjectName(QStringLiteral("lblMensagem"));
    m_mensagem->setWordWrap(true);
    m_mensagem->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_mensagem->setStyleSheet(QStringLiteral("color: #a00000;"));
    m_mensagem->hide();
    layout->addWidget(m_mensagem);

    auto *form = new QFormLayout;
    edtOperador = new QLineEdit(this);
    edtOperador->setObjectName(QStringLiteral("edtOperador"));
    edtOperador->setMaxLength(12);
    edtSenha = new QLineEdit(this);
    edtSenha->setObjectName(QStringLiteral("edtSenha"));
    edtSenha->setEchoMode(QLineEdit::Password);
    // No copying out of the password box and no input-method memory of what was typed.
    edtSenha->setContextMenuPolicy(Qt::NoContextMenu);
    edtSenha->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhNoPredictiveText | Qt::ImhSensitiveData);
    form->addRow(QStringLiteral("&Operador:"), edtOperador);
    form->addRow(QStringLiteral("&Senha:"), edtSenha);
    layout->addLayout(form);

    m_servidor = new QLabel(QStringLiteral("Servidor de aplicação: %1:%2").arg(Kalvora::WebURL()).arg(Kalvora::WebPort()), this);
    m_servidor->setEnabled(false);
    layout->addWidget(m_servidor);

    auto *buttons = new QDialogButtonBox(this);
    btnEntrar = buttons->addButton(QStringLiteral("&Entrar"), QDialogButtonBox::AcceptRole);
    btnCancelar = buttons->addButton(QStringLiteral("&Cancelar"), QDialogButtonBox::RejectRole);
    btnEntrar->setDefault(true);
    layout->addWidget(buttons);
    connect(btnEntrar, &QPushButton::clicked, this, &TLoginDialog::Entrar);
    connect(btnCancelar, &QPushButton::clicked, this, &QDialog::reject);
}

void TLoginDialog::SetOperador(const QString &op)
{
    edtOperador->setText(op);
    if (!op.isEmpty())
        edtSenha->setFocus();
}

QString TLoginDialog::Operador() const
{
    return edtOperador->text();
}

void TLoginDialog::SetMensagem(const QString &text)
{
    m_mensagem->setText(text);
    m_mensagem->setVisible(!text.isEmpty());
    // The dialog grows to the whole text: a wrapped label gets the height of its lines at the
    // dialog's width (a long refusal, a certificate's fingerprint), never a squeezed box.
    const int largura = isVisible() ? width() : qMax(minimumWidth(), minimumSizeHint().width());
    const QMargins m = layout()->contentsMargins();
    const int larguraTexto = largura - m.left() - m.right();
    m_mensagem->setMinimumHeight(text.isEmpty() ? 0 : m_mensagem->heightForWidth(larguraTexto));
    layout()->activate();
    resize(largura, qMax(isVisible() ? height() : 0, minimumSizeHint().height()));
}

QString TLoginDialog::Mensagem() const
{
    return m_mensagem->text();
}

void TLoginDialog::Entrar()
{
    QString password = edtSenha->text();
    // The box forgets the password whatever the outcome; only `password` holds it until the call.
    edtSenha->setText(QString());   // setText also drops the undo history
    // Qt stacks override cursors, so this needs exactly one restore, done before the outcome is
    // handled.
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    QString error;
    const bool ok = HostLogin::Entrar(edtOperador->text(), password, error);
    QGuiApplication::restoreOverrideCursor();
    if (ok) {
        accept();
        return;
    }
    // After a refusal the operator code is kept and the password box is already empty, so typing
    // resumes there.
    SetMensagem(error);
    edtSenha->setFocus();
}
