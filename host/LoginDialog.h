#pragma once
// The operator's log-in at the workstation: the log-in dialog and the log-in itself, which asks
// the application server's log-in service ("Kalvora.Sessao".Login at Kalvora::WebURL/WebPort).
// The session token it gives stays in memory only (TNetConnection's process-wide token).
#include <QDialog>
#include <QString>

class QLabel;
class QLineEdit;
class QPushButton;

namespace HostLogin {

/**
 * Logs `op` in with `password` (wiped before returning). On success fills Kalvora's operator code
 * and name (the code as stored: Consiste::Ajusta to 12) and the session token, and returns true;
 * otherwise returns false with the server's refusal or the connection failure in `error`.
 */
bool Entrar(const QString &op, QString &password, QString &error);

} // namespace HostLogin

/** The log-in dialog: operator code and password; accepted only after a successful log-in. */
class TLoginDialog : public QDialog {
    Q_OBJECT
public:
    explicit TLoginDialog(QWidget *parent = nullptr);

    void SetOperador(const QString &op);
    QString Operador() const;
    /** A message shown above the fields (a refused unattended log-in, for instance). */
    void SetMensagem(const QString &text);
    QString Mensagem() const;

    QLineEdit *edtOperador;
    QLineEdit *edtSenha;
    QPushButton *btnEntrar;
    QPushButton *btnCancelar;

public slots:
    /** Tries the log-in with what was typed; accepts the dialog on success, else shows why. */
    void Entrar();

private:
    QLabel *m_mensagem;
    QLabel *m_servidor;
};
