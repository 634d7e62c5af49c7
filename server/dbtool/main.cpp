// kmr-dbtool: creates a fresh suite database (SQLite or Firebird) with the module's schema and,
// on request, the demo data and the demo operators' credentials.
//
//   kmr-dbtool --kind sqlite --db demo.db --demo --credentials demo-credenciais.db
//   kmr-dbtool --kind firebird --db /var/lib/kmr/kmr.fdb --demo --credentials cred.db
//
// Secrets never come from the command line: the Firebird password from KMR_DB_PASSWORD, the demo
// password from KMR_DEMO_PASSWORD (same for every demo operator). Without KMR_DEMO_PASSWORD each
// demo operator gets a random password, printed once here and kept nowhere.
#include "DbTool.h"
#include "ServerConfig.h"
#include "SysUtils.h"
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>
#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kmr-dbtool"));
    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral("Creates a suite database for the reimbursement-request module."));
    p.addHelpOption();
    QCommandLineOption kind(QStringLiteral("kind"), QStringLiteral("sqlite (default) or firebird."), QStringLiteral("kind"), QStringLiteral("sqlite"));
    QCommandLineOption db(QStringLiteral("db"), QStringLiteral("Database file (Firebird: file path or alias on --host)."), QStringLiteral("path"));
    QCommandLineOption host(QStringLiteral("host"), QStringLiteral("Firebird server host; omitted = embedded engine."), QStringLiteral("host"));
    QCommandLineOption user(QStringLiteral("user"), QStringLiteral("Firebird user owning the tables (default SYSDBA); password in KMR_DB_PASSWORD."),
                            QStringLiteral("user"));
    QCommandLineOption demo(QStringLiteral("demo"), QStringLiteral("Load the demo data."));
    QCommandLineOption replace(QStringLiteral("replace"), QStringLiteral("Drop an existing database first."));
    QCommandLineOption creds(QStringLiteral("credentials"),
                             QStringLiteral("Credential store to give the demo operators passwords (KMR_DEMO_PASSWORD, or random ones printed once)."),
                             QStringLiteral("path"));
    p.addOptions({kind, db, host, user, demo, replace, creds});
    p.process(app);

    QTextStream out(stdout), err(stderr);
    if (!p.isSet(db)) {
        err << "kmr-dbtool: --db is required (see --help)\n";
        return 2;
    }
    TServerConfig cfg;
    cfg.DbKind = p.value(kind).toLower();
    if (cfg.DbKind != QLatin1String("sqlite") && cfg.DbKind != QLatin1String("firebird")) {
        err << "kmr-dbtool: --kind must be sqlite or firebird\n";
        return 2;
    }
    cfg.DbPath = p.value(db);
    cfg.DbHost = p.value(host);
    cfg.DbUser = p.value(user);
    cfg.DbPassword = qEnvironmentVariable("KMR_DB_PASSWORD");
    try {
        DbTool::CreateDatabase(cfg, p.isSet(demo), p.isSet(replace));
        out << "Banco de dados criado: " << cfg.DbPath << (p.isSet(demo) ? " (com dados de demonstração)" : "") << "\n";
        if (p.isSet(creds)) {
            const QString fixed = qEnvironmentVariable("KMR_DEMO_PASSWORD");
            const auto list = DbTool::ProvisionCredentials(cfg, p.value(creds), fixed);
            out << "Senhas gravadas em " << p.value(creds) << " para " << list.size() << " operadores.\n";
            if (fixed.isEmpty()) {
                out << "Senhas geradas (mostradas só agora; não ficam guardadas em lugar nenhum):\n";
                for (const auto &[op, pw] : list)
                    out << "  " << op.leftJustified(12) << " " << pw << "\n";
            } else {
                out << "Todos os operadores usam a senha de KMR_DEMO_PASSWORD.\n";
            }
        }
    } catch (const Exception &e) {
        err << "kmr-dbtool: " << e.Message() << "\n";
        return 1;
    }
    return 0;
}
