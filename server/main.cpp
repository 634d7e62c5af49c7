/*
 * kmr-appserver: the application server of the reimbursement-request module.
 *
 * Settings come from three places, each overriding the one before:
 *
 * 1. a settings file, `--config FILE` (INI):
 *      [server]       listen=127.0.0.1     address to listen on (default loopback)
 *                     port=8211            TCP port (0 = any free port)
 *                     workers=8            calls running at once
 *                     max_connections=256  client connections served at once
 *                     max_frame_bytes=67108864
 *                     grant_seconds=300    lifetime of an approver's step-up grant (one save)
 *                     max_connections_per_peer=64  connections of one address at once (0 = no bound)
 *                     max_pending_connections=0    connections without a session (0 = max/2)
 *                     login_seconds=15     time a connection has to present a session
 *                     frame_seconds=60     time a begun frame has to arrive whole
 *                     idle_seconds=900     a connection silent this long is closed
 *                     prelogin_frame_bytes=65536  largest frame before a session is presented
 *                     tls_handshakes_per_peer=8   TLS handshakes of one address at once (0 = no bound)
 *                     tls_handshakes_per_peer_second=20  begun per second by one address, burst twice that
 *                     partial_frames_per_session=134217728  bytes of large frames being received, per session
 *                     partial_frames_total=536870912        the same for the whole server (0 = no bound)
 *                     session_idle_seconds=14400  a session unused this long ends
 *                     session_max_seconds=43200   a session ends this long after its log-in
 *                     date=yyyy-mm-dd      fixed server date (default: today)
 *      [database]     kind=sqlite|firebird
 *                     path=FILE            SQLite file, or Firebird database file / alias
 *                     host=HOST            Firebird server; empty = embedded engine
 *                     user=USER            Firebird user
 *      [credentials]  path=FILE            operators' credential store (created when absent; on a
 *                                          Firebird database with shared sessions they live in the
 *                                          database and this file only hands its entries over)
 *      [comprovantes] max_bytes=10485760   largest receipt file
 *                     max_por_solicitacao=20  most receipts a request may have
 *      [tls]          certificate=FILE     the server's certificate (PEM, chain after it): TLS on
 *                     key=FILE             every connection; its private key (PEM, owner-only)
 *      [server]       allow_plain_remote=false  serve a non-loopback address without TLS (warned)
 *                     shared_sessions=true      sessions and grants kept in the database, so they
 *                                          outlive a restart (false: in memory; auto = true)
 * 2. the environment: KMR_LISTEN, KMR_PORT, KMR_DB_KIND, KMR_DB_PATH, KMR_DB_HOST, KMR_DB_USER,
 *    KMR_DB_PASSWORD (the Firebird password: only here, never in the file or on the command
 *    line), KMR_CREDENTIALS, KMR_SERVER_DATE (yyyy-mm-dd), KMR_TLS_CERT, KMR_TLS_KEY,
 *    KMR_ALLOW_PLAIN_REMOTE, KMR_SHARED_SESSIONS;
 * 3. the command line: --listen, --port, --db-kind, --db-path, --db-host, --db-user,
 *    --credentials, --server-date, --workers, --tls-cert, --tls-key, --allow-plain-remote, --shared-sessions. The
 *    database password has no option: command lines are visible to every user of the machine.
 *
 * `--set-password OPERATOR [--name NAME]` stores an operator's credential (the password is read
 * from standard input, without echo on a terminal) where the server reads it (its file, or the
 * database of servers sharing a Firebird one) and exits; the operator must have a row in the
 * database's OPERADOR table.
 *
 * The server refuses to start on a database whose schema version is not its own and names the
 * kmr-dbtool command that upgrades it (SchemaUpgrade.h).
 *
 * Once listening it prints "kmr-appserver ouvindo em <address>:<port>"; SIGINT or SIGTERM stop it.
 */
#include "CommandLine.h"
#include "ConnectionLimits.h"
#include "CredentialStore.h"
#include "DbTool.h"
#include "LogLimiter.h"
#include "ModuleObjects.h"
#include "RpcServer.h"
#include "SavedCalls.h"
#include "SchemaUpgrade.h"
#include "ServerConfig.h"
#include "SessionService.h"
#include "SessionStore.h"
#include "Store.h"
#include "SysUtils.h"
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSettings>
#include <QSqlError>
#include <QSqlQuery>
#include <QSocketNotifier>
#include <QTextStream>
#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr quint16 DefaultPort = 8211;
int g_signalFd[2] = {-1, -1};

