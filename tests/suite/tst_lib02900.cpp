// Authentication of an approver (Lib02900::Autentica_Operador): the password typed through the
// dialogs seam is verified by the real session service of an in-process application server over
// loopback, whose grant for the approver is then on the workstation's own session.
#include "CredentialStore.h"
#include "GuiTest.h"
#include "Kalvora.h"
#include "Lib02900.h"
#include "NetConnection.h"
#include "RpcServer.h"
#include "SessionService.h"
#include "SysUtils.h"
#include "TestDialogs.h"
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

namespace {

// Codes are stored with twelve digits. One row below types the approver's code as "7" and must
// still reach 000000000007.
const QString Operador = QStringLiteral("000000000001");
const QString OperadorSenha = QStringLiteral("senha-do-operador");
const QString Aprovador = QStringLiteral("000000000007");
const QString AprovadorNome = QStringLiteral("Márcia Aprovadora");
// The space and the accented letters make the password sensitive to any trimming or change of
// encoding on its way to the server.
const QString AprovadorSenha = QStringLiteral("aprova ção 7");
const QString Mensagem = QStringLiteral("Essa operação deve ser autenticada.");

} // namespace

class TestLib02900 : public KmrTest::TGuiTest {
    Q_OBJECT

protected:
    // The workstation logs in as the ordinary operator, not as the approver. That session is the
    // one on which the tests later look for the grant.
    void Init() override
    {
        TServerConfig cfg;
        cfg.ListenAddress = QHostAddress(QHostAddress::LocalHost);
        // Port 0 lets the system pick a free port, so the configuration can only be filled in
        // after Listen has succeeded.
        cfg.Port = 0;
        cfg.WorkerThreads = 2;
        m_server = std::make_unique<TRpcServer>(cfg);
        m_server->Register(std::make_shared<TSessionService>(m_server->Sessions(), m_store, cfg));
        QVERIFY2(m_server->Listen(), qPrintable(m_server->ErrorString()));
        Kalvora::TConfig kc;
        kc.ServerHost = QStringLiteral("127.0.0.1");
        kc.ServerPort = m_server->ServerPort();
        Kalvora::SetConfig(kc);
        const Variant login = TNetConnection::Login(QStringLiteral("127.0.0.1"), m_server->ServerPort(), Operador, OperadorSenha);
        QCOMPARE(login[0].ToString(), QStringLiteral("OK"));
        QVERIFY(Sessao());
    }
    void Cleanup() override
    {
        TNetConnection::SetSessionToken(QString());
        // Does nothing after unreachableServerRaises, which has already dropped its server.
        m_server.reset();
    }


    QTemporaryDir m_dir;
    // Filled once in initTestCase and handed to each test's new server, so the operators stay
    // while sessions and grants do not.
    std::shared_ptr<TCredentialStore> m_store;
    std::unique_ptr<TRpcServer> m_server;

    /** The session the workstation logged in with. */
    std::shared_ptr<TSession> Sessao() const { return m_server->Sessions().FindText(TNetConnection::SessionToken()); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_store = std::make_shared<TCredentialStore>();
        QVERIFY2(m_store->Open(m_dir.filePath(QStringLiteral("credenciais.db"))), qPrintable(m_store->ErrorString()));
        m_store->SetPassword(Operador, QStringLiteral("Operador do Caixa"), OperadorSenha);
        m_store->SetPassword(Aprovador, AprovadorNome, AprovadorSenha);
    }

    // A fresh server per test: its failure counts (and locks) and grants start empty.


