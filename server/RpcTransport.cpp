#include "RpcTransport.h"
#include "ConnectionLimits.h"
#include "ServerConfig.h"
#include "TlsChannel.h"
#include "TlsSettings.h"
#include <QBuffer>
#include <QTcpSocket>
#include <QThread>
#include <QtDebug>
#include <limits>

namespace {

constexpr qint64 SocketReadBuffer = 1024 * 1024;  // beyond this, TCP itself holds a fast sender back
constexpr qint64 WriteBacklog = 8 * 1024 * 1024;   // a peer that does not read its answers is not read either
constexpr int PartWriteTimeoutMs = 60000;          // a peer that takes nothing of a long answer for this long is dropped
constexpr qsizetype TlsWriteChunk = 256 * 1024;    // plaintext encrypted at a time of a long frame
constexpr int CloseGraceMs = 2000;                 // what is still to be written when closing gets this long

QString PreLoginFrameText(qint64 length, qint64 limit)
{
    return QStringLiteral("Quadro de %1 bytes excede o limite de %2 bytes de uma conexão sem sessão. Faça o login no sistema.")
        .arg(length)
        .arg(limit);
}

QString PeerOf(const QTcpSocket &socket)
{
    return QStringLiteral("%1:%2").arg(socket.peerAddress().toString()).arg(socket.peerPort());
}

}  // namespace

TRpcTransport::TRpcTransport(const TServerConfig &config, const ServerTls::TContext *tls, TConnectionAdmission &admission,
                             quint64 ticket, QTcpSocket *socket)
    : m_config(config), m_admission(admission), m_ticket(ticket), m_socket(socket), m_reader(config.MaxFrameBytes)
{
    if (tls) {
        m_tls = std::make_unique<ServerTls::TChannel>(*tls);
        m_handshaking = true;   // taken at accept
    }
    m_socket->setParent(this);
    m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    // Until a session is presented, only small frames are accepted: no more is buffered.
    m_socket->setReadBufferSize(qMin<qint64>(SocketReadBuffer, config.PreLoginFrameBytes + Rpc::FrameHeaderBytes));
    m_peer = PeerOf(*m_socket);
    m_peerAddress = m_socket->peerAddress();
    m_opened.start();
    m_lastFrame.start();
    m_deadline.setSingleShot(true);
    QObject::connect(&m_deadline, &QTimer::timeout, this, [this] { CheckDeadlines(); });
    QObject::connect(m_socket, &QTcpSocket::readyRead, this, [this] { ProcessInput(); });
    QObject::connect(m_socket, &QTcpSocket::disconnected, this, [this] { Closed(); });
    QObject::connect(m_socket, &QTcpSocket::bytesWritten, this, [this] { Resume(); });
}

TRpcTransport::~TRpcTransport()
{
    GiveFrameRoom();
    GivePartsRoom();
    HandshakeEnded();
}

void TRpcTransport::HandshakeEnded()
{
    if (m_handshaking)
        m_admission.HandshakeDone(m_peerAddress);
    m_handshaking = false;
}

void TRpcTransport::Start()
{
    Q_ASSERT(m_frames);
    if (m_socket->state() != QAbstractSocket::ConnectedState)
        Closed();
    else
        ProcessInput();   // bytes that came before the socket was watched
}

void TRpcTransport::BecomeAuthenticated(const QByteArray &session)
{
    if (m_authenticated)
        return;
    m_authenticated = true;
    m_session = session;
    m_admission.Authenticated(m_ticket);
    m_socket->setReadBufferSize(SocketReadBuffer);
}

void TRpcTransport::Evicted(const QString &text)
{
    if (m_dead)
        return;
    Log("rpc: connection from %s dropped: it gave its place to a newer one without a session", qPrintable(m_peer));
    // Over TLS before the handshake ended nothing can be said that the client could read; a
    // session presented meanwhile came too late (the connection no longer counts): it only closes.
    if ((!m_tls || m_tls->Established()) && !m_authenticated)
        SendError(text);
    Close();
}

/** Answer bytes not yet handed to the kernel (over TLS, already encrypted). */
qint64 TRpcTransport::Backlog() const
{
    return m_socket->bytesToWrite();
}

