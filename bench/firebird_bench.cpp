// The application server on a Firebird server against Firebird's own speed, every figure a ratio
// against a baseline measured in the same run, on the same database:
//  - list load of 20,000 requests end to end (GetReembSupri over loopback, decoded into a
//    TClientDataSet with the screen's fields) / the same statement through the Firebird client
//    API (isc_dsql_*, a read-only snapshot), every column of every row fetched;  goal <= 1.5
//  - SetIncReemb of a 5-item request, answered / the same writes through the client API in one
//    transaction: the save's own row (its name claimed, its answer stored), the branch's counter,
//    the request, its 5 items and its history, committed; goal <= 1.5 (p50 against p50);
//  - concurrent saves/s with 1 and 8 writers on one and on two application servers (reported).
// The Firebird server is the test kit's own process on a free loopback port
// (tests/common/FirebirdServer.h); the application servers are kmr-appserver processes of this
// build on it, with their sessions in the database.
//   firebird_bench           the whole table (under a minute)
//   firebird_bench --smoke   2,000 requests and few repetitions (a quick check that it runs)
#include "DataSet.h"
#include "Field.h"
#include "FirebirdServer.h"
#include "ListColumns.h"
#include "ReembSupriPackets.h"
#include "ServerProcess.h"
#include "Store.h"
#include "loadclient.h"
#include <QCoreApplication>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <ibase.h>
#include <memory>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace LoadClient;

const QString kPassword = QStringLiteral("bench-senha-1");

double Ms(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double, std::milli>(b - a).count();
}

// Ends the run with exit code 1, for failures that leave nothing to compare. A missed goal is not
// one of them: main still returns 0 then.
[[noreturn]] void Die(const QString &why)
{
    std::fprintf(stderr, "firebird_bench: %s\n", qPrintable(why));
    std::exit(1);
}

struct TFigure {
    QString Name;
    double Value;
    QString Goal;   // "<= 1.5", or empty: reported only
};
std::vector<TFigure> g_figures;

// Prints the figure at once and keeps it in g_figures for the summary at the end. The flush lets
// each line appear while the slow sections go on, also when stdout is a pipe.
void Report(const QString &name, double value, const QString &goal, const QString &detail, const char *unit = "x")
{
    g_figures.push_back({name, value, goal});
    std::printf("  %-58s %8.2f%s  %s\n", qPrintable(name), value, unit, qPrintable(detail));
    std::fflush(stdout);
}

// mid(3) skips "<= ", so a goal of "<= 1.5" compares the value with 1.5, and 1.62 misses it. A
// figure without a goal counts as met and so cannot spoil main's final line.
bool Met(const TFigure &f)
{
    return !f.Goal.startsWith(QLatin1String("<=")) || f.Value <= f.Goal.mid(3).toDouble();
}

// Sorts its own copy. An even count gives the upper of the two middle values ({1, 2, 3, 4} gives
// 3) and an empty list gives 0.
double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// ---- the floor: Firebird's client API, nothing of ours ---------------------------------------

QString FbError(const ISC_STATUS *status)
{
    QString text;
    char buf[512];
    const ISC_STATUS *p = status;
    // Each fb_interpret call writes one message and moves p to the next one in the status vector;
    // it returns 0 after the last.
    while (fb_interpret(buf, sizeof buf, &p))
        text += QString::fromLocal8Bit(buf) + u' ';
    return text.trimmed();
}

// Takes the result of a client API call directly: these calls return 0 on success, so any other
// status converts to true and ends the run with the engine's message.
void Check(bool failed, const ISC_STATUS *status, const char *what)
{
    if (failed)
        Die(QStringLiteral("%1: %2").arg(QLatin1String(what), FbError(status)));
}

