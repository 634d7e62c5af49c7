/*
 * Runs one SELECT with named parameters on whichever database is connected and keeps the whole
 * result in an in-memory client data set. Open chooses the text for the database kind,
 * parseStatement turns each ":NAME" into "?", the parameters are bound as text, and the rows read
 * back are converted to the kinds of the data fields and handed to Query as one packet. An
 * exception on that path drops the statement, the data and the made fields together, so no
 * half-loaded state remains. RegisterSQLiteFunctions stands apart: it gives an open SQLite
 * connection the NVL and TO_NUMBER that Oracle texts use.
 */
#include "ADOIBQuery.h"
#include "SysUtils.h"

#include <QDateTime>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>
#include <limits>
#include <sqlite3.h>

using Kalvora::TDBKind;

namespace {

// ---------------------------------------------------------------------------------------------
// Statement text: parameters and the read-only check

struct TParsedStatement {
    QString Text;          // ":NAME" replaced by "?"
    QStringList Names;     // one per "?", in order
    // True when the first word is SELECT and nothing but blanks and comments follows a ';'. Open
    // refuses any other text, including one that starts with WITH.
    bool SelectOnly = false;
};

// A digit cannot start a name, so the colon in 10:30 is copied as it stands and does not become a
// parameter.
bool isNameStart(QChar c) { return c.isLetter() || c == QLatin1Char('_'); }
bool isNameChar(QChar c) { return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('$'); }

/** Walks the text once, skipping literals, quoted names and comments. */
TParsedStatement parseStatement(const QString &sql)
{
    TParsedStatement p;
    p.Text.reserve(sql.size());
    QString firstWord;
    bool sawCode = false;          // anything but blanks, comments and '(' seen
    bool afterTerminator = false;  // a ';' outside literals was seen
    bool codeAfterTerminator = false;
    const qsizetype n = sql.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = sql[i];
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            // Literals and quoted names are copied whole, so a ':' or ';' inside them is neither a
            // parameter nor a terminator. One that is never closed runs to the end of the text.
            const qsizetype start = i++;
            while (i < n) {
                if (sql[i] == c) {
                    // In 'O''Brien' the two inner quotes are stepped over as a pair and the
                    // literal goes on to the last quote.
                    if (i + 1 < n && sql[i + 1] == c) { i += 2; continue; }   // doubled quote
                    ++i;
                    break;
                }
                ++i;
            }
            p.Text += QStringView(sql).mid(start, i - start);
            sawCode = true;
            codeAfterTerminator = codeAfterTerminator || afterTerminator;
            continue;
        }
        if (c == QLatin1Char('-') && i + 1 < n && sql[i + 1] == QLatin1Char('-')) {
            // The comment stops before the newline, which the next turn copies as an ordinary
            // blank. Comments do not set sawCode, so a SELECT may follow them.
            const qsizetype start = i;
            while (i < n && sql[i] != QLatin1Char('\n'))
                ++i;
            p.Text += QStringView(sql).mid(start, i - start);
            continue;
        }
        if (c == QLatin1Char('/') && i + 1 < n && sql[i + 1] == QLatin1Char('*')) {
            const qsizetype start = i;
            const qsizetype end = sql.indexOf(QLatin1String("*/"), i + 2);
            // An unclosed block comment takes the rest of the text.
            i = end < 0 ? n : end + 2;
            p.Text += QStringView(sql).mid(start, i - start);
            continue;
        }
        // The check on the previous character leaves a double colon alone: in A::INT the first ':'
        // is not followed by a name start and the second has a ':' before it, so both are copied.
        if (c == QLatin1Char(':') && i + 1 < n && isNameStart(sql[i + 1])
            && !(i > 0 && sql[i - 1] == QLatin1Char(':'))) {
            qsizetype j = i + 1;
            while (j < n && isNameChar(sql[j]))
                ++j;
            // A repeated name is listed again, since each "?" needs its own value: "A = :X OR B =
            // :X" gives "A = ? OR B = ?" with Names X, X.
            p.Names << sql.mid(i + 1, j - i - 1);
            p.Text += QLatin1Char('?');
            i = j;
            sawCode = true;
            codeAfterTerminator = codeAfterTerminator || afterTerminator;
            continue;
        }
        if (c == QLatin1Char(';')) {
            afterTerminator = true;
        } else if (!c.isSpace()) {
            if (!sawCode && c == QLatin1Char('(')) {
                // a parenthesised SELECT: still looking for the first word
            } else {
                // The first word is taken at the first code character that is not '('. If that
                // character cannot be part of a name, the word stays empty and the text does not
                // count as a SELECT.
                if (!sawCode) {
                    qsizetype j = i;
                    while (j < n && isNameChar(sql[j]))
                        ++j;
                    firstWord = sql.mid(i, j - i);
                }
                sawCode = true;
                codeAfterTerminator = codeAfterTerminator || afterTerminator;
            }
        }
        p.Text += c;
        ++i;
    }
    // "SELECT 1;" passes, because only blanks or comments may follow the ';'. "SELECT 1; DELETE
    // FROM T" fails, because code was seen after it.
    p.SelectOnly = firstWord.compare(QLatin1String("SELECT"), Qt::CaseInsensitive) == 0 && !codeAfterTerminator;
    return p;
}

