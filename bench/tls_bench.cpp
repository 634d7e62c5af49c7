// The cost of TLS, measured against plain text in the same run on the same SQLite database: two
// application servers in this process, one plain and one TLS (a certificate made at run time with
// the openssl tool), each called over a loopback connection opened once:
//  - the load of the 100,000-request list (GetReembSupri end to end, decoded into a TClientDataSet),
//    alternating plain and TLS, the median of each;
//  - GetItens round trips (p50, p99), in alternating blocks, with the processor time each call
//    costs the workstation's thread and the server's (where TLS's extra time goes);
//  - the opening of a connection the workstation's way (connect, handshake, hello): its first
//    connection to a server makes a full handshake, the later ones resume with the ticket of the
//    one before, as the server counts them;
//  - the same with Qt's bare client, told to offer the ticket of its earlier connection.
// Prints each figure beside its baseline and the goals: TLS adds at most 20% to the list load and
// at most 50 us to the GetItens p99.
#include "BenchData.h"
#include "CredentialStore.h"
#include "DataSet.h"
#include "DbTool.h"
#include "ModuleObjects.h"
#include "NetConnection.h"
#include "RpcServer.h"
#include "SessionService.h"
#include "Store.h"
#include "RpcCodec.h"
#include "TlsChannel.h"
#include "TlsClient.h"
#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QSqlQuery>
#include <QSslCipher>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

using BenchData::Fill;
using BenchData::kBig;
using BenchData::kSmall;
constexpr int kLoads = 5;          // list loads per side, after one warm-up each
constexpr int kBlocks = 20;        // GetItens blocks per side
constexpr int kBlockCalls = 500;
constexpr int kConnects = 50;
constexpr int kReconnects = 20;


VariantArray Filter(const QString &branches)
{
    VariantArray a = {QString(), QString(), branches, QString()};
    for (int i = 0; i < 6; ++i)
        a << Variant(TDateTime());
    a << QString() << QString();
    return a;
}


/** One side of the comparison: a server and a connection opened to it with its own session. */
struct TSide {
    const char *Name;
    TTlsClientSettings Tls;            // of the workstation; disabled = plain text
    std::unique_ptr<TRpcServer> Server;
    std::unique_ptr<TNetConnection> Net;
    QString Token;

    void Use() const
    {
        TlsClient::SetSettings(Tls);
        TNetConnection::SetSessionToken(Token);
    }
};

void Start(TSide &side, TServerConfig cfg, const std::shared_ptr<TCredentialStore> &creds)
{
    side.Server = std::make_unique<TRpcServer>(cfg);
    side.Server->Register(std::make_shared<TSessionService>(side.Server->Sessions(), creds, cfg));
    for (const auto &o : CreateModuleObjects(cfg))
        side.Server->Register(o);
    if (!side.Server->Listen())
        throw Exception(side.Server->ErrorString());
    side.Token = QString::fromLatin1(side.Server->Sessions().Create(QStringLiteral("ANA"), QStringLiteral("Ana Souza"))->Token().toHex());
    side.Use();
    side.Net = std::make_unique<TNetConnection>();
    side.Net->SetServerName(QStringLiteral("KMR02000.rdmReembSupri"));
    side.Net->SetHost(QStringLiteral("127.0.0.1"));
    side.Net->SetPort(side.Server->ServerPort());
    side.Net->SetTimeout(120000);
    side.Net->Open();
}

double ListLoadMs(TSide &side)
{
    side.Use();
    VariantArray args = Filter(QStringLiteral("'0004','0005'"));
    QList<TNetArg> a;
    for (Variant &v : args)
        a << TNetArg(v);
    const auto t0 = Clock::now();
    const Variant packet = side.Net->Call(QStringLiteral("GetReembSupri"), a);
    TClientDataSet cds;
    cds.SetData(packet);
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    if (cds.RecordCount() != kBig)
        throw Exception(QStringLiteral("wrong row count"));
    return ms;
}

