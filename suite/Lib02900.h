#pragma once
// Lib02900: authentication of another operator (the approver) at the workstation.
#include <QString>

namespace Lib02900 {

/**
 * Asks the operator `code` (shown with `name`) for a password through the dialogs seam
 * (Dialogs().PasswordDlg, title "Autenticação", `message` as prompt) and has the application
 * server at Kalvora::WebURL()/WebPort() verify it ("Kalvora.Sessao".Autentica). The connection is
 * opened for the call and presents the session token, so a correct password leaves the server's
 * grant for that operator on the workstation's own session.
 *
 * \param code     the operator to authenticate; brought to the stored form (Consiste::Ajusta, 12).
 *                 On success it holds the operator as the server knows him.
 * \param name     the operator's name as shown; on success the name the server answered.
 * \param message  why authentication is needed (the prompt of the dialog).
 * \param repete   true: after a refused password the operator is asked again (at most
 *                 TentativasMaximas times in all) until the password is right or he cancels;
 *                 false: one attempt only.
 * \return true when the server accepted the password; false when it refused (its text is shown as
 *         an error message), when the operator cancelled, or when no operator was named.
 *
 * The password is never logged, shown or kept: the buffer is wiped after the call. A server that
 * cannot be reached raises Exception (it is no refusal), which ends the caller's operation.
 */
bool Autentica_Operador(QString &code, QString &name, const QString &message, bool repete);

/** Attempts that Autentica_Operador allows with `repete` true (below the server's lock). */
inline constexpr int TentativasMaximas = 3;

/** Overwrites the characters of `secret` (when this string holds the only copy) and empties it. */
void ApagaSegredo(QString &secret);

} // namespace Lib02900
