#pragma once
// Shared pieces of the server tests: an in-process application server on a loopback port with a
// probe object (readable failures come from the kit's printers).
#include "Printers.h"
#include "RpcCodec.h"
#include "RpcObject.h"
#include "RpcServer.h"
#include "Session.h"
#include "SysUtils.h"
#include <QSemaphore>
#include <QStringList>
#include <QTcpSocket>
#include <QtTest/QTest>
#include <memory>
#include <optional>
#include <stdexcept>

/** A server object that shows the tests what the server did with a call. */
class TProbeObject : public TRpcObject {
public:
    QSemaphore Entered;   // released when Lento starts
    QSemaphore Release;   // Lento returns when the test releases it

    QString ObjectName() const override { return QStringLiteral("Teste.Sonda"); }

    Variant Invoke(const QString &method, VariantArray &args, TCallContext &ctx) override
    {
        if (method == QLatin1String("Eco"))
            return Variant(args);
        if (method == QLatin1String("Altera")) {
            for (Variant &a : args) {
                switch (a.VarType()) {
                case TVarType::varString: a = Variant(a.ToString() + QStringLiteral("!")); break;
                case TVarType::varDate: a = Variant(TDateTime(a.ToDateTime().Value + 1)); break;
                case TVarType::varInteger: a = Variant(a.ToInt() + 1); break;
                default: a = Variant::Null(); break;
                }
            }
            return Variant("feito");
        }
        if (method == QLatin1String("Falha"))
            throw Exception(args.value(0).ToString());
        if (method == QLatin1String("Interno"))
            throw std::runtime_error("detalhe interno");
        if (method == QLatin1String("Lento")) {
            Entered.release();
            Release.tryAcquire(1, 30000);
            return Variant("acordou");
        }
        if (method == QLatin1String("Operador"))
            return Variant(ctx.Operator);
        if (method == QLatin1String("TemGrant"))
            return Variant(ctx.Session->HasGrant(args.value(0).ToString()));
        RpcUnknownMethod(*this, method);
    }
};

/** An application server in this process, listening on 127.0.0.1 on a free port. */
struct TServerFixture {
    TServerConfig Config;
    std::unique_ptr<TRpcServer> Server;
    std::shared_ptr<TProbeObject> Probe = std::make_shared<TProbeObject>();

    explicit TServerFixture(int maxFrameBytes = 64 * 1024 * 1024)
    {
        Config.ListenAddress = QHostAddress(QHostAddress::LocalHost);
        Config.Port = 0;
        Config.MaxFrameBytes = maxFrameBytes;
        Config.WorkerThreads = 4;
        Server = std::make_unique<TRpcServer>(Config);
        Server->Register(Probe);
    }
    bool Start() { return Server->Listen(); }
    quint16 Port() const { return Server->ServerPort(); }
    /** A session made directly in the registry, in its text form. */
    QString NewSession(const QString &op, const QString &name = QStringLiteral("Operador de teste"))
    {
        return QString::fromLatin1(Server->Sessions().Create(op, name)->Token().toHex());
    }
};

/** The message of the Exception that `f` raises; empty when it raises none. */
template <class F>
QString ErrorOf(F &&f)
{
    try {
        f();
    } catch (const Exception &e) {
        return e.Message();
    }
    return {};
}

/** Reads one answer frame from a raw socket; nullopt when the server closed it first. */
inline std::optional<Rpc::TRpcAnswer> ReadAnswer(QTcpSocket &socket, int timeoutMs = 10000)
{
    Rpc::TFrameReader reader;
    QByteArray payload;
    for (;;) {
        reader.Append(socket.readAll());
        if (reader.Next(payload))
            return Rpc::DecodeAnswer(payload);
        if (socket.state() != QAbstractSocket::ConnectedState)
            return std::nullopt;
        if (!socket.waitForReadyRead(timeoutMs) && socket.bytesAvailable() == 0)
            return std::nullopt;
    }
}

/** True when the server closed `socket` (reads until end of stream). */
inline bool WaitClosed(QTcpSocket &socket, int timeoutMs = 10000)
{
    while (socket.state() == QAbstractSocket::ConnectedState) {
        if (!socket.waitForReadyRead(timeoutMs)) {
            if (socket.state() == QAbstractSocket::ConnectedState && socket.error() == QAbstractSocket::SocketTimeoutError)
                return false;
        }
        socket.readAll();
    }
    return true;
}
