/*
 * Serves the calls that list, create, edit, delete and conclude reimbursement requests, stored in
 * SOLISUPRI with their items in ITSOLISUPRI. Invoke checks the argument count, then runs the
 * method so that its refusals become answers. Reads build their conditions and hand them to
 * PacketQuery, which returns a packet. Creating and editing decode the client's packet and settle
 * what needs no database first, then check against stored data, write, and add a history entry
 * inside one Write. For a request header, the approver's grant is taken between these two stages.
 * The conclusion is passed on whole to ConcluiReemb.
 */
#include "ReembSupri.h"
#include "Conclusao.h"
#include "DateCheck.h"
#include "KeyArgs.h"
#include "ListColumns.h"
#include "PacketQuery.h"
#include "ReembSupriFiltro.h"
#include "ReembSupriPackets.h"
#include "ReembSupriRegras.h"
#include "RpcAnswers.h"
#include "Session.h"
#include "Store.h"
#include <QSet>
#include <QSqlQuery>
#include <QtDebug>
#include <cmath>

using namespace ReembSupriPackets;
using namespace ReembSupriRegras;

namespace {


// Columns the screens may set on a new request and on an edited header. The key, the requester,
// the request date, the total, the approval date and everything the conclusion writes are the
// server's.
const QStringList &ClientColumns()
{
    // This list drives three places: the fields a new request's packet must carry, the column list
    // of the INSERT and the SET list of the UPDATE. The names are joined into the SQL text, so
    // they must stay constants. A name added here must also exist in RequestColumns(), or
    // RequestDef finds no definition for it.
    static const QStringList cols = {
        QStringLiteral("CDFILAPROVSOLI"), QStringLiteral("CDCENTCUST"), QStringLiteral("CDTIPOSUPRI"), QStringLiteral("CDFORNBENEF"),
        QStringLiteral("DTINIUTILIZASUP"), QStringLiteral("DTFINUTILIZASUP"), QStringLiteral("CDOPERAPROV"), QStringLiteral("IDFATURASOLISUP"),
        QStringLiteral("CDCLIENTE"), QStringLiteral("NMFANTCLIE"), QStringLiteral("NRPROPOSFAS"), QStringLiteral("NRVERPROPFAS"),
        QStringLiteral("CDTIPOSERV"), QStringLiteral("NRSERVPROP"), QStringLiteral("CDBANCDEST"), QStringLiteral("CDAGENDEST"),
        QStringLiteral("CDCCORDEST"), QStringLiteral("NRSOLISUPPREST"), QStringLiteral("NRPRESTACONTA"), QStringLiteral("DSOBSSOLISUP"),
        QStringLiteral("NRINSJURCLIE"), QStringLiteral("NMRAZSOCCLIE"), QStringLiteral("IDREEMBSOLISUPR"), QStringLiteral("IDTPRECSOLISUPR"),
        QStringLiteral("IDORIGSOLISUPRI"),
    };
    return cols;
}

// Looks the name up by exact spelling. An unknown name gives a blank definition, not an error; it
// is static so that the returned reference stays valid after the call.
const TFieldDef &RequestDef(const QString &name)
{
    for (const TColumn &c : RequestColumns())
        if (c.Def.Name == name)
            return c.Def;
    static const TFieldDef none;
    return none;
}

QString Arg(const VariantArray &args, int i) { return args.at(i).ToString(); }

// The count must match exactly, because Invoke then reads the arguments by fixed position. It is
// called before the guarded part, so a mismatch leaves Invoke as an exception.
void NeedArgs(const VariantArray &args, int n, const char *method)
{
    if (args.size() != n)
        throw Exception(QStringLiteral("%1 espera %2 argumentos; recebeu %3.").arg(QLatin1String(method)).arg(n).arg(args.size()));
}

TDataPacket DecodePacket(const Variant &v, const QString &what)
{
    // Rethrown with the packet's role in the text, since SetIncReemb decodes two packets and the
    // bare message would not tell which one failed.
    try {
        return TDataPacket::FromVariant(v);
    } catch (const Exception &e) {
        throw Exception(QStringLiteral("Pacote de dados %1 inválido: %2").arg(what, e.Message()));
    }
}

// Refuses packets that lack a field the server reads or that carry texts longer than the field.
void CheckFields(const TDataPacket &p, const QList<TFieldDef> &needed, const QString &what)
{
    // Tests presence by name only; neither the field's type nor its value is looked at here.
    for (const TFieldDef &d : needed)
        if (p.FieldIndex(d.Name) < 0)
            throw Exception(QStringLiteral("Pacote de dados %1 sem o campo %2.").arg(what, d.Name));
}

// Only string and fixed-char fields with a declared size are measured; a size of 0 means no check.
// The limit is inclusive: with size 4, "0001" passes and "00012" is refused.
void CheckSizes(const TRowValues &row, const QList<TFieldDef> &defs)
{
    for (const TFieldDef &d : defs) {
        if ((d.DataType == TFieldType::ftString || d.DataType == TFieldType::ftFixedChar) && d.Size > 0 && Text(row, d.Name).size() > d.Size)
            throw Exception(QStringLiteral("O campo %1 excede %2 caracteres.").arg(d.Name).arg(d.Size));
    }
}

// The bound value follows the field's definition: number, date, or text for whatever else.
// SameValue splits the types in the same way, so a type added to one must be added to the other.
QVariant Param(TStore &store, const TFieldDef &d, const TRowValues &row)
{
    switch (d.DataType) {
    case TFieldType::ftFloat:
        return Number(row, d.Name);
    case TFieldType::ftDateTime:
        return store.DateParam(TDateTime(Day(row, d.Name)));
    default:
        return TStore::TextParam(Text(row, d.Name));
    }
}

// Compares a database value with the one the client loaded. A stored NULL number counts as 0, so
// it matches a loaded 0. Numbers may differ by less than 1e-9, which absorbs rounding from the
// trip through the packet; dates and texts must be equal.
bool SameValue(const TFieldDef &d, const QVariant &stored, const TRowValues &row)
{
    switch (d.DataType) {
    case TFieldType::ftFloat:
        return std::fabs((stored.isNull() ? 0.0 : stored.toDouble()) - Number(row, d.Name)) < 1e-9;
    case TFieldType::ftDateTime:
        return TStore::ToDate(stored).Value == Day(row, d.Name);
    default:
        return TStore::ToText(stored) == Text(row, d.Name);
    }
}

const QString kStale = QStringLiteral("A solicitação foi alterada por outro usuário depois de carregada. Atualize a lista (Verificar) e refaça a alteração.");

// ---------------------------------------------------------------- header checks

struct THeaderCheck {
    QString Status;     // "P" or "A", decided from the approver
    QString Acerto;     // the supply type's settlement indicator
};

/**
 * True when the save may name `row`'s approver: none, the operator at the keyboard, or one who has
 * just authenticated on this session. The step-up grant is used up here, so it approves this one
 * save only; called once per save, outside the transaction that may run again.
 */
bool TakeApproval(const TRowValues &row, TCallContext &ctx)
{
    // The order of the tests matters: the grant is asked for only when the approver is neither
    // blank nor the operator, so a save that needs no grant does not spend one. Without a session
    // the answer is false. False is no refusal yet; CheckHeader raises it after its other checks.
    const QString aprov = Text(row, QStringLiteral("CDOPERAPROV")).trimmed();
    return aprov.isEmpty() || aprov == ctx.Operator || (ctx.Session && ctx.Session->TakeGrant(aprov, ctx.Call));
}

// Checks the header against the database and works out the status and settlement indicator to
// store. `stored` is null for a new request and the current row for an edit. The first rule broken
// throws, so the order of the checks decides which message the user sees. It runs inside the
// caller's Write, so that it sees the same data the save then changes.
THeaderCheck CheckHeader(QSqlDatabase &db, const TRowValues &row, const TStoredRow *stored, TCallContext &ctx, bool approverAuthenticated)
{
    CheckSizes(row, RequestFieldDefs());
    // Covers each date field of the request, including those the save does not write. Blank dates
    // pass; this comes before the later steps turn dates into numbers or parameters.
    for (const TFieldDef &d : RequestFieldDefs()) {
        const Variant v = row.value(d.Name);
        if (d.DataType == TFieldType::ftDateTime && !v.IsNullOrEmpty() && !DateCheck::IsCalendarDay(v.ToDateTime()))
            throw Exception(QStringLiteral("Data inválida no campo %1.").arg(d.Name));
    }
    // The status sent is only screened: blank, P or A may pass. The one stored is decided at the
    // end of this method from the approver, so sending A without an approver still stores P.
    const QString sent = Text(row, QStringLiteral("IDSITUSOLISUP"));
    if (!sent.isEmpty() && sent != QLatin1String("P") && sent != QLatin1String("A"))
        throw Exception(QStringLiteral("Situação \"%1\" não pode ser gravada pela manutenção de solicitações.").arg(sent));

    const QString filAprov = Text(row, QStringLiteral("CDFILAPROVSOLI"));
    if (filAprov.isEmpty())
        throw Exception(QStringLiteral("Filial Solicitada deve ser informada."));
    if (!StoreScalar(db, QStringLiteral("SELECT 1 FROM FILIAL WHERE CDFILIAL = ?"), {filAprov}).isValid())
        throw Exception(QStringLiteral("Não há filial cadastrada para o código informado."));

    // The cost centre is optional; it is looked up only when given.
    const QString cc = Text(row, QStringLiteral("CDCENTCUST"));
    if (!cc.isEmpty() && !StoreScalar(db, QStringLiteral("SELECT 1 FROM CENTCUST WHERE CDCENTCUST = ?"), {cc}).isValid())
        throw Exception(QStringLiteral("Centro de custo não cadastrado para o código informado."));

    THeaderCheck out;
    const QString tipo = Text(row, QStringLiteral("CDTIPOSUPRI"));
    if (tipo.isEmpty())
        throw Exception(QStringLiteral("Tipo de suprimento deve ser informado."));
    // The type is chosen while a request is entered; its items' limits follow from it.
    if (stored && stored->value(QStringLiteral("CDTIPOSUPRI")).toString() != tipo)
        throw Exception(QStringLiteral("O tipo de suprimento de uma solicitação gravada não pode ser alterado."));
    // One query serves two needs: the type must exist with IDTIPOSUPRI equal to R, and its
    // settlement indicator is copied to the request by both saves.
    TStoreQuery t = StoreExec(db, QStringLiteral("SELECT IDTIPOSUPRI, IDACERTOSUPRI FROM TIPOSUPRI WHERE CDTIPOSUPRI = ?"), {tipo});
    if (!t.next() || t.value(0).toString() != QLatin1String("R"))
        throw Exception(QStringLiteral("Tipo de suprimento de reembolso não cadastrado para o código informado."));
    out.Acerto = t.value(1).toString();
    // A stored request with another type was refused above, so from here this is true only for a
    // new request. An edit that keeps the type does not ask for the operator's permission on it
    // again.
    const bool tipoChanged = !stored || stored->value(QStringLiteral("CDTIPOSUPRI")).toString() != tipo;
    if (tipoChanged
        && !StoreScalar(db, QStringLiteral("SELECT 1 FROM OPERTIPOSUPRI WHERE CDOPERADOR = ? AND CDTIPOSUPRI = ?"), {ctx.Operator, tipo}).isValid())
        throw Exception(QStringLiteral("Tipo de suprimento não permitido para o operador."));

    const QString forn = Text(row, QStringLiteral("CDFORNBENEF"));
    if (forn.isEmpty())
        throw Exception(QStringLiteral("Fornecedor deve ser informado."));
    if (!StoreScalar(db, QStringLiteral("SELECT 1 FROM FORNECEDOR WHERE CDFORNECED = ?"), {forn}).isValid())
        throw Exception(QStringLiteral("Fornecedor beneficiário não cadastrado."));

    // A day of 0 stands for a blank date, so the order is tested only when both ends are given.
    // Equal days pass: 10 March to 10 March is accepted, 10 March to 9 March is refused.
    const double ini = Day(row, QStringLiteral("DTINIUTILIZASUP")), fim = Day(row, QStringLiteral("DTFINUTILIZASUP"));
    if (ini != 0 && fim != 0 && fim < ini)
        throw Exception(QStringLiteral("Data inicial deve ser menor que data final."));

    // The approver: a registered manager of the supplier, and either the operator at the
    // keyboard or one who has just authenticated on this session.
    const QString aprov = Text(row, QStringLiteral("CDOPERAPROV")).trimmed();
    // The approver alone decides the status. Blank gives P, so clearing the approver of an
    // approved request takes it back to P. Otherwise the approver must be a manager for this
    // supplier and authenticated, which gives A. The manager test comes first, so an unregistered
    // approver gets that message even after authenticating.
    if (aprov.isEmpty()) {
        out.Status = QStringLiteral("P");
    } else {
        if (!IsManager(db, aprov, forn))
            throw Exception(kOperAprovCad);
        if (!approverAuthenticated)
            throw Exception(kDeveAutenticar);
        out.Status = QStringLiteral("A");
    }
    return out;
}

// ---------------------------------------------------------------- items

struct TItem {
    QString Prod;
    // Valor is the price of one unit; the item's total is Qt times Valor and is not kept here.
    // Limite as sent by the client serves only to compare a loaded item with the stored one:
    // CheckItem replaces it before the item is stored.
    double Qt = 0, Limite = 0, Valor = 0;
    QString Forn, IdReemb;
};

TItem ItemOf(const TRowValues &row)
{
    // Only the product code is trimmed, because it is the key by which items are found and
    // duplicates detected.
    TItem it;
    it.Prod = Text(row, QStringLiteral("CDPRODSOLISUP")).trimmed();
    it.Qt = Number(row, QStringLiteral("QTPRODSOLISUP"));
    it.Limite = Number(row, QStringLiteral("VRLIMITESOLISUP"));
    it.Valor = Number(row, QStringLiteral("VRITEMSOLISUP"));
    it.Forn = Text(row, QStringLiteral("NMFORNSOLISUP"));
    it.IdReemb = Text(row, QStringLiteral("IDREEMBVRPROD"));
    return it;
}

/**
 * The item rules of the screens, on the item as it will be stored. The value limit is the supply
 * type's for the product, read from the database (0, no limit, for a product the type does not
 * list); the limit the client sent is not used.
 */
void CheckItem(QSqlDatabase &db, TItem &it, const QString &tipo)
{
    // Changes `it`: its limit is replaced by the one from the database. It must therefore run
    // before InsertItem, which stores the item as it stands.
    if (it.Prod.isEmpty())
        throw Exception(QStringLiteral("Produto deve ser informado."));
    // Whether it is an expense product and the type's limit for it, in one statement (a round trip
    // to a database server each).
    TStoreQuery prod = StoreExec(db, QStringLiteral("SELECT T.CDPRODUTO, T.VRLIMITEPROD FROM PRODUTO P "
                                                    "JOIN PRSUBGRPROD R ON P.CDPRODUTO = R.CDPRODUTO "
                                                    "JOIN PARGERALKMR G ON R.CDGRUPPROD = G.CDGRUPPRODDESP AND R.CDSUBGRPROD = G.CDSUBGRPRODDESP "
                                                    "LEFT JOIN PRODTIPOSUPRI T ON T.CDTIPOSUPRI = ? AND T.CDPRODUTO = P.CDPRODUTO "
                                                    "WHERE P.CDPRODUTO = ?"),
                                     {tipo, it.Prod});
    // No row means the product does not exist or lies outside the expense group and subgroup set
    // in PARGERALKMR. A product that the supply type does not list still gives a row, with the T
    // columns null, thanks to the LEFT JOIN.
    if (!prod.next())
        throw Exception(QStringLiteral("Produto %1 não cadastrado como produto de despesa.").arg(it.Prod));
    // A NaN makes each of the sign, zero and limit comparisons below false and would slip past
    // them, so it is refused first. The product is tested as well because two finite numbers can
    // overflow: 1e200 times 1e200 is infinite.
    if (!std::isfinite(it.Qt) || !std::isfinite(it.Valor) || !std::isfinite(it.Limite) || !std::isfinite(it.Qt * it.Valor))
        throw Exception(QStringLiteral("Valores inválidos no item do produto %1.").arg(it.Prod));
    // The joined product code tells "listed without a limit" from "not listed": both end with
    // limit 0, but only the first may have the value 0 further down.
    const bool standard = !prod.value(0).isNull();
    it.Limite = standard && !prod.value(1).isNull() ? prod.value(1).toDouble() : 0.0;
    prod.finish();
    // The limit applies to the unit price and is inclusive. With a limit of 50, ten units at 50
    // pass although they total 500, while one unit at 50.01 is refused.
    if (it.Limite > 0 && it.Valor > it.Limite)
        throw Exception(QStringLiteral("Valor do item deve ser menor ou igual ao valor limite."));
    if (it.Qt < 0)
        throw Exception(QStringLiteral("Quantidade de itens do suprimento deve ser maior que zero."));
    if (it.Valor < 0)
        throw Exception(QStringLiteral("Valor do item de suprimento deve ser maior que zero."));
    // Together with the negative test above, this leaves only quantities greater than zero; the
    // two cases differ in their message.
    if (it.Qt == 0)
        throw Exception(QStringLiteral("A quantidade dever ser informada."));
    // The total needs its own check: price and quantity can each be under the ceiling while their
    // product is above it.
    CheckCeiling(it.Valor, QStringLiteral("Valor do item"));
    CheckCeiling(it.Qt, QStringLiteral("Quantidade de itens do suprimento"));
    CheckCeiling(it.Qt * it.Valor, QStringLiteral("Total do item"));
    // A standard item of a product without a limit comes with the value 0, as the type proposes it.
    if (it.Valor == 0 && !(standard && it.Limite == 0))
        throw Exception(QStringLiteral("Valor do item deve ser informado."));
}

void InsertItem(QSqlDatabase &db, const QString &fili, const QString &nr, const TItem &it)
{
    // VRTOTAL is computed here, not taken from the packet: 3 units at 12.5 store 37.5. UpdateTotal
    // adds up this column, so each way of writing an item has to fill it.
    StoreExec(db, QStringLiteral("INSERT INTO ITSOLISUPRI (CDFILISOLI, NRSOLISUPRI, CDPRODSOLISUP, QTPRODSOLISUP, NMFORNSOLISUP, VRLIMITESOLISUP, "
                                 "VRITEMSOLISUP, VRTOTAL, IDREEMBVRPROD) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"),
              {fili, nr, it.Prod, it.Qt, TStore::TextParam(it.Forn), it.Limite, it.Valor, it.Qt * it.Valor, TStore::TextParam(it.IdReemb)});
}

// The request total follows its stored items.
void UpdateTotal(QSqlDatabase &db, const QString &fili, const QString &nr)
{
    // Call it after the item changes and in the same transaction, since it reads what is stored at
    // that moment. COALESCE turns the sum of no items into 0, not NULL. The sum goes through the
    // ceiling check too, as many permitted items can add up to too much.
    const double total = StoreScalar(db, QStringLiteral("SELECT COALESCE(SUM(VRTOTAL), 0) FROM ITSOLISUPRI WHERE CDFILISOLI = ? AND NRSOLISUPRI = ?"),
                                     {fili, nr}).toDouble();
    CheckCeiling(total, QStringLiteral("Total da solicitação"));
    StoreExec(db, QStringLiteral("UPDATE SOLISUPRI SET VRAPROVADOSUP = ? WHERE CDFILISOLI = ? AND NRSOLISUPRI = ?"), {total, fili, nr});
}

QVariant TextOrNull(const QString &s) { return TStore::TextParam(s); }

/** SQLite reads a range of request dates through their index and sorts every request it found
 *  before the first one leaves. A range that takes in a good part of the stored requests (a
 *  quarter of the span of their dates or more) reads faster in the list's own order, its key: no
 *  sort, and the rows go out while they are read. The stored span comes from the same index. */
bool ReadsInKeyOrder(TStore &store, const TDateTime &from, const TDateTime &to)
{
    // The choice concerns SQLite's plan and the request date only. Without either end of that
    // range there is nothing to weigh, so the span is not queried.
    if (store.Dialect() != TDialect::SQLite || (from.IsZero() && to.IsZero()))
        return false;
    for (const TDateTime &d : {from, to})
        if (!d.IsZero() && (!DateCheck::IsCalendarDay(d) || !DateOf(d).ToQDate().isValid()))
            return false;   // refused below
    QDate first, last;
    store.Read([&](QSqlDatabase &db) {
        // Two subqueries: each is one seek at an end of the index (MIN and MAX together scan it).
        TStoreQuery q = StoreExec(db, QStringLiteral("SELECT (SELECT MIN(DTSOLISUPRI) FROM SOLISUPRI), "
                                                     "(SELECT MAX(DTSOLISUPRI) FROM SOLISUPRI)"));
        if (q.next()) {
            first = TStore::ToQDate(q.value(0));
            last = TStore::ToQDate(q.value(1));
        }
    });
    // With no dated request stored, MIN and MAX are NULL and the days stay invalid; the index plan
    // is then kept.
    if (!first.isValid() || !last.isValid())
        return false;
    // The asked range is cut to the stored span, and an open end takes the stored one. Otherwise a
    // range reaching years beyond the data would look larger than the part it selects.
    const QDate a = from.IsZero() ? first : qMax(first, DateOf(from).ToQDate());
    const QDate b = to.IsZero() ? last : qMin(last, DateOf(to).ToQDate());
    // Both counts include their two end days. With requests from 1 January to 31 December 2023,
    // 365 days, a filter from 1 January to 1 April covers 91 days: 364 is below 365, so the date
    // index is used. One day more gives 368 and the key order. A range outside the span leaves a
    // after b and gives false.
    return a <= b && (a.daysTo(b) + 1) * 4 >= first.daysTo(last) + 1;
}

} // namespace

