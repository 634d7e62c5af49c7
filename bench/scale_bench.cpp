// The request list at scale, every figure a ratio against a baseline measured in the same run:
//  - list load of 1k/10k/100k/1M requests end to end (GetReembSupri over loopback, decoded into a
//    TClientDataSet with the screen's 50 fields) / the same statement through the sqlite3 C API,
//    reading every column;
//  - GetItens round-trip p99 / an empty call's p99, and (reported) the same with GetItens's
//    statement alone through the sqlite3 C API behind the call, the floor under it;
//  - SetData of the 100,000-request packet / QJsonDocument parse of the same rows;
//  - client memory of the loaded list (and its peak during SetData) / the packet's size;
//  - grid paint and scroll with 100,000 rows / with 100 rows;
//  - on embedded Firebird (reported, no goal): the list load / the same statement through the
//    Qt driver, reading every column.
// The requests are generated once, before anything is timed, into a temporary folder.
//   scale_bench            the whole table (about three minutes)
//   scale_bench --smoke    up to 10,000 requests and few repetitions (a quick check that it runs)
//   scale_bench --max N    only the lists of up to N requests
//   scale_bench --max 1000 --items   the list of 1,000 and the GetItens figures only (a quick look)
#include "CredentialStore.h"
#include "DBGrid.h"
#include "DataSet.h"
#include "DataSource.h"
#include "DbTool.h"
#include "Field.h"
#include "FillData.h"
#include "ListColumns.h"
#include "Form.h"
#include "ModuleObjects.h"
#include "NetConnection.h"
#include "ReembSupri.h"
#include "ReembSupriPackets.h"
#include "RpcObject.h"
#include "RpcServer.h"
#include "SessionService.h"
#include "Store.h"
#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QSqlQuery>
#include <QDir>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <malloc.h>
#include <sched.h>
#include <memory>
#include <sqlite3.h>
#include <vector>

// ---- heap accounting: every allocation of the process, by its usable size --------------------

extern "C" {
void *__libc_malloc(size_t);
void *__libc_calloc(size_t, size_t);
void *__libc_realloc(void *, size_t);
void __libc_free(void *);
void *__libc_memalign(size_t, size_t);
}

namespace {
// Each thread counts into a line of its own: one process-wide counter, bounced between the
// workstation's thread and the server's on every allocation, would slow the very calls that the
// latency figures time (the system's SQLite has no lookaside, so a read allocates per column).
// The heap in use is the sum of the lines; the peak is followed only while a figure watches it.
struct alignas(64) THeapLine {
    std::atomic<long long> Bytes{0};
};
constexpr int kHeapLines = 64;
THeapLine g_heapLines[kHeapLines];
std::atomic<int> g_nextHeapLine{0};
thread_local THeapLine *t_heapLine = nullptr;
std::atomic<bool> g_watching{false};
std::atomic<long long> g_watched{0};       // bytes since the watch began, every thread
std::atomic<long long> g_watchedPeak{0};

inline void Count(void *p, long long sign)
{
    if (!p)
        return;
    const long long n = sign * (long long)malloc_usable_size(p);
    THeapLine *line = t_heapLine;
    if (!line)
        line = t_heapLine = &g_heapLines[g_nextHeapLine.fetch_add(1, std::memory_order_relaxed) % kHeapLines];
    line->Bytes.fetch_add(n, std::memory_order_relaxed);
    if (g_watching.load(std::memory_order_relaxed)) {
        const long long now = g_watched.fetch_add(n, std::memory_order_relaxed) + n;
        long long peak = g_watchedPeak.load(std::memory_order_relaxed);
        while (now > peak && !g_watchedPeak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
        }
    }
}

long long HeapInUse()
{
    long long sum = 0;
    for (const THeapLine &l : g_heapLines)
        sum += l.Bytes.load(std::memory_order_relaxed);
    return sum;
}

/** Follows the peak from now on; the heap in use at this moment is returned. */
long long WatchPeak()
{
    g_watched.store(0);
    g_watchedPeak.store(0);
    g_watching.store(true);
    return HeapInUse();
}

/** The highest the heap rose above its level at WatchPeak(); the watch ends. */
long long PeakSinceWatch()
{
    g_watching.store(false);
    return g_watchedPeak.load();
}
}  // namespace

extern "C" {
void *malloc(size_t n)
{
    void *p = __libc_malloc(n);
    Count(p, 1);
    return p;
}

void *calloc(size_t a, size_t b)
{
    void *p = __libc_calloc(a, b);
    Count(p, 1);
    return p;
}

void *realloc(void *old, size_t n)
{
    if (old)
        Count(old, -1);
    void *p = __libc_realloc(old, n);
    if (p)
        Count(p, 1);
    else if (old && n)
        Count(old, 1);
    return p;
}

void free(void *p)
{
    Count(p, -1);
    __libc_free(p);
}

void *memalign(size_t a, size_t n)
{
    void *p = __libc_memalign(a, n);
    Count(p, 1);
    return p;
}

void *aligned_alloc(size_t a, size_t n) { return memalign(a, n); }
int posix_memalign(void **out, size_t a, size_t n)
{
    *out = memalign(a, n);
    return *out ? 0 : 12;
}
}

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double, std::milli>(b - a).count();
}