QString sqlErrorText(const QSqlError &e)
{
    const QString t = e.text().trimmed();
    return t.isEmpty() ? QStringLiteral("erro desconhecido do banco de dados") : t;
}

// ---------------------------------------------------------------------------------------------
// Values from the driver into the fields' kinds

bool isIntegerType(int id)
{
    return id == QMetaType::Int || id == QMetaType::UInt || id == QMetaType::Short || id == QMetaType::UShort
           || id == QMetaType::LongLong || id == QMetaType::ULongLong || id == QMetaType::Char
           || id == QMetaType::SChar || id == QMetaType::UChar || id == QMetaType::Long || id == QMetaType::ULong;
}

bool isFloatType(int id) { return id == QMetaType::Double || id == QMetaType::Float; }

/** A number as the database writes it in a text: C notation, no grouping. */
bool parseDbNumber(const QString &text, double &out)
{
    bool ok = false;
    out = QLocale::c().toDouble(text.trimmed(), &ok);
    return ok;
}

// Tries ISO date and time, then the form with a blank between date and time, then a bare date such
// as "2024-01-31". When ok comes back false the returned value is only a default and must not be
// used.
TDateTime parseDbDateTime(const QString &text, bool &ok)
{
    const QString t = text.trimmed();
    QDateTime dt = QDateTime::fromString(t, Qt::ISODateWithMs);
    if (!dt.isValid())
        dt = QDateTime::fromString(t, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (dt.isValid()) {
        ok = true;
        return TDateTime::FromQDateTime(dt);
    }
    const QDate d = QDate::fromString(t, Qt::ISODate);
    ok = d.isValid();
    return ok ? TDateTime::FromQDate(d) : TDateTime();
}

// First step of the conversion: brings the driver's many types down to the few that Variant holds,
// without looking at the field. Types not handled here, texts among them, go through as strings.
Variant fromDriver(const QVariant &v)
{
    if (v.isNull() || !v.isValid())
        return Variant::Null();
    const int id = v.metaType().id();
    if (id == QMetaType::Bool)
        return Variant(v.toBool());
    if (isIntegerType(id)) {
        const qint64 i = v.toLongLong();
        // Integers take the narrower kind when they fit: 5 becomes an int, 3000000000 stays a
        // 64-bit value.
        if (i >= std::numeric_limits<qint32>::min() && i <= std::numeric_limits<qint32>::max())
            return Variant(int(i));
        return Variant(i);
    }
    if (isFloatType(id))
        return Variant(v.toDouble());
    if (id == QMetaType::QDate)
        return Variant(TDateTime::FromQDate(v.toDate()));
    if (id == QMetaType::QDateTime)
        return Variant(TDateTime::FromQDateTime(v.toDateTime()));
    if (id == QMetaType::QTime) {
        const QTime t = v.toTime();
        // A time becomes a fraction of a day: 06:00 is 21600000 ms, and divided by 86400000 that
        // gives 0.25.
        return Variant(TDateTime(t.msecsSinceStartOfDay() / 86400000.0));
    }
    if (id == QMetaType::QByteArray)
        return Variant(v.toByteArray());
    return Variant(v.toString());
}

/** A driver value as the field `f` stores it. */
Variant toFieldKind(const QVariant &raw, const TField *f)
{
    const Variant v = fromDriver(raw);
    // Null is valid for every field kind, so it passes before any conversion can refuse it.
    if (v.IsNull())
        return v;
    const TVarType vt = v.VarType();
    // Only builds the exception, with the field's name and the raw value in it; the caller throws
    // it.
    const auto notA = [&](const char *what) {
        return EConvertError(QStringLiteral("Campo '%1': o valor '%2' do banco de dados não é %3.")
                                 .arg(f->FieldName(), raw.toString(), QLatin1String(what)));
    };
    switch (f->DataType()) {
    case TFieldType::ftString:
    case TFieldType::ftFixedChar: {
        QString s = vt == TVarType::varBytes ? QString::fromUtf8(v.ToBytes()) : v.ToString();
        // Size counts characters and 0 means no limit: with Size 3, "ABCDE" is stored as "ABC" and
        // no error is raised.
        if (f->Size() > 0 && s.size() > f->Size())
            s.truncate(f->Size());
        return Variant(s);
    }
    case TFieldType::ftFloat: {
        // Numbers can arrive as text, and the text is read in C notation whatever the user's
        // locale, so "1.5" is one and a half.
        if (vt == TVarType::varString) {
            double d = 0;
            if (!parseDbNumber(v.ToString(), d))
                throw notA("um número");
            return Variant(d);
        }
        if (vt == TVarType::varBytes)
            throw notA("um número");
        return Variant(v.ToDouble());
    }
    case TFieldType::ftInteger:
    case TFieldType::ftLargeint: {
        qint64 i = 0;
        if (vt == TVarType::varString) {
            double d = 0;
            // A text with a zero fraction still counts as whole: "12.0" gives 12, while "12.5"
            // differs from its truncated value 12 and is refused.
            if (!parseDbNumber(v.ToString(), d) || d != double(qint64(d)))
                throw notA("um número inteiro");
            i = qint64(d);
        } else if (vt == TVarType::varBytes) {
            throw notA("um número inteiro");
        } else {
            i = v.ToInt64();
        }
        if (f->DataType() == TFieldType::ftInteger) {
            // The value is refused rather than wrapped: 3000000000 throws for ftInteger but is
            // kept for ftLargeint.
            if (i < std::numeric_limits<qint32>::min() || i > std::numeric_limits<qint32>::max())
                throw notA("um número inteiro de 32 bits");
            return Variant(int(i));
        }
        return Variant(i);
    }
    case TFieldType::ftDateTime: {
        if (vt == TVarType::varString) {
            bool ok = false;
            const TDateTime dt = parseDbDateTime(v.ToString(), ok);
            if (!ok)
                throw notA("uma data");
            return Variant(dt);
        }
        if (vt == TVarType::varBytes)
            throw notA("uma data");
        return Variant(v.ToDateTime());
    }
    case TFieldType::ftBoolean:
        return Variant(v.ToBool());
    case TFieldType::ftUnknown:
        // A field without a kind of its own takes the value as fromDriver made it.
        break;
    }
    return v;
}

// ---------------------------------------------------------------------------------------------
// SQLite functions of the Oracle texts

void sqliteNvl(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    // Only a real SQL null is replaced; an empty text is returned as it is. The chosen argument
    // keeps its own SQLite type.
    sqlite3_result_value(ctx, sqlite3_value_type(argv[0]) == SQLITE_NULL ? argv[1] : argv[0]);
}

/** Strict decimal number: sign, digits with one optional point, optional exponent. */
bool isDecimalNumber(const QByteArray &t, bool &integral)
{
    qsizetype i = 0;
    const qsizetype n = t.size();
    if (i < n && (t[i] == '+' || t[i] == '-'))
        ++i;
    qsizetype digits = 0;
    while (i < n && t[i] >= '0' && t[i] <= '9') { ++i; ++digits; }
    // Stays true only for a sign and digits, so "12" is integral while "12.", "1.5" and "1e3" are
    // not. It has a meaning only when the function returns true.
    integral = true;
    if (i < n && t[i] == '.') {
        integral = false;
        ++i;
        while (i < n && t[i] >= '0' && t[i] <= '9') { ++i; ++digits; }
    }
    // One digit on either side of the point is enough: "1." and ".5" pass, "." and "+" do not.
    if (digits == 0)
        return false;
    if (i < n && (t[i] == 'e' || t[i] == 'E')) {
        integral = false;
        ++i;
        if (i < n && (t[i] == '+' || t[i] == '-'))
            ++i;
        qsizetype exp = 0;
        while (i < n && t[i] >= '0' && t[i] <= '9') { ++i; ++exp; }
        if (exp == 0)
            return false;
    }
    // Anything left over, such as the "x" in "12x", makes the text invalid.
    return i == n;
}

// Null stays null and numbers pass through unchanged. Text is converted, and a text that is no
// number, like a blob, raises an SQL error that makes the running statement fail.
void sqliteToNumber(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    switch (sqlite3_value_type(argv[0])) {
    case SQLITE_NULL:
        sqlite3_result_null(ctx);
        return;
    case SQLITE_INTEGER:
    case SQLITE_FLOAT:
        sqlite3_result_value(ctx, argv[0]);
        return;
    case SQLITE_TEXT: {
        const auto *txt = reinterpret_cast<const char *>(sqlite3_value_text(argv[0]));
        // The text is fetched before its length, since fetching it may convert the value and
        // change the byte count. QByteArray then makes its own copy.
        const QByteArray t = QByteArray(txt, sqlite3_value_bytes(argv[0])).trimmed();
        if (t.isEmpty()) {   // Oracle reads the empty text as null
            sqlite3_result_null(ctx);
            return;
        }
        bool integral = false;
        if (isDecimalNumber(t, integral)) {
            bool ok = false;
            if (integral) {
                const qlonglong i = t.toLongLong(&ok);
                // Whole numbers stay 64-bit integers and so keep every digit. One that does not
                // fit, such as 9223372036854775808, falls through and is returned as a double.
                if (ok) {
                    sqlite3_result_int64(ctx, i);
                    return;
                }
            }
            const double d = t.toDouble(&ok);
            if (ok) {
                sqlite3_result_double(ctx, d);
                return;
            }
        }
        const QByteArray msg = "TO_NUMBER: '" + t.left(40) + "' não é um número válido";
        // SQLite copies the message, so the local buffer may go away afterwards.
        sqlite3_result_error(ctx, msg.constData(), int(msg.size()));
        return;
    }
    default:
        sqlite3_result_error(ctx, "TO_NUMBER: valor binário não é um número", -1);
        return;
    }
}

} // namespace

