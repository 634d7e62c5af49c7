#include "NetConnection.h"
#include <QScopeGuard>
#include "DataPacket.h"
#include "RpcCodec.h"
#include "ServerList.h"
#include "SocketWait.h"
#include "SysUtils.h"
#include "TlsClient.h"
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QMutex>
#include <QRandomGenerator>
#include <QTcpSocket>
#include <atomic>
#include <cstring>
#include <limits>

namespace {

const QString SessionObject = QStringLiteral("Kalvora.Sessao");
QMutex g_tokenMutex;
QString g_token;
std::atomic<qint64> g_maxAnswer{TNetConnection::DefaultMaxAnswerBytes};
TNetConnection::TWaitHook g_waitHook;
thread_local int g_hookDepth = 0;   // the wait hook running on this thread (a call made from it waits without it)

/** Runs the wait hook, unless it is running already on this thread. */
void RunWaitHook()
{
    if (!g_waitHook || g_hookDepth > 0)
        return;
    struct TDepth {
        TDepth() { ++g_hookDepth; }
        ~TDepth() { --g_hookDepth; }
    } depth;
    g_waitHook();
}

QString LostText()
{
    return QStringLiteral("Conexão com o servidor de aplicação perdida.");
}

}  // namespace

void TNetArg::Assign(const Variant &final) const
{
    switch (m_kind) {
    case TKind::Value: break;
    case TKind::RefVariant: *static_cast<Variant *>(m_target) = final; break;
    case TKind::RefString: *static_cast<QString *>(m_target) = final.ToString(); break;
    case TKind::RefDate: *static_cast<TDateTime *>(m_target) = final.ToDateTime(); break;
    case TKind::RefInt: *static_cast<int *>(m_target) = final.ToInt(); break;
    case TKind::RefDouble: *static_cast<double *>(m_target) = final.ToDouble(); break;
    }
}

TNetArg ByRef(Variant &v) { return TNetArg(TNetArg::TKind::RefVariant, &v, v); }
TNetArg ByRef(QString &v) { return TNetArg(TNetArg::TKind::RefString, &v, Variant(v)); }
TNetArg ByRef(TDateTime &v) { return TNetArg(TNetArg::TKind::RefDate, &v, Variant(v)); }
TNetArg ByRef(int &v) { return TNetArg(TNetArg::TKind::RefInt, &v, Variant(v)); }
TNetArg ByRef(double &v) { return TNetArg(TNetArg::TKind::RefDouble, &v, Variant(v)); }

Variant TNetAppServer::Call(const QString &method, std::initializer_list<TNetArg> args) const
{
    return m_connection->Call(method, QList<TNetArg>(args));
}

Variant TNetAppServer::Call(const QString &method, const QList<TNetArg> &args) const
{
    return m_connection->Call(method, args);
}

TNetConnection::TNetConnection(QObject *owner) : QObject(owner) {}

TNetConnection::~TNetConnection()
{
    Drop();
}

bool TNetConnection::Connected() const
{
    return m_socket && m_socket->state() == QAbstractSocket::ConnectedState;
}

QString TNetConnection::Where() const
{
    return QStringLiteral("%1:%2").arg(m_host).arg(m_port);
}

void TNetConnection::Drop()
{
    if (m_tls && m_socket && m_socket->state() == QAbstractSocket::ConnectedState) {
        m_socket->write(m_tls->Close());
        m_socket->flush();
    }
    m_tls.reset();
    if (!m_socket)
        return;
    m_socket->abort();
    delete m_socket;
    m_socket = nullptr;
}

void TNetConnection::SendTlsOutput()
{
    // What OpenSSL answers by itself (a key update) goes out at once.
    if (const QByteArray output = m_tls->TakeOutput(); !output.isEmpty() && m_socket->state() == QAbstractSocket::ConnectedState) {
        m_socket->write(output);
        m_socket->flush();
    }
}

bool TNetConnection::ReadPlain(QByteArray &plain)
{
    if (!m_tls) {
        plain += m_socket->readAll();
        return true;
    }
    const bool open = m_tls->Feed(m_socket->readAll(), plain);
    SendTlsOutput();
    return open;
}

bool TNetConnection::ReadTls(Rpc::TFrameReader &reader, QByteArray &answer, qint64 &direct, qint64 most)
{
    // Decrypted where the bytes go: the rest of a part into the answer (reserved for all of it),
    // anything else into the reader, which gives a frame of known length no room past its end.
    bool open = m_tls->Put(m_socket->readAll());
    if (open && m_tls->Pending() > 0) {
        if (direct > 0) {
            const qsizetype at = answer.size();
            const qint64 n = qMin(direct, m_tls->Pending());
            answer.resize(at + qsizetype(n));
            qint64 got = 0;
            open = m_tls->ReadInto(answer.data() + at, n, got);
            answer.resize(at + qsizetype(got));
            direct -= got;
        } else {
            reader.ReadWith(qMin(most, m_tls->Pending()), [&](char *to, qint64 n) {
                qint64 got = 0;
                open = m_tls->ReadInto(to, n, got);
                return got;
            });
        }
    }
    SendTlsOutput();
    return open;
}

