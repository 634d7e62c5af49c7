#pragma once
// Clients of the load and fault tests: the screens' calls made over TNetConnection against a real
// kmr-appserver process, the packets of a new request as the maintenance screen sends them, and
// the figures (percentiles) the tests print.
#include "DataPacket.h"
#include "NetConnection.h"
#include "SysUtils.h"
#include "TestDatabases.h"
#include <QSqlQuery>
#include <QStringList>
#include <algorithm>
#include <cstdlib>

namespace LoadClient {

inline const QString Object = QStringLiteral("KMR02000.rdmReembSupri");

/** KMR_FULL=1 asks for the full runs; otherwise the short ones of scripts/test. */
inline bool Full()
{
    return qEnvironmentVariableIntValue("KMR_FULL") == 1;
}

inline std::unique_ptr<TNetConnection> Connect(quint16 port, int timeoutMs = 30000)
{
    auto c = std::make_unique<TNetConnection>();
    c->SetServerName(Object);
    c->SetHost(QStringLiteral("127.0.0.1"));
    c->SetPort(port);
    c->SetTimeout(timeoutMs);
    return c;
}

inline VariantArray NoFilter()
{
    VariantArray a;
    for (int i = 0; i < 4; ++i)
        a << Variant(QString());
    for (int i = 0; i < 6; ++i)
        a << Variant(TDateTime());
    a << Variant(QString()) << Variant(QString());
    return a;
}

/** The filter of one requesting branch, e.g. "'0002'". */
inline VariantArray BranchFilter(const QString &branch)
{
    VariantArray a = NoFilter();
    a[2] = QStringLiteral("'%1'").arg(branch);
    return a;
}

inline Variant Call(TNetConnection &c, const QString &method, VariantArray args)
{
    QList<TNetArg> refs;
    for (Variant &v : args)
        refs << ByRef(v);
    return c.Call(method, refs);
}

/** The packets of one new request of ANA (or of `requester`) in branch 0001 with two items
 *  (totals 91 and 36.75). */
struct TNewRequest {
    Variant Request, Items;