// SQLite keeps such functions per connection, so this has to be called for each connection after
// it is opened, and again after a reopen. On failure it returns false and, if `error` is given,
// puts the reason there.
bool RegisterSQLiteFunctions(const QSqlDatabase &db, QString *error)
{
    const auto fail = [error](const QString &text) {
        if (error)
            *error = text;
        return false;
    };
    if (!db.isOpen() || !db.driver())
        return fail(QStringLiteral("conexão SQLite fechada"));
    const QVariant h = db.driver()->handle();
    // The type name must match before the cast below, which reads the variant's storage as a
    // pointer to sqlite3.
    if (!h.isValid() || qstrcmp(h.typeName(), "sqlite3*") != 0)
        return fail(QStringLiteral("a conexão não é SQLite"));
    sqlite3 *handle = *static_cast<sqlite3 *const *>(h.constData());
    if (!handle)
        return fail(QStringLiteral("conexão SQLite sem identificador"));
    // Deterministic tells SQLite that equal arguments give equal results, so it may reuse a result
    // instead of calling again. Both functions depend on their arguments alone.
    const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC;
    if (sqlite3_create_function_v2(handle, "NVL", 2, flags, nullptr, sqliteNvl, nullptr, nullptr, nullptr) != SQLITE_OK
        || sqlite3_create_function_v2(handle, "TO_NUMBER", 1, flags, nullptr, sqliteToNumber, nullptr, nullptr, nullptr)
               != SQLITE_OK)
        return fail(QString::fromUtf8(sqlite3_errmsg(handle)));
    return true;
}