void TRpcTransport::WriteLog(const QString &line, int suppressed)
{
    if (suppressed > 0)
        qWarning("%s (%d similar lines from %s left out)", qPrintable(line), suppressed, qPrintable(m_peer));
    else
        qWarning("%s", qPrintable(line));
}

/** Reading again once the answers held back have gone out. Only then: every answer's write
 *  reports its bytes, and taking the next call from inside that report would only add work to
 *  each answer's way out. */
void TRpcTransport::Resume()
{
    if (m_heldBack && Backlog() < WriteBacklog) {
        m_heldBack = false;
        ProcessInput();
    }
}

/** What the socket has brought goes to the frame reader (through TLS when the server has it).
 *  False when nothing more is to be read now. */
bool TRpcTransport::ReadInput()
{
    if (m_socket->bytesAvailable() <= 0)
        return true;
    if (m_tls)
        return Decrypt();
    if (!m_greetingSeen && !PlainGreeting())
        return false;
    // Into the reader's buffer, no further than the end of a frame whose length is known: the
    // buffer of a large frame is never bigger than the frame.
    m_reader.ReadWith(m_socket->bytesAvailable(), [this](char *to, qint64 n) { return m_socket->read(to, n); });
    return true;
}

/** A large frame begun after the log-in takes room from its session's and the server's bound on
 *  frames being received, from its header on; without room it is answered and the connection
 *  closed (its bytes are not read). False then. */
bool TRpcTransport::RoomForFrame()
{
    const qint64 length = m_reader.PendingLength();
    if (m_frameRoom > 0 || length <= m_config.PreLoginFrameBytes || length > m_config.MaxFrameBytes)
        return true;
    QString refusal;
    if (m_admission.TakeFrameBytes(m_session, length, refusal)) {
        m_frameRoom = length;
        return true;
    }
    Log("rpc: frame of %lld bytes from %s refused: no room for it (%s)", length, qPrintable(m_peer), qPrintable(refusal));
    SendError(refusal);
    Close();
    return false;
}

void TRpcTransport::GiveFrameRoom()
{
    if (m_frameRoom > 0)
        m_admission.GiveFrameBytes(m_session, m_frameRoom);
    m_frameRoom = 0;
}

void TRpcTransport::GivePartsRoom()
{
    if (m_partsRoom > 0)
        m_admission.GiveFrameBytes(m_session, m_partsRoom);
    m_partsRoom = 0;
}

/** A request in parts that breaks their rules, or that this connection may not send or has no
 *  room for: answered, and the connection closed (the rest of the request is not read). */
void TRpcTransport::RefuseParts(const QString &why, const QString &text)
{
    Log("rpc: request in parts from %s refused: %s", qPrintable(m_peer), qPrintable(why));
    EndParts();
    SendError(text);
    Close();
}

void TRpcTransport::EndParts()
{
    m_parts = QByteArray();
    m_partsTotal = 0;
    m_partsGot = 0;
    m_partsDropped = false;
    m_partsBegun.invalidate();
    GivePartsRoom();
}

/** A whole frame on its way to the call half: a part of a request sent in parts goes into that
 *  request's buffer instead. True when `payload` is now a request to hand on (a frame of its own,
 *  or the request its last part completed); false when more parts are due, or the request was
 *  refused (then answered; the connection is closing, or its parts are dropped as they come). */
