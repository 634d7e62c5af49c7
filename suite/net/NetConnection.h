#pragma once
// TNetConnection: the socket connection to a server object of the application server, with
// late-bound, synchronous calls by method name and positional arguments by value or by reference.
//
//   net->SetServerName("KMR02000.rdmReembSupri");
//   net->BeforeConnect = [](TNetConnection *c) { c->SetHost(Kalvora::WebURL()); c->SetPort(Kalvora::WebPort()); };
//   net->SetConnected(true);
//   Variant data = net->AppServer().Call("GetReembSupri", {ByRef(strTipos), ByRef(strForn), ..., dtDe, dtAte});
//
// Every connection presents the process-wide session token (SetSessionToken, set by Login) when it
// opens, or its own (SetToken); the server knows the operator of each call from it.
//
// With a list of servers (ServerList.h: the connection's own, or the workstation's when host and
// port are on it), a connection that cannot be made is tried on the next server, and a read that
// got no answer is sent again on the next one.
//
// A save (a request's "Set..." methods, the screens' options' Grava, the receipts' Adiciona and
// Remove) carries a name of its own, a random identifier
// chosen here (the call's "id", RpcCodec.h), and the server does a save of a name once. So a save
// whose answer was lost (the connection went, the time ran out) is sent again with the same name,
// to the same server or the next of the list, until one answers; so is a save answered "busy"
// (the database's writers collided and nothing was written). Only when no server answers within
// the connection's timeout does the call fail, saying that the save could not be confirmed.
#include "DateTime.h"
#include "Variant.h"
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <initializer_list>

class Exception;
class QTcpSocket;
class TPacketStreamDecoder;
class TServerList;
namespace Rpc {
class TFrameReader;
}
namespace TlsClient {
class TTlsChannel;
}
struct TServerAddress;

/** One positional argument of a call: a value, or a variable that receives the server's final value. */
class TNetArg {
public:
    TNetArg(const Variant &v) : m_value(v) {}
    TNetArg(const QString &v) : m_value(v) {}
    TNetArg(const char *v) : m_value(v) {}
    TNetArg(bool v) : m_value(v) {}
    TNetArg(int v) : m_value(v) {}
    TNetArg(qint64 v) : m_value(v) {}
    TNetArg(double v) : m_value(v) {}
    TNetArg(TDateTime v) : m_value(v) {}
    TNetArg(const VariantArray &v) : m_value(v) {}
    TNetArg(const QByteArray &v) : m_value(v) {}

    const Variant &Value() const { return m_value; }
    bool IsRef() const { return m_kind != TKind::Value; }
    /** Stores the server's final value into the referenced variable (no-op for a value). */
    void Assign(const Variant &final) const;

private:
    enum class TKind { Value, RefVariant, RefString, RefDate, RefInt, RefDouble };
    TNetArg(TKind kind, void *target, Variant initial) : m_value(std::move(initial)), m_kind(kind), m_target(target) {}
    friend TNetArg ByRef(Variant &v);
    friend TNetArg ByRef(QString &v);
    friend TNetArg ByRef(TDateTime &v);
    friend TNetArg ByRef(int &v);
    friend TNetArg ByRef(double &v);

    Variant m_value;
    TKind m_kind = TKind::Value;
    void *m_target = nullptr;
};

/** A by-reference argument: the variable's value goes to the server and its final value comes back. */
TNetArg ByRef(Variant &v);
TNetArg ByRef(QString &v);
TNetArg ByRef(TDateTime &v);
TNetArg ByRef(int &v);
TNetArg ByRef(double &v);

class TNetConnection;

/** How far the answer of a call has come: its bytes so far (and all of them, when the answer has
 *  said), and, once its rows are decoded as they come, the rows so far (and all of them, when the
 *  server knows). -1 = not known. */
struct TNetProgress {
    qint64 Bytes = 0;
    qint64 BytesTotal = -1;
    qint64 Rows = -1;
    qint64 RowsTotal = -1;
};

/** The connection's application-server interface: the late-bound dispatch of its server object. */
class TNetAppServer {
public:
    explicit TNetAppServer(TNetConnection *connection) : m_connection(connection) {}
    Variant Call(const QString &method, std::initializer_list<TNetArg> args = {}) const;
    Variant Call(const QString &method, const QList<TNetArg> &args) const;

private:
    TNetConnection *m_connection;
};