double CpuUs(clockid_t clock)
{
    timespec t {};
    clock_gettime(clock, &t);
    return double(t.tv_sec) * 1e6 + double(t.tv_nsec) / 1e3;
}

/** Processor time of the calls: this thread's (the workstation) and the rest of the process's,
 *  idle but for the server's connection thread. */
struct TCpu {
    double Client = 0, Server = 0;
    int Calls = 0;
};

void GetItens(TSide &side, int calls, std::vector<double> &us, TCpu *cpu = nullptr)
{
    side.Use();
    const double thread0 = CpuUs(CLOCK_THREAD_CPUTIME_ID), process0 = CpuUs(CLOCK_PROCESS_CPUTIME_ID);
    for (int i = 0; i < calls; ++i) {
        const auto t0 = Clock::now();
        const Variant r = side.Net->Call(QStringLiteral("GetItens"), {TNetArg(QStringLiteral("0004")), TNetArg(QStringLiteral("0000000042"))});
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
        if (r.VarType() != TVarType::varBytes)
            throw Exception(QStringLiteral("GetItens failed"));
    }
    if (cpu) {
        const double client = CpuUs(CLOCK_THREAD_CPUTIME_ID) - thread0;
        cpu->Client += client;
        cpu->Server += CpuUs(CLOCK_PROCESS_CPUTIME_ID) - process0 - client;
        cpu->Calls += calls;
    }
}

double ConnectUs(TSide &side)
{
    side.Use();
    TNetConnection net;
    net.SetServerName(QStringLiteral("KMR02000.rdmReembSupri"));
    net.SetHost(QStringLiteral("127.0.0.1"));
    net.SetPort(side.Server->ServerPort());
    const auto t0 = Clock::now();
    net.Open();
    return std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
}

double Quantile(std::vector<double> v, double q)
{
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(double(v.size()) * q))];
}

double Median(std::vector<double> v) { return Quantile(std::move(v), 0.5); }

void Openssl(const QStringList &args, const QString &dir)
{
    QProcess p;
    p.setWorkingDirectory(dir);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("openssl"), args);
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        throw Exception(QStringLiteral("openssl failed: ") + QString::fromLocal8Bit(p.readAll()));
}

/** A connection of Qt's own client that offers `ticket` (if any) and makes one hello round trip
 *  (a TLS 1.3 ticket arrives after the handshake); the ticket it was given back. Empty on failure. */
QByteArray Reconnect(const TSide &side, const QByteArray &ticket, double &us)
{
    QSslSocket s;
    QSslConfiguration c = QSslConfiguration::defaultConfiguration();
    c.setCaCertificates(QSslCertificate::fromPath(side.Tls.CaFile));
    c.setSslOption(QSsl::SslOptionDisableSessionPersistence, false);
    if (!ticket.isEmpty())
        c.setSessionTicket(ticket);
    s.setSslConfiguration(c);
    const auto t0 = Clock::now();
    s.connectToHostEncrypted(QStringLiteral("127.0.0.1"), side.Server->ServerPort());
    if (!s.waitForEncrypted(10000))
        return {};
    Rpc::TRpcRequest hello;
    hello.Kind = Rpc::TRpcKind::Hello;
    hello.Object = QStringLiteral("KMR02000.rdmReembSupri");
    s.write(Rpc::EncodeRequestFrame(hello));
    Rpc::TFrameReader reader;
    QByteArray payload;
    while (!reader.Next(payload)) {
        if (!s.waitForReadyRead(10000))
            return {};
        reader.Append(s.readAll());
    }
    us = std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
    return s.sslConfiguration().sessionTicket();
}

