// kmr-dbtool: the administrator's tool for the suite database (SQLite or Firebird): creates it
// (with the demo data on request), fills it with many requests, backs it up and restores it, upgrades its schema, imports and exports the reference data as
// CSV files, and gives the demo operators passwords.
//
//   kmr-dbtool --kind sqlite --db demo.db --demo --credentials demo-credenciais.db
//   kmr-dbtool --kind firebird --db /var/lib/kmr/kmr.fdb --demo --credentials cred.db
//   kmr-dbtool --config /etc/kmr/kmr-appserver.conf --upgrade
//
// Secrets never come from the command line: the Firebird password from KMR_DB_PASSWORD, the demo
// password from KMR_DEMO_PASSWORD (same for every demo operator). Without KMR_DEMO_PASSWORD each
// demo operator gets a random password, printed once here and kept nowhere.
#include "Backup.h"
#include "CommandLine.h"
#include "DbTool.h"
#include "FillData.h"
#include "ReferenceData.h"
#include "SchemaUpgrade.h"
#include "Store.h"
#include "ServerConfig.h"
#include "SysUtils.h"
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSettings>
#include <QTextStream>
#include <cstdio>

namespace {

// One buffered stream for all of standard output, built at the first call and kept until the
// process ends. Text can stay in its buffer after a statement, so main flushes it wherever the
// order against Err() or the engine's shutdown matters.
QTextStream &Out()
{
    static QTextStream out(stdout);
    return out;
}

QTextStream &Err()
{
    static QTextStream err(stderr);
    return err;
}

// Reports a mistake in the command line and gives exit code 2, which main returns at once. That
// keeps it apart from 1, the code for an action that was tried and failed. It doesn't flush: the
// text leaves when the static stream is destroyed at exit.
int Usage(const QString &text)
{
    Err() << "kmr-dbtool: " << text << " (veja --help)\n";
    return 2;
}

// The default action. The database is created first and the operators get passwords after it, so
// an exception from ProvisionCredentials reaches main's catch when the database already exists and
// its success line is already written to Out().
void Create(const QCommandLineParser &p, const TServerConfig &cfg)
{
    const bool demo = p.isSet(QStringLiteral("demo"));
    DbTool::CreateDatabase(cfg, demo, p.isSet(QStringLiteral("replace")));
    Out() << "Banco de dados criado: " << cfg.DbPath << (demo ? " (com dados de demonstração)" : "") << "\n";
    if (!p.isSet(QStringLiteral("credentials")))
        return;
    const QString path = p.value(QStringLiteral("credentials"));
    // An unset variable and an empty one both read as an empty string, and both lead to the branch
    // below that prints generated passwords.
    const QString fixed = qEnvironmentVariable("KMR_DEMO_PASSWORD");
    const auto list = DbTool::ProvisionCredentials(cfg, path, fixed);
    Out() << "Senhas gravadas em " << path << " para " << list.size() << " operadores.\n";
    if (fixed.isEmpty()) {
        // The pairs in `list` are shown only when they were generated; a password taken from the
        // environment is not echoed, the other branch just names the variable.
        Out() << "Senhas geradas (mostradas só agora; não ficam guardadas em lugar nenhum):\n";
        // Codes are padded to 12 columns so the passwords line up; a longer code is not cut, it
        // only pushes its password to the right.
        for (const auto &[op, pw] : list)
            Out() << "  " << op.leftJustified(12) << " " << pw << "\n";
    } else {
        Out() << "Todos os operadores usam a senha de KMR_DEMO_PASSWORD.\n";
    }
}

// Relies on two results of SchemaUpgrade::Upgrade: the version it found, returned, and whether the
// pages of the database were rewritten, through `pages`. They are independent, so a database
// already at the current version may still have been changed.
void Upgrade(const TServerConfig &cfg)
{
    bool pages = false;
    const int from = SchemaUpgrade::Upgrade(cfg, &pages);
    // With equal versions the sentence ends in "nada a fazer" only if the pages stayed as they
    // were; otherwise it stops at a full stop and the line about the pages follows. Found 3 with 5
    // current, for instance, would print "da versão 3 para a versão 5".
    if (from == SchemaUpgrade::CurrentVersion())
        Out() << "O banco de dados já está na versão " << from << " do esquema" << (pages ? ".\n" : "; nada a fazer.\n");
    else
        Out() << "Banco de dados atualizado da versão " << from << " para a versão " << SchemaUpgrade::CurrentVersion()
              << " do esquema.\n";
    if (pages)
        Out() << "Páginas do banco de dados regravadas com " << SqlitePageBytes << " bytes.\n";
}

// Bad rows come back as a list rather than as an exception, so the administrator sees every
// returned problem in one run. The result is main's exit code: 0 when the list is empty, 1
// otherwise. `rows` is reported only on success.
int Import(const TServerConfig &cfg, const QString &dir)
{
    int rows = 0;
    const QList<ReferenceData::TProblem> problems = ReferenceData::Import(cfg, dir, &rows);
    if (problems.isEmpty()) {
        Out() << "Dados de referência importados de " << dir << ": " << rows << " linhas gravadas.\n";
        return 0;
    }
    for (const ReferenceData::TProblem &p : problems)
        Err() << p.ToString() << "\n";
    // The count picks the noun: 1 gives "1 problema", 2 gives "2 problemas".
    Err() << "kmr-dbtool: " << problems.size() << (problems.size() == 1 ? " problema" : " problemas")
          << " nos arquivos; nada foi gravado.\n";
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kmr-dbtool"));
    // Comes before the parser is used, because the parser's own help and error texts go through
    // Qt's translation.
    CommandLine::InstallQtTranslation(app);
    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral(
        "Ferramenta do administrador para o banco de dados do módulo KMR02000 (SQLite ou Firebird).\n"
        "Sem nenhuma das ações abaixo, cria o banco de dados (--db) com o esquema do módulo.\n"
        "A senha do Firebird vem só de KMR_DB_PASSWORD; a dos operadores de demonstração, de KMR_DEMO_PASSWORD."));
    p.addHelpOption();
    p.addOptions({
        {QStringLiteral("config"),
         QStringLiteral("Lê o banco de dados da seção [database] (kind, path, host, user) do arquivo de configuração do "
                        "kmr-appserver; as opções abaixo valem por cima dele."),
         QStringLiteral("ARQUIVO")},
        {QStringLiteral("kind"), QStringLiteral("Tipo do banco de dados: sqlite (padrão) ou firebird."), QStringLiteral("TIPO")},
        {QStringLiteral("db"), QStringLiteral("Arquivo SQLite, ou arquivo/apelido do banco Firebird (no servidor de --host)."),
         QStringLiteral("CAMINHO")},
        {QStringLiteral("host"), QStringLiteral("Servidor Firebird (host ou host/porta); omitido = motor embutido."), QStringLiteral("HOST")},
        {QStringLiteral("user"), QStringLiteral("Usuário do Firebird, dono das tabelas (padrão SYSDBA); senha em KMR_DB_PASSWORD."),
         QStringLiteral("USUÁRIO")},
        {QStringLiteral("demo"), QStringLiteral("Ao criar: carrega os dados de demonstração.")},
        {QStringLiteral("replace"), QStringLiteral("Ao criar: apaga antes um banco de dados existente (sem ela, um banco existente é recusado).")},
        {QStringLiteral("credentials"),
         QStringLiteral("Ao criar: dá senha aos operadores neste cadastro de senhas (KMR_DEMO_PASSWORD para todos, ou senhas "
                        "aleatórias mostradas uma só vez)."),
         QStringLiteral("ARQUIVO")},
        {QStringLiteral("upgrade"),
         QStringLiteral("Atualiza o esquema de um banco de dados existente para a versão deste programa, no lugar "
                        "(SQLite: numa só transação). Recusa um banco mais novo. Pare o servidor e faça uma cópia antes.")},
        {QStringLiteral("import"),
         QStringLiteral("Importa os dados de referência dos arquivos CSV da pasta (UTF-8, ';', vírgula decimal, "
                        "cabeçalho com os nomes das colunas; veja database/README.md). Confere cada linha e, havendo "
                        "qualquer problema, lista arquivo, linha, coluna e motivo e não grava nada. Linhas existentes são "
                        "atualizadas e nada é apagado, salvo nas listas de direitos e itens padrão, que o arquivo dá "
                        "inteiras para cada operador, fornecedor, produto ou tipo que cita."),
         QStringLiteral("PASTA")},
        {QStringLiteral("export"),
         QStringLiteral("Exporta os dados de referência para arquivos CSV na pasta (um por tabela, no formato que --import lê)."),
         QStringLiteral("PASTA")},
        {QStringLiteral("backup"),
         QStringLiteral("Faz uma cópia de segurança do banco de dados no arquivo, com o servidor atendendo (SQLite: cópia "
                        "consistente pela própria biblioteca; Firebird: gbak). Um arquivo existente é substituído quando a "
                        "cópia termina."),
         QStringLiteral("ARQUIVO")},
        {QStringLiteral("restore"),
         QStringLiteral("Restaura a cópia de segurança no lugar do banco de dados (criado se não existir). Recusado enquanto "
                        "um servidor usa o banco: pare o kmr-appserver antes."),
         QStringLiteral("ARQUIVO")},
        {QStringLiteral("fill"),
         QStringLiteral("Acrescenta N solicitações com seus itens a um banco existente, para experimentar listas grandes: "
                        "filiais, tipos de reembolso com itens padrão, fornecedores e operadores do próprio banco, numeradas "
                        "depois da última de cada filial, datas ao longo do ano até a data de processamento mais recente."),
         QStringLiteral("N")},
        {QStringLiteral("schema-version"), QStringLiteral("Mostra a versão do esquema do banco de dados e a deste programa.")},
    });
    // Ends the process by itself for --help, an unknown option or an option without its value, so
    // the code below sees only options declared above.
    p.process(app);

