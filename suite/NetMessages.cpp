// The network client below the widget half shows nothing itself: when this library is loaded, the
// message of a failed connect that does not raise (ThrowException off) becomes an error message
// box, through the dialogs seam like every other message of the workstation.
#include "Dialogs.h"
#include "NetConnection.h"

namespace {

const bool g_connectFailureShown = [] {
    TNetConnection::SetConnectFailureNotice(
        [](const QString &text) { Dialogs().MessageDlg(text, TMsgDlgType::mtError, mbOK, 0); });
    return true;
}();

}  // namespace
