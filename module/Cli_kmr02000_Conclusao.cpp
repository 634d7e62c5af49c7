// The maintenance screen: the payable due date, concluding a reimbursement and the expense
// accounting entry.
#include "Cli_kmr02000.h"
#include "Cli_kmr02000_p.h"
#include "Application.h"
#include "ButtonFlat.h"
#include "Cli_kmr02200.h"
#include "Consiste.h"
#include "Kalvora.h"
#include "Lib00101.h"
#include "Menus.h"
#include "NetConnection.h"
#include "Showavi.h"
#include "SysUtils.h"

namespace Cli_kmr02000 {

namespace {

const QString kOK = QStringLiteral("OK");

constexpr int kElementos = 8;

/** Element `i` of a conclusion answer as the text the checks compare. */
QString Texto(const VariantArray &V, int i)
{
    return V.at(i).ToString();
}

} // namespace

void TfrmReembSupri::LigaConclusao()
{
    sbtConcluiReemb->OnClick = [this](QObject *s) { sbtConcluiReembClick(s); };
    sbtContab->OnClick = [this](QObject *s) { sbtContabClick(s); };
}

// ---------------------------------------------------------------------------- conclusion

void TfrmReembSupri::sbtConcluiReembClick(QObject *)
{
    // The due-date dialog is the confirmation: closing it in any other way ends the command here.
    TConclusao c;
    if (!Cli_kmr02200::CriaDtVencCont(c.Vencimento))
        return;
    c.Fili = Campo(QStringLiteral("CDFILISOLI"));
    c.Numero = Campo(QStringLiteral("NRSOLISUPRI"));
    c.FiliProc = Kalvora::FiliProc();
    c.Operador = Kalvora::Operador();
    {
        // One animation over the whole conclusion, the integration screens and repeated calls
        // included; an error hides it and ends the command before the reload.
        Showavi::TAguarde aguarde(Application()->MainForm(), 1);
        TrataRetornoConclusao(ChamaConclusao(c, Variant::Null(), Variant::Null()), c);
    }
    // Told once the animation is gone, before the list is read again.
    msgPadrao->ShowMsg(QStringLiteral("SOLI_CONCL"), TMsgDlgType::mtInformation, mbOK);
    GetReembSupri(true, QString());
}

VariantArray TfrmReembSupri::ChamaConclusao(TConclusao &c, const Variant &lancConta, const Variant &lancDesp)
{
    const Variant answer = netReembSupri->AppServer().Call(
        QStringLiteral("SetConcluiReemb"),
        {c.Fili, c.Numero, c.FiliProc, c.Operador, ByRef(c.Vencimento), lancConta, lancDesp});
    return answer.ToArray();
}

Variant TfrmReembSupri::CorrigeLancamentos(const Variant &entries)
{
    // The integration screen is freed after each run, also when it fails.
    struct TLibera {
        ~TLibera() { Lib00101::LiberaManutencao(); }
    } libera;
    return Lib00101::CriaManutencao(entries);
}

void TfrmReembSupri::TrataRetornoConclusao(VariantArray V, TConclusao &c)
{
    for (;;) {
        const QString situacao = V.isEmpty() ? QString() : Texto(V, 0);
        if (situacao == kOK)
            return;
        if (situacao == QLatin1String("Oper_naoconclui"))
            Consiste::MensErro(msgPadrao->Msg(QStringLiteral("Oper_naoconclui")), true);
        if (situacao != QLatin1String("ERROCONCLUI"))
            Consiste::MensErro(situacao, true);
        // Elements 1 to 7 say why; an answer without them is a server fault, not a status.
        if (V.size() < kElementos)
            throw Exception(QStringLiteral("Resposta incompleta do servidor de aplicação à conclusão do reembolso."));

        // The request itself first, then the expenses, then the payable account.
        if (Texto(V, 3) != kOK)
            Consiste::MensErro(Texto(V, 3), true);
        const QString despesas = Texto(V, 1);
        if (despesas != kOK) {
            if (despesas != QLatin1String("ERROCTB"))
                Consiste::MensErro(despesas, true);
            V[2] = CorrigeLancamentos(V.at(2));
            if (V.at(2).IsNullOrEmpty())
                Consiste::MensErro(msgPadrao->Msg(QStringLiteral("ERROCTB")), true);
        }
        const QString conta = Texto(V, 4);
        if (conta != kOK) {
            if (conta == QLatin1String("ERROGERACONTA")) {
                const QString bloqueio = Texto(V, 7);
                if (bloqueio != kOK)
                    Consiste::MensErro(bloqueio == QLatin1String("ALT_BLOQ") ? msgPadrao->Msg(QStringLiteral("ALT_BLOQ")) : bloqueio,
                                       true);
                const QString contabil = Texto(V, 5);
                if (contabil != kOK) {
                    if (contabil != QLatin1String("erro_contab"))
                        Consiste::MensErro(contabil, true);
                    V[6] = CorrigeLancamentos(V.at(6));
                    if (V.at(6).IsNullOrEmpty())
                        Consiste::MensErro(msgPadrao->Msg(QStringLiteral("erro_contab")), true);
                }
            } else if (conta == QLatin1String("PARAMETRIZACAO") || conta == QLatin1String("DOC_INF")) {
                Consiste::MensErro(msgPadrao->Msg(conta), true);
            } else {
                Consiste::MensErro(conta, true);
            }
        }
        V = ChamaConclusao(c, V.at(6), V.at(2));
    }
}

// ---------------------------------------------------------------------------- accounting

void TfrmReembSupri::sbtContabClick(QObject *)
{
    const QString numero = Consiste::Right(Campo(QStringLiteral("NRLANCCONTDESP")), 12);
    const QString empresa = Campo(QStringLiteral("CDEMPRESA"));
    Lib00101::GetLancCont(netReembSupri, empresa, numero);
}

} // namespace Cli_kmr02000
