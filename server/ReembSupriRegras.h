#pragma once
// Rules shared by the request methods and the conclusion: reading a stored request, who may change
// it, numbering, and the status history.
#include <QHash>
#include <QSqlDatabase>
#include <QString>
#include <QVariant>

class TStore;

namespace ReembSupriRegras {

// Texts the screens show for the same refusals.
inline const QString kOperNaoAltera = QStringLiteral("Operador não tem permissão para alterar a solicitação de suprimento.");
inline const QString kAlteraA = QStringLiteral("Operação bloqueada! Solicitação está Aprovada.");
inline const QString kAlteraL = QStringLiteral("Operação bloqueada! Solicitação está Liberada.");
inline const QString kAlteraC = QStringLiteral("Operação Bloqueada! Solicitação está Concluída.");
inline const QString kExclA = QStringLiteral("Solicitação de suprimento foi aprovada.");
inline const QString kExclL = QStringLiteral("Solicitação de suprimento foi liberada.");
inline const QString kExclC = QStringLiteral("Solicitação de suprimento está concluida.");
inline const QString kOperAprovCad = QStringLiteral("Operador não cadastrado para o código e fornecedor informados.");
inline const QString kDeveAutenticar = QStringLiteral("Essa operação deve ser autenticada.");
inline const QString kNaoEncontrada = QStringLiteral("Solicitação de suprimento não encontrada. Ela pode ter sido excluída por outro usuário.");

/** The largest item value, quantity, item total and request total stored: every money and
 *  quantity column, the payable's value and the accounting entries are doubles, exact to the cent
 *  up to 15 significant digits; 13 (11 integer digits and the cents) leave room for the rounding
 *  of the products and sums made of them. The screen refuses the same at entry. */
inline constexpr double kTeto = 99999999999.99;

/** Throws the refusal of `what` ("Valor do item", ...) when `value` is above kTeto. */
void CheckCeiling(double value, const QString &what);

/** Stored columns of one request by name; empty when it does not exist. */
using TStoredRow = QHash<QString, QVariant>;

/**
 * Reads the request inside the current transaction. With `lock`, first touches its row so that a
 * concurrent writer of the same request waits for (or collides with) this transaction.
 */
TStoredRow LoadRequest(TStore &store, QSqlDatabase &db, const QString &fili, const QString &number, bool lock);

/** True when `op` is a registered approving manager of `supplier`. */
bool IsManager(QSqlDatabase &db, const QString &op, const QString &supplier);

/** The access guard on a stored request in status P or A: its requester (while P) or a manager
 *  of its supplier. Throws Exception with the screens' text otherwise. */
void CheckAccess(QSqlDatabase &db, const TStoredRow &stored, const QString &op);

/** The guards of a change to a stored request's items (and its receipts): it exists and is
 *  pending, and `op` is its requester or an approving manager of its supplier. Its stored row, read
 *  and locked inside the current transaction; throws Exception with the screens' text otherwise. */
TStoredRow LoadForItemChange(TStore &store, QSqlDatabase &db, const QString &fili, const QString &number, const QString &op);

/** Next value of a per-key counter table (NUMSOLISUPRI by branch, NUMLANCCONT by company). */
int NextNumber(QSqlDatabase &db, const QString &table, const QString &keyColumn, const QString &key);

/** Appends to a request's history (HISTSOLISUPRI): a status change (from "" = created, to "X" =
 *  deleted), or with `event` an event that changes no status (from = to), described. */
void AddHistory(TStore &store, QSqlDatabase &db, const QString &fili, const QString &number, const QString &op,
                const QString &from, const QString &to, const QString &event = QString());

} // namespace ReembSupriRegras
