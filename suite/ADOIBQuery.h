#pragma once
// TADOIBQuery: the suite's read-only lookup query. It holds one statement text per database
// (SQL, SQL_ORACLE, SQL_MSSQL, SQL_IB), runs the one of the database in use, and keeps the result
// rows in its inner client dataset `Query`, whose persistent fields (TADOIBStringField,
// TADOIBFloatField) carry the width, label and visibility that search dialogs show.
#include "DBGeral.h"
#include "DataSet.h"
#include "Field.h"
#include <QList>
#include <QObject>
#include <QPointer>
class QSqlDatabase;
class QSqlQuery;
class QSqlRecord;
#include <QString>
#include <QStringList>
#include <memory>

class TADOIBQuery;

/** A parameter of a lookup query. Every parameter is a text; an empty text reaches the database
 *  as null, so that NVL / ISNULL / NVLSTR fall back to the column. */
class TADOIBParam {
public:
    explicit TADOIBParam(QString name) : m_name(std::move(name)) {}
    const QString &Name() const { return m_name; }
    QString AsString() const { return m_text; }
    void SetAsString(const QString &text) { m_text = text; }
    /** The text of `v`: a text as it is; null or unassigned as the empty text; integers in digits;
     *  a float with a dot, no grouping, the shortest text that reads back the same ("50.01"); a date as yyyy-mm-dd (with the time when it has
     *  one); a Boolean as "1"/"0". An array or byte string is refused (EVariantError). */
    void SetValue(const Variant &v);
    /** The text, or null when it is empty. */
    Variant Value() const;
    void Clear() { m_text.clear(); }
    /** True when the parameter reaches the database as null (its text is empty). */
    bool IsNull() const { return m_text.isEmpty(); }

private:
    QString m_name;
    QString m_text;
};

/** A persistent text field of a lookup query (created on the query's inner dataset). */
class TADOIBStringField : public TStringField {
    Q_OBJECT
public:
    /** `size` in characters (0 = 20); `fixedChar` for fixed-width columns. */
    TADOIBStringField(TADOIBQuery *query, const QString &fieldName, int size = 0, bool fixedChar = false);
};

/** A persistent floating-point field of a lookup query. */
class TADOIBFloatField : public TFloatField {
    Q_OBJECT
public:
    TADOIBFloatField(TADOIBQuery *query, const QString &fieldName);
};

class TADOIBQuery : public QObject {
    Q_OBJECT
public:
    explicit TADOIBQuery(QObject *owner = nullptr, const QString &name = QString());
    ~TADOIBQuery() override;

    /** The statement texts: the general one (written with Oracle's NVL) and one per database. */
    QStringList SQL, SQL_ORACLE, SQL_MSSQL, SQL_IB;

    /** The inner dataset with the result rows and the persistent fields (bind data sources here). */
    TClientDataSet *const Query;

    // ---- connections (default: those of dtmDBGeral, when neither is set) ----
    TDBConnection *Connection() const;
    void SetConnection(TDBConnection *connection);
    TDBConnection *Database() const;
    void SetDatabase(TDBConnection *database);
    TDBTransaction *Transaction() const;
    void SetTransaction(TDBTransaction *transaction);
    /** The connection the query runs on: Database when it is configured, else Connection. */
    TDBConnection *ActiveConnection() const;
    /** The kind of ActiveConnection(); the configured kind (Kalvora::DBKind) when there is none. */
    Kalvora::TDBKind DatabaseKind() const;

    // ---- statement choice ----
    /** The text run on `kind`: Oracle SQL_ORACLE, SQL Server SQL_MSSQL, InterBase SQL_IB, SQLite
     *  SQL_ORACLE (its functions are registered there); each falls back to SQL when empty. */
    QString StatementFor(Kalvora::TDBKind kind) const;
    /** StatementFor(DatabaseKind()). */
    QString ChosenStatement() const;

    // ---- parameters (":NAME" in the texts; the same name may appear several times) ----
    /** The parameters of all four texts, in order of first appearance. */
    QList<TADOIBParam *> Params();
    int ParamCount() { return int(Params().size()); }
    /** Case-insensitive; EDatabaseError "Parâmetro '<name>' não encontrado" when absent. */
    TADOIBParam *ParamByName(const QString &name);
    TADOIBParam *FindParam(const QString &name);

    // ---- the dataset ----
    /**
     * Runs the chosen statement and loads every row into Query, with its persistent fields (a
     * persistent field missing from the result is an error), or fields made from the result when
     * the query has none. Nothing when already open. Only a SELECT (or WITH) statement runs. Any
     * failure (connection, statement, database, field) throws with the driver's text and leaves
     * the query closed.
     */
    void Open();
    void Close();
    bool Active() const { return Query->Active(); }
    void SetActive(bool active) { active ? Open() : Close(); }
    bool IsEmpty() const { return Query->IsEmpty(); }
    bool GetEOF() const { return Query->Eof(); }
    bool Eof() const { return Query->Eof(); }
    bool Bof() const { return Query->Bof(); }
    void First() { Query->First(); }
    void Next() { Query->Next(); }
    void Prior() { Query->Prior(); }
    void Last() { Query->Last(); }
    int RecordCount() const { return Query->RecordCount(); }
    TField *FieldByName(const QString &name) const { return Query->FieldByName(name); }
    TField *FindField(const QString &name) const { return Query->FindField(name); }
    const QList<TField *> &Fields() const { return Query->Fields(); }

    // ---- building the persistent fields in code, in the screen's order ----
    TADOIBStringField *AddStringField(const QString &name, int size, const QString &label = QString(),
                                      bool visible = true, bool fixedChar = false);
    TADOIBFloatField *AddFloatField(const QString &name, const QString &label = QString(), bool visible = true);

private:
    struct Occurrence;
    void ParseParams();
    void DropStatement();
    void DropDynamicFields();
    // The steps of Open.
    /** Prepares `text` on `conn`, or keeps the statement prepared before for the same text and
     *  connection; the query closes when that connection does. */
    void PrepareStatement(TDBConnection *conn, const QString &text, const QString &who);
    /** Binds the parameters' values, runs the statement and reads every row. */
    QList<QList<QVariant>> RunStatement(const QList<Variant> &values, QSqlRecord &rec, const QString &who);
    /** The persistent data fields, or fields made from the result when the query has none. */
    QList<TField *> DataFields(const QSqlRecord &rec, const QStringList &columns, const QList<QList<QVariant>> &rows);
    QString m_parsedTexts;
    QList<std::shared_ptr<TADOIBParam>> m_params;
    QPointer<TDBConnection> m_connection, m_database;
    QPointer<TDBTransaction> m_transaction;
    bool m_connectionsSet = false;
    // The prepared statement kept between opens (SQLite only: a Firebird statement would keep
    // its transaction, and so its snapshot, alive).
    std::unique_ptr<QSqlQuery> m_stmt;
    QString m_stmtText;
    QPointer<TDBConnection> m_stmtConnection;
    QMetaObject::Connection m_closingHook;
    QList<TField *> m_dynamicFields;
};

/**
 * Registers on an open SQLite connection the functions the Oracle texts use: NVL(a, b) (b when a
 * is null) and TO_NUMBER(x) (the number a text holds; null stays null; a text that holds no
 * number is an error, as on Oracle). Returns false with `error` set when registration fails.
 */
bool RegisterSQLiteFunctions(const QSqlDatabase &db, QString *error = nullptr);