// ---------------------------------------------------------------------------------------------
// TADOIBParam

void TADOIBParam::SetValue(const Variant &v)
{
    // Every value is held as text, in a form that does not depend on the locale. An array or byte
    // value throws before m_text is touched, so the earlier value stays.
    switch (v.VarType()) {
    case TVarType::varEmpty:
    case TVarType::varNull:
        m_text.clear();
        break;
    case TVarType::varString:
        m_text = v.ToString();
        break;
    case TVarType::varBoolean:
        m_text = v.ToBool() ? QStringLiteral("1") : QStringLiteral("0");
        break;
    case TVarType::varInteger:
    case TVarType::varInt64:
        m_text = QString::number(v.ToInt64());
        break;
    case TVarType::varDouble:
        // The shortest form that reads back as the same double: 0.1 becomes "0.1", without a tail
        // of rounding digits.
        m_text = QString::number(v.ToDouble(), 'g', QLocale::FloatingPointShortest);
        break;
    case TVarType::varDate: {
        const TDateTime dt = v.ToDateTime();
        // The time is written only when there is one: "2024-01-31" for a plain date, "2024-01-31
        // 08:30:00" otherwise. Milliseconds are not written.
        m_text = dt.HasTime() ? dt.ToQDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                              : dt.ToQDate().toString(Qt::ISODate);
        break;
    }
    case TVarType::varArray:
    case TVarType::varBytes:
        throw EVariantError(QStringLiteral("Parâmetro '%1': um variante do tipo %2 não pode ser texto.")
                                .arg(m_name, v.DebugString()));
    }
}

