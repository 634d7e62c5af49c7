// Load on the real kmr-appserver, on SQLite and on embedded Firebird: many clients at once, some
// saving new requests and the others reading, each on its own connection of one session. Nothing
// may fail, every answered save must be stored whole, the numbers must follow each other without
// a gap or a repeat, and reads must not queue behind the writes.
//   short (scripts/test): 10 clients x 100 calls, 3 of them writing
//   KMR_FULL=1:           50 clients x 1000 calls, 10 of them writing
#include "ServerProcess.h"
#include "loadclient.h"
#include <QElapsedTimer>
#include <QMutex>
#include <QSet>
#include <QThread>
#include <QtTest/QtTest>
#include <atomic>

using namespace LoadClient;


// Puts one kmr-appserver process under concurrent load, then compares what it answered with what
// the database holds. One login and one pair of request packets, built before the load, serve all
// client threads. Each thread keeps its keys, timings and errors in local lists and merges them
// under a mutex when its calls are done. The lists are read only after the threads have been
// joined, and the server is stopped before the test opens the database itself.
class TestCargaServ : public QObject {
    Q_OBJECT

private slots:
    void mixedCalls_data()
    {
        QTest::addColumn<TTestDatabase::TKind>("kind");
        for (auto k : TTestDatabase::Kinds())
            QTest::addRow("%s", qPrintable(TTestDatabase::KindName(k))) << k;
    }

    void mixedCalls()
    {
        QFETCH(TTestDatabase::TKind, kind);
        // The short run makes 3 x 100 = 300 saves and 7 x 100 = 700 reads.
        const int clients = Full() ? 50 : 10, calls = Full() ? 1000 : 100, writers = Full() ? 10 : 3;
        TTestDatabase db(kind);
        QVERIFY2(db.IsValid(), qPrintable(db.ErrorString()));
        db.SetPasswords(QStringLiteral("senha-carga"));
        TServerProcess server(db.Config(), {QStringLiteral("--max-connections-per-peer"), QStringLiteral("0")});
        QVERIFY2(server.Start(), qPrintable(server.ErrorString()));
        const Variant login = TNetConnection::Login(QStringLiteral("127.0.0.1"), server.Port(), QStringLiteral("ANA"), QStringLiteral("senha-carga"));
        QCOMPARE(login[0], Variant("OK"));
        TNewRequest packets;
        {
            auto c = Connect(server.Port());
            // Make only reads from the server, and its rows carry the placeholder number TEMP, so
            // the same packets can be saved again and again, each save answering with its own key.
            packets = TNewRequest::Make(*c, QStringLiteral("carga"));
        }

        QMutex mutex;
        QList<double> readMs, writeMs;
        QStringList keys, errors;
        std::vector<std::unique_ptr<QThread>> threads;
        QElapsedTimer wall;
        wall.start();
        for (int t = 0; t < clients; ++t) {
            const bool writer = t < writers;
            // t and writer are captured by value because they change or end with each loop pass;
            // the rest is shared by reference and must outlive the threads.
            threads.emplace_back(QThread::create([&, t, writer] {
                QList<double> reads, writes;
                QStringList mine, failed;
                auto c = Connect(server.Port());
                for (int i = 0; i < calls; ++i) {
                    QElapsedTimer one;
                    one.start();
                    try {
                        if (writer) {
                            // Save throws on an answer other than OK, so a refusal lands in failed
                            // and leaves neither a key nor a time.
                            mine << Save(*c, packets);
                            writes << one.nsecsElapsed() / 1e6;
                            continue;
                        }
                        // Adding t staggers the readers: at i = 0 client 3 calls GetItens, client
                        // 4 GetReembSupri and client 5 GetData.
                        switch ((t + i) % 3) {
                        case 0: Call(*c, QStringLiteral("GetItens"), {"0001", "0000000001"}); break;
                        case 1: Call(*c, QStringLiteral("GetReembSupri"), BranchFilter(QStringLiteral("0002"))); break;
                        default: Call(*c, QStringLiteral("GetData"), {}); break;
                        }
                        reads << one.nsecsElapsed() / 1e6;
                    } catch (const Exception &e) {
                        failed << e.Message();
                    }
                }
                QMutexLocker lock(&mutex);
                readMs += reads;
                writeMs += writes;
                keys += mine;
                errors += failed;
            }));
        }
        for (auto &t : threads)
            t->start();
        for (auto &t : threads)
            QVERIFY(t->wait(30 * 60 * 1000));
        const double seconds = wall.elapsed() / 1000.0;
        if (!server.Stop())
            QFAIL(server.Log().right(6000).constData());

        const QSet<QString> unique(keys.cbegin(), keys.cend());
        QSqlDatabase owner = db.OpenOwner(QStringLiteral("carga"));
        // Numbers up to 18 are skipped as older requests, so the first save must have received 19.
        const TStored stored = TStored::Read(owner, 18);
        owner.close();
        // The handle has to let go of the connection before removeDatabase, or Qt reports it as
        // still in use.
        owner = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("carga"));
        QStringList expected;
        // For n = 19 this gives 00010000000019; the short run ends at 318.
        for (int n = 19; n < 19 + keys.size(); ++n)
            expected << QStringLiteral("0001%1").arg(n, 10, 10, QLatin1Char('0'));
        // Keys arrive in the order the threads finish; their fixed width makes text order equal
        // number order.
        QStringList sorted = keys;
        sorted.sort();

        qInfo("%s: %d clients x %d calls (%d writing) in %.1f s: %lld calls, %lld errors; %lld saves, %lld duplicate keys; "
              "read p50 %.1f ms p99 %.1f ms; write p50 %.1f ms p99 %.1f ms",
              qPrintable(TTestDatabase::KindName(kind)), clients, calls, writers, seconds, qint64(readMs.size() + writeMs.size()),
              qint64(errors.size()), qint64(keys.size()), qint64(keys.size() - unique.size()), Percentile(readMs, 50),
              Percentile(readMs, 99), Percentile(writeMs, 50), Percentile(writeMs, 99));
        QVERIFY2(errors.isEmpty(), qPrintable(errors.mid(0, 5).join(u'\n')));
        QCOMPARE(keys.size(), writers * calls);
        QCOMPARE(unique.size(), keys.size());
        QCOMPARE(sorted, expected);             // no number missing, none twice
        QCOMPARE(stored.Keys, expected);        // every answered save is there, nothing else
        QVERIFY2(stored.Incomplete.isEmpty(), qPrintable(stored.Incomplete.join(u' ')));
        // With 700 reads the 99th percentile is the 693rd smallest time, so the seven slowest may
        // exceed the limit.
        QVERIFY2(Percentile(readMs, 99) < 50.0, "reads queued behind the writes");
    }
};

QTEST_GUILESS_MAIN(TestCargaServ)
#include "tst_cargaserv.moc"