bool TRpcTransport::Gather(QByteArray &payload)
{
    quint64 total = 0;
    QByteArrayView part;
    const QString inconsistent = QStringLiteral("Partes inconsistentes na requisição enviada ao servidor de aplicação.");
    try {
        if (!Rpc::ReadRequestPart(payload, total, part)) {
            if (m_partsTotal == 0)
                return true;
            RefuseParts(QStringLiteral("another frame before its last part"), inconsistent);
            return false;
        }
    } catch (const ERpcProtocolError &e) {
        RefuseParts(e.Message(), e.Message());
        return false;
    }
    if (m_partsTotal == 0) {
        // The announced length is bounded before anything is kept for it.
        if (!m_authenticated && total > quint64(m_config.PreLoginFrameBytes)) {
            RefuseParts(QStringLiteral("%1 bytes announced before a session").arg(total),
                        PreLoginFrameText(qint64(qMin<quint64>(total, quint64(std::numeric_limits<qint64>::max()))), m_config.PreLoginFrameBytes));
            return false;
        }
        if (total > quint64(m_config.MaxFrameBytes)) {
            // As a frame above the limit: answered now, its parts dropped as they come, and the
            // connection goes on after them.
            Log("rpc: request in parts of %llu bytes refused from %s: above the frame limit", total, qPrintable(m_peer));
            SendError(QStringLiteral("Requisição de %1 bytes excede o limite de %2 bytes.").arg(total).arg(m_config.MaxFrameBytes));
            m_partsDropped = true;
        }
        if (!m_partsDropped && m_authenticated && total > quint64(m_config.PreLoginFrameBytes)) {
            QString refusal;
            if (!m_admission.TakeFrameBytes(m_session, qint64(total), refusal)) {
                RefuseParts(QStringLiteral("no room for %1 bytes (%2)").arg(total).arg(refusal), refusal);
                return false;
            }
            m_partsRoom = qint64(total);
        }
        m_partsTotal = total;
        if (!m_partsDropped)
            m_parts.reserve(qsizetype(total));
        m_partsBegun.start();
    } else if (total != m_partsTotal) {
        RefuseParts(QStringLiteral("totals disagree"), inconsistent);
        return false;
    }
    if (m_partsGot + quint64(part.size()) > m_partsTotal) {
        RefuseParts(QStringLiteral("bytes past the announced total"), inconsistent);
        return false;
    }
    if (!m_partsDropped)
        m_parts.append(part);
    m_partsGot += quint64(part.size());
    // What is kept is what came, unless it is being dropped; never more than was announced.
    Q_ASSERT(m_partsGot <= m_partsTotal);
    Q_ASSERT(m_partsDropped ? m_parts.isEmpty() : quint64(m_parts.size()) == m_partsGot);
    if (m_partsGot < m_partsTotal)
        return false;
    const bool dropped = m_partsDropped;
    payload = std::exchange(m_parts, QByteArray());
    EndParts();
    return !dropped;
}

/** Hands every whole frame to the call half, one at a time; a connection has one call in flight. */
void TRpcTransport::ProcessInput()
{
    // Input that arrives while a frame is handled (a long answer's writes run the event loop's
    // socket notifications) waits for that frame's answer.
    if (m_inFrame)
        return;
    if (m_closing) {
        m_socket->readAll();   // not answered; read so that the close is not a reset
        return;
    }
    while (!m_dead && !m_refused && !m_closing) {
        if (Backlog() >= WriteBacklog) {
            m_heldBack = true;
            return;
        }
        if (!ReadInput())
            return;
        if (!m_authenticated && m_reader.PendingLength() > m_config.PreLoginFrameBytes) {
            // Nothing larger is read from a peer that has shown no session: answered and closed.
            Log("rpc: frame of %lld bytes from %s refused before a session", m_reader.PendingLength(), qPrintable(m_peer));
            SendError(PreLoginFrameText(m_reader.PendingLength(), m_config.PreLoginFrameBytes));
            Close();
            return;
        }
        if (m_authenticated && !RoomForFrame())
            return;
        QByteArray payload;
        try {
            if (!m_reader.Next(payload)) {
                if (m_reader.Buffered() > 0 && !m_frameBegun.isValid())
                    m_frameBegun.start();
                Rearm();
                return;
            }
        } catch (const ERpcProtocolError &e) {
            // Oversized: the reader drops the frame's bytes; the connection goes on after it.
            Log("rpc: frame refused from %s: %s", qPrintable(m_peer), e.what());
            SendError(e.Message());
            continue;
        }
        // The reader hands over whole frames within the bounds it was given, and before a session
        // none larger than the bound checked above.
        Q_ASSERT(payload.size() <= m_config.MaxFrameBytes);
        Q_ASSERT(m_authenticated || payload.size() <= m_config.PreLoginFrameBytes);
        m_frameBegun.invalidate();
        GiveFrameRoom();
        m_lastFrame.start();
        if (!Gather(payload))
            continue;
        Q_ASSERT(payload.size() <= m_config.MaxFrameBytes);
        Q_ASSERT(!m_inFrame);
        m_inFrame = true;
        {
            const ServerLog::TSource source(m_session);   // what the call logs counts against its session
            m_frames->Frame(payload);
        }
        m_inFrame = false;
        m_lastFrame.start();
    }
    Rearm();
}