// ==================================================================== object

TReembSupriObject::TReembSupriObject(std::shared_ptr<TStore> store) : m_store(std::move(store)) {}

Variant TReembSupriObject::Invoke(const QString &method, VariantArray &args, TCallContext &ctx)
{
    // Method names match whatever their letter case. Each branch below checks the argument count
    // outside `guarded` and does the work inside it.
    auto is = [&](const char *name) { return method.compare(QLatin1String(name), Qt::CaseInsensitive) == 0; };
    // A refusal or failure of a method's work is its answer, [text] (RpcAnswers.h); only a call
    // that names no method or passes the wrong number of arguments is an error answer.
    auto guarded = [&](auto &&fn) -> Variant { return RpcAnswers::Judged(*this, method, fn); };
    if (is("GetData")) {
        NeedArgs(args, 0, "GetData");
        return guarded([&] { return GetData(); });
    }
    if (is("GetItens")) {
        NeedArgs(args, 2, "GetItens");
        return guarded([&] { return GetItens(Arg(args, 0), Arg(args, 1), ctx.Call); });
    }
    if (is("GetReembSupri")) {
        NeedArgs(args, 12, "GetReembSupri");
        return guarded([&] {
            // Arguments 0 to 3, 10 and 11 become strings 0 to 5, and arguments 4 to 9 become dates
            // 0 to 5. GetReembSupri relies on these positions, so a change of order here must be
            // made there too. A blank date becomes a zero TDateTime, which means no condition.
            const QStringList strings = {Arg(args, 0), Arg(args, 1), Arg(args, 2), Arg(args, 3), Arg(args, 10), Arg(args, 11)};
            QList<TDateTime> dates;
            for (int i = 4; i <= 9; ++i)
                dates << (args.at(i).IsNullOrEmpty() ? TDateTime() : args.at(i).ToDateTime());
            return GetReembSupri(strings, dates, ctx.Call);
        });
    }
    if (is("SetIncReemb")) {
        NeedArgs(args, 2, "SetIncReemb");
        return guarded([&] { return SetIncReemb(args.at(0), args.at(1), ctx); });
    }
    if (is("SetUpdReemb")) {
        NeedArgs(args, 3, "SetUpdReemb");
        return guarded([&] { return SetUpdReemb(args.at(0), Arg(args, 1), Arg(args, 2), ctx); });
    }
    if (is("SetItensReemb")) {
        NeedArgs(args, 1, "SetItensReemb");
        return guarded([&] { return SetItensReemb(args.at(0), ctx); });
    }
    if (is("SetExclReemb")) {
        NeedArgs(args, 2, "SetExclReemb");
        return guarded([&] { return SetExclReemb(Arg(args, 0), Arg(args, 1), ctx); });
    }
    if (is("SetConcluiReemb")) {
        NeedArgs(args, 7, "SetConcluiReemb");
        return guarded([&] { return SetConcluiReemb(args, ctx); });
    }
    // Reached only when no name matched. No return follows, so this call must not come back.
    RpcUnknownMethod(*this, method);
}

