// The real kmr-appserver killed with SIGKILL while clients save, then started again, on SQLite and
// on embedded Firebird: every save the server answered is stored whole, nothing is half-written,
// and the database's own check finds it sound (PRAGMA integrity_check; gfix -v -full). In the
// "deletions" rows the clients also delete half of what they saved, so that the kill meets the
// engine collecting deleted rows and their index entries. The file is checked after every kill, as
// the kill left it, and once more at the end.
//   short (scripts/test): 3 kills;  KMR_FULL=1: 20 kills (KMR_KILLS=N: N)
#include "FirebirdServer.h"
#include "ServerProcess.h"
#include "loadclient.h"
#include <QElapsedTimer>
#include <QMutex>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <QSqlError>
#include <QStandardPaths>
#include <QThread>
#include <QtTest/QtTest>
#include <algorithm>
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
    QString out;
    const QString problems = GfixProblems({QStringLiteral("-user"), QStringLiteral("SYSDBA"), db.Path()}, &out);
    if (!problems.isEmpty())
        return QStringLiteral("gfix: ") + problems;
    return out.isEmpty() ? QString() : QStringLiteral("clean (%1)").arg(out.simplified());
}

QString RunGfix(const QStringList &args)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("gfix"), args);
    if (!p.waitForFinished(120000))
        return QStringLiteral("gfix did not finish");
    return QString::fromLocal8Bit(p.readAll()).trimmed();
}

/** The validation's own lines about indexes (table, index, record), read through the service
 *  manager, which reports them; gfix prints only the counts. */
QString IndexFindings(const QString &path)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("fbsvcmgr"), {QStringLiteral("service_mgr"), QStringLiteral("user"), QStringLiteral("SYSDBA"),
                                          QStringLiteral("action_validate"), QStringLiteral("dbname"), path});
    if (!p.waitForFinished(120000))
        return {};
    QStringList lines;
    QString relation;
    for (const QString &l : QString::fromLocal8Bit(p.readAll()).split(u'\n')) {
        if (l.contains(QLatin1String("Relation ")) && !l.contains(QLatin1String(" is ok")))
            relation = l.section(QLatin1String("Relation "), 1).simplified();
        if (l.contains(QLatin1String("Error")) || l.contains(QLatin1String("corrupt")))
            lines << relation + QLatin1String(": ") + l.simplified();
    }
    return lines.join(QLatin1String("; "));
}

/**
 * Every live row of the written tables reached through each of their indexes: the rows an index
 * range over all keys finds, against the rows a natural scan finds. An index that lost the entry
 * of a live row finds fewer. Empty when every index agrees.
 */
