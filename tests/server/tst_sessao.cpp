// Operators' credentials and sessions: the credential store, Kalvora.Sessao (log-in, step-up
// authentication and its grant, repeated failures, log-out) over a real loopback socket, and the
// kmr-appserver program started as a child process.
#include "CredentialStore.h"
#include "DbTool.h"
#include "NetConnection.h"
#include "SessionService.h"
#include "rpcfixture.h"
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace {

// Checks authentication at three levels: direct calls on the credential store and on a session
// object, in-process servers reached over a socket, and a child process with databases of its own.
// One store, filled once with two operators, serves the first two levels, while every socket test
// builds its own server on it. The session token is shared by the whole test process: a log-in
// sets it, connections made afterwards present it, and it is cleared after each test. What the
// server made of that token is read back through the probe object, Teste.Sonda, which reports the
// caller's operator and grants.
const QString Op1 = QStringLiteral("ANA"), Op1Name = QStringLiteral("Ana Souza"), Op1Password = QStringLiteral("s3nha-forte");
// The blank and the non-ASCII letters in this password make the tests that use it cover text
// encoding too, both into the hash and over the socket.
const QString Op2 = QStringLiteral("BRUNO"), Op2Name = QStringLiteral("Bruno Lima"), Op2Password = QStringLiteral("outra senha ção");

/** An in-process server hosting Kalvora.Sessao over the test's credential store, and the probe. */
struct TSessionFixture : TServerFixture {
    // The service works on the server's own session registry, so a test can count sessions through
    // Server->Sessions() and see what the log-ins really left there. Registration happens here,
    // before the test calls Start().
    explicit TSessionFixture(std::shared_ptr<TCredentialStore> store)
    {
        Server->Register(std::make_shared<TSessionService>(Server->Sessions(), std::move(store), Config));
    }
    // A refusal comes back as an array holding just the message; a success holds "OK", the token
    // and the operator's name. Tests therefore look at element 0 first.
    Variant Login(const QString &op, const QString &password)
    {
        return TNetConnection::Login(QStringLiteral("127.0.0.1"), Port(), op, password);
    }
    // Takes no token: the connection relies on the one the last log-in left for the process. To
    // act as a given session, call Login first and make the connection after it.
    std::unique_ptr<TNetConnection> Connection(const QString &object)
    {
        auto net = std::make_unique<TNetConnection>();
        net->SetServerName(object);
        net->SetPort(Port());
        return net;
    }
};

}  // namespace

// Qt Test runs the private slots in order of declaration, and a slot with a matching _data
// function once per row.
class TestSessao : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Shared by every fixture, so a test must not change these two operators' passwords;
    // storeReplacesPassword opens a database of its own for that reason. Declared after m_dir, the
    // member is destroyed before the directory that holds its file is removed.
    std::shared_ptr<TCredentialStore> m_store;

