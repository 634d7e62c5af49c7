// The bound on client connections: a client beyond it is told why, and is served once a slot frees.
#include "NetConnection.h"
#include "rpcfixture.h"
#include <QtTest/QtTest>

// Runs a server capped at two connections against three clients that share one session token. Each
// client connects on its first Call, so the order of calls decides who holds the two slots: the
// first two take them and the third is refused. Closing the first client then lets the third in
// while the second keeps working.
class TestConexoes : public QObject {
    Q_OBJECT

    static std::unique_ptr<TNetConnection> Client(const TServerFixture &fx)
    {
        auto net = std::make_unique<TNetConnection>();
        net->SetServerName(QStringLiteral("Teste.Sonda"));
        net->SetPort(fx.Port());
        net->SetTimeout(10000);
        return net;
    }

private slots:
    void clientBeyondTheLimitIsRefusedClearlyThenServed()
    {
        TServerFixture fx;
        // The limit must be set before the server is built from this Config.
        fx.Config.MaxConnections = 2;
        fx.Server = std::make_unique<TRpcServer>(fx.Config);
        fx.Server->Register(fx.Probe);
        QVERIFY(fx.Start());
        TNetConnection::SetSessionToken(fx.NewSession(QStringLiteral("OP1")));
        auto first = Client(fx), second = Client(fx), third = Client(fx);
        QCOMPARE(first->Call(QStringLiteral("Operador"), {}), Variant("OP1"));
        QCOMPARE(second->Call(QStringLiteral("Operador"), {}), Variant("OP1"));

        const QString refused = ErrorOf([&] { third->Call(QStringLiteral("Operador"), {}); });
        QCOMPARE(refused, QStringLiteral("Não foi possível conectar ao servidor de aplicação 127.0.0.1:%1: O servidor de aplicação "
                                         "atingiu o limite de 2 conexões simultâneas. Tente novamente mais tarde.")
                              .arg(fx.Port()));
        QVERIFY(!third->Connected());
        // The connections already served go on.
        QCOMPARE(first->Call(QStringLiteral("Operador"), {}), Variant("OP1"));

        first->Close();   // its slot frees once the server has seen the close
        // The macro repeats the call until ErrorOf returns an empty string or 10 seconds pass. The
        // refused client object is reused, so a refusal must leave it able to connect again.
        QTRY_COMPARE_WITH_TIMEOUT(ErrorOf([&] { third->Call(QStringLiteral("Operador"), {}); }), QString(), 10000);
        QCOMPARE(second->Call(QStringLiteral("Operador"), {}), Variant("OP1"));
    }
};

QTEST_GUILESS_MAIN(TestConexoes)
#include "tst_conexoes.moc"
