/*
 * Builds a suite database in steps: clears the way or creates the Firebird database, runs the
 * bundled schema, then the demo data on request. CreateDatabase drives those steps;
 * ProvisionCredentials is a separate call that reads the OPERADOR table, so it has to come after
 * the schema is in place. Script text passes through SplitScript, and RunScript sends the
 * resulting statements through a TStore. Firebird databases are created and dropped with the
 * client library's C API, compiled in under KMR_HAVE_FBCLIENT. Failures surface as Exception with
 * a message in Portuguese.
 */
#include "DbTool.h"
#include "CredentialStore.h"
#include "Store.h"
#include "SysUtils.h"
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <sodium.h>
#ifdef KMR_HAVE_FBCLIENT
#include <ibase.h>
#endif

namespace DbTool {

QStringList SplitScript(const QString &text)
{
    QStringList out;
    QString term = QStringLiteral(";");
    QString current;
    static const QRegularExpression setTerm(QStringLiteral("^\\s*SET\\s+TERM\\s+(\\S+)\\s*(\\S+)\\s*$"),
                                            QRegularExpression::CaseInsensitiveOption);
    const QStringList lines = text.split(u'\n');
    for (QString line : lines) {
        line.remove(u'\r');
        const QString trimmed = line.trimmed();
        // A line starting with "--" is dropped even inside a statement; a blank line is skipped
        // only between statements.
        if (trimmed.startsWith(QLatin1String("--")) || (trimmed.isEmpty() && current.isEmpty()))
            continue;
        // "SET TERM ^ ;" is ended by the terminator in force: ';' before it, '^' after it.
        const QRegularExpressionMatch m = setTerm.match(trimmed);
        // Honoured only between statements, so the text of a statement is not taken for a
        // directive. With ';' in force, "SET TERM ^ ;" captures '^' and ';' and makes '^' the
        // terminator; a later "SET TERM ; ^" captures ';' and '^' and puts ';' back. The directive
        // itself is not output: it is an isql command, not SQL.
        if (m.hasMatch() && current.trimmed().isEmpty()) {
            QString newTerm = m.captured(1);
            if (m.captured(2) != term && newTerm.endsWith(term))
                newTerm.chop(term.size());
            term = newTerm;
            current.clear();
            continue;
        }
        // The line break is put back so that words of neighbouring lines stay apart and a "--"
        // comment at the end of a line does not swallow the next one.
        current += line + u'\n';
        // The terminator counts only at the end of a line. With '^' in force, "X = 1;" inside a
        // procedure body stays in the statement and "END^" closes it. The terminator is cut off,
        // and a line holding nothing but ';' leaves an empty statement, which is dropped.
        if (trimmed.endsWith(term)) {
            QString stmt = current.trimmed();
            stmt.chop(term.size());
            stmt = stmt.trimmed();
            if (!stmt.isEmpty())
                out << stmt;
            current.clear();
        }
    }
    // A last statement without a terminator is still returned.
    if (!current.trimmed().isEmpty())
        out << current.trimmed();
    return out;
}

QString BundledScript(const QString &name)
{
    QFile f(QStringLiteral(":/kmr/database/") + name);
    if (!f.open(QIODevice::ReadOnly))
        throw Exception(QStringLiteral("Script do banco de dados não encontrado: %1").arg(name));
    return QString::fromUtf8(f.readAll());
}

namespace {

bool IsFirebird(const TServerConfig &c)
{
    // Any other DbKind, an empty one included, takes the SQLite path in the callers below.
    return c.DbKind.compare(QLatin1String("firebird"), Qt::CaseInsensitive) == 0;
}

#ifdef KMR_HAVE_FBCLIENT
QString FbStatusText(const ISC_STATUS *status)
{
    QString text;
    char buf[1024];
    const ISC_STATUS *p = status;
    // fb_interpret turns one message of the status vector into text, moves p past it and returns 0
    // at the end, so the loop joins the whole chain of messages.
    while (fb_interpret(buf, sizeof buf, &p)) {
        if (!text.isEmpty())
            text += u' ';
        text += QString::fromLocal8Bit(buf);
    }
    return text;
}

// Doubles single quotes for use inside an SQL literal, as in d'agua to d''agua; FbCreate builds
// its statement as text and has no parameters to bind.
QByteArray Quoted(const QString &s)
{
    QString q = s;
    q.replace(u'\'', QLatin1String("''"));
    return q.toUtf8();
}

QByteArray FbTarget(const TServerConfig &c)
{
    return (c.DbHost.isEmpty() ? c.DbPath : c.DbHost + u':' + c.DbPath).toUtf8();
}

QByteArray FbUser(const TServerConfig &c)
{
    return (c.DbUser.isEmpty() ? QStringLiteral("SYSDBA") : c.DbUser).toUtf8();
}

// Attaches to an existing Firebird database; 0 when it cannot (status filled).
isc_db_handle FbAttach(const TServerConfig &c, ISC_STATUS *status)
{
    // The parameter block is a version byte followed by entries of tag, one length byte and value,
    // so a user name or password must fit in 255 bytes. An empty password is left out altogether,
    // as in FbCreate's SQL.
    QByteArray dpb;
    dpb.append(char(isc_dpb_version1));
    const QByteArray user = FbUser(c), pass = c.DbPassword.toUtf8();
    dpb.append(char(isc_dpb_user_name)).append(char(user.size())).append(user);
    if (!pass.isEmpty())
        dpb.append(char(isc_dpb_password)).append(char(pass.size())).append(pass);
    isc_db_handle db = 0;
    const QByteArray target = FbTarget(c);
    if (isc_attach_database(status, 0, target.constData(), &db, static_cast<short>(dpb.size()), dpb.constData()))
        return 0;
    return db;
}

void FbCreate(const TServerConfig &c, bool replace)
{
    ISC_STATUS_ARRAY status;
    if (replace) {
        // A failed attach is taken to mean there is nothing to drop; if a database is there after
        // all, the steps below report it. After a successful attach, a failed drop stops the
        // creation.
        if (isc_db_handle old = FbAttach(c, status)) {
            if (isc_drop_database(status, &old))
                throw Exception(QStringLiteral("Não foi possível remover o banco de dados existente: %1").arg(FbStatusText(status)));
        }
    }
    // Checked only without a host, because with one the path belongs to the server's file system
    // and not to this machine's.
    if (c.DbHost.isEmpty() && QFileInfo::exists(c.DbPath))
        throw Exception(QStringLiteral("O banco de dados %1 já existe.").arg(c.DbPath));
    QByteArray sql = "CREATE DATABASE '" + Quoted(QString::fromUtf8(FbTarget(c))) + "' USER '" + Quoted(QString::fromUtf8(FbUser(c))) + "'";
    if (!c.DbPassword.isEmpty())
        sql += " PASSWORD '" + Quoted(c.DbPassword) + "'";
    sql += " PAGE_SIZE 8192 DEFAULT CHARACTER SET UTF8";
    // CREATE DATABASE runs with no attachment yet: both handles start at 0 and the call fills db
    // with an attachment to the new database, which is then detached because RunScript connects
    // through its own TStore.
    isc_db_handle db = 0;
    isc_tr_handle tr = 0;
    if (isc_dsql_execute_immediate(status, &db, &tr, 0, sql.constData(), SQL_DIALECT_V6, nullptr))
        throw Exception(QStringLiteral("Não foi possível criar o banco de dados Firebird: %1").arg(FbStatusText(status)));
    isc_detach_database(status, &db);
}
#endif

void SqliteCreate(const TServerConfig &c, bool replace)
{
    if (QFileInfo::exists(c.DbPath)) {
        if (!replace)
            throw Exception(QStringLiteral("O banco de dados %1 já existe.").arg(c.DbPath));
        // The "-wal" and "-shm" companions go too, since SQLite could otherwise apply the old
        // database's log to a new file of the same name.
        for (const QString &suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")}) {
            if (QFileInfo::exists(c.DbPath + suffix) && !QFile::remove(c.DbPath + suffix))
                throw Exception(QStringLiteral("Não foi possível remover %1.").arg(c.DbPath + suffix));
        }
    }
}

bool IsDml(const QString &stmt)
{
    return stmt.startsWith(QLatin1String("INSERT"), Qt::CaseInsensitive) || stmt.startsWith(QLatin1String("UPDATE"), Qt::CaseInsensitive)
        || stmt.startsWith(QLatin1String("DELETE"), Qt::CaseInsensitive);
}

} // namespace

void ShutdownFirebird()
{
#ifdef KMR_HAVE_FBCLIENT
    fb_shutdown(10000, fb_shutrsn_app_stopped);
#endif
}

bool FirebirdAvailable(QString *why)
{
#ifdef KMR_HAVE_FBCLIENT
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QIBASE"))) {
        if (why)
            *why = QStringLiteral("Qt driver QIBASE not installed");
        return false;
    }
    return true;
#else
    if (why)
        *why = QStringLiteral("built without the Firebird client library");
    return false;
#endif
}