Variant TReembSupriObject::GetData()
{
    // The date comes from the store, as do the request and approval dates that the saves write.
    return Variant(m_store->TodayDateTime());
}

Variant TReembSupriObject::GetItens(const QString &fili, const QString &number, TCallScope *call)
{
    // Trimmed in the same way as the keys of the edit and delete calls, so that they name the same
    // request.
    const QString f = fili.trimmed(), n = number.trimmed();
    // A key too long for its columns names no request: null keys match no row, the same empty list.
    if (!KeyArgs::RequestKeyFits(f, n))
        return Variant(PacketQuery::Read(*m_store, call, ListColumns::Items(), {QVariant(), QVariant()}));
    return Variant(PacketQuery::Read(*m_store, call, ListColumns::Items(), {f, n}));
}

Variant TReembSupriObject::GetReembSupri(const QStringList &strings, const QList<TDateTime> &dates, TCallScope *call)
{
    using namespace ReembSupriFiltro;
    // The entries stand in the order of `strings`. The name and width are passed to ParseCodeList
    // with the codes typed for that column. Entry 3 is a placeholder that keeps the positions
    // aligned, because statuses have a parser of their own.
    struct TListCriterion { const char *Column; const char *Name; int Width; };
    static const TListCriterion lists[] = {
        {"S.CDTIPOSUPRI", "Tipo de Suprimento", 3},
        {"S.CDFORNBENEF", "Fornecedor Beneficiário", 21},
        {"S.CDFILISOLI", "Filial Solicitante", 4},
        {nullptr, nullptr, 0},   // statuses
        {"S.CDOPERSOLI", "Operador de Lançamento", 12},
        {"S.CDOPERAPROV", "Operador de Aprovação", 12},
    };
    QString where;
    QVariantList binds;
    // Adds one marker and one bound value per code, in the same order. Three codes give " AND
    // S.CDTIPOSUPRI IN (?,?,?)"; an empty list adds nothing, so the column is not filtered. The
    // column names come from the constants here, and what the user typed is only bound.
    auto addIn = [&](const char *column, const QStringList &codes) {
        if (codes.isEmpty())
            return;
        QStringList marks;
        for (const QString &c : codes) {
            marks << QStringLiteral("?");
            binds << c;
        }
        where += QStringLiteral(" AND %1 IN (%2)").arg(QLatin1String(column), marks.join(u','));
    };
    for (int i = 0; i < 6; ++i) {
        if (i == 3)
            addIn("S.IDSITUSOLISUP", ParseStatusList(strings.at(3)));
        else
            addIn(lists[i].Column, ParseCodeList(strings.at(i), QString::fromUtf8(lists[i].Name), lists[i].Width));
    }
    // Each column has two dates, from and to: i / 2 picks the column and i % 2 the comparison.
    // Date 3, for example, gives column 1, DTAPROVSOLISUP, with <=. Both ends are inclusive.
    static const char *dateColumns[] = {"S.DTSOLISUPRI", "S.DTAPROVSOLISUP", "S.DTVENCCONTPG"};
    // SQLite's unary + keeps a column's index out of the plan.
    const bool keyOrder = ReadsInKeyOrder(*m_store, dates.value(0), dates.value(1));
    for (int i = 0; i < 6; ++i) {
        const TDateTime d = dates.value(i);
        if (d.IsZero())
            continue;
        if (!DateCheck::IsCalendarDay(d))
            throw Exception(QStringLiteral("Data inválida no filtro."));
        // Checked separately from the calendar test because the bound parameter is made from this
        // QDate, not from the TDateTime.
        const QDate qd = DateOf(d).ToQDate();
        if (!qd.isValid())
            throw Exception(QStringLiteral("Data inválida no filtro."));
        where += QStringLiteral(" AND %1%2 %3 ?")
                     .arg(keyOrder && i < 2 ? QStringLiteral("+") : QString(), QLatin1String(dateColumns[i / 2]),
                          i % 2 == 0 ? QStringLiteral(">=") : QStringLiteral("<="));
        // Bound in the same pass that adds the marker: the markers are positional, so conditions
        // and values must grow together.
        binds << m_store->DateParam(qd);
    }

    // Without filters `where` is empty and only the list's own condition applies.
    return Variant(PacketQuery::Read(*m_store, call, ListColumns::Requests(), where, binds));
}

