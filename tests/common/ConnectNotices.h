#pragma once
// Records the messages of failed connects that do not raise (TNetConnection's connect-failure
// notice) for a test without widgets, where the workstation would show them in a message box;
// the previous notice comes back when the recorder goes. Needs the target kmrnet.
#include "NetConnection.h"
#include <QStringList>

namespace KmrTest {

class TConnectNotices {
public:
    TConnectNotices() : m_previous(TNetConnection::ConnectFailureNotice())
    {
        TNetConnection::SetConnectFailureNotice([this](const QString &text) { Texts << text; });
    }
    ~TConnectNotices() { TNetConnection::SetConnectFailureNotice(m_previous); }
    TConnectNotices(const TConnectNotices &) = delete;
    TConnectNotices &operator=(const TConnectNotices &) = delete;

    QStringList Texts;

private:
    TNetConnection::TConnectFailureNotice m_previous;
};

}  // namespace KmrTest
