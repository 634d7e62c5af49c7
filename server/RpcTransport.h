#pragma once
// The transport of one client connection, in its connection thread: the socket, TLS records when
// the server has TLS, the frame reader, the connection's deadlines, the bound on answers waiting to
// be written, answers written whole or in parts, and requests received in parts gathered into one
// payload. It knows frames, not calls: each whole frame (or gathered request)
// goes to the connection's call half (RpcCalls.h), which answers through SendAnswer/SendError.
//
//   socket -> [TLS records ->] TFrameReader -> TFrames::Frame -> ... -> SendAnswer -> [TLS ->] socket
#include "CallScope.h"
#include "LogLimiter.h"
#include "RpcCodec.h"
#include <QElapsedTimer>
#include <QHostAddress>
#include <QObject>
#include <QTimer>
#include <memory>

class QTcpSocket;
class TConnectionAdmission;
struct TServerConfig;
namespace ServerTls {
class TContext;
class TChannel;
}

class TRpcTransport : public QObject, public TCallScope::TResultStream {
public:
    /** Where the transport hands each whole frame: the call half of the connection. */
    class TFrames {
    public:
        virtual void Frame(const QByteArray &payload) = 0;

    protected:
        ~TFrames() = default;
    };

    /** Takes `socket` over (it becomes this object's child); `tls` null = plain text. */
    TRpcTransport(const TServerConfig &config, const ServerTls::TContext *tls, TConnectionAdmission &admission,
                  quint64 ticket, QTcpSocket *socket);
    ~TRpcTransport() override;

    void SetReceiver(TFrames *frames) { m_frames = frames; }
    /** Reads what came before the socket was watched; ends the connection when already closed. */
    void Start();

    /** Nothing more is read; the connection's thread ends. */
    bool Dead() const { return m_dead; }
    /** The connection presented a valid session at some point. */
    bool Authenticated() const { return m_authenticated; }
    /** The session `session` (its token) was presented: frames of any size up to the bound are
     *  read from now on, within the room the session and the server have for frames being received. */
    void BecomeAuthenticated(const QByteArray &session);
    const QString &Peer() const { return m_peer; }
    /** The connection was dropped for a newcomer before it presented a session: its client reads
     *  `text`, then the connection closes. In the connection's thread. */
    void Evicted(const QString &text);

    /** An answer: one frame, or its parts as the peer takes them. */
    void SendAnswer(Rpc::TAnswerFrames &frames);
    /** A short answer, in one frame (the hello's). */
    void SendAnswer(const Rpc::TRpcAnswer &ans);
    /** The error answer `text`: a refusal of the frame or call itself (server/README.md, "Protocol"). */
    void SendError(const QString &text);
    /** The next piece of a result streamed while its call runs, in a chunk frame of its own; waits
     *  while the backlog is full. Throws Exception when the peer is gone or took nothing for
     *  `frame_seconds` (the connection is then closed). */
    void ResultPiece(QByteArrayView bytes) override;

    /** A line of the server's log about this connection, within its share of the log. */
    template <class... A>
    void Log(const char *format, A... args)
    {
        int suppressed = 0;
        if (!m_log.Allow(suppressed))
            return;
        WriteLog(QString::asprintf(format, args...), suppressed);
    }

private:
    qint64 Backlog() const;
    void WriteLog(const QString &line, int suppressed);
    void Resume();
    void ProcessInput();
    bool ReadInput();
    bool RoomForFrame();
    void GiveFrameRoom();
    bool Gather(QByteArray &payload);
    void RefuseParts(const QString &why, const QString &text);
    void GivePartsRoom();
    void EndParts();
    void HandshakeEnded();
    qint64 NextDeadline(const char *&reason) const;
    void Rearm();
    void CheckDeadlines();
    bool Decrypt();
    void WriteTls();
    bool PlainGreeting();
    void Send(QByteArrayView frame);
    void Close();
    void Closed();

    const TServerConfig &m_config;
    TConnectionAdmission &m_admission;
    quint64 m_ticket;
    QTcpSocket *m_socket;
    std::unique_ptr<ServerTls::TChannel> m_tls;   // null: plain text
    Rpc::TFrameReader m_reader;
    TFrames *m_frames = nullptr;
    QString m_peer;
    bool m_dead = false;   // read nothing more; the thread ends
    bool m_authenticated = false;
    QByteArray m_session;         // the session presented (its token)
    qint64 m_frameRoom = 0;       // bytes taken for the frame being received
    // A request sent in parts (RpcCodec.h): its bytes so far, its announced length (0: none being
    // received), the bytes of it received, whether they are dropped (it was refused as too long),
    // the room taken for it, and since when it is being received.
    QByteArray m_parts;
    quint64 m_partsTotal = 0;
    quint64 m_partsGot = 0;
    bool m_partsDropped = false;
    qint64 m_partsRoom = 0;
    QElapsedTimer m_partsBegun;
    QHostAddress m_peerAddress;
    bool m_handshaking = false;   // over TLS: the handshake counted against the peer has not ended
    TLogLimiter m_log;
    QTimer m_deadline;
    QElapsedTimer m_opened;       // since accept: the log-in deadline
    QElapsedTimer m_lastFrame;    // since the last whole frame or answer: the idle timeout
    QElapsedTimer m_frameBegun;   // since the first byte of an incomplete frame; invalid = none
    bool m_heldBack = false;       // input left unread until the answers' backlog drains
    bool m_greetingSeen = false;   // the first bytes were looked at
    bool m_refused = false;        // a TLS client on a plain-text server: closing
    bool m_closing = false;        // Close() was called: what still comes is read and dropped
    bool m_inFrame = false;        // a frame is being handled (its answer not yet sent)
};