class TNetConnection : public QObject {
    Q_OBJECT
public:
    static constexpr int DefaultTimeoutMs = 30000;
    /** The largest answer a connection accepts by default (a list of a million requests is
     *  about 400 MB). */
    static constexpr qint64 DefaultMaxAnswerBytes = qint64(1) << 30;

    explicit TNetConnection(QObject *owner = nullptr);
    ~TNetConnection() override;

    /** The server object this connection calls ("KMR02000.rdmReembSupri"). */
    const QString &ServerName() const { return m_serverName; }
    void SetServerName(const QString &name) { m_serverName = name; }
    const QString &Host() const { return m_host; }
    void SetHost(const QString &host) { m_host = host; }
    quint16 Port() const { return m_port; }
    void SetPort(quint16 port) { m_port = port; }
    /** When false, a failed SetConnected(true) shows its message once (ConnectFailureNotice) and
     *  leaves the connection closed instead of raising; calls still raise when they cannot
     *  connect. Default true. */
    bool ThrowException() const { return m_throwException; }
    void SetThrowException(bool on) { m_throwException = on; }
    /** Limit for connecting and for each call's answer, in milliseconds; negative = no limit. */
    int Timeout() const { return m_timeoutMs; }
    void SetTimeout(int ms) { m_timeoutMs = ms; }
    /** The largest answer accepted, in bytes: a longer one is refused as soon as its length is
     *  known, with a message saying so, and the connection is closed. A new connection takes the
     *  process-wide default (the configuration's server/max_answer_mb, set with the configuration). */
    qint64 MaxAnswerBytes() const { return m_maxAnswerBytes; }
    void SetMaxAnswerBytes(qint64 bytes) { m_maxAnswerBytes = bytes; }
    static void SetDefaultMaxAnswerBytes(qint64 bytes);
    static qint64 DefaultMaxAnswer();

    /** The servers this connection tries in turn (null: the workstation's list, when host and
     *  port are on it). Host and port then come from the list. */
    void SetServers(std::shared_ptr<TServerList> servers) { m_servers = std::move(servers); }
    const std::shared_ptr<TServerList> &Servers() const { return m_servers; }
    /** The token this connection presents instead of the process-wide one (empty: that one). */
    void SetToken(const QString &token) { m_token = token; }

    /** Runs before every connect, where host and port are set. */
    std::function<void(TNetConnection *)> BeforeConnect;
    /** Runs while the answer of a call comes, once the call has lasted WaitHookAfterMs, whenever
     *  more of it has come (at most every WaitSliceMs); told once, with nothing come, while the
     *  call connects or a save waits to go again. It must not call this connection. */
    std::function<void(const TNetProgress &)> OnProgress;

    /** Within a call, for a decoder of its answer's parts as they come: the rows decoded so far
     *  and in all (-1 = not known), told to OnProgress with the bytes. Outside a call: nothing. */
    void SetRowsSoFar(qint64 rows, qint64 rowsTotal = -1);

    /** How long a call waits before the wait hook starts running, and how often it runs then. */
    static constexpr int WaitHookAfterMs = 200;
    static constexpr int WaitSliceMs = 40;
    /** What a call of the thread that owns the connection runs while it waits, once it has lasted
     *  WaitHookAfterMs, about every WaitSliceMs: while it connects (the TLS handshake too), while
     *  its request goes out, while its answer comes and in a save's pauses between repetitions.
     *  The suite library repaints the windows there without taking input. A call or a connect of
     *  the same connection made from it is refused. Never run inside itself: a call made from it
     *  on another connection waits without it. Set it from the main thread, before connections
     *  are opened. */
    using TWaitHook = std::function<void()>;
    static void SetWaitHook(TWaitHook hook);
    static const TWaitHook &WaitHook();

    bool Connected() const;
    /** Connects (running BeforeConnect) or disconnects. */
    void SetConnected(bool on);
    void Open() { SetConnected(true); }
    void Close() { SetConnected(false); }