void TNetConnection::SetConnected(bool on)
{
    if (!on) {
        Drop();
        return;
    }
    if (Connected())
        return;
    // From the wait hook of a call that is connecting: a second connect would take its socket.
    if (m_calling || m_inExchange)
        throw BusyError(QString());
    const TCallScope scope(this);
    const QString failure = TryConnect();
    if (failure.isEmpty())
        return;
    if (m_throwException)
        throw Exception(failure);
    if (const TConnectFailureNotice &notice = ConnectFailureNotice())
        notice(failure);
    else
        qWarning("%s", qUtf8Printable(failure));
}

namespace {

TNetConnection::TConnectFailureNotice &NoticeSlot()
{
    static TNetConnection::TConnectFailureNotice notice;
    return notice;
}

}  // namespace

void TNetConnection::SetConnectFailureNotice(TConnectFailureNotice notice)
{
    NoticeSlot() = std::move(notice);
}

const TNetConnection::TConnectFailureNotice &TNetConnection::ConnectFailureNotice()
{
    return NoticeSlot();
}

QString TNetConnection::TryConnect()
{
    Drop();
    m_active.reset();
    if (BeforeConnect)
        BeforeConnect(this);
    std::shared_ptr<TServerList> list = m_servers;
    if (!list) {
        std::shared_ptr<TServerList> workstation = TServerList::Default();
        if (workstation && workstation->Count() > 1 && workstation->Contains(TServerAddress{m_host, m_port}))
            list = workstation;
    }
    bool reached = false;
    if (!list || list->Count() == 0)
        return ConnectTo(reached);
    QStringList failures;
    for (const TServerAddress &a : list->InTurn()) {
        m_host = a.Host;
        m_port = a.Port;
        const QString failure = ConnectTo(reached);
        if (failure.isEmpty()) {
            list->Answered(a);
            m_active = list;
            return {};
        }
        // A server that answered and refused (an ended session) would be answered the same by
        // the others.
        if (reached)
            return failure;
        list->Failed(a);
        failures << failure;
    }
    return failures.join(u'\n');
}

QString TNetConnection::ConnectTo(bool &reached)
{
    reached = false;
    const QString prefix = QStringLiteral("Não foi possível conectar ao servidor de aplicação %1: ").arg(Where());
    // Blocking as the calls are, with the wait hook run while it waits once the call is long: a
    // server that does not answer (nor refuses) holds the call to the timeout, not the window.
    const SocketWait::TBetween between = Waiting();
    if (const TTlsClientSettings tls = TlsClient::Settings(); tls.Enabled) {
        // The socket and its session become the connection's once made: a Close from the hook
        // meanwhile finds nothing of them to take.
        QString failure;
        std::unique_ptr<TlsClient::TTlsChannel> channel;
        QTcpSocket *socket = TlsClient::Connect(m_host, m_port, tls, m_timeoutMs, this, prefix, failure, channel, between);
        if (!socket)
            return failure;
        m_socket = socket;
        m_tls = std::move(channel);
    } else {
        const QDeadlineTimer deadline = m_timeoutMs < 0 ? QDeadlineTimer(QDeadlineTimer::Forever) : QDeadlineTimer(m_timeoutMs);
        QString reason;
        QTcpSocket *socket = SocketWait::Connect(m_host, m_port, this, deadline, between, reason);
        if (!socket)
            return prefix + reason;
        m_socket = socket;
    }
    m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    Rpc::TRpcRequest hello;
    hello.Kind = Rpc::TRpcKind::Hello;
    hello.Object = m_serverName;
    if (m_presentToken)
        hello.Token = m_token.isEmpty() ? SessionToken() : m_token;
    try {
        const Rpc::TRpcAnswer ans = Rpc::DecodeAnswer(Exchange(Rpc::EncodeRequestFrame(hello), QString()));
        if (!ans.Ok) {
            reached = true;
            Drop();
            return prefix + ans.Error;
        }
    } catch (const Exception &e) {
        Drop();
        return prefix + e.Message();
    }
    return {};
}

QString TNetConnection::UnansweredText(const QString &method) const
{
    return QStringLiteral("A conexão com o servidor de aplicação %1 foi perdida antes da resposta de %2: não se sabe se a operação "
                          "foi concluída. Confira antes de repeti-la.").arg(Where(), method);
}