/** Milliseconds left before the nearest deadline of the connection (<= 0: one has passed),
 *  with the reason of that deadline. */
qint64 TRpcTransport::NextDeadline(const char *&reason) const
{
    qint64 left = qint64(m_config.IdleSeconds) * 1000 - m_lastFrame.elapsed();
    reason = "idle";
    if (!m_authenticated) {
        const qint64 login = qint64(m_config.LoginSeconds) * 1000 - m_opened.elapsed();
        if (login < left) {
            left = login;
            reason = "no session presented in time";
        }
    }
    if (m_partsBegun.isValid()) {
        // The parts of one request arrive within the time of one frame, all together.
        const qint64 parts = qint64(m_config.FrameSeconds) * 1000 - m_partsBegun.elapsed();
        if (parts < left) {
            left = parts;
            reason = "request in parts not completed in time";
        }
    }
    if (m_frameBegun.isValid()) {
        const qint64 frame = qint64(m_config.FrameSeconds) * 1000 - m_frameBegun.elapsed();
        if (frame < left) {
            left = frame;
            reason = "frame not completed in time";
        }
    }
    return left;
}

void TRpcTransport::Rearm()
{
    if (m_dead)
        return;
    const char *reason = nullptr;
    const qint64 left = NextDeadline(reason);
    m_deadline.start(int(qBound<qint64>(qint64(1), left + 5, qint64(24) * 3600 * 1000)));
}

void TRpcTransport::CheckDeadlines()
{
    if (m_dead)
        return;
    const char *reason = nullptr;
    if (NextDeadline(reason) > 0) {
        Rearm();
        return;
    }
    Log("rpc: connection from %s closed: %s", qPrintable(m_peer), reason);
    Close();
}

/** Over TLS: what the socket has read goes through the channel, the plaintext to the frame
 *  reader, and whatever OpenSSL answers (handshake, ticket, key update, alert) goes out now.
 *  False when the connection ends here. */
bool TRpcTransport::Decrypt()
{
    const bool wasEstablished = m_tls->Established();
    QByteArray plain;
    const bool ok = m_tls->Feed(m_socket->readAll(), plain);
    WriteTls();
    if (m_tls->Established() || !ok)
        HandshakeEnded();
    if (!plain.isEmpty()) {
        // As in plain text, the buffer of a large frame is never made bigger than the frame.
        QBuffer decrypted(&plain);
        decrypted.open(QIODevice::ReadOnly);
        m_reader.ReadFrom(decrypted);
    }
    if (ok)
        return true;
    if (m_tls->Failed()) {
        if (wasEstablished)
            Log("tls: connection from %s closed: %s", qPrintable(m_peer), qPrintable(m_tls->Error()));
        else
            Log("tls: negotiation with %s failed: %s", qPrintable(m_peer), qPrintable(m_tls->Error()));
    }
    // The frames that came before the peer's close_notify are not answered: it is gone.
    Close();
    return false;
}

/** Hands what the TLS channel produced to the socket, at once. */
void TRpcTransport::WriteTls()
{
    if (!m_tls->HasOutput() || m_socket->state() != QAbstractSocket::ConnectedState)
        return;
    m_socket->write(m_tls->TakeOutput());
    m_socket->flush();
}

/** A plain-text server's look at the first bytes of a connection: a ClientHello would be read
 *  as an oversized frame, so a TLS client is told at once that this server has no TLS. False
 *  = read nothing now. */
bool TRpcTransport::PlainGreeting()
{
    const QByteArray first = m_socket->peek(2);
    if (first.size() < 2 && quint8(first[0]) == 0x16)
        return false;   // the second byte decides
    m_greetingSeen = true;
    if (!ServerTls::LooksLikeTls(first))
        return true;
    m_refused = true;
    ServerTls::RefuseTlsClient(*m_socket, m_peer);
    return false;
}