    /** The application-server interface; a call connects first when the connection is closed. */
    TNetAppServer AppServer() { return TNetAppServer(this); }
    /** Calls a method of the server object. By-reference arguments receive the final values. Raises
     *  Exception with the server's text when the server refuses or fails the call, and with a clear
     *  text when the connection cannot be made, is lost or the answer does not come in time. */
    Variant Call(const QString &method, const QList<TNetArg> &args);
    /** Runs `f` once, in the next call, when its result starts to come streamed (the server took
     *  the call and its rows are on their way): a screen lets go there of the list the result
     *  replaces, so that the two are never held together. Forgotten when that call ends. */
    void BeforeStreamedResult(std::function<void()> f) { m_beforeStreamed = std::move(f); }
    /** For the next call, whose result is a data packet: `decoder` reads its rows while they
     *  come (fed the bytes gathered so far: a streamed result's chunks, or the packet of an answer
     *  still being received), and their count goes to OnProgress (SetRowsSoFar; of a total when
     *  the packet gives it ahead, as one answered whole does). It starts afresh with each answer;
     *  the caller finishes it with the call's result (TClientDataSet::SetData). Forgotten when
     *  that call ends. */
    void DecodeStreamedResult(TPacketStreamDecoder *decoder) { m_streamDecoder = decoder; }

    /** Where the message of a failed connect that does not raise goes. This library shows no
     *  widget: the suite installs a message box when it is loaded; unset, the message is logged as
     *  a warning. Set it from the main thread, before connections are opened. */
    using TConnectFailureNotice = std::function<void(const QString &text)>;
    static void SetConnectFailureNotice(TConnectFailureNotice notice);
    static const TConnectFailureNotice &ConnectFailureNotice();

    /** The process-wide session token presented by every connection when it opens. */
    static void SetSessionToken(const QString &token);
    static QString SessionToken();
    /** Logs in at host:port (no token needed): returns the server's answer, ["OK", token, name] or
     *  [refusal text]; on "OK" the token becomes the process-wide session token. Raises Exception
     *  when the server cannot be reached. */
    static Variant Login(const QString &host, quint16 port, const QString &op, const QString &password,
                         int timeoutMs = DefaultTimeoutMs);
    /** Ends the process-wide session on the server and forgets its token. */
    static void Logout(const QString &host, quint16 port, int timeoutMs = DefaultTimeoutMs);

private:
    /** Connects, on the next servers of the list in turn when there is one; on failure returns
     *  the message (empty on success). */
    QString TryConnect();
    /** Connects to host:port; `reached` tells a server that answered (and refused) from one that
     *  could not be reached. */
    QString ConnectTo(bool &reached);
    /** A call's whole span (connecting, the exchanges, a save's pauses): the connection takes no
     *  other call meanwhile, and its clock says when the wait hook starts to run. */
    class TCallScope {
    public:
        explicit TCallScope(TNetConnection *net);
        ~TCallScope();
        TCallScope(const TCallScope &) = delete;
        TCallScope &operator=(const TCallScope &) = delete;

