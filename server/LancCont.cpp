/*
 * Carries accounting entry lines between their in-memory list, the data packet and the LANCCONT
 * table. FieldDefs gives the layout both conversions depend on: ToPacket writes values by position
 * in that order, while FromVariant finds them by name. A GetLancCont call reads the stored rows
 * into a list, and the list then goes through ToPacket to become the answer. AccountError is a
 * separate check that runs on the connection its caller passes in.
 */
#include "LancCont.h"
#include "KeyArgs.h"
#include "RpcAnswers.h"
#include "Store.h"
#include <QtDebug>
#include <cmath>

namespace LancCont {

// Built on the first call and shared afterwards, so the returned reference stays valid. The order
// is a contract: ToPacket adds its values in it and FromVariant's index array follows it, so a new
// field means changing all three, including the count of 8.
const QList<TFieldDef> &FieldDefs()
{
    static const QList<TFieldDef> defs = {
        {QStringLiteral("CDEMPRESA"), TFieldType::ftString, 2},
        {QStringLiteral("NRLANCCONT"), TFieldType::ftString, 12},
        {QStringLiteral("NRSEQLANC"), TFieldType::ftInteger, 0},
        {QStringLiteral("CDCONTA"), TFieldType::ftString, 20},
        {QStringLiteral("IDDEBCRED"), TFieldType::ftString, 1},
        {QStringLiteral("VRLANC"), TFieldType::ftFloat, 0},
        {QStringLiteral("DSHISTORICO"), TFieldType::ftString, 100},
        {QStringLiteral("DSERRO"), TFieldType::ftString, 200},
    };
    return defs;
}

TDataPacket ToPacket(const QList<TLancLine> &lines)
{
    TDataPacket p;
    p.FieldDefs = FieldDefs();
    for (const TLancLine &l : lines) {
        TRecordWriter w(8);
        w.AddString(l.Empresa);
        w.AddString(l.Numero);
        w.AddInt32(l.Seq);
        w.AddString(l.Conta);
        w.AddString(l.DebCred);
        w.AddDouble(l.Valor);
        // Cut to the widths declared for DSHISTORICO and DSERRO; the other texts go out at
        // whatever length they have.
        w.AddString(l.Historico.left(100));
        w.AddString(l.Erro.left(200));
        p.Rows.append(TPacketRow{TRowStatus::usUnmodified, w.Finish(), TRecord()});
    }
    return p;
}

QList<TLancLine> FromVariant(const Variant &v)
{
    const TDataPacket p = TDataPacket::FromVariant(v);
    // Positions are looked up by name, so a packet with its fields in another order, or with extra
    // ones, still reads correctly. A missing field throws before a row is read.
    int idx[8];
    for (int i = 0; i < 8; ++i) {
        idx[i] = p.FieldIndex(FieldDefs().at(i).Name);
        if (idx[i] < 0)
            throw Exception(QStringLiteral("Lançamentos contábeis devolvidos sem o campo %1.").arg(FieldDefs().at(i).Name));
    }
    QList<TLancLine> out;
    for (const TPacketRow &row : p.Rows) {
        if (row.Status == TRowStatus::usDeleted)
            continue;
        const TRecord &r = row.Current;
        TLancLine l;
        l.Empresa = r.StringAt(idx[0]).trimmed();
        l.Numero = r.StringAt(idx[1]).trimmed();
        // A null sequence becomes 0, which cannot be mistaken for a stored line because those
        // count from 1.
        l.Seq = r.IsNull(idx[2]) ? 0 : static_cast<int>(r.Value(idx[2]).ToInt());
        l.Conta = r.StringAt(idx[3]).trimmed();
        l.DebCred = r.StringAt(idx[4]).trimmed();
        l.Valor = r.IsNull(idx[5]) ? 0 : r.Value(idx[5]).ToDouble();
        l.Historico = r.StringAt(idx[6]);
        l.Erro = r.StringAt(idx[7]);
        out << l;
    }
    return out;
}

// The checks run in order and the first that fails gives the message, so the table is queried only
// for a non-empty account whose keys fit their columns.
QString AccountError(QSqlDatabase &db, const QString &company, const QString &account)
{
    if (account.isEmpty())
        return QStringLiteral("Conta contábil não informada.");
    if (!KeyArgs::Fits(company, KeyArgs::Empresa) || !KeyArgs::Fits(account, KeyArgs::Conta))
        return QStringLiteral("Conta %1 não cadastrada no plano de contas da empresa %2.").arg(account, company);
    TStoreQuery q = StoreExec(db, QStringLiteral("SELECT IDANALITICA FROM PLANOCONTA WHERE CDEMPRESA = ? AND CDCONTA = ?"), {company, account});
    if (!q.next())
        return QStringLiteral("Conta %1 não cadastrada no plano de contas da empresa %2.").arg(account, company);
    // A null IDANALITICA reads as an empty text and is refused like every value other than "S".
    if (q.value(0).toString() != QLatin1String("S"))
        return QStringLiteral("Conta %1 não é analítica: não recebe lançamentos.").arg(account);
    return {};
}

double Cents(double v)
{
    // Halves round away from zero: 0.125 becomes 12.5, then 13, then 0.13, and -0.125 becomes
    // -0.13.
    return std::round(v * 100.0) / 100.0;
}

} // namespace LancCont

Variant TLancContObject::Invoke(const QString &method, VariantArray &args, TCallContext &ctx)
{
    Q_UNUSED(ctx);
    if (method.compare(QLatin1String("GetLancCont"), Qt::CaseInsensitive) != 0)
        RpcUnknownMethod(*this, method);
    if (args.size() != 2)
        throw Exception(QStringLiteral("GetLancCont espera 2 argumentos (empresa, número)."));
    return RpcAnswers::Judged(*this, method, [&] {
        const QString company = args[0].ToString().trimmed();
        const QString number = args[1].ToString().trimmed();
        // Stays empty both when a key is too long and when the query finds no row, so the two
        // cases share the refusal below.
        QList<TLancLine> lines;
        // A key too long for its columns names no entry: answered as one not found, on both engines.
        if (KeyArgs::Fits(company, KeyArgs::Empresa) && KeyArgs::Fits(number, KeyArgs::LancCont)) {
            // The rows are copied out inside the callback, so the packet is built after the read
            // without touching the connection.
            m_store->Read([&](QSqlDatabase &db) {
                TStoreQuery q = StoreExec(db, QStringLiteral("SELECT NRSEQLANC, CDCONTA, IDDEBCRED, VRLANC, DSHISTORICO FROM LANCCONT "
                                                           "WHERE CDEMPRESA = ? AND NRLANCCONT = ? ORDER BY NRSEQLANC"),
                                        {company, number});
                while (q.next()) {
                    TLancLine l;
                    // Company and number come from the trimmed arguments, not from the row. Erro
                    // is left empty, as the statement selects no error text.
                    l.Empresa = company;
                    l.Numero = number;
                    l.Seq = q.value(0).toInt();
                    l.Conta = q.value(1).toString();
                    l.DebCred = q.value(2).toString();
                    l.Valor = q.value(3).toDouble();
                    l.Historico = TStore::ToText(q.value(4));
                    lines << l;
                }
            });
        }
        if (lines.isEmpty())
            return RpcAnswers::Refusal(QStringLiteral("Lançamento contábil %1 da empresa %2 não encontrado.").arg(number, company));
        return LancCont::ToPacket(lines).ToVariant();
    });
}