void OnSignal(int)
{
    const char c = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_signalFd[0], &c, 1);
}

[[noreturn]] void Die(const QString &text)
{
    std::fprintf(stderr, "kmr-appserver: %s\n", text.toLocal8Bit().constData());
    std::exit(1);
}

QHostAddress ParseAddress(const QString &text)
{
    QHostAddress a;
    if (text.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return QHostAddress(QHostAddress::LocalHost);
    if (text == QLatin1String("*") || text == QLatin1String("any"))
        return QHostAddress(QHostAddress::Any);
    if (!a.setAddress(text))
        Die(QStringLiteral("endereço de escuta inválido: %1").arg(text));
    return a;
}

quint16 ParsePort(const QString &text)
{
    bool ok = false;
    const uint p = text.toUInt(&ok);
    if (!ok || p > 65535)
        Die(QStringLiteral("porta inválida: %1").arg(text));
    return quint16(p);
}

int ParsePositive(const QString &text, const char *what)
{
    bool ok = false;
    const int n = text.toInt(&ok);
    if (!ok || n <= 0)
        Die(QStringLiteral("valor inválido para %1: %2").arg(QLatin1String(what), text));
    return n;
}

bool ParseBool(const QString &text, const char *what)
{
    const QString t = text.trimmed().toLower();
    if (t == QLatin1String("true") || t == QLatin1String("1") || t == QLatin1String("yes") || t == QLatin1String("sim"))
        return true;
    if (t == QLatin1String("false") || t == QLatin1String("0") || t == QLatin1String("no") || t == QLatin1String("não")
        || t == QLatin1String("nao"))
        return false;
    Die(QStringLiteral("valor inválido para %1 (true ou false): %2").arg(QLatin1String(what), text));
}

int ParseCount(const QString &text, const char *what)
{
    bool ok = false;
    const int n = text.toInt(&ok);
    if (!ok || n < 0)
        Die(QStringLiteral("valor inválido para %1: %2").arg(QLatin1String(what), text));
    return n;
}

qint64 ParseBytes(const QString &text, const char *what)
{
    bool ok = false;
    const qint64 n = text.toLongLong(&ok);
    if (!ok || n < 0)
        Die(QStringLiteral("valor inválido para %1: %2").arg(QLatin1String(what), text));
    return n;
}

QDate ParseDate(const QString &text)
{
    const QDate d = QDate::fromString(text, QStringLiteral("yyyy-MM-dd"));
    if (!d.isValid())
        Die(QStringLiteral("data do servidor inválida (use aaaa-mm-dd): %1").arg(text));
    return d;
}

/** Applies one setting by its name, from whichever source. */
void Apply(TServerConfig &cfg, const QString &key, const QString &value)
{
    if (key == QLatin1String("listen")) cfg.ListenAddress = ParseAddress(value);
    else if (key == QLatin1String("port")) cfg.Port = ParsePort(value);
    else if (key == QLatin1String("workers")) cfg.WorkerThreads = ParsePositive(value, "workers");
    else if (key == QLatin1String("max_connections")) cfg.MaxConnections = ParsePositive(value, "max_connections");
    else if (key == QLatin1String("max_frame_bytes")) cfg.MaxFrameBytes = ParsePositive(value, "max_frame_bytes");
    else if (key == QLatin1String("grant_seconds")) cfg.GrantSeconds = ParsePositive(value, "grant_seconds");
    else if (key == QLatin1String("max_connections_per_peer")) cfg.MaxConnectionsPerPeer = ParseCount(value, "max_connections_per_peer");
    else if (key == QLatin1String("max_pending_connections")) cfg.MaxPendingConnections = ParseCount(value, "max_pending_connections");
    else if (key == QLatin1String("login_seconds")) cfg.LoginSeconds = ParsePositive(value, "login_seconds");
    else if (key == QLatin1String("frame_seconds")) cfg.FrameSeconds = ParsePositive(value, "frame_seconds");
    else if (key == QLatin1String("idle_seconds")) cfg.IdleSeconds = ParsePositive(value, "idle_seconds");
    else if (key == QLatin1String("prelogin_frame_bytes")) cfg.PreLoginFrameBytes = ParsePositive(value, "prelogin_frame_bytes");
    else if (key == QLatin1String("tls_handshakes_per_peer")) cfg.TlsHandshakesPerPeer = ParseCount(value, "tls_handshakes_per_peer");
    else if (key == QLatin1String("tls_handshakes_per_peer_second")) cfg.TlsHandshakesPerPeerSecond = ParseCount(value, "tls_handshakes_per_peer_second");
    else if (key == QLatin1String("partial_frames_per_session")) cfg.PartialFramesPerSession = ParseBytes(value, "partial_frames_per_session");
    else if (key == QLatin1String("partial_frames_total")) cfg.PartialFramesTotal = ParseBytes(value, "partial_frames_total");
    else if (key == QLatin1String("session_idle_seconds")) cfg.SessionIdleSeconds = ParsePositive(value, "session_idle_seconds");
    else if (key == QLatin1String("session_max_seconds")) cfg.SessionMaxSeconds = ParsePositive(value, "session_max_seconds");
    else if (key == QLatin1String("date")) cfg.FixedDate = ParseDate(value);
    else if (key == QLatin1String("receipt_max_bytes")) cfg.ReceiptMaxBytes = ParsePositive(value, "max_bytes");
    else if (key == QLatin1String("receipt_max_count")) cfg.ReceiptMaxCount = ParsePositive(value, "max_por_solicitacao");
    else if (key == QLatin1String("db_kind")) {
        const QString kind = value.trimmed().toLower();
        if (kind != QLatin1String("sqlite") && kind != QLatin1String("firebird"))
            Die(QStringLiteral("tipo de banco inválido (sqlite ou firebird): %1").arg(value));
        cfg.DbKind = kind;
    } else if (key == QLatin1String("db_path")) cfg.DbPath = value;
    else if (key == QLatin1String("db_host")) cfg.DbHost = value;
    else if (key == QLatin1String("db_user")) cfg.DbUser = value;
    else if (key == QLatin1String("db_password")) cfg.DbPassword = value;
    else if (key == QLatin1String("credentials")) cfg.CredentialStorePath = value;
    else if (key == QLatin1String("tls_cert")) cfg.TlsCertificateFile = value;
    else if (key == QLatin1String("tls_key")) cfg.TlsKeyFile = value;
    else if (key == QLatin1String("allow_plain_remote")) cfg.AllowPlainRemote = ParseBool(value, "allow_plain_remote");
    else if (key == QLatin1String("shared_sessions")) {
        // "auto" was once the default's name: it still means the default.
        const bool isAuto = value.trimmed().compare(QLatin1String("auto"), Qt::CaseInsensitive) == 0;
        cfg.SharedSessions = isAuto || ParseBool(value, "shared_sessions");
    }
}

struct TSource { const char *File; const char *Env; const char *Option; const char *Key; const char *Help = nullptr; const char *Value = nullptr; };
const TSource Sources[] = {
    {"server/listen", "KMR_LISTEN", "listen", "listen", "Endereço em que o servidor escuta (padrão 127.0.0.1; * = todas as interfaces, só com TLS ou --allow-plain-remote).", "ENDEREÇO"},
    {"server/port", "KMR_PORT", "port", "port", "Porta TCP (padrão 8211; 0 = qualquer porta livre).", "PORTA"},
    {"server/workers", nullptr, "workers", "workers", "Chamadas atendidas ao mesmo tempo (padrão 8).", "N"},
    {"server/max_connections", nullptr, "max-connections", "max_connections", "Conexões de estações atendidas ao mesmo tempo (padrão 256); as demais são recusadas.", "N"},
    {"server/max_frame_bytes", nullptr, nullptr, "max_frame_bytes"},
    {"server/grant_seconds", nullptr, nullptr, "grant_seconds"},
    {"server/max_connections_per_peer", nullptr, "max-connections-per-peer", "max_connections_per_peer", "Conexões de um mesmo endereço ao mesmo tempo (padrão 64; 0 = sem limite).", "N"},
    {"server/max_pending_connections", nullptr, nullptr, "max_pending_connections"},
    {"server/login_seconds", nullptr, nullptr, "login_seconds"},
    {"server/frame_seconds", nullptr, nullptr, "frame_seconds"},
    {"server/idle_seconds", nullptr, nullptr, "idle_seconds"},
    {"server/prelogin_frame_bytes", nullptr, nullptr, "prelogin_frame_bytes"},
    {"server/tls_handshakes_per_peer", nullptr, "tls-handshakes-per-peer", "tls_handshakes_per_peer", "Negociações TLS de um mesmo endereço ao mesmo tempo (padrão 8; 0 = sem limite).", "N"},
    {"server/tls_handshakes_per_peer_second", nullptr, "tls-handshakes-per-peer-second", "tls_handshakes_per_peer_second", "Negociações TLS que um mesmo endereço pode começar por segundo, com rajada do dobro (padrão 20; 0 = sem limite).", "N"},
    {"server/partial_frames_per_session", nullptr, "partial-frames-per-session", "partial_frames_per_session", "Bytes de quadros grandes em recepção por sessão, somadas as suas conexões (padrão 134217728, 128 MiB; 0 = sem limite).", "BYTES"},
    {"server/partial_frames_total", nullptr, "partial-frames-total", "partial_frames_total", "Bytes de quadros grandes em recepção no servidor inteiro (padrão 536870912, 512 MiB; 0 = sem limite).", "BYTES"},
    {"server/session_idle_seconds", nullptr, nullptr, "session_idle_seconds"},
    {"server/session_max_seconds", nullptr, nullptr, "session_max_seconds"},
    {"server/date", "KMR_SERVER_DATE", "server-date", "date", "Data fixa do servidor, aaaa-mm-dd (padrão: a data de hoje).", "DATA"},
    {"database/kind", "KMR_DB_KIND", "db-kind", "db_kind", "Tipo do banco de dados: sqlite (padrão) ou firebird.", "TIPO"},
    {"database/path", "KMR_DB_PATH", "db-path", "db_path", "Arquivo SQLite, ou arquivo/apelido do banco Firebird.", "CAMINHO"},
    {"database/host", "KMR_DB_HOST", "db-host", "db_host", "Servidor Firebird (host ou host/porta); vazio = motor embutido. A senha vem só de KMR_DB_PASSWORD.", "HOST"},
    {"database/user", "KMR_DB_USER", "db-user", "db_user", "Usuário do Firebird, dono das tabelas (padrão SYSDBA).", "USUÁRIO"},
    // A secret kept in a settings file would sit there in the clear: the password comes from the
    // environment only.
    {nullptr, "KMR_DB_PASSWORD", nullptr, "db_password"},
    {"comprovantes/max_bytes", nullptr, nullptr, "receipt_max_bytes"},
    {"comprovantes/max_por_solicitacao", nullptr, nullptr, "receipt_max_count"},
    {"credentials/path", "KMR_CREDENTIALS", "credentials", "credentials", "Cadastro de senhas dos operadores (criado, só para o dono, quando não existe). Obrigatório, menos num banco Firebird com sessões compartilhadas: as senhas ficam no banco, e este arquivo, se houver, só entrega a ele as que faltam.", "ARQUIVO"},
    {"tls/certificate", "KMR_TLS_CERT", "tls-cert", "tls_cert", "Certificado do servidor (PEM, cadeia depois dele): com a chave, toda conexão usa TLS.", "ARQUIVO"},
    {"tls/key", "KMR_TLS_KEY", "tls-key", "tls_key", "Chave privada do certificado (PEM sem senha, legível só pelo dono).", "ARQUIVO"},
    {"server/allow_plain_remote", "KMR_ALLOW_PLAIN_REMOTE", "allow-plain-remote", "allow_plain_remote", "true: aceita escutar num endereço que não é o de loopback sem TLS (padrão false; avisado no log).", "true|false"},
    {"server/shared_sessions", "KMR_SHARED_SESSIONS", "shared-sessions", "shared_sessions", "Sessões guardadas no banco (padrão true): sobrevivem a um reinício do servidor e servem a vários servidores num só banco; false = só na memória.", "true|false|auto"},
};

/** One line from standard input, without echo when it is a terminal. */
QString ReadSecretLine()
{
    termios old {};
    const bool tty = ::isatty(STDIN_FILENO) && ::tcgetattr(STDIN_FILENO, &old) == 0;
    if (tty) {
        std::fprintf(stderr, "Senha: ");
        termios quiet = old;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        ::tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    }
    QTextStream in(stdin);
    const QString line = in.readLine();
    if (tty) {
        ::tcsetattr(STDIN_FILENO, TCSANOW, &old);
        std::fprintf(stderr, "\n");
    }
    return line;
}

/**
 * The name of `op` in the database's OPERADOR table. A credential of an operator the database does
 * not know would let a log-in in that nobody registered: refused (Exception) with what to do.
 */
QString RegisteredOperatorName(const TServerConfig &cfg, const QString &op)
{
    if (op.isEmpty())
        throw Exception(QStringLiteral("informe o código do operador em --set-password"));
    if (cfg.DbPath.isEmpty())
        throw Exception(QStringLiteral("banco de dados não configurado ([database] path, KMR_DB_PATH ou --db-path): "
                                       "o operador precisa estar cadastrado nele"));
    TStore db(cfg);
    QSqlDatabase conn = db.Db();
    QSqlQuery q(conn);
    q.prepare(QStringLiteral("SELECT NMOPERADOR FROM OPERADOR WHERE CDOPERADOR = ?"));
    q.addBindValue(op);
    if (!q.exec())
        throw Exception(QStringLiteral("não foi possível ler o cadastro de operadores: %1").arg(q.lastError().text()));
    if (!q.next())
        throw Exception(QStringLiteral("o operador %1 não está cadastrado no banco de dados (tabela OPERADOR); "
                                       "cadastre-o antes (kmr-dbtool --import) e grave a senha depois").arg(op));
    return TStore::ToText(q.value(0)).trimmed();
}

}  // namespace

