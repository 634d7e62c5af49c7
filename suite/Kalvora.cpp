/*
 * Holds the process's configuration and log-in session, and answers the screens' questions about
 * both. LoadConfig starts from the defaults in TConfig, applies the INI file and then the
 * environment, both through the table kSettings, so each later source overrides the earlier one.
 * The result is kept in g_config, either by config() on first use or by SetConfig, and both also
 * hand the TLS settings and the server list to the network classes. A host that wants its own
 * configuration calls SetConfig before any getter, otherwise the first getter that needs the
 * configuration loads it. Branch and branch mode come from the session when set there and from the
 * configuration otherwise.
 */
#include "Kalvora.h"
#include "ADOIBQuery.h"
#include "Consiste.h"
#include "DBGeral.h"
#include "NetConnection.h"
#include "ServerList.h"
#include "SysUtils.h"
#include "TlsClient.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStandardPaths>
#include <QTextStream>
#include <optional>

namespace Kalvora {

namespace {

struct TSession {
    QString Operador;
    QString NomeOperador;
    // Unset means "follow the configuration". A value set by the host wins even when it is an
    // empty string or false, which a plain QString or bool could not tell apart from "not set".
    std::optional<QString> FiliProc;
    std::optional<bool> ModuFili;
};

// Empty until config() or SetConfig fills it. If LoadConfig throws inside config(), it stays empty
// and the next call tries to load again.
std::optional<TConfig> g_config;
TSession g_session;

// ---- a small strict INI reader: [section], key=value, ';' or '#' comment lines ----
// (QSettings would read "99.99;0;_" as a comment after "99.99" and "a,b" as a list.)
using TIni = QHash<QString, QString>;   // "section/key" (lower case) -> value

// Reads the whole file or throws at the first bad line, so a half-read configuration is never
// returned. For example "[Server]" followed by "Host = "abc"" yields the entry "server/host" with
// the value abc. A key given twice in a section keeps its last value.
TIni readIni(const QString &path)
{
    TIni ini;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        throw Exception(QStringLiteral("Não foi possível ler o arquivo de configuração '%1': %2")
                            .arg(path, f.errorString()));
    QTextStream in(&f);
    in.setEncoding(QStringConverter::Utf8);
    QString section;
    int lineNo = 0;
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        ++lineNo;
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')) || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            // The closing bracket must end the line, so a comment after it is an error too. "[]"
            // is accepted and puts the following keys back at the top level, without a prefix.
            if (!line.endsWith(QLatin1Char(']')))
                throw Exception(QStringLiteral("Configuração '%1', linha %2: seção mal formada.").arg(path).arg(lineNo));
            section = line.mid(1, line.size() - 2).trimmed().toLower();
            continue;
        }
        // Only the first '=' splits the line, so a value may contain others. Position 0 would mean
        // an empty key and is refused like a missing '='.
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq <= 0)
            throw Exception(QStringLiteral("Configuração '%1', linha %2: esperado chave=valor.").arg(path).arg(lineNo));
        const QString key = line.left(eq).trimmed().toLower();
        QString value = line.mid(eq + 1).trimmed();
        // Quotes let a value keep leading or trailing spaces, which the trim above would remove.
        // The size check keeps a single quote character from counting as both the opening and the
        // closing one.
        if (value.size() >= 2 && value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"')))
            value = value.mid(1, value.size() - 2);
        // The test looks for these words anywhere in the key and runs before the key is known to
        // be a setting, so a misspelt or unknown password key stops the load too. The message
        // names the key but not its value.
        static const char *const secretWords[] = {"password", "passwd", "senha", "secret", "token"};
        for (const char *w : secretWords) {
            if (key.contains(QLatin1String(w)))
                throw Exception(QStringLiteral("O arquivo de configuração '%1' não pode conter a chave '%2': "
                                               "a senha do banco vem só da variável de ambiente KMR_DB_PASSWORD.")
                                    .arg(path, key));
        }
        ini.insert(section.isEmpty() ? key : section + QLatin1Char('/') + key, value);
    }
    return ini;
}