void RunScript(const TServerConfig &config, const QString &script)
{
    TStore store(config);
    // Everything that is not INSERT, UPDATE or DELETE runs during this pass, and the data
    // statements wait until it ends. A script must therefore not contain a schema statement that
    // relies on rows inserted earlier in the same script.
    const QStringList statements = SplitScript(script);
    // DDL runs statement by statement (Firebird commits each); data goes in one transaction.
    QStringList dml;
    QSqlDatabase db = store.Db();
    for (const QString &stmt : statements) {
        if (IsDml(stmt)) {
            dml << stmt;
            continue;
        }
        QSqlQuery q(db);
        if (!q.exec(stmt))
            throw Exception(QStringLiteral("Erro ao criar o banco de dados: %1\n%2").arg(q.lastError().text(), stmt.left(300)));
    }
    if (dml.isEmpty())
        return;
    store.DriverWrite([&](QSqlDatabase &wdb) {
        for (const QString &stmt : dml) {
            QSqlQuery q(wdb);
            if (!q.exec(stmt))
                throw Exception(QStringLiteral("Erro ao carregar dados: %1\n%2").arg(q.lastError().text(), stmt.left(300)));
        }
    });
}

void CreateEmptyDatabase(const TServerConfig &config, bool replace)
{
    if (config.DbPath.isEmpty())
        throw Exception(QStringLiteral("Caminho do banco de dados não informado."));
    if (IsFirebird(config)) {
#ifdef KMR_HAVE_FBCLIENT
        FbCreate(config, replace);
#else
        throw Exception(QStringLiteral("Este servidor foi compilado sem o cliente Firebird."));
#endif
    } else {
        SqliteCreate(config, replace);
    }
}

