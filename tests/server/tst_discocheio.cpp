// A full disk under the server's log and under its credential store: the server goes on serving
// when its log can no longer grow, a password that cannot be written is refused with the reason and
// the store keeps the one before, and a store that cannot be made stops the start with the reason.
// The disk is full for real on a small tmpfs mounted for the test (when it may mount one), or, for
// the log, as a file that may not grow past its size (prlimit --fsize: writes fail with EFBIG).
#include "CredentialStore.h"
#include "ServerProcess.h"
#include "TestDatabases.h"
#include "loadclient.h"
#include <QProcess>
#include <QScopeGuard>
#include <QSqlQuery>
#include <QTcpSocket>
#include <QtTest/QtTest>
#include <unistd.h>

using namespace LoadClient;

namespace {

const QString kPassword = QStringLiteral("senha-disco");

/** A tmpfs of `kib` KiB mounted on `dir`, filled to the last byte by a file of its own. */
class TFullDisk {
public:
    TFullDisk(const QString &dir, int kib) : m_dir(dir)
    {
        QDir().mkpath(dir);
        m_mounted = QProcess::execute(QStringLiteral("mount"), {"-t", "tmpfs", "-o", QStringLiteral("size=%1k").arg(kib), "tmpfs", dir}) == 0;
    }
    ~TFullDisk()
    {
        if (m_mounted)
            QProcess::execute(QStringLiteral("umount"), {"-l", m_dir});
    }
    bool Mounted() const { return m_mounted; }
    /** Writes a filler file until the disk refuses more. */
    void Fill()
    {
        QFile f(m_dir + QStringLiteral("/enchimento"));
        if (!f.open(QIODevice::WriteOnly | QIODevice::Append))
            return;
        const QByteArray block(4096, 'x');
        while (f.write(block) == block.size() && f.flush()) {
        }
        while (f.write("x", 1) == 1 && f.flush()) {
        }
    }
    void Free() { QFile::remove(m_dir + QStringLiteral("/enchimento")); }

private:
    QString m_dir;
    bool m_mounted = false;
};

bool CanMount(QString &why)
{
    if (::geteuid() != 0) {
        why = QStringLiteral("mounting a small tmpfs needs root");
        return false;
    }
    return true;
}

QString Integrity(const QString &path)
{
    QString out;
    {
        QSqlDatabase c = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("integridade"));
        c.setDatabaseName(path);
        if (c.open()) {
            QSqlQuery q(c);
            q.exec(QStringLiteral("PRAGMA integrity_check"));
            while (q.next())
                out += q.value(0).toString();
        }
        c.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("integridade"));
    return out;
}

/** kmr-appserver --set-password `op` on `cfg`, the password on standard input. */
int SetPassword(const TServerConfig &cfg, const QString &op, const QString &password, QString &err)
{
    QProcess p;
    p.start(TServerProcess::Program(), {QStringLiteral("--db-kind"), cfg.DbKind, QStringLiteral("--db-path"), cfg.DbPath,
                                        QStringLiteral("--credentials"), cfg.CredentialStorePath, QStringLiteral("--set-password"), op});
    if (!p.waitForStarted(30000))
        return -1;
    p.write((password + u'\n').toUtf8());
    p.closeWriteChannel();
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished(10000);
        return -1;
    }
    err = QString::fromLocal8Bit(p.readAllStandardError());
    return p.exitCode();
}

}  // namespace