void TRpcTransport::SendAnswer(const Rpc::TRpcAnswer &ans)
{
    Send(Rpc::EncodeAnswerFrame(ans));
}

void TRpcTransport::SendError(const QString &text)
{
    SendAnswer(Rpc::TRpcAnswer::Failure(text));
}

/** Sends every frame of an answer; a long one part by part as the peer takes them, so that
 *  no more than the backlog waits in memory beside the answer itself. */
void TRpcTransport::SendAnswer(Rpc::TAnswerFrames &frames)
{
    Q_ASSERT(m_inFrame);   // an answer is to a frame being handled
    // One frame: its large strings (a list's packet) go out from where they are, not copied
    // into a frame of their size first.
    if (QList<QByteArray> buffers; frames.NextBuffers(buffers)) {
        for (const QByteArray &b : std::as_const(buffers))
            Send(b);
        return;
    }
    QByteArray frame;
    while (frames.Next(frame)) {
        Send(frame);
        while (frames.InParts() && m_socket->state() == QAbstractSocket::ConnectedState && Backlog() > WriteBacklog) {
            if (!m_socket->waitForBytesWritten(PartWriteTimeoutMs)) {
                Log("rpc: %s stopped reading a long answer; connection closed", qPrintable(m_peer));
                m_socket->abort();
                Closed();
                return;
            }
        }
    }
}

void TRpcTransport::ResultPiece(QByteArrayView bytes)
{
    Q_ASSERT(m_inFrame);   // a piece of the answer to the frame being handled
    if (m_socket->state() == QAbstractSocket::ConnectedState) {
        Send(Rpc::ChunkFrameHead(bytes.size()));
        Send(bytes);   // copied into the socket's buffer: the caller reuses its own
        // No more than the backlog waits in memory, however long the list: the rows wait in the
        // database's cursor for the workstation to take what went before.
        while (m_socket->state() == QAbstractSocket::ConnectedState && Backlog() > WriteBacklog) {
            if (!m_socket->waitForBytesWritten(qMax(1, m_config.FrameSeconds) * 1000)) {
                if (m_socket->state() == QAbstractSocket::ConnectedState)
                    Log("rpc: %s stopped reading a long answer; connection closed", qPrintable(m_peer));
                m_socket->abort();
                break;
            }
        }
    }
    if (m_socket->state() != QAbstractSocket::ConnectedState) {
        Closed();
        // Ends the read: nobody takes its rows any more.
        throw Exception(QStringLiteral("A conexão com a estação foi encerrada durante a resposta."));
    }
    m_lastFrame.start();   // the workstation is taking the answer: not idle
}

void TRpcTransport::Send(QByteArrayView frame)
{
    if (m_socket->state() != QAbstractSocket::ConnectedState)
        return;
    if (m_tls) {
        // A long frame in pieces: the first records are on their way while the rest is
        // encrypted, and OpenSSL's buffer stays small.
        for (qsizetype at = 0; at < frame.size(); at += TlsWriteChunk) {
            if (!m_tls->Encrypt(QByteArrayView(frame).sliced(at, qMin(TlsWriteChunk, frame.size() - at))))
                return;
            WriteTls();
        }
        return;
    }
    m_socket->write(frame.data(), frame.size());
    m_socket->flush();   // now, not on the next turn of the event loop
}

void TRpcTransport::Close()
{
    if (m_closing)
        return;
    m_closing = true;
    EndParts();   // nothing more of a request in parts is read: its room goes back now
    if (m_tls) {
        m_tls->Shutdown();   // close_notify, after the answers already written
        WriteTls();
    }
    m_socket->flush();
    m_socket->disconnectFromHost();
    if (m_socket->state() == QAbstractSocket::UnconnectedState)
        Closed();
    else   // what is still to be written gets a moment, not the peer's good will
        QTimer::singleShot(CloseGraceMs, this, [this] { m_socket->abort(); Closed(); });
}

void TRpcTransport::Closed()
{
    if (m_dead)
        return;
    m_dead = true;
    QThread::currentThread()->quit();
}
