// The two dialects of the suite database describe one schema: both databases are made by the
// database tool, as kmr-dbtool makes them, and their catalogues (PRAGMA table_info on SQLite,
// RDB$RELATION_FIELDS with RDB$FIELDS on Firebird) must list the same tables with the same
// columns, types, sizes and nullability.
#include "DbTool.h"
#include "Printers.h"
#include "TestDatabases.h"
#include <QMap>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QtTest>

namespace {

// One column as "TYPE(size) [NOT NULL]" in the terms both dialects share: text sizes in
// characters; integers, doubles, dates, timestamps and long texts without a size.
using TCatalogue = QMap<QString, QMap<QString, QString>>;  // table -> column -> description

// Two columns count as equal exactly when these strings match, so whatever must be compared has to
// appear here. A size of 0 drops the parentheses: ("VARCHAR", 40, true) gives "VARCHAR(40) NOT
// NULL", ("INTEGER", 0, false) gives "INTEGER".
QString Describe(const QString &type, int size, bool notNull)
{
    return (size > 0 ? QStringLiteral("%1(%2)").arg(type).arg(size) : type) + (notNull ? QStringLiteral(" NOT NULL") : QString());
}

/** SQLite's declared types in the shared terms; empty for a declaration the mapping does not know. */
QString SqliteType(const QString &declared, int *size)
{
    // Anchored at both ends, so a VARCHAR without a length does not match and falls through to the
    // unknown case at the end.
    static const QRegularExpression sized(QStringLiteral("^(VARCHAR|CHAR)\\s*\\(\\s*(\\d+)\\s*\\)$"),
                                          QRegularExpression::CaseInsensitiveOption);
    const QString d = declared.trimmed().toUpper();
    *size = 0;
    if (const QRegularExpressionMatch m = sized.match(d); m.hasMatch()) {
        *size = m.captured(2).toInt();
        return m.captured(1);
    }
    if (d == QLatin1String("INTEGER") || d == QLatin1String("INT"))
        return QStringLiteral("INTEGER");
    if (d == QLatin1String("BIGINT"))
        return QStringLiteral("BIGINT");
    if (d == QLatin1String("SMALLINT"))
        return QStringLiteral("SMALLINT");
    if (d == QLatin1String("DOUBLE") || d == QLatin1String("DOUBLE PRECISION") || d == QLatin1String("REAL"))
        return QStringLiteral("DOUBLE");
    if (d == QLatin1String("DATE") || d == QLatin1String("TIMESTAMP") || d == QLatin1String("TIME"))
        return d;
    if (d == QLatin1String("TEXT"))
        return QStringLiteral("TEXT");
    if (d == QLatin1String("BLOB"))
        return QStringLiteral("BLOB");
    // An unknown declaration keeps its text behind a question mark, so "NVARCHAR(20)" becomes
    // "?NVARCHAR(20)". The test rejects that prefix and prints the text.
    return QStringLiteral("?") + d;
}

/** Firebird's field types (RDB$FIELD_TYPE) in the shared terms. */
QString FirebirdType(int type, int subType, int scale)
{
    // Firebird stores NUMERIC and DECIMAL as scaled integers. This check comes before the switch
    // because a NUMERIC(9,2) column, type 8 with scale -2, would otherwise pass as a plain
    // INTEGER.
    if (scale != 0)
        return QStringLiteral("NUMERIC?");
    switch (type) {
    case 7: return QStringLiteral("SMALLINT");
    case 8: return QStringLiteral("INTEGER");
    case 16: return QStringLiteral("BIGINT");
    // Single and double precision both become DOUBLE, just as REAL and DOUBLE do on the SQLite
    // side, so a difference in precision alone is not reported.
    case 10:
    case 27: return QStringLiteral("DOUBLE");
    case 12: return QStringLiteral("DATE");
    case 13: return QStringLiteral("TIME");
    case 35: return QStringLiteral("TIMESTAMP");
    case 14: return QStringLiteral("CHAR");
    case 37: return QStringLiteral("VARCHAR");
    case 261: return subType == 1 ? QStringLiteral("TEXT") : QStringLiteral("BLOB");
    }
    return QStringLiteral("?%1").arg(type);
}

// Adds to the catalogue table by table. On failure it returns false with the driver's text in
// error, and out may already hold the tables read before.
bool ReadSqlite(QSqlDatabase &db, TCatalogue &out, QString &error)
{
    QSqlQuery tables(db);
    // SQLite's internal tables, such as sqlite_sequence, have no Firebird counterpart and would
    // show up as differences.
    if (!tables.exec(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'"))) {
        error = tables.lastError().text();
        return false;
    }
    while (tables.next()) {
        const QString table = tables.value(0).toString().toUpper();
        QSqlQuery cols(db);
        if (!cols.exec(QStringLiteral("PRAGMA table_info(\"%1\")").arg(tables.value(0).toString()))) {
            error = cols.lastError().text();
            return false;
        }
        auto &columns = out[table];
        // The pk value is the column's place in the primary key, counted from 1, so the second
        // column of a composite key has 2. Hence the test against 0 rather than for 1.
        while (cols.next()) {
            int size = 0;
            const QString type = SqliteType(cols.value(QStringLiteral("type")).toString(), &size);
            // A primary-key column is NOT NULL on Firebird whatever its declaration says.
            const bool notNull = cols.value(QStringLiteral("notnull")).toInt() != 0 || cols.value(QStringLiteral("pk")).toInt() != 0;
            columns[cols.value(QStringLiteral("name")).toString().toUpper()] = Describe(type, size, notNull);
        }
    }
    return true;
}

bool ReadFirebird(QSqlDatabase &db, TCatalogue &out, QString &error)
{
    QSqlQuery q(db);
    // TRIM removes the blank padding of the catalogue's name columns, without which no key would
    // match. The length is taken in characters, not bytes, and a column without its own null flag
    // takes that of its domain. System tables and views are left out, as the SQLite query lists
    // tables only.
    const QString sql = QStringLiteral(
        "SELECT TRIM(rf.RDB$RELATION_NAME), TRIM(rf.RDB$FIELD_NAME), f.RDB$FIELD_TYPE, "
        "       COALESCE(f.RDB$FIELD_SUB_TYPE, 0), COALESCE(f.RDB$FIELD_SCALE, 0), "
        "       COALESCE(f.RDB$CHARACTER_LENGTH, 0), COALESCE(rf.RDB$NULL_FLAG, f.RDB$NULL_FLAG, 0) "
        "FROM RDB$RELATION_FIELDS rf "
        "JOIN RDB$RELATIONS r ON r.RDB$RELATION_NAME = rf.RDB$RELATION_NAME "
        "JOIN RDB$FIELDS f ON f.RDB$FIELD_NAME = rf.RDB$FIELD_SOURCE "
        "WHERE COALESCE(r.RDB$SYSTEM_FLAG, 0) = 0 AND r.RDB$VIEW_BLR IS NULL");
    if (!q.exec(sql)) {
        error = q.lastError().text();
        return false;
    }
    while (q.next()) {
        const QString type = FirebirdType(q.value(2).toInt(), q.value(3).toInt(), q.value(4).toInt());
        // Only character types carry a size; the rest pass 0 so that they read the same as
        // SQLite's unsized declarations.
        const bool text = type == QLatin1String("VARCHAR") || type == QLatin1String("CHAR");
        out[q.value(0).toString()][q.value(1).toString()] =
            Describe(type, text ? q.value(5).toInt() : 0, q.value(6).toInt() != 0);
    }
    return true;
}

/** Every difference between the catalogues, one line each ("" when they agree). */
QStringList Differences(const TCatalogue &sqlite, const TCatalogue &firebird)
{
    QStringList out;
    // The union of both key sets is walked, so a table missing from either side is noticed.
    // Sorting keeps the report in a stable order.
    QStringList tables = sqlite.keys() + firebird.keys();
    tables.removeDuplicates();
    tables.sort();
    for (const QString &t : std::as_const(tables)) {
        // A missing table gets one line, instead of one for each of its columns.
        if (!sqlite.contains(t) || !firebird.contains(t)) {
            out << QStringLiteral("table %1 only on %2").arg(t, sqlite.contains(t) ? QStringLiteral("SQLite") : QStringLiteral("Firebird"));
            continue;
        }
        const auto &a = sqlite[t];
        const auto &b = firebird[t];
        QStringList cols = a.keys() + b.keys();
        cols.removeDuplicates();
        cols.sort();
        // A column absent on one side yields an empty string, which Describe does not produce for
        // the types mapped above, so it counts as a difference and prints as "(none)".
        for (const QString &c : std::as_const(cols))
            if (a.value(c) != b.value(c))
                out << QStringLiteral("%1.%2: SQLite %3, Firebird %4")
                           .arg(t, c, a.value(c, QStringLiteral("(none)")), b.value(c, QStringLiteral("(none)")));
    }
    return out;
}

} // namespace

class TstSchema : public QObject {
    Q_OBJECT

private slots:
    void bothDialectsDeclareTheSameColumns()
    {
        QString why;
        // Without embedded Firebird the test fails instead of being skipped, since there would be
        // nothing to compare against.
        QVERIFY2(DbTool::FirebirdAvailable(&why), qPrintable(QStringLiteral("embedded Firebird is needed here: ") + why));
        TTestDatabase sqliteDb(TTestDatabase::TKind::SQLite, false);
        TTestDatabase firebirdDb(TTestDatabase::TKind::Firebird, false);
        QVERIFY2(sqliteDb.IsValid(), qPrintable(sqliteDb.ErrorString()));
        QVERIFY2(firebirdDb.IsValid(), qPrintable(firebirdDb.ErrorString()));

        TCatalogue a, b;
        QString error;
        {
            // The handle lives in its own block because Qt requires every QSqlDatabase copy and
            // query on a connection to be gone before removeDatabase is called. The reader's
            // queries end when it returns.
            QSqlDatabase db = sqliteDb.OpenOwner(QStringLiteral("schema.sqlite"));
            QVERIFY2(db.isOpen(), qPrintable(db.lastError().text()));
            QVERIFY2(ReadSqlite(db, a, error), qPrintable(error));
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("schema.sqlite"));
        {
            QSqlDatabase db = firebirdDb.OpenOwner(QStringLiteral("schema.firebird"));
            QVERIFY2(db.isOpen(), qPrintable(db.lastError().text()));
            QVERIFY2(ReadFirebird(db, b, error), qPrintable(error));
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("schema.firebird"));

        // Something was read at all, and the mapping knows every declared type.
        QVERIFY(a.size() > 10);
        // Two empty catalogues would agree with each other. Checking one side is enough, as a
        // shortfall on the other appears in the differences.
        QVERIFY(a.contains(QStringLiteral("SOLISUPRI")));
        for (const auto &cols : std::as_const(a))
            for (const QString &d : cols)
                QVERIFY2(!d.startsWith(u'?'), qPrintable(d));
        // Unknown types are ruled out before comparing, because equal markers on both sides would
        // pass as agreement. "NUMERIC?" carries its mark at the end, so it needs a check of its
        // own.
        for (const auto &cols : std::as_const(b))
            for (const QString &d : cols)
                QVERIFY2(!d.startsWith(u'?') && !d.startsWith(QLatin1String("NUMERIC?")), qPrintable(d));
        const QStringList diff = Differences(a, b);
        QVERIFY2(diff.isEmpty(), qPrintable(diff.join(u'\n')));
    }
};

QTEST_GUILESS_MAIN(TstSchema)
#include "tst_schema.moc"