bool TNetConnection::NamesSave(const QString &method) const
{
    // The module's writes ("Set..." of a request, the screens' options, the receipts); the log-in's
    // own calls are not saves of a server object.
    if (!m_presentToken || m_serverName == SessionObject)
        return false;
    static const QStringList others = {QStringLiteral("Grava"), QStringLiteral("Adiciona"), QStringLiteral("Remove")};
    return method.startsWith(QLatin1String("Set"), Qt::CaseInsensitive) || others.contains(method, Qt::CaseInsensitive);
}

QString TNetConnection::UnconfirmedText(const QString &method, const QString &why)
{
    return QStringLiteral("Não foi possível confirmar a gravação (%1): nenhum servidor de aplicação respondeu. %2\n"
                          "Ela pode ter sido feita ou não: confira antes de repeti-la.").arg(method, why);
}

namespace {

/** A save's name: 128 random bits as hex, new for each save, the same for its repetitions. */
QString NewSaveId()
{
    quint32 bits[4];
    QRandomGenerator::system()->fillRange(bits);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(bits), sizeof bits).toHex());
}

}  // namespace

/** How long a save is sent again: from its first lost answer (or busy database), the
 *  connection's timeout (a minute when it has none), with growing pauses in between. */
struct TNetConnection::TSaveRepeat {
    explicit TSaveRepeat(int timeoutMs) : BudgetMs(timeoutMs < 0 ? 60000 : qMax(timeoutMs, 1000)) {}
    /** Pauses before the next repetition (`between` run while it lasts); false when the time for
     *  repeating is over. */
    bool Wait(const SocketWait::TBetween &between)
    {
        if (Until.isForever())
            Until = QDeadlineTimer(BudgetMs);
        if (Until.hasExpired())
            return false;
        SocketWait::Pause(int(qMin<qint64>(PauseMs + QRandomGenerator::global()->bounded(PauseMs), qMax<qint64>(1, Until.remainingTime()))),
                          between);
        PauseMs = qMin(PauseMs * 2, 1000);
        return true;
    }
    const int BudgetMs;
    QDeadlineTimer Until{QDeadlineTimer::Forever};
    int PauseMs = 50;
    bool Sent = false;   // sent at least once: its failures are repeated, not reported
};

namespace {

// A part's bytes go straight into the answer, from the socket or, over TLS, from OpenSSL; the
// reader sees only the frames' heads (a read of a few bytes while parts come).
constexpr qint64 kHeadRead = 64;
// A result on its way goes to the call's decoder each time this much more of it came (and when
// the progress is told): a few hundred rows, decoded while the server reads the next ones.
constexpr qsizetype kFeedBytes = 256 * 1024;

}  // namespace

/** Where one call's answer stands: its deadline, the frames' reader, the answer gathered from its
 *  parts (RpcCodec.h: a frame holds the whole answer or one part of it; parts are gathered into
 *  one buffer of the answer's announced length) and the part being received. */
struct TNetConnection::TAnswerRead {
    TAnswerRead(int timeoutMs, qint64 maxAnswerBytes)
        // A negative timeout waits for ever.
        : Deadline(timeoutMs < 0 ? QDeadlineTimer(QDeadlineTimer::Forever) : QDeadlineTimer(timeoutMs)),
          MaxAnswer(qMax<qint64>(1024, maxAnswerBytes)),
          Reader(MaxAnswer)
    {
        Clock.start();
    }
    /** What is left of the deadline for one wait (-1: no limit). */
    int Left() const { return Deadline.isForever() ? -1 : int(qMax<qint64>(1, Deadline.remainingTime())); }
    /** The most the reader takes at once: a part's or a chunk's head only while they come. */
    qint64 ReaderMost() const { return Total > 0 || Chunked ? kHeadRead : std::numeric_limits<qint64>::max(); }
    bool Complete() const { return Total != 0 && Direct == 0 && quint64(Payload.size()) == Total; }
    /** Where the bytes of the part or chunk being received go. */
    QByteArray &Into() { return Chunked ? Streamed : Payload; }

    const QDeadlineTimer Deadline;
    const qint64 MaxAnswer;
    Rpc::TFrameReader Reader;
    QByteArray Payload;
    QByteArray Streamed;        // a streamed result's chunks, gathered (RpcCodec.h)
    bool Chunked = false;       // chunks came: the next ordinary answer closes them
    quint64 Total = 0;          // the answer's announced length once a part came; 0 = none yet
    qint64 Direct = 0;          // bytes of the part being received still to read into Payload
    bool SessionOver = false;   // over TLS: the server closed the session (or it broke)
    // A long call: since when it waits, when it last told its progress and ran the wait hook,
    // and what it told. Rows are counted by a decoder of the parts as they come (-1: none).
    QElapsedTimer Clock;
    qint64 LastKeep = -1;
    qint64 Rows = -1;
    qint64 RowsTotal = -1;
    qint64 ToldBytes = -1;
    qint64 ToldRows = -1;
    qsizetype Fed = 0;          // bytes of the result given to the call's decoder
};

