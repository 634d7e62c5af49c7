// The workstation's list of application servers: how it is written, the turn it keeps, the
// configuration that fills it, and a connection going to the next server when one is not there
// (a real server in this process over loopback).
#include "Kalvora.h"
#include "NetConnection.h"
#include "Printers.h"
#include "ServerList.h"
#include "TestServer.h"
#include <QTcpServer>
#include <QtTest/QtTest>

Q_DECLARE_METATYPE(QList<TServerAddress>)

namespace {

/** A loopback port nobody listens on. */
quint16 ClosedPort()
{
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    return s.serverPort();
}

}  // namespace

class TestServerList : public QObject {
    Q_OBJECT

private slots:
    void parse_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("defaultPort");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QStringList>("servers");
        QTest::addRow("two") << "a:8211, b:8212" << 0 << true << QStringList{"a:8211", "b:8212"};
        QTest::addRow("default port") << "a, 10.0.0.2:9000" << 8211 << true << QStringList{"a:8211", "10.0.0.2:9000"};
        QTest::addRow("ipv6") << "[::1]:8211" << 0 << true << QStringList{"[::1]:8211"};
        QTest::addRow("repeated once") << "a:1, a:1, b:1" << 0 << true << QStringList{"a:1", "b:1"};
        QTest::addRow("no port, no default") << "a" << 0 << false << QStringList{};
        QTest::addRow("port too large") << "a:70000" << 0 << false << QStringList{};
        QTest::addRow("empty") << " , " << 8211 << false << QStringList{};
        QTest::addRow("not a host") << "a b:1" << 0 << false << QStringList{};
        QTest::addRow("bad ipv6") << "[zz]:1" << 0 << false << QStringList{};
    }
    void parse()
    {
        QFETCH(QString, text);
        QFETCH(int, defaultPort);
        QFETCH(bool, ok);
        QFETCH(QStringList, servers);
        QList<TServerAddress> list;
        QString why;
        QCOMPARE(TServerList::Parse(text, quint16(defaultPort), list, &why), ok);
        QCOMPARE(why.isEmpty(), ok);
        QStringList got;
        for (const TServerAddress &a : list)
            got << a.Text();
        QCOMPARE(got, servers);
    }

    void turn()
    {
        const TServerAddress a{"a", 1}, b{"b", 1}, c{"c", 1};
        TServerList list({a, b, c});
        QCOMPARE(list.Current().Text(), QStringLiteral("a:1"));
        list.Failed(a);
        list.Failed(a);   // a second connection failing on the same server moves the turn once
        QCOMPARE(list.Current().Text(), QStringLiteral("b:1"));
        QCOMPARE(list.InTurn().size(), 3);
        QCOMPARE(list.InTurn().first().Text(), QStringLiteral("b:1"));
        QCOMPARE(list.InTurn().last().Text(), QStringLiteral("a:1"));
        list.Failed(c);   // not the current one: no change
        QCOMPARE(list.Current().Text(), QStringLiteral("b:1"));
        list.Answered(c);
        QCOMPARE(list.Current().Text(), QStringLiteral("c:1"));
        list.Failed(c);
        QCOMPARE(list.Current().Text(), QStringLiteral("a:1"));
        QVERIFY(TServerList::IsRead(QStringLiteral("GetReembSupri")));
        QVERIFY(TServerList::IsRead(QStringLiteral("Le")));
        QVERIFY(!TServerList::IsRead(QStringLiteral("SetIncReemb")));
        QVERIFY(!TServerList::IsRead(QStringLiteral("Grava")));
        QVERIFY(!TServerList::IsRead(QStringLiteral("Login")));
    }

    void connectsToTheNextServer()
    {
        const QString password = QStringLiteral("senha da lista");
        KmrTest::TTestServer server;
        QVERIFY2(server.Start(password), qPrintable(server.ErrorString()));
        const quint16 closed = ClosedPort();

        // The workstation's configuration: the first server is not there.
        Kalvora::TConfig cfg;
        cfg.ServerHost = QStringLiteral("127.0.0.1");
        cfg.ServerPort = closed;
        cfg.ServerHosts = QStringLiteral("127.0.0.1:%1, 127.0.0.1:%2").arg(closed).arg(server.Port());
        Kalvora::SetConfig(cfg);
        QCOMPARE(Kalvora::WebPort(), int(closed));

        // The log-in and the screens' connections (host and port from WebURL/WebPort) go on to it.
        const Variant login = TNetConnection::Login(Kalvora::WebURL(), quint16(Kalvora::WebPort()), QStringLiteral("ANA"), password);
        QCOMPARE(login[0], Variant("OK"));
        QCOMPARE(Kalvora::WebPort(), int(server.Port()));
        TNetConnection net;
        net.SetServerName(QStringLiteral("KMR02000.rdmReembSupri"));
        net.BeforeConnect = [](TNetConnection *c) {
            c->SetHost(Kalvora::WebURL());
            c->SetPort(quint16(Kalvora::WebPort()));
        };
        QCOMPARE(net.AppServer().Call(QStringLiteral("GetData")).ToDateTime().ToQDate(), TTestDatabase::DemoDate());
        QCOMPARE(net.Port(), server.Port());

        // None of them there: the message names each.
        server.Stop();
        net.Close();
        QString message;
        try {
            net.AppServer().Call(QStringLiteral("GetData"));
        } catch (const Exception &e) {
            message = e.Message();
        }
        QVERIFY2(message.contains(QString::number(closed)) && message.contains(QString::number(cfg.ServerHosts.section(u':', -1).toInt())),
                 qPrintable(message));

        // The defaults again, for what runs after.
        Kalvora::SetConfig(Kalvora::TConfig());
        TNetConnection::SetSessionToken(QString());
    }
};

QTEST_GUILESS_MAIN(TestServerList)
#include "tst_serverlist.moc"