private slots:
    // Runs once before the tests; if a check fails here, Qt Test runs none of them.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_store = std::make_shared<TCredentialStore>();
        QVERIFY2(m_store->Open(m_dir.filePath(QStringLiteral("credenciais.db"))), qPrintable(m_store->ErrorString()));
        m_store->SetPassword(Op1, Op1Name, Op1Password);
        // The code goes in with blanks on both sides; later lookups by plain "BRUNO" succeed only
        // if the store trims it when saving.
        m_store->SetPassword(QStringLiteral(" ") + Op2 + QStringLiteral(" "), Op2Name, Op2Password);
    }

    // Runs after each test and each data row. Without it a token from an earlier log-in would
    // still be presented, and autenticaNeedsSession would no longer start without a session.
    void cleanup() { TNetConnection::SetSessionToken(QString()); }

    // ---- the store ----

    void storeVerifies_data()
    {
        QTest::addColumn<QString>("op");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("ok");
        QTest::addRow("right password") << Op1 << Op1Password << true;
        QTest::addRow("code with blanks") << QStringLiteral("  ANA ") << Op1Password << true;
        QTest::addRow("code stored trimmed") << Op2 << Op2Password << true;
        // One letter short of the right password, so a comparison by prefix or of a truncated text
        // would show up here.
        QTest::addRow("wrong password") << Op1 << QStringLiteral("s3nha-fort") << false;
        QTest::addRow("other operator's password") << Op1 << Op2Password << false;
        QTest::addRow("case matters in passwords") << Op1 << Op1Password.toUpper() << false;
        QTest::addRow("unknown operator") << QStringLiteral("NINGUEM") << Op1Password << false;
        QTest::addRow("empty password") << Op1 << QString() << false;
        // Pasted into the text of a query, this code would make the condition true for any row;
        // bound as a value it is just an unknown operator.
        QTest::addRow("code as SQL") << QStringLiteral("' OR '1'='1") << Op1Password << false;
    }
    void storeVerifies()
    {
        QFETCH(QString, op);
        QFETCH(QString, password);
        QFETCH(bool, ok);
        QCOMPARE(m_store->Verify(op, password), ok);
    }

    void storeKeepsOnlyHashes()
    {
        QCOMPARE(m_store->OperatorName(Op2), Op2Name);
        QFile f(m_dir.filePath(QStringLiteral("credenciais.db")));
        QVERIFY(f.open(QIODevice::ReadOnly));
        // Searching the raw bytes finds a password in whatever table or column it might have been
        // written, which a query on known columns would not.
        const QByteArray bytes = f.readAll();
        QVERIFY(!bytes.contains(Op1Password.toUtf8()));
        QVERIFY(!bytes.contains(Op2Password.toUtf8()));
        QVERIFY(bytes.contains("$argon2id$"));
        // The mask keeps just the two bits that must be off. A file readable by owner and group
        // would leave ReadGroup and fail the comparison with the empty set.
        QCOMPARE(f.permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup), QFileDevice::Permissions());
    }

    void storeReplacesPassword()
    {
        TCredentialStore store;
        QVERIFY(store.Open(m_dir.filePath(QStringLiteral("troca.db"))));
        store.SetPassword(QStringLiteral("CAIO"), QStringLiteral("Caio"), QStringLiteral("primeira"));
        // Setting a password for an existing code replaces both the password and the name, which
        // the next three checks confirm.
        store.SetPassword(QStringLiteral("CAIO"), QStringLiteral("Caio Prado"), QStringLiteral("segunda"));
        QVERIFY(!store.Verify(QStringLiteral("CAIO"), QStringLiteral("primeira")));
        QVERIFY(store.Verify(QStringLiteral("CAIO"), QStringLiteral("segunda")));
        QCOMPARE(store.OperatorName(QStringLiteral("CAIO")), QStringLiteral("Caio Prado"));
        QVERIFY_THROWS_EXCEPTION(Exception, store.SetPassword(QStringLiteral("CAIO"), QStringLiteral("Caio"), QString()));
    }

    // ---- grants on a session ----

    void sessionGrants_data()
    {
        QTest::addColumn<QString>("granted");
        QTest::addColumn<int>("seconds");
        QTest::addColumn<QString>("asked");
        QTest::addColumn<bool>("has");
        // An empty "granted" means that Grant is not called at all: the operator who owns the
        // session needs no grant for himself.
        QTest::addRow("own operator always") << QString() << 0 << Op1 << true;
        QTest::addRow("live grant") << Op2 << 60 << Op2 << true;
        QTest::addRow("live grant, code with blanks") << Op2 << 60 << QStringLiteral(" BRUNO ") << true;
        // A grant of 0 seconds ends at the moment it is given, so expiry is tested without
        // waiting.
        QTest::addRow("expired grant") << Op2 << 0 << Op2 << false;
        QTest::addRow("grant for another operator") << Op2 << 60 << QStringLiteral("CAIO") << false;
        QTest::addRow("no code") << Op2 << 60 << QString() << false;
    }
    void sessionGrants()
    {
        QFETCH(QString, granted);
        QFETCH(int, seconds);
        QFETCH(QString, asked);
        QFETCH(bool, has);
        // The session is built directly, with no registry or server behind it, so the result
        // depends on the object's own grants alone.
        TSession s(QByteArray(32, 'k'), Op1, Op1Name);
        if (!granted.isEmpty())
            s.Grant(granted, seconds);
        QCOMPARE(s.HasGrant(asked), has);
    }

    // ---- Kalvora.Sessao over the socket ----

    void login_data()
    {
        QTest::addColumn<QString>("op");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("name");   // empty: refused
        QTest::addRow("right") << Op1 << Op1Password << Op1Name;
        QTest::addRow("code with blanks") << QStringLiteral(" BRUNO") << Op2Password << Op2Name;
        QTest::addRow("wrong password") << Op1 << QStringLiteral("errada") << QString();
        QTest::addRow("unknown operator") << QStringLiteral("ZE") << Op1Password << QString();
        QTest::addRow("empty password") << Op1 << QString() << QString();
    }
    void login()
    {
        QFETCH(QString, op);
        QFETCH(QString, password);
        QFETCH(QString, name);
        TSessionFixture fx(m_store);
        QVERIFY(fx.Start());
        const Variant answer = fx.Login(op, password);
        if (name.isEmpty()) {
            // Comparing the whole array also proves that nothing follows the message. The text is
            // the same for a wrong password and an unknown code, so the answer does not tell which
            // codes exist.
            QCOMPARE(answer.DebugString(), VarArrayOf({Variant("Operador ou senha inválidos.")}).DebugString());
            QCOMPARE(TNetConnection::SessionToken(), QString());
            QCOMPARE(fx.Server->Sessions().Count(), 0);
            return;
        }
        QCOMPARE(answer.ArrayLength(), 3);
        QCOMPARE(answer[0], Variant("OK"));
        QCOMPARE(answer[2], Variant(name));
        const QString token = answer[1].ToString();
        // 64 lowercase hex digits stand for 32 bytes of token.
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{64}$")).match(token).hasMatch());
        QCOMPARE(TNetConnection::SessionToken(), token);
        // Every later connection presents it, and the server knows the operator from it.
        auto net = fx.Connection(QStringLiteral("Teste.Sonda"));
        // The session carries the trimmed code: a log-in as " BRUNO" must be reported as "BRUNO".
        QCOMPARE(net->Call(QStringLiteral("Operador"), {}), Variant(op.trimmed()));
    }

    void tokensAreDistinct()
    {
        TSessionFixture fx(m_store);
        QVERIFY(fx.Start());
        const QString a = fx.Login(Op1, Op1Password)[1].ToString();
        const QString b = fx.Login(Op1, Op1Password)[1].ToString();
        QVERIFY(a != b);
        // A second log-in by the same operator adds a session and leaves the first one in place.
        QCOMPARE(fx.Server->Sessions().Count(), 2);
    }

    void autenticaLeavesGrantOnCallingSession()
    {
        TSessionFixture fx(m_store);
        QVERIFY(fx.Start());
        QCOMPARE(fx.Login(Op1, Op1Password)[0], Variant("OK"));
        // Both connections present Ana's token, so a grant obtained through one must be visible
        // through the other: it belongs to the session, not to the connection.
        auto probe = fx.Connection(QStringLiteral("Teste.Sonda"));
        auto sessao = fx.Connection(QStringLiteral("Kalvora.Sessao"));
        QCOMPARE(probe->Call(QStringLiteral("TemGrant"), {Op2}), Variant(false));

        QCOMPARE(sessao->Call(QStringLiteral("Autentica"), {Op2, QStringLiteral("errada")}).DebugString(),
                 VarArrayOf({Variant("Operador ou senha inválidos.")}).DebugString());
        QCOMPARE(probe->Call(QStringLiteral("TemGrant"), {Op2}), Variant(false));

        // Step-up answers with "OK" and the approver's name but no token, because the caller stays
        // in Ana's session.
        QCOMPARE(sessao->Call(QStringLiteral("Autentica"), {Op2, Op2Password}).DebugString(),
                 VarArrayOf({Variant("OK"), Variant(Op2Name)}).DebugString());
        QCOMPARE(probe->Call(QStringLiteral("TemGrant"), {Op2}), Variant(true));
        QCOMPARE(probe->Call(QStringLiteral("TemGrant"), {QStringLiteral("CAIO")}), Variant(false));

        // Another session of the same operator does not share the grant.
        QCOMPARE(fx.Login(Op1, Op1Password)[0], Variant("OK"));
        // Made after the second log-in, so it presents the new token; the earlier probe would
        // still show the first session's grant.
        auto other = fx.Connection(QStringLiteral("Teste.Sonda"));
        QCOMPARE(other->Call(QStringLiteral("TemGrant"), {Op2}), Variant(false));
    }

    void autenticaNeedsSession()
    {
        TSessionFixture fx(m_store);
        QVERIFY(fx.Start());
        auto sessao = fx.Connection(QStringLiteral("Kalvora.Sessao"));
        // The code and password are right, so the missing session is the sole ground for refusal.
        // It arrives as an error, unlike a wrong password, which is an ordinary answer.
        QCOMPARE(ErrorOf([&] { sessao->Call(QStringLiteral("Autentica"), {Op2, Op2Password}); }),
                 QStringLiteral("Acesso negado: a conexão não apresentou uma sessão. Faça o login no sistema."));
    }

    void repeatedFailuresLockTheCode()
    {
        TSessionFixture fx(m_store);
        QVERIFY(fx.Start());
        for (int i = 0; i < TSessionService::MaxFailures - 1; ++i)
            QCOMPARE(fx.Login(Op1, QStringLiteral("errada"))[0], Variant("Operador ou senha inválidos."));
        // The failure that reaches MaxFailures still gets the usual text; the lock shows from the
        // next attempt on.
        QCOMPARE(fx.Login(Op1, QStringLiteral("errada"))[0], Variant("Operador ou senha inválidos."));
        // Locked: even the right password is refused, with a text that says so.
        const QString locked = fx.Login(Op1, Op1Password)[0].ToString();
        QVERIFY2(locked.startsWith(QStringLiteral("Operador temporariamente bloqueado por tentativas inválidas.")),
                 qPrintable(locked));
        QCOMPARE(TNetConnection::SessionToken(), QString());
        // Through Autentica as well, and another operator is not affected.
        QCOMPARE(fx.Login(Op2, Op2Password)[0], Variant("OK"));
        auto sessao = fx.Connection(QStringLiteral("Kalvora.Sessao"));
        QVERIFY(sessao->Call(QStringLiteral("Autentica"), {Op1, Op1Password})[0].ToString().startsWith(
            QStringLiteral("Operador temporariamente bloqueado")));
    }

    void successResetsFailureCount()
    {
        TSessionFixture fx(m_store);
        QVERIFY(fx.Start());
        // Two rounds are needed to see the reset. With a limit of 5, each round fails 4 times; if
        // the log-in between them kept the count, the second round's first failure would be the
        // fifth and its next attempt would get the lock text.
        for (int round = 0; round < 2; ++round) {
            for (int i = 0; i < TSessionService::MaxFailures - 1; ++i)
                QCOMPARE(fx.Login(Op1, QStringLiteral("errada"))[0], Variant("Operador ou senha inválidos."));
            QCOMPARE(fx.Login(Op1, Op1Password)[0], Variant("OK"));
        }
    }

    void passwordNeverTravelsBack()
    {
        // A call that asks for every argument's final value still gets no password back.
        TSessionFixture fx(m_store);
        QVERIFY(fx.Start());
        // A bare socket is used so that the reply frame can be read whole, including the arguments
        // sent back with it.
        QTcpSocket raw;
        raw.connectToHost(QHostAddress::LocalHost, fx.Port());
        QVERIFY(raw.waitForConnected(10000));
        Rpc::TRpcRequest call;
        call.Object = QStringLiteral("Kalvora.Sessao");
        call.Method = QStringLiteral("Login");
        call.Args = {Variant(Op1), Variant(Op1Password)};
        raw.write(Rpc::EncodeRequestFrame(call));
        const auto ans = ReadAnswer(raw);
        QVERIFY(ans.has_value());
        QVERIFY2(ans->Ok, qPrintable(ans->Error));
        QCOMPARE(ans->Result[0], Variant("OK"));
        QCOMPARE(ans->Args.size(), 2);
        // The password keeps its place in the argument list, hence the size of 2, but its value
        // comes back empty.
        QCOMPARE(ans->Args[1].VarType(), TVarType::varEmpty);
    }

    void logoutEndsSession()
    {
        TSessionFixture fx(m_store);
        QVERIFY(fx.Start());
        QCOMPARE(fx.Login(Op1, Op1Password)[0], Variant("OK"));
        auto probe = fx.Connection(QStringLiteral("Teste.Sonda"));
        QCOMPARE(probe->Call(QStringLiteral("Operador"), {}), Variant(Op1));
        TNetConnection::Logout(QStringLiteral("127.0.0.1"), fx.Port());
        QCOMPARE(TNetConnection::SessionToken(), QString());
        QCOMPARE(fx.Server->Sessions().Count(), 0);
        // The probe was used before the log-out and still presents its old token. The server
        // therefore reports an invalid session, not a missing one as in autenticaNeedsSession.
        QCOMPARE(ErrorOf([&] { probe->Call(QStringLiteral("Operador"), {}); }),
                 QStringLiteral("Sessão inválida ou expirada. Faça o login novamente."));
    }

    // ---- the program ----

    void appserverProgram()
    {
        const QString exe = QStringLiteral(KMR_BINARY_DIR "/bin/kmr-appserver");
        QVERIFY2(QFile::exists(exe), qPrintable(exe));
        const QString credentials = m_dir.filePath(QStringLiteral("programa.db"));
        TServerConfig db;
        db.DbKind = QStringLiteral("sqlite");
        db.DbPath = m_dir.filePath(QStringLiteral("suite.db"));
        // The database must exist, with its operator, before the child runs. The child finds the
        // same file through KMR_DB_PATH below, so the two paths have to agree.
        DbTool::CreateDatabase(db, false);
        // A password is given only to an operator the database knows.
        DbTool::RunScript(db, QStringLiteral("INSERT INTO OPERADOR (CDOPERADOR, NMOPERADOR) VALUES ('DANI', 'Dani');"));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("KMR_CREDENTIALS"), credentials);
        env.insert(QStringLiteral("KMR_DB_PATH"), m_dir.filePath(QStringLiteral("suite.db")));
        // Port 0 lets the system pick a free port, so parallel runs do not collide; the real
        // number is read from the program's output further down.
        env.insert(QStringLiteral("KMR_PORT"), QStringLiteral("0"));

        QProcess setter;
        setter.setProcessEnvironment(env);
        setter.start(exe, {QStringLiteral("--set-password"), QStringLiteral("DANI"), QStringLiteral("--name"), QStringLiteral("Daniela")});
        QVERIFY(setter.waitForStarted());
        setter.write("senha da Dani\n");
        // Sends what is still buffered and then signals end of input, so the child cannot wait for
        // more.
        setter.closeWriteChannel();
        QVERIFY(setter.waitForFinished(30000));
        QCOMPARE(setter.exitCode(), 0);
        QVERIFY(!setter.readAll().contains("senha da Dani"));

        QProcess server;
        server.setProcessEnvironment(env);
        // The child's error output goes straight to the test's own, leaving standard output to be
        // searched for the address line.
        server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        server.start(exe, {QStringLiteral("--listen"), QStringLiteral("127.0.0.1")});
        QVERIFY(server.waitForStarted());
        const QRegularExpression ready(QStringLiteral("^kmr-appserver ouvindo em 127\\.0\\.0\\.1:(\\d+)$"));
        QRegularExpressionMatch m;
        while (!m.hasMatch() && server.state() == QProcess::Running) {
            if (!server.canReadLine() && !server.waitForReadyRead(30000))
                break;
            while (server.canReadLine() && !m.hasMatch())
                m = ready.match(QString::fromUtf8(server.readLine()).trimmed());
        }
        QVERIFY2(m.hasMatch(), "the server did not report its address");
        const quint16 port = quint16(m.captured(1).toUInt());
        const Variant answer = TNetConnection::Login(QStringLiteral("127.0.0.1"), port, QStringLiteral("DANI"),
                                                     QStringLiteral("senha da Dani"));
        QCOMPARE(answer[0], Variant("OK"));
        // The database says "Dani" and --name said "Daniela": the name stored with the password is
        // the one a log-in returns.
        QCOMPARE(answer[2], Variant("Daniela"));
        server.terminate();
        QVERIFY(server.waitForFinished(30000));
        // On Unix terminate() sends SIGTERM, which would count as a crash if unhandled, so a
        // normal exit with code 0 shows that the program shuts down in an orderly way.
        QCOMPARE(server.exitStatus(), QProcess::NormalExit);
        QCOMPARE(server.exitCode(), 0);
    }
};

QTEST_GUILESS_MAIN(TestSessao)
#include "tst_sessao.moc"