Exception TNetConnection::LostError()
{
    m_lost = true;
    Drop();
    return Exception(LostText());
}

Exception TNetConnection::TimedOutError(const QString &what)
{
    m_lost = true;
    Drop();
    return Exception(what.isEmpty()
                         ? QStringLiteral("Tempo esgotado aguardando o servidor de aplicação %1.").arg(Where())
                         : QStringLiteral("Tempo esgotado aguardando o servidor de aplicação %1 (método %2).").arg(Where(), what));
}

Exception TNetConnection::TooLargeError(qint64 bytes, qint64 maxAnswer)
{
    Drop();
    return Exception(QStringLiteral("A resposta do servidor de aplicação (%1 bytes) excede o tamanho máximo de %2 bytes aceito por esta estação.")
                         .arg(bytes).arg(maxAnswer));
}

QByteArray TNetConnection::Exchange(const QByteArray &frame, const QString &what, QByteArray *streamed)
{
    m_lost = false;
    TAnswerRead answer(m_timeoutMs, m_maxAnswerBytes);
    m_inExchange = true;
    m_answer = &answer;
    struct TBusy {
        TNetConnection *Net;
        ~TBusy()
        {
            Net->m_inExchange = false;
            Net->m_answer = nullptr;
        }
    } busy{this};
    // The decoder reads this answer's result from its first byte (an earlier answer, one cut
    // short and sent again, is forgotten).
    if (m_streamDecoder && streamed)
        m_streamDecoder->Reset();
    SendFrame(frame, answer, what);
    for (;;) {
        ReadAvailable(answer);
        if (answer.Reader.PendingLength() > answer.MaxAnswer)
            throw TooLargeError(answer.Reader.PendingLength(), answer.MaxAnswer);
        if (TakeFrames(answer))
            break;
        FeedDecoder(answer, false);
        AwaitMore(answer, what);
    }
    CheckNothingFollows(answer);
    if (answer.Chunked) {
        if (!streamed) {
            Drop();
            throw Exception(QStringLiteral("Resposta inesperada do servidor de aplicação %1.").arg(Where()));
        }
        // What the last growth reserved beyond the result goes back.
        if (answer.Streamed.capacity() - answer.Streamed.size() > answer.Streamed.size() / 32)
            answer.Streamed.squeeze();
        *streamed = std::move(answer.Streamed);
    }
    return std::move(answer.Payload);
}

void TNetConnection::SendFrame(const QByteArray &frame, TAnswerRead &answer, const QString &what)
{
    // The whole frame (length prefix and payload) goes out in one write, at once; a wait for the
    // rest only when the kernel did not take it all.
    if (m_tls) {
        if (!m_tls->Encrypt(frame))
            throw LostError();
        const QByteArray records = m_tls->TakeOutput();
        if (m_socket->write(records) != records.size())
            throw LostError();
    } else if (m_socket->write(frame) != frame.size()) {
        throw LostError();
    }
    m_socket->flush();
    if (m_socket->bytesToWrite() == 0)
        return;
    // A large frame to a server that reads slowly: the window is kept alive as while the answer
    // comes.
    SocketWait::TBetween between;
    if (g_waitHook || OnProgress) {
        between = [this, &answer] {
            KeepAlive(answer);
            if (!m_socket)
                throw LostError();
        };
    }
    if (!SocketWait::Written(m_socket, answer.Deadline, between))
        throw m_socket->state() == QAbstractSocket::ConnectedState && answer.Deadline.hasExpired() ? TimedOutError(what)
                                                                                                   : LostError();
}

void TNetConnection::ReadAvailable(TAnswerRead &answer)
{
    if (m_socket->bytesAvailable() <= 0 && !(m_tls && m_tls->Pending() > 0))
        return;
    if (m_tls) {
        answer.SessionOver = !ReadTls(answer.Reader, answer.Into(), answer.Direct, answer.ReaderMost()) || answer.SessionOver;
    } else if (answer.Direct > 0) {
        QByteArray &into = answer.Into();
        const qint64 n = qMin(answer.Direct, m_socket->bytesAvailable());
        const qsizetype at = into.size();
        into.resize(at + qsizetype(n));
        const qint64 got = m_socket->read(into.data() + at, n);
        into.resize(at + qsizetype(qMax<qint64>(0, got)));
        if (got <= 0)
            throw LostError();
        answer.Direct -= got;
    } else {
        answer.Reader.ReadFrom(*m_socket, answer.ReaderMost());
    }
}

