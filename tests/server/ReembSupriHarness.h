#pragma once
// A server on a temporary suite database for the server tests, and helpers that read and change
// data packets the way the screens' datasets do (change log with original values).
#include "DataPacket.h"
#include "ModuleObjects.h"
#include "RpcObject.h"
#include "Session.h"
#include "TestDatabases.h"
#include "Variant.h"
#include <QHash>
#include <QMutex>
#include <QtTest>
#include <memory>

Q_DECLARE_METATYPE(TTestDatabase::TKind)

/**
 * The module's objects on a fresh copy of the demo database, called as a given operator. Each
 * operator has one session; Grant() records a step-up authentication on it.
 */
class THarness {
public:
    explicit THarness(TTestDatabase::TKind kind, bool demo = true) : Db(kind, demo)
    {
        if (!Db.IsValid())
            return;
        for (const auto &o : CreateModuleObjects(Db.Config()))
            m_objects.insert(o->ObjectName(), o);
    }

    bool IsValid() const { return Db.IsValid() && !m_objects.isEmpty(); }

    Variant Call(const QString &op, const QString &object, const QString &method, VariantArray args)
    {
        return CallRef(op, object, method, args);
    }
    /** As Call; `args` receives the final values of by-reference arguments. */
    Variant CallRef(const QString &op, const QString &object, const QString &method, VariantArray &args)
    {
        auto obj = m_objects.value(object);
        if (!obj)
            throw Exception(QStringLiteral("no object ") + object);
        TCallContext ctx;
        ctx.Session = Session(op).get();
        ctx.Operator = op;
        ctx.OperatorName = op;
        ctx.Peer = QStringLiteral("127.0.0.1:0");
        return obj->Invoke(method, args, ctx);
    }
    Variant Reemb(const QString &op, const QString &method, VariantArray args)
    {
        return Call(op, QStringLiteral("KMR02000.rdmReembSupri"), method, std::move(args));
    }

    /** `approver` authenticated on `op`'s session (what Kalvora.Sessao.Autentica leaves). */
    void Grant(const QString &op, const QString &approver) { Session(op)->Grant(approver, 300); }

    std::shared_ptr<TSession> Session(const QString &op)
    {
        QMutexLocker lock(&m_mutex);
        auto &s = m_sessions[op];
        if (!s)
            s = std::make_shared<TSession>(QByteArray(32, char(m_sessions.size())), op, op);
        return s;
    }

    TTestDatabase Db;

private:
    QHash<QString, std::shared_ptr<TRpcObject>> m_objects;
    QMutex m_mutex;
    QHash<QString, std::shared_ptr<TSession>> m_sessions;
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