/** An XSQLDA with room for `n` columns and a buffer for each described column. */
class TSqlda {
public:
    // An XSQLDA is a header followed by a variable number of XSQLVAR entries, so it is laid over a
    // zeroed byte vector of XSQLDA_LENGTH(n), with one entry at the least. sqln is the room
    // offered; sqld, which the engine fills in on a describe, is the count it needs.
    explicit TSqlda(int n) : m_mem(XSQLDA_LENGTH(std::max(n, 1)), 0)
    {
        Da()->version = SQLDA_VERSION1;
        Da()->sqln = short(std::max(n, 1));
    }
    XSQLDA *Da() { return reinterpret_cast<XSQLDA *>(m_mem.data()); }
    /** Buffers for the described output columns, as they come. */
    void Allocate()
    {
        // Both vectors get their final size before addresses are taken, since growing them
        // afterwards would leave sqldata and sqlind dangling.
        m_data.resize(size_t(Da()->sqld));
        m_null.assign(size_t(Da()->sqld), 0);
        for (int i = 0; i < Da()->sqld; ++i) {
            XSQLVAR &v = Da()->sqlvar[i];
            // The 2 extra bytes hold the length that precedes a SQL_VARYING value and that sqllen
            // leaves out: a column with sqllen 240 needs 242 bytes.
            m_data[size_t(i)].assign(size_t(v.sqllen) + 2, 0);
            v.sqldata = m_data[size_t(i)].data();
            v.sqlind = &m_null[size_t(i)];
        }
    }
    /** Every parameter given as text (an empty one as null); the engine converts it to the
     *  parameter's kind. */
    void BindTexts(const std::vector<QByteArray> &texts)
    {
        // The texts are copied into m_data, so the caller's list may be a temporary; the copies
        // stay until the next bind.
        m_data.resize(texts.size());
        m_null.assign(texts.size(), 0);
        for (size_t i = 0; i < texts.size(); ++i) {
            XSQLVAR &v = Da()->sqlvar[i];
            m_data[i].assign(texts[i].begin(), texts[i].end());
            m_data[i].push_back(0);
            m_null[i] = texts[i].isEmpty() ? -1 : 0;
            // Overrides the kind that the describe reported. The added 1 is the bit that marks a
            // nullable parameter, without which the null indicator below is not looked at.
            v.sqltype = SQL_TEXT + 1;
            v.sqlsubtype = 0;
            v.sqlscale = 0;
            v.sqllen = short(texts[i].size());
            v.sqldata = m_data[i].data();
            v.sqlind = &m_null[i];
        }
    }
    /** Every column of the fetched row read as its kind stands; a sum, so no read is left out. */
    qint64 ReadRow()
    {
        // For a row of a single integer column the result is that column's value; Save reads the
        // request number and the history sequence this way, and main the length of the stored
        // answer.
        qint64 sum = 0;
        for (int i = 0; i < Da()->sqld; ++i) {
            const XSQLVAR &v = Da()->sqlvar[i];
            // An odd sqltype means nullable, and a negative indicator means null, in which case
            // the buffer holds no value to read.
            if ((v.sqltype & 1) && *v.sqlind < 0)
                continue;
            const char *d = v.sqldata;
            switch (v.sqltype & ~1) {
            case SQL_VARYING: {
                // The 2-byte length comes first and the characters start at d[2]. Here and in the
                // numeric cases memcpy is used because a char buffer promises no alignment.
                short len;
                std::memcpy(&len, d, sizeof len);
                sum += len + (len > 0 ? d[2] : 0);
                break;
            }
            case SQL_TEXT: sum += v.sqllen + d[0]; break;
            case SQL_DOUBLE: { double x; std::memcpy(&x, d, sizeof x); sum += qint64(x); break; }
            case SQL_FLOAT: { float x; std::memcpy(&x, d, sizeof x); sum += qint64(x); break; }
            case SQL_SHORT: { short x; std::memcpy(&x, d, sizeof x); sum += x; break; }
            case SQL_LONG: case SQL_TYPE_DATE: case SQL_TYPE_TIME: { ISC_LONG x; std::memcpy(&x, d, sizeof x); sum += x; break; }
            case SQL_INT64: case SQL_TIMESTAMP: { ISC_INT64 x; std::memcpy(&x, d, sizeof x); sum += x; break; }
            default: sum += d[0]; break;
            }
        }
        return sum;
    }

private:
    std::vector<char> m_mem;
    std::vector<std::vector<char>> m_data;
    std::vector<short> m_null;
};

/** One attachment of the client API to the database, and its prepared statements. */
class TFbClient {
public:
    // The attach parameters form a byte string: a version byte, then for each item its tag, a
    // one-byte length and the value (the character set goes as its tag, 4 and "UTF8"). UTF8 is
    // needed because statements and parameters are passed as UTF-8. The host:path form of the
    // target makes the client library connect over the network.
    explicit TFbClient(const TServerConfig &cfg)
    {
        QByteArray dpb;
        dpb.append(char(isc_dpb_version1));
        const QByteArray user = cfg.DbUser.toUtf8(), pass = cfg.DbPassword.toUtf8(), cs = "UTF8";
        dpb.append(char(isc_dpb_user_name)).append(char(user.size())).append(user);
        dpb.append(char(isc_dpb_password)).append(char(pass.size())).append(pass);
        dpb.append(char(isc_dpb_lc_ctype)).append(char(cs.size())).append(cs);
        const QByteArray target = (cfg.DbHost + u':' + cfg.DbPath).toUtf8();
        Check(isc_attach_database(m_status, 0, target.constData(), &m_db, short(dpb.size()), dpb.constData()), m_status, "attach");
    }
    // Drops the statements still held while the attachment they belong to is open, and detaches
    // last. Those of RunOnce have left the list by then.
    ~TFbClient()
    {
        for (auto &s : m_statements)
            isc_dsql_free_statement(m_status, &s->Handle, DSQL_drop);
        isc_detach_database(m_status, &m_db);
    }

    // Room for 64 columns and 64 parameters, checked by Prepare; the largest statement of the
    // save, kRequest, binds 28.
    struct TStatement {
        isc_stmt_handle Handle = 0;
        TSqlda In{64}, Out{64};
    };

    /** Starts a transaction: read-only snapshot (as the server's list reads) or read-write. */
    isc_tr_handle Start(bool readOnly)
    {
        // Concurrency is Firebird's snapshot isolation, so the whole list is read as of one
        // moment. The writer's transaction sees what others have committed and, with wait, waits
        // for a row locked by another transaction instead of failing at once.
        static const char ro[] = {isc_tpb_version3, isc_tpb_read, isc_tpb_concurrency, isc_tpb_nowait};
        static const char rw[] = {isc_tpb_version3, isc_tpb_write, isc_tpb_read_committed, isc_tpb_rec_version, isc_tpb_wait};
        isc_tr_handle tr = 0;
        Check(isc_start_transaction(m_status, &tr, 1, &m_db, readOnly ? short(sizeof ro) : short(sizeof rw), readOnly ? ro : rw), m_status,
              "start");
        return tr;
    }
    // The handle goes by reference because the API clears it on success. Prepared statements
    // outlive the commit, so one prepared in this transaction can run in a later one.
    void Commit(isc_tr_handle &tr) { Check(isc_commit_transaction(m_status, &tr), m_status, "commit"); }

