#pragma once
// A server on a temporary suite database for the server tests, and helpers that read and change
// data packets the way the screens' datasets do (change log with original values).
#include "DataPacket.h"
#include "NetConnection.h"
#include "RpcObject.h"
#include "Session.h"
#include "TestServer.h"
#include "Variant.h"
#include <QHash>
#include <QMutex>
#include <QtTest>
#include <map>
#include <memory>

/**
 * The application server on a fresh copy of the demo database, in this process, listening on a
 * loopback port: the module's objects and the session service. Calls go over real sockets through
 * TNetConnection, each operator on connections opened with the session of his own log-in.
 */
class THarness {
    KmrTest::TTestServer m_srv;

public:
    static QString Password() { return QStringLiteral("senha-de-teste-7"); }

    explicit THarness(TTestDatabase::TKind kind, bool demo = true) : m_srv(kind, demo)
    {
        m_srv.Config.WorkerThreads = 8;
        m_srv.Start(Password());
    }
    ~THarness()
    {
        m_connections.clear();
        m_srv.Stop();
    }

    TTestDatabase &Db = m_srv.Db;

    bool IsValid() const { return m_srv.IsRunning(); }
    quint16 Port() const { return m_srv.Port(); }
    const TServerConfig &Config() const { return m_srv.Config; }

    /** Calls `method` of `object` as `op`; every argument travels by reference and `args` receives
     *  the final values. */
    Variant CallRef(const QString &op, const QString &object, const QString &method, VariantArray &args)
    {
        return CallOn(Connection(op, object), method, args);
    }
    Variant Call(const QString &op, const QString &object, const QString &method, VariantArray args)
    {
        return CallRef(op, object, method, args);
    }
    Variant Reemb(const QString &op, const QString &method, VariantArray args)
    {
        return Call(op, QStringLiteral("KMR02000.rdmReembSupri"), method, std::move(args));
    }
    static Variant CallOn(TNetConnection &c, const QString &method, VariantArray &args)
    {
        QList<TNetArg> refs;
        for (Variant &v : args)
            refs << ByRef(v);
        return c.Call(method, refs);
    }

    /** `approver` authenticates on `op`'s session, as the authentication dialog makes him do. */
    void Grant(const QString &op, const QString &approver)
    {
        const Variant a = Call(op, QStringLiteral("Kalvora.Sessao"), QStringLiteral("Autentica"), {approver, Password()});
        if (!a.IsArray() || a[0].ToString() != QLatin1String("OK"))
            throw Exception(QStringLiteral("Autentica failed: ") + a.DebugString());
    }

    /** A new connection of `op` to `object`, for use (and destruction) in the calling thread. */
    std::unique_ptr<TNetConnection> NewConnection(const QString &op, const QString &object)
    {
        QMutexLocker lock(&m_mutex);
        QString &token = m_tokens[op];
        if (token.isEmpty()) {
            const Variant a = TNetConnection::Login(QStringLiteral("127.0.0.1"), Port(), op, Password());
            if (!a.IsArray() || a[0].ToString() != QLatin1String("OK"))
                throw Exception(QStringLiteral("Login failed: ") + a.DebugString());
            token = a[1].ToString();
        }
        // A connection presents the process's token when it opens and keeps that session.
        TNetConnection::SetSessionToken(token);
        auto c = std::make_unique<TNetConnection>();
        c->SetServerName(object);
        c->SetHost(QStringLiteral("127.0.0.1"));
        c->SetPort(Port());
        c->Open();
        return c;
    }

private:
    TNetConnection &Connection(const QString &op, const QString &object)
    {
        const QString key = op + u'|' + object;
        auto it = m_connections.find(key);
        if (it == m_connections.end())
            it = m_connections.emplace(key, NewConnection(op, object)).first;
        return *it->second;
    }

    QMutex m_mutex;
    QHash<QString, QString> m_tokens;
    std::map<QString, std::unique_ptr<TNetConnection>> m_connections;   // of the test's thread
};

// ---------------------------------------------------------------- answers and packets

inline bool IsPacket(const Variant &v) { return v.VarType() == TVarType::varBytes; }
inline QString Status0(const Variant &v) { return v.IsArray() && v.ArrayLength() > 0 ? v[0].ToString() : QStringLiteral("<not an array: %1>").arg(v.DebugString()); }
inline TDataPacket Packet(const Variant &v)
{
    if (!IsPacket(v))
        throw Exception(QStringLiteral("expected a packet, got ") + v.DebugString());
    return TDataPacket::FromVariant(v);
}

inline Variant Value(const TDataPacket &p, int row, const QString &field)
{
    const int i = p.FieldIndex(field);
    if (i < 0)
        throw Exception(QStringLiteral("no field ") + field);
    const TPacketRow &r = p.Rows.at(row);
    return (r.Status == TRowStatus::usDeleted ? r.Original : r.Current).Value(i);
}

inline int RowOf(const TDataPacket &p, const QString &fili, const QString &nr)
{
    for (int i = 0; i < p.Rows.size(); ++i)
        if (Value(p, i, QStringLiteral("CDFILISOLI")).ToString() == fili && Value(p, i, QStringLiteral("NRSOLISUPRI")).ToString() == nr)
            return i;
    return -1;
}

using TValues = QList<QPair<QString, Variant>>;

/** Edits a row as a dataset's post does: the first change keeps the original values. */
inline void Edit(TDataPacket &p, int row, const TValues &values)
{
    TPacketRow &r = p.Rows[row];
    if (r.Status == TRowStatus::usUnmodified) {
        r.Original = r.Current;
        r.Status = TRowStatus::usModified;
    }
    for (const auto &[name, v] : values)
        r.Current = r.Current.With(p.FieldIndex(name), v);
}

inline void Delete(TDataPacket &p, int row)
{
    TPacketRow &r = p.Rows[row];
    if (r.Status == TRowStatus::usUnmodified)
        r.Original = r.Current;
    r.Status = TRowStatus::usDeleted;
    r.Current = TRecord();
}

/** Appends an inserted row: every field null except `values`. */
inline void Insert(TDataPacket &p, const TValues &values)
{
    QList<Variant> vals(p.FieldDefs.size(), Variant::Null());
    for (const auto &[name, v] : values)
        vals[p.FieldIndex(name)] = v;
    p.Rows.append(TPacketRow{TRowStatus::usInserted, TRecord::FromValues(vals), TRecord()});
}

/** The six working strings and six dates of GetReembSupri, all "no restriction". */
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

inline TDateTime Day(int y, int m, int d) { return TDateTime::FromQDate(QDate(y, m, d)); }