void TNetConnection::StartPart(TAnswerRead &answer, quint64 announced, qint64 partBytes)
{
    if (answer.Total == 0) {
        if (announced > quint64(answer.MaxAnswer))
            throw TooLargeError(qint64(qMin<quint64>(announced, quint64(std::numeric_limits<qint64>::max()))), answer.MaxAnswer);
        answer.Total = announced;
        answer.Payload.reserve(qsizetype(answer.Total));
    } else if (announced != answer.Total) {
        throw ERpcProtocolError(QStringLiteral("Partes inconsistentes na resposta do servidor de aplicação."));
    }
    if (quint64(answer.Payload.size()) + quint64(partBytes) > answer.Total)
        throw ERpcProtocolError(QStringLiteral("Partes inconsistentes na resposta do servidor de aplicação."));
}

void TNetConnection::StartChunk(TAnswerRead &answer, qint64 bytes)
{
    if (answer.Total != 0)
        throw ERpcProtocolError(QStringLiteral("Resposta do servidor de aplicação interrompida."));
    if (!answer.Chunked && m_beforeStreamed) {
        const std::function<void()> before = std::exchange(m_beforeStreamed, {});
        try {
            before();
        } catch (...) {
            Drop();   // the rest of the answer is not read
            throw;
        }
    }
    answer.Chunked = true;
    QByteArray &into = answer.Streamed;
    const qint64 need = qint64(into.size()) + bytes;
    if (need > answer.MaxAnswer)
        throw TooLargeError(need, answer.MaxAnswer);
    // Grown by an eighth at a time (a large block grows in place): the slack stays small beside
    // the list, which is what a reload holds at its peak.
    if (need > into.capacity())
        into.reserve(qsizetype(qMin(answer.MaxAnswer, qMax(need, qint64(into.size()) + into.size() / 8 + (8 << 20)))));
}

bool TNetConnection::TakeFrames(TAnswerRead &answer)
{
    bool complete = answer.Complete();
    try {
        QByteArrayView frame;
        while (!complete && answer.Direct == 0 && answer.Reader.NextView(frame)) {
            QByteArrayView chunk;
            if (Rpc::ReadAnswerChunk(frame, chunk)) {
                StartChunk(answer, chunk.size());
                answer.Streamed.append(chunk.data(), chunk.size());
                continue;
            }
            quint64 announced = 0;
            QByteArrayView part;
            if (!Rpc::ReadAnswerPart(frame, announced, part)) {
                if (answer.Total != 0)
                    throw ERpcProtocolError(QStringLiteral("Resposta do servidor de aplicação interrompida."));
                // The whole answer, or the one that closes a streamed result.
                answer.Payload = answer.Reader.TakeViewed(frame);
                return true;
            }
            if (answer.Chunked)
                throw ERpcProtocolError(QStringLiteral("Resposta do servidor de aplicação interrompida."));
            StartPart(answer, announced, part.size());
            answer.Payload.append(part.data(), part.size());
            complete = quint64(answer.Payload.size()) == answer.Total;
        }
        if (!complete && answer.Direct == 0)
            StartPendingPart(answer);
    } catch (const ERpcProtocolError &) {
        Drop();
        throw;
    }
    return complete;
}

void TNetConnection::StartPendingPart(TAnswerRead &answer)
{
    // A part whose head is here and whose bytes are still coming: the rest is read into the
    // answer as it arrives.
    const QByteArrayView prefix = answer.Reader.PendingPrefix();
    quint64 announced = 0;
    qsizetype head = 0;
    if (prefix.isEmpty())
        return;
    if (const int chunk = Rpc::ReadAnswerChunkHead(prefix, answer.Reader.PendingLength(), head); chunk >= 0) {
        if (chunk == 0)
            return;
        const qint64 chunkBytes = answer.Reader.PendingLength() - head;
        StartChunk(answer, chunkBytes);
        const QByteArrayView here = prefix.sliced(head);
        answer.Streamed.append(here.data(), here.size());
        answer.Direct = chunkBytes - here.size();
        answer.Reader.DropPending();
        return;
    }
    if (Rpc::ReadAnswerPartHead(prefix, answer.Reader.PendingLength(), announced, head) <= 0)
        return;
    if (answer.Chunked)
        throw ERpcProtocolError(QStringLiteral("Resposta do servidor de aplicação interrompida."));
    const qint64 partBytes = answer.Reader.PendingLength() - head;
    StartPart(answer, announced, partBytes);
    const QByteArrayView here = prefix.sliced(head);
    answer.Payload.append(here.data(), here.size());
    answer.Direct = partBytes - here.size();
    answer.Reader.DropPending();
}