Variant TReembSupriObject::SetIncReemb(const Variant &request, const Variant &items, TCallContext &ctx)
{
    const TDataPacket req = DecodePacket(request, QStringLiteral("da solicitação"));
    const TDataPacket its = DecodePacket(items, QStringLiteral("dos itens"));
    // The requesting branch is checked apart because it is not among ClientColumns(): the client
    // names it for a new request but cannot change it on a stored one.
    CheckFields(req, {RequestDef(QStringLiteral("CDFILISOLI"))}, QStringLiteral("da solicitação"));
    for (const QString &c : ClientColumns())
        CheckFields(req, {RequestDef(c)}, QStringLiteral("da solicitação"));

    const TPacketRow *newRow = nullptr;
    // Rows with another status are passed over, so the packet may also hold requests already
    // loaded on the screen. Exactly one must be new; with two, nothing tells which one the user
    // meant to save.
    for (const TPacketRow &r : req.Rows) {
        if (r.Status != TRowStatus::usInserted)
            continue;
        if (newRow)
            return RpcAnswers::Refusal(QStringLiteral("Há mais de uma solicitação nova pendente na tela. Atualize a lista (Verificar) e inclua a solicitação novamente."));
        newRow = &r;
    }
    if (!newRow)
        return RpcAnswers::Refusal(QStringLiteral("Nenhuma solicitação nova no pacote enviado."));
    const TRowValues row = RowValues(req, newRow->Current);

    QList<TItem> itemList;
    // The field is taken by its place in ItemFieldDefs(), so reordering that list changes what is
    // required here. An empty item packet is accepted: the request is then stored without items
    // and with total 0.
    if (!its.Rows.isEmpty())
        CheckFields(its, {ItemFieldDefs().at(3)}, QStringLiteral("dos itens"));
    QSet<QString> seen;
    for (const TPacketRow &r : its.Rows) {
        // A row deleted before the request was first saved has nothing stored to remove.
        if (r.Status == TRowStatus::usDeleted)
            continue;
        const TRowValues iv = RowValues(its, r.Current);
        CheckSizes(iv, ItemFieldDefs());
        TItem it = ItemOf(iv);
        // A product may appear once per request, since later changes find an item by request and
        // product. Codes are compared after trimming, so "A1" and "A1 " count as the same.
        if (seen.contains(it.Prod))
            return RpcAnswers::Refusal(QStringLiteral("Produto %1 informado mais de uma vez nos itens.").arg(it.Prod));
        seen.insert(it.Prod);
        itemList << it;
    }

    const QString fili = Text(row, QStringLiteral("CDFILISOLI")).trimmed();
    // A blank requester is accepted because the INSERT writes the connected operator in any case;
    // a different name is refused, not silently replaced.
    const QString requester = Text(row, QStringLiteral("CDOPERSOLI")).trimmed();
    if (!requester.isEmpty() && requester != ctx.Operator)
        return RpcAnswers::Refusal(QStringLiteral("O operador solicitante deve ser o operador conectado."));
    if (fili.isEmpty())
        return RpcAnswers::Refusal(QStringLiteral("Filial Solicitante deve ser informada."));

    QString number;
    // Taken after the refusals above, so that a packet turned down by them leaves the grant
    // unspent.
    const bool approved = TakeApproval(row, ctx);
    // This block may run again from the start. The number is assigned anew on each run, and
    // CheckItem changes nothing in the items but the limit, which it reads again.
    m_store->Write(ctx.Call, [&](QSqlDatabase &db) {
        if (!StoreScalar(db, QStringLiteral("SELECT 1 FROM FILIAL WHERE CDFILIAL = ?"), {fili}).isValid())
            throw Exception(QStringLiteral("Não há filial cadastrada para o código informado."));
        const THeaderCheck check = CheckHeader(db, row, nullptr, ctx, approved);
        for (TItem &it : itemList)
            CheckItem(db, it, Text(row, QStringLiteral("CDTIPOSUPRI")));

        // Numbered per requesting branch; numbers already taken (data brought from elsewhere)
        // are skipped.
        for (int guard = 0;; ++guard) {
            // Padded with zeros to ten digits: 42 becomes "0000000042".
            number = QStringLiteral("%1").arg(NextNumber(db, QStringLiteral("NUMSOLISUPRI"), QStringLiteral("CDFILIAL"), fili), 10, 10, QLatin1Char('0'));
            if (!StoreScalar(db, QStringLiteral("SELECT 1 FROM SOLISUPRI WHERE CDFILISOLI = ? AND NRSOLISUPRI = ?"), {fili, number}).isValid())
                break;
            // Gives up at the 10,002nd taken number in a row, so that the loop cannot hold the
            // transaction without end.
            if (guard > 10000)
                throw Exception(QStringLiteral("Não foi possível numerar a solicitação."));
        }

        // The server's own columns come first and the client's are appended below. `cols` and
        // `binds` must stay in step, as the values are matched to the columns by position only.
        QStringList cols = {QStringLiteral("CDFILISOLI"), QStringLiteral("NRSOLISUPRI"), QStringLiteral("IDSITUSOLISUP"), QStringLiteral("IDACERTOSOLISUP"),
                            QStringLiteral("CDOPERSOLI"), QStringLiteral("DTSOLISUPRI"), QStringLiteral("DTAPROVSOLISUP"), QStringLiteral("VRAPROVADOSUP")};
        // The same product that InsertItem stores for each item, summed here because the request
        // row is written before its items.
        double total = 0;
        for (const TItem &it : itemList)
            total += it.Qt * it.Valor;
        CheckCeiling(total, QStringLiteral("Total da solicitação"));
        QVariantList binds = {fili, number, check.Status, TextOrNull(check.Acerto), ctx.Operator, m_store->DateParam(m_store->Today()),
                              check.Status == QLatin1String("A") ? m_store->DateParam(m_store->Today()) : m_store->DateParam(QDate()), total};
        // One column and one value per turn keep the two lists aligned.
        for (const QString &c : ClientColumns()) {
            cols << c;
            binds << Param(*m_store, RequestDef(c), row);
        }
        QStringList marks(cols.size(), QStringLiteral("?"));
        StoreExec(db, QStringLiteral("INSERT INTO SOLISUPRI (%1) VALUES (%2)").arg(cols.join(QLatin1String(", ")), marks.join(QLatin1String(", "))), binds);
        for (const TItem &it : itemList)
            InsertItem(db, fili, number, it);
        // The empty previous status marks the creation of the request.
        AddHistory(*m_store, db, fili, number, ctx.Operator, QString(), check.Status);
    });
    // The key's branch part is always four characters wide, so the screen splits it at a fixed
    // place whatever the length of the branch code.
    return VarArrayOf({RpcAnswers::Ok(), fili.leftJustified(4, QLatin1Char(' ')) + number});
}

