// The real kmr-appserver killed with SIGKILL while clients save, then started again, on SQLite and
// on embedded Firebird: every save the server answered is stored whole, nothing is half-written,
// and the database's own check finds it sound (PRAGMA integrity_check; gfix -v -full).
//   short (scripts/test): 3 kills;  KMR_FULL=1: 20 kills
#include "ServerProcess.h"
#include "loadclient.h"
#include <QElapsedTimer>
#include <QMutex>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QThread>
#include <QtTest/QtTest>
#include <atomic>

using namespace LoadClient;


namespace {

/** The database's own consistency check; empty when it finds nothing. */
QString IntegrityProblems(const TTestDatabase &db)
{
    if (db.Kind() == TTestDatabase::TKind::SQLite) {
        QSqlDatabase c = db.OpenOwner(QStringLiteral("integrity"));
        QString out;
        {
            QSqlQuery q(c);
            q.exec(QStringLiteral("PRAGMA integrity_check"));
            while (q.next())
                out += q.value(0).toString() + u'\n';
        }
        c.close();
        c = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("integrity"));
        return out.trimmed() == QLatin1String("ok") ? QString() : out;
    }
    QProcess gfix;
    gfix.setProcessChannelMode(QProcess::MergedChannels);
    gfix.start(QStringLiteral("gfix"), {QStringLiteral("-v"), QStringLiteral("-full"), QStringLiteral("-user"), QStringLiteral("SYSDBA"), db.Path()});
    if (!gfix.waitForFinished(120000))
        return QStringLiteral("gfix did not finish");
    const QString out = QString::fromLocal8Bit(gfix.readAll()).trimmed();
    // Its summary counts errors and warnings. A page warning is an orphan page: one allocated by a
    // transaction the kill cut short and never linked; it costs space only, and is expected of a
    // careful-write engine after a crash. Every error (index, record, page) is a problem.
    QStringList problems;
    static const QRegularExpression line(QStringLiteral("Number of ([^:]+?)\\s*:\\s*(\\d+)"));
    for (auto it = line.globalMatch(out); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        if (m.captured(2).toInt() > 0 && !m.captured(1).contains(QLatin1String("warnings")))
            problems << m.captured(0);
    }
    if (gfix.exitCode() != 0 || (!out.isEmpty() && !out.contains(QLatin1String("Summary of validation errors"))))
        problems << out;
    if (!problems.isEmpty())
        return QStringLiteral("gfix: ") + problems.join(QLatin1String("; "));
    return out.isEmpty() ? QString() : QStringLiteral("clean (%1)").arg(out.simplified());
}

}  // namespace

class TestFalhas : public QObject {
    Q_OBJECT

private slots:
    void killedDuringSaves_data()
    {
        QTest::addColumn<TTestDatabase::TKind>("kind");
        for (auto k : TTestDatabase::Kinds())
            QTest::addRow("%s", qPrintable(TTestDatabase::KindName(k))) << k;
    }

    void killedDuringSaves()
    {
        QFETCH(TTestDatabase::TKind, kind);
        if (kind == TTestDatabase::TKind::Firebird && QStandardPaths::findExecutable(QStringLiteral("gfix")).isEmpty())
            QSKIP("gfix is not installed");
        const int kills = Full() ? 20 : 3, writers = 6;
        TTestDatabase db(kind);
        QVERIFY2(db.IsValid(), qPrintable(db.ErrorString()));
        db.SetPasswords(QStringLiteral("senha-falha"));
        QStringList answered;
        int unanswered = 0;
        QElapsedTimer wall;
        wall.start();
        for (int round = 0; round < kills; ++round) {
            TServerProcess server(db.Config(), {QStringLiteral("--max-connections-per-peer"), QStringLiteral("0")});
            QVERIFY2(server.Start(), qPrintable(server.ErrorString()));
            QCOMPARE(TNetConnection::Login(QStringLiteral("127.0.0.1"), server.Port(), QStringLiteral("ANA"), QStringLiteral("senha-falha"))[0],
                     Variant("OK"));
            TNewRequest packets;
            {
                auto c = Connect(server.Port());
                packets = TNewRequest::Make(*c, QStringLiteral("falha %1").arg(round));
            }
            QMutex mutex;
            std::atomic<bool> stop {false};
            std::atomic<int> lost {0};
            std::vector<std::unique_ptr<QThread>> threads;
            for (int t = 0; t < writers; ++t) {
                threads.emplace_back(QThread::create([&] {
                    auto c = Connect(server.Port(), 10000);
                    while (!stop.load()) {
                        try {
                            const QString key = Save(*c, packets);
                            QMutexLocker lock(&mutex);
                            answered << key;
                        } catch (const Exception &) {
                            ++lost;   // no answer: the server was killed during the call
                            break;
                        }
                    }
                }));
            }
            for (auto &t : threads)
                t->start();
            QTest::qWait(150 + int(QRandomGenerator::global()->bounded(350)));
            server.Kill();
            stop = true;
            for (auto &t : threads)
                QVERIFY(t->wait(60000));
            unanswered += lost.load();
        }

        // Started once more, the server serves; then the data and the files are checked at rest.
        TServerProcess server(db.Config());
        QVERIFY2(server.Start(), qPrintable(server.ErrorString()));
        QVERIFY2(server.Stop(), server.Log().right(3000).constData());
        QSqlDatabase owner = db.OpenOwner(QStringLiteral("falhas"));
        const TStored stored = TStored::Read(owner, 18);
        owner.close();
        owner = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("falhas"));
        const QSet<QString> storedKeys(stored.Keys.cbegin(), stored.Keys.cend());
        QStringList missing;
        for (const QString &k : answered)
            if (!storedKeys.contains(k))
                missing << k;
        const QString check = IntegrityProblems(db);
        const QString problems = check.startsWith(QLatin1String("clean")) ? QString() : check;
        qInfo("%s: %d kills during saves in %.1f s: %lld saves answered, %d calls cut by a kill, %lld requests stored, "
              "%lld answered saves missing, %lld half-written; integrity check: %s",
              qPrintable(TTestDatabase::KindName(kind)), kills, wall.elapsed() / 1000.0, qint64(answered.size()), unanswered,
              qint64(stored.Keys.size()), qint64(missing.size()), qint64(stored.Incomplete.size()),
              check.isEmpty() ? "clean" : qPrintable(check.left(500)));
        QVERIFY2(missing.isEmpty(), qPrintable(missing.mid(0, 10).join(u' ')));
        QVERIFY2(stored.Incomplete.isEmpty(), qPrintable(stored.Incomplete.mid(0, 10).join(u' ')));
        QCOMPARE(QSet<QString>(answered.cbegin(), answered.cend()).size(), answered.size());
        QVERIFY(stored.Keys.size() >= answered.size());   // a save cut after its commit is there unanswered
        QVERIFY2(problems.isEmpty(), qPrintable(problems));
    }
};

QTEST_GUILESS_MAIN(TestFalhas)
#include "tst_falhas.moc"