class TestDiscoCheio : public QObject {
    Q_OBJECT

private slots:
    // The server's log (its standard error, sent to a file) can take no more bytes: the server logs
    // in vain and goes on logging in, reading and saving; it stops cleanly, and the database is sound.
    void logCannotGrow_data()
    {
        QTest::addColumn<bool>("tmpfs");
        QTest::addRow("disco-cheio") << true;
        QTest::addRow("limite-de-tamanho") << false;
    }
    void logCannotGrow()
    {
        QFETCH(bool, tmpfs);
        TTestDatabase db(TTestDatabase::TKind::SQLite);
        QVERIFY2(db.IsValid(), qPrintable(db.ErrorString()));
        db.SetPasswords(kPassword);
        const QString logDir = db.Dir() + QStringLiteral("/log");
        std::unique_ptr<TFullDisk> disk;
        const qint64 limit = 64 * 1024 * 1024;
        if (tmpfs) {
            QString why;
            if (!CanMount(why))
                QSKIP(qPrintable(why));
            disk = std::make_unique<TFullDisk>(logDir, 256);
            if (!disk->Mounted())
                QSKIP("tmpfs could not be mounted here");
            disk->Fill();
        } else {
            QDir().mkpath(logDir);
        }
        const QString log = logDir + QStringLiteral("/kmr-appserver.log");
        if (!tmpfs) {
            QFile f(log);
            QVERIFY(f.open(QIODevice::WriteOnly) && f.resize(limit));   // at the limit already
        }
        TServerProcess srv(db.Config());
        if (!tmpfs)
            srv.SetFileSizeLimit(limit);
        srv.Process().setStandardErrorFile(log, QIODevice::Append);
        QVERIFY2(srv.Start(), qPrintable(srv.ErrorString()));
        const qint64 before = QFileInfo(log).size();

        // Lines for the log: a frame of garbage, and an operator code locked by wrong passwords.
        {
            QTcpSocket raw;
            raw.connectToHost(QStringLiteral("127.0.0.1"), srv.Port());
            QVERIFY(raw.waitForConnected(10000));
            raw.write(QByteArray(64, '\xff'));
            raw.waitForBytesWritten(5000);
            raw.waitForReadyRead(3000);
        }
        for (int i = 0; i < 6; ++i)
            TNetConnection::Login(QStringLiteral("127.0.0.1"), srv.Port(), QStringLiteral("BRUNO"), QStringLiteral("errada"), 30000);
        QVERIFY(srv.Running());

        const Variant login = TNetConnection::Login(QStringLiteral("127.0.0.1"), srv.Port(), QStringLiteral("ANA"), kPassword, 30000);
        QCOMPARE(login[0].ToString(), QStringLiteral("OK"));
        auto c = Connect(srv.Port());
        c->SetToken(login[1].ToString());
        const QString key = Save(*c, TNewRequest::Make(*c, QStringLiteral("log cheio")));
        QVERIFY(!key.isEmpty());
        QVERIFY(srv.Running());
        QCOMPARE(QFileInfo(log).size(), before);   // nothing got into it
        QVERIFY2(srv.Stop(), srv.Log().constData());
        QCOMPARE(Integrity(db.Path()), QStringLiteral("ok"));
        TNetConnection::SetSessionToken(QString());
    }

    // The credential store on a full disk: a new password is refused with the reason, and the
    // store keeps the old one, sound; with room again the same command works. A store that cannot
    // be made on a full disk stops the server's start with the reason.
    void credentialStoreOnFullDisk()
    {
        QString why;
        if (!CanMount(why))
            QSKIP(qPrintable(why));
        TTestDatabase db(TTestDatabase::TKind::SQLite);
        QVERIFY2(db.IsValid(), qPrintable(db.ErrorString()));
        db.SetPasswords(kPassword);
        TFullDisk disk(db.Dir() + QStringLiteral("/cred"), 128);
        if (!disk.Mounted())
            QSKIP("tmpfs could not be mounted here");
        TServerConfig cfg = db.Config();
        cfg.CredentialStorePath = db.Dir() + QStringLiteral("/cred/credenciais.db");
        QVERIFY(QFile::copy(db.Config().CredentialStorePath, cfg.CredentialStorePath));
        disk.Fill();

        QString err;
        QCOMPARE(SetPassword(cfg, QStringLiteral("ANA"), QStringLiteral("senha-nova"), err), 1);
        QVERIFY2(err.contains(QStringLiteral("Não foi possível gravar a credencial do operador ANA")), qPrintable(err));
        {
            TCredentialStore store;
            QVERIFY2(store.Open(cfg.CredentialStorePath), qPrintable(store.ErrorString()));
            QVERIFY(store.Verify(QStringLiteral("ANA"), kPassword));
            QVERIFY(!store.Verify(QStringLiteral("ANA"), QStringLiteral("senha-nova")));
        }
        QCOMPARE(Integrity(cfg.CredentialStorePath), QStringLiteral("ok"));

        // A store that does not exist yet cannot be made: the start stops and says why.
        TServerConfig fresh = cfg;
        fresh.CredentialStorePath = db.Dir() + QStringLiteral("/cred/nova.db");
        TServerProcess srv(fresh);
        QVERIFY(!srv.Start(30000));
        QVERIFY2(srv.Log().contains("arquivo de credenciais"), srv.Log().constData());

        disk.Free();
        QCOMPARE(SetPassword(cfg, QStringLiteral("ANA"), QStringLiteral("senha-nova"), err), 0);
        TCredentialStore store;
        QVERIFY(store.Open(cfg.CredentialStorePath));
        QVERIFY(store.Verify(QStringLiteral("ANA"), QStringLiteral("senha-nova")));
        QCOMPARE(Integrity(cfg.CredentialStorePath), QStringLiteral("ok"));
    }
};

QTEST_GUILESS_MAIN(TestDiscoCheio)
#include "tst_discocheio.moc"