    private:
        TNetConnection *m_net;
    };
    /** The refusal of a call (or connect) made while another is in progress. */
    Exception BusyError(const QString &method) const;
    /** What connecting and a save's pauses run between their slices (KeepWaiting); empty when
     *  there is neither a wait hook nor OnProgress. */
    std::function<void()> Waiting();
    /** Once the call has lasted WaitHookAfterMs, at most every WaitSliceMs: tells OnProgress that
     *  nothing has come yet (once) and runs the wait hook. */
    void KeepWaiting();
    /** The text of a write whose answer never came from a server of a list. */
    QString UnansweredText(const QString &method) const;
    // The steps of a save (see the top of this file).
    struct TSaveRepeat;
    /** Whether a call of `method` is a save, named so that the server does it once. */
    bool NamesSave(const QString &method) const;
    /** The text of a save that no server confirmed, after the last failure `why`. */
    static QString UnconfirmedText(const QString &method, const QString &why);
    void Drop();
    QString Where() const;
    /** Writes one frame and waits for its answer; throws on transport failures. A result that
     *  came streamed in chunks goes to `streamed` (left null when none came; refused as an
     *  unexpected answer when `streamed` is null). */
    QByteArray Exchange(const QByteArray &frame, const QString &what, QByteArray *streamed = nullptr);
    // The steps of Exchange, over the state of the answer being read.
    struct TAnswerRead;
    /** Writes the frame (over TLS, as records) and waits until the socket took it all. */
    void SendFrame(const QByteArray &frame, TAnswerRead &answer, const QString &what);
    /** Takes what the socket (or the TLS session) has: into the reader, or straight into the
     *  answer while a part's bytes come. */
    void ReadAvailable(TAnswerRead &answer);
    /** Gathers the complete frames read into the answer; true when it is whole. */
    bool TakeFrames(TAnswerRead &answer);
    /** Checks a part's head against the answer's announced length (the first part sets it). */
    void StartPart(TAnswerRead &answer, quint64 announced, qint64 partBytes);
    /** A part whose head has come and whose bytes are still coming: they go into the answer. */
    void StartPendingPart(TAnswerRead &answer);
    /** Makes room in the streamed result for a chunk of `bytes` bytes, within the largest answer. */
    void StartChunk(TAnswerRead &answer, qint64 bytes);
    /** Returns when there is more to read; throws when the connection is lost or time is up. */
    void AwaitMore(TAnswerRead &answer, const QString &what);
    /** Waits for the socket up to the deadline, in slices that let the wait hook run once the
     *  call is long; true when bytes came. */
    bool WaitReadable(TAnswerRead &answer);
    /** A long call: tells OnProgress what has come, and runs the wait hook, each at most every
     *  WaitSliceMs. */
    void KeepAlive(TAnswerRead &answer);
    /** Hands the result come so far (streamed chunks, or the packet inside the answer being
     *  received) to the call's decoder: when enough more came, or when anything did and `now`. */
    void FeedDecoder(TAnswerRead &answer, bool now);
    /** Refuses bytes after the answer: they would belong to no call. */
    void CheckNothingFollows(TAnswerRead &answer);
    /** The errors of an exchange; each drops the connection (lost and timed out mark it lost). */
    Exception LostError();
    Exception TimedOutError(const QString &what);
    Exception TooLargeError(qint64 bytes, qint64 maxAnswer);
    /** Over TLS: what the socket has read, as plaintext (appended to `plain`); false when the
     *  session is over. Plain text: the bytes as read. */
    bool ReadPlain(QByteArray &plain);
    /** Over TLS, within a call: decrypts what the socket has read, the rest of a part being
     *  received (`direct` bytes) into `answer`, else at most `most` bytes into `reader`; false
     *  when the session is over. */
    bool ReadTls(Rpc::TFrameReader &reader, QByteArray &answer, qint64 &direct, qint64 most);
    /** Over TLS: writes what the session has to send of its own accord (a key update). */
    void SendTlsOutput();

    QString m_serverName;
    QString m_host = QStringLiteral("127.0.0.1");
    quint16 m_port = 0;
    bool m_throwException = true;
    bool m_presentToken = true;
    int m_timeoutMs = DefaultTimeoutMs;
    qint64 m_maxAnswerBytes = DefaultMaxAnswer();
    std::function<void()> m_beforeStreamed;
    TPacketStreamDecoder *m_streamDecoder = nullptr;   // the next call's result decoder (DecodeStreamedResult)
    QTcpSocket *m_socket = nullptr;
    std::unique_ptr<TlsClient::TTlsChannel> m_tls;   // the socket's TLS session; null = plain text
    std::shared_ptr<TServerList> m_servers;
    std::shared_ptr<TServerList> m_active;   // the list the open connection came from; null = none
    QString m_token;
    bool m_lost = false;   // the last exchange ended without an answer (connection lost, time out)
    bool m_inExchange = false;   // an answer is being awaited (a call from the wait hook is refused)
    TAnswerRead *m_answer = nullptr;   // the answer being read, while m_inExchange
    bool m_calling = false;   // a call (or a connect) is in progress: another is refused
    QElapsedTimer m_callClock;   // since the call in progress began
    qint64 m_lastKeep = -1;   // when KeepWaiting last ran the hook, on m_callClock
    bool m_toldWaiting = false;   // OnProgress was told, in this call, that nothing has come yet
};