QString LiveRowsMissingFromIndexes(const TTestDatabase &db)
{
    QSqlDatabase c = db.OpenOwner(QStringLiteral("indexes"));
    QStringList out;
    {
        QSqlQuery idx(c);
        idx.exec(QStringLiteral("SELECT TRIM(I.RDB$RELATION_NAME), TRIM(I.RDB$INDEX_NAME), TRIM(S.RDB$FIELD_NAME), F.RDB$FIELD_TYPE "
                                "FROM RDB$INDICES I JOIN RDB$INDEX_SEGMENTS S ON S.RDB$INDEX_NAME = I.RDB$INDEX_NAME AND S.RDB$FIELD_POSITION = 0 "
                                "JOIN RDB$RELATION_FIELDS RF ON RF.RDB$RELATION_NAME = I.RDB$RELATION_NAME AND RF.RDB$FIELD_NAME = S.RDB$FIELD_NAME "
                                "JOIN RDB$FIELDS F ON F.RDB$FIELD_NAME = RF.RDB$FIELD_SOURCE "
                                "WHERE I.RDB$RELATION_NAME IN ('SOLISUPRI', 'ITSOLISUPRI', 'HISTSOLISUPRI', 'NUMSOLISUPRI')"));
        while (idx.next()) {
            const QString table = idx.value(0).toString(), index = idx.value(1).toString(), column = idx.value(2).toString();
            const int type = idx.value(3).toInt();
            // The lowest key of the column's kind: every non-null key is at or above it.
            const QString lowest = type == 12 ? QStringLiteral("DATE '0001-01-01'")
                                 : type == 35 ? QStringLiteral("TIMESTAMP '0001-01-01 00:00:00'")
                                 : (type == 14 || type == 37) ? QStringLiteral("''") : QStringLiteral("-1e18");
            auto count = [&](const QString &sql) {
                QSqlQuery q(c);
                return q.exec(sql) && q.next() ? q.value(0).toLongLong() : -1;
            };
            const qint64 natural = count(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2 >= %3 PLAN (%1 NATURAL)").arg(table, column, lowest));
            const qint64 indexed = count(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2 >= %3 PLAN (%1 INDEX (%4))").arg(table, column, lowest, index));
            if (natural != indexed || natural < 0)
                out << QStringLiteral("%1 %2: %3 rows, %4 through the index").arg(table, index).arg(natural).arg(indexed);
        }
    }
    c.close();
    c = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("indexes"));
    return out.join(QLatin1String("; "));
}

/**
 * What gfix's index errors after a kill are. Firebird 3.0.11's validation asks an index entry of
 * every record that has a back version, and of a committed deleted one too; the garbage collector
 * removes a deleted chain's index entries before the chain itself, so a kill between the two
 * leaves garbage that the validation reports as "missing entries" (the engine's validation was
 * mended upstream for exactly this case). Now and then it also names a live row that every index
 * reaches. No entry is lost when every live row is found through every index and a sweep, which
 * collects the garbage, leaves the validation clean; anything else is a lost index entry. The
 * records named are told apart (garbage or live) in the finding.
 */
struct TIndexVerdict {
    bool NoEntryLost = false;
    QString Detail;
};

/** Which records the validation named as missing index entries a new transaction still sees
 *  (found by their key: relation and record number, as the engine of this platform lays them
 *  out in RDB$DB_KEY); the others are garbage. A record that cannot be looked up is reported
 *  with the error. `flagged`: how many records were named. */
QString FlaggedRecordsAlive(const TTestDatabase &db, const QString &findings, int *flagged)
{
    static const QRegularExpression re(QStringLiteral("(\\d+) \\(([A-Z0-9_$]+)\\):[^;]*missing entries for record (\\d+)"));
    QSet<QString> seen;
    QStringList alive;
    QSqlDatabase c = db.OpenOwner(QStringLiteral("flagged"));
    {
        for (auto it = re.globalMatch(findings); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            const uint relation = m.captured(1).toUInt();
            const QString table = m.captured(2);
            const quint64 record = m.captured(3).toULongLong();
            if (seen.contains(table + m.captured(3)))
                continue;
            seen.insert(table + m.captured(3));
            QByteArray key(8, 0);
            key[0] = char(relation & 0xff);
            key[1] = char(relation >> 8);
            key[2] = char(record >> 32);
            for (int b = 0; b < 4; ++b)
                key[4 + b] = char((record >> (8 * b)) & 0xff);
            QSqlQuery q(c);
            if (!q.exec(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE RDB$DB_KEY = x'%2'").arg(table, QString::fromLatin1(key.toHex()))) || !q.next())
                alive << QStringLiteral("%1 record %2: %3").arg(table).arg(record).arg(q.lastError().text());
            else if (q.value(0).toInt() != 0)
                alive << QStringLiteral("%1 record %2 is a live row").arg(table).arg(record);
        }
    }
    c.close();
    c = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("flagged"));
    *flagged = int(seen.size());
    return alive.join(QLatin1String("; "));
}

TIndexVerdict JudgeIndexErrors(const TTestDatabase &db, const QString &findings)
{
    TIndexVerdict v;
    int flagged = 0;
    const QString alive = FlaggedRecordsAlive(db, findings, &flagged);
    const QString missing = LiveRowsMissingFromIndexes(db);
    const QString sweep = RunGfix({QStringLiteral("-sweep"), QStringLiteral("-user"), QStringLiteral("SYSDBA"), db.Path()});
    const QString after = IntegrityProblems(db);
    // A live row the validation named is no lost entry when every index reaches every live row.
    v.NoEntryLost = flagged > 0 && !alive.contains(QLatin1String(": ")) && missing.isEmpty() && sweep.isEmpty()
             && !after.startsWith(QLatin1String("gfix"));
    v.Detail = QStringLiteral("%1; records named: %2, live rows among them: %3; live rows not reached through an index: %4; after a sweep: %5")
                   .arg(findings.isEmpty() ? QStringLiteral("(no detail)") : findings.left(300))
                   .arg(flagged)
                   .arg(alive.isEmpty() ? QStringLiteral("none") : alive, missing.isEmpty() ? QStringLiteral("none") : missing,
                        after.isEmpty() ? QStringLiteral("clean") : after.left(300));
    return v;
}

/**
 * Index errors alone are judged (JudgeIndexErrors): when they are garbage the validation of this
 * engine reports, `check` becomes "clean after a sweep" and the finding is returned; otherwise a
 * lost entry stays a problem in `check`, with what was found.
 */
QString Judged(const TTestDatabase &db, QString &check)
{
    const QStringList found = check.startsWith(QLatin1String("gfix: ")) ? check.mid(6).split(QLatin1String("; ")) : QStringList();
    if (db.Kind() != TTestDatabase::TKind::Firebird || found.isEmpty()
        || !std::all_of(found.cbegin(), found.cend(), [](const QString &f) { return f.startsWith(QLatin1String("Number of index page errors")); }))
        return {};
    const TIndexVerdict v = JudgeIndexErrors(db, IndexFindings(db.Path()));
    if (!v.NoEntryLost) {
        check += QLatin1String(" -- ") + v.Detail;
        return {};
    }
    const QString finding = check + QLatin1String(" -- ") + v.Detail;
    check = QStringLiteral("clean after a sweep");
    return finding;
}

}  // namespace

class TestFalhas : public QObject {
    Q_OBJECT

private slots:
    void killedDuringSaves_data()
    {
        QTest::addColumn<TTestDatabase::TKind>("kind");
        QTest::addColumn<bool>("deleting");
        for (auto k : TTestDatabase::Kinds()) {
            QTest::addRow("%s", qPrintable(TTestDatabase::KindName(k))) << k << false;
            QTest::addRow("%s deletions", qPrintable(TTestDatabase::KindName(k))) << k << true;
        }
    }

    void killedDuringSaves()
    {
        QFETCH(TTestDatabase::TKind, kind);
        QFETCH(bool, deleting);
        if (kind == TTestDatabase::TKind::Firebird && QStandardPaths::findExecutable(QStringLiteral("gfix")).isEmpty())
            QSKIP("gfix is not installed");
        const int kills = qEnvironmentVariableIntValue("KMR_KILLS") > 0 ? qEnvironmentVariableIntValue("KMR_KILLS") : Full() ? 20 : 3;
        const int writers = 6;
        TTestDatabase db(kind);
        QVERIFY2(db.IsValid(), qPrintable(db.ErrorString()));
        db.SetPasswords(QStringLiteral("senha-falha"));
        QStringList answered, deleted;
        QSet<QString> deletionTried;   // a deletion cut by a kill may or may not have been stored
        QStringList garbageRounds, brokenRounds;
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
                    for (int n = 0; !stop.load(); ++n) {
                        try {
                            const QString key = Save(*c, packets);
                            {
                                QMutexLocker lock(&mutex);
                                answered << key;
                            }
                            if (deleting && n % 2 == 1) {
                                {
                                    QMutexLocker lock(&mutex);
                                    deletionTried << key;
                                }
                                const Variant a = Call(*c, QStringLiteral("SetExclReemb"), {key.left(4), key.mid(4)});
                                if (a.IsArray() && a[0].ToString() == QLatin1String("OK")) {
                                    QMutexLocker lock(&mutex);
                                    deleted << key;
                                }
                            }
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
            // The file as the kill left it, before a server opens it again.
            QString now = IntegrityProblems(db);
            const QString g = Judged(db, now);
            if (!g.isEmpty())
                garbageRounds << QStringLiteral("kill %1: %2").arg(round + 1).arg(g);
            if (!now.startsWith(QLatin1String("clean")) && !now.isEmpty())
                brokenRounds << QStringLiteral("kill %1: %2").arg(round + 1).arg(now);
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
        const QSet<QString> storedKeys(stored.Keys.cbegin(), stored.Keys.cend()), deletedKeys(deleted.cbegin(), deleted.cend());
        QStringList missing, undeleted;
        for (const QString &k : answered)
            if (!storedKeys.contains(k) && !deletionTried.contains(k))
                missing << k;
        for (const QString &k : deleted)
            if (storedKeys.contains(k))
                undeleted << k;
        QString check = IntegrityProblems(db);
        QString garbage = Judged(db, check);
        const QString problems = check.startsWith(QLatin1String("clean")) ? QString() : check;
        qInfo("%s%s: %d kills during saves in %.1f s: %lld saves answered, %lld deleted, %d calls cut by a kill, %lld requests stored, "
              "%lld answered saves missing, %lld deletions undone, %lld half-written; integrity check after each kill: %lld with "
              "problems, %lld with index errors and no entry lost (the engine's validation of the killed file, clean after a sweep); at the end: %s",
              qPrintable(TTestDatabase::KindName(kind)), deleting ? " with deletions" : "", kills, wall.elapsed() / 1000.0,
              qint64(answered.size()), qint64(deleted.size()), unanswered, qint64(stored.Keys.size()), qint64(missing.size()),
              qint64(undeleted.size()), qint64(stored.Incomplete.size()), qint64(brokenRounds.size()), qint64(garbageRounds.size()),
              check.isEmpty() ? "clean" : qPrintable(check.left(900)));
        for (const QString &g : garbageRounds + (garbage.isEmpty() ? QStringList() : QStringList{QStringLiteral("end: ") + garbage}))
            qInfo("  %s", qPrintable(g.left(1500)));
        QVERIFY2(brokenRounds.isEmpty(), qPrintable(brokenRounds.join(QLatin1String(" | ")).left(3000)));
        QVERIFY2(missing.isEmpty(), qPrintable(missing.mid(0, 10).join(u' ')));
        QVERIFY2(undeleted.isEmpty(), qPrintable(undeleted.mid(0, 10).join(u' ')));
        QVERIFY2(stored.Incomplete.isEmpty(), qPrintable(stored.Incomplete.mid(0, 10).join(u' ')));
        QCOMPARE(QSet<QString>(answered.cbegin(), answered.cend()).size(), answered.size());
        // A save cut after its commit is there unanswered; a deletion cut after its commit is not.
        QVERIFY(stored.Keys.size() >= answered.size() - deletionTried.size());
        QVERIFY2(problems.isEmpty(), qPrintable(problems));
    }
};

QTEST_GUILESS_MAIN(TestFalhas)
#include "tst_falhas.moc"