Variant TADOIBParam::Value() const
{
    // An empty text and null are one and the same here, so a parameter set to "" is bound as null,
    // as Oracle treats it.
    return m_text.isEmpty() ? Variant::Null() : Variant(m_text);
}

// ---------------------------------------------------------------------------------------------
// Fields

TADOIBStringField::TADOIBStringField(TADOIBQuery *query, const QString &fieldName, int size, bool fixedChar)
    : TStringField(query->Query, fieldName, size, fixedChar)
{
}

// Like the string field, it is attached to the inner data set Query, whose fields DataFields looks
// through when the query opens.
TADOIBFloatField::TADOIBFloatField(TADOIBQuery *query, const QString &fieldName)
    : TFloatField(query->Query, fieldName)
{
}

// ---------------------------------------------------------------------------------------------
// TADOIBQuery

TADOIBQuery::TADOIBQuery(QObject *owner, const QString &name)
    : QObject(owner), Query(new TClientDataSet(this, QStringLiteral("Query")))
{
    setObjectName(name);
}

TADOIBQuery::~TADOIBQuery()
{
    // The made fields are deleted while Query still exists; as a child object, Query itself goes
    // only in the QObject destructor.
    Close();
    DropStatement();
}

TDBConnection *TADOIBQuery::Connection() const
{
    // m_connectionsSet is shared by both setters. After SetConnection or SetDatabase, neither
    // getter falls back to dtmDBGeral, and the one that was not set returns its own member as it
    // stands.
    if (m_connectionsSet)
        return m_connection;
    return dtmDBGeral ? dtmDBGeral->adcGeral : nullptr;
}

void TADOIBQuery::SetConnection(TDBConnection *connection)
{
    // Rows and made fields belong to the old connection, so they go first. The prepared statement
    // may stay, because PrepareStatement compares connections before using it again.
    Close();
    m_connection = connection;
    m_connectionsSet = true;
}

TDBConnection *TADOIBQuery::Database() const
{
    if (m_connectionsSet)
        return m_database;
    return dtmDBGeral ? dtmDBGeral->dtbGeral : nullptr;
}

void TADOIBQuery::SetDatabase(TDBConnection *database)
{
    Close();
    m_database = database;
    m_connectionsSet = true;
}

TDBTransaction *TADOIBQuery::Transaction() const
{
    if (m_transaction)
        return m_transaction;
    // The shared transaction is offered only while the shared connections are in use too; a query
    // with its own connection gets null unless a transaction was set.
    return dtmDBGeral && !m_connectionsSet ? dtmDBGeral->ibtGeral : nullptr;
}

void TADOIBQuery::SetTransaction(TDBTransaction *transaction)
{
    m_transaction = transaction;
}

TDBConnection *TADOIBQuery::ActiveConnection() const
{
    TDBConnection *db = Database();
    // The database connection wins when it is configured; otherwise the other one is used, which
    // may be null.
    if (db && db->Configured())
        return db;
    return Connection();
}

Kalvora::TDBKind TADOIBQuery::DatabaseKind() const
{
    if (TDBConnection *c = ActiveConnection())
        return c->Kind();
    return Kalvora::DBKind();
}

QString TADOIBQuery::StatementFor(TDBKind kind) const
{
    const QStringList *specific = nullptr;
    switch (kind) {
    case TDBKind::Oracle:
    case TDBKind::SQLite:   // runs the Oracle texts with NVL and TO_NUMBER registered
        specific = &SQL_ORACLE;
        break;
    case TDBKind::MSSQL:
        specific = &SQL_MSSQL;
        break;
    case TDBKind::InterBase:
        specific = &SQL_IB;
        break;
    }
    const QString text = specific ? specific->join(QLatin1Char('\n')) : QString();
    // A text for one kind that is blank gives way to the common SQL text. Lines are joined with
    // newlines, so a "--" comment ends with its own line. The result can still be blank, which
    // Open reports.
    return text.trimmed().isEmpty() ? SQL.join(QLatin1Char('\n')) : text;
}

QString TADOIBQuery::ChosenStatement() const
{
    return StatementFor(DatabaseKind());
}

