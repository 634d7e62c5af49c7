// The maintenance screen: printing a request for signatures, the listing of the loaded requests,
// and the export of the list and of a request's items to a spreadsheet or CSV.
#include "Cli_kmr02000.h"
#include "Cli_kmr02000_Comprovantes.h"
#include "Cli_kmr02000_p.h"
#include "ADOIBQuery.h"
#include "Application.h"
#include "ButtonFlat.h"
#include "Cli_kmr02100.h"
#include "ComCtrls.h"
#include "Consiste.h"
#include "Dialogs.h"
#include "EditMask.h"
#include "Exporta.h"
#include "Impressao.h"
#include "Kalvora.h"
#include "Menus.h"
#include "Showavi.h"
#include "SysUtils.h"

#include <QFileInfo>
#include <map>

namespace Cli_kmr02000 {

namespace {

// A date that reads as zero stands for "not set" and gives an empty text, so an unset date prints
// as a blank and not as the calendar's base day. MontaSolicitacao also uses that empty result to
// decide whether the due and conclusion dates get a row.
QString Dia(TDateTime d)
{
    return d.IsZero() ? QString() : FormatDateTime(QStringLiteral("dd/mm/yyyy"), d);
}

/** "código - nome", or whichever of the two there is. */
QString CodigoNome(const QString &codigo, const QString &nome)
{
    if (Consiste::EmptyString(codigo))
        return nome;
    // A name equal to its code is printed once: "0001" and "0001" give "0001", while "0001" and
    // "Centro" give "0001 - Centro". When both are empty the result is empty too, which the
    // approver test in MontaSolicitacao relies on.
    if (Consiste::EmptyString(nome) || nome == codigo)
        return codigo;
    // Both values go into one arg call, so a "%1" or "%2" inside the code or the name is printed
    // as it stands and not taken for a placeholder.
    return QStringLiteral("%1 - %2").arg(codigo, nome);
}

QString Quantidade(double q)
{
    // The # places drop unused decimals and the 0 keeps a digit before the separator: 2 prints
    // without decimals, 0.5 keeps its leading zero, and 2.125 keeps all three places.
    return FormatFloat(QStringLiteral("#,##0.###"), q);
}

/** The codes of a code list ('0001','0003') for reading: 0001, 0003. */
QString Codigos(const QString &lista)
{
    QStringList out;
    // Empty pieces are skipped, so a trailing comma in the list adds no blank entry to the printed
    // text.
    for (QString c : lista.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        c = c.trimmed();
        // The length test keeps a lone quote from counting as both the opening and the closing
        // one. Quotes doubled inside a code are halved again once the outer pair is off: 'A''B'
        // reads A'B.
        if (c.size() >= 2 && c.startsWith(QLatin1Char('\'')) && c.endsWith(QLatin1Char('\'')))
            c = c.mid(1, c.size() - 2).replace(QLatin1String("''"), QLatin1String("'"));
        out << c;
    }
    return out.join(QLatin1String(", "));
}

QString Lista(bool todos, const QString &lista)
{
    // An empty list counts as no restriction even when the flag for all is off, so the criteria
    // never print with a blank value.
    return todos || Consiste::EmptyString(lista) ? QStringLiteral("Todos") : Codigos(lista);
}

// Words a date range from the filter, where either end may be left open. The ends are texts and
// are printed as typed, apart from the blanks around them. Only a start gives "A partir de", only
// an end gives "Até", and neither gives "Qualquer data".
QString Periodo(const QString &de, const QString &ate)
{
    const QString d = de.trimmed(), a = ate.trimmed();
    if (d.isEmpty() && a.isEmpty())
        return QStringLiteral("Qualquer data");
    if (a.isEmpty())
        return QStringLiteral("A partir de %1").arg(d);
    if (d.isEmpty())
        return QStringLiteral("Até %1").arg(a);
    return QStringLiteral("%1 a %2").arg(d, a);
}

/** A file name without the characters file systems refuse. */
QString NomeArquivo(QString nome)
{
    // The name was passed by value, so the replacement works on this function's own copy. Each
    // refused character becomes one dash and the length stays the same: "A/B:1" becomes "A-B-1".
    for (QChar &c : nome)
        if (QStringLiteral("/\\:*?\"<>|").contains(c))
            c = QLatin1Char('-');
    return nome;
}

} // namespace

// Prepares what printing and exporting need: the company query and the Exportar submenu. The
// operation menu, its printer item and the print button must exist before this runs, since it
// inserts into the first next to the second and sets the hint of the third.
void TfrmReembSupri::CriaImpressao()
{
    qryEmpresa = new TADOIBQuery(this, QStringLiteral("qryEmpresa"));
    // Finds the company that a branch belongs to. MontaSolicitacao sets P_CDFILIAL to the
    // requesting branch each time it builds the heading.
    const QString empresa = QStringLiteral("SELECT E.CDEMPRESA, E.NMEMPRESA FROM FILIAL F, EMPRESA E WHERE (E.CDEMPRESA = F.CDEMPRESA) AND (F.CDFILIAL = :P_CDFILIAL)");
    qryEmpresa->SQL = {empresa};
    // The statement is a plain join with one parameter, so the same text serves every database
    // variant of the query.
    qryEmpresa->SQL_ORACLE = {empresa};
    qryEmpresa->SQL_MSSQL = {empresa};
    qryEmpresa->SQL_IB = {empresa};
    qryEmpresa->AddStringField(QStringLiteral("CDEMPRESA"), 2);
    qryEmpresa->AddStringField(QStringLiteral("NMEMPRESA"), 40);

    // Operação: ... Listagem, Configurar Impressora, Exportar >, -, Sair.
    mnuExportar = new TMenuItem(this, QStringLiteral("E&xportar"));
    mnuExportar->SetName(QStringLiteral("mnuExportar"));
    // The submenu and its entries start disabled; HabilitaImpressao turns them on once there is
    // something to export.
    mnuExportar->SetEnabled(false);
    // The position is worked out from the printer item and not fixed, so the submenu stays right
    // below it if entries above are added or removed.
    mnuOperacao->Insert(mnuOperacao->IndexOf(mnuConfigImpressora) + 1, mnuExportar);
    auto item = [this](const char *name, const QString &caption, std::function<void()> acao) {
        auto *m = new TMenuItem(this, caption);
        m->SetName(QString::fromLatin1(name));
        // The action is copied into the handler, because the parameter it came from is gone by the
        // time the operator clicks.
        m->OnClick = [acao](QObject *) { acao(); };
        m->SetEnabled(false);
        mnuExportar->Add(m);
        return m;
    };
    // The entries appear in the order of these four calls, as each call adds its item to the
    // submenu. The flag passed on picks the format: true for a spreadsheet, false for CSV.
    mnuExpListaXlsx = item("mnuExpListaXlsx", QStringLiteral("&Lista para planilha (XLSX)..."), [this] { ExportaLista(true); });
    mnuExpListaCsv = item("mnuExpListaCsv", QStringLiteral("Lista para &CSV..."), [this] { ExportaLista(false); });
    mnuExpItensXlsx = item("mnuExpItensXlsx", QStringLiteral("&Itens para planilha (XLSX)..."), [this] { ExportaItens(true); });
    mnuExpItensCsv = item("mnuExpItensCsv", QStringLiteral("I&tens para CSV..."), [this] { ExportaItens(false); });
    sbtImprimir->SetHint(QStringLiteral("Imprimir a solicitação"));
}

// Sets the print and export commands from the state of the two datasets. It works only from their
// present state, so it has to be called again whenever the list, its current request or an edit
// changes.
void TfrmReembSupri::HabilitaImpressao()
{
    const bool sBrowse = dtsPadrao->State() == TDataSetState::dsBrowse;
    const bool itensEditando = IsEditing(dtsItens->State());
    // The list can be printed or exported only when it is open, has rows, and neither a request
    // nor an item is being changed; otherwise half-typed values would reach the paper or the file.
    const bool lista = cdsReembSupri->Active() && sBrowse && !itensEditando && !cdsReembSupri->IsEmpty();
    // A request the server has not stored yet has nothing to print; every stored one on the list
    // is one the server gave this operator.
    const bool solicitacao = lista && Campo(QStringLiteral("NRSOLISUPRI")) != QLatin1String("TEMP");
    mnuListagem->SetEnabled(lista);
    sbtImprimir->SetEnabled(solicitacao);
    // Printer setup needs no loaded list, so it is held back only by an edit in progress.
    mnuConfigImpressora->SetEnabled(sBrowse && !itensEditando);
    mnuExpListaXlsx->SetEnabled(lista);
    mnuExpListaCsv->SetEnabled(lista);
    mnuExpItensXlsx->SetEnabled(solicitacao);
    mnuExpItensCsv->SetEnabled(solicitacao);
    // The list condition is enough for the parent entry: the condition for a single request
    // includes it, so no enabled child can sit under a disabled submenu.
    mnuExportar->SetEnabled(lista);
}

// ---------------------------------------------------------------------------- the request

void TfrmReembSupri::MontaSolicitacao(Impressao::TDocumento &doc)
{
    // Fills the document with the current request, section by section in printed order. Request
    // values come from the current record of cdsReembSupri, item rows from cdsItens and receipts
    // from fraComprovantes, so all three must already hold the same request.
    auto campo = [this](const char *nome) { return Campo(QString::fromLatin1(nome)); };
    // Dates are read as date values and formatted by Dia, so they print the same way whatever the
    // field's own display format, and unset ones come out blank.
    auto data = [this](const char *nome) {
        return Dia(cdsReembSupri->FieldByName(QString::fromLatin1(nome))->AsDateTime());
    };
    const QString fili = campo("CDFILISOLI");
    const QString numero = campo("NRSOLISUPRI");

    // The query is closed before its parameter changes, so the company is looked up afresh for
    // this request's branch and not left over from an earlier print.
    qryEmpresa->Close();
    qryEmpresa->ParamByName(QStringLiteral("P_CDFILIAL"))->SetAsString(fili);
    qryEmpresa->Open();
    // A branch without a matching company leaves the heading's value blank and does not stop the
    // print.
    const QString empresa = qryEmpresa->IsEmpty()
                                ? QString()
                                : CodigoNome(qryEmpresa->FieldByName(QStringLiteral("CDEMPRESA"))->AsString(),
                                             qryEmpresa->FieldByName(QStringLiteral("NMEMPRESA"))->AsString());
    qryEmpresa->Close();
    doc.Cabecalho = {QStringLiteral("Empresa: %1").arg(empresa),
                     QStringLiteral("Filial: %1").arg(CodigoNome(fili, campo("NMFILISOLI")))};

    doc.Secao(QStringLiteral("Solicitação %1/%2").arg(fili, numero));
    // The row is left blank when both ends are empty; without this test it would show a lone "a"
    // between two missing dates.
    const QString periodo = campo("DTINIUTILIZASUP").isEmpty() && campo("DTFINUTILIZASUP").isEmpty()
                                ? QString()
                                : QStringLiteral("%1 a %2").arg(data("DTINIUTILIZASUP"), data("DTFINUTILIZASUP"));
    // Only the codes D and P have a wording here; any other value, including none, leaves the row
    // blank.
    const QString receber = campo("IDTPRECSOLISUPR") == QLatin1String("D") ? QStringLiteral("Dinheiro")
                            : campo("IDTPRECSOLISUPR") == QLatin1String("P") ? QStringLiteral("Depósito")
                                                                               : QString();
    // The status is taken as display text, since the field itself stores a code. The total in this
    // block is the amount stored with the request, while the one under the items is added up from
    // their rows.
    QList<Impressao::TCampo> dados{
        {QStringLiteral("Número"), QStringLiteral("%1/%2").arg(fili, numero)},
        {QStringLiteral("Situação"), cdsReembSupri->FieldByName(QStringLiteral("IDSITUSOLISUP"))->DisplayText()},
        {QStringLiteral("Data de Emissão"), data("DTSOLISUPRI")},
        {QStringLiteral("Filial Solicitante"), CodigoNome(fili, campo("NMFILISOLI"))},
        {QStringLiteral("Filial Solicitada"), CodigoNome(campo("CDFILAPROVSOLI"), campo("NMFILAPROVSOLI"))},
        {QStringLiteral("Centro de Custo"), CodigoNome(campo("CDCENTCUST"), campo("NMCENTCUST"))},
        {QStringLiteral("Tipo de Suprimento"), CodigoNome(campo("CDTIPOSUPRI"), campo("NMTIPOSUPRI"))},
        {QStringLiteral("Período de Utilização"), periodo},
        {QStringLiteral("Prefere receber em"), receber},
        {QStringLiteral("Valor Total"), QStringLiteral("R$ %1").arg(Dinheiro(cdsReembSupri->FieldByName(QStringLiteral("VRAPROVADOSUP"))->AsFloat()))},
    };
    // The due and conclusion dates get a row only when they are set, unlike the approval date
    // further down, whose row is always there.
    if (!data("DTVENCCONTPG").isEmpty())
        dados << Impressao::TCampo{QStringLiteral("Data de Vencimento"), data("DTVENCCONTPG")};
    if (!data("DTCONCPRESTCONT").isEmpty())
        dados << Impressao::TCampo{QStringLiteral("Data de Conclusão"), data("DTCONCPRESTCONT")};
    doc.Campos(dados, 2);

    doc.Secao(QStringLiteral("Solicitante"));
    doc.Campos({{QStringLiteral("Operador"), CodigoNome(campo("CDOPERSOLI"), campo("NMOPERSOLI"))}}, 1);

    doc.Secao(QStringLiteral("Beneficiário"));
    const QString tipoPessoa = campo("IDTPIJURFORN");
    const QString inscricao = campo("NRINSJURFORN");
    const QString rotuloInscricao = tipoPessoa == QLatin1String("J")   ? QStringLiteral("CNPJ")
                                    : tipoPessoa == QLatin1String("F") ? QStringLiteral("CPF")
                                                                       : QStringLiteral("Inscrição");
    // The mask depends on the kind of person. Where there is none, the number prints as stored,
    // under the neutral label chosen above.
    const QString mascara = Consiste::PictPess(tipoPessoa);
    doc.Campos({{QStringLiteral("Fornecedor"), campo("NMFANTFORN")},
                {QStringLiteral("Razão Social"), campo("NMRAZSOCFORN")},
                {rotuloInscricao, mascara.isEmpty() ? inscricao : FormatMaskText(mascara, inscricao)}},
               1);

    doc.Secao(QStringLiteral("Aprovação"));
    const QString aprovador = CodigoNome(campo("CDOPERAPROV"), campo("NMOPERAPROV"));
    // An empty text means the request has neither an approver's code nor a name, and the message
    // for "not approved" takes its place.
    doc.Campos({{QStringLiteral("Aprovador"), aprovador.isEmpty() ? msgPadrao->Msg(QStringLiteral("Nao_Aprov")) : aprovador},
                {QStringLiteral("Data de Aprovação"), data("DTAPROVSOLISUP")}},
               2);

    doc.Secao(QStringLiteral("Observações"));
    const QString obs = campo("DSOBSSOLISUP");
    doc.Texto(Consiste::EmptyString(obs) ? QStringLiteral("(nenhuma)") : obs);

    // The items as loaded for this request; read through the display rows, without moving.
    doc.Secao(QStringLiteral("Itens"));
    // The sum is made before the table is laid out, because the table takes its total row as a
    // ready-made argument.
    double total = 0;
    // A closed item dataset counts as zero rows, so the section still prints, with "0 itens" and a
    // zero total.
    const int linhas = cdsItens->Active() ? cdsItens->DisplayRowCount() : 0;
    for (int r = 0; r < linhas; ++r) {
        cdsItens->SetDisplayRow(r);
        total += cdsItens->FieldByName(QStringLiteral("VRTOTAL"))->AsFloat();
    }
    // Ends the reading by display row. Every loop or callback that sets a display row puts it back
    // to -1, so that later field reads come from the current record again and not from the last
    // row visited.
    cdsItens->SetDisplayRow(-1);
    using Impressao::TAlinhamento;
    doc.Tabela({{QStringLiteral("Código"), 14},
                {QStringLiteral("Produto"), 40},
                {QStringLiteral("Un."), 8},
                {QStringLiteral("Quantidade"), 12, TAlinhamento::Direita},
                {QStringLiteral("Valor"), 14, TAlinhamento::Direita},
                {QStringLiteral("Total"), 14, TAlinhamento::Direita}},
               linhas,
               [this](int r) {
                   // The callback selects its row and releases it within the same call, so it does
                   // not depend on the order in which rows are asked for. The texts are complete
                   // before the release; reading a field after it would give the current record's
                   // value.
                   cdsItens->SetDisplayRow(r);
                   auto f = [this](const char *n) { return cdsItens->FieldByName(QString::fromLatin1(n)); };
                   const QStringList textos{f("CDARVPROD")->AsString(), f("NMPRODUTO")->AsString(),
                                            f("SGUNIDADE")->AsString(), Quantidade(f("QTPRODSOLISUP")->AsFloat()),
                                            Dinheiro(f("VRITEMSOLISUP")->AsFloat()), Dinheiro(f("VRTOTAL")->AsFloat())};
                   cdsItens->SetDisplayRow(-1);
                   return textos;
               },
               {{QString(), QStringLiteral("Total (%1 %2)").arg(linhas).arg(linhas == 1 ? QStringLiteral("item") : QStringLiteral("itens")),
                 QString(), QString(), QString(), Dinheiro(total)}});

    // The receipts kept with the request, by their access keys.
    const QList<QStringList> comprovantes = fraComprovantes->ParaImpressao();
    // A request without receipts gets no section at all, where an empty item list still gets its
    // table.
    if (!comprovantes.isEmpty()) {
        doc.Secao(QStringLiteral("Comprovantes"));
        // The rows are captured by value, so the callback keeps its own copy and does not depend
        // on the local list or on the receipts frame.
        doc.Tabela({{QStringLiteral("Arquivo"), 30}, {QStringLiteral("Chave de acesso"), 50}, {QStringLiteral("CNPJ do emitente"), 20}},
                   int(comprovantes.size()), [comprovantes](int r) { return comprovantes.at(r); });
    }

    // The signature lines carry names only. A request without an approver keeps the second line,
    // with its label and no name under it.
    doc.Assinaturas({QStringLiteral("Solicitante\n%1").arg(campo("NMOPERSOLI")),
                     QStringLiteral("Aprovador\n%1").arg(campo("NMOPERAPROV"))});
}

void TfrmReembSupri::sbtImprimirClick(QObject *)
{
    // The handler checks for itself and does not count on the button being disabled: with no open
    // list, no rows or an edit in progress there is no settled request to print.
    if (!cdsReembSupri->Active() || cdsReembSupri->IsEmpty() || IsEditing(cdsReembSupri))
        return;
    const QString fili = Campo(QStringLiteral("CDFILISOLI"));
    const QString numero = Campo(QStringLiteral("NRSOLISUPRI"));
    Impressao::TDocumento doc;
    PreparaDocumento(doc);
    {
        // The inner block limits the wait notice to the building of the document, so it is gone
        // before the preview opens.
        Showavi::TAguarde aguarde(Application()->MainForm(), 1, true);
        MontaSolicitacao(doc);
    }
    // The window title shows the number with a slash, while the suggested file name uses a dash
    // and passes through NomeArquivo, since a slash cannot be part of a file name.
    Impressao::Visualiza(doc, QStringLiteral("Imprimir - Solicitação %1/%2").arg(fili, numero),
                         NomeArquivo(QStringLiteral("Reembolso %1-%2").arg(fili, numero)));
}

// ---------------------------------------------------------------------------- the listing

void TfrmReembSupri::MontaListagem(Impressao::TDocumento &doc)
{
    using namespace Cli_kmr02100;
    doc.Cabecalho = {QStringLiteral("Listagem de solicitações"),
                     QStringLiteral("Operador: %1").arg(CodigoNome(Kalvora::Operador(), Kalvora::NomeOperador()))};
    // With the list closed the document keeps only its heading. An open list without rows goes on
    // and prints its criteria and zero totals.
    if (!cdsReembSupri->Active())
        return;

    // The criteria the list was loaded with (the filter record of the last confirmation).
    QStringList situacoes;
    // Each ticked status adds its wording. If none is ticked the text becomes "Todas", as no
    // choice means no restriction.
    if (Filtro.Situacao.Pendente)
        situacoes << msgPadrao->Msg(QStringLiteral("sitP"));
    if (Filtro.Situacao.Aprovada)
        situacoes << msgPadrao->Msg(QStringLiteral("sitA"));
    if (Filtro.Situacao.Liberada)
        situacoes << msgPadrao->Msg(QStringLiteral("sitL"));
    if (Filtro.Situacao.Concluida)
        situacoes << msgPadrao->Msg(QStringLiteral("sitC"));
    doc.Secao(QStringLiteral("Filtro"));
    doc.Campos({{QStringLiteral("Tipos de Suprimento"), Lista(Filtro.TipoSup.Todos, Filtro.TipoSup.Lista)},
                {QStringLiteral("Filiais Solicitantes"), Lista(Filtro.FiliSoli.Todos, Filtro.FiliSoli.Lista)},
                {QStringLiteral("Fornecedores Beneficiários"), Lista(Filtro.FornBenef.Todos, Filtro.FornBenef.Lista)},
                {QStringLiteral("Situações"), situacoes.isEmpty() ? QStringLiteral("Todas") : situacoes.join(QLatin1String(", "))},
                {QStringLiteral("Operadores de Lançamento"), Lista(Filtro.OperLanc.Todos, Filtro.OperLanc.Lista)},
                {QStringLiteral("Operadores de Aprovação"), Lista(Filtro.OperAprov.Todos, Filtro.OperAprov.Lista)},
                {QStringLiteral("Data de Solicitação"), Periodo(Filtro.DataSol.De, Filtro.DataSol.Ate)},
                {QStringLiteral("Data de Aprovação"), Periodo(Filtro.DataApr.De, Filtro.DataApr.Ate)},
                {QStringLiteral("Data de Vencimento"), Periodo(Filtro.DataVen.De, Filtro.DataVen.Ate)}},
               2);

    // Totals by status, in the order of the statuses' life.
    struct TSoma {
        int Quantidade = 0;
        double Valor = 0;
    };
    // Sums are kept by the stored status code, not by its wording, so that the fixed order further
    // down and any unknown code can be told apart.
    std::map<QString, TSoma> porSituacao;
    TSoma geral;
    const int linhas = cdsReembSupri->DisplayRowCount();
    // The field objects are fetched once before the loop; what they return follows the display row
    // chosen in each pass.
    TField *situacao = cdsReembSupri->FieldByName(QStringLiteral("IDSITUSOLISUP"));
    TField *valor = cdsReembSupri->FieldByName(QStringLiteral("VRAPROVADOSUP"));
    for (int r = 0; r < linhas; ++r) {
        cdsReembSupri->SetDisplayRow(r);
        // The first request with a status creates its entry with both sums at zero. Two requests
        // with status P of 100 and 50 leave that entry at 2 and 150.
        TSoma &s = porSituacao[situacao->AsString()];
        ++s.Quantidade;
        s.Valor += valor->AsFloat();
        // The overall sums grow in the same pass as those by status, so the listing's total row
        // and the final grand total agree with the lines above them.
        ++geral.Quantidade;
        geral.Valor += valor->AsFloat();
    }
    cdsReembSupri->SetDisplayRow(-1);

    // The grid's columns, the status in words for its picture, and the number after the branch.
    struct TColunaLista {
        const char *Campo;
        const char *Titulo;
        // A proportion, not a percentage: the nine values below add up to 101, and the table of
        // totals uses 3, 2 and 2.
        double Peso;
        bool Direita;
    };
    // The order here is the printed order. The total row passed to the table has one cell for each
    // of these columns, so adding, removing or moving a column means changing that row as well.
    static const TColunaLista colunas[] = {
        // Shares of the page's width: numbers, values and dates whole on one line at A4 portrait.
        {"IDSITUSOLISUP", "Situação", 10, false},  {"CDFILISOLI", "Filial", 6, false},
        {"NRSOLISUPRI", "Número", 12, false},      {"SOLICITANTE", "Solicitante", 13, false},
        {"NMTIPOSUPRI", "Tipo", 13, false},        {"BENEFICIARIO", "Beneficiário", 13, false},
        {"APROVACAO", "Aprovação", 12, false},     {"VRAPROVADOSUP", "Valor", 11, true},
        {"DTCONCPRESTCONT", "Data de Conclusão", 11, false},
    };
    QList<Impressao::TColuna> titulos;
    QList<TField *> campos;
    for (const TColunaLista &c : colunas) {
        // Titles contain accented letters and are decoded as UTF-8; the field names are plain
        // ASCII. Heading and field are added in the same pass, which keeps both lists in step.
        titulos << Impressao::TColuna{QString::fromUtf8(c.Titulo), c.Peso,
                                      c.Direita ? Impressao::TAlinhamento::Direita : Impressao::TAlinhamento::Esquerda};
        campos << cdsReembSupri->FieldByName(QString::fromLatin1(c.Campo));
    }
    doc.Secao(QStringLiteral("Solicitações"));
    doc.Tabela(titulos, linhas,
               [this, campos](int r) {
                   // Rows are read when the table asks for them, through the captured field list.
                   // The cells use display text, so the status column shows its wording and not
                   // its code.
                   cdsReembSupri->SetDisplayRow(r);
                   QStringList textos;
                   for (TField *f : campos)
                       textos << f->DisplayText();
                   cdsReembSupri->SetDisplayRow(-1);
                   return textos;
               },
               {{QStringLiteral("Total"), QString(), QString(),
                 QStringLiteral("%1 %2").arg(geral.Quantidade).arg(geral.Quantidade == 1 ? QStringLiteral("solicitação") : QStringLiteral("solicitações")),
                 QString(), QString(), QString(), Dinheiro(geral.Valor), QString()}});

    doc.Secao(QStringLiteral("Totais por situação"));
    QList<QStringList> linhasTotais;
    // Walks the known codes in a fixed order, since the map alone would sort them by letter: A, C,
    // L, P.
    for (const char *codigo : {"P", "A", "L", "C"}) {
        const auto it = porSituacao.find(QString::fromLatin1(codigo));
        // A status that no listed request has gets no line, instead of a line of zeros.
        if (it == porSituacao.end())
            continue;
        // The message key is built from the code, so P looks up sitP, the same wording the filter
        // section prints.
        linhasTotais << QStringList{msgPadrao->Msg(QStringLiteral("sit%1").arg(QLatin1String(codigo))),
                                    QString::number(it->second.Quantidade), Dinheiro(it->second.Valor)};
        // Taking out each printed status leaves only unknown codes for the loop that follows,
        // which lists them by their raw code. The entry is erased last because its sums are read
        // just above.
        porSituacao.erase(it);
    }
    for (const auto &[codigo, soma] : porSituacao)   // a status this screen does not know
        linhasTotais << QStringList{codigo, QString::number(soma.Quantidade), Dinheiro(soma.Valor)};
    // Unknown statuses are included in the lines, so the quantities and values above the grand
    // total always add up to it.
    doc.Tabela({{QStringLiteral("Situação"), 3},
                {QStringLiteral("Quantidade"), 2, Impressao::TAlinhamento::Direita},
                {QStringLiteral("Valor"), 2, Impressao::TAlinhamento::Direita}},
               int(linhasTotais.size()), [linhasTotais](int r) { return linhasTotais.at(r); },
               {{QStringLiteral("Total geral"), QString::number(geral.Quantidade), Dinheiro(geral.Valor)}});
}

// ---------------------------------------------------------------------------- export

namespace {

/** Asks where to write (a spreadsheet or a CSV file) and gives the path with its extension; empty
 *  when cancelled. */
QString Destino(const QString &titulo, const QString &nome, bool planilha)
{
    const QString ext = planilha ? QStringLiteral(".xlsx") : QStringLiteral(".csv");
    // The suggested name is cleaned by NomeArquivo before the extension is added; the path the
    // operator chooses is not altered beyond its ending.
    QString caminho = Dialogs().SaveFileDlg(
        {titulo, planilha ? QStringLiteral("Planilha do Excel (*.xlsx)") : QStringLiteral("Arquivo CSV (*.csv)"),
         NomeArquivo(nome) + ext});
    if (caminho.isEmpty())
        return {};
    // The ending is compared without regard to case: "lista.XLSX" is kept, "lista" becomes
    // "lista.xlsx", and "lista.csv" chosen for a spreadsheet becomes "lista.csv.xlsx".
    if (!caminho.endsWith(ext, Qt::CaseInsensitive))
        caminho += ext;
    return caminho;
}

// Writes the finished table in the chosen format with the wait notice shown for as long as the
// writing lasts. The callers announce success only after this returns, so an exception raised here
// skips their message.
void Grava(const Exporta::TTabela &tabela, const QString &caminho, bool planilha)
{
    Showavi::TAguarde aguarde(Application()->MainForm(), 1, true);
    if (planilha)
        Exporta::Xlsx(tabela, caminho);
    else
        Exporta::Csv(tabela, caminho);
}

} // namespace

void TfrmReembSupri::ExportaLista(bool planilha)
{
    // Makes the same checks as the print handler, so an export started while a request is being
    // edited ends without asking for a file.
    if (!cdsReembSupri->Active() || cdsReembSupri->IsEmpty() || IsEditing(cdsReembSupri))
        return;
    // The destination is asked for first, so cancelling costs nothing: the table is not built
    // until there is a path.
    const QString caminho = Destino(QStringLiteral("Exportar lista"), QStringLiteral("Reembolsos"), planilha);
    if (caminho.isEmpty())
        return;
    using Exporta::TTipo;
    // The file carries more than the printed listing, such as issue date, tax number and period of
    // use. Codes and numbers that identify something are typed as text, which keeps leading zeros
    // in a spreadsheet cell, while dates and amounts keep types of their own.
    const Exporta::TTabela tabela = Exporta::DoDataSet(
        cdsReembSupri, QStringLiteral("Reembolsos"),
        {{QStringLiteral("Situação"), QStringLiteral("IDSITUSOLISUP"), TTipo::Texto, 11},
         {QStringLiteral("Filial Solicitante"), QStringLiteral("CDFILISOLI"), TTipo::Texto, 9, false},
         {QStringLiteral("Nome da Filial"), QStringLiteral("NMFILISOLI"), TTipo::Texto, 24, false},
         {QStringLiteral("Número"), QStringLiteral("NRSOLISUPRI"), TTipo::Texto, 12},
         {QStringLiteral("Data de Emissão"), QStringLiteral("DTSOLISUPRI"), TTipo::Data, 12},
         {QStringLiteral("Solicitante"), QStringLiteral("NMOPERSOLI"), TTipo::Texto, 24, false},
         {QStringLiteral("Tipo"), QStringLiteral("NMTIPOSUPRI"), TTipo::Texto, 24, false},
         {QStringLiteral("Beneficiário"), QStringLiteral("NMFANTFORN"), TTipo::Texto, 28, false},
         {QStringLiteral("CNPJ/CPF"), QStringLiteral("NRINSJURFORN"), TTipo::Texto, 20, false},
         {QStringLiteral("Utilização de"), QStringLiteral("DTINIUTILIZASUP"), TTipo::Data, 12},
         {QStringLiteral("Utilização até"), QStringLiteral("DTFINUTILIZASUP"), TTipo::Data, 12},
         {QStringLiteral("Aprovador"), QStringLiteral("NMOPERAPROV"), TTipo::Texto, 24, false},
         {QStringLiteral("Data de Aprovação"), QStringLiteral("DTAPROVSOLISUP"), TTipo::Data, 12},
         {QStringLiteral("Valor"), QStringLiteral("VRAPROVADOSUP"), TTipo::Dinheiro, 14},
         {QStringLiteral("Data de Vencimento"), QStringLiteral("DTVENCCONTPG"), TTipo::Data, 12},
         {QStringLiteral("Data de Conclusão"), QStringLiteral("DTCONCPRESTCONT"), TTipo::Data, 12}});
    Grava(tabela, caminho, planilha);
    ShowMessage(QStringLiteral("Lista exportada para %1.").arg(QFileInfo(caminho).fileName()));
}

void TfrmReembSupri::ExportaItens(bool planilha)
{
    // An item being edited also stops this export, because its rows come from the item dataset;
    // the list export checks only the request.
    if (!cdsReembSupri->Active() || cdsReembSupri->IsEmpty() || IsEditing(cdsReembSupri) || IsEditing(cdsItens))
        return;
    const QString fili = Campo(QStringLiteral("CDFILISOLI"));
    const QString numero = Campo(QStringLiteral("NRSOLISUPRI"));
    // A request without items is reported to the operator instead of producing an empty file. The
    // call is relied on to end the method here, as nothing further down tests for items again.
    if (!cdsItens->Active() || cdsItens->IsEmpty())
        Consiste::MensErro(QStringLiteral("A solicitação %1/%2 não tem itens.").arg(fili, numero), true);
    const QString caminho = Destino(QStringLiteral("Exportar itens"),
                                    QStringLiteral("Reembolso %1-%2 itens").arg(fili, numero), planilha);
    if (caminho.isEmpty())
        return;
    using Exporta::TTipo;
    // Exports the limit value as well, which the printed item table leaves out. Quantities are
    // plain numbers and the three values are money, so they can be added up in the spreadsheet.
    const Exporta::TTabela tabela = Exporta::DoDataSet(
        cdsItens, QStringLiteral("Itens %1-%2").arg(fili, numero),
        {{QStringLiteral("Código"), QStringLiteral("CDARVPROD"), TTipo::Texto, 14, false},
         {QStringLiteral("Produto"), QStringLiteral("NMPRODUTO"), TTipo::Texto, 36, false},
         {QStringLiteral("Un."), QStringLiteral("SGUNIDADE"), TTipo::Texto, 6, false},
         {QStringLiteral("Quantidade"), QStringLiteral("QTPRODSOLISUP"), TTipo::Numero, 11},
         {QStringLiteral("Valor Item"), QStringLiteral("VRITEMSOLISUP"), TTipo::Dinheiro, 14},
         {QStringLiteral("Valor Limite"), QStringLiteral("VRLIMITESOLISUP"), TTipo::Dinheiro, 14},
         {QStringLiteral("Total"), QStringLiteral("VRTOTAL"), TTipo::Dinheiro, 14}});
    Grava(tabela, caminho, planilha);
    // The message names the file without its folder, and the name is the final one, including an
    // extension added by Destino.
    ShowMessage(QStringLiteral("Itens exportados para %1.").arg(QFileInfo(caminho).fileName()));
}

} // namespace Cli_kmr02000
