#pragma once
// The application servers a workstation may use, tried in turn: the one that answered last is
// tried first, and one that cannot be reached (or lost a call) gives its place to the next.
// Written as "host:port, host:port" (IPv6 addresses in brackets, "[::1]:8211"; an entry without a
// port takes the configured one).
//
// TNetConnection uses a connection's own list (SetServers) or, for a connection whose host and
// port are on it, the workstation's list (Default(), from the configuration's server/hosts).
// What is sent again after a failure: a call that was answered, never; one that got no answer,
// when it is a read (IsRead), or a save under its name, which the server does once
// (NetConnection.h).
#include <QList>
#include <QMutex>
#include <QString>
#include <memory>

struct TServerAddress {
    QString Host;
    quint16 Port = 0;

    bool operator==(const TServerAddress &o) const { return Port == o.Port && Host.compare(o.Host, Qt::CaseInsensitive) == 0; }
    /** "host:port" ("[::1]:port" for an IPv6 address). */
    QString Text() const;
};

class TServerList {
public:
    TServerList() = default;
    explicit TServerList(QList<TServerAddress> servers);

    /** Parses a list; entries without a port take `defaultPort` (none when 0: the entry is then
     *  refused). False, with `error`, for an empty list or an entry that is not host[:port]. */
    static bool Parse(const QString &text, quint16 defaultPort, QList<TServerAddress> &out, QString *error = nullptr);

    QList<TServerAddress> Servers() const;
    int Count() const;
    bool Contains(const TServerAddress &server) const;
    /** The server tried first; an empty address for an empty list. */
    TServerAddress Current() const;
    /** Every server once, in the order to try them: the current one, then the others in turn. */
    QList<TServerAddress> InTurn() const;
    /** `server` could not be reached or lost a call: when it is still the current one, the next
     *  in the list becomes current. */
    void Failed(const TServerAddress &server);
    /** `server` answered: it becomes the current one. */
    void Answered(const TServerAddress &server);

    /** The workstation's list (set with the configuration); null when none was set. */
    static std::shared_ptr<TServerList> Default();
    static void SetDefault(std::shared_ptr<TServerList> list);

    /** True for the methods that only read ("Get...", "Le"), which are safe to send again. */
    static bool IsRead(const QString &method);

private:
    mutable QMutex m_mutex;
    QList<TServerAddress> m_servers;
    int m_current = 0;
};
