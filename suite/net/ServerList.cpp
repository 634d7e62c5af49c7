/*
 * Parses the text of a server list and keeps, for connections that share the list, the index of
 * the server to try first. Parse turns text into addresses, from which a list is built; InTurn
 * then gives the order to try, and Failed and Answered move the index by what happened. The list's
 * mutex guards the index, and results are copies, so no lock is held while a caller connects. That
 * mutex is not recursive: a method holding it must not call another that locks it.
 */
#include "ServerList.h"
#include <QHostAddress>
#include <QRegularExpression>

namespace {

// Guards only the pointer below; whoever already took the old list keeps it alive after SetDefault
// replaces it.
QMutex g_defaultMutex;
std::shared_ptr<TServerList> g_default;

}  // namespace

QString TServerAddress::Text() const
{
    // Host is kept without brackets, so a colon in it means IPv6: "::1" with port 8211 gives
    // "[::1]:8211".
    const bool v6 = Host.contains(u':');
    return QStringLiteral("%1%2%3:%4").arg(v6 ? QStringLiteral("[") : QString(), Host, v6 ? QStringLiteral("]") : QString()).arg(Port);
}

TServerList::TServerList(QList<TServerAddress> servers) : m_servers(std::move(servers)) {}

bool TServerList::Parse(const QString &text, quint16 defaultPort, QList<TServerAddress> &out, QString *error)
{
    // host names and IPv4 addresses; IPv6 addresses in brackets
    static const QRegularExpression entry(QStringLiteral("^(?:\\[([0-9A-Fa-f:.]+)\\]|([A-Za-z0-9._-]+))(?::(\\d{1,5}))?$"));
    auto fail = [&](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    QList<TServerAddress> list;
    for (const QString &raw : text.split(u',', Qt::SkipEmptyParts)) {
        const QString item = raw.trimmed();
        if (item.isEmpty())
            continue;
        const QRegularExpressionMatch m = entry.match(item);
        if (!m.hasMatch())
            return fail(QStringLiteral("'%1' não é um servidor (host:porta)").arg(item));
        TServerAddress a;
        a.Host = m.captured(1).isEmpty() ? m.captured(2) : m.captured(1);
        if (!m.captured(1).isEmpty() && QHostAddress(a.Host).protocol() != QAbstractSocket::IPv6Protocol)
            return fail(QStringLiteral("'%1' não é um endereço IPv6").arg(item));
        // Five digits fit a uint, so 70000 reaches the range check whole instead of wrapping to
        // 4464 in a quint16.
        const uint port = m.captured(3).isEmpty() ? defaultPort : m.captured(3).toUInt();
        if (port == 0 || port > 65535)
            return fail(QStringLiteral("'%1' não tem uma porta válida").arg(item));
        a.Port = quint16(port);
        if (!list.contains(a))
            list << a;
    }
    if (list.isEmpty())
        return fail(QStringLiteral("nenhum servidor na lista"));
    // Written only on success: a refused text leaves the caller's list as it was.
    out = list;
    return true;
}

QList<TServerAddress> TServerList::Servers() const
{
    QMutexLocker lock(&m_mutex);
    return m_servers;
}

int TServerList::Count() const
{
    QMutexLocker lock(&m_mutex);
    return int(m_servers.size());
}

bool TServerList::Contains(const TServerAddress &server) const
{
    QMutexLocker lock(&m_mutex);
    return m_servers.contains(server);
}

TServerAddress TServerList::Current() const
{
    QMutexLocker lock(&m_mutex);
    return m_servers.isEmpty() ? TServerAddress() : m_servers.at(m_current);
}

QList<TServerAddress> TServerList::InTurn() const
{
    QMutexLocker lock(&m_mutex);
    QList<TServerAddress> out;
    // With three servers and m_current 2, the order is 2, 0, 1.
    for (qsizetype i = 0; i < m_servers.size(); ++i)
        out << m_servers.at((m_current + i) % m_servers.size());
    return out;
}

void TServerList::Failed(const TServerAddress &server)
{
    QMutexLocker lock(&m_mutex);
    // Only the current one moves the turn on: connections that fail on the same server at once
    // move it one place, not one place each.
    if (!m_servers.isEmpty() && m_servers.at(m_current) == server)
        m_current = int((m_current + 1) % m_servers.size());
}

void TServerList::Answered(const TServerAddress &server)
{
    QMutexLocker lock(&m_mutex);
    // A server not on the list gives -1 and leaves the turn alone.
    const qsizetype i = m_servers.indexOf(server);
    if (i >= 0)
        m_current = int(i);
}

std::shared_ptr<TServerList> TServerList::Default()
{
    QMutexLocker lock(&g_defaultMutex);
    return g_default;
}

void TServerList::SetDefault(std::shared_ptr<TServerList> list)
{
    QMutexLocker lock(&g_defaultMutex);
    g_default = std::move(list);
}

bool TServerList::IsRead(const QString &method)
{
    // "Get" is matched as a prefix, "Le" only as the whole name.
    return method.startsWith(QLatin1String("Get"), Qt::CaseInsensitive) || method.compare(QLatin1String("Le"), Qt::CaseInsensitive) == 0;
}
