// The application server's figures on a SQLite suite database, over a loopback socket:
//  - GetReembSupri returning 10,000 and 100,000 requests, end to end (query, encode, loopback,
//    decode into a TClientDataSet), beside the bare query of the same rows (the same statement
//    stepped through the Qt SQLite driver, every column read);
//  - GetItens round trips (p50, p99) beside an empty call (GetData, which touches no table).
// Prints each figure and the ratios end-to-end/bare-query and GetItens/empty-call.
#include "BenchData.h"
#include "CredentialStore.h"
#include "DataSet.h"
#include "DbTool.h"
#include "ModuleObjects.h"
#include "NetConnection.h"
#include "RpcServer.h"
#include "SessionService.h"
#include "Store.h"
#include <QCoreApplication>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>

namespace {

using Clock = std::chrono::steady_clock;

// Used twice in main, to store the credential and to log in, so both sides agree by construction.
const QString kPassword = QStringLiteral("bench-senha-1");
using BenchData::Fill;
using BenchData::kBig;
using BenchData::kSmall;

// Members are destroyed in reverse order: the client connection goes first, then the server, and
// the temporary directory holding both database files goes last. Keep Dir declared ahead of Server
// and Net so that the files outlive whatever uses them.
struct TBench {
    QTemporaryDir Dir;
    TServerConfig Config;
    std::unique_ptr<TRpcServer> Server;
    std::unique_ptr<TNetConnection> Net;
    std::map<std::string, double> Figures;   // milliseconds
};

// The benchmark functions receive only a State, so they reach the running server and the open
// connection through this pointer. It refers to a local of main and must be set before the
// benchmarks run.
TBench *g = nullptr;


// Builds the twelve positional arguments of GetReembSupri: four strings with the branch list
// third, six default dates, then two more strings. The order matters, since nothing here names the
// arguments.
VariantArray Filter(const QString &branches)
{
    VariantArray a = {QString(), QString(), branches, QString()};
    for (int i = 0; i < 6; ++i)
        a << Variant(TDateTime());
    a << QString() << QString();
    return a;
}

// The branch list decides the number of rows: one branch for kSmall, both for any other value. The
// codes carry their own SQL quotes here, whereas the bare query binds the same codes unquoted.
QString BranchesFor(int rows) { return rows == kSmall ? QStringLiteral("'0004'") : QStringLiteral("'0004','0005'"); }

// The server's request statement, for the bare query: every column the packet carries.
QString RequestSql(int rows)
{
    // The LEFT JOINs keep a request even when its approver, supplier or other lookup row is
    // absent, so such gaps do not lower the row count. The number of placeholders must match the
    // values bound in BM_BareQuery: one for kSmall, otherwise two.
    return QStringLiteral(
               "SELECT S.CDFILISOLI, FS.NMFILIAL, S.NRSOLISUPRI, S.CDFILAPROVSOLI, FA.NMFILIAL, S.IDSITUSOLISUP, S.CDCENTCUST, CC.NMCENTCUST, "
               "S.IDACERTOSOLISUP, S.CDTIPOSUPRI, T.NMTIPOSUPRI, S.CDOPERSOLI, OS.NMOPERADOR, S.DTSOLISUPRI, S.CDFORNBENEF, F.NMFANTFORN, "
               "S.DTINIUTILIZASUP, S.DTFINUTILIZASUP, S.CDOPERAPROV, OA.NMOPERADOR, S.DTAPROVSOLISUP, S.IDFATURASOLISUP, S.CDCLIENTE, "
               "S.NMFANTCLIE, S.NRPROPOSFAS, S.NRVERPROPFAS, S.CDTIPOSERV, S.NRSERVPROP, S.VRAPROVADOSUP, S.CDBANCDEST, S.CDAGENDEST, "
               "S.CDCCORDEST, S.NRSOLISUPPREST, S.NRPRESTACONTA, S.DSOBSSOLISUP, F.NRINSJURFORN, F.NMRAZSOCFORN, S.NRINSJURCLIE, "
               "S.NMRAZSOCCLIE, F.IDTPIJURFORN, S.IDREEMBSOLISUPR, S.IDTPRECSOLISUPR, S.DTVENCCONTPG, S.IDORIGSOLISUPRI, S.NRLANCCONTDESP, "
               "S.CDEMPRESA, S.DTCONCPRESTCONT FROM SOLISUPRI S "
               "LEFT JOIN FILIAL FS ON FS.CDFILIAL = S.CDFILISOLI LEFT JOIN FILIAL FA ON FA.CDFILIAL = S.CDFILAPROVSOLI "
               "LEFT JOIN CENTCUST CC ON CC.CDCENTCUST = S.CDCENTCUST LEFT JOIN TIPOSUPRI T ON T.CDTIPOSUPRI = S.CDTIPOSUPRI "
               "LEFT JOIN OPERADOR OS ON OS.CDOPERADOR = S.CDOPERSOLI LEFT JOIN FORNECEDOR F ON F.CDFORNECED = S.CDFORNBENEF "
               "LEFT JOIN OPERADOR OA ON OA.CDOPERADOR = S.CDOPERAPROV WHERE 1 = 1 AND S.CDFILISOLI IN (%1) ORDER BY S.CDFILISOLI, S.NRSOLISUPRI")
        .arg(rows == kSmall ? QStringLiteral("?") : QStringLiteral("?,?"));
}

void BM_BareQuery(benchmark::State &state)
{
    const int rows = int(state.range(0));
    // The store is opened and the SQL text built ahead of the timed loop; preparing, binding,
    // executing and reading are all inside it.
    TStore store(g->Config);
    QSqlDatabase db = store.Db();
    const QString sql = RequestSql(rows);
    for (auto _ : state) {
        QSqlQuery q(db);
        // Rows are read once, in order, so the driver need not cache them for moving backwards.
        q.setForwardOnly(true);
        q.prepare(sql);
        q.addBindValue(QStringLiteral("0004"));
        if (rows != kSmall)
            q.addBindValue(QStringLiteral("0005"));
        q.exec();
        int n = 0;
        // Must equal the number of columns selected in RequestSql; a lower value would leave
        // columns unread and make the bare query look cheaper than it is.
        const int cols = 47;
        while (q.next()) {
            for (int c = 0; c < cols; ++c)
                benchmark::DoNotOptimize(q.value(c));
            ++n;
        }
        // A run marked as an error is left out by TCollect, so its figure and ratio print as 0
        // instead of a time for the wrong data.
        if (n != rows)
            state.SkipWithError("wrong row count");
    }
    g->Figures["bare " + std::to_string(rows)] = 0;   // filled from the report below
}

void BM_GetReembSupriEndToEnd(benchmark::State &state)
{
    const int rows = int(state.range(0));
    for (auto _ : state) {
        // Building the arguments is timed too, along with the call and the decoding. A fresh
        // dataset in each iteration keeps rows of the previous one out of the count.
        VariantArray args = Filter(BranchesFor(rows));
        QList<TNetArg> a;
        for (Variant &v : args)
            a << TNetArg(v);
        const Variant packet = g->Net->Call(QStringLiteral("GetReembSupri"), a);
        TClientDataSet cds;
        cds.SetData(packet);
        if (cds.RecordCount() != rows)
            state.SkipWithError("wrong row count");
    }
}

struct TPercentiles {
    double P50, P99;
};

// Times each call separately, because the benchmark library reports a mean and percentiles need
// the individual samples. calls must be at least 1, as the indexing below needs a sample.
TPercentiles RoundTrips(const QString &method, const VariantArray &args, int calls)
{
    std::vector<double> us;
    us.reserve(calls);
    for (int i = 0; i < calls; ++i) {
        QList<TNetArg> a;
        for (const Variant &v : args)
            a << TNetArg(v);
        // The clock starts after the argument list is built, so a sample covers only the call
        // itself.
        const auto t0 = Clock::now();
        const Variant r = g->Net->Call(method, a);
        benchmark::DoNotOptimize(r);
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    }
    std::sort(us.begin(), us.end());
    // With 5000 samples, P50 is the sorted element at index 2500 and P99 the one at 4950. The min
    // keeps the P99 index within the vector.
    return {us[us.size() / 2], us[std::min(us.size() - 1, size_t(us.size() * 0.99))]};
}

void BM_GetItens(benchmark::State &state)
{
    for (auto _ : state) {
        const Variant r = g->Net->Call(QStringLiteral("GetItens"), {TNetArg(QStringLiteral("0004")), TNetArg(QStringLiteral("0000000042"))});
        benchmark::DoNotOptimize(r);
    }
}

void BM_EmptyCall(benchmark::State &state)
{
    for (auto _ : state) {
        const Variant r = g->Net->Call(QStringLiteral("GetData"), {});
        benchmark::DoNotOptimize(r);
    }
}

// Keeps the mean real time of each run, by name, for the ratios.
class TCollect : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> Ms;
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &r : runs)
            if (!r.error_occurred && r.run_type == Run::RT_Iteration)
                Ms[r.benchmark_name()] = r.GetAdjustedRealTime() * (r.time_unit == benchmark::kMillisecond ? 1.0 : r.time_unit == benchmark::kMicrosecond ? 1e-3 : 1e-6);
    }
};

} // namespace

