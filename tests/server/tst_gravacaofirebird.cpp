// Write transactions on Firebird through the client library (FirebirdWrites.cpp): every kind of
// value the schema holds written and read back alike on that path and through the Qt driver (blobs
// of several MiB included), statements kept across commits and rollbacks and never prepared again,
// two results of one statement at once, two writers of one row colliding (the second answered as a
// collision and retried), look-ups that see other connections' commits, and the database server
// killed under kept statements.
#include "FirebirdServer.h"
#include "Store.h"
#include "TestDatabases.h"
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QtTest>
#include <atomic>
#include <memory>
#include <semaphore>

class tst_GravacaoFirebird : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void valuesOfEveryKindRoundTrip_data();
    void valuesOfEveryKindRoundTrip();
    void statementsAreKeptAcrossCommitsAndRollbacks();
    void twoResultsOfOneStatementAtOnce();
    void collidingWritersAreRetried();
    void aLookUpSeesWhatOthersCommitted();
    void aLostServerUnderKeptStatements();

private:
    std::unique_ptr<TTestDatabase> m_fb;
};

namespace {

const QString kCreate = QStringLiteral(
    "CREATE TABLE TESTEVALOR (ID INTEGER NOT NULL PRIMARY KEY, TX VARCHAR(20), NR DOUBLE PRECISION, QT INTEGER, GR BIGINT, "
    "DT DATE, HR TIMESTAMP, MEMO BLOB SUB_TYPE TEXT, BIN BLOB SUB_TYPE BINARY)");

QByteArray Pattern(qsizetype size)
{
    QByteArray b(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        b[i] = char((i * 131 + i / 65536) & 0xFF);
    return b;
}

/** The engine's numbers of the statements this attachment holds prepared whose text starts so. */
QList<qlonglong> PreparedOnThisAttachment(QSqlDatabase &db, const QString &start)
{
    QList<qlonglong> ids;
    TStoreQuery q = StoreExec(db, QStringLiteral("SELECT MON$STATEMENT_ID FROM MON$STATEMENTS WHERE MON$ATTACHMENT_ID = CURRENT_CONNECTION "
                                                 "AND MON$SQL_TEXT STARTING WITH ?"),
                              {start});
    while (q.next())
        ids << q.value(0).toLongLong();
    return ids;
}

}  // namespace

void tst_GravacaoFirebird::initTestCase()
{
    if (!TTestDatabase::Kinds().contains(TTestDatabase::TKind::Firebird))
        QSKIP("no embedded Firebird on this machine");
    m_fb = std::make_unique<TTestDatabase>(TTestDatabase::TKind::Firebird);
    QVERIFY2(m_fb->IsValid(), qPrintable(m_fb->ErrorString()));
    TStore store(m_fb->Config());
    store.DriverWrite([](QSqlDatabase &db) {
        QSqlQuery q(db);
        if (!q.exec(kCreate))
            throw Exception(q.lastError().text());
    });
}

void tst_GravacaoFirebird::valuesOfEveryKindRoundTrip_data()
{
    QTest::addColumn<QString>("column");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QVariant>("expected");   // as the Qt driver reads it back
    const QVariant nullText(QMetaType(QMetaType::QString));
    QTest::newRow("text") << "TX" << QVariant(QStringLiteral("Ação ótima 😀")) << QVariant(QStringLiteral("Ação ótima 😀"));
    QTest::newRow("text, the column's full length") << "TX" << QVariant(QStringLiteral("çççççççççççççççççççç"))
                                                    << QVariant(QStringLiteral("çççççççççççççççççççç"));
    QTest::newRow("empty text") << "TX" << QVariant(QStringLiteral("")) << QVariant(QStringLiteral(""));
    QTest::newRow("null text") << "TX" << nullText << nullText;
    QTest::newRow("invalid variant") << "NR" << QVariant() << QVariant(QMetaType(QMetaType::Double));
    QTest::newRow("double") << "NR" << QVariant(1234.5625) << QVariant(1234.5625);
    QTest::newRow("integer into a double") << "NR" << QVariant(7) << QVariant(7.0);
    QTest::newRow("text of digits into a double") << "NR" << QVariant(QStringLiteral("12.5")) << QVariant(12.5);
    QTest::newRow("integer") << "QT" << QVariant(-42) << QVariant(-42);
    QTest::newRow("big integer") << "GR" << QVariant(qlonglong(9007199254740993LL)) << QVariant(qlonglong(9007199254740993LL));
    QTest::newRow("date") << "DT" << QVariant(QDate(2025, 3, 14)) << QVariant(QDate(2025, 3, 14));
    QTest::newRow("date of year 1") << "DT" << QVariant(QDate(1, 1, 1)) << QVariant(QDate(1, 1, 1));
    QTest::newRow("null date") << "DT" << QVariant(QMetaType(QMetaType::QDate)) << QVariant(QMetaType(QMetaType::QDate));
    const QDateTime at(QDate(2025, 3, 14), QTime(10, 20, 30, 456));
    QTest::newRow("time stamp") << "HR" << QVariant(at) << QVariant(at);
    QTest::newRow("text blob") << "MEMO" << QVariant(QStringLiteral("opções: ação, 日本語"))
                               << QVariant(QStringLiteral("opções: ação, 日本語").toUtf8());
    const QString longText = QString(QStringLiteral("configuração ")).repeated(4000);   // past a short blob's size
    QTest::newRow("long text blob") << "MEMO" << QVariant(longText) << QVariant(longText.toUtf8());
    QTest::newRow("small binary blob") << "BIN" << QVariant(Pattern(300)) << QVariant(Pattern(300));
    QTest::newRow("empty binary blob") << "BIN" << QVariant(QByteArray("")) << QVariant(QByteArray(""));
    QTest::newRow("binary blob of 5 MiB") << "BIN" << QVariant(Pattern(5 * 1024 * 1024 + 17)) << QVariant(Pattern(5 * 1024 * 1024 + 17));
    QTest::newRow("null blob") << "BIN" << QVariant(QMetaType(QMetaType::QByteArray)) << QVariant(QMetaType(QMetaType::QByteArray));
}

void tst_GravacaoFirebird::valuesOfEveryKindRoundTrip()
{
    QFETCH(QString, column);
    QFETCH(QVariant, value);
    QFETCH(QVariant, expected);
    static int id = 0;
    ++id;
    TStore store(m_fb->Config());
    const QString select = QStringLiteral("SELECT %1 FROM TESTEVALOR WHERE ID = ?").arg(column);
    QVariant inside;
    store.Write([&](QSqlDatabase &db) {
        StoreExec(db, QStringLiteral("INSERT INTO TESTEVALOR (ID, %1) VALUES (?, ?)").arg(column), {id, value});
        TStoreQuery q = StoreExec(db, select, {id});   // read inside the same transaction
        QVERIFY(q.next());
        inside = q.value(0);
        QCOMPARE(q.isNull(0), expected.isNull());
    });
    QVariant viaQt;
    store.DriverRead([&](QSqlDatabase &db) {
        QSqlQuery q(db);
        QVERIFY(q.prepare(select));
        q.addBindValue(id);
        QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
        QVERIFY(q.next());
        viaQt = q.value(0);
    });
    QCOMPARE(viaQt.isNull(), expected.isNull());
    QCOMPARE(inside.isNull(), expected.isNull());
    if (!expected.isNull()) {
        QCOMPARE(viaQt, expected);
        QCOMPARE(inside, viaQt);   // the same value and type as the driver gives
    }
    QCOMPARE(inside.metaType(), viaQt.metaType());
}

void tst_GravacaoFirebird::statementsAreKeptAcrossCommitsAndRollbacks()
{
    TStore store(m_fb->Config());
    const QString insert = QStringLiteral("INSERT INTO TESTEVALOR (ID, TX) VALUES (?, ?)");
    const QString count = QStringLiteral("SELECT COUNT(*) FROM TESTEVALOR WHERE ID BETWEEN 1000 AND 1999");
    QList<qlonglong> prepared;
    for (int round = 0; round < 6; ++round) {
        const bool undo = round % 2 == 1;
        try {
            store.Write([&](QSqlDatabase &db) {
                StoreExec(db, insert, {1000 + round, QStringLiteral("volta %1").arg(round)});
                QCOMPARE(StoreScalar(db, count).toInt(), (round + 1) / 2 + 1);   // the rounds committed, and this one
                // One prepared statement of the text, the same one in every transaction.
                const QList<qlonglong> now = PreparedOnThisAttachment(db, insert);
                QCOMPARE(now.size(), 1);
                if (round > 0)
                    QCOMPARE(now, prepared);
                prepared = now;
                if (undo)
                    throw Exception(QStringLiteral("desfeita"));
            });
            QVERIFY(!undo);
        } catch (const Exception &e) {
            QVERIFY2(undo, qPrintable(e.Message()));
        }
    }
    int committed = -1;
    store.Read([&](QSqlDatabase &db) { committed = StoreScalar(db, count).toInt(); });
    QCOMPARE(committed, 3);
}

void tst_GravacaoFirebird::twoResultsOfOneStatementAtOnce()
{
    TStore store(m_fb->Config());
    store.Write([&](QSqlDatabase &db) {
        for (int i = 0; i < 3; ++i)
            StoreExec(db, QStringLiteral("INSERT INTO TESTEVALOR (ID, QT) VALUES (?, ?)"), {2000 + i, i});
    });
    const QString byId = QStringLiteral("SELECT ID, QT FROM TESTEVALOR WHERE ID >= ? AND ID < 2003 ORDER BY ID");
    QList<int> seen;
    store.Write([&](QSqlDatabase &db) {
        TStoreQuery outer = StoreExec(db, byId, {2000});
        while (outer.next()) {
            // The same text again while the first one's rows are being read.
            TStoreQuery inner = StoreExec(db, byId, {outer.value(0).toInt()});
            int rows = 0;
            while (inner.next())
                ++rows;
            seen << outer.value(1).toInt() * 10 + rows;
        }
        TStoreQuery upd = StoreExec(db, QStringLiteral("UPDATE TESTEVALOR SET QT = QT + 1 WHERE ID >= 2000 AND ID < 2003"));
        QCOMPARE(upd.numRowsAffected(), 3);
        QCOMPARE(StoreExec(db, QStringLiteral("DELETE FROM TESTEVALOR WHERE ID = -1")).numRowsAffected(), 0);
    });
    QCOMPARE(seen, (QList<int>{3, 12, 21}));
}

void tst_GravacaoFirebird::collidingWritersAreRetried()
{
    // Two stores are two connections with turns of their own, as two application servers.
    TStore first(m_fb->Config()), second(m_fb->Config());
    first.Write([](QSqlDatabase &db) { StoreExec(db, QStringLiteral("INSERT INTO TESTEVALOR (ID, QT) VALUES (3000, 0)")); });
    const QString bump = QStringLiteral("UPDATE TESTEVALOR SET QT = QT + 1 WHERE ID = 3000");
    std::binary_semaphore holding(0), release(0);
    std::atomic<int> secondRuns{0};
    QString secondError;
    QThread *other = QThread::create([&] {
        holding.acquire();   // the first writer holds the row
        try {
            second.Write([&](QSqlDatabase &db) {
                if (++secondRuns == 1)
                    release.release();   // it waits on the row until the first commits
                StoreExec(db, bump);
            });
        } catch (const Exception &e) {
            secondError = e.Message();
        }
    });
    other->start();
    first.Write([&](QSqlDatabase &db) {
        StoreExec(db, bump);
        holding.release();
        release.acquire();
        QThread::msleep(300);   // the second is blocked on the row meanwhile
    });
    QVERIFY(other->wait(60000));
    delete other;
    QVERIFY2(secondError.isEmpty(), qPrintable(secondError));
    QVERIFY2(secondRuns >= 2, "the second writer should have collided and run again");
    int value = -1;
    first.Read([&](QSqlDatabase &db) { value = StoreScalar(db, QStringLiteral("SELECT QT FROM TESTEVALOR WHERE ID = 3000")).toInt(); });
    QCOMPARE(value, 2);
}

void tst_GravacaoFirebird::aLookUpSeesWhatOthersCommitted()
{
    // Look-ups share a transaction kept open between them: each must still see the latest commits
    // of other connections (a save's stored answer written by another server), the blob included.
    TStore reader(m_fb->Config()), writer(m_fb->Config());
    const QString look = QStringLiteral("SELECT BIN FROM TESTEVALOR WHERE ID = ?");
    for (int round = 0; round < 3; ++round) {
        const int id = 4000 + round;
        QVariant before = QStringLiteral("unset");
        reader.ReadCommitted([&](QSqlDatabase &db) {
            TStoreQuery q = StoreExec(db, look, {id});
            before = q.next() ? q.value(0) : QVariant();
        });
        QVERIFY(!before.isValid());
        const QByteArray answer = Pattern(100 + round * 40000);   // a short blob and longer ones
        writer.Write([&](QSqlDatabase &db) { StoreExec(db, QStringLiteral("INSERT INTO TESTEVALOR (ID, BIN) VALUES (?, ?)"), {id, answer}); });
        QByteArray after;
        reader.ReadCommitted([&](QSqlDatabase &db) {
            TStoreQuery q = StoreExec(db, look, {id});
            if (q.next())
                after = q.value(0).toByteArray();
        });
        QCOMPARE(after, answer);
        // A write of the same connection between look-ups runs in a transaction of its own.
        reader.Write([&](QSqlDatabase &db) { StoreExec(db, QStringLiteral("UPDATE TESTEVALOR SET QT = ? WHERE ID = ?"), {round, id}); });
    }
}

void tst_GravacaoFirebird::aLostServerUnderKeptStatements()
{
    QString why;
    if (!TFirebirdServer::Available(&why))
        QSKIP(qPrintable(why));
    TFirebirdServer fb;
    QVERIFY2(fb.Start(), qPrintable(fb.ErrorString()));
    const TServerConfig cfg = fb.CreateDatabase(QStringLiteral("perdida"), true);
    QVERIFY2(!cfg.DbPath.isEmpty(), qPrintable(fb.ErrorString()));
    TStore store(cfg);
    const QString insert = QStringLiteral("INSERT INTO OPCOESTELA (CDOPERADOR, CDTELA, DSOPCOES) VALUES (?, ?, ?)");
    auto save = [&](int n) {
        store.Write([&](QSqlDatabase &db) {
            StoreExec(db, insert, {QStringLiteral("ANA"), QStringLiteral("T%1").arg(n), QStringLiteral("opção %1").arg(n)});
        });
    };
    auto lookUp = [&] {
        int n = -1;
        store.ReadCommitted([&](QSqlDatabase &db) {
            n = StoreScalar(db, QStringLiteral("SELECT COUNT(*) FROM OPCOESTELA WHERE CDOPERADOR = 'ANA'")).toInt();
        });
        return n;
    };
    save(1);
    save(2);
    QCOMPARE(lookUp(), 2);   // the look-ups' transaction is open on the attachment that goes
    fb.Kill();
    bool failed = false;
    try {
        save(3);
    } catch (const EStoreError &e) {
        failed = true;
        QVERIFY(!e.Conflict());
    }
    QVERIFY(failed);
    QVERIFY2(fb.Relaunch(), qPrintable(fb.ErrorString()));
    save(4);   // a new attachment, its statements prepared again
    save(5);
    QCOMPARE(lookUp(), 4);
    QStringList screens;
    store.Read([&](QSqlDatabase &db) {
        TStoreQuery q = StoreExec(db, QStringLiteral("SELECT CDTELA, DSOPCOES FROM OPCOESTELA WHERE CDOPERADOR = 'ANA' ORDER BY CDTELA"));
        while (q.next())
            screens << TStore::ToText(q.value(0)) + u'=' + TStore::ToText(q.value(1));
    });
    QCOMPARE(screens, (QStringList{QStringLiteral("T1=opção 1"), QStringLiteral("T2=opção 2"), QStringLiteral("T4=opção 4"), QStringLiteral("T5=opção 5")}));
}

QTEST_GUILESS_MAIN(tst_GravacaoFirebird)
#include "tst_gravacaofirebird.moc"