// Collects the parameters of all four texts, not just the chosen one, so that values can be set
// before the connection, and with it the database kind, is known.
void TADOIBQuery::ParseParams()
{
    // The separator keeps the texts apart in the key, so moving a line from one list to another
    // counts as a change.
    const QChar sep(0x1f);
    const QString texts = SQL.join(QLatin1Char('\n')) + sep + SQL_ORACLE.join(QLatin1Char('\n')) + sep
                          + SQL_MSSQL.join(QLatin1Char('\n')) + sep + SQL_IB.join(QLatin1Char('\n'));
    if (texts == m_parsedTexts && !m_params.isEmpty())
        return;
    m_parsedTexts = texts;
    QList<std::shared_ptr<TADOIBParam>> params;
    for (const QStringList *list : {&SQL, &SQL_ORACLE, &SQL_MSSQL, &SQL_IB}) {
        for (const QString &name : parseStatement(list->join(QLatin1Char('\n'))).Names) {
            bool known = false;
            for (const auto &p : params)
                known = known || p->Name().compare(name, Qt::CaseInsensitive) == 0;
            // Names are compared without regard to case, so :Code in one text and :CODE in another
            // share one parameter and one value.
            if (known)
                continue;
            std::shared_ptr<TADOIBParam> param;
            for (const auto &old : m_params) {   // a parameter that stays keeps its value
                if (old->Name().compare(name, Qt::CaseInsensitive) == 0)
                    param = old;
            }
            // Reusing the old object also keeps pointers handed out by ParamByName valid for as
            // long as the name occurs in one of the texts. Parameters whose name is gone are
            // released when m_params is replaced.
            params << (param ? param : std::make_shared<TADOIBParam>(name));
        }
    }
    m_params = params;
}

QList<TADOIBParam *> TADOIBQuery::Params()
{
    ParseParams();
    QList<TADOIBParam *> out;
    for (const auto &p : m_params)
        out << p.get();
    return out;
}

TADOIBParam *TADOIBQuery::FindParam(const QString &name)
{
    ParseParams();
    for (const auto &p : m_params) {
        if (p->Name().compare(name, Qt::CaseInsensitive) == 0)
            return p.get();
    }
    return nullptr;
}

TADOIBParam *TADOIBQuery::ParamByName(const QString &name)
{
    if (TADOIBParam *p = FindParam(name))
        return p;
    throw EDatabaseError(QStringLiteral("%1: Parâmetro '%2' não encontrado").arg(objectName(), name));
}

// Adds a persistent field. It is not listed in m_dynamicFields, so Close leaves it in place, and
// its presence stops DataFields from making fields out of the result.
TADOIBStringField *TADOIBQuery::AddStringField(const QString &name, int size, const QString &label, bool visible,
                                               bool fixedChar)
{
    auto *f = new TADOIBStringField(this, name, size, fixedChar);
    if (!label.isEmpty())
        f->SetDisplayLabel(label);
    f->SetVisible(visible);
    return f;
}

TADOIBFloatField *TADOIBQuery::AddFloatField(const QString &name, const QString &label, bool visible)
{
    auto *f = new TADOIBFloatField(this, name);
    if (!label.isEmpty())
        f->SetDisplayLabel(label);
    f->SetVisible(visible);
    return f;
}

void TADOIBQuery::DropStatement()
{
    // The three members change together: PrepareStatement reuses the statement only when
    // connection and text both match.
    m_stmt.reset();
    m_stmtText.clear();
    m_stmtConnection = nullptr;
}

void TADOIBQuery::DropDynamicFields()
{
    const QList<TField *> fields = m_dynamicFields;
    // The list is emptied before the fields are deleted, so it never holds pointers to deleted
    // fields.
    m_dynamicFields.clear();
    qDeleteAll(fields);
}

void TADOIBQuery::Close()
{
    // The data set is closed before the fields it was showing are deleted. The prepared statement
    // is left alone, so that a later Open can use it again.
    Query->Close();
    DropDynamicFields();
}