    // The options that replace the default action, creating the database; demo, replace and
    // credentials are absent because they only adjust Create. A new action needs its option above,
    // its name here and a branch in the chain below: a name listed without a branch would do
    // nothing and still exit with 0.
    const QStringList actions = {QStringLiteral("upgrade"), QStringLiteral("schema-version"), QStringLiteral("import"),
                                 QStringLiteral("export"), QStringLiteral("backup"), QStringLiteral("restore"),
                                 QStringLiteral("fill")};
    QString action;
    for (const QString &a : actions) {
        if (!p.isSet(a))
            continue;
        // The two names follow the order of `actions`, not of the command line: "--import dir
        // --upgrade" is reported as --upgrade and --import.
        if (!action.isEmpty())
            return Usage(QStringLiteral("use uma ação por vez (--%1 e --%2)").arg(action, a));
        action = a;
    }

    // Filled in layers: the defaults of TServerConfig, then the settings file, then the options.
    // The checks on path and kind wait until all layers are in, since either source may supply
    // them.
    TServerConfig cfg;
    if (p.isSet(QStringLiteral("config"))) {
        const QString file = p.value(QStringLiteral("config"));
        QSettings ini(file, QSettings::IniFormat);
        // Catches a file that can't be accessed or parsed. QSettings treats a file that does not
        // exist as an empty one, so a mistyped name passes here and shows up as the missing
        // database path below, unless --db gives one.
        if (ini.status() != QSettings::NoError)
            return Usage(QStringLiteral("não foi possível ler o arquivo de configuração %1").arg(file));
        // Only the kind falls back to its default when the key is absent; the other three become
        // empty. Trimming and lower case matter because the kind is later compared exactly: "
        // Firebird " must become "firebird".
        cfg.DbKind = ini.value(QStringLiteral("database/kind"), cfg.DbKind).toString().trimmed().toLower();
        cfg.DbPath = ini.value(QStringLiteral("database/path")).toString();
        cfg.DbHost = ini.value(QStringLiteral("database/host")).toString();
        cfg.DbUser = ini.value(QStringLiteral("database/user")).toString();
    }
    // Each option replaces the file's value only when it was given, so --db alone keeps the kind,
    // host and user of the file.
    if (p.isSet(QStringLiteral("kind")))
        cfg.DbKind = p.value(QStringLiteral("kind")).trimmed().toLower();
    if (p.isSet(QStringLiteral("db")))
        cfg.DbPath = p.value(QStringLiteral("db"));
    if (p.isSet(QStringLiteral("host")))
        cfg.DbHost = p.value(QStringLiteral("host"));
    if (p.isSet(QStringLiteral("user")))
        cfg.DbUser = p.value(QStringLiteral("user"));
    // Read from the environment after both layers; a password key in the settings file is not
    // looked at.
    cfg.DbPassword = qEnvironmentVariable("KMR_DB_PASSWORD");
    if (cfg.DbPath.isEmpty())
        return Usage(QStringLiteral("informe o banco de dados (--db ou --config)"));
    if (cfg.DbKind != QLatin1String("sqlite") && cfg.DbKind != QLatin1String("firebird"))
        return Usage(QStringLiteral("--kind deve ser sqlite ou firebird"));