Variant TReembSupriObject::SetUpdReemb(const Variant &request, const QString &filiArg, const QString &numberArg, TCallContext &ctx)
{
    const TDataPacket req = DecodePacket(request, QStringLiteral("da solicitação"));
    const QString fili = filiArg.trimmed(), number = numberArg.trimmed();
    // The columns compared further down with the stored row must all be in the packet; otherwise a
    // change made by somebody else could not be told from a missing field.
    for (const QString &c : StoredRequestColumns())
        CheckFields(req, {RequestDef(c)}, QStringLiteral("da solicitação"));
    const int iFili = req.FieldIndex(QStringLiteral("CDFILISOLI")), iNr = req.FieldIndex(QStringLiteral("NRSOLISUPRI"));

    // The edited row, by its current or its loaded key; the key itself cannot change.
    auto isKey = [&](const TRecord &r) { return r.StringAt(iFili).trimmed() == fili && r.StringAt(iNr).trimmed() == number; };
    const TPacketRow *edited = nullptr;
    // A modified row with the key ends the search and wins over an unmodified one seen before it.
    // Without a modified row, the last match stands.
    for (const TPacketRow &r : req.Rows) {
        if (r.Status == TRowStatus::usDeleted)
            continue;
        // The loaded key counts as well, so that a row whose key was edited is found and gets the
        // message about keys instead of "not in the packet".
        if (isKey(r.Current) || (r.Status == TRowStatus::usModified && isKey(r.Original))) {
            edited = &r;
            if (r.Status == TRowStatus::usModified)
                break;
        }
    }
    if (!edited)
        return RpcAnswers::Refusal(QStringLiteral("Solicitação %1/%2 não está no pacote enviado.").arg(fili, number));
    if (edited->Status == TRowStatus::usInserted)
        return RpcAnswers::Refusal(QStringLiteral("Solicitação ainda não gravada: use a inclusão."));
    // Nothing to save: it answers OK without a transaction, a history entry or the use of a grant.
    if (edited->Status == TRowStatus::usUnmodified)
        return VarArrayOf({RpcAnswers::Ok()});
    if (edited->Current.StringAt(iFili).trimmed() != edited->Original.StringAt(iFili).trimmed()
        || edited->Current.StringAt(iNr).trimmed() != edited->Original.StringAt(iNr).trimmed())
        return RpcAnswers::Refusal(QStringLiteral("A filial solicitante e o número de uma solicitação gravada não podem ser alterados."));
    const TRowValues row = RowValues(req, edited->Current);
    const TRowValues original = RowValues(req, edited->Original);

    // The approver in the row is judged on each save, not only when it changes. Editing just the
    // remark of a request approved by another manager needs a new grant from that manager.
    const bool approved = TakeApproval(row, ctx);
    m_store->Write(ctx.Call, [&](QSqlDatabase &db) {
        const TStoredRow stored = LoadRequest(*m_store, db, fili, number, true);
        if (stored.isEmpty())
            throw Exception(kNaoEncontrada);
        // The stored status decides, whatever the packet says, because the request may have moved
        // on since it was loaded. Only P and A can be edited.
        const QString status = stored.value(QStringLiteral("IDSITUSOLISUP")).toString();
        if (status == QLatin1String("L"))
            throw Exception(kAlteraL);
        if (status == QLatin1String("C"))
            throw Exception(kAlteraC);
        if (status != QLatin1String("P") && status != QLatin1String("A"))
            throw Exception(QStringLiteral("Situação da solicitação não permite alteração."));
        CheckAccess(db, stored, ctx.Operator);
        // The stored row is compared with the values as loaded, not as edited. If the remark was
        // loaded as "a" and another user has since saved "b", the save is refused even when this
        // user changed only the dates. The UPDATE below writes the client's columns whether edited
        // or not, and would put "a" back.
        for (const QString &c : StoredRequestColumns())
            if (!SameValue(RequestDef(c), stored.value(c), original))
                throw Exception(kStale);

        // Passing the stored row is what makes CheckHeader refuse a change of supply type.
        const THeaderCheck check = CheckHeader(db, row, &stored, ctx, approved);
        QStringList sets = {QStringLiteral("IDSITUSOLISUP = ?"), QStringLiteral("IDACERTOSOLISUP = ?"), QStringLiteral("DTAPROVSOLISUP = ?")};
        // The approval date is set to today on each save that ends as A, also when the request was
        // approved before. A save that ends as P passes an empty date instead.
        QVariantList binds = {check.Status, TextOrNull(check.Acerto),
                              check.Status == QLatin1String("A") ? m_store->DateParam(m_store->Today()) : m_store->DateParam(QDate())};
        for (const QString &c : ClientColumns()) {
            sets << c + QStringLiteral(" = ?");
            binds << Param(*m_store, RequestDef(c), row);
        }
        // The key goes last, to match the two markers of the WHERE after those of the SET list.
        binds << fili << number;
        StoreExec(db, QStringLiteral("UPDATE SOLISUPRI SET %1 WHERE CDFILISOLI = ? AND NRSOLISUPRI = ?").arg(sets.join(QLatin1String(", "))), binds);
        // Recomputed from the stored items, so a total sent in the packet has no effect.
        UpdateTotal(db, fili, number);
        // A change of status is recorded as a move from the old to the new one; otherwise both are
        // the same and a text tells what happened.
        if (check.Status != status)
            AddHistory(*m_store, db, fili, number, ctx.Operator, status, check.Status);
        else
            AddHistory(*m_store, db, fili, number, ctx.Operator, status, status, QStringLiteral("Solicitação alterada"));
    });
    return VarArrayOf({RpcAnswers::Ok()});
}