    // Prepares sql and readies its buffers: isc_dsql_prepare describes the output columns into
    // Out, Allocate gives each a buffer, and the describe bind reports the parameters into In. The
    // returned pointer stays valid as m_statements grows, because the vector holds unique_ptrs.
    TStatement *Prepare(isc_tr_handle &tr, const QString &sql)
    {
        auto st = std::make_unique<TStatement>();
        const QByteArray text = sql.toUtf8();
        Check(isc_dsql_allocate_statement(m_status, &m_db, &st->Handle), m_status, "allocate");
        Check(isc_dsql_prepare(m_status, &tr, &st->Handle, 0, text.constData(), SQL_DIALECT_V6, st->Out.Da()), m_status, "prepare");
        if (st->Out.Da()->sqld > st->Out.Da()->sqln)
            Die(QStringLiteral("too many columns"));
        st->Out.Allocate();
        Check(isc_dsql_describe_bind(m_status, &st->Handle, SQL_DIALECT_V6, st->In.Da()), m_status, "describe bind");
        if (st->In.Da()->sqld > st->In.Da()->sqln)
            Die(QStringLiteral("too many parameters"));
        m_statements.push_back(std::move(st));
        return m_statements.back().get();
    }

    /** `sql` prepared, run and dropped, as a driver that prepares every statement afresh does. */
    qint64 RunOnce(isc_tr_handle &tr, const QString &sql, const std::vector<QByteArray> &params, qint64 *sum = nullptr)
    {
        TStatement *st = Prepare(tr, sql);
        const qint64 n = Run(tr, st, params, sum);
        isc_dsql_free_statement(m_status, &st->Handle, DSQL_drop);
        // Prepare has just appended this statement and Run adds none, so the last entry is the one
        // to remove. Left in the list, its handle would be dropped a second time by the
        // destructor.
        m_statements.pop_back();
        return n;
    }

    /** Runs `st` with `params`; its rows (if any) fetched, every column read. Rows fetched. */
    qint64 Run(isc_tr_handle &tr, TStatement *st, const std::vector<QByteArray> &params, qint64 *sum = nullptr)
    {
        st->In.BindTexts(params);
        XSQLDA *in = params.empty() ? nullptr : st->In.Da();
        // Statements without output columns, such as the inserts and updates, open no cursor, so
        // there is nothing to fetch or close.
        const bool rows = st->Out.Da()->sqld > 0;
        Check(isc_dsql_execute(m_status, &tr, &st->Handle, SQL_DIALECT_V6, in), m_status, "execute");
        qint64 n = 0, s = 0;
        if (rows) {
            ISC_STATUS rc;
            // A fetch returns 0 for a row and 100 at the end of the rows; anything else is an
            // error.
            while ((rc = isc_dsql_fetch(m_status, &st->Handle, SQL_DIALECT_V6, st->Out.Da())) == 0) {
                s += st->Out.ReadRow();
                ++n;
            }
            Check(rc != 100, m_status, "fetch");
            // DSQL_close ends the cursor and keeps the statement prepared; executing it again with
            // the cursor still open would fail.
            Check(isc_dsql_free_statement(m_status, &st->Handle, DSQL_close), m_status, "close");
        }
        if (sum)
            *sum += s;
        return n;
    }

private:
    ISC_STATUS_ARRAY m_status{};
    isc_db_handle m_db = 0;
    std::vector<std::unique_ptr<TStatement>> m_statements;
};

