#pragma once
// What the filter screen's tests share: the module environment (server on loopback, demo database,
// logged-in operator) and a modal driver that hands each run of the filter screen to the next
// scripted step (cancel when none is left). List dialogs choose codes through the kit's
// KmrTest::TTestDialogs::ChooseByValues.
#include "BtnPesquisa.h"
#include "Cli_kmr02000.h"
#include "Cli_kmr02100.h"
#include "Controls.h"
#include "DataPacket.h"
#include "DataSet.h"
#include "DateEditPlus.h"
#include "Field.h"
#include "modulefixture.h"
#include <QList>
#include <QPair>
#include <QStringList>
#include <algorithm>
#include <functional>

namespace FiltroTest {

using Cli_kmr02100::TfrmFiltroReembSupri;

using TPasso = std::function<void(TfrmFiltroReembSupri *)>;

/** The module environment with the filter screen's runs scripted step by step. */
class TAmbienteFiltro : public ModuleTest::TAmbiente {
public:
    using ModuleTest::TAmbiente::TAmbiente;

    /** Each modal run of the filter screen takes the next step; a run without one is cancelled. */
    QList<TPasso> Passos;
    int Execucoes = 0;

    bool Inicia(const QString &op = QStringLiteral("ANA"))
    {
        if (!ModuleTest::TAmbiente::Inicia())
            return false;
        InstalaDriver();
        return Entra(op);
    }

    void InstalaDriver()
    {
        Modais.Set([this](TForm *f) {
            auto *filtro = dynamic_cast<TfrmFiltroReembSupri *>(f);
            if (!filtro) {
                if (OutroModal)
                    OutroModal(f);
                return;
            }
            ++Execucoes;
            if (Passos.isEmpty()) {
                filtro->sbtCancel->click();
                return;
            }
            const TPasso passo = Passos.takeFirst();
            passo(filtro);
        });
    }
};

// ---- reading and setting the screen ----

inline QList<TDateEditPlus *> Edits(TfrmFiltroReembSupri *f)
{
    return {f->depDeSol, f->depAteSol, f->depDeApr, f->depAteApr, f->depDataVenDe, f->depDataVenAte};
}

inline QStringList Datas(TfrmFiltroReembSupri *f)
{
    QStringList t;
    for (TDateEditPlus *e : Edits(f))
        t << e->Text();
    return t;
}

inline void DefineDatas(TfrmFiltroReembSupri *f, const QStringList &textos)
{
    const QList<TDateEditPlus *> e = Edits(f);
    for (int i = 0; i < e.size() && i < textos.size(); ++i)
        e[i]->SetText(textos[i]);
}

/** The six working strings in the order the server takes them. */
inline QStringList Listas(TfrmFiltroReembSupri *f)
{
    return {f->ListaTipoSup, f->ListaFornBenef, f->ListaFiliSoli, f->ListaSituacao, f->ListaOperLanc, f->ListaOperAprov};
}

/** Which radio button of each list criterion is selected ("T" Todos, "L" Lista) and whether its
 *  search button is enabled ("+"/"-"), in the order TipoSup, Forneced, FiliSoli, OperLanc, OperAprov. */
inline QString Selecao(TfrmFiltroReembSupri *f)
{
    const QList<QPair<TRadioButton *, TBtnPesquisa *>> grupos = {
        {f->rbtTipoSupTds, f->btnPesqTipoSup}, {f->rbtFornecedTds, f->BtnPesqForneced}, {f->rbtTodasFili, f->btpFiliSoli},
        {f->rbtTodosOperLanc, f->btpOperLanc}, {f->rbtTodosOperAprov, f->btpOperAprov}};
    QString s;
    for (const auto &[tds, btn] : grupos)
        s += (tds->Checked() ? QStringLiteral("T") : QStringLiteral("L")) + (btn->Enabled() ? u'+' : u'-');
    return s;
}

/** The four status boxes in screen order ("1" ticked): Pendente, Liberada, Aprovada, Concluída. */
inline QString Caixas(TfrmFiltroReembSupri *f)
{
    QString s;
    for (TCheckBox *c : {f->chbPendente, f->chbLiberada, f->chbAprovada, f->chbConcluida})
        s += c->Checked() ? u'1' : u'0';
    return s;
}

/** The filter record as text, member by member, for comparisons. */
inline QStringList Registro(const Cli_kmr02100::TFILTRO &r)
{
    auto b = [](bool v) { return v ? QStringLiteral("1") : QStringLiteral("0"); };
    return {b(r.TipoSup.Todos) + r.TipoSup.Lista,
            b(r.FiliSoli.Todos) + r.FiliSoli.Lista,
            b(r.FornBenef.Todos) + r.FornBenef.Lista,
            b(r.Situacao.Pendente) + b(r.Situacao.Liberada) + b(r.Situacao.Aprovada) + b(r.Situacao.Concluida) + u'|'
                + r.Situacao.Codigos,
            r.DataSol.De + u'|' + r.DataSol.Ate,
            r.DataApr.De + u'|' + r.DataApr.Ate,
            r.DataVen.De + u'|' + r.DataVen.Ate,
            r.OperLanc.Lista + b(r.OperLanc.Todos),
            r.OperAprov.Lista + b(r.OperAprov.Todos)};
}

/** The keys ("branch/number") of the rows of `ds`, sorted (read from its packet: no scrolling). */
inline QStringList Chaves(TClientDataSet *ds)
{
    QStringList k;
    if (!ds->Active())
        return k;
    const TDataPacket p = ds->DataPacket();
    const int fili = p.FieldIndex(QStringLiteral("CDFILISOLI"));
    const int nr = p.FieldIndex(QStringLiteral("NRSOLISUPRI"));
    for (const TPacketRow &r : p.Rows)
        if (r.Status != TRowStatus::usDeleted)
            k << r.Current.Value(fili).ToString() + u'/' + r.Current.Value(nr).ToString();
    std::sort(k.begin(), k.end());
    return k;
}

/** The keys ("branch/number") of the stored requests that satisfy `where` (an SQL condition on
 *  SOLISUPRI), read with the server's rights: what a filter should load, told by the database. */
inline QStringList ChavesSql(const TTestDatabase &db, const QString &where, QString *erro = nullptr)
{
    QStringList k;
    const QString name = QStringLiteral("filtro.oraculo");
    {
        QSqlDatabase c = db.OpenOwner(name);
        QSqlQuery q(c);
        if (!q.exec(QStringLiteral("SELECT CDFILISOLI, NRSOLISUPRI FROM SOLISUPRI WHERE ") + where)) {
            if (erro)
                *erro = q.lastError().text();
        }
        while (q.next())
            k << q.value(0).toString() + u'/' + q.value(1).toString();
        q.finish();
        c.close();
    }
    QSqlDatabase::removeDatabase(name);
    std::sort(k.begin(), k.end());
    return k;
}

} // namespace FiltroTest