int main(int argc, char **argv)
{
    // Every connection holds a few descriptors: use all the system grants us, and let the listener
    // size its bound on connections to it.
    ConnectionLimits::RaiseDescriptorLimit();
    // A file that may grow no further (a size limit: the log, a database, the credential store)
    // fails the write, which the server reports or refuses clearly, instead of ending the process.
    std::signal(SIGXFSZ, SIG_IGN);
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kmr-appserver"));
    CommandLine::InstallQtTranslation(app);
    ServerLog::Install(STDERR_FILENO);   // the log: standard error, bounded per session and kind

    QCommandLineParser parser;
    QStringList fileOnly, environment;
    for (const TSource &s : Sources) {
        if (s.Env)
            environment << QString::fromLatin1(s.Env);
        if (s.File && !s.Option)
            fileOnly << u'[' + QString::fromLatin1(s.File).replace(u'/', QLatin1String("] "));
    }
    parser.setApplicationDescription(
        QStringLiteral("Servidor de aplicação do módulo KMR02000.\n"
                       "Cada fonte vale por cima da anterior: o arquivo --config, o ambiente (%1) e as opções abaixo.\n"
                       "Só no arquivo: %2 (o que cada uma faz: docs/guia-do-administrador.md).\n"
                       "A senha do Firebird vem só de KMR_DB_PASSWORD.")
            .arg(environment.join(QLatin1String(", ")), fileOnly.join(QLatin1String(", "))));
    parser.addHelpOption();
    parser.addOption({QStringLiteral("config"),
                      QStringLiteral("Arquivo de configuração (INI; seções [server], [database], [credentials], [tls], [comprovantes]). "
                                     "O ambiente (KMR_*) e as opções abaixo valem por cima dele."),
                      QStringLiteral("ARQUIVO")});
    for (const TSource &s : Sources) {
        if (s.Option)
            parser.addOption({QString::fromLatin1(s.Option), QString::fromUtf8(s.Help), QString::fromUtf8(s.Value)});
    }
    parser.addOption({QStringLiteral("set-password"),
                      QStringLiteral("Grava a senha do operador, lida da entrada padrão (sem eco num terminal), e sai. "
                                     "O operador precisa estar cadastrado na tabela OPERADOR do banco."),
                      QStringLiteral("OPERADOR")});
    parser.addOption({QStringLiteral("name"), QStringLiteral("Nome do operador gravado com --set-password (padrão: o do cadastro)."),
                      QStringLiteral("NOME")});
    parser.process(app);

    TServerConfig cfg;
    cfg.Port = DefaultPort;
    if (parser.isSet(QStringLiteral("config"))) {
        const QString file = parser.value(QStringLiteral("config"));
        QSettings ini(file, QSettings::IniFormat);
        if (ini.status() != QSettings::NoError)
            Die(QStringLiteral("não foi possível ler o arquivo de configuração %1").arg(file));
        if (ini.contains(QStringLiteral("database/password")))
            Die(QStringLiteral("o arquivo de configuração não pode conter a senha do banco (use KMR_DB_PASSWORD)"));
        for (const TSource &s : Sources) {
            if (!s.File)
                continue;
            const QString key = QString::fromLatin1(s.File);
            if (ini.contains(key))
                Apply(cfg, QString::fromLatin1(s.Key), ini.value(key).toString());
        }
    }
    for (const TSource &s : Sources) {
        if (s.Env && qEnvironmentVariableIsSet(s.Env))
            Apply(cfg, QString::fromLatin1(s.Key), qEnvironmentVariable(s.Env));
    }
    for (const TSource &s : Sources) {
        if (s.Option && parser.isSet(QString::fromLatin1(s.Option)))
            Apply(cfg, QString::fromLatin1(s.Key), parser.value(QString::fromLatin1(s.Option)));
    }

    // Servers sharing a Firebird database keep the operators' credentials there (the configured
    // file, when there is one, only hands its entries over once); otherwise each has its file.
    const bool credentialsInDb = TCredentialStore::InDatabase(cfg);
    if (!credentialsInDb && cfg.CredentialStorePath.isEmpty())
        Die(QStringLiteral("arquivo de credenciais não configurado ([credentials] path, KMR_CREDENTIALS ou --credentials)"));
    auto store = std::make_shared<TCredentialStore>();
    if (!credentialsInDb && !store->Open(cfg.CredentialStorePath))
        Die(store->ErrorString());

    if (parser.isSet(QStringLiteral("set-password"))) {
        const QString op = parser.value(QStringLiteral("set-password")).trimmed();
        QString name = parser.value(QStringLiteral("name"));
        QString registered;
        try {
            registered = RegisteredOperatorName(cfg, op);
        } catch (const Exception &e) {
            Die(e.Message());
        }
        if (name.isEmpty())
            name = registered;
        if (credentialsInDb) {
            try {
                SchemaUpgrade::CheckVersion(cfg);
                store->OpenDatabase(std::make_shared<TStore>(cfg));
            } catch (const Exception &e) {
                Die(e.Message());
            }
        }
        QString password = ReadSecretLine();
        try {
            store->SetPassword(op, name.isEmpty() ? op : name, password);
        } catch (const Exception &e) {
            password.fill(QChar(u'\0'));
            Die(e.Message());
        }
        password.fill(QChar(u'\0'));
        std::printf("Credencial do operador %s gravada (%s).\n", op.toLocal8Bit().constData(),
                    store->Where().toLocal8Bit().constData());
        if (cfg.DbKind == QLatin1String("firebird"))
            DbTool::ShutdownFirebird();
        return 0;
    }

    TRpcServer server(cfg);
    server.Register(std::make_shared<TSessionService>(server.Sessions(), store, cfg));
    try {
        SchemaUpgrade::CheckVersion(cfg);
        auto db = std::make_shared<TStore>(cfg);
        if (credentialsInDb && !store->OpenFor(cfg, db))
            Die(store->ErrorString());
        for (const auto &object : CreateModuleObjects(db))
            server.Register(object);
        server.SetSavedCalls(std::make_shared<TSavedCalls>(db));
        if (cfg.SharedSessions) {
            auto sessions = std::make_shared<TSessionStore>(db);
            try {
                sessions->Check();
            } catch (const Exception &) {
                Die(QStringLiteral("o banco não tem as tabelas de sessões (SESSAO, SESSAOAUTORIZ) de database/schema.*.sql; "
                                   "crie-as ou use shared_sessions = false"));
            }
            server.Sessions().SetStore(sessions);
        }
    } catch (const Exception &e) {
        Die(e.Message());
    }
    if (!server.Listen())
        Die(QStringLiteral("não foi possível escutar em %1:%2: %3")
                .arg(cfg.ListenAddress.toString()).arg(cfg.Port).arg(server.ErrorString()));

    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalFd) == 0) {
        auto *notifier = new QSocketNotifier(g_signalFd[1], QSocketNotifier::Read, &app);
        QObject::connect(notifier, &QSocketNotifier::activated, &app, [] { QCoreApplication::quit(); });
        std::signal(SIGINT, OnSignal);
        std::signal(SIGTERM, OnSignal);
    }
    std::printf("kmr-appserver ouvindo em %s:%u\n", server.ServerAddress().toString().toLocal8Bit().constData(),
                unsigned(server.ServerPort()));
    std::fflush(stdout);
    const int rc = app.exec();
    server.Stop();
    // The embedded engine is ended while the process is still whole: left to the destructors of
    // the objects' connections, its detach never returned.
    if (cfg.DbKind == QLatin1String("firebird"))
        DbTool::ShutdownFirebird();
    return rc;
}