void TNetConnection::AwaitMore(TAnswerRead &answer, const QString &what)
{
    KeepAlive(answer);
    if (!m_socket)
        throw LostError();
    // Bytes already taken from the socket come first (parts are read a piece at a time): those
    // Qt holds, and over TLS the records OpenSSL has not given out yet.
    if ((m_socket->bytesAvailable() > 0 || (m_tls && m_tls->Pending() > 0)) && !answer.SessionOver && !answer.Deadline.hasExpired())
        return;
    if (answer.SessionOver || m_socket->state() != QAbstractSocket::ConnectedState)
        throw LostError();
    if (answer.Deadline.hasExpired())
        throw TimedOutError(what);
    if (!WaitReadable(answer)) {
        if (!m_socket)
            throw LostError();
        if (m_socket->bytesAvailable() > 0)
            return;
        if (m_socket->state() != QAbstractSocket::ConnectedState || m_socket->error() != QAbstractSocket::SocketTimeoutError)
            throw LostError();
        throw TimedOutError(what);
    }
}

namespace {

/** The bytes come so far of an answer's result, when the answer opens with it as a byte string of
 *  known length (as a list's packet is answered: {"result": h'...', "args": [...]}); empty
 *  otherwise. */
QByteArrayView ResultSoFar(QByteArrayView payload)
{
    const auto *p = reinterpret_cast<const uchar *>(payload.data());
    const qsizetype n = payload.size();
    // A CBOR head's length by its first byte (a definite or, for a map, indefinite one); 0: none.
    auto headLength = [](uchar ib) -> qsizetype {
        const int ai = ib & 31;
        return ai < 24 ? 1 : ai == 24 ? 2 : ai == 25 ? 3 : ai == 26 ? 5 : ai == 27 ? 9 : 0;
    };
    if (n < 1 || (p[0] >> 5) != 5)
        return {};
    qsizetype at = (p[0] & 31) == 31 ? 1 : headLength(p[0]);
    static constexpr char key[] = "\x66result";
    if (at == 0 || n < at + 8 || std::memcmp(p + at, key, 7) != 0 || (p[at + 7] >> 5) != 2)
        return {};
    at += 7;
    const qsizetype h = headLength(p[at]);
    if (h == 0 || n < at + h)
        return {};
    quint64 len = p[at] & 31;
    if (h > 1) {
        len = 0;
        for (qsizetype i = 1; i < h; ++i)
            len = (len << 8) | p[at + i];
    }
    at += h;
    return payload.sliced(at, qsizetype(qMin<quint64>(len, quint64(n - at))));
}

}  // namespace

void TNetConnection::FeedDecoder(TAnswerRead &answer, bool now)
{
    if (!m_streamDecoder)
        return;
    // A streamed result's chunks; else the result of the answer being received, whole or in parts.
    QByteArrayView packet;
    if (answer.Chunked)
        packet = answer.Streamed;
    else if (answer.Total > 0)
        packet = ResultSoFar(answer.Payload);
    else if (answer.Reader.PendingLength() > 0)
        packet = ResultSoFar(answer.Reader.PendingPrefix());
    if (packet.size() - answer.Fed < (now ? 1 : kFeedBytes))
        return;
    // The decoder keeps offsets, not a copy: the buffer goes on growing unshared.
    m_streamDecoder->Feed(packet);
    answer.Fed = packet.size();
    SetRowsSoFar(m_streamDecoder->Rows(), m_streamDecoder->RowsTotal());
}

void TNetConnection::SetRowsSoFar(qint64 rows, qint64 rowsTotal)
{
    if (!m_answer)
        return;
    m_answer->Rows = rows;
    m_answer->RowsTotal = rowsTotal;
}

bool TNetConnection::WaitReadable(TAnswerRead &answer)
{
    if (!g_waitHook && !OnProgress)
        return m_socket->waitForReadyRead(answer.Left());
    for (;;) {
        const qint64 now = answer.Clock.elapsed();
        int slice = now < WaitHookAfterMs ? int(WaitHookAfterMs - now) : WaitSliceMs;
        if (const int left = answer.Left(); left >= 0)
            slice = qMin(slice, left);
        if (m_socket->waitForReadyRead(qMax(1, slice)) || m_socket->bytesAvailable() > 0)
            return true;
        if (m_socket->state() != QAbstractSocket::ConnectedState || m_socket->error() != QAbstractSocket::SocketTimeoutError
            || answer.Deadline.hasExpired())
            return false;
        KeepAlive(answer);
        if (!m_socket)
            return false;
    }
}

