// The maintenance screen: the approving operator of a request. Only an operator registered as an
// approving manager of the request's beneficiary supplier may be named; naming one dates the
// approval with the application server's date, clearing it makes the request pending again.
#include "Cli_kmr02000.h"
#include "Cli_kmr02000_p.h"
#include "ADOIBQuery.h"
#include "BtnPesquisa.h"
#include "Consiste.h"
#include "DBControls.h"
#include "Kalvora.h"
#include "MaskEdit.h"
#include "Messages.h"

namespace Cli_kmr02000 {

void TfrmReembSupri::LigaAprovacao()
{
    dbeCdOperApr->OnChange = [this](QObject *s) { dbeCdOperAprChange(s); };
    dbeCdOperApr->OnExit = [this](QObject *s) { dbeCdOperAprExit(s); };
    BtnPesqOperApr->OnBeforePesq = [this](QObject *s, bool &c) { BtnPesqOperAprBeforePesq(s, c); };
    BtnPesqOperApr->OnAfterPesq = [this](QObject *s) { BtnPesqOperAprAfterPesq(s); };
}

void TfrmReembSupri::Vd_OperAprov()
{
    if (!IsEditing(cdsReembSupri))
        return;
    TField *codigo = cdsReembSupri->FieldByName(QStringLiteral("CDOPERAPROV"));
    ValidaCampo(
        [&] {
            if (Consiste::EmptyString(codigo->AsString())) {
                // No approver: no approval date, and the request waits for one.
                cdsReembSupri->FieldByName(QStringLiteral("DTAPROVSOLISUP"))->Clear();
                cdsReembSupri->FieldByName(QStringLiteral("IDSITUSOLISUP"))->SetAsString(QStringLiteral("P"));
                return;
            }
            const QString fornecedor = Campo(QStringLiteral("CDFORNBENEF"));
            if (Consiste::EmptyString(fornecedor)) {
                codigo->Clear();
                Consiste::MensErro(msgPadrao->Msg(QStringLiteral("For_inf")), true);
            }
            codigo->SetAsString(Consiste::Ajusta(codigo->AsString(), codigo->Size()));
            qryOperador->Close();
            qryOperador->ParamByName(QStringLiteral("P_CDOPERADOR"))->SetAsString(codigo->AsString());
            qryOperador->ParamByName(QStringLiteral("P_CDFORNECED"))->SetAsString(fornecedor);
            qryOperador->Open();
            if (qryOperador->IsEmpty())
                Consiste::MensErro(msgPadrao->Msg(QStringLiteral("OperCad_cad")), true);
            // The code first: its change clears the name, which follows.
            codigo->SetAsString(qryOperador->FieldByName(QStringLiteral("CDOPERADOR"))->AsString());
            cdsReembSupri->FieldByName(QStringLiteral("NMOPERAPROV"))
                ->SetAsString(qryOperador->FieldByName(QStringLiteral("NMOPERADOR"))->AsString());
            cdsReembSupri->FieldByName(QStringLiteral("DTAPROVSOLISUP"))->SetAsDateTime(DataServidor());
        },
        [this]() -> TWinControl * {
            // Without a supplier there is no approver to name: the supplier comes first.
            if (Consiste::EmptyString(Campo(QStringLiteral("CDFORNBENEF"))))
                return medCdForneced;
            return ControleDe(QStringLiteral("CDOPERAPROV"));
        });
}

void TfrmReembSupri::dbeCdOperAprChange(QObject *)
{
    if (IsEditing(cdsReembSupri))
        cdsReembSupri->FieldByName(QStringLiteral("NMOPERAPROV"))->Clear();
}

void TfrmReembSupri::dbeCdOperAprExit(QObject *)
{
    Vd_OperAprov();
}

void TfrmReembSupri::BtnPesqOperAprBeforePesq(QObject *, bool &)
{
    // Approving a request is not a change of its pending data: the status guard does not apply.
    Vd_Acesso();
    const QString fornecedor = Campo(QStringLiteral("CDFORNBENEF"));
    if (Consiste::EmptyString(fornecedor)) {
        if (medCdForneced->CanFocus())
            medCdForneced->SetFocus();
        Consiste::MensErro(msgPadrao->Msg(QStringLiteral("For_inf")), true);
    }
    qryOperador->Close();
    qryOperador->ParamByName(QStringLiteral("P_CDOPERADOR"))->SetAsString(QString());
    qryOperador->ParamByName(QStringLiteral("P_CDFORNECED"))->SetAsString(fornecedor);
    qryOperador->Open();
}

void TfrmReembSupri::BtnPesqOperAprAfterPesq(QObject *)
{
    GravaEscolha(qryOperador, QStringLiteral("CDOPERADOR"), QStringLiteral("NMOPERADOR"), QStringLiteral("CDOPERAPROV"),
                 QStringLiteral("NMOPERAPROV"));
    cdsReembSupri->FieldByName(QStringLiteral("IDSITUSOLISUP"))->SetAsString(QStringLiteral("A"));
    cdsReembSupri->FieldByName(QStringLiteral("DTAPROVSOLISUP"))->SetAsDateTime(DataServidor());
}

} // namespace Cli_kmr02000