    void autentica_data()
    {
        QTest::addColumn<QString>("code");
        // One entry per prompt, in order. An empty password would still be an answer; only a null
        // string stands for cancelling.
        QTest::addColumn<QStringList>("typed");       // a null entry cancels
        QTest::addColumn<bool>("repete");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("prompts");
        QTest::addColumn<QStringList>("errors");
        const QStringList none;
        const QStringList invalid{QStringLiteral("Operador ou senha inválidos.")};
        QTest::addRow("right password") << Aprovador << QStringList{AprovadorSenha} << false << true << 1 << none;
        QTest::addRow("code typed short is the stored code") << QStringLiteral("7") << QStringList{AprovadorSenha} << false << true << 1 << none;
        // The typed text is the right password without its last two characters, so a comparison of
        // beginnings would wrongly accept it.
        QTest::addRow("wrong password, one attempt") << Aprovador << QStringList{QStringLiteral("aprova ção")} << false << false << 1 << invalid;
        QTest::addRow("another operator's password") << Aprovador << QStringList{OperadorSenha} << false << false << 1 << invalid;
        QTest::addRow("cancelled") << Aprovador << QStringList{QString()} << false << false << 1 << none;
        // An unknown code gets the same message as a wrong password, so the answer does not reveal
        // which codes exist.
        QTest::addRow("unknown operator") << QStringLiteral("NINGUEM") << QStringList{AprovadorSenha} << false << false << 1 << invalid;
        QTest::addRow("repeat: wrong, then right") << Aprovador << QStringList{QStringLiteral("x"), AprovadorSenha} << true << true << 2 << invalid;
        QTest::addRow("repeat: wrong, then cancelled") << Aprovador << QStringList{QStringLiteral("x"), QString()} << true << false << 2 << invalid;
        // Three wrong passwords give three messages, and the right one in fourth place must never
        // be asked for. The row holds only while TentativasMaximas is 3; changing the constant
        // means changing both lists.
        QTest::addRow("repeat: gives up after the last attempt")
            << Aprovador << QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), AprovadorSenha}
            << true << false << Lib02900::TentativasMaximas << (invalid + invalid + invalid);
    }
    // Code and name are passed by reference. Success replaces them with the stored values, so "7"
    // becomes 000000000007; refusal or cancelling must leave them as the caller had them.
    void autentica()
    {
        QFETCH(QString, code);
        QFETCH(QStringList, typed);
        QFETCH(bool, repete);
        QFETCH(bool, ok);
        QFETCH(int, prompts);
        QFETCH(QStringList, errors);
        KmrTest::TTestDialogs dialogs;
        dialogs.Passwords = typed;
        QString cd = code, nm = QStringLiteral("nome na tela");

        QCOMPARE(Lib02900::Autentica_Operador(cd, nm, Mensagem, repete), ok);

        QCOMPARE(dialogs.Prompts.size(), prompts);
        QCOMPARE(dialogs.Errors(), errors);
        // Refusals may appear only as error dialogs; any other kind of message fails the test.
        QVERIFY(dialogs.Others().isEmpty());
        // The grant for the approver is on the workstation's session exactly when he authenticated.
        QCOMPARE(Sessao()->HasGrant(Aprovador), ok);
        if (ok) {
            QCOMPARE(cd, Aprovador);
            QCOMPARE(nm, AprovadorNome);
        } else {
            QCOMPARE(cd, code);
            QCOMPARE(nm, QStringLiteral("nome na tela"));
        }
    }

    void dialogShowsWhoAndWhy()
    {
        KmrTest::TTestDialogs dialogs;
        dialogs.Passwords = {AprovadorSenha};
        QString cd = Aprovador, nm = AprovadorNome;
        QVERIFY(Lib02900::Autentica_Operador(cd, nm, Mensagem, false));
        // Checked before Prompts[0] is read, since a failed check returns from the function.
        QCOMPARE(dialogs.Prompts.size(), 1);
        QCOMPARE(dialogs.Prompts[0].Title, QStringLiteral("Autenticação"));
        QCOMPARE(dialogs.Prompts[0].Prompt, Mensagem);
        QCOMPARE(dialogs.Prompts[0].User, Aprovador + QStringLiteral(" - ") + AprovadorNome);
    }

    void noOperatorAsksNothing()
    {
        KmrTest::TTestDialogs dialogs;
        dialogs.Passwords = {AprovadorSenha};
        // A code of blanks counts as no operator. The queued password and the repeat flag are
        // there to show that not even one prompt appears.
        QString cd = QStringLiteral("   "), nm;
        QVERIFY(!Lib02900::Autentica_Operador(cd, nm, Mensagem, true));
        QVERIFY(dialogs.Prompts.isEmpty());
    }

    // A grant belongs to the session that authenticated, not to another workstation's.
    void grantStaysOnTheCallingSession()
    {
        // Created directly on the server and not by a log-in, so the workstation's token still
        // names its own session.
        const auto other = m_server->Sessions().Create(QStringLiteral("000000000009"), QStringLiteral("Outra estação"));
        KmrTest::TTestDialogs dialogs;
        dialogs.Passwords = {AprovadorSenha};
        QString cd = Aprovador, nm;
        QVERIFY(Lib02900::Autentica_Operador(cd, nm, Mensagem, false));
        QVERIFY(Sessao()->HasGrant(Aprovador));
        QVERIFY(!other->HasGrant(Aprovador));
    }

    // A server that cannot be reached is no refusal: the caller's operation ends with the error.
    void unreachableServerRaises()
    {
        // Read while the server object still exists. The configuration then points to a port on
        // which this server no longer listens.
        const quint16 port = m_server->ServerPort();
        m_server.reset();
        Kalvora::TConfig kc = Kalvora::Config();
        kc.ServerPort = port;
        Kalvora::SetConfig(kc);
        KmrTest::TTestDialogs dialogs;
        dialogs.Passwords = {AprovadorSenha};
        QString cd = Aprovador, nm;
        QVERIFY_THROWS_EXCEPTION(Exception, Lib02900::Autentica_Operador(cd, nm, Mensagem, false));
        // The failure must reach the caller as an exception alone and not also as a refusal shown
        // to the user.
        QVERIFY(dialogs.Errors().isEmpty());
    }

    // Wiping our buffer never writes into a string that another holder still reads.
    void apagaSegredoLeavesOtherCopies_data()
    {
        QTest::addColumn<bool>("shared");
        QTest::addRow("only copy") << false;
        QTest::addRow("shared copy") << true;
    }
    void apagaSegredoLeavesOtherCopies()
    {
        QFETCH(bool, shared);
        QString s = QStringLiteral("segredo");
        // The data of a QStringLiteral lies in static memory; detaching gives the string a buffer
        // of its own that can be overwritten.
        s.detach();
        QString other;
        // Assigning a QString shares the buffer until one side changes it, so wiping in place
        // would also destroy the text in the other string.
        if (shared)
            other = s;
        Lib02900::ApagaSegredo(s);
        QVERIFY(s.isEmpty());
        // In the row without a second holder the other string was never assigned and is compared
        // with an empty one.
        QCOMPARE(other, shared ? QStringLiteral("segredo") : QString());
    }
};

KMR_GUI_TEST_MAIN(TestLib02900)
#include "tst_lib02900.moc"