/** The same writes as a new request's save: the counter, the request, 5 items, the history. */
class TSaveFloor {
public:
    // This UPDATE runs before the SELECT of kNumber in the same transaction: it locks the branch's
    // row, so a second saver waits until this one commits, and the SELECT then reads this
    // transaction's own increment. In the other order two savers could take the same number.
    inline static const QString kCounter = QStringLiteral("UPDATE NUMSOLISUPRI SET NRULTIMO = NRULTIMO + 1 WHERE CDFILIAL = ?");
    inline static const QString kNumber = QStringLiteral("SELECT NRULTIMO FROM NUMSOLISUPRI WHERE CDFILIAL = ?");
    inline static const QString kRequest = QStringLiteral(
        "INSERT INTO SOLISUPRI (CDFILISOLI, NRSOLISUPRI, IDSITUSOLISUP, IDACERTOSOLISUP, CDOPERSOLI, DTSOLISUPRI, DTAPROVSOLISUP, "
        "VRAPROVADOSUP, CDFILAPROVSOLI, CDCENTCUST, CDTIPOSUPRI, DTINIUTILIZASUP, DTFINUTILIZASUP, CDFORNBENEF, CDOPERAPROV, "
        "IDFATURASOLISUP, CDCLIENTE, NMFANTCLIE, NRPROPOSFAS, NRVERPROPFAS, CDBANCDEST, CDAGENDEST, CDCCORDEST, DSOBSSOLISUP, "
        "IDREEMBSOLISUPR, IDTPRECSOLISUPR, DTVENCCONTPG, IDORIGSOLISUPRI) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    inline static const QString kItem = QStringLiteral("INSERT INTO ITSOLISUPRI (CDFILISOLI, NRSOLISUPRI, CDPRODSOLISUP, QTPRODSOLISUP, NMFORNSOLISUP, "
                                                       "VRLIMITESOLISUP, VRITEMSOLISUP, VRTOTAL, IDREEMBVRPROD) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
    // For a request without history MAX is null, which COALESCE turns into 0, so its first
    // sequence is 1.
    inline static const QString kSeq = QStringLiteral("SELECT COALESCE(MAX(NRSEQHIST), 0) + 1 FROM HISTSOLISUPRI WHERE CDFILISOLI = ? AND NRSOLISUPRI = ?");
    inline static const QString kHistory = QStringLiteral("INSERT INTO HISTSOLISUPRI (CDFILISOLI, NRSOLISUPRI, NRSEQHIST, DTHRALTERACAO, CDOPERADOR, "
                                                          "IDSITUANTERIOR, IDSITUNOVA) VALUES (?, ?, ?, ?, ?, NULL, ?)");
    // The save's own row: its name claimed, then its answer stored, in the same transaction.
    inline static const QString kClaim = QStringLiteral("INSERT INTO CHAMADAGRAVADA (DSIDCHAMADA, CDOPERADOR, DTHRCHAMADA) VALUES (?, ?, ?)");
    inline static const QString kAnswer = QStringLiteral("UPDATE CHAMADAGRAVADA SET BLRESPOSTA = ? WHERE DSIDCHAMADA = ? AND CDOPERADOR = ?");
    // Prepares everything once, in a transaction of its own, so that Save times execution alone
    // unless told otherwise. m_checks is filled in the order of kChecks, and Save picks from both
    // by the same index.
    explicit TSaveFloor(TFbClient &fb) : m_fb(fb)
    {
        isc_tr_handle tr = m_fb.Start(false);
        m_claim = m_fb.Prepare(tr, kClaim);
        m_answerRow = m_fb.Prepare(tr, kAnswer);
        m_counter = m_fb.Prepare(tr, kCounter);
        m_number = m_fb.Prepare(tr, kNumber);
        m_request = m_fb.Prepare(tr, kRequest);
        m_item = m_fb.Prepare(tr, kItem);
        m_seq = m_fb.Prepare(tr, kSeq);
        m_history = m_fb.Prepare(tr, kHistory);
        for (const auto &c : kChecks)
            m_checks.push_back(m_fb.Prepare(tr, c.first));
        m_fb.Commit(tr);
    }

    /**
     * The save with the statements prepared once (fresh: each prepared where it runs). With
     * `checks`, the reads the server makes before it writes (the branches, cost centre, type, the
     * operator's right, the supplier, each item's product and limit, the number's being free)
     * run too, so that the server's own statements are timed without its code around them.
     */
    void Save(bool fresh = false, bool checks = false, bool savedRow = true)
    {
        // Each step passes both the prepared statement and its text, and fresh decides which is
        // used, so all the timed variants go through one sequence of steps.
        auto run = [&](isc_tr_handle &tr, TFbClient::TStatement *st, const QString &sql, const std::vector<QByteArray> &params,
                       qint64 *sum = nullptr) { fresh ? m_fb.RunOnce(tr, sql, params, sum) : m_fb.Run(tr, st, params, sum); };
        isc_tr_handle tr = m_fb.Start(false);
        // For example floor-000000000001. The counter gives each save its own name, and the prefix
        // lets main leave these rows out when it measures the server's stored answers.
        const QByteArray id = "floor-" + QByteArray::number(++m_saves).rightJustified(12, '0');
        if (savedRow)
            run(tr, m_claim, kClaim, {id, "ANA", "2025-03-14 10:00:00"});
        if (checks) {
            // Checks 0 to 5 carry their parameters in kChecks. Checks 6 and 7 have an empty list
            // there, since the product and the new number are supplied here.
            for (size_t i = 0; i < 6; ++i)   // the header's
                run(tr, m_checks[i], kChecks[i].first, kChecks[i].second);
            for (int p = 1; p <= 5; ++p)   // each item's product and limit
                run(tr, m_checks[6], kChecks[6].first, {"001", QByteArray::number(p).rightJustified(10, '0')});
        }
        run(tr, m_counter, kCounter, {"0001"});
        // Starts at 0 because Run adds to it. A counter of 42 becomes number 0000000042.
        qint64 n = 0;
        run(tr, m_number, kNumber, {"0001"}, &n);   // the sum of one integer column is the number
        const QByteArray nr = QByteArray::number(n).rightJustified(10, '0');
        if (checks)
            run(tr, m_checks[7], kChecks[7].first, {"0001", nr});
        // The values follow the 28 columns of kRequest in order, and an empty text is bound as
        // null, as for the approver and approval date of this pending request. 150 is the total of
        // the five items: 10 + 20 + 30 + 40 + 50.
        run(tr, m_request, kRequest, {"0001", nr, "P", "S", "ANA", "2025-03-14", "", "150", "0002", "0001", "001", "2025-03-14", "2025-03-14",
                                 "FOR001", "", "N", "", "", "", "", "", "", "", "piso", "N", "P", "", "2"});
        for (int i = 1; i <= 5; ++i)
            run(tr, m_item, kItem, {"0001", nr, QByteArray::number(i).rightJustified(10, '0'), "1", "", "0", QByteArray::number(10 * i),
                                    QByteArray::number(10 * i), "S"});
        qint64 seq = 0;
        run(tr, m_seq, kSeq, {"0001", nr}, &seq);
        run(tr, m_history, kHistory, {"0001", nr, QByteArray::number(seq), "2025-03-14 10:00:00", "ANA", "P"});
        // Stored before the commit, so the name, the request and the answer become visible
        // together or not at all.
        if (savedRow)
            run(tr, m_answerRow, kAnswer, {m_answer, id, "ANA"});
        m_fb.Commit(tr);
    }

    /** The stored answer the floor writes: as long as the server's own for this save. */
    void AnswerOf(qsizetype bytes) { m_answer = QByteArray(qMax<qsizetype>(bytes, 1), 'a'); }

private:
    // Not owned: the client has to outlive this object, since the statements below belong to the
    // client.
    TFbClient &m_fb;
    TFbClient::TStatement *m_counter, *m_number, *m_request, *m_item, *m_seq, *m_history, *m_claim, *m_answerRow;
    QByteArray m_answer = QByteArray(64, 'a');
    qint64 m_saves = 0;
    std::vector<TFbClient::TStatement *> m_checks;
    // The position of each entry matters: 0 to 5 are the header's, 6 runs once per item and 7
    // tests the new number.
    inline static const std::vector<std::pair<QString, std::vector<QByteArray>>> kChecks = {
        {QStringLiteral("SELECT 1 FROM FILIAL WHERE CDFILIAL = ?"), {"0001"}},
        {QStringLiteral("SELECT 1 FROM FILIAL WHERE CDFILIAL = ?"), {"0002"}},
        {QStringLiteral("SELECT 1 FROM CENTCUST WHERE CDCENTCUST = ?"), {"0001"}},
        {QStringLiteral("SELECT IDTIPOSUPRI, IDACERTOSUPRI FROM TIPOSUPRI WHERE CDTIPOSUPRI = ?"), {"001"}},
        {QStringLiteral("SELECT 1 FROM OPERTIPOSUPRI WHERE CDOPERADOR = ? AND CDTIPOSUPRI = ?"), {"ANA", "001"}},
        {QStringLiteral("SELECT 1 FROM FORNECEDOR WHERE CDFORNECED = ?"), {"FOR001"}},
        {QStringLiteral("SELECT T.CDPRODUTO, T.VRLIMITEPROD FROM PRODUTO P JOIN PRSUBGRPROD R ON P.CDPRODUTO = R.CDPRODUTO "
                        "JOIN PARGERALKMR G ON R.CDGRUPPROD = G.CDGRUPPRODDESP AND R.CDSUBGRPROD = G.CDSUBGRPRODDESP "
                        "LEFT JOIN PRODTIPOSUPRI T ON T.CDTIPOSUPRI = ? AND T.CDPRODUTO = P.CDPRODUTO WHERE P.CDPRODUTO = ?"), {}},
        {QStringLiteral("SELECT 1 FROM SOLISUPRI WHERE CDFILISOLI = ? AND NRSOLISUPRI = ?"), {}},
    };
};

// ---- the data and the application's side ------------------------------------------------------

const char *kObs[] = {
    "Reembolso de despesas de viagem a Campinas para visita ao cliente.",
    "Táxi do aeroporto ao hotel; nota fiscal anexada.",
    "Almoço com a equipe de implantação do sistema no cliente, conforme autorização da gerência regional de vendas.",
    "Combustível do veículo da frota, placa ABC-1234, rota de entregas da semana.",
    "Estacionamento durante a reunião.",
};

/** `rows` requests of branch 0001 over a year, of every supplier, status and cost centre. */
void Fill(const TServerConfig &cfg, int rows)
{
    TStore store(cfg);
    store.DriverWrite([&](QSqlDatabase &db) {
        QSqlQuery r(db);
        r.prepare(QStringLiteral("INSERT INTO SOLISUPRI (CDFILISOLI, NRSOLISUPRI, CDFILAPROVSOLI, IDSITUSOLISUP, CDCENTCUST, IDACERTOSOLISUP, "
                                 "CDTIPOSUPRI, CDOPERSOLI, DTSOLISUPRI, CDFORNBENEF, DTINIUTILIZASUP, DTFINUTILIZASUP, CDOPERAPROV, "
                                 "DTAPROVSOLISUP, IDFATURASOLISUP, VRAPROVADOSUP, DSOBSSOLISUP, IDREEMBSOLISUPR, IDTPRECSOLISUPR, IDORIGSOLISUPRI, CDEMPRESA) "
                                 "VALUES ('0001', ?, ?, ?, ?, 'S', ?, ?, ?, ?, ?, ?, ?, ?, 'N', ?, ?, 'S', 'P', '2', '01')"));
        const char *forn[] = {"FOR001", "FOR002", "FOR003", "FOR004", "FOR005", "FOR006"};
        const char *ops[] = {"ANA", "BRUNO", "CARLA", "DIEGO", "ELISA"};
        const char *types[] = {"001", "002", "003"};
        for (int n = 0; n < rows; ++n) {
            // Days 0 to 364 after 15 March 2024, so the last is 14 March 2025. The values of a row
            // depend on n alone, and every run fills the table with the same data.
            const QDate d = QDate(2024, 3, 15).addDays(n % 365);
            const bool approved = n % 4 != 0;
            // B000000001 and on: the letter keeps these apart from the digits-only numbers that
            // the floor's saves form from the counter.
            r.addBindValue(QStringLiteral("B%1").arg(n + 1, 9, 10, QLatin1Char('0')));
            r.addBindValue(n % 2 ? QStringLiteral("0001") : QStringLiteral("0002"));
            r.addBindValue(approved ? QStringLiteral("A") : QStringLiteral("P"));
            r.addBindValue(n % 5 == 0 ? QVariant(QMetaType(QMetaType::QString)) : QVariant(n % 2 ? QStringLiteral("0002") : QStringLiteral("0003")));
            r.addBindValue(QString::fromLatin1(types[n % 3]));
            r.addBindValue(QString::fromLatin1(ops[n % 5]));
            r.addBindValue(d);
            r.addBindValue(QString::fromLatin1(forn[n % 6]));
            r.addBindValue(d);
            r.addBindValue(d.addDays(15));
            r.addBindValue(approved ? QVariant(QStringLiteral("BRUNO")) : QVariant(QMetaType(QMetaType::QString)));
            r.addBindValue(approved ? QVariant(d.addDays(1)) : QVariant(QMetaType(QMetaType::QDate)));
            r.addBindValue(10 + (n % 5000) * 1.37);
            r.addBindValue(n % 10 == 0 ? QVariant(QMetaType(QMetaType::QString)) : QVariant(QString::fromUtf8(kObs[n % 5])));
            if (!r.exec())
                throw Exception(QStringLiteral("Firebird fill failed: ") + r.lastError().text());
        }
    });
}

/** The dataset of the request list, with the screen's persistent fields. */
std::unique_ptr<TClientDataSet> RequestDataSet()
{
    auto cds = std::make_unique<TClientDataSet>(nullptr, QStringLiteral("cdsReembSupri"));
    // The fields are built from the definitions of the request packet, so that SetData meets
    // fields of the same names and kinds. A kind without a case here gets no field.
    for (const TFieldDef &f : ReembSupriPackets::RequestFieldDefs()) {
        switch (f.DataType) {
        case TFieldType::ftString: new TStringField(cds.get(), f.Name, f.Size); break;
        case TFieldType::ftFixedChar: new TStringField(cds.get(), f.Name, f.Size, true); break;
        case TFieldType::ftFloat: new TFloatField(cds.get(), f.Name); break;
        case TFieldType::ftDateTime: new TDateTimeField(cds.get(), f.Name); break;
        default: break;
        }
    }
    return cds;
}

/** The packets of a new request of ANA in branch 0001 with five items. */
TNewRequest FiveItems(TNetConnection &c)
{
    TNewRequest two = TNewRequest::Make(c, QStringLiteral("banco"));
    TDataPacket items = TDataPacket::FromVariant(two.Items);
    // Clears the rows and keeps the field definitions, which the loop uses to place each value by
    // name.
    items.Rows.clear();
    const int iProd = items.FieldIndex(QStringLiteral("CDPRODSOLISUP")), iQt = items.FieldIndex(QStringLiteral("QTPRODSOLISUP"));
    const int iVal = items.FieldIndex(QStringLiteral("VRITEMSOLISUP")), iTot = items.FieldIndex(QStringLiteral("VRTOTAL"));
    for (int p = 1; p <= 5; ++p) {
        QList<Variant> vals(items.FieldDefs.size(), Variant::Null());
        vals[items.FieldIndex(QStringLiteral("CDFILISOLI"))] = Variant(QStringLiteral("0001"));
        vals[items.FieldIndex(QStringLiteral("NRSOLISUPRI"))] = Variant(QStringLiteral("TEMP"));
        vals[iProd] = Variant(QStringLiteral("%1").arg(p, 10, 10, QLatin1Char('0')));
        vals[iQt] = Variant(1.0);
        vals[items.FieldIndex(QStringLiteral("VRLIMITESOLISUP"))] = Variant(0.0);
        vals[iVal] = Variant(10.0 * p);
        vals[iTot] = Variant(10.0 * p);
        vals[items.FieldIndex(QStringLiteral("IDREEMBVRPROD"))] = Variant(QStringLiteral("S"));
        // Marked as inserted, with an empty record beside the new values. Quantity 1 makes total
        // and value equal: 10, 20, 30, 40 and 50, the same amounts the floor writes.
        items.Rows.append(TPacketRow{TRowStatus::usInserted, TRecord::FromValues(vals), TRecord()});
    }
    return {two.Request, items.ToVariant()};
}

/** Saves/s of `writers` threads, each on its own connection, spread over `ports`, for `seconds`. */
std::pair<double, int> SavesPerSecond(const QList<quint16> &ports, int writers, double seconds, const TNewRequest &packets)
{
    // Shared by the threads through reference captures, which stay valid because every thread is
    // waited for before the function returns.
    std::atomic<bool> stop{false};
    std::atomic<int> saves{0}, refused{0};
    std::vector<std::unique_ptr<QThread>> threads;
    for (int t = 0; t < writers; ++t) {
        threads.emplace_back(QThread::create([&, t] {
            // Writers take the ports in turn: with eight writers and two servers, 0, 2, 4 and 6 go
            // to the first and the other four to the second. The connection is opened in the
            // thread that uses it.
            auto c = Connect(ports.at(t % ports.size()), 60000);
            try {
                Save(*c, packets);   // connected and warm before the clock starts
            } catch (const Exception &) {
                ++refused;
            }
            while (!stop.load()) {
                try {
                    Save(*c, packets);
                    ++saves;
                } catch (const Exception &) {
                    ++refused;   // "busy": the two servers' writers collided beyond the retries
                }
            }
        }));
    }
    for (auto &t : threads)
        t->start();
    // Time for the writers to connect and make their first save. The saves counted until then are
    // taken off through before.
    QThread::msleep(300);
    const int before = saves.load();
    const auto t0 = Clock::now();
    QThread::msleep(static_cast<unsigned long>(seconds * 1000));
    const int done = saves.load() - before;
    // The measured time is used, since msleep can last longer than asked: 400 saves in 4.1 s give
    // 97.6 per second.
    const double elapsed = Ms(t0, Clock::now()) / 1000;
    stop = true;
    for (auto &t : threads)
        t->wait();
    // Refusals count from the start of the threads, warm-up included, not just inside the timed
    // window.
    return {done / elapsed, refused.load()};
}

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const bool smoke = app.arguments().contains(QStringLiteral("--smoke"));
    const int rows = smoke ? 2000 : 20000;
    const int reps = smoke ? 2 : 7;

    QString why;
    // Without a Firebird server there is nothing to measure, which is not treated as a failure, so
    // the exit code is 0.
    if (!TFirebirdServer::Available(&why)) {
        std::printf("firebird_bench: the Firebird server is %s; nothing measured.\n", qPrintable(why));
        return 0;
    }
    TFirebirdServer fb;
    if (!fb.Start())
        Die(fb.ErrorString());
    TServerConfig cfg = fb.CreateDatabase(QStringLiteral("bench"), true, kPassword);
    if (cfg.DbPath.isEmpty())
        Die(fb.ErrorString());
    std::printf("firebird_bench: Firebird server on port %u; generating %d requests (not timed)...\n", fb.Port(), rows);
    std::fflush(stdout);
    const auto g0 = Clock::now();
    try {
        Fill(cfg, rows);
    } catch (const Exception &e) {
        Die(e.Message());
    }
    std::printf("  generated in %.1f s\n", Ms(g0, Clock::now()) / 1000);

    std::vector<std::unique_ptr<TServerProcess>> servers;
    // Both servers are started now, on the same database; the second gets no calls until the
    // concurrent saves.
    for (int i = 0; i < 2; ++i) {
        auto s = std::make_unique<TServerProcess>(cfg, QStringList{QStringLiteral("--max-connections-per-peer"), QStringLiteral("0")});
        s->SetEnv(QStringLiteral("KMR_DB_PASSWORD"), fb.Password());
        if (!s->Start())
            Die(s->ErrorString());
        servers.push_back(std::move(s));
    }
    const quint16 port = servers[0]->Port();
    const Variant login = TNetConnection::Login(QStringLiteral("127.0.0.1"), port, QStringLiteral("ANA"), kPassword);
    if (!login.IsArray() || login[0].ToString() != QLatin1String("OK"))
        Die(QStringLiteral("log-in refused: ") + login.DebugString());
    auto net = Connect(port, 600000);

    TFbClient client(cfg);

    std::printf("\nList load of the requests of branch 0001, end to end / the same statement through the Firebird client API (goal <= 1.5):\n");
    {
        // Prepared in a transaction of its own, so the floor times execution and fetching, not
        // preparation.
        isc_tr_handle tr = client.Start(true);
        auto *list = client.Prepare(tr, ListColumns::Requests().Statement(QStringLiteral(" AND S.CDFILISOLI IN (?)")));
        client.Commit(tr);
        qint64 floorRows = 0;
        // Starts and commits its transaction inside the timed part, and leaves the row count for
        // load to check.
        auto floor = [&] {
            isc_tr_handle t = client.Start(true);
            qint64 sum = 0;
            floorRows = client.Run(t, list, {"0001"}, &sum);
            client.Commit(t);
        };
        auto cds = RequestDataSet();
        auto load = [&] {
            cds->SetData(Call(*net, QStringLiteral("GetReembSupri"), BranchFilter(QStringLiteral("0001"))));
            // Needs floor to have run first, as it sets floorRows. Different counts would mean
            // that the two sides did not do the same work, and the ratio would say nothing.
            if (cds->RecordCount() != floorRows)
                Die(QStringLiteral("the list has %1 rows; the statement %2").arg(cds->RecordCount()).arg(floorRows));
        };
        floor();
        load();   // both warm: the server's cache, the statements prepared
        double bestFloor = 1e300, bestLoad = 1e300;
        // The two sides alternate so that both meet the same state of the machine, and the fastest
        // run of each is kept, being the one least disturbed.
        for (int i = 0; i < reps; ++i) {
            auto t0 = Clock::now();
            floor();
            bestFloor = std::min(bestFloor, Ms(t0, Clock::now()));
            t0 = Clock::now();
            load();
            bestLoad = std::min(bestLoad, Ms(t0, Clock::now()));
        }
        Report(QStringLiteral("list load %1 requests / client API query").arg(floorRows), bestLoad / bestFloor, QStringLiteral("<= 1.5"),
               QStringLiteral("(%1 ms / %2 ms, best of %3)").arg(bestLoad, 0, 'f', 1).arg(bestFloor, 0, 'f', 1).arg(reps));
    }

    std::printf("\nSetIncReemb of a 5-item request / the same writes in one transaction through the client API (goal <= 1.5):\n");
    // Built once and sent in every save, here and by the concurrent writers, so making it is not
    // timed.
    const TNewRequest packets = FiveItems(*net);
    {
        TSaveFloor floor(client);
        const int turns = smoke ? 20 : 300;
        std::vector<double> save, bare;
        // Besides warming both sides, these saves put the server's answers into CHAMADAGRAVADA,
        // which the length query below reads.
        for (int i = 0; i < 10; ++i) {   // warm-up
            Save(*net, packets);
            floor.Save();
        }
        {
            // The floor stores an answer of the length the server stores for this save.
            isc_tr_handle t = client.Start(true);
            auto *len = client.Prepare(t, QStringLiteral("SELECT MAX(OCTET_LENGTH(BLRESPOSTA)) FROM CHAMADAGRAVADA WHERE DSIDCHAMADA NOT STARTING WITH 'floor-'"));
            qint64 bytes = 0;
            // One integer column, so the sum is the length itself. With no stored answer MAX is
            // null and bytes stays 0, which AnswerOf raises to 1.
            client.Run(t, len, {}, &bytes);
            client.Commit(t);
            floor.AnswerOf(bytes);
        }
        for (int i = 0; i < turns; ++i) {
            auto t0 = Clock::now();
            Save(*net, packets);
            save.push_back(Ms(t0, Clock::now()));
            t0 = Clock::now();
            floor.Save();
            bare.push_back(Ms(t0, Clock::now()));
        }
        const double p50 = Median(save), f50 = Median(bare);
        Report(QStringLiteral("SetIncReemb p50 / client API writes p50"), p50 / f50, QStringLiteral("<= 1.5"),
               QStringLiteral("(%1 ms / %2 ms over %3 saves each)").arg(p50, 0, 'f', 2).arg(f50, 0, 'f', 2).arg(turns));
        // Where the time goes: a call that does nothing, and the same writes with every statement
        // prepared where it runs (as the Qt driver does within a transaction).
        std::vector<double> empty, fresh, checked, checkedFresh, plain;
        // Half the turns, with the variants interleaved so that each meets the same growth of the
        // tables. The arguments of Save are fresh, checks and savedRow, in that order.
        for (int i = 0; i < turns / 2; ++i) {
            auto t0 = Clock::now();
            floor.Save(false, false, false);
            plain.push_back(Ms(t0, Clock::now()));
            t0 = Clock::now();
            net->Call(QStringLiteral("GetData"), {});
            empty.push_back(Ms(t0, Clock::now()));
            t0 = Clock::now();
            floor.Save(true);
            fresh.push_back(Ms(t0, Clock::now()));
            t0 = Clock::now();
            floor.Save(false, true);
            checked.push_back(Ms(t0, Clock::now()));
            t0 = Clock::now();
            floor.Save(true, true);
            checkedFresh.push_back(Ms(t0, Clock::now()));
        }
        // The 24 statements are 12 checks (six for the header, five for the items, one for the
        // number) and 12 of the save itself: claim, counter, its reading, request, five items,
        // sequence, history and answer.
        std::printf("    stages (p50): an empty call %.2f ms; through the client API: the writes without the save's own row (its name\n"
                    "    and answer) %.2f ms (SetIncReemb %.2fx that), with each statement prepared where it runs %.2f ms; the\n"
                    "    server's statements (24: its reads before the writes too, not its claim's read) prepared once %.2f ms, each prepared where it runs\n"
                    "    (as the Qt driver must) %.2f ms\n",
                    Median(empty), Median(plain), p50 / Median(plain), Median(fresh), Median(checked), Median(checkedFresh));
    }

    std::printf("\nConcurrent saves of a 5-item request (reported):\n");
    const double seconds = smoke ? 1.0 : 4.0;
    // With one writer and two servers the writer uses the first port alone, as 0 % 2 is 0, so the
    // second server has no writer in that row.
    for (int nServers : {1, 2}) {
        QList<quint16> ports;
        for (int i = 0; i < nServers; ++i)
            ports << servers[size_t(i)]->Port();
        for (int writers : {1, 8}) {
            const auto [rate, refused] = SavesPerSecond(ports, writers, seconds, packets);
            Report(QStringLiteral("saves/s, %1 writer%2 on %3 application server%4").arg(writers).arg(writers > 1 ? "s" : "").arg(nServers)
                       .arg(nServers > 1 ? "s" : ""),
                   rate, QString(), QStringLiteral("(%1 s%2)").arg(seconds, 0, 'f', 0).arg(refused ? QStringLiteral(", %1 refused").arg(refused) : QString()),
                   "/s");
        }
    }

    // The connection closes before the servers stop, and these stop before the database server
    // they use.
    net.reset();
    for (auto &s : servers)
        s->Stop();
    fb.Stop();

    std::printf("\nfirebird_bench summary\n");
    bool all = true;
    for (const TFigure &f : g_figures) {
        const bool met = Met(f);
        all &= met;
        std::printf("  %-58s %8.2f  goal %-7s %s\n", qPrintable(f.Name), f.Value, qPrintable(f.Goal.isEmpty() ? QStringLiteral("-") : f.Goal),
                    f.Goal.isEmpty() ? "reported" : met ? "met" : "NOT MET");
    }
    std::printf("%s\n", all ? "every goal met" : "some goals not met");
    return 0;
}