    static TNewRequest Make(TNetConnection &c, const QString &observation, const QString &requester = QStringLiteral("ANA"))
    {
        TDataPacket req = TDataPacket::FromVariant(Call(c, QStringLiteral("GetReembSupri"), BranchFilter(QStringLiteral("0002"))));
        req.Rows.clear();
        auto insert = [](TDataPacket &p, const QList<QPair<QString, Variant>> &values) {
            QList<Variant> vals(p.FieldDefs.size(), Variant::Null());
            for (const auto &[name, v] : values)
                vals[p.FieldIndex(name)] = v;
            p.Rows.append(TPacketRow{TRowStatus::usInserted, TRecord::FromValues(vals), TRecord()});
        };
        const TDateTime today = TDateTime::FromQDate(TTestDatabase::DemoDate());
        insert(req, {{"CDFILISOLI", "0001"}, {"NRSOLISUPRI", "TEMP"}, {"CDFILAPROVSOLI", "0002"}, {"IDSITUSOLISUP", "P"},
                     {"CDCENTCUST", "0001"}, {"IDACERTOSOLISUP", "S"}, {"CDTIPOSUPRI", "001"}, {"CDOPERSOLI", requester},
                     {"DTSOLISUPRI", today}, {"CDFORNBENEF", "FOR001"}, {"DTINIUTILIZASUP", today}, {"DTFINUTILIZASUP", today},
                     {"CDOPERAPROV", ""}, {"DTAPROVSOLISUP", TDateTime()}, {"IDFATURASOLISUP", "N"}, {"VRAPROVADOSUP", 0.0},
                     {"IDREEMBSOLISUPR", "N"}, {"IDTPRECSOLISUPR", "P"}, {"DTVENCCONTPG", TDateTime()}, {"IDORIGSOLISUPRI", "2"},
                     {"DSOBSSOLISUP", observation}});
        TDataPacket items = TDataPacket::FromVariant(Call(c, QStringLiteral("GetItens"), {"0001", "0000000001"}));
        items.Rows.clear();
        insert(items, {{"CDFILISOLI", "0001"}, {"NRSOLISUPRI", "TEMP"}, {"CDPRODSOLISUP", "0000000003"}, {"QTPRODSOLISUP", 2.0},
                       {"VRLIMITESOLISUP", 80.0}, {"VRITEMSOLISUP", 45.5}, {"VRTOTAL", 91.0}, {"IDREEMBVRPROD", "S"}});
        insert(items, {{"CDFILISOLI", "0001"}, {"NRSOLISUPRI", "TEMP"}, {"CDPRODSOLISUP", "0000000004"}, {"QTPRODSOLISUP", 3.0},
                       {"VRLIMITESOLISUP", 0.0}, {"VRITEMSOLISUP", 12.25}, {"VRTOTAL", 36.75}, {"IDREEMBVRPROD", "S"}});
        return {req.ToVariant(), items.ToVariant()};
    }
};

/** Saves a new request; the key the server gave it ("0001" + number). Throws with the refusal. */
inline QString Save(TNetConnection &c, const TNewRequest &n)
{
    const Variant a = Call(c, QStringLiteral("SetIncReemb"), {n.Request, n.Items});
    if (!a.IsArray() || a[0].ToString() != QLatin1String("OK"))
        throw Exception(a.IsArray() ? a[0].ToString() : a.DebugString());
    return a[1].ToString();
}

/** The p-th percentile (0..100) of `ms`, in milliseconds. */
inline double Percentile(QList<double> ms, double p)
{
    if (ms.isEmpty())
        return 0;
    std::sort(ms.begin(), ms.end());
    const qsizetype i = qBound<qsizetype>(0, qsizetype(std::ceil(p / 100.0 * double(ms.size()))) - 1, ms.size() - 1);
    return ms.at(i);
}

/** What the database holds of the saved requests: keys of branch 0001 above `firstNumber`, and
 *  those whose items or totals are not whole (a half-written save). */
struct TStored {
    QStringList Keys;
    QStringList Incomplete;

    static TStored Read(QSqlDatabase &db, int firstNumber)
    {
        TStored s;
        QSqlQuery q(db);
        q.exec(QStringLiteral("SELECT S.NRSOLISUPRI, S.VRAPROVADOSUP, (SELECT COUNT(*) FROM ITSOLISUPRI I WHERE I.CDFILISOLI = S.CDFILISOLI "
                              "AND I.NRSOLISUPRI = S.NRSOLISUPRI), (SELECT COUNT(*) FROM HISTSOLISUPRI H WHERE H.CDFILISOLI = S.CDFILISOLI "
                              "AND H.NRSOLISUPRI = S.NRSOLISUPRI) FROM SOLISUPRI S WHERE S.CDFILISOLI = '0001' ORDER BY S.NRSOLISUPRI"));
        while (q.next()) {
            const QString nr = q.value(0).toString().trimmed();
            if (nr.toInt() <= firstNumber)
                continue;
            s.Keys << QStringLiteral("0001") + nr;
            if (std::fabs(q.value(1).toDouble() - 127.75) > 1e-6 || q.value(2).toInt() != 2 || q.value(3).toInt() != 1)
                s.Incomplete << nr;
        }
        QSqlQuery orphans(db);
        orphans.exec(QStringLiteral("SELECT COUNT(*) FROM ITSOLISUPRI I WHERE NOT EXISTS (SELECT 1 FROM SOLISUPRI S WHERE "
                                    "S.CDFILISOLI = I.CDFILISOLI AND S.NRSOLISUPRI = I.NRSOLISUPRI)"));
        if (orphans.next() && orphans.value(0).toInt() != 0)
            s.Incomplete << QStringLiteral("%1 items without a request").arg(orphans.value(0).toInt());
        return s;
    }
};

}  // namespace LoadClient