Variant TReembSupriObject::SetItensReemb(const Variant &items, TCallContext &ctx)
{
    const TDataPacket its = DecodePacket(items, QStringLiteral("dos itens"));
    // The three exempted fields are not among the columns InsertItem writes, so a packet without
    // them can still be saved.
    for (const TFieldDef &d : ItemFieldDefs())
        if (d.Name != QLatin1String("SGUNIDADE") && d.Name != QLatin1String("CDARVPROD") && d.Name != QLatin1String("NMPRODUTO"))
            CheckFields(its, {d}, QStringLiteral("dos itens"));

    // Current stays blank for a deleted row and Original for an inserted one; a modified row has
    // both.
    struct TChange { TRowStatus Status; TItem Current; TItem Original; };
    QList<TChange> changes;
    QString fili, number;
    // The first row with a key fixes the request, and the others must carry the same one, in their
    // current and in their loaded values. A row cannot move to another request this way.
    auto sameRequest = [&](const TRowValues &v) {
        const QString f = Text(v, QStringLiteral("CDFILISOLI")).trimmed(), n = Text(v, QStringLiteral("NRSOLISUPRI")).trimmed();
        if (fili.isEmpty() && number.isEmpty()) {
            fili = f;
            number = n;
        }
        if (f != fili || n != number)
            throw Exception(QStringLiteral("O pacote de itens contém itens de mais de uma solicitação."));
    };
    bool anyRow = false;
    for (const TPacketRow &r : its.Rows) {
        TChange ch{r.Status, {}, {}};
        // Unmodified rows are read too: they help name the request and must pass the size check,
        // but they do not enter `changes`.
        if (r.Status != TRowStatus::usDeleted) {
            const TRowValues cur = RowValues(its, r.Current);
            CheckSizes(cur, ItemFieldDefs());
            sameRequest(cur);
            ch.Current = ItemOf(cur);
            anyRow = true;
        }
        if (r.Status == TRowStatus::usModified || r.Status == TRowStatus::usDeleted) {
            const TRowValues org = RowValues(its, r.Original);
            sameRequest(org);
            ch.Original = ItemOf(org);
        }
        if (r.Status != TRowStatus::usUnmodified)
            changes << ch;
    }
    // Also the answer to a packet without rows, which names no request. Half a key is refused as
    // well.
    if (fili.isEmpty() || number.isEmpty())
        return RpcAnswers::Refusal(QStringLiteral("Itens do reembolso devem ser informados."));
    Q_UNUSED(anyRow);

    m_store->Write(ctx.Call, [&](QSqlDatabase &db) {
        const TStoredRow stored = LoadForItemChange(*m_store, db, fili, number, ctx.Operator);
        const QString status = stored.value(QStringLiteral("IDSITUSOLISUP")).toString();

        // Fills `out` from the database as it stands at this point of the transaction. When the
        // product is not there it returns false and leaves `out` as it was.
        auto storedItem = [&](const QString &prod, TItem &out) {
            TStoreQuery q = StoreExec(db, QStringLiteral("SELECT QTPRODSOLISUP, VRLIMITESOLISUP, VRITEMSOLISUP, NMFORNSOLISUP, IDREEMBVRPROD FROM ITSOLISUPRI "
                                                       "WHERE CDFILISOLI = ? AND NRSOLISUPRI = ? AND CDPRODSOLISUP = ?"),
                                    {fili, number, prod});
            if (!q.next())
                return false;
            out.Prod = prod;
            out.Qt = q.value(0).toDouble();
            out.Limite = q.value(1).toDouble();
            out.Valor = q.value(2).toDouble();
            out.Forn = TStore::ToText(q.value(3));
            out.IdReemb = TStore::ToText(q.value(4));
            return true;
        };
        // The product is left out because the stored item was looked up by it. Numbers are
        // compared with the same tolerance as in SameValue.
        auto same = [](const TItem &a, const TItem &b) {
            return std::fabs(a.Qt - b.Qt) < 1e-9 && std::fabs(a.Limite - b.Limite) < 1e-9 && std::fabs(a.Valor - b.Valor) < 1e-9
                && a.Forn == b.Forn && a.IdReemb == b.IdReemb;
        };
        // Deletes an item only if it still is what the client loaded. An item that is gone and one
        // that was changed get different messages; either one ends the whole save.
        auto remove = [&](const TItem &org) {
            TItem now;
            if (!storedItem(org.Prod, now))
                throw Exception(QStringLiteral("O item do produto %1 foi excluído por outro usuário. Atualize os itens (Verificar) e refaça a alteração.").arg(org.Prod));
            if (!same(now, org))
                throw Exception(QStringLiteral("O item do produto %1 foi alterado por outro usuário. Atualize os itens (Verificar) e refaça a alteração.").arg(org.Prod));
            StoreExec(db, QStringLiteral("DELETE FROM ITSOLISUPRI WHERE CDFILISOLI = ? AND NRSOLISUPRI = ? AND CDPRODSOLISUP = ?"), {fili, number, org.Prod});
        };
        // Deletions and the old rows of modifications first, so a product may move between rows.
        for (const TChange &ch : changes)
            if (ch.Status == TRowStatus::usDeleted || ch.Status == TRowStatus::usModified)
                remove(ch.Original);
        // The type comes from the stored request, since the limits depend on it and the item rows
        // do not carry it into the check.
        const QString tipo = stored.value(QStringLiteral("CDTIPOSUPRI")).toString();
        // By now the old rows are gone. If one row changes from product A to B and another from B
        // to A, both are deleted first, and each insertion then finds its product free.
        for (TChange &ch : changes) {
            if (ch.Status != TRowStatus::usInserted && ch.Status != TRowStatus::usModified)
                continue;
            CheckItem(db, ch.Current, tipo);
            TItem existing;
            // A product still present clashes with an item outside the changes or with one
            // inserted earlier in this loop. The row's status only selects the message.
            if (storedItem(ch.Current.Prod, existing))
                throw Exception(ch.Status == TRowStatus::usInserted
                                    ? QStringLiteral("O produto %1 já está nos itens da solicitação (incluído por outro usuário?). Atualize os itens (Verificar).").arg(ch.Current.Prod)
                                    : QStringLiteral("Produto %1 informado mais de uma vez nos itens.").arg(ch.Current.Prod));
            InsertItem(db, fili, number, ch.Current);
        }
        // Tested after the changes, so items may be replaced freely but at least one must remain.
        if (!StoreScalar(db, QStringLiteral("SELECT 1 FROM ITSOLISUPRI WHERE CDFILISOLI = ? AND NRSOLISUPRI = ?"), {fili, number}).isValid())
            throw Exception(QStringLiteral("Itens do reembolso devem ser informados."));
        // Must follow the last item written, as it sums the rows now stored.
        UpdateTotal(db, fili, number);
        // Changing items leaves the request's status as it was, so the entry has the same one on
        // both sides.
        AddHistory(*m_store, db, fili, number, ctx.Operator, status, status, QStringLiteral("Itens alterados"));
    });
    return VarArrayOf({RpcAnswers::Ok()});
}

