#pragma once
// What the header-field tests share: the screen opened by an operator on a demo request (or on a
// new one) with the form page shown, and an operator's hands on a code box: focus it, type over
// its text, leave it by Tab or by a click on another control.
#include "ADOIBQuery.h"
#include "Cli_kmr02000.h"
#include "ComCtrls.h"
#include "DBControls.h"
#include "MaskEdit.h"
#include "TestDialogs.h"
#include "filtrofixture.h"
#include <QApplication>
#include <QtTest>

namespace CabecalhoTest {

using Cli_kmr02000::TfrmReembSupri;

/** How the operator leaves a box. */
enum class TSaida { Tab, Clique };

inline QString NomeSaida(TSaida s)
{
    return s == TSaida::Tab ? QStringLiteral("Tab") : QStringLiteral("click");
}

/** The environment of one test: server on `kind`, scripted dialogs (with search choices). */
struct TTela {
    KmrTest::TTestDialogs Dlg;
    std::unique_ptr<ModuleTest::TAmbiente> Amb;
    TfrmReembSupri *F = nullptr;

    /** Logs `op` in and opens the screen on the form page: standing on `chave` ("0001/0000000001"),
     *  or on a new request entered with the frame's Incluir when `chave` is empty. */
    bool Abre(TTestDatabase::TKind kind, const QString &op, const QString &chave)
    {
        Amb = std::make_unique<ModuleTest::TAmbiente>(kind);
        if (!Amb->Inicia() || !Amb->Entra(op))
            return false;
        F = Amb->AbreTela();
        if (!F)
            return false;
        QApplication::setActiveWindow(F);
        if (chave.isEmpty()) {
            if (!ModuleTest::Despacha([this] {
                    F->sbtIncluirClick(F->sbtIncluir);
                    F->preenche_fili_padrao();
                    // The header of a new request is open for entry whatever defaults the new
                    // record was given (its status among them).
                    F->dtsPadraoStateChange(F->dtsPadrao);
                }))
                return false;
        } else {
            if (!ModuleTest::VaiPara(F, chave.left(4), chave.mid(5)))
                return false;
            F->pgcPadrao->SetActivePage(F->tshFormulario);
        }
        Dlg.Clear();
        return F->pgcPadrao->ActivePage() == F->tshFormulario;
    }
    ~TTela() { Amb.reset(); }

    QString Campo(const char *name) const
    {
        return F->cdsReembSupri->FieldByName(QString::fromLatin1(name))->AsString();
    }
};

/** Focuses `box` as code does, selects its text and types `texto` over it (Delete when empty). */
inline void Digita(TCustomMaskEdit *box, const QString &texto)
{
    ModuleTest::Despacha([box] { box->SetFocus(); });
    box->selectAll();
    if (texto.isEmpty())
        QTest::keyClick(box, Qt::Key_Delete);
    else
        QTest::keyClicks(box, texto);
}

/** Leaves `box` as the operator does: Tab, or a click on the observation memo. */
inline void Sai(TfrmReembSupri *f, TCustomMaskEdit *box, TSaida como)
{
    if (como == TSaida::Tab)
        QTest::keyClick(box, Qt::Key_Tab);
    else
        QTest::mouseClick(f->mmoObservacao->viewport(), Qt::LeftButton, {}, QPoint(20, 20));
}

} // namespace CabecalhoTest

Q_DECLARE_METATYPE(CabecalhoTest::TSaida)