/** What the TLS side negotiates, read from a connection of its own. */
QString Negotiated(const TSide &side)
{
    QSslSocket s;
    QSslConfiguration c = QSslConfiguration::defaultConfiguration();
    c.setCaCertificates(QSslCertificate::fromPath(side.Tls.CaFile));
    s.setSslConfiguration(c);
    s.connectToHostEncrypted(QStringLiteral("127.0.0.1"), side.Server->ServerPort());
    if (!s.waitForEncrypted(10000))
        return s.errorString();
    const QSslCipher cipher = s.sessionCipher();
    const QString protocol = s.sessionProtocol() == QSsl::TlsV1_3 ? QStringLiteral("TLS 1.3")
                             : s.sessionProtocol() == QSsl::TlsV1_2 ? QStringLiteral("TLS 1.2") : QStringLiteral("other");
    return QStringLiteral("%1, %2").arg(protocol, cipher.name());
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    TServerConfig cfg;
    TSide plain{"plain", {}, nullptr, nullptr, {}};
    TSide tls{"TLS", {}, nullptr, nullptr, {}};
    try {
        cfg.DbKind = QStringLiteral("sqlite");
        cfg.DbPath = dir.filePath(QStringLiteral("bench.db"));
        cfg.CredentialStorePath = dir.filePath(QStringLiteral("cred.db"));
        cfg.FixedDate = QDate(2025, 3, 14);
        cfg.WorkerThreads = 4;
        std::fprintf(stderr, "preparing %d requests and a certificate...\n", kBig);
        DbTool::CreateDatabase(cfg, true);
        Fill(cfg);
        Openssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-days", "2", "-keyout", "server.key",
                 "-out", "server.crt", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"},
                dir.path());
        QFile::setPermissions(dir.filePath(QStringLiteral("server.key")), QFile::ReadOwner | QFile::WriteOwner);
        auto creds = std::make_shared<TCredentialStore>();
        if (!creds->Open(cfg.CredentialStorePath))
            throw Exception(creds->ErrorString());

        Start(plain, cfg, creds);
        TServerConfig tlsCfg = cfg;
        tlsCfg.TlsCertificateFile = dir.filePath(QStringLiteral("server.crt"));
        tlsCfg.TlsKeyFile = dir.filePath(QStringLiteral("server.key"));
        tls.Tls.Enabled = true;
        tls.Tls.CaFile = tlsCfg.TlsCertificateFile;   // the self-signed certificate is its own authority
        Start(tls, tlsCfg, creds);
    } catch (const Exception &e) {
        std::fprintf(stderr, "tls_bench: %s\n", e.what());
        return 1;
    }

    const bool profilePlain = app.arguments().contains(QStringLiteral("--profile-items-plain"));
    if (profilePlain || app.arguments().contains(QStringLiteral("--profile-items"))) {
        // Only GetItens over TLS (or plain text, the profile to compare with), again and again (for a profiler).
        std::vector<double> ignored;
        GetItens(profilePlain ? plain : tls, 20000, ignored);
        tls.Net.reset();
        tls.Server->Stop();
        plain.Net.reset();
        plain.Server->Stop();
        return 0;
    }
    std::vector<double> loads[2], items[2], connects[2], reconnects;
    int resumed = 0, openedResumed = 0;
    TCpu cpu[2];
    TSide *sides[2] = {&plain, &tls};
    try {
        // Warm-up: caches of the database and of both connections.
        for (TSide *s : sides) {
            ListLoadMs(*s);
            std::vector<double> ignored;
            GetItens(*s, 200, ignored);
        }
        for (int i = 0; i < kLoads; ++i) {
            for (int k = 0; k < 2; ++k) {
                const int side = (i + k) % 2;   // alternate which side goes first
                loads[side].push_back(ListLoadMs(*sides[side]));
                std::fprintf(stderr, "  list load %s: %.1f ms\n", sides[side]->Name, loads[side].back());
            }
        }
        for (int b = 0; b < kBlocks; ++b) {
            for (int k = 0; k < 2; ++k) {
                const int side = (b + k) % 2;
                GetItens(*sides[side], kBlockCalls, items[side], &cpu[side]);
            }
        }
        const quint64 openedBefore = ServerTls::ResumedHandshakes();
        for (int i = 0; i < kConnects; ++i) {
            for (int side = 0; side < 2; ++side)
                connects[side].push_back(ConnectUs(*sides[side]));
        }
        openedResumed = int(ServerTls::ResumedHandshakes() - openedBefore);
        // Reconnections with the previous connection's ticket (a TLS 1.3 ticket is spent once).
        double us = 0;
        QByteArray ticket = Reconnect(tls, {}, us);
        const quint64 resumedBefore = ServerTls::ResumedHandshakes();
        for (int i = 0; i < kReconnects && !ticket.isEmpty(); ++i) {
            ticket = Reconnect(tls, ticket, us);
            reconnects.push_back(us);
        }
        resumed = int(ServerTls::ResumedHandshakes() - resumedBefore);
    } catch (const Exception &e) {
        std::fprintf(stderr, "tls_bench: %s\n", e.what());
        return 1;
    }

    const double loadPlain = Median(loads[0]), loadTls = Median(loads[1]);
    const double extraPct = 100.0 * (loadTls / loadPlain - 1.0);
    const double p99Plain = Quantile(items[0], 0.99), p99Tls = Quantile(items[1], 0.99);
    const double p50Plain = Quantile(items[0], 0.5), p50Tls = Quantile(items[1], 0.5);
    const double connPlain = Median(connects[0]), connTls = Median(connects[1]);
    std::printf("\ntls_bench figures (SQLite, loopback; TLS against plain text in this run; %s)\n", qPrintable(Negotiated(tls)));
    std::printf("  list load, 100,000 requests (median of %d): plain %8.1f ms, TLS %8.1f ms, TLS/plain %.3f, %+.1f%% (goal <= +20%%) %s\n",
                kLoads, loadPlain, loadTls, loadTls / loadPlain, extraPct, extraPct <= 20.0 ? "met" : "NOT MET");
    std::printf("  GetItens p99 (%d calls each):        plain %6.0f us,  TLS %6.0f us, TLS/plain %.3f, %+.0f us (goal <= +50 us) %s\n",
                kBlocks * kBlockCalls, p99Plain, p99Tls, p99Tls / p99Plain, p99Tls - p99Plain, p99Tls - p99Plain <= 50.0 ? "met" : "NOT MET");
    std::printf("  GetItens p50:                          plain %6.0f us,  TLS %6.0f us, TLS/plain %.3f, %+.0f us\n", p50Plain, p50Tls,
                p50Tls / p50Plain, p50Tls - p50Plain);
    const double clientPlain = cpu[0].Client / cpu[0].Calls, clientTls = cpu[1].Client / cpu[1].Calls;
    const double serverPlain = cpu[0].Server / cpu[0].Calls, serverTls = cpu[1].Server / cpu[1].Calls;
    std::printf("  GetItens processor time per call:      workstation plain %4.0f us, TLS %4.0f us (%+.0f us); "
                "server plain %4.0f us, TLS %4.0f us (%+.0f us)\n",
                clientPlain, clientTls, clientTls - clientPlain, serverPlain, serverTls, serverTls - serverPlain);
    std::printf("  opening a connection (median of %d): plain %6.0f us,  TLS %6.0f us, TLS/plain %.1f (workstation; %d of %d TLS openings resumed)\n",
                kConnects, connPlain, connTls, connTls / connPlain, openedResumed, kConnects);
    if (reconnects.empty())
        std::printf("  reconnecting with the session ticket: no ticket was received; session resumed NO\n");
    else
        std::printf("  reconnecting with the session ticket (%d times): resumed %d of %d (server side) %s; "
                    "opening with it (median) %6.0f us\n",
                    kReconnects, resumed, int(reconnects.size()), resumed == int(reconnects.size()) ? "yes" : "NO", Median(reconnects));
    for (TSide *s : sides) {
        s->Net.reset();
        s->Server->Stop();
    }
    TlsClient::SetSettings({});
    return 0;
}
