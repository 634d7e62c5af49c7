/*
 * Asks an operator for a password and has the application server check it over a connection opened
 * for that one call. Autentica_Operador normalises the code and repeats dialog and verification;
 * Verifica separates acceptance, refusal and failure. A password serves one attempt only, and it
 * goes through ApagaSegredo whether the attempt is verified, cancelled or ends in an exception
 * from the call.
 */
#include "Lib02900.h"
#include "Consiste.h"
#include "Dialogs.h"
#include "Kalvora.h"
#include "NetConnection.h"
#include "SysUtils.h"
#include <sodium.h>

namespace Lib02900 {

namespace {

const QString TituloAutenticacao = QStringLiteral("Autenticação");

/** One verification by the server; the answer's status text in `refusal` when it refuses. */
bool Verifica(const QString &op, QString &password, QString &name, QString &refusal)
{
    Variant answer;
    try {
        TNetConnection net;
        net.SetServerName(QStringLiteral("Kalvora.Sessao"));
        net.SetHost(Kalvora::WebURL());
        net.SetPort(quint16(Kalvora::WebPort()));
        answer = net.Call(QStringLiteral("Autentica"), {op, password});
    } catch (...) {
        ApagaSegredo(password);
        throw;
    }
    // The call's copies of the password are gone now; ours is the only one left.
    ApagaSegredo(password);
    // A refusal is also a string, so an answer of another shape raises instead of using up an
    // attempt as a wrong password.
    if (!answer.IsArray() || answer.ArrayLength() == 0 || answer[0].VarType() != TVarType::varString)
        throw Exception(QStringLiteral("Resposta inválida do serviço de autenticação do servidor de aplicação."));
    if (answer[0].ToString() == QLatin1String("OK")) {
        if (answer.ArrayLength() > 1 && !answer[1].ToString().trimmed().isEmpty())
            name = answer[1].ToString().trimmed();
        return true;
    }
    refusal = answer[0].ToString();
    return false;
}

} // namespace

void ApagaSegredo(QString &secret)
{
    if (secret.isEmpty()) {
        secret.clear();
        return;
    }
    // On a shared buffer data() would detach first, and the wipe would hit a fresh copy; then only
    // the reference is dropped.
    if (secret.isDetached())
        sodium_memzero(secret.data(), size_t(secret.size()) * sizeof(QChar));
    secret = QString();
}

bool Autentica_Operador(QString &code, QString &name, const QString &message, bool repete)
{
    const QString op = Consiste::Ajusta(code, 12);
    if (Consiste::EmptyString(op))
        return false;
    const QString shownName = name.trimmed();
    const QString user = shownName.isEmpty() ? op : QStringLiteral("%1 - %2").arg(op, shownName);
    const int attempts = repete ? TentativasMaximas : 1;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        QString password;
        if (!Dialogs().PasswordDlg(TituloAutenticacao, message, user, password)) {
            ApagaSegredo(password);
            return false;
        }
        // Works on a copy, so the caller's name and code change only on success.
        QString serverName = shownName;
        QString refusal;
        if (Verifica(op, password, serverName, refusal)) {
            code = op;
            name = serverName;
            return true;
        }
        Consiste::MensErro(refusal, false);
    }
    return false;
}

} // namespace Lib02900