    int rc = 0;
    // The actions report failure by throwing Exception, which skips the success message that
    // follows the call and ends in exit code 1.
    try {
        if (action.isEmpty())
            Create(p, cfg);
        else if (action == QLatin1String("upgrade"))
            Upgrade(cfg);
        else if (action == QLatin1String("import"))
            rc = Import(cfg, p.value(QStringLiteral("import")));
        else if (action == QLatin1String("export"))
            Out() << "Dados de referência exportados para " << p.value(QStringLiteral("export")) << ": "
                  << ReferenceData::Export(cfg, p.value(QStringLiteral("export"))) << " linhas.\n";
        else if (action == QLatin1String("backup")) {
            Backup::Make(cfg, p.value(QStringLiteral("backup")));
            Out() << "Cópia de segurança de " << cfg.DbPath << " gravada em " << p.value(QStringLiteral("backup")) << ".\n";
        } else if (action == QLatin1String("restore")) {
            Backup::Restore(cfg, p.value(QStringLiteral("restore")));
            Out() << "Cópia " << p.value(QStringLiteral("restore")) << " restaurada em " << cfg.DbPath << ".\n";
        } else if (action == QLatin1String("fill")) {
            bool ok = false;
            const int n = p.value(QStringLiteral("fill")).toInt(&ok);
            // toInt clears `ok` for text that is not a number and for one beyond int, such as
            // 99999999999; the second test turns away 0 and negatives. This returns before the
            // database is touched.
            if (!ok || n <= 0)
                return Usage(QStringLiteral("--fill espera um número de solicitações maior que zero"));
            // The plan is worked out from the database and `n` first, then carried out; the
            // message uses the count Fill returns, not the number asked for.
            const int written = FillData::Fill(cfg, FillData::DatabasePlan(cfg, n));
            Out() << written << " solicitações acrescentadas a " << cfg.DbPath << ".\n";
        } else if (action == QLatin1String("schema-version"))
            Out() << "Versão do esquema do banco de dados: " << SchemaUpgrade::DatabaseVersion(cfg)
                  << "; deste programa: " << SchemaUpgrade::CurrentVersion() << "\n";
    } catch (const Exception &e) {
        // Standard output and standard error have separate buffers. Flushing this one first keeps
        // the lines in order on a terminal: "Banco de dados criado" comes before the error of a
        // failed credential step.
        Out().flush();
        Err() << "kmr-dbtool: " << e.Message() << "\n";
        rc = 1;
    }
    // Done before the engine is shut down, so the results, generated passwords included, are
    // already out whatever the shutdown does.
    Out().flush();
    Err().flush();
    // Placed after the catch so that it runs after a failed action too. The kind was normalised
    // and checked above, so the exact comparison is enough.
    if (cfg.DbKind == QLatin1String("firebird"))
        DbTool::ShutdownFirebird();
    return rc;
}