// The range is inclusive and an empty text fails. Callers rely on it: ports kept within 0 to 65535
// can later be cast to quint16 without wrapping.
int toInt(const QString &where, const QString &text, int min, int max)
{
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    if (!ok || v < min || v > max)
        throw Exception(QStringLiteral("Configuração inválida: %1 = '%2' (esperado um número de %3 a %4).")
                            .arg(where, text).arg(min).arg(max));
    return v;
}

bool toBool(const QString &where, const QString &text)
{
    const QString t = text.trimmed().toLower();
    if (t == QLatin1String("1") || t == QLatin1String("true") || t == QLatin1String("yes")
        || t == QLatin1String("sim") || t == QLatin1String("s"))
        return true;
    if (t == QLatin1String("0") || t == QLatin1String("false") || t == QLatin1String("no")
        || t == QLatin1String("não") || t == QLatin1String("nao") || t == QLatin1String("n"))
        return false;
    throw Exception(QStringLiteral("Configuração inválida: %1 = '%2' (esperado true ou false).").arg(where, text));
}

TDBKind toKind(const QString &where, const QString &text)
{
    // Not initialised because ParseDBKind assigns it whenever it returns true, and the false case
    // throws before it is read.
    TDBKind k;
    if (!ParseDBKind(text, k))
        throw Exception(QStringLiteral("Configuração inválida: %1 = '%2' (esperado SQLite, InterBase/Firebird, Oracle ou MSSQL).")
                            .arg(where, text));
    return k;
}

/** One setting: its file key and its environment variable; the environment wins when set. */
struct TSetting {
    const char *Key;
    const char *Env;
    // `where` only serves error messages: the key and file name in the file pass, the variable
    // name in the environment pass, so the operator knows which source to correct.
    void (*Apply)(TConfig &, const QString &where, const QString &value);
};

// An entry here is enough for a setting to be read from the file, overridden by the environment
// and recognised by the unknown-key check. Keys must be written in lower case as "section/key",
// because readIni lowers what it reads and the lookup is exact.
const TSetting kSettings[] = {
    {"server/host", "KMR_SERVER_HOST", [](TConfig &c, const QString &, const QString &v) { c.ServerHost = v; }},
    {"server/port", "KMR_SERVER_PORT", [](TConfig &c, const QString &w, const QString &v) { c.ServerPort = toInt(w, v, 0, 65535); }},
    {"server/hosts", "KMR_SERVER_HOSTS", [](TConfig &c, const QString &w, const QString &v) {
         // This parse only checks the syntax and its list is dropped. The port 1 passed here lets
         // an entry without a port through, since server/port may still change in the environment
         // pass; LoadConfig parses the text again with the final port.
         QList<TServerAddress> list;
         QString why;
         if (!TServerList::Parse(v, 1, list, &why))
             throw Exception(QStringLiteral("Configuração inválida: %1 = '%2' (%3; esperado host:porta, host:porta).").arg(w, v, why));
         c.ServerHosts = v;
     }},
    {"server/tls", "KMR_SERVER_TLS", [](TConfig &c, const QString &w, const QString &v) { c.ServerTls = toBool(w, v); }},
    {"server/ca_file", "KMR_SERVER_CA_FILE", [](TConfig &c, const QString &, const QString &v) { c.ServerCaFile = v; }},
    {"server/fingerprint", "KMR_SERVER_FINGERPRINT", [](TConfig &c, const QString &w, const QString &v) {
         QByteArray sha;
         if (!TlsClient::ParseFingerprint(v, sha))
             throw Exception(QStringLiteral("Configuração inválida: %1 = '%2' (esperada a impressão digital SHA-256 do certificado: "
                                            "64 dígitos hexadecimais, com ou sem ':').").arg(w, v));
         c.ServerFingerprint = v;
     }},
    {"server/max_answer_mb", "KMR_MAX_ANSWER_MB",
     [](TConfig &c, const QString &w, const QString &v) { c.MaxAnswerMB = toInt(w, v, 1, 65536); }},
    {"database/kind", "KMR_DB_KIND", [](TConfig &c, const QString &w, const QString &v) { c.DBKind = toKind(w, v); }},
    {"database/name", "KMR_DB_NAME", [](TConfig &c, const QString &, const QString &v) { c.DBName = v; }},
    {"database/host", "KMR_DB_HOST", [](TConfig &c, const QString &, const QString &v) { c.DBHost = v; }},
    {"database/port", "KMR_DB_PORT", [](TConfig &c, const QString &w, const QString &v) { c.DBPort = toInt(w, v, 0, 65535); }},
    {"database/user", "KMR_DB_USER", [](TConfig &c, const QString &, const QString &v) { c.DBUser = v; }},
    {"database/role", "KMR_DB_ROLE", [](TConfig &c, const QString &, const QString &v) { c.DBRole = v; }},
    {"database/busy_timeout_ms", "KMR_DB_BUSY_TIMEOUT_MS",
     [](TConfig &c, const QString &w, const QString &v) { c.DBBusyTimeoutMs = toInt(w, v, 0, 600000); }},
    {"session/branch", "KMR_BRANCH", [](TConfig &c, const QString &, const QString &v) { c.FiliProc = Consiste::Ajusta(v, 4); }},
    {"session/branch_mode", "KMR_BRANCH_MODE", [](TConfig &c, const QString &w, const QString &v) { c.ModuFili = toBool(w, v); }},
    {"masks/product", "KMR_PRODUCT_MASK", [](TConfig &c, const QString &, const QString &v) { c.DBPictProduto = v; }},
};

