#include "Lib00101.h"
#include "Application.h"
#include "Consiste.h"
#include "NetConnection.h"
#include "SysUtils.h"
#include <memory>

namespace Lib00101 {

TfrmManutIntegra *frmManutIntegra = nullptr;

void LiberaManutencao()
{
    // The pointer is cleared before the screen goes, so nothing reaches it half destroyed.
    TfrmManutIntegra *form = frmManutIntegra;
    frmManutIntegra = nullptr;
    delete form;
}

Variant CriaManutencao(const Variant &entries)
{
    // A screen that an earlier caller did not free goes now.
    LiberaManutencao();
    Application()->CreateForm(frmManutIntegra, Application()->MainWindow());
    frmManutIntegra->SetLancamentos(entries);
    // The operator works here while the caller's hourglass would say the system is busy.
    const TCursor cursor = Screen()->Cursor();
    Screen()->SetCursor(crDefault);
    int result = mrNone;
    try {
        result = frmManutIntegra->ShowModal();
    } catch (...) {
        Screen()->SetCursor(cursor);
        throw;
    }
    Screen()->SetCursor(cursor);
    if (result != mrOk || !frmManutIntegra)
        return Variant::Null();
    return frmManutIntegra->cdsLanc->Data();
}

void GetLancCont(TNetConnection *net, const QString &company, const QString &number)
{
    if (!net)
        throw Exception(QStringLiteral("Lançamento contábil: não há conexão com o servidor de aplicação."));
    // The caller's connection (host, port, session) reaches the accounting-entry service; its own
    // server object is back in place however the call ends.
    const QString own = net->ServerName();
    net->SetServerName(QStringLiteral("Lib00101.LancCont"));
    Variant answer;
    try {
        answer = net->AppServer().Call(QStringLiteral("GetLancCont"), {company, number});
    } catch (...) {
        net->SetServerName(own);
        throw;
    }
    net->SetServerName(own);
    const Variant lines = Consiste::CheckResultServ(answer, true, 0);
    auto viewer = std::make_unique<TfrmLancCont>(Application()->MainWindow());
    viewer->SetLancamento(company, number, lines);
    viewer->ShowModal();
}

} // namespace Lib00101