namespace {

using TRawRows = QList<QList<QVariant>>;

/** The result's column names, without a table prefix ("T.CDFORN" is CDFORN). */
QStringList columnNames(const QSqlRecord &rec)
{
    QStringList columns;
    for (int c = 0; c < rec.count(); ++c) {
        QString name = rec.fieldName(c);
        const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
        columns << (dot >= 0 ? name.mid(dot + 1) : name);
    }
    return columns;
}

/** The type of a field made from column `c`: the values decide where there are any (SQLite
 *  declares "DOUBLE PRECISION" or "DATE" columns as texts and types each value by what it holds). */
int madeFieldType(const QSqlRecord &rec, const TRawRows &rows, int c)
{
    // The declared type holds only if the values do not contradict it: 1 and 2 give LongLong, 1
    // and 2.5 give Double, and 1 with "abc" in a column declared as a number gives a string. With
    // no rows, or only nulls, the declared type stays.
    int type = rec.field(c).metaType().id();
    bool anyValue = false, allInt = true, allNum = true;
    for (const auto &row : rows) {
        if (row[c].isNull())
            continue;
        anyValue = true;
        const int id = row[c].metaType().id();
        allInt = allInt && isIntegerType(id);
        allNum = allNum && (isIntegerType(id) || isFloatType(id));
    }
    if (anyValue && allInt)
        type = QMetaType::LongLong;
    else if (anyValue && allNum)
        type = QMetaType::Double;
    else if (anyValue && (isIntegerType(type) || isFloatType(type)))
        type = QMetaType::QString;
    return type;
}

/** A field of `query` named `name` for column `c` of the rows, of the type its values take. */
TField *madeField(TDataSet *query, const QString &name, int type, const TRawRows &rows, int c)
{
    if (isFloatType(type))
        return new TFloatField(query, name);
    if (isIntegerType(type)) {
        bool fits = true;
        for (const auto &row : rows) {
            // A null reads as 0 here and so does not affect the range check. A single value such
            // as 3000000000 turns the whole column into a float field.
            const qint64 v = row[c].toLongLong();
            fits = fits && v >= std::numeric_limits<qint32>::min() && v <= std::numeric_limits<qint32>::max();
        }
        return fits ? static_cast<TField *>(new TIntegerField(query, name)) : new TFloatField(query, name);
    }
    if (type == QMetaType::Bool)
        return new TBooleanField(query, name);
    if (type == QMetaType::QDate || type == QMetaType::QDateTime)
        return new TDateTimeField(query, name);
    // The field is as wide as its longest value, so toFieldKind has nothing to cut. The minimum of
    // 1 covers empty results, because a size of 0 would mean no limit.
    int size = 1;
    for (const auto &row : rows)
        size = qMax(size, int(row[c].toString().size()));
    return new TStringField(query, name, size);
}

/** The result column of each data field, by name; a field the result lacks is an error. */
QList<int> columnsOf(const QList<TField *> &dataFields, const QStringList &columns, const QString &who)
{
    QList<int> columnOf;
    for (TField *f : dataFields) {
        int found = -1;
        // The first column with the name wins. Columns that no field asks for are simply ignored.
        for (int c = 0; c < columns.size() && found < 0; ++c) {
            if (columns[c].compare(f->FieldName(), Qt::CaseInsensitive) == 0)
                found = c;
        }
        if (found < 0)
            throw EDatabaseError(QStringLiteral("%1: Campo '%2' não encontrado").arg(who, f->FieldName()));
        columnOf << found;
    }
    return columnOf;
}

/** The rows as the data fields' packet, each value of its field's kind. */
TDataPacket packetOf(const QList<TField *> &dataFields, const QList<int> &columnOf, const TRawRows &rows)
{
    // The packet is built completely before Open passes it on, so a value that cannot be converted
    // throws before Query receives any row. Values stand in the order of FieldDefs, with
    // columnOf[k] giving the result column of field k.
    TDataPacket packet;
    for (TField *f : dataFields) {
        const bool text = f->DataType() == TFieldType::ftString || f->DataType() == TFieldType::ftFixedChar;
        packet.FieldDefs << TFieldDef{f->FieldName(), f->DataType(), text ? f->Size() : 0};
    }
    packet.Rows.reserve(rows.size());
    for (const auto &row : rows) {
        QList<Variant> values;
        values.reserve(dataFields.size());
        for (int k = 0; k < dataFields.size(); ++k)
            values << toFieldKind(row[columnOf[k]], dataFields[k]);
        TPacketRow r;
        r.Current = TRecord::FromValues(values);
        packet.Rows << r;
    }
    return packet;
}

}  // namespace

void TADOIBQuery::Open()
{
    // An open query is left as it is; changed texts or parameters take effect only after a Close.
    if (Active())
        return;
    const QString who = objectName().isEmpty() ? QStringLiteral("TADOIBQuery") : objectName();
    try {
        TDBConnection *conn = ActiveConnection();
        if (!conn)
            throw EDatabaseError(QStringLiteral("%1: consulta sem conexão com o banco de dados.").arg(who));
        const TDBKind kind = conn->Kind();
        const QString text = StatementFor(kind);
        if (text.trimmed().isEmpty())
            throw EDatabaseError(QStringLiteral("%1: consulta sem comando para o banco %2.").arg(who, Kalvora::DBKindName(kind)));
        const TParsedStatement parsed = parseStatement(text);
        if (!parsed.SelectOnly)
            throw EDatabaseError(QStringLiteral("%1: a consulta só lê dados; o comando deve ser um único SELECT.").arg(who));
        QList<Variant> values;
        // One value per "?", in order, so a parameter used twice is added twice.
        for (const QString &name : parsed.Names)
            values << ParamByName(name)->Value();

        PrepareStatement(conn, parsed.Text, who);
        QSqlRecord rec;
        // The rows are copied out in full, which is why the statement may be dropped before they
        // are converted.
        const TRawRows rows = RunStatement(values, rec, who);
        // SQLite statements are kept between opens (reset after each run); a Firebird statement is
        // made afresh, so that each open reads in a transaction of its own and sees what the
        // server committed since.
        if (kind != TDBKind::SQLite)
            DropStatement();

        const QStringList columns = columnNames(rec);
        const QList<TField *> dataFields = DataFields(rec, columns, rows);
        Query->SetDataPacket(packetOf(dataFields, columnsOf(dataFields, columns, who), rows));
    } catch (...) {
        // Clears whatever was reached, from a failed prepare to a value that did not convert, and
        // then passes the original exception on.
        DropStatement();
        Query->Close();
        DropDynamicFields();
        throw;
    }
}