/** A file database named relative to the configuration file lives beside it. */
void resolveDatabasePath(TConfig &c, const QString &baseDir)
{
    if (c.DBName.isEmpty() || QDir::isAbsolutePath(c.DBName))
        return;
    // For InterBase without a host, a '/' or '.' marks a file path and anything else is taken as
    // an alias. With the base folder /etc/kmr, "dados/kmr.fdb" becomes /etc/kmr/dados/kmr.fdb
    // while "kmr" stays as it is. Oracle and MSSQL names are never paths.
    const bool fileKind = c.DBKind == TDBKind::SQLite
                          || (c.DBKind == TDBKind::InterBase && c.DBHost.isEmpty()
                              && (c.DBName.contains(QLatin1Char('/')) || c.DBName.contains(QLatin1Char('.'))));
    if (fileKind)
        c.DBName = QDir(baseDir).absoluteFilePath(c.DBName);
}

/** The server connections of the process follow the configuration in use. */
void applyTls(const TConfig &c)
{
    TTlsClientSettings tls;
    tls.CaFile = c.ServerCaFile;
    TlsClient::ParseFingerprint(c.ServerFingerprint, tls.Fingerprint);
    // A CA file or a fingerprint alone turns TLS on, even with server/tls false.
    tls.Enabled = c.ServerTls || !tls.CaFile.isEmpty() || !tls.Fingerprint.isEmpty();
    TlsClient::SetSettings(tls);
}

/** A relative authority file named in the configuration file lives beside it. */
void resolveCaPath(TConfig &c, const QString &baseDir)
{
    if (!c.ServerCaFile.isEmpty() && !QDir::isAbsolutePath(c.ServerCaFile))
        c.ServerCaFile = QDir(baseDir).absoluteFilePath(c.ServerCaFile);
}

/** The workstation's list of servers (TServerList::Default): server/hosts, else host and port. */
void applyServers(const TConfig &c)
{
    QList<TServerAddress> servers;
    if (c.ServerHosts.trimmed().isEmpty() || !TServerList::Parse(c.ServerHosts, quint16(c.ServerPort), servers)) {
        // The single-server fallback starts from an empty list, whatever the parse above left in
        // it.
        servers.clear();
        if (c.ServerPort > 0)
            servers << TServerAddress{c.ServerHost, quint16(c.ServerPort)};
    }
    // With neither a list nor a port above 0 the default becomes null, and WebURL and WebPort then
    // answer from the configuration itself.
    TServerList::SetDefault(servers.isEmpty() ? nullptr : std::make_shared<TServerList>(servers));
}

TConfig &config()
{
    if (!g_config) {
        g_config = LoadConfig();
        applyTls(*g_config);
        applyServers(*g_config);
    }
    return *g_config;
}

} // namespace

// The names are also accepted by ParseDBKind, so a kind written out with this function can be read
// back.
QString DBKindName(TDBKind kind)
{
    switch (kind) {
    case TDBKind::Oracle: return QStringLiteral("Oracle");
    case TDBKind::MSSQL: return QStringLiteral("MSSQL");
    case TDBKind::InterBase: return QStringLiteral("InterBase");
    case TDBKind::SQLite: return QStringLiteral("SQLite");
    }
    return QString();
}

