/*
 * Generates reimbursement requests in bulk, with their items, status history and number counters,
 * for either database dialect. A TPlan, made by BenchPlan from fixed codes or by DatabasePlan from
 * the codes already in the database, says what to write; Fill picks the writer for the dialect and
 * hands both to Generate. Generate knows no dialect: it builds value lists and passes them to a
 * TWriter, which also converts the dates. A running row number drives its choices, so the same
 * plan gives the same rows, apart from request numbers continued from the database. The rows of
 * one fill are written in a single transaction.
 */
#include "FillData.h"
#include "Store.h"
#include "SysUtils.h"
#include <QFile>
#include <QHash>
#include <QSqlError>
#include <QSqlQuery>
#include <cmath>
#include <memory>
#include <sqlite3.h>

namespace FillData {

namespace {

// Generate picks an entry with n % 6, so the array must keep at least six texts. They are UTF-8
// and are read with fromUtf8.
const char *kObs[] = {
    "Reembolso de despesas de viagem a Campinas para visita ao cliente.",
    "Táxi do aeroporto ao hotel; nota fiscal anexada.",
    "Almoço com a equipe de implantação do sistema no cliente, conforme autorização da gerência regional de vendas.",
    "Combustível do veículo da frota, placa ABC-1234, rota de entregas da semana.",
    "Material de escritório para o setor comercial (papel, toner e pastas), compra emergencial aprovada pelo gestor.",
    "Estacionamento durante a reunião.",
};

// Thirty placeholders, bound by position: the order of these columns must match the value list
// that Generate passes to Request. The two statements below depend in the same way on the lists
// passed to Item and History.
const char *kRequestSql =
    "INSERT INTO SOLISUPRI (CDFILISOLI, NRSOLISUPRI, CDFILAPROVSOLI, IDSITUSOLISUP, CDCENTCUST, IDACERTOSOLISUP, "
    "CDTIPOSUPRI, CDOPERSOLI, DTSOLISUPRI, CDFORNBENEF, DTINIUTILIZASUP, DTFINUTILIZASUP, CDOPERAPROV, DTAPROVSOLISUP, "
    "IDFATURASOLISUP, CDCLIENTE, NMFANTCLIE, NRPROPOSFAS, NRVERPROPFAS, VRAPROVADOSUP, CDBANCDEST, CDAGENDEST, CDCCORDEST, "
    "DSOBSSOLISUP, IDREEMBSOLISUPR, IDTPRECSOLISUPR, DTVENCCONTPG, IDORIGSOLISUPRI, NRLANCCONTDESP, CDEMPRESA) "
    "VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)";
const char *kItemSql =
    "INSERT INTO ITSOLISUPRI (CDFILISOLI, NRSOLISUPRI, CDPRODSOLISUP, QTPRODSOLISUP, NMFORNSOLISUP, VRLIMITESOLISUP, "
    "VRITEMSOLISUP, VRTOTAL, IDREEMBVRPROD) VALUES (?, ?, ?, ?, ?, ?, ?, ?, 'S')";
const char *kHistorySql =
    "INSERT INTO HISTSOLISUPRI (CDFILISOLI, NRSOLISUPRI, NRSEQHIST, DTHRALTERACAO, CDOPERADOR, IDSITUANTERIOR, IDSITUNOVA) "
    "VALUES (?, ?, ?, ?, ?, ?, ?)";

// A null of string type: TSqliteWriter recognises it by isNull and binds NULL, and TQtWriter hands
// it to the driver as it is.
const QVariant Null = QVariant(QMetaType(QMetaType::QString));

/** The statements of one fill: SQLite's own API on a connection of its own (a million rows bind
 *  faster there), Firebird's through the store's connection in its write transaction. */
class TWriter {
public:
    virtual ~TWriter() = default;
    virtual void Request(const QVariantList &v) = 0;
    virtual void Item(const QVariantList &v) = 0;
    virtual void History(const QVariantList &v) = 0;
    /** Sets the branch's request counter to `last` (inserted when it has none). */
    virtual void Counter(const QString &branch, int last) = 0;
    /** Last request number of each branch: the larger of its counter and its highest number. */
    virtual QHash<QString, int> LastNumbers() = 0;
    // Date and Stamp give a value in the form the dialect stores, so that Generate can put it
    // straight into a row.
    virtual QVariant Date(const QDate &d) const = 0;
    virtual QVariant Stamp(const QDateTime &dt) const = 0;
};

// Owns its connection, its four statements and the transaction, which is open from the constructor
// on. Unless Commit is reached, the destructor rolls everything back, so an exception in Generate
// leaves none of the fill's rows behind.
class TSqliteWriter : public TWriter {
public:
    explicit TSqliteWriter(const QString &path)
    {
        // Opened without the create flag, so a missing file is an error and not a new empty
        // database.
        if (sqlite3_open_v2(QFile::encodeName(path).constData(), &m_db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
            Fail();
        sqlite3_busy_timeout(m_db, 30000);
        Exec("PRAGMA foreign_keys = ON");
        // One transaction of many rows: its commit is what counts; the database stays whole
        // (WAL) even if the machine stops before it.
        Exec("PRAGMA synchronous = OFF");
        // IMMEDIATE takes the write lock at once. No other writer can then add requests or move a
        // counter between LastNumbers and the inserts that rely on its result.
        Exec("BEGIN IMMEDIATE");
        m_request = Prepare(kRequestSql);
        m_item = Prepare(kItemSql);
        m_history = Prepare(kHistorySql);
        m_counter = Prepare("INSERT INTO NUMSOLISUPRI (CDFILIAL, NRULTIMO) VALUES (?, ?) "
                            "ON CONFLICT (CDFILIAL) DO UPDATE SET NRULTIMO = excluded.NRULTIMO");
    }
    ~TSqliteWriter() override
    {
        // Statements are finalized before the close, because sqlite3_close refuses a connection
        // that still has some. Finalizing a null pointer does nothing.
        sqlite3_finalize(m_request);
        sqlite3_finalize(m_item);
        sqlite3_finalize(m_history);
        sqlite3_finalize(m_counter);
        if (!m_committed)
            sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(m_db);
    }
    void Commit()
    {
        // The flag is set after COMMIT succeeds, so a failed commit is still rolled back by the
        // destructor. ANALYZE comes last to refresh the query planner's statistics with the new
        // rows; if it fails, Commit throws although the rows are already stored.
        Exec("COMMIT");
        m_committed = true;
        Exec("ANALYZE");
    }
    void Request(const QVariantList &v) override { Run(m_request, v); }
    void Item(const QVariantList &v) override { Run(m_item, v); }
    void History(const QVariantList &v) override { Run(m_history, v); }
    void Counter(const QString &branch, int last) override { Run(m_counter, {branch, last}); }
    QHash<QString, int> LastNumbers() override
    {
        QHash<QString, int> last;
        // With a counter of 40 and a highest request of '0000000057', the branch gets 57. Numbers
        // are text, and the ten-digit zero padding makes MAX on text agree with numeric order. The
        // range keeps out numbers starting with a letter, such as those BenchPlan's prefix
        // produces.
        for (const char *sql : {"SELECT CDFILIAL, NRULTIMO FROM NUMSOLISUPRI",
                                "SELECT CDFILISOLI, MAX(NRSOLISUPRI) FROM SOLISUPRI WHERE NRSOLISUPRI BETWEEN '0000000000' AND '9999999999' "
                                "GROUP BY CDFILISOLI"}) {
            sqlite3_stmt *st = Prepare(sql);
            while (sqlite3_step(st) == SQLITE_ROW) {
                const QString b = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, 0)));
                last[b] = qMax(last.value(b), QByteArray(reinterpret_cast<const char *>(sqlite3_column_text(st, 1))).toInt());
            }
            sqlite3_finalize(st);
        }
        return last;
    }
    QVariant Date(const QDate &d) const override { return d.toString(Qt::ISODate); }
    QVariant Stamp(const QDateTime &dt) const override { return dt.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")); }

private:
    // Reads the connection's latest error, so it must be called before any other SQLite call on
    // m_db replaces the message.
    [[noreturn]] void Fail() { throw Exception(QStringLiteral("Erro ao gravar as solicitações: %1").arg(QString::fromUtf8(sqlite3_errmsg(m_db)))); }
    void Exec(const char *sql)
    {
        if (sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
            Fail();
    }
    sqlite3_stmt *Prepare(const char *sql)
    {
        sqlite3_stmt *st = nullptr;
        if (sqlite3_prepare_v2(m_db, sql, -1, &st, nullptr) != SQLITE_OK)
            Fail();
        return st;
    }
    void Run(sqlite3_stmt *st, const QVariantList &v)
    {
        // A statement that has run must be reset before it takes new values. Reset keeps the old
        // bindings, so each list has to cover all the placeholders, or a value of the previous row
        // would be written again.
        sqlite3_reset(st);
        for (int i = 0; i < v.size(); ++i) {
            const QVariant &x = v[i];
            // Null is tested first because a null QVariant still has a type. SQLite numbers
            // placeholders from 1 and the list starts at 0, hence i + 1. Whatever is neither null,
            // double nor int is bound as text.
            if (x.isNull()) {
                sqlite3_bind_null(st, i + 1);
            } else if (x.typeId() == QMetaType::Double) {
                sqlite3_bind_double(st, i + 1, x.toDouble());
            } else if (x.typeId() == QMetaType::Int) {
                sqlite3_bind_int64(st, i + 1, x.toInt());
            } else {
                const QByteArray t = x.toString().toUtf8();
                // SQLITE_TRANSIENT makes SQLite copy the bytes, which is needed because t is gone
                // before the statement is stepped.
                sqlite3_bind_text(st, i + 1, t.constData(), int(t.size()), SQLITE_TRANSIENT);
            }
        }
        if (sqlite3_step(st) != SQLITE_DONE)
            Fail();
    }
    sqlite3 *m_db = nullptr;
    sqlite3_stmt *m_request = nullptr, *m_item = nullptr, *m_history = nullptr, *m_counter = nullptr;
    bool m_committed = false;
};

// Works on the connection Fill receives from DriverWrite and neither begins nor commits anything
// itself. It keeps a reference to the store for the date conversions, so the store must outlive
// it.
class TQtWriter : public TWriter {
public:
    TQtWriter(QSqlDatabase &db, const TStore &store) : m_db(db), m_store(store), m_request(db), m_item(db), m_history(db), m_counter(db)
    {
        // Prepares the four statements once for the whole fill. UPDATE OR INSERT with MATCHING is
        // Firebird's counterpart of the ON CONFLICT clause used for SQLite.
        for (auto [q, sql] : {std::pair{&m_request, kRequestSql}, std::pair{&m_item, kItemSql}, std::pair{&m_history, kHistorySql},
                              std::pair{&m_counter, "UPDATE OR INSERT INTO NUMSOLISUPRI (CDFILIAL, NRULTIMO) VALUES (?, ?) MATCHING (CDFILIAL)"}})
            if (!q->prepare(QString::fromLatin1(sql)))
                Fail(*q);
    }
    void Request(const QVariantList &v) override { Run(m_request, v); }
    void Item(const QVariantList &v) override { Run(m_item, v); }
    void History(const QVariantList &v) override { Run(m_history, v); }
    void Counter(const QString &branch, int last) override { Run(m_counter, {branch, last}); }
    QHash<QString, int> LastNumbers() override
    {
        QHash<QString, int> last;
        QSqlQuery q(m_db);
        for (const char *sql : {"SELECT CDFILIAL, NRULTIMO FROM NUMSOLISUPRI",
                                "SELECT CDFILISOLI, MAX(NRSOLISUPRI) FROM SOLISUPRI WHERE NRSOLISUPRI BETWEEN '0000000000' AND '9999999999' "
                                "GROUP BY CDFILISOLI"}) {
            if (!q.exec(QString::fromLatin1(sql)))
                Fail(q);
            while (q.next()) {
                // Trimmed because fixed-width columns come back padded with spaces, while Generate
                // looks branches up by the trimmed codes of the plan.
                const QString b = TStore::ToText(q.value(0)).trimmed();
                last[b] = qMax(last.value(b), TStore::ToText(q.value(1)).trimmed().toInt());
            }
        }
        return last;
    }
    QVariant Date(const QDate &d) const override { return m_store.DateParam(d); }
    QVariant Stamp(const QDateTime &dt) const override { return m_store.StampParam(dt); }

private:
    [[noreturn]] static void Fail(QSqlQuery &q)
    {
        throw Exception(QStringLiteral("Erro ao gravar as solicitações: %1").arg(q.lastError().text()));
    }
    static void Run(QSqlQuery &q, const QVariantList &v)
    {
        for (int i = 0; i < v.size(); ++i)
            q.bindValue(i, v[i]);
        if (!q.exec())
            Fail(q);
    }
    QSqlDatabase m_db;
    const TStore &m_store;
    QSqlQuery m_request, m_item, m_history, m_counter;
};

QVariant Text(bool present, const QString &v)
{
    return present ? QVariant(v) : Null;
}

// Takes the entries in rotation: with three types, n = 4 gives index 1, the second. The list must
// not be empty, since its size is the divisor, and the returned reference is valid only as long as
// the list is.
template <typename T>
const T &Turn(const QList<T> &list, int n)
{
    return list.at(n % list.size());
}

// Writes the plan's requests branch by branch and returns how many there were. Types, operators,
// suppliers, approving branches and cost centres must not be empty, nor may Statuses, and Days
// must be above zero, because they are used as divisors. A branch should be listed once: its last
// number is read before the loop, so a second entry would start from the same number again.
int Generate(const TPlan &plan, TWriter &w)
{
    // With a prefix, numbers start from 1 in each branch and the counters are neither read nor
    // written.
    const bool numbered = plan.NumberPrefix.isEmpty();
    const QHash<QString, int> lastNumbers = numbered ? w.LastNumbers() : QHash<QString, int>();
    int written = 0;
    QHash<QString, QList<QPair<QString, double>>> standard;
    for (const auto &[type, items] : plan.StandardItems)
        standard.insert(type, items);
    QHash<QString, QString> companyOf, managerOf;
    for (const auto &[b, c] : plan.BranchCompanies)
        companyOf.insert(b, c);
    // The first manager listed for a supplier wins; DatabasePlan sorts them, so that is the lowest
    // code.
    for (const auto &[s, m] : plan.Managers)
        if (!managerOf.contains(s))
            managerOf.insert(s, m);
    // n runs on across the branches and varies the data; k and next count within one branch and
    // make the request numbers.
    int n = 0;
    for (int bi = 0; bi < plan.Branches.size(); ++bi) {
        const QString branch = plan.Branches[bi].first;
        int next = lastNumbers.value(branch);
        for (int k = 0; k < plan.Branches[bi].second; ++k, ++n) {
            // After a last number of 57 this gives "0000000058"; with the prefix "B" the first is
            // "B000000001". A one-character prefix keeps both forms at ten characters.
            const QString number = plan.NumberPrefix.isEmpty() ? QStringLiteral("%1").arg(++next, 10, 10, QLatin1Char('0'))
                                                               : plan.NumberPrefix + QStringLiteral("%1").arg(k + 1, 9, 10, QLatin1Char('0'));
            const QDate base = plan.FirstDay.addDays(n % plan.Days);
            const QChar st = plan.Statuses.at(n % plan.Statuses.size());
            const bool approved = st != u'P', concluded = st == u'C', client = n % 3 == 0;
            const QString type = Turn(plan.Types, n), op = Turn(plan.Operators, n), supplier = Turn(plan.Suppliers, n);
            // The plan's approver comes first, then the supplier's manager, then the first manager
            // of the plan, and with no managers at all the requesting operator.
            const QString approver = plan.Approver.isEmpty() ? managerOf.value(supplier, plan.Managers.isEmpty() ? op : plan.Managers.first().second)
                                                             : plan.Approver;

            // Items first: a database plan's request carries their total.
            QList<QVariantList> items;
            // Used when the plan has BenchItems or the type has no standard items: n = 100 gives
            // 147.00, and the largest value is 6858.63. With BenchItems it stays the request's
            // amount even where items are added.
            double amount = 10 + (n % 5000) * 1.37;
            if (plan.BenchItems) {
                // Only requests of the first branch get items: three each, with quantity p and
                // price 10.5 * p, so totals of 10.5, 42 and 94.5.
                if (bi == 0) {
                    for (int p = 1; p <= 3; ++p)
                        items.append({branch, number, QStringLiteral("%1").arg(p, 10, 10, QLatin1Char('0')), double(p),
                                      QStringLiteral("Fornecedor do item"), 80.0, 10.5 * p, 10.5 * p * p});
                }
            } else if (const auto &list = standard[type]; !list.isEmpty()) {
                amount = 0;
                // One to three items, but no more than the type has. As the products are taken
                // from consecutive places in the list, the same entry is not used twice in a
                // request.
                const int count = 1 + n % int(qMin<qsizetype>(3, list.size()));
                for (int i = 0; i < count; ++i) {
                    const auto &[product, limit] = Turn(list, n + i);
                    const double qty = 1 + (n + i) % 3;
                    // For n = 4 and i = 1 the quantity is 3 and the value 5 + 41 + 0.5 = 46.5, a
                    // total of 139.50. A limit of 40 would cut the value to 40 and the total to
                    // 120. A limit of 0 means none.
                    double value = 5 + (n * 7 + i * 13) % 200 + 0.5 * ((n + i) % 2);
                    if (limit > 0 && value > limit)
                        value = limit;
                    const double total = std::round(qty * value * 100) / 100;
                    amount += total;
                    items.append({branch, number, product, qty, Null, limit, value, total});
                }
                // Rounded again because adding doubles can leave a tiny remainder beyond the
                // cents.
                amount = std::round(amount * 100) / 100;
            }
            // Values in the column order of kRequestSql. The request is written before its items
            // and history, which carry its branch and number. Optional columns vary with n: no
            // cost centre on every fifth row, client data on every third, no remark on every
            // tenth. Approver and approval date are filled for any status but P, due date and
            // accounting entry only for C. The company is the branch's own where the plan knows
            // it, else one in rotation.
            w.Request({branch, number, Turn(plan.ApprovingBranches, n), QString(st), n % 5 == 0 ? Null : QVariant(Turn(plan.CostCentres, n)),
                       n % 2 ? QStringLiteral("S") : QStringLiteral("N"), type, op, w.Date(base), supplier, w.Date(base),
                       w.Date(base.addDays(15)), Text(approved, approver), approved ? w.Date(base.addDays(1)) : Null, QStringLiteral("N"),
                       Text(client, QStringLiteral("CLI%1").arg(n % 977, 6, 10, QLatin1Char('0'))),
                       Text(client, QStringLiteral("Cliente Exemplo Comércio Ltda")), Text(client, QStringLiteral("P%1").arg(n, 8, 10, QLatin1Char('0'))),
                       Text(client, QStringLiteral("01")), amount, QStringLiteral("001"), QStringLiteral("1234"), QStringLiteral("12345-6"),
                       n % 10 == 0 ? Null : QVariant(QString::fromUtf8(kObs[n % 6])), n % 2 ? QStringLiteral("S") : QStringLiteral("N"),
                       n % 3 ? QStringLiteral("P") : QStringLiteral("D"), concluded ? w.Date(base.addDays(30)) : Null, QStringLiteral("2"),
                       Text(concluded, QStringLiteral("%1").arg(n, 12, 10, QLatin1Char('0'))),
                       companyOf.contains(branch) ? companyOf.value(branch) : Turn(plan.Companies, n)});
            for (const QVariantList &item : items)
                w.Item(item);
            if (plan.History) {
                // The history is the part of "PAL" up to the current status: P gives "P", A gives
                // "PA", L gives "PAL". A status not in it gives an empty path and so no history
                // rows.
                const QString path = QStringLiteral("PAL").left(QStringLiteral("PAL").indexOf(st) + 1);
                QString from;
                for (int h = 0; h < path.size(); ++h) {
                    // The first step has no previous status and belongs to the requester, at 09:00
                    // on the request's day; the later ones belong to the approver, at 10:00 and
                    // 11:00 the next day.
                    w.History({branch, number, h + 1, w.Stamp(QDateTime(h == 0 ? base : base.addDays(1), QTime(9 + h, 0))),
                               h == 0 ? op : approver, Text(!from.isEmpty(), from), QString(path[h])});
                    from = path[h];
                }
            }
            ++written;
        }
        // next now holds the last number used, so whoever reads the counter afterwards continues
        // behind these rows. A branch planned with no requests gets its old value back.
        if (numbered)
            w.Counter(branch, next);
    }
    return written;
}

QStringList Codes(QSqlDatabase &db, const QString &sql)
{
    QStringList out;
    QSqlQuery q(db);
    if (!q.exec(sql))
        throw Exception(QStringLiteral("Não foi possível ler o cadastro: %1").arg(q.lastError().text()));
    while (q.next())
        out << TStore::ToText(q.value(0)).trimmed();
    return out;
}

} // namespace

TPlan BenchPlan(int maxRows)
{
    static const int perBranch[] = {1000, 9000, 90000, 900000};
    TPlan p;
    int left = maxRows;
    for (int b = 0; b < 4 && left > 0; ++b) {
        // Fills the branches in order until maxRows is used up: 50000 gives 1000, 9000 and 40000,
        // with no fourth branch. The sizes add up to 1000000, the most this plan can hold.
        const int n = qMin(perBranch[b], left);
        p.Branches.append({QStringLiteral("%1").arg(b + 1, 4, 10, QLatin1Char('0')), n});
        left -= n;
    }
    // The prefix makes Generate number from 1 without the counters, so another fill with this plan
    // produces the same request numbers again.
    p.NumberPrefix = QStringLiteral("B");
    p.FirstDay = QDate(2023, 1, 1);
    p.Days = 700;
    p.Operators = {QStringLiteral("ANA"), QStringLiteral("BRUNO"), QStringLiteral("CARLA"), QStringLiteral("DIEGO"), QStringLiteral("ELISA"),
                   QStringLiteral("FABIO")};
    p.Suppliers = {QStringLiteral("FOR001"), QStringLiteral("FOR002"), QStringLiteral("FOR003"), QStringLiteral("FOR004"),
                   QStringLiteral("FOR005"), QStringLiteral("FOR006")};
    p.Types = {QStringLiteral("001"), QStringLiteral("002"), QStringLiteral("003")};
    p.ApprovingBranches = {QStringLiteral("0002"), QStringLiteral("0001")};
    p.CostCentres = {QStringLiteral("0003"), QStringLiteral("0002")};
    p.Companies = {QStringLiteral("02"), QStringLiteral("01")};
    // A fixed approver, so this plan needs no list of managers.
    p.Approver = QStringLiteral("BRUNO");
    p.BenchItems = true;
    return p;
}

TPlan DatabasePlan(const TServerConfig &config, int count)
{
    if (count <= 0)
        throw Exception(QStringLiteral("Informe quantas solicitações gerar (um número maior que zero)."));
    TStore store(config);
    QSqlDatabase db = store.Db();
    TPlan p;
    const QStringList branches = Codes(db, QStringLiteral("SELECT CDFILIAL FROM FILIAL ORDER BY CDFILIAL"));
    p.Operators = Codes(db, QStringLiteral("SELECT CDOPERADOR FROM OPERADOR ORDER BY CDOPERADOR"));
    p.Suppliers = Codes(db, QStringLiteral("SELECT CDFORNECED FROM FORNECEDOR ORDER BY CDFORNECED"));
    p.CostCentres = Codes(db, QStringLiteral("SELECT CDCENTCUST FROM CENTCUST ORDER BY CDCENTCUST"));
    // Only types that have at least one standard item are taken, so Generate can build items for
    // each request and derive the amount from them.
    p.Types = Codes(db, QStringLiteral("SELECT CDTIPOSUPRI FROM TIPOSUPRI T WHERE IDTIPOSUPRI = 'R' AND EXISTS "
                                       "(SELECT 1 FROM PRODTIPOSUPRI P WHERE P.CDTIPOSUPRI = T.CDTIPOSUPRI) ORDER BY CDTIPOSUPRI"));
    // Generate divides by the sizes of these lists, so an empty one is refused here with a message
    // the user can act on.
    if (branches.isEmpty() || p.Operators.isEmpty() || p.Suppliers.isEmpty() || p.Types.isEmpty() || p.CostCentres.isEmpty())
        throw Exception(QStringLiteral("O banco de dados precisa de filiais, centros de custo, operadores, fornecedores e tipos de reembolso "
                                       "com itens padrão antes de receber solicitações (kmr-dbtool --import)."));
    // The remainder goes one by one to the first branches: 10 requests on 3 branches become 4, 3
    // and 3. With fewer requests than branches, those left with none are not put in the plan.
    const int each = count / int(branches.size()), extra = count % int(branches.size());
    for (int i = 0; i < branches.size(); ++i)
        if (each + (i < extra ? 1 : 0) > 0)
            p.Branches.append({branches[i], each + (i < extra ? 1 : 0)});
    p.ApprovingBranches = branches;
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SELECT CDFILIAL, CDEMPRESA FROM FILIAL")))
        throw Exception(q.lastError().text());
    while (q.next())
        p.BranchCompanies.append({TStore::ToText(q.value(0)).trimmed(), TStore::ToText(q.value(1)).trimmed()});
    if (!q.exec(QStringLiteral("SELECT CDFORNECED, CDGERENTEAPROV FROM OPERAPROVSUPRI ORDER BY CDFORNECED, CDGERENTEAPROV")))
        throw Exception(q.lastError().text());
    while (q.next())
        p.Managers.append({TStore::ToText(q.value(0)).trimmed(), TStore::ToText(q.value(1)).trimmed()});
    for (const QString &type : p.Types) {
        QSqlQuery items(db);
        items.prepare(QStringLiteral("SELECT CDPRODUTO, VRLIMITEPROD FROM PRODTIPOSUPRI WHERE CDTIPOSUPRI = ? ORDER BY CDPRODUTO"));
        items.addBindValue(type);
        if (!items.exec())
            throw Exception(items.lastError().text());
        QList<QPair<QString, double>> list;
        // A missing limit becomes 0, which Generate reads as no limit.
        while (items.next())
            list.append({TStore::ToText(items.value(0)).trimmed(), items.value(1).isNull() ? 0.0 : items.value(1).toDouble()});
        p.StandardItems.append({type, list});
    }
    // The year up to the latest processing date (the demo's 2025-03-14), else up to the server's date.
    QDate last;
    // MAX over an empty table still returns one row, holding null. The validity test below, not
    // the absence of a row, is what catches that case.
    if (q.exec(QStringLiteral("SELECT MAX(DTPROCESSO) FROM DATAPROCFILIAL")) && q.next())
        last = TStore::ToQDate(q.value(0));
    if (!last.isValid())
        last = store.Today();
    // Counting the last day itself, 364 days back makes 365 days: 2025-03-14 gives 2024-03-15 as
    // the first.
    p.FirstDay = last.addDays(-364);
    p.Days = 365;
    // Pending, approved and released: a concluded request needs its accounting entry and payable.
    p.Statuses = QStringLiteral("PAL");
    // A fallback for branches without an entry in BranchCompanies; the branches of this plan got
    // theirs from FILIAL above.
    p.Companies = {QStringLiteral("01")};
    p.History = true;
    return p;
}

int Fill(const TServerConfig &config, const TPlan &plan)
{
    TStore store(config);
    if (store.Dialect() == TDialect::SQLite) {
        // The writer uses its own connection beside the store's, which only served to tell the
        // dialect. Commit must be called explicitly: leaving this block without it, as on an
        // exception, rolls the fill back.
        TSqliteWriter w(config.DbPath);
        const int written = Generate(plan, w);
        w.Commit();
        return written;
    }
    int written = 0;
    // Here the transaction belongs to DriverWrite, so the writer is created inside the callback,
    // on the connection passed in, and is gone before the callback returns.
    store.DriverWrite([&](QSqlDatabase &db) {
        TQtWriter w(db, store);
        written = Generate(plan, w);
    });
    return written;
}

} // namespace FillData