/** The fastest of `reps` runs of `fn`, in ms (the least disturbed one on a shared machine). */
double Best(int reps, const std::function<void()> &fn)
{
    double best = 1e300;
    for (int i = 0; i < reps; ++i) {
        const auto t0 = Clock::now();
        fn();
        best = std::min(best, Ms(t0, Clock::now()));
    }
    return best;
}

/** The best of `reps` runs of each of two measurements taken in turns (a, b, a, b, ...). */
std::pair<double, double> BestOfTurns(int reps, const std::function<void()> &a, const std::function<void()> &b)
{
    double bestA = 1e300, bestB = 1e300;
    for (int i = 0; i < reps; ++i) {
        auto t0 = Clock::now();
        a();
        bestA = std::min(bestA, Ms(t0, Clock::now()));
        t0 = Clock::now();
        b();
        bestB = std::min(bestB, Ms(t0, Clock::now()));
    }
    return {bestA, bestB};
}

/** Puts every thread of this process (the server's connection thread too) on `cpus`. */
void PlaceThreads(const cpu_set_t &cpus)
{
    for (const QString &tid : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        sched_setaffinity(pid_t(tid.toInt()), sizeof cpus, &cpus);
}

[[noreturn]] void Die(const QString &why)
{
    std::fprintf(stderr, "scale_bench: %s\n", qPrintable(why));
    std::exit(1);
}

const QString kPassword = QStringLiteral("bench-senha-1");
const char *kBranchLists[] = {"'0001'", "'0001','0002'", "'0001','0002','0003'", "'0001','0002','0003','0004'"};
const int kSizes[] = {1000, 10000, 100000, 1000000};

const char *kObs[] = {
    "Reembolso de despesas de viagem a Campinas para visita ao cliente.",
    "Táxi do aeroporto ao hotel; nota fiscal anexada.",
    "Almoço com a equipe de implantação do sistema no cliente, conforme autorização da gerência regional de vendas.",
    "Combustível do veículo da frota, placa ABC-1234, rota de entregas da semana.",
    "Material de escritório para o setor comercial (papel, toner e pastas), compra emergencial aprovada pelo gestor.",
    "Estacionamento durante a reunião.",
};

/** Requests of branch 0001 on the Firebird database, through the Qt driver in one transaction. */
void FillFirebird(const TServerConfig &fb, int rows)
{
    TStore store(fb);
    store.Write([&](QSqlDatabase &db) {
        QSqlQuery r(db);
        r.prepare(QStringLiteral("INSERT INTO SOLISUPRI (CDFILISOLI, NRSOLISUPRI, CDFILAPROVSOLI, IDSITUSOLISUP, CDCENTCUST, IDACERTOSOLISUP, "
                                 "CDTIPOSUPRI, CDOPERSOLI, DTSOLISUPRI, CDFORNBENEF, DTINIUTILIZASUP, DTFINUTILIZASUP, CDOPERAPROV, "
                                 "DTAPROVSOLISUP, IDFATURASOLISUP, VRAPROVADOSUP, DSOBSSOLISUP, IDREEMBSOLISUPR, IDTPRECSOLISUPR, IDORIGSOLISUPRI, CDEMPRESA) "
                                 "VALUES ('0001', ?, '0002', ?, ?, 'S', '001', 'ANA', ?, ?, ?, ?, ?, ?, 'N', ?, ?, 'S', 'P', '2', '01')"));
        const char *forn[] = {"FOR001", "FOR002", "FOR003", "FOR004", "FOR005", "FOR006"};
        for (int n = 0; n < rows; ++n) {
            const QDate d = QDate(2023, 1, 1).addDays(n % 700);
            const bool approved = n % 4 != 0;
            r.addBindValue(QStringLiteral("B%1").arg(n + 1, 9, 10, QLatin1Char('0')));
            r.addBindValue(approved ? QStringLiteral("A") : QStringLiteral("P"));
            r.addBindValue(n % 5 == 0 ? QVariant(QMetaType(QMetaType::QString)) : QVariant(QStringLiteral("0003")));
            r.addBindValue(d);
            r.addBindValue(QString::fromLatin1(forn[n % 6]));
            r.addBindValue(d);
            r.addBindValue(d.addDays(15));
            r.addBindValue(approved ? QVariant(QStringLiteral("BRUNO")) : QVariant(QMetaType(QMetaType::QString)));
            r.addBindValue(approved ? QVariant(d.addDays(1)) : QVariant(QMetaType(QMetaType::QDate)));
            r.addBindValue(10 + (n % 5000) * 1.37);
            r.addBindValue(n % 10 == 0 ? QVariant(QMetaType(QMetaType::QString)) : QVariant(QString::fromUtf8(kObs[n % 6])));
            if (!r.exec())
                throw Exception(QStringLiteral("Firebird fill failed"));
        }
    });
}

/** The server's list statement for `branches`, from the list's catalogue as the server builds it. */
QString ListSql(int branches)
{
    QStringList marks;
    for (int i = 0; i < branches; ++i)
        marks << QStringLiteral("?");
    return ListColumns::Requests().Statement(QStringLiteral(" AND S.CDFILISOLI IN (%1)").arg(marks.join(u',')));
}

/** Every column of the statement's current row read as its type stands; a sum of what was read,
 *  so that no read can be left out. */
qint64 ReadColumns(sqlite3_stmt *st)
{
    qint64 sum = 0;
    const int cols = sqlite3_column_count(st);
    for (int c = 0; c < cols; ++c) {
        switch (sqlite3_column_type(st, c)) {
        case SQLITE_INTEGER: sum += sqlite3_column_int64(st, c); break;
        case SQLITE_FLOAT: sum += qint64(sqlite3_column_double(st, c)); break;
        case SQLITE_NULL: break;
        default:
            sum += sqlite3_column_text(st, c)[0];
            sum += sqlite3_column_bytes(st, c);
            break;
        }
    }
    return sum;
}

/** The bare query: the statement stepped through the sqlite3 C API, every column read. */
qint64 BareSqlite(sqlite3 *db, int branches, qint64 *bytes)
{
    sqlite3_stmt *st = nullptr;
    const QByteArray sql = ListSql(branches).toUtf8();
    sqlite3_prepare_v2(db, sql.constData(), int(sql.size()), &st, nullptr);
    for (int i = 0; i < branches; ++i) {
        char b[16];
        std::snprintf(b, sizeof b, "%04d", i + 1);
        sqlite3_bind_text(st, i + 1, b, -1, SQLITE_TRANSIENT);
    }
    qint64 rows = 0, sum = 0;
    while (sqlite3_step(st) == SQLITE_ROW) {
        sum += ReadColumns(st);
        ++rows;
    }
    sqlite3_finalize(st);
    if (bytes)
        *bytes = sum;
    return rows;
}

/** The dataset of the request list, with the screen's 50 persistent fields. */
std::unique_ptr<TClientDataSet> RequestDataSet()
{
    auto cds = std::make_unique<TClientDataSet>(nullptr, QStringLiteral("cdsReembSupri"));
    for (const TFieldDef &f : ReembSupriPackets::RequestFieldDefs()) {
        switch (f.DataType) {
        case TFieldType::ftString: new TStringField(cds.get(), f.Name, f.Size); break;
        case TFieldType::ftFixedChar: new TStringField(cds.get(), f.Name, f.Size, true); break;
        case TFieldType::ftFloat: new TFloatField(cds.get(), f.Name); break;
        case TFieldType::ftDateTime: new TDateTimeField(cds.get(), f.Name); break;
        default: break;
        }
    }
    return cds;
}

QList<TNetArg> ListArgs(int branches)
{
    QList<TNetArg> a = {QString(), QString(), QString::fromLatin1(kBranchLists[branches - 1]), QString()};
    for (int i = 0; i < 6; ++i)
        a << TNetArg(Variant(TDateTime()));
    a << QString() << QString();
    return a;
}

struct TFigure {
    QString Name;
    double Value;       // the ratio
    QString Goal;       // "<= 1.5", ">= 6", "" (reported only)
    QString Detail;
};

std::vector<TFigure> g_figures;

void Report(const QString &name, double ratio, const QString &goal, const QString &detail)
{
    g_figures.push_back({name, ratio, goal, detail});
    std::printf("  %-62s %7.2fx  %s\n", qPrintable(name), ratio, qPrintable(detail));
    std::fflush(stdout);
}

bool Met(const TFigure &f)
{
    if (f.Goal.startsWith(QLatin1String("<=")))
        return f.Value <= f.Goal.mid(3).toDouble();
    if (f.Goal.startsWith(QLatin1String(">=")))
        return f.Value >= f.Goal.mid(3).toDouble();
    return true;
}

struct TPercentiles {
    double P50, P99;
};

TPercentiles Percentiles(std::vector<double> us)
{
    std::sort(us.begin(), us.end());
    return {us[us.size() / 2], us[std::min(us.size() - 1, size_t(double(us.size()) * 0.99))]};
}

/** One call of a round-trip figure: the server object, the method and its arguments. */
struct TCall {
    QString Object, Method;
    QList<TNetArg> Args;
};

/** Round trips of `calls` taken in turn, `turns` times, on one connection, so that all meet the
 *  same moments of a shared machine; microseconds per call, one list for each of `calls`. */
std::vector<std::vector<double>> RoundTrips(TNetConnection &net, const std::vector<TCall> &calls, int turns)
{
    std::vector<std::vector<double>> us(calls.size());
    for (auto &u : us)
        u.reserve(size_t(turns));
    for (int i = 0; i < turns; ++i) {
        for (size_t k = 0; k < calls.size(); ++k) {
            const TCall &c = calls[k];
            net.SetServerName(c.Object);   // the object travels with each call
            const auto t0 = Clock::now();
            const Variant r = net.Call(c.Method, c.Args);
            us[k].push_back(Ms(t0, Clock::now()) * 1000);
            if (r.IsArray())
                Die(QStringLiteral("%1 refused: %2").arg(c.Method, r[0].ToString()));
        }
    }
    return us;
}

/** The floor under GetItens: its statement alone through the sqlite3 C API, every column read, on
 *  a read-only connection of its own, behind the same call. It answers the packet GetItens gave
 *  for the request it was made for, so that the answer written is the same. */
class TItemsFloor final : public TRpcObject {
public:
    TItemsFloor(const QString &dbPath, QByteArray answer) : m_answer(std::move(answer))
    {
        if (sqlite3_open_v2(dbPath.toUtf8().constData(), &m_db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK)
            Die(QStringLiteral("floor: cannot open the database"));
        const QByteArray sql = ReembSupriPackets::ItemsSql().toUtf8();
        if (sqlite3_prepare_v3(m_db, sql.constData(), int(sql.size()), SQLITE_PREPARE_PERSISTENT, &m_st, nullptr) != SQLITE_OK)
            Die(QStringLiteral("floor: %1").arg(QString::fromUtf8(sqlite3_errmsg(m_db))));
    }
    ~TItemsFloor() override
    {
        sqlite3_finalize(m_st);
        sqlite3_close(m_db);
    }
    QString ObjectName() const override { return QStringLiteral("Bench.ItemsFloor"); }
    Variant Invoke(const QString &method, VariantArray &args, TCallContext &) override
    {
        if (method != QLatin1String("GetItens") || args.size() != 2)
            RpcUnknownMethod(*this, method);
        const QByteArray branch = args[0].ToString().toUtf8(), number = args[1].ToString().toUtf8();
        QMutexLocker lock(&m_mutex);   // one statement; the benchmark's one connection never waits
        sqlite3_bind_text(m_st, 1, branch.constData(), int(branch.size()), SQLITE_STATIC);
        sqlite3_bind_text(m_st, 2, number.constData(), int(number.size()), SQLITE_STATIC);
        qint64 sum = 0;
        int rc;
        while ((rc = sqlite3_step(m_st)) == SQLITE_ROW)
            sum += ReadColumns(m_st);
        sqlite3_reset(m_st);
        if (rc != SQLITE_DONE)
            throw Exception(QStringLiteral("floor: %1").arg(QString::fromUtf8(sqlite3_errmsg(m_db))));
        m_sum += sum;   // read, as the real call reads them
        return Variant(m_answer);
    }

private:
    QMutex m_mutex;
    sqlite3 *m_db = nullptr;
    sqlite3_stmt *m_st = nullptr;
    QByteArray m_answer;
    qint64 m_sum = 0;
};

QByteArray JsonOf(const TDataPacket &p)
{
    QJsonArray fields;
    for (const TFieldDef &f : p.FieldDefs)
        fields.append(QJsonArray{f.Name, int(f.DataType), f.Size});
    QJsonArray rows;
    for (const TPacketRow &r : p.Rows) {
        QJsonArray row;
        for (const Variant &v : r.Current.Values()) {
            switch (v.VarType()) {
            case TVarType::varString: row.append(v.ToString()); break;
            case TVarType::varDouble:
            case TVarType::varDate: row.append(v.ToDouble()); break;
            default: row.append(QJsonValue::Null); break;
            }
        }
        rows.append(row);
    }
    return QJsonDocument(QJsonObject{{QStringLiteral("fields"), fields}, {QStringLiteral("rows"), rows}}).toJson(QJsonDocument::Compact);
}

/** Paints the grid after each of `steps` scrolls of a page, as a user paging through the list. */
double GridRun(TDBGrid &grid, TClientDataSet &cds, int steps)
{
    return Best(3, [&] {
        cds.First();
        for (int i = 0; i < steps; ++i) {
            cds.MoveBy(i % 2 ? -7 : 23);
            grid.viewport()->repaint();
        }
        QCoreApplication::processEvents();
    });
}

// ---- the run, step by step --------------------------------------------------------------------

struct TOptions {
    bool Smoke = false;
    int MaxRows = 1000000;
    int Reps = 3;
};

TOptions ParseOptions(const QStringList &args)
{
    TOptions o;
    o.Smoke = args.contains(QStringLiteral("--smoke"));
    o.MaxRows = o.Smoke ? 10000 : 1000000;
    const qsizetype maxAt = args.indexOf(QStringLiteral("--max"));
    if (maxAt > 0 && maxAt + 1 < args.size())
        o.MaxRows = args.at(maxAt + 1).toInt();   // e.g. --max 100000: leave out the larger lists
    o.Reps = o.Smoke ? 1 : 3;
    return o;
}

/** The demo schema and the generated requests (not timed). */
void PrepareDatabase(const TServerConfig &cfg, int maxRows)
{
    std::printf("scale_bench: generating up to %d requests (not timed)...\n", maxRows);
    std::fflush(stdout);
    try {
        DbTool::CreateDatabase(cfg, true);
    } catch (const Exception &e) {
        Die(e.Message());
    }
    const auto g0 = Clock::now();
    try {
        FillData::Fill(cfg, FillData::BenchPlan(maxRows));
    } catch (const Exception &e) {
        Die(e.Message());
    }
    std::printf("  generated in %.1f s\n", Ms(g0, Clock::now()) / 1000);
}

/** The session service and the module's objects on `server`, listening. */
void StartServer(TRpcServer &server, const std::shared_ptr<TCredentialStore> &creds, const TServerConfig &cfg)
{
    server.Register(std::make_shared<TSessionService>(server.Sessions(), creds, cfg));
    for (const auto &o : CreateModuleObjects(cfg))
        server.Register(o);
    if (!server.Listen())
        Die(server.ErrorString());
}

/** Where the time of a list load goes: the server object alone, the call alone, SetData alone. */
void ListStages(const TServerConfig &cfg, TNetConnection &net, TClientDataSet &cds, int branches, int r)
{
    TReembSupriObject direct(std::make_shared<TStore>(cfg));
    QStringList strings(6);
    strings[2] = QString::fromLatin1(kBranchLists[branches - 1]);
    Variant p;
    const double tServer = Best(r, [&] { p = direct.GetReembSupri(strings, QList<TDateTime>(6)); });
    const double tCall = Best(r, [&] { p = net.Call(QStringLiteral("GetReembSupri"), ListArgs(branches)); });
    const double tSet = Best(r, [&] { cds.SetData(p); });
    std::printf("    stages: server object %.1f ms, call with transport %.1f ms, SetData %.1f ms\n", tServer, tCall, tSet);
}

/** A loaded list loaded again, as the screen reloads it: the peak over the list held before. */
void ReloadPeak(TNetConnection &net, int branches)
{
    auto cds = RequestDataSet();
    const long long before = HeapInUse();
    cds->SetData(net.Call(QStringLiteral("GetReembSupri"), ListArgs(branches)));
    const long long atWatch = WatchPeak();
    qint64 size = 0;
    bool streamed = false;
    {
        // As the screen reloads it: the list it has is let go when the new one starts to come,
        // whose rows are decoded as they come.
        net.BeforeStreamedResult([&] { streamed = true; cds->Close(); });
        TPacketStreamDecoder decoder;
        net.DecodeStreamedResult(&decoder);
        const Variant p = net.Call(QStringLiteral("GetReembSupri"), ListArgs(branches));
        size = p.ToBytes().size();
        cds->SetData(p, decoder);
    }
    const long long peak = atWatch + PeakSinceWatch();
    // The goal is a streamed list's: a short one comes whole, and the old list stays until it is in.
    Report(QStringLiteral("peak during a reload of the %1-request list / packet size").arg(cds->RecordCount()),
           double(peak - before) / double(size), streamed ? QStringLiteral("<= 1.6") : QString(),
           QStringLiteral("(%1 MB for a %2 MB packet%3)").arg((peak - before) / 1e6, 0, 'f', 1).arg(size / 1e6, 0, 'f', 1)
               .arg(streamed ? QString() : QStringLiteral(", answered whole")));
}

/** The list loads against the bare statement; returns the 100,000-request packet when that size
 *  ran (empty otherwise). */
QByteArray ListLoads(const TOptions &o, const TServerConfig &cfg, TNetConnection &net, sqlite3 *bare)
{
    // The short lists and their bare queries run on one processor: on a shared machine processors
    // differ in speed from moment to moment, and a baseline measured in a few milliseconds on
    // another one would not compare. The long ones (100,000 and more) use every processor, as a
    // workstation and its server do, and run long enough for the turns to even such spells out.
    cpu_set_t allCpus, oneCpu;
    sched_getaffinity(0, sizeof allCpus, &allCpus);
    CPU_ZERO(&oneCpu);
    CPU_SET(sched_getcpu(), &oneCpu);
    PlaceThreads(oneCpu);
    std::printf("\nList load, end to end / the same statement through the sqlite3 C API (goal <= 1.3; up to 10,000 requests on one processor):\n");
    QByteArray packet100k;
    double extra10k = 0, extra1m = 0;   // what the load adds to the statement, a row (us)
    int largest = 0;
    for (int s = 0; s < 4; ++s) {
        if (kSizes[s] > o.MaxRows)
            break;
        if (kSizes[s] >= 100000)
            PlaceThreads(allCpus);
        const int branches = s + 1;
        // More runs of the short lists: their best run is the one a shared machine disturbed least.
        const int r = kSizes[s] >= 1000000 ? o.Reps : kSizes[s] >= 100000 ? o.Reps + 2 : kSizes[s] >= 10000 ? o.Reps + 4 : 15 * o.Reps;
        qint64 rows = 0;
        BareSqlite(bare, branches, nullptr);   // warm the page cache
        auto cds = RequestDataSet();
        // Baseline and load take turns, so a slow spell of the machine weighs on both alike.
        const auto [tBare, tLoad] = BestOfTurns(
            r, [&] { rows = BareSqlite(bare, branches, nullptr); },
            [&] {
                // As the screen loads it: the rows decoded as they come.
                TPacketStreamDecoder decoder;
                net.DecodeStreamedResult(&decoder);
                const Variant p = net.Call(QStringLiteral("GetReembSupri"), ListArgs(branches));
                cds->SetData(p, decoder);
                if (cds->RecordCount() != rows)
                    Die(QStringLiteral("the list has %1 rows; the statement %2").arg(cds->RecordCount()).arg(rows));
                if (kSizes[s] == 100000)
                    packet100k = p.ToBytes();
            });
        const double extra = (tLoad - tBare) * 1000.0 / double(qMax<qint64>(1, rows));
        Report(QStringLiteral("list load %1 requests / sqlite3 C API query").arg(kSizes[s]), tLoad / tBare, QStringLiteral("<= 1.3"),
               QStringLiteral("(%1 ms / %2 ms, %3 rows; %4 us a row added)").arg(tLoad, 0, 'f', 1).arg(tBare, 0, 'f', 1).arg(rows).arg(extra, 0, 'f', 2));
        if (kSizes[s] == 10000)
            extra10k = extra;
        if (kSizes[s] == 1000000)
            extra1m = extra;
        largest = branches;
        if (kSizes[s] == 100000 || (o.Smoke && kSizes[s] == 10000))
            ListStages(cfg, net, *cds, branches, r);
    }
    PlaceThreads(allCpus);
    if (extra10k > 0 && extra1m > 0)
        Report(QStringLiteral("list load: cost added a row at 1,000,000 / at 10,000"), extra1m / extra10k, QStringLiteral("<= 1.2"),
               QStringLiteral("(%1 us / %2 us)").arg(extra1m, 0, 'f', 2).arg(extra10k, 0, 'f', 2));
    if (largest > 0)
        ReloadPeak(net, largest);
    return packet100k;
}

/** The runs for a profiler, when one is asked for: true when it ran. */
bool Profile(const QStringList &args, const TServerConfig &cfg, TNetConnection &net)
{
    if (args.contains(QStringLiteral("--profile-items"))) {
        for (int i = 0; i < 20000; ++i)
            net.Call(QStringLiteral("GetItens"), {QStringLiteral("0001"), QStringLiteral("B000000042")});
        return true;
    }
    if (args.contains(QStringLiteral("--profile-items-object"))) {
        // GetItens in the server object alone, without the transport (for a profiler).
        TReembSupriObject direct(std::make_shared<TStore>(cfg));
        for (int i = 0; i < 200000; ++i)
            direct.GetItens(QStringLiteral("0001"), QStringLiteral("B000000042"));
        return true;
    }
    if (args.contains(QStringLiteral("--profile-call"))) {
        // Only the largest call, again and again (for a profiler).
        for (int i = 0; i < 20; ++i)
            net.Call(QStringLiteral("GetReembSupri"), ListArgs(3));
        return true;
    }
    return false;
}

void ItemsRoundTrips(const TOptions &o, const TServerConfig &cfg, TRpcServer &server, TNetConnection &net)
{
    std::printf("\nGetItens round trip p99 / an empty call's p99 (goal <= 1.3):\n");
    const QList<TNetArg> items = {QStringLiteral("0001"), QStringLiteral("B000000042")};
    auto floor = std::make_shared<TItemsFloor>(cfg.DbPath, net.Call(QStringLiteral("GetItens"), items).ToBytes());
    server.Register(floor);
    const QString module = QStringLiteral("KMR02000.rdmReembSupri");
    const TCall empty{module, QStringLiteral("GetData"), {}};
    const int turns = o.Smoke ? 1000 : 50000;
    // The call and an empty one take turns; then the floor and an empty one, the same way.
    auto figure = [&](const TCall &call) {
        RoundTrips(net, {empty, call}, 300);   // warm-up
        const auto us = RoundTrips(net, {empty, call}, turns);
        return std::pair{Percentiles(us[0]), Percentiles(us[1])};
    };
    const auto [e, i] = figure({module, QStringLiteral("GetItens"), items});
    const auto [fe, f] = figure({floor->ObjectName(), QStringLiteral("GetItens"), items});
    net.SetServerName(module);
    Report(QStringLiteral("GetItens p99 / empty call p99"), i.P99 / e.P99, QStringLiteral("<= 1.3"),
           QStringLiteral("(p99 %1 us / %2 us; p50 %3 us / %4 us)").arg(i.P99, 0, 'f', 0).arg(e.P99, 0, 'f', 0).arg(i.P50, 0, 'f', 0).arg(e.P50, 0, 'f', 0));
    Report(QStringLiteral("its statement alone (sqlite3 C API) p99 / empty call p99"), f.P99 / fe.P99, QString(),
           QStringLiteral("(the floor: p99 %1 us / %2 us; p50 %3 us / %4 us)").arg(f.P99, 0, 'f', 0).arg(fe.P99, 0, 'f', 0).arg(f.P50, 0, 'f', 0).arg(fe.P50, 0, 'f', 0));
    TReembSupriObject direct(std::make_shared<TStore>(cfg));
    direct.GetItens(QStringLiteral("0001"), QStringLiteral("B000000042"));
    const double tItens = Best(3, [&] {
        for (int k = 0; k < 1000; ++k)
            direct.GetItens(QStringLiteral("0001"), QStringLiteral("B000000042"));
    });
    TCallContext ctx;
    const double tFloor = Best(3, [&] {
        for (int k = 0; k < 1000; ++k) {
            VariantArray args{Variant(QStringLiteral("0001")), Variant(QStringLiteral("B000000042"))};
            floor->Invoke(QStringLiteral("GetItens"), args, ctx);
        }
    });
    std::printf("    stages: GetItens in the server object %.1f us a call, its statement alone %.1f us\n", tItens, tFloor);
}

void DecodeFigure(const TOptions &o, const QByteArray &packet100k, const TDataPacket &decoded, int listRows)
{
    std::printf("\nDecode of the %d-request packet (goal: JSON parse / SetData >= 6):\n", listRows);
    const QByteArray json = JsonOf(decoded);
    auto cds = RequestDataSet();
    const Variant packet(packet100k);
    const double tSet = Best(o.Reps + 4, [&] { cds->SetData(packet); });
    const double tJson = Best(o.Reps + 2, [&] {
        const QJsonDocument d = QJsonDocument::fromJson(json);
        if (d.isNull())
            Die(QStringLiteral("JSON"));
    });
    Report(QStringLiteral("QJsonDocument parse / SetData"), tJson / tSet, QStringLiteral(">= 6"),
           QStringLiteral("(%1 ms / %2 ms; JSON %3 bytes, packet %4 bytes)").arg(tJson, 0, 'f', 1).arg(tSet, 0, 'f', 1).arg(json.size()).arg(packet100k.size()));
}

void MemoryFigures(TNetConnection &net, int listRows)
{
    std::printf("\nClient memory of the loaded %d-request list / its packet size (goal <= 1.3, peak <= 1.6):\n", listRows);
    auto cds = RequestDataSet();
    const long long before = HeapInUse();
    qint64 size = 0;
    long long atWatch = 0;
    {
        const Variant p = net.Call(QStringLiteral("GetReembSupri"), ListArgs(listRows >= 100000 ? 3 : 2));
        size = p.ToBytes().size();
        atWatch = WatchPeak();
        cds->SetData(p);
    }
    const long long peak = atWatch + PeakSinceWatch();
    const long long loaded = HeapInUse() - before;
    Report(QStringLiteral("loaded list memory / packet size"), double(loaded) / double(size), QStringLiteral("<= 1.3"),
           QStringLiteral("(%1 MB / %2 MB)").arg(loaded / 1e6, 0, 'f', 1).arg(size / 1e6, 0, 'f', 1));
    Report(QStringLiteral("peak during SetData / packet size"), double(peak - before) / double(size), QStringLiteral("<= 1.6"),
           QStringLiteral("(%1 MB)").arg((peak - before) / 1e6, 0, 'f', 1));
    const auto t0 = Clock::now();
    cds->Close();
    std::printf("  (freeing the list took %.1f ms)\n", Ms(t0, Clock::now()));
}

void GridFigure(const TOptions &o, const TDataPacket &decoded, int listRows)
{
    std::printf("\nRequest grid paint and scroll, %d rows / 100 rows (goal <= 1.2):\n", listRows);
    TDataPacket small;
    small.FieldDefs = decoded.FieldDefs;
    small.Rows = decoded.Rows.mid(0, 100);
    auto run = [&](const TDataPacket &p) {
        auto cds = RequestDataSet();
        cds->SetDataPacket(p);
        TDataSource dts;
        dts.SetDataSet(cds.get());
        TForm form;
        form.resize(1280, 760);
        TDBGrid *grid = new TDBGrid(&form);
        grid->SetBounds(0, 0, 1260, 740);
        grid->SetDataSource(&dts);
        form.Show();
        QCoreApplication::processEvents();
        return GridRun(*grid, *cds, o.Smoke ? 5 : 15);
    };
    const double tSmall = run(small), tBig = run(decoded);
    Report(QStringLiteral("grid paint and scroll %1 rows / 100 rows").arg(listRows), tBig / tSmall, QStringLiteral("<= 1.2"),
           QStringLiteral("(%1 ms / %2 ms)").arg(tBig, 0, 'f', 1).arg(tSmall, 0, 'f', 1));
}

/** On embedded Firebird, when it is available: the list load against the Qt driver's query. */
void FirebirdFigure(const TOptions &o, const TServerConfig &cfg, const QTemporaryDir &dir, const std::shared_ptr<TCredentialStore> &creds)
{
    QString why;
    if (!DbTool::FirebirdAvailable(&why)) {
        std::printf("\nEmbedded Firebird not available here (%s): its figure is not measured.\n", qPrintable(why));
        return;
    }
    const int fbRows = o.Smoke ? 2000 : 20000;
    std::printf("\nEmbedded Firebird, list load of %d requests / the same statement through the Qt driver (reported, no goal):\n", fbRows);
    std::fflush(stdout);
    TServerConfig fb = cfg;
    fb.DbKind = QStringLiteral("firebird");
    fb.DbPath = dir.filePath(QStringLiteral("bench.fdb"));
    try {
        DbTool::CreateDatabase(fb, true);
        FillFirebird(fb, fbRows);
    } catch (const Exception &e) {
        Die(e.Message());
    }
    TRpcServer fbServer(fb);
    StartServer(fbServer, creds, fb);
    TNetConnection::Login(QStringLiteral("127.0.0.1"), fbServer.ServerPort(), QStringLiteral("ANA"), kPassword);
    TNetConnection fnet;
    fnet.SetServerName(QStringLiteral("KMR02000.rdmReembSupri"));
    fnet.SetHost(QStringLiteral("127.0.0.1"));
    fnet.SetPort(fbServer.ServerPort());
    fnet.SetTimeout(600000);
    TStore store(fb);
    QSqlDatabase db = store.Db();
    const QString sql = ListSql(1);
    qint64 rows = 0;
    auto bareFb = [&] {
        store.DriverRead([&](QSqlDatabase &d) {
            QSqlQuery q(d);
            q.setForwardOnly(true);
            q.prepare(sql);
            q.addBindValue(QStringLiteral("0001"));
            q.exec();
            const int cols = 47;
            rows = 0;
            while (q.next()) {
                for (int c = 0; c < cols; ++c)
                    (void)q.value(c);
                ++rows;
            }
        });
    };
    bareFb();
    const double tBare = Best(o.Reps, bareFb);
    auto cds = RequestDataSet();
    const double tLoad = Best(o.Reps, [&] {
        cds->SetData(fnet.Call(QStringLiteral("GetReembSupri"), ListArgs(1)));
        if (cds->RecordCount() != rows)
            Die(QStringLiteral("the Firebird list has %1 rows; the statement %2").arg(cds->RecordCount()).arg(rows));
    });
    Report(QStringLiteral("Firebird list load %1 requests / Qt driver query").arg(rows), tLoad / tBare, QString(),
           QStringLiteral("(%1 ms / %2 ms)").arg(tLoad, 0, 'f', 1).arg(tBare, 0, 'f', 1));
    fnet.Close();
    fbServer.Stop();
}

/** The table of every figure against its goal. */
void Summary()
{
    std::printf("\nscale_bench summary\n");
    bool all = true;
    for (const TFigure &f : g_figures) {
        const bool met = Met(f);
        all &= met;
        std::printf("  %-62s %7.2fx  goal %-7s %s\n", qPrintable(f.Name), f.Value, qPrintable(f.Goal.isEmpty() ? QStringLiteral("-") : f.Goal),
                    f.Goal.isEmpty() ? "reported" : met ? "met" : "NOT MET");
    }
    std::printf("%s\n", all ? "every goal met" : "some goals not met");
}

}  // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const TOptions o = ParseOptions(args);

    QTemporaryDir dir;
    TServerConfig cfg;
    cfg.DbKind = QStringLiteral("sqlite");
    cfg.DbPath = dir.filePath(QStringLiteral("bench.db"));
    cfg.CredentialStorePath = dir.filePath(QStringLiteral("cred.db"));
    cfg.FixedDate = QDate(2025, 3, 14);
    cfg.WorkerThreads = 4;
    PrepareDatabase(cfg, o.MaxRows);

    auto creds = std::make_shared<TCredentialStore>();
    if (!creds->Open(cfg.CredentialStorePath))
        Die(creds->ErrorString());
    creds->SetPassword(QStringLiteral("ANA"), QStringLiteral("Ana Souza"), kPassword);
    TRpcServer server(cfg);
    StartServer(server, creds, cfg);
    const Variant login = TNetConnection::Login(QStringLiteral("127.0.0.1"), server.ServerPort(), QStringLiteral("ANA"), kPassword);
    if (!login.IsArray() || login[0].ToString() != QLatin1String("OK"))
        Die(QStringLiteral("login failed"));
    TNetConnection net;
    net.SetServerName(QStringLiteral("KMR02000.rdmReembSupri"));
    net.SetHost(QStringLiteral("127.0.0.1"));
    net.SetPort(server.ServerPort());
    // The workstation's default settings (timeout, largest answer): the million requests load with them.
    net.Open();

    sqlite3 *bare = nullptr;
    // Used by this thread alone, as each server thread uses its own connection: no mutex per call.
    sqlite3_open_v2(cfg.DbPath.toUtf8().constData(), &bare, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);

    QByteArray packet100k = ListLoads(o, cfg, net, bare);
    if (Profile(args, cfg, net))
        return 0;
    ItemsRoundTrips(o, cfg, server, net);
    if (args.contains(QStringLiteral("--items")))
        return 0;

    // The decode, memory and grid figures use the 100,000-request packet (10,000 in a smoke run).
    if (packet100k.isEmpty()) {
        const Variant p = net.Call(QStringLiteral("GetReembSupri"), ListArgs(2));
        packet100k = p.ToBytes();
    }
    const TDataPacket decoded = TDataPacket::Decode(packet100k);
    const int listRows = int(decoded.Rows.size());

    DecodeFigure(o, packet100k, decoded, listRows);
    MemoryFigures(net, listRows);
    GridFigure(o, decoded, listRows);
    sqlite3_close(bare);
    net.Close();
    server.Stop();

    FirebirdFigure(o, cfg, dir, creds);
    Summary();
    return 0;
}
