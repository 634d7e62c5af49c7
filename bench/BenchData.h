/*
 * Builds a repeatable set of rows: each is computed from its counter alone, so two fills of fresh
 * databases store the same requests. One loop pass writes a request through one prepared statement
 * and its item through another, and both use the same branch and number, which tie the two rows
 * together. A failed insert throws out of the write callback, so the loop stops at the first
 * error.
 */
#pragma once
// The large request list the server benchmarks load: requests of branch 0004 (kSmall) and 0005
// (the rest up to kBig), one item each, written beside the demo data of a suite database.
#include "ServerConfig.h"
#include "Store.h"
#include "SysUtils.h"
#include <QDate>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QVariant>

namespace BenchData {

constexpr int kBig = 100000;
constexpr int kSmall = 10000;

inline void Fill(const TServerConfig &cfg)
{
    TStore store(cfg);
    store.Write([&](QSqlDatabase &db) {
        QSqlQuery r(db), i(db);
        r.prepare(QStringLiteral("INSERT INTO SOLISUPRI (CDFILISOLI, NRSOLISUPRI, CDFILAPROVSOLI, IDSITUSOLISUP, CDCENTCUST, IDACERTOSOLISUP, "
                                 "CDTIPOSUPRI, CDOPERSOLI, DTSOLISUPRI, CDFORNBENEF, DTINIUTILIZASUP, DTFINUTILIZASUP, CDOPERAPROV, "
                                 "DTAPROVSOLISUP, IDFATURASOLISUP, VRAPROVADOSUP, DSOBSSOLISUP, IDREEMBSOLISUPR, IDTPRECSOLISUPR, IDORIGSOLISUPRI) "
                                 "VALUES (?, ?, '0001', ?, '0002', 'S', '001', 'ANA', ?, 'FOR001', ?, ?, ?, ?, 'N', ?, ?, 'S', 'P', '2')"));
        i.prepare(QStringLiteral("INSERT INTO ITSOLISUPRI (CDFILISOLI, NRSOLISUPRI, CDPRODSOLISUP, QTPRODSOLISUP, VRLIMITESOLISUP, VRITEMSOLISUP, "
                                 "VRTOTAL, IDREEMBVRPROD) VALUES (?, ?, '0000000003', 2, 80, ?, ?, 'S')"));
        for (int n = 1; n <= kBig; ++n) {
            // Numbering runs on across the branches: 0004 ends at 0000010000 and 0005 begins at
            // 0000010001.
            const QString fili = n <= kSmall ? QStringLiteral("0004") : QStringLiteral("0005");
            const QString nr = QStringLiteral("%1").arg(n, 10, 10, QLatin1Char('0'));
            const QDate d = QDate(2024, 1, 1).addDays(n % 400);
            const bool approved = n % 3 == 0;
            // Unit values run from 10 to 79, under the item's limit of 80. For n = 12345 the value
            // is 35, and the two units make 70, the amount stored in both rows.
            const double value = 10 + (n % 70);
            // Values bind by position, so this order must follow the question marks in the
            // statement; exec starts the count again.
            r.addBindValue(fili);
            r.addBindValue(nr);
            r.addBindValue(approved ? QStringLiteral("A") : QStringLiteral("P"));
            r.addBindValue(d.toString(Qt::ISODate));
            r.addBindValue(d.toString(Qt::ISODate));
            r.addBindValue(d.addDays(2).toString(Qt::ISODate));
            // Unapproved requests bind a typed null, which stores NULL for the approver and the
            // date.
            r.addBindValue(approved ? QVariant(QStringLiteral("BRUNO")) : QVariant(QMetaType(QMetaType::QString)));
            r.addBindValue(approved ? QVariant(d.addDays(1).toString(Qt::ISODate)) : QVariant(QMetaType(QMetaType::QString)));
            r.addBindValue(2 * value);
            r.addBindValue(QStringLiteral("Solicitação de teste número %1").arg(n));
            if (!r.exec())
                throw Exception(QStringLiteral("fill failed"));
            i.addBindValue(fili);
            i.addBindValue(nr);
            i.addBindValue(value);
            i.addBindValue(2 * value);
            if (!i.exec())
                throw Exception(QStringLiteral("fill failed"));
        }
    });
}

} // namespace BenchData