void TADOIBQuery::PrepareStatement(TDBConnection *conn, const QString &text, const QString &who)
{
    QSqlDatabase db = conn->Database();   // opens the connection when it is closed
    // The same text on the same connection keeps its prepared statement, and only new values need
    // to be bound. Any difference starts afresh.
    if (!m_stmt || m_stmtConnection != conn || m_stmtText != text) {
        DropStatement();
        m_stmt = std::make_unique<QSqlQuery>(db);
        // RunStatement goes through the rows once from first to last, so Qt need not cache them
        // for moving back.
        m_stmt->setForwardOnly(true);
        m_stmt->setNumericalPrecisionPolicy(QSql::LowPrecisionDouble);
        if (!m_stmt->prepare(text))
            throw EDatabaseError(QStringLiteral("%1: %2").arg(who, sqlErrorText(m_stmt->lastError())));
        // Recorded only after prepare succeeded, so a text that failed never counts as ready.
        m_stmtConnection = conn;
        m_stmtText = text;
    }
    // The rows stay in memory, but a query whose connection closes closes with it (and lets
    // go of its statement before the connection goes away).
    disconnect(m_closingHook);
    m_closingHook = connect(conn, &TDBConnection::Closing, this, [this] {
        Close();
        DropStatement();
    });
}

QList<QList<QVariant>> TADOIBQuery::RunStatement(const QList<Variant> &values, QSqlRecord &rec, const QString &who)
{
    for (int i = 0; i < values.size(); ++i) {
        // Position i matches the i-th "?". Null is sent as a null of string type, in line with the
        // other values, which all go as text.
        m_stmt->bindValue(i, values[i].IsNull() ? QVariant(QMetaType::fromType<QString>())
                                                : QVariant(values[i].ToString()));
    }
    if (!m_stmt->exec())
        throw EDatabaseError(QStringLiteral("%1: %2").arg(who, sqlErrorText(m_stmt->lastError())));

    // The column description is there even when no row follows, so fields can also be made for an
    // empty result.
    rec = m_stmt->record();
    const int cols = rec.count();
    TRawRows rows;
    while (m_stmt->next()) {
        QList<QVariant> row;
        row.reserve(cols);
        for (int c = 0; c < cols; ++c)
            row << m_stmt->value(c);
        rows << row;
    }
    // next() returns false both at the end and on an error, so only this check tells a complete
    // result from one that broke off.
    if (m_stmt->lastError().type() != QSqlError::NoError)
        throw EDatabaseError(QStringLiteral("%1: %2").arg(who, sqlErrorText(m_stmt->lastError())));
    // Frees the cursor but keeps the statement prepared for another run.
    m_stmt->finish();
    return rows;
}

QList<TField *> TADOIBQuery::DataFields(const QSqlRecord &rec, const QStringList &columns, const QList<QList<QVariant>> &rows)
{
    // Persistent data fields, or fields made from the result when there are none.
    QList<TField *> dataFields;
    for (TField *f : Query->Fields()) {
        // Fields of other kinds take no value from the result, so they are neither matched to a
        // column nor counted as persistent data fields.
        if (f->FieldKind() == TFieldKind::fkData)
            dataFields << f;
    }
    if (!dataFields.isEmpty())
        return dataFields;
    QStringList used;
    for (int c = 0; c < columns.size(); ++c) {
        QString name = columns[c];
        for (int k = 1; used.contains(name, Qt::CaseInsensitive); ++k)
            name = columns[c] + QLatin1Char('_') + QString::number(k);
        used << name;
        TField *f = madeField(Query, name, madeFieldType(rec, rows, c), rows, c);
        // Listed at once, so that if a later step throws, DropDynamicFields still finds and
        // deletes the field.
        m_dynamicFields << f;
        dataFields << f;
    }
    return dataFields;
}
