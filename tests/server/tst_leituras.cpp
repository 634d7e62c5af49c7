// The list reads answered as data packets: on SQLite, the database's own API and the Qt driver
// write the same bytes for the same rows, odd stored values included; the packets decode back.
#include "DataPacket.h"
#include "ReembSupri.h"
#include "Store.h"
#include "TestDatabases.h"
#include <QSqlError>
#include <QSqlQuery>
#include <QtTest>
#include <memory>

class tst_Leituras : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void bothReadPathsWriteTheSameBytes_data();
    void bothReadPathsWriteTheSameBytes();

private:
    std::unique_ptr<TTestDatabase> m_db;
};

void tst_Leituras::initTestCase()
{
    m_db = std::make_unique<TTestDatabase>(TTestDatabase::TKind::SQLite);
    QVERIFY2(m_db->IsValid(), qPrintable(m_db->ErrorString()));
    QSqlDatabase db = m_db->OpenOwner(QStringLiteral("pacotes-owner"));
    {
        QSqlQuery q(db);
        // Values a hand-edited or migrated database may hold: column affinities let SQLite keep
        // them as they came (text in a number column, a number and a time in date columns, bytes
        // and a text that is not UTF-8 in text columns).
        const char *updates[] = {
            "UPDATE SOLISUPRI SET DSOBSSOLISUP = 'Ação é ótima: 日本語, emoji 😀, ß', NMFANTCLIE = '', CDCLIENTE = 12345 "
            "WHERE rowid = (SELECT MIN(rowid) FROM SOLISUPRI)",
            "UPDATE SOLISUPRI SET VRAPROVADOSUP = 'abc', DTINIUTILIZASUP = 20240105, DTFINUTILIZASUP = '2024-02-30', "
            "DTAPROVSOLISUP = '2024-01-05 10:00:00', NRPROPOSFAS = 2.5 WHERE rowid = (SELECT MIN(rowid) + 1 FROM SOLISUPRI)",
            "UPDATE SOLISUPRI SET CDCLIENTE = X'C328', DSOBSSOLISUP = CAST(X'61C3286200' AS TEXT), NMFANTCLIE = 1e20, "
            "VRAPROVADOSUP = '12.5' WHERE rowid = (SELECT MIN(rowid) + 2 FROM SOLISUPRI)",
        };
        for (const char *u : updates)
            QVERIFY2(q.exec(QString::fromUtf8(u)), qPrintable(q.lastError().text()));
    }
    db.close();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("pacotes-owner"));
}

void tst_Leituras::bothReadPathsWriteTheSameBytes_data()
{
    QTest::addColumn<QStringList>("strings");
    QTest::addRow("every request") << QStringList(6);
    QTest::addRow("pending and approved") << QStringList{QString(), QString(), QString(), QStringLiteral("P_A_"), QString(), QString()};
    QTest::addRow("no request") << QStringList{QStringLiteral("'ZZZ'"), QString(), QString(), QString(), QString(), QString()};
}

void tst_Leituras::bothReadPathsWriteTheSameBytes()
{
    QFETCH(QStringList, strings);
    TServerConfig direct = m_db->Config();
    TServerConfig viaQt = direct;
    viaQt.DirectSqliteReads = false;
    TReembSupriObject a(std::make_shared<TStore>(direct)), b(std::make_shared<TStore>(viaQt));
    const QList<TDateTime> dates(6);
    const Variant listA = a.GetReembSupri(strings, dates), listB = b.GetReembSupri(strings, dates);
    QCOMPARE(listA.VarType(), TVarType::varBytes);
    QCOMPARE(listA.ToBytes(), listB.ToBytes());
    // Twice: the kept statement is reset and bound afresh.
    QCOMPARE(a.GetReembSupri(strings, dates).ToBytes(), listA.ToBytes());

    const TDataPacket p = TDataPacket::FromVariant(listA);
    QCOMPARE(TDataPacket::Decode(p.Encode()), p);
    const int fili = p.FieldIndex(QStringLiteral("CDFILISOLI")), nr = p.FieldIndex(QStringLiteral("NRSOLISUPRI"));
    for (const TPacketRow &row : p.Rows) {
        const QString f = row.Current.StringAt(fili), n = row.Current.StringAt(nr);
        QCOMPARE(a.GetItens(f, n).ToBytes(), b.GetItens(f, n).ToBytes());
    }
    if (strings.at(0).isEmpty()) {
        QVERIFY(p.Rows.size() >= 3);
        const int obs = p.FieldIndex(QStringLiteral("DSOBSSOLISUP"));
        bool unicode = false;
        for (const TPacketRow &row : p.Rows)
            unicode |= row.Current.StringAt(obs) == QStringLiteral("Ação é ótima: 日本語, emoji 😀, ß");
        QVERIFY(unicode);
    } else if (strings.at(0) == QLatin1String("'ZZZ'")) {
        QCOMPARE(p.Rows.size(), 0);
    }
}

QTEST_GUILESS_MAIN(tst_Leituras)
#include "tst_leituras.moc"
