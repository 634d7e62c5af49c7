/*
 * Holds the rules and shared database steps behind changes to a reimbursement request: locking and
 * loading it, deciding who may change it, numbering and history. LoadForItemChange shows the usual
 * path: LoadRequest locks and reads the row, its status is tested, and CheckAccess judges the
 * operator on that same row. Refusals are thrown as Exception. The functions work on the caller's
 * connection and neither begin nor commit a transaction, so their locks and writes last as long as
 * the caller's.
 */
#include "ReembSupriRegras.h"
#include "KeyArgs.h"
#include "ReembSupriPackets.h"
#include "Store.h"
#include "SysUtils.h"
#include <QLocale>
#include <QSqlQuery>
#include <QSqlRecord>

namespace ReembSupriRegras {

void CheckCeiling(double value, const QString &what)
{
    // The ceiling itself is accepted; only a greater value is refused.
    if (value <= kTeto)
        return;
    // The screen's own form of the ceiling: pt_BR digits grouped, two decimals.
    const QString teto = QLocale(QLocale::Portuguese, QLocale::Brazil).toString(kTeto, 'f', 2);
    throw Exception(QStringLiteral("%1 deve ser no máximo %2.").arg(what, teto));
}

TStoredRow LoadRequest(TStore &store, QSqlDatabase &db, const QString &fili, const QString &number, bool lock)
{
    Q_UNUSED(store);
    // A key that does not fit gives the same empty row as a missing request, without a query.
    if (!KeyArgs::RequestKeyFits(fili, number))
        return {};
    // Locked by a change of nothing; a request that is not there is not read below either.
    if (lock)
        StoreExec(db, QStringLiteral("UPDATE SOLISUPRI SET IDSITUSOLISUP = IDSITUSOLISUP WHERE CDFILISOLI = ? AND NRSOLISUPRI = ?"), {fili, number});
    static const QString sql = [] {
        return QStringLiteral("SELECT %1 FROM SOLISUPRI WHERE CDFILISOLI = ? AND NRSOLISUPRI = ?")
            .arg(ReembSupriPackets::StoredRequestColumns().join(QLatin1String(", ")));
    }();
    TStoreQuery q = StoreExec(db, sql, {fili, number});
    TStoredRow row;
    if (!q.next())
        return row;
    // Same list and order as in the SELECT, so value i belongs to name i.
    const QStringList cols = ReembSupriPackets::StoredRequestColumns();
    for (int i = 0; i < cols.size(); ++i)
        row.insert(cols.at(i), q.value(i));
    return row;
}

bool IsManager(QSqlDatabase &db, const QString &op, const QString &supplier)
{
    if (op.isEmpty() || supplier.isEmpty())
        return false;
    // The query yields a valid value only when a row pairs this operator with this supplier.
    return StoreScalar(db, QStringLiteral("SELECT 1 FROM OPERAPROVSUPRI WHERE CDGERENTEAPROV = ? AND CDFORNECED = ?"), {op, supplier}).isValid();
}

void CheckAccess(QSqlDatabase &db, const TStoredRow &stored, const QString &op)
{
    // Only P and A are judged here. Other statuses pass without a check, so a caller must refuse
    // them itself, as LoadForItemChange does for L and C.
    const QString status = stored.value(QStringLiteral("IDSITUSOLISUP")).toString();
    if (status != QLatin1String("P") && status != QLatin1String("A"))
        return;
    if (IsManager(db, op, stored.value(QStringLiteral("CDFORNBENEF")).toString()))
        return;
    // The operator who entered the request may change it only while it is P; once it is A, only a
    // manager of its supplier passes.
    if (status == QLatin1String("P") && stored.value(QStringLiteral("CDOPERSOLI")).toString() == op)
        return;
    throw Exception(kOperNaoAltera);
}

// Gives the next number for `key` from a counter table. `table` and `keyColumn` go into the
// statement text, so they must be names fixed in the code; only `key` is bound.
int NextNumber(QSqlDatabase &db, const QString &table, const QString &keyColumn, const QString &key)
{
    // The row read back tells whether the update found one (a count of changed rows would be a
    // round trip of its own to a database server).
    StoreExec(db, QStringLiteral("UPDATE %1 SET NRULTIMO = NRULTIMO + 1 WHERE %2 = ?").arg(table, keyColumn), {key});
    // Read after the update, so it returns this transaction's own increment: a stored 41 becomes
    // 42, and 42 is the answer.
    const QVariant last = StoreScalar(db, QStringLiteral("SELECT NRULTIMO FROM %1 WHERE %2 = ?").arg(table, keyColumn), {key});
    if (last.isValid())
        return last.toInt();
    // No counter row exists for this key yet, so one is created holding 1; the next call finds it
    // and returns 2.
    try {
        StoreExec(db, QStringLiteral("INSERT INTO %1 (%2, NRULTIMO) VALUES (?, 1)").arg(table, keyColumn), {key});
    } catch (const EStoreError &e) {
        // Two first numbers of the same key at once: the loser retries and finds the row.
        throw EStoreError(e.Message(), e.Detail(), true);
    }
    return 1;
}

TStoredRow LoadForItemChange(TStore &store, QSqlDatabase &db, const QString &fili, const QString &number, const QString &op)
{
    TStoredRow stored = LoadRequest(store, db, fili, number, true);
    if (stored.isEmpty())
        throw Exception(kNaoEncontrada);
    // Each closed status has its own message, so these tests come before the general access check.
    const QString status = stored.value(QStringLiteral("IDSITUSOLISUP")).toString();
    if (status == QLatin1String("L"))
        throw Exception(kAlteraL);
    if (status == QLatin1String("C"))
        throw Exception(kAlteraC);
    if (status == QLatin1String("A"))
        throw Exception(kAlteraA);
    // Only the status test in CheckAccess for P matters by now: the entering operator or a manager
    // of the supplier may go on.
    CheckAccess(db, stored, op);
    return stored;
}

void AddHistory(TStore &store, QSqlDatabase &db, const QString &fili, const QString &number, const QString &op,
                const QString &from, const QString &to, const QString &event)
{
    // COALESCE makes the first entry of a request number 1; after entries 1 to 3 the next is 4.
    // Two transactions could compute the same number at once, so the request should already be
    // locked, as LoadRequest does with `lock`.
    const int seq = StoreScalar(db, QStringLiteral("SELECT COALESCE(MAX(NRSEQHIST), 0) + 1 FROM HISTSOLISUPRI WHERE CDFILISOLI = ? AND NRSOLISUPRI = ?"),
                                {fili, number}).toInt();
    StoreExec(db, QStringLiteral("INSERT INTO HISTSOLISUPRI (CDFILISOLI, NRSOLISUPRI, NRSEQHIST, DTHRALTERACAO, CDOPERADOR, IDSITUANTERIOR, IDSITUNOVA, DSEVENTO) "
                                 "VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
              {fili, number, seq, store.StampParam(store.Now()), op, TStore::TextParam(from), to, TStore::TextParam(event.left(200))});
}

} // namespace ReembSupriRegras