// The argument, the minimum time and the real-time option become part of the reported name, which
// main looks up literally. Changing one here means changing the keys there. Real time is used
// because the CPU time of this thread leaves out the waiting for a reply.
BENCHMARK(BM_BareQuery)->Arg(kSmall)->Arg(kBig)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_GetReembSupriEndToEnd)->Arg(kSmall)->Arg(kBig)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_GetItens)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_EmptyCall)->Unit(benchmark::kMicrosecond)->UseRealTime();

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Takes the library's own flags out of argc and argv.
    benchmark::Initialize(&argc, argv);
    TBench bench;
    g = &bench;
    try {
        // The configuration is completed first, since the database tool, the filling, the server
        // and the module objects all receive it.
        bench.Config.DbKind = QStringLiteral("sqlite");
        bench.Config.DbPath = bench.Dir.filePath(QStringLiteral("bench.db"));
        bench.Config.CredentialStorePath = bench.Dir.filePath(QStringLiteral("cred.db"));
        bench.Config.FixedDate = QDate(2025, 3, 14);
        bench.Config.WorkerThreads = 4;
        std::fprintf(stderr, "preparing %d requests...\n", kBig);
        DbTool::CreateDatabase(bench.Config, true);
        Fill(bench.Config);
        auto creds = std::make_shared<TCredentialStore>();
        if (!creds->Open(bench.Config.CredentialStorePath))
            throw Exception(creds->ErrorString());
        creds->SetPassword(QStringLiteral("ANA"), QStringLiteral("Ana Souza"), kPassword);
        bench.Server = std::make_unique<TRpcServer>(bench.Config);
        bench.Server->Register(std::make_shared<TSessionService>(bench.Server->Sessions(), creds, bench.Config));
        for (const auto &o : CreateModuleObjects(bench.Config))
            bench.Server->Register(o);
        if (!bench.Server->Listen())
            throw Exception(bench.Server->ErrorString());
        // The login comes after Listen, as it needs the port the server is bound to. The first
        // element of the reply must be OK, or the run ends with exit code 1.
        const Variant login = TNetConnection::Login(QStringLiteral("127.0.0.1"), bench.Server->ServerPort(), QStringLiteral("ANA"), kPassword);
        if (!login.IsArray() || login[0].ToString() != QLatin1String("OK"))
            throw Exception(QStringLiteral("login failed"));
        bench.Net = std::make_unique<TNetConnection>();
        bench.Net->SetServerName(QStringLiteral("KMR02000.rdmReembSupri"));
        bench.Net->SetHost(QStringLiteral("127.0.0.1"));
        bench.Net->SetPort(bench.Server->ServerPort());
        bench.Net->SetTimeout(120000);
        bench.Net->Open();
    } catch (const Exception &e) {
        std::fprintf(stderr, "server_bench: %s\n", e.what());
        return 1;
    }

    TCollect reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    // Round-trip percentiles, measured call by call.
    RoundTrips(QStringLiteral("GetItens"), {QStringLiteral("0004"), QStringLiteral("0000000042")}, 200);   // warm-up
    // These samples are taken whatever benchmark filter was given on the command line, unlike the
    // figures read from the reporter.
    const TPercentiles items = RoundTrips(QStringLiteral("GetItens"), {QStringLiteral("0004"), QStringLiteral("0000000042")}, 5000);
    const TPercentiles empty = RoundTrips(QStringLiteral("GetData"), {}, 5000);

    // Checks for the name before indexing, so a benchmark that was filtered out or failed yields 0
    // and adds no entry. The ratios below test for that 0 before dividing.
    auto ms = [&](const char *name) { return reporter.Ms.count(name) ? reporter.Ms[name] : 0.0; };
    const double bare10 = ms("BM_BareQuery/10000/min_time:1.000/real_time"), bare100 = ms("BM_BareQuery/100000/min_time:1.000/real_time");
    const double e2e10 = ms("BM_GetReembSupriEndToEnd/10000/min_time:1.000/real_time"),
                 e2e100 = ms("BM_GetReembSupriEndToEnd/100000/min_time:1.000/real_time");
    std::printf("\nserver_bench figures (SQLite, loopback)\n");
    std::printf("  GetReembSupri  10,000 requests: end to end %8.1f ms, bare query %8.1f ms, ratio %.2f\n", e2e10, bare10, bare10 > 0 ? e2e10 / bare10 : 0);
    std::printf("  GetReembSupri 100,000 requests: end to end %8.1f ms, bare query %8.1f ms, ratio %.2f (goal <= 3)\n", e2e100, bare100,
                bare100 > 0 ? e2e100 / bare100 : 0);
    std::printf("  GetItens round trip: p50 %.0f us, p99 %.0f us (goal p99 < 1000 us)\n", items.P50, items.P99);
    std::printf("  empty call (GetData): p50 %.0f us, p99 %.0f us\n", empty.P50, empty.P99);
    std::printf("  GetItens / empty call: p50 ratio %.2f, p99 ratio %.2f\n", items.P50 / empty.P50, items.P99 / empty.P99);
    // The client disconnects before the server stops.
    bench.Net.reset();
    bench.Server->Stop();
    return 0;
}