// On false `kind` is left untouched, so a caller can keep a previous value.
bool ParseDBKind(const QString &text, TDBKind &kind)
{
    const QString t = text.trimmed().toLower();
    if (t == QLatin1String("oracle"))
        kind = TDBKind::Oracle;
    else if (t == QLatin1String("mssql") || t == QLatin1String("sqlserver"))
        kind = TDBKind::MSSQL;
    else if (t == QLatin1String("interbase") || t == QLatin1String("firebird"))
        kind = TDBKind::InterBase;
    else if (t == QLatin1String("sqlite"))
        kind = TDBKind::SQLite;
    else
        return false;
    return true;
}

QStringList ConfigCandidates()
{
    // applicationDirPath needs an application object; without one the current folder stands in for
    // the program's.
    const QString dir = QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QDir::currentPath();
    return {QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)).filePath(QStringLiteral("kmr/kmr.ini")),
            QStringLiteral("/etc/kmr/kmr.ini"), QDir(dir).filePath(QStringLiteral("kmr.ini"))};
}

QString ConfigPath()
{
    // Returned without checking that the file exists, so a KMR_CONFIG naming a missing file does
    // not fall back to the candidates: LoadConfig then uses the defaults.
    const QString env = qEnvironmentVariable("KMR_CONFIG");
    if (!env.isEmpty())
        return env;
    // The operator's own file, then the machine's (the package's), then one beside a program run
    // from an unpacked tree; with none of them the last is named (and gives the defaults).
    const QStringList candidates = ConfigCandidates();
    for (const QString &c : candidates) {
        if (QFileInfo(c).isFile())
            return c;
    }
    return candidates.last();
}

// Order matters here: file values, their relative paths, environment values, their relative paths,
// and last the check that needs both host list and port.
TConfig LoadConfig(const QString &path)
{
    TConfig c;
    const QString file = path.isEmpty() ? ConfigPath() : path;
    TIni ini;
    QString baseDir = QDir::currentPath();
    if (QFileInfo::exists(file)) {
        ini = readIni(file);
        c.SourceFile = QFileInfo(file).absoluteFilePath();
        baseDir = QFileInfo(file).absolutePath();
    }
    for (auto it = ini.cbegin(); it != ini.cend(); ++it) {
        bool known = false;
        // An unknown key is only warned about, so a file with extra keys still loads.
        for (const TSetting &s : kSettings)
            known = known || it.key() == QLatin1String(s.Key);
        if (!known)
            qWarning().noquote() << QStringLiteral("Configuração '%1': chave desconhecida '%2' ignorada").arg(file, it.key());
    }
    // Walks the table rather than the file's entries, because a QHash has no stable order; the
    // same file thus always reports the same error first.
    for (const TSetting &s : kSettings) {
        const auto it = ini.constFind(QLatin1String(s.Key));
        if (it != ini.cend())
            s.Apply(c, QStringLiteral("%1 (%2)").arg(QLatin1String(s.Key), file), it.value());
    }
    resolveDatabasePath(c, baseDir);
    resolveCaPath(c, baseDir);
    // Taken after the file's paths were made absolute, so a difference later means the environment
    // supplied the value. Such a path is relative to the current folder, not to the INI file:
    // "a.db" in /etc/kmr/kmr.ini means /etc/kmr/a.db, while KMR_DB_NAME=a.db means a.db where the
    // program was started.
    const QString nameBefore = c.DBName;
    const QString caBefore = c.ServerCaFile;
    for (const TSetting &s : kSettings) {
        const QString v = qEnvironmentVariable(s.Env);
        // A variable set to an empty text counts as not set, so the environment can replace a file
        // value but not blank it.
        if (!v.isEmpty())
            s.Apply(c, QLatin1String(s.Env), v);
    }
    if (c.DBName != nameBefore)
        resolveDatabasePath(c, QDir::currentPath());
    if (c.ServerCaFile != caBefore)
        resolveCaPath(c, QDir::currentPath());
    if (!c.ServerHosts.trimmed().isEmpty()) {
        // Entries without a port take server/port, known only now.
        QList<TServerAddress> list;
        QString why;
        if (!TServerList::Parse(c.ServerHosts, quint16(c.ServerPort), list, &why))
            throw Exception(QStringLiteral("Configuração inválida: server/hosts = '%1' (%2; sem server/port, cada servidor diz a sua porta).")
                                .arg(c.ServerHosts, why));
    }
    return c;
}