void CreateDatabase(const TServerConfig &config, bool demo, bool replace)
{
    CreateEmptyDatabase(config, replace);
    RunScript(config, BundledScript(IsFirebird(config) ? QStringLiteral("schema.firebird.sql") : QStringLiteral("schema.sqlite.sql")));
    if (demo)
        RunScript(config, BundledScript(QStringLiteral("demo.sql")));
}

QString RandomPassword(int length)
{
    static const char alphabet[] = "abcdefghjkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    // sodium_init returns 1 when the library is already initialised, so only a negative result is
    // an error and repeated calls are fine.
    if (sodium_init() < 0)
        throw Exception(QStringLiteral("Não foi possível iniciar a biblioteca criptográfica."));
    QString out;
    // The -1 leaves out the string's closing NUL, giving indexes 0 to 54 for the 55 characters;
    // randombytes_uniform draws them without the bias a plain modulo would bring.
    for (int i = 0; i < length; ++i)
        out += QLatin1Char(alphabet[randombytes_uniform(sizeof alphabet - 1)]);
    return out;
}

QList<QPair<QString, QString>> ProvisionCredentials(const TServerConfig &config, const QString &credentialPath,
                                                    const QString &password)
{
    QList<QPair<QString, QString>> operators;
    {
        // The block ends the use of the suite database before the credential store is opened; the
        // operators are carried over in the list.
        TStore store(config);
        QSqlDatabase db = store.Db();
        TStoreQuery q = StoreExec(db, QStringLiteral("SELECT CDOPERADOR, NMOPERADOR FROM OPERADOR ORDER BY CDOPERADOR"));
        while (q.next())
            operators.append({q.value(0).toString(), q.value(1).toString()});
    }
    TCredentialStore creds;
    if (!creds.Open(credentialPath))
        throw Exception(QStringLiteral("Não foi possível abrir o cadastro de senhas: %1").arg(creds.ErrorString()));
    QList<QPair<QString, QString>> out;
    for (const auto &[op, name] : operators) {
        const QString pw = password.isEmpty() ? RandomPassword() : password;
        creds.SetPassword(op, name, pw);
        out.append({op, pw});
    }
    return out;
}

} // namespace DbTool