void TNetConnection::KeepAlive(TAnswerRead &answer)
{
    const qint64 now = answer.Clock.elapsed();
    if (now < WaitHookAfterMs || (answer.LastKeep >= 0 && now - answer.LastKeep < WaitSliceMs))
        return;
    answer.LastKeep = now;
    try {
        if (OnProgress) {
            FeedDecoder(answer, true);   // the rows counted up to the bytes told
            TNetProgress p;
            // The answer's own bytes: those gathered from its parts, or those of its one frame
            // come so far (without the frame's length).
            if (answer.Total > 0) {
                p.Bytes = answer.Payload.size();
                p.BytesTotal = qint64(answer.Total);
            } else if (answer.Chunked) {
                // A streamed result's chunks so far; its length is known only at its end.
                p.Bytes = answer.Streamed.size();
            } else if (const qint64 frame = answer.Reader.PendingLength(); frame > 0) {
                p.Bytes = qMin<qint64>(frame, qMax<qint64>(0, answer.Reader.Buffered() - Rpc::FrameHeaderBytes));
                p.BytesTotal = frame;
            }
            p.Rows = answer.Rows;
            p.RowsTotal = answer.RowsTotal;
            if (p.Bytes != answer.ToldBytes || p.Rows != answer.ToldRows) {
                answer.ToldBytes = p.Bytes;
                answer.ToldRows = p.Rows;
                OnProgress(p);
            }
        }
        RunWaitHook();
    } catch (...) {
        // The answer is half read: the connection cannot serve another call.
        Drop();
        throw;
    }
}

void TNetConnection::CheckNothingFollows(TAnswerRead &answer)
{
    // One call at a time: anything after the answer would belong to no call. Over TLS the
    // records that came with the answer are read to the end (a close_notify among them ends the
    // session as before).
    if (m_tls && m_tls->Pending() > 0) {
        QByteArray rest;
        ReadPlain(rest);
        answer.Reader.Append(rest);
    }
    if (answer.Reader.Buffered() > 0 || (!m_tls && (answer.Total != 0 || answer.Chunked) && m_socket->bytesAvailable() > 0)) {
        Drop();
        throw Exception(QStringLiteral("Resposta inesperada do servidor de aplicação %1.").arg(Where()));
    }
}

Variant TNetConnection::Call(const QString &method, const QList<TNetArg> &args)
{
    // One call at a time on a connection: one made while another waits (from the wait hook)
    // would read the other's answer.
    // Connecting and the pauses between a save's repetitions count as the call too.
    if (m_inExchange || m_calling)
        throw BusyError(method);
    const TCallScope scope(this);
    const auto forget = qScopeGuard([this] {
        m_beforeStreamed = {};
        m_streamDecoder = nullptr;
    });
    Rpc::TRpcRequest req;
    req.Object = m_serverName;
    req.Method = method;
    req.AllRefs = false;
    req.Args.reserve(args.size());
    for (qsizetype i = 0; i < args.size(); ++i) {
        req.Args.append(args[i].Value());
        if (args[i].IsRef())
            req.Refs.append(int(i));
    }
    // Step 1: a save is named once, for all its repetitions.
    const bool save = NamesSave(method);
    TSaveRepeat repeat(m_timeoutMs);
    if (save)
        req.CallId = NewSaveId();
    QByteArray frame;   // a long request's part frames, one after the other
    try {
        frame = Rpc::EncodeRequestFrames(req);
    } catch (const ERpcProtocolError &e) {
        throw Exception(e.Message());
    }
    Rpc::TRpcAnswer ans;
    for (int attempt = 1;; ++attempt) {
        if (Connected()) {
            // A server that went away while the connection was idle (a restart) closed it: notice
            // that now, and connect again, rather than fail the call on a dead socket.
            m_socket->waitForReadyRead(0);
            bool stale = m_socket->state() != QAbstractSocket::ConnectedState;
            if (!stale && m_socket->bytesAvailable() > 0) {
                // Over TLS the server may have sent records of its own (a session ticket): only
                // plaintext, or the session's end, makes the connection stale.
                QByteArray plain;
                stale = !ReadPlain(plain) || !plain.isEmpty();
            }
            if (stale)
                Drop();
        }
        if (!Connected()) {
            const QString failure = TryConnect();
            if (!failure.isEmpty()) {
                // Step 2: a save sent before waits for a server to take it again.
                if (!repeat.Sent)
                    throw Exception(failure);
                if (!repeat.Wait(Waiting()))
                    throw Exception(UnconfirmedText(method, failure));
                continue;
            }
        }
        try {
            repeat.Sent = save;
            QByteArray streamed;
            ans = Rpc::DecodeAnswer(Exchange(frame, method, &streamed));   // a packet stays in the received buffer
            if (!streamed.isNull() && ans.Ok) {
                if (!ans.Result.IsEmpty())
                    throw ERpcProtocolError(QStringLiteral("Resposta inesperada do servidor de aplicação %1.").arg(Where()));
                ans.Result = Variant(std::move(streamed));   // the chunks are the result
            }
            // Step 3: a busy database wrote nothing; the same save goes again.
            if (save && ans.Busy && repeat.Wait(Waiting()))
                continue;
            break;
        } catch (const ERpcProtocolError &e) {
            Drop();
            throw Exception(e.Message());
        } catch (const Exception &e) {
            const std::shared_ptr<TServerList> list = m_active;
            if (save && m_lost) {
                // Step 2: the answer of a save was lost; the server did it at most once, and
                // answers it again (or does it) when it comes back with the same name, here or
                // on the next server of the list.
                if (list && list->Count() >= 2)
                    list->Failed(TServerAddress{m_host, m_port});
                if (!repeat.Wait(Waiting()))
                    throw Exception(UnconfirmedText(method, e.Message()));
                continue;
            }
            if (!m_lost || !list || list->Count() < 2)
                throw;
            // No answer from a server of a list: the next call goes to the next server; this one
            // follows it there only when sending it twice cannot do anything twice.
            list->Failed(TServerAddress{m_host, m_port});
            if (!TServerList::IsRead(method))
                throw Exception(UnansweredText(method));
            if (attempt >= list->Count())
                throw;
        }
    }
    if (!ans.Ok)
        throw Exception(ans.Error);
    if (ans.Args.size() != args.size()) {
        Drop();
        throw Exception(QStringLiteral("Resposta inesperada do servidor de aplicação %1.").arg(Where()));
    }
    for (qsizetype i = 0; i < args.size(); ++i)
        args[i].Assign(ans.Args[i]);
    return ans.Result;
}

