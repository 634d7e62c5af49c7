#pragma once
// What the maintenance screen's tests share (see ambiente.h for the server, the configuration and
// the log-in): opening the screen as the module's entry does, a modal driver that confirms the
// filter screen with every date range cleared so that all the demo requests load, and freeing the
// screens between tests as a fresh module load would find them.
#include "Cli_kmr02000.h"
#include "ambiente.h"
#include "Cli_kmr02100.h"
#include "DateEditPlus.h"

namespace ModuleTest {

class TAmbiente : public TServidor {
public:
    explicit TAmbiente(TTestDatabase::TKind kind = TTestDatabase::TKind::SQLite) : TServidor(kind)
    {
        Modal = [this](TForm *f) { DirigeModal(f); };
    }
    ~TAmbiente() override { FechaTelas(); }

    /** Opens the screen as IniProc does; the first activation loads every request. */
    Cli_kmr02000::TfrmReembSupri *AbreTela()
    {
        Cli_kmr02000::CriaReembSupri();
        return Cli_kmr02000::frmReembSupri;
    }

    /** Frees the screens this module left (as a fresh module load would find them). */
    static void FechaTelas()
    {
        delete Cli_kmr02000::frmReembSupri;
        Cli_kmr02000::frmReembSupri = nullptr;
        Cli_kmr02000::boIdCriado = false;
        Cli_kmr02000::inOperac = 0;
        Cli_kmr02000::boItensAlterados = false;
        delete Cli_kmr02100::frmFiltroReembSupri;
        Cli_kmr02100::frmFiltroReembSupri = nullptr;
        Cli_kmr02100::boIdCriado = false;
        Cli_kmr02100::Filtro = Cli_kmr02100::TFILTRO();
        Application()->ProcessMessages();
    }

    /** How many times the filter screen was run modally. */
    int FiltrosAbertos = 0;
    /** What the modal driver does with a form other than the filter screen. */
    std::function<void(TForm *)> OutroModal;

private:
    void DirigeModal(TForm *f)
    {
        if (auto *filtro = dynamic_cast<Cli_kmr02100::TfrmFiltroReembSupri *>(f)) {
            ++FiltrosAbertos;
            for (TDateEditPlus *d : {filtro->depDeSol, filtro->depAteSol, filtro->depDeApr, filtro->depAteApr,
                                     filtro->depDataVenDe, filtro->depDataVenAte})
                d->SetDate(TDateTime());
            Dispatch([filtro] { filtro->sbtConfirmaClick(nullptr); });
            return;
        }
        if (OutroModal)
            OutroModal(f);
    }
};

/** The request dataset stands on branch/number. */
inline bool VaiPara(Cli_kmr02000::TfrmReembSupri *f, const QString &fili, const QString &nr)
{
    return f->cdsReembSupri->Locate(QStringLiteral("CDFILISOLI;NRSOLISUPRI"), VarArrayOf({fili, nr}));
}

inline QString Chave(Cli_kmr02000::TfrmReembSupri *f)
{
    return f->cdsReembSupri->FieldByName(QStringLiteral("CDFILISOLI"))->AsString() + QLatin1Char('/')
           + f->cdsReembSupri->FieldByName(QStringLiteral("NRSOLISUPRI"))->AsString();
}

} // namespace ModuleTest