Variant TReembSupriObject::SetExclReemb(const QString &filiArg, const QString &numberArg, TCallContext &ctx)
{
    const QString fili = filiArg.trimmed(), number = numberArg.trimmed();
    // Only the key comes from the client, without loaded values to compare, so the row read inside
    // the transaction is the basis for each decision here.
    m_store->Write(ctx.Call, [&](QSqlDatabase &db) {
        const TStoredRow stored = LoadRequest(*m_store, db, fili, number, true);
        if (stored.isEmpty())
            throw Exception(kNaoEncontrada);
        // Access is checked before the status, so the status messages are given only to an
        // operator who passes it.
        CheckAccess(db, stored, ctx.Operator);
        const QString status = stored.value(QStringLiteral("IDSITUSOLISUP")).toString();
        if (status == QLatin1String("A"))
            throw Exception(kExclA);
        if (status == QLatin1String("L"))
            throw Exception(kExclL);
        if (status == QLatin1String("C"))
            throw Exception(kExclC);
        // Whatever is neither P nor one of the three statuses named above ends here, so only a
        // pending request can be deleted.
        if (status != QLatin1String("P"))
            throw Exception(QStringLiteral("Situação da solicitação não permite exclusão."));
        // The rows that carry the request's key are removed before the request itself.
        StoreExec(db, QStringLiteral("DELETE FROM ITSOLISUPRI WHERE CDFILISOLI = ? AND NRSOLISUPRI = ?"), {fili, number});
        // Its receipts go with it, so they can be presented again on another request.
        StoreExec(db, QStringLiteral("DELETE FROM COMPROVARQUIVO WHERE CDFILISOLI = ? AND NRSOLISUPRI = ?"), {fili, number});
        StoreExec(db, QStringLiteral("DELETE FROM COMPROVSOLISUPRI WHERE CDFILISOLI = ? AND NRSOLISUPRI = ?"), {fili, number});
        StoreExec(db, QStringLiteral("DELETE FROM SOLISUPRI WHERE CDFILISOLI = ? AND NRSOLISUPRI = ?"), {fili, number});
        // The history stays, closed by the deletion.
        AddHistory(*m_store, db, fili, number, ctx.Operator, status, QStringLiteral("X"));
    });
    return VarArrayOf({RpcAnswers::Ok()});
}

Variant TReembSupriObject::SetConcluiReemb(VariantArray &args, TCallContext &ctx)
{
    // Only the number of arguments has been checked so far; their values are passed on as
    // received.
    return Variant(ConcluiReemb(*m_store, args, ctx));
}