TNetConnection::TCallScope::TCallScope(TNetConnection *net) : m_net(net)
{
    net->m_calling = true;
    net->m_callClock.start();
    net->m_lastKeep = -1;
    net->m_toldWaiting = false;
}

TNetConnection::TCallScope::~TCallScope()
{
    m_net->m_calling = false;
}

Exception TNetConnection::BusyError(const QString &method) const
{
    return Exception(method.isEmpty() ? QStringLiteral("Aguarde o fim da chamada em andamento ao servidor de aplicação %1.").arg(Where())
                                      : QStringLiteral("Aguarde o fim da chamada em andamento ao servidor de aplicação %1 (método %2).")
                                            .arg(Where(), method));
}

SocketWait::TBetween TNetConnection::Waiting()
{
    if (!g_waitHook && !OnProgress)
        return {};
    return [this] { KeepWaiting(); };
}

void TNetConnection::KeepWaiting()
{
    const qint64 now = m_callClock.elapsed();
    if (now < WaitHookAfterMs || (m_lastKeep >= 0 && now - m_lastKeep < WaitSliceMs))
        return;
    m_lastKeep = now;
    if (OnProgress && !m_toldWaiting) {
        // Nothing of the answer yet: the server is being reached, or the save waits to go again.
        m_toldWaiting = true;
        OnProgress(TNetProgress{});
    }
    RunWaitHook();
}

void TNetConnection::SetWaitHook(TWaitHook hook)
{
    g_waitHook = std::move(hook);
}

const TNetConnection::TWaitHook &TNetConnection::WaitHook()
{
    return g_waitHook;
}

void TNetConnection::SetDefaultMaxAnswerBytes(qint64 bytes)
{
    g_maxAnswer.store(qMax<qint64>(1024, bytes));
}

qint64 TNetConnection::DefaultMaxAnswer()
{
    return g_maxAnswer.load();
}

void TNetConnection::SetSessionToken(const QString &token)
{
    QMutexLocker lock(&g_tokenMutex);
    g_token = token;
}

QString TNetConnection::SessionToken()
{
    QMutexLocker lock(&g_tokenMutex);
    return g_token;
}

Variant TNetConnection::Login(const QString &host, quint16 port, const QString &op, const QString &password,
                              int timeoutMs)
{
    TNetConnection net;
    net.SetServerName(SessionObject);
    net.SetHost(host);
    net.SetPort(port);
    net.SetTimeout(timeoutMs);
    net.m_presentToken = false;
    const Variant answer = net.Call(QStringLiteral("Login"), {op, password});
    if (answer.IsArray() && answer.ArrayLength() >= 2 && answer[0] == Variant("OK"))
        SetSessionToken(answer[1].ToString());
    return answer;
}

void TNetConnection::Logout(const QString &host, quint16 port, int timeoutMs)
{
    if (SessionToken().isEmpty())
        return;
    TNetConnection net;
    net.SetServerName(SessionObject);
    net.SetHost(host);
    net.SetPort(port);
    net.SetTimeout(timeoutMs);
    try {
        net.Call(QStringLiteral("Logout"), {});
    } catch (const Exception &) {
        // The token is forgotten either way; a server that is gone has forgotten it too.
    }
    SetSessionToken(QString());
}