const TConfig &Config()
{
    return config();
}

// References obtained earlier from Config() stay valid and show the new values, since the stored
// object is assigned in place.
void SetConfig(const TConfig &c)
{
    g_config = c;
    applyTls(c);
    // Megabytes to bytes: 1024 becomes 1,073,741,824. The cast comes before the shift because from
    // 2048 upwards the result no longer fits a 32-bit int.
    TNetConnection::SetDefaultMaxAnswerBytes(qint64(c.MaxAnswerMB) << 20);
    applyServers(c);
}

QString Operador() { return g_session.Operador; }
QString NomeOperador() { return g_session.NomeOperador; }
QString FiliProc() { return g_session.FiliProc ? *g_session.FiliProc : config().FiliProc; }
bool ModuFili() { return g_session.ModuFili ? *g_session.ModuFili : config().ModuFili; }
QString WebURL()
{
    // Called for its side effect: the first use installs the default server list, which would
    // otherwise still be unset when it is read on the next line. WebPort does the same.
    config();
    const std::shared_ptr<TServerList> list = TServerList::Default();
    return list && list->Count() > 0 ? list->Current().Host : config().ServerHost;
}

int WebPort()
{
    config();
    const std::shared_ptr<TServerList> list = TServerList::Default();
    return list && list->Count() > 0 ? list->Current().Port : config().ServerPort;
}
TDBKind DBKind() { return config().DBKind; }

QString DBPict(int pictType)
{
    return pictType == 0 ? config().DBPictProduto : QString();
}

// Returns a date without time. A missing row and an empty DTPROCESSO both give the zero date, so
// callers cannot tell them apart.
TDateTime DataProc(const QString &branch)
{
    TADOIBQuery q(nullptr, QStringLiteral("qryDataProc"));
    // The general data module is created on demand, before the query is opened.
    if (!dtmDBGeral)
        CriaDBGeral();
    q.SQL = QStringList{QStringLiteral("SELECT DTPROCESSO FROM DATAPROCFILIAL WHERE CDFILIAL = :P_CDFILIAL")};
    q.ParamByName(QStringLiteral("P_CDFILIAL"))->SetAsString(branch);
    q.Open();
    if (q.IsEmpty())
        return TDateTime();
    const Variant v = q.FieldByName(QStringLiteral("DTPROCESSO"))->Value();
    if (v.IsNullOrEmpty())
        return TDateTime();
    // Some databases may hand the date over as text. The first 10 characters are tried as ISO, so
    // "2025-03-14 00:00:00" gives 14 March 2025; otherwise the whole text is tried in the regional
    // format. Text that fits neither raises an error instead of passing for "no date".
    if (v.VarType() == TVarType::varString) {
        const QString text = v.ToString().trimmed();
        const QDate iso = QDate::fromString(text.left(10), Qt::ISODate);
        if (iso.isValid())
            return TDateTime::FromQDate(iso);
        TDateTime regional;
        if (TryStrToDate(text, regional))
            return regional;
        throw Exception(QStringLiteral("Data de processamento inválida para a filial %1: '%2'.").arg(branch, text));
    }
    return DateOf(v.ToDateTime());
}

void SetOperador(const QString &code, const QString &name)
{
    g_session.Operador = code;
    g_session.NomeOperador = name;
}

// Stored as given; only the configured branch goes through Consiste::Ajusta, in the settings
// table.
void SetFiliProc(const QString &branch) { g_session.FiliProc = branch; }
void SetModuFili(bool branchMode) { g_session.ModuFili = branchMode; }
void SetSessionToken(const QString &token) { TNetConnection::SetSessionToken(token); }
QString SessionToken() { return TNetConnection::SessionToken(); }

void EncerraSessao()
{
    // A fresh TSession also unsets the two optionals, which is what brings branch and mode back to
    // the configuration. The token is kept by TNetConnection, so it has to be cleared separately.
    g_session = TSession();
    TNetConnection::SetSessionToken(QString());
}

} // namespace Kalvora
