// The maintenance screen's components: datasets and fields, lookup queries, menus and tool
// buttons, the form and items pages, the request grid's columns and the message catalogue.
#include "Cli_kmr02000.h"
#include "Cli_kmr02000_p.h"
#include "ADOIBQuery.h"
#include "Application.h"
#include "BtnPesquisa.h"
#include "ButtonFlat.h"
#include "Cli_kmr02100.h"
#include "ComCtrls.h"
#include "Consiste.h"
#include "ConsisteGrid.h"
#include "DBControls.h"
#include "DBGrid.h"
#include "DBNavigator.h"
#include "DateEditPlus.h"
#include "DateTime.h"
#include "Format.h"
#include "Kalvora.h"
#include "Lib00101.h"
#include "MaskEdit.h"
#include "Menus.h"
#include "NetConnection.h"
#include "Showavi.h"
#include "StatusImages.h"
#include "SysUtils.h"

namespace Cli_kmr02000 {

namespace {

// Sets the position alone and leaves the size to the label. The coordinates are relative to the
// parent, which is a group box or panel in CriaFormulario.
TLabel *Rotulo(QWidget *parent, const QString &name, const QString &caption, int left, int top)
{
    auto *l = new TLabel(parent, caption);
    l->SetName(name);
    l->SetLeft(left);
    l->SetTop(top);
    return l;
}

// Makes a box bound to one field of the source, with a fixed height of 21. In CriaFormulario the
// colour carries meaning: the code boxes in clInfoBk are those for which PreencheMensagens has a
// "must be given" message, such as Tipo_inf, while the cost centre and the approver use clWindow.
TDBEdit *Edicao(QWidget *parent, const QString &name, TDataSource *ds, const QString &field, int left, int top,
                int width, const QColor &color)
{
    auto *e = new TDBEdit(parent);
    e->SetName(name);
    e->SetDataSource(ds);
    e->SetDataField(field);
    e->SetBounds(left, top, width, 21);
    e->SetColor(color);
    return e;
}

/** A name or code box that only shows: grey and disabled. */
TDBEdit *Mostrador(QWidget *parent, const QString &name, TDataSource *ds, const QString &field, int left, int top,
                   int width)
{
    TDBEdit *e = Edicao(parent, name, ds, field, left, top, width, clBtnFace);
    e->SetEnabled(false);
    return e;
}

// Ties a search button to the box it serves and to the lookup source it lists; emptyError is the
// text for a lookup without rows. No bounds are set here, so the layout has to leave a gap beside
// the box: a code box at 10 that is 48 wide ends at 58, and its name box starts at 88.
TBtnPesquisa *BotaoPesquisa(QWidget *parent, const QString &name, TWinControl *associate, const QString &title,
                            TDataSource *ds, const QString &emptyError)
{
    auto *b = new TBtnPesquisa(parent);
    b->SetName(name);
    b->SetTitle(title);
    b->SetDataSource(ds);
    b->SetEmptyError(emptyError);
    b->SetAssociate(associate);
    return b;
}

// Makes a date box of a fixed 130 by 21, bound to one field. The day names are given in Portuguese
// and start at Sunday, so their order must be kept.
TDBDateEditPlus *Data(QWidget *parent, const QString &name, TDataSource *ds, const QString &field, int left, int top)
{
    auto *d = new TDBDateEditPlus(parent);
    d->SetName(name);
    d->SetDataSource(ds);
    d->SetDataField(field);
    d->SetBounds(left, top, 130, 21);
    d->SetDayNames({QStringLiteral("Domingo"), QStringLiteral("Segunda"), QStringLiteral("Terça"),
                    QStringLiteral("Quarta"), QStringLiteral("Quinta"), QStringLiteral("Sexta"),
                    QStringLiteral("Sábado")});
    return d;
}

// Adds a text field to the dataset. Without a label SetDisplayLabel is not called, so the field
// keeps its default caption instead of getting a blank one. The returned pointer lets the caller
// attach a mask or a text handler.
TStringField *Texto(TDataSet *ds, const char *name, int size, const QString &label = QString(), bool visible = true)
{
    auto *f = new TStringField(ds, QString::fromLatin1(name), size);
    if (!label.isEmpty())
        f->SetDisplayLabel(label);
    f->SetVisible(visible);
    return f;
}

// Adds a hidden one-character field for a column whose text is composed on display. The handlers
// set on these fields ignore the field they are called for and read other fields of the row, so
// the size of 1 doesn't limit what is shown.
TStringField *Fixo(TDataSet *ds, const char *name)
{
    auto *f = new TStringField(ds, QString::fromLatin1(name), 1, true);
    f->SetVisible(false);
    return f;
}

// Numeric counterpart of Texto, with the same rule for a missing label. Money formatting is not
// part of it; fields that need it get a handler from the caller.
TFloatField *Numero(TDataSet *ds, const char *name, const QString &label = QString(), bool visible = true)
{
    auto *f = new TFloatField(ds, QString::fromLatin1(name));
    if (!label.isEmpty())
        f->SetDisplayLabel(label);
    f->SetVisible(visible);
    return f;
}

// Adds a date field that is hidden and has no label. A date that needs a caption is built
// directly, as DTCONCPRESTCONT is in CriaDados.
TDateTimeField *Dia(TDataSet *ds, const char *name)
{
    auto *f = new TDateTimeField(ds, QString::fromLatin1(name));
    f->SetVisible(false);
    return f;
}


} // namespace

// Builds the request and item datasets with their fields and connects their events. dtsPadrao must
// already exist, as it is used here and not created. dtsItens is created here, so this method has
// to run before CriaPaginaItens hands that source to the item grid.
void TfrmReembSupri::CriaDados()
{
    // ---- requests ----
    cdsReembSupri = new TClientDataSet(this, QStringLiteral("cdsReembSupri"));
    TDataSet *r = cdsReembSupri;
    // The size of 4 agrees with GetReembSupri, which cuts the branch from the first four
    // characters of its key; NRSOLISUPRI with its 10 matches the rest. A change to either size
    // must be carried over to that cut. The label also serves as the column title in the request
    // grid.
    TStringField *f = Texto(r, "CDFILISOLI", 4, QStringLiteral("Filial Solicitante"));
    f->SetEditMask(MascaraCodigo);
    f = Texto(r, "NMFILISOLI", 30, QString(), false);
    f->SetDisplayWidth(30);
    // The handler changes the displayed text alone. The field keeps the bare name, while controls
    // bound to it show code and name together.
    f->OnGetText = [this](TField *s, QString &t, bool d) { cdsReembSupriNMFILISOLIGetText(s, t, d); };
    f = Texto(r, "NRSOLISUPRI", 10, QString(), false);
    f->OnGetText = [this](TField *s, QString &t, bool d) { cdsReembSupriNRSOLISUPRIGetText(s, t, d); };
    Texto(r, "CDFILAPROVSOLI", 4, QString(), false)->SetEditMask(MascaraCodigo);
    Texto(r, "NMFILAPROVSOLI", 30, QString(), false);
    // This field translates in both directions: GetText turns the letter into a word, SetText
    // turns the word back into a letter. The size of 1 is that of the stored letter, so code that
    // assigns directly must use the letter.
    f = Texto(r, "IDSITUSOLISUP", 1, QStringLiteral("Situação"));
    f->OnGetText = [this](TField *s, QString &t, bool d) { cdsReembSupriIDSITUSOLISUPGetText(s, t, d); };
    f->OnSetText = [this](TField *s, const QString &t) { cdsReembSupriIDSITUSOLISUPSetText(s, t); };
    Texto(r, "CDCENTCUST", 4, QString(), false)->SetEditMask(MascaraCodigo);
    Texto(r, "NMCENTCUST", 40, QString(), false);
    Texto(r, "IDACERTOSOLISUP", 1, QString(), false);
    Texto(r, "CDTIPOSUPRI", 3, QString(), false);
    // The label "Tipo" is what heads this column in the request grid, because CriaGradePadrao
    // gives no title of its own for it.
    Texto(r, "NMTIPOSUPRI", 50, QStringLiteral("Tipo"));
    Texto(r, "CDOPERSOLI", 12, QString(), false);
    Texto(r, "NMOPERSOLI", 40, QStringLiteral("Solicitante"));
    Dia(r, "DTSOLISUPRI");
    Texto(r, "CDFORNBENEF", 21, QString(), false);
    Texto(r, "NMFANTFORN", 40, QStringLiteral("Beneficiário"));
    Dia(r, "DTINIUTILIZASUP");
    Dia(r, "DTFINUTILIZASUP");
    Texto(r, "CDOPERAPROV", 12, QString(), false);
    Texto(r, "NMOPERAPROV", 40, QString(), false);
    Dia(r, "DTAPROVSOLISUP");
    Texto(r, "IDFATURASOLISUP", 1, QString(), false);
    Texto(r, "CDCLIENTE", 21, QString(), false);
    Texto(r, "NMFANTCLIE", 50, QString(), false);
    Texto(r, "NRPROPOSFAS", 0, QString(), false);
    Texto(r, "NRVERPROPFAS", 2, QString(), false);
    Texto(r, "CDTIPOSERV", 3, QString(), false);
    Texto(r, "NRSERVPROP", 3, QString(), false);
    // The amount stays a number in the field and becomes money text through Dinheiro when shown,
    // so calculations must use the field value and not its text.
    TFloatField *n = Numero(r, "VRAPROVADOSUP", QString(), false);
    n->OnGetText = [this](TField *s, QString &t, bool d) { cdsReembSupriVRAPROVADOSUPGetText(s, t, d); };
    Texto(r, "CDBANCDEST", 3, QString(), false);
    Texto(r, "CDAGENDEST", 5, QString(), false);
    Texto(r, "CDCCORDEST", 16, QString(), false);
    Texto(r, "NRSOLISUPPREST", 10, QString(), false);
    Texto(r, "NRPRESTACONTA", 10, QString(), false);
    // SOLICITANTE, BENEFICIARIO and APROVACAO exist for display. Their handlers build the text
    // from the name and date fields of the same row, so writing to these three fields would not
    // change what the user sees.
    f = Fixo(r, "SOLICITANTE");
    f->OnGetText = [this](TField *s, QString &t, bool d) { cdsReembSupriSOLICITANTEGetText(s, t, d); };
    f = Fixo(r, "BENEFICIARIO");
    f->OnGetText = [this](TField *s, QString &t, bool d) { cdsReembSupriBENEFICIARIOGetText(s, t, d); };
    f = Fixo(r, "APROVACAO");
    f->OnGetText = [this](TField *s, QString &t, bool d) { cdsReembSupriAPROVACAOGetText(s, t, d); };
    Texto(r, "DSOBSSOLISUP", 2000, QString(), false);
    Texto(r, "NRINSJURFORN", 0, QString(), false);
    Texto(r, "NMRAZSOCFORN", 40, QString(), false);
    Texto(r, "NRINSJURCLIE", 0, QString(), false);
    Texto(r, "NMRAZSOCCLIE", 50, QString(), false);
    Texto(r, "IDTPIJURFORN", 1, QString(), false);
    // Stores S or N and shows the catalogue words for them; any other value, including an empty
    // one, shows blank.
    f = Texto(r, "IDREEMBSOLISUPR", 1, QString(), false);
    f->OnGetText = [this](TField *s, QString &t, bool d) { cdsReembSupriIDREEMBSOLISUPRGetText(s, t, d); };
    Texto(r, "IDTPRECSOLISUPR", 1, QString(), false);
    Dia(r, "DTVENCCONTPG");
    Texto(r, "IDORIGSOLISUPRI", 1, QString(), false);
    Texto(r, "NRLANCCONTDESP", 12, QString(), false);
    Texto(r, "CDEMPRESA", 2, QString(), false);
    auto *conclusao = new TDateTimeField(r, QStringLiteral("DTCONCPRESTCONT"));
    conclusao->SetDisplayLabel(QStringLiteral("Data de Conclusão"));
    conclusao->SetVisible(false);

    // From here on, moving to another request loads its items and sets the state of the form. The
    // events are connected while the dataset still has no data, so the first load already goes
    // through them.
    cdsReembSupri->AfterScroll = [this](TDataSet *ds) { cdsReembSupriAfterScroll(ds); };
    cdsReembSupri->BeforeEdit = [this](TDataSet *ds) { cdsReembSupriBeforeEdit(ds); };
    cdsReembSupri->BeforeDelete = [this](TDataSet *ds) { cdsReembSupriBeforeDelete(ds); };
    // Links the form to the requests: the boxes built in CriaFormulario are bound to dtsPadrao and
    // reach the data through this line.
    dtsPadrao->SetDataSet(cdsReembSupri);
    dtsPadrao->OnStateChange = [this](QObject *s) { dtsPadraoStateChange(s); };

    // ---- items, and the copy of the item list (same fields without the delete column) ----
    auto itemFields = [this](TDataSet *ds, bool grade) {
        // The flag grade is true for the list behind the item grid and false for its copy. With
        // true, the unit, the keys, the supplier, the limit and the reimbursement flag are created
        // hidden; with false, every field is visible. Names, sizes and types are the same in both
        // cases.
        Texto(ds, "SGUNIDADE", 10, QStringLiteral("Un."), !grade);
        Texto(ds, "CDFILISOLI", 4, QString(), !grade);
        Texto(ds, "NRSOLISUPRI", 10, QString(), !grade);
        Texto(ds, "CDPRODSOLISUP", 10, QStringLiteral("Código"), !grade);
        Texto(ds, "CDARVPROD", 0, QStringLiteral("Código"));
        Texto(ds, "NMPRODUTO", 50, QStringLiteral("Nome"));
        Numero(ds, "QTPRODSOLISUP", QStringLiteral("Quantidade"));
        Texto(ds, "NMFORNSOLISUP", 50, QStringLiteral("Fornecedor"), !grade);
        TFloatField *limite = Numero(ds, "VRLIMITESOLISUP", QStringLiteral("Valor Limite"), !grade);
        TFloatField *valor = Numero(ds, "VRITEMSOLISUP", QStringLiteral("Valor Item"));
        TFloatField *total = Numero(ds, "VRTOTAL", QStringLiteral("Total"));
        Texto(ds, "IDREEMBVRPROD", 1, QStringLiteral("Presta Conta"), !grade);
        // The three amounts share one handler, which works on the field it is called for and
        // therefore needs no knowledge of which dataset or amount that is.
        for (TFloatField *money : {limite, valor, total})
            money->OnGetText = [this](TField *s, QString &t, bool d) { cdsItensVRLIMITESOLISUPGetText(s, t, d); };
    };
    cdsItens = new TClientDataSet(this, QStringLiteral("cdsItens"));
    itemFields(cdsItens, true);
    // APAGAR is a calculated field, so the server answer doesn't have to carry it. It gives the
    // last column of the item grid a field to stand on and is missing from cdsItensJCad, so code
    // that copies rows between the two must leave it out.
    auto *apagar = new TIntegerField(cdsItens, QStringLiteral("APAGAR"), TFieldKind::fkCalculated);
    apagar->SetVisible(false);
    dtsItens = new TDataSource(this, QStringLiteral("dtsItens"));
    dtsItens->SetDataSet(cdsItens);
    // Requests and items have separate state handlers, because either dataset can enter or leave
    // editing without the other.
    dtsItens->OnStateChange = [this](QObject *s) { dtsItensStateChange(s); };

    cdsItensJCad = new TClientDataSet(this, QStringLiteral("cdsItensJCad"));
    // The copy gets its fields from the same function as cdsItens, which keeps the two lists alike
    // when a field is added. No data source is made for it here.
    itemFields(cdsItensJCad, false);
}

// Creates the lookup queries, with a separate statement where the database dialects differ, and
// declares the fields each one returns. It has to run before CriaFormulario, which passes the data
// sources made here to the search buttons.
void TfrmReembSupri::CriaConsultas()
{
    // Creates a query and, when ds is given, a data source on its inner dataset. The parameter ds
    // is the address of the member to fill. qryInsereItens and qryIdReembProd pass nullptr, as
    // their rows are not offered through a source.
    auto consulta = [this](const char *name, TDataSource **ds, const char *dsName) {
        auto *q = new TADOIBQuery(this, QString::fromLatin1(name));
        if (ds) {
            *ds = new TDataSource(this, QString::fromLatin1(dsName));
            (*ds)->SetDataSet(q->Query);
        }
        return q;
    };

    qryFilial = consulta("qryFilial", &dtsFilial, "dtsFilial");
    // The parameter is optional. With null the condition becomes CDFILIAL = CDFILIAL and each
    // branch with a code is listed; with a code such as 0001 that branch alone comes back. One
    // statement thus covers both the search list and the check of a typed code.
    qryFilial->SQL = {QStringLiteral("SELECT CDFILIAL, NMFILIAL FROM FILIAL WHERE CDFILIAL = NVL(:P_CDFILIAL, CDFILIAL) ORDER BY CDFILIAL")};
    qryFilial->SQL_MSSQL = {QStringLiteral("SELECT CDFILIAL, NMFILIAL FROM FILIAL WHERE CDFILIAL = ISNULL(:P_CDFILIAL, CDFILIAL) ORDER BY CDFILIAL")};
    // Here the parameter passes through PARAM and is read back as the column FILI.PARAM. The join
    // with PARAM has no condition, so each branch is repeated for each row it returns; the list is
    // right as long as that is one row.
    qryFilial->SQL_IB = {QStringLiteral("SELECT CDFILIAL, NMFILIAL FROM FILIAL, PARAM(:P_CDFILIAL) FILI WHERE CDFILIAL = NVLSTR(FILI.PARAM, CDFILIAL) ORDER BY CDFILIAL")};
    qryFilial->AddStringField(QStringLiteral("CDFILIAL"), 4, QStringLiteral("Código"));
    qryFilial->AddStringField(QStringLiteral("NMFILIAL"), 30, QStringLiteral("Nome"));

    qryCentCust = consulta("qryCentCust", &dtsCentCust, "dtsCentCust");
    // Same optional parameter as in the branch query: null lists the cost centres, a code picks
    // one.
    qryCentCust->SQL = {QStringLiteral("SELECT CDCENTCUST, NMCENTCUST FROM CENTCUST WHERE CDCENTCUST = NVL(:P_CDCENTCUST, CDCENTCUST) ORDER BY CDCENTCUST")};
    qryCentCust->SQL_MSSQL = {QStringLiteral("SELECT CDCENTCUST, NMCENTCUST FROM CENTCUST WHERE CDCENTCUST = ISNULL(:P_CDCENTCUST, CDCENTCUST) ORDER BY CDCENTCUST")};
    qryCentCust->SQL_IB = {QStringLiteral("SELECT CDCENTCUST, NMCENTCUST FROM CENTCUST, PARAM(:P_CDCENTCUST) CUST WHERE CDCENTCUST = NVLSTR(CUST.PARAM, CDCENTCUST) ORDER BY CDCENTCUST")};
    qryCentCust->AddStringField(QStringLiteral("CDCENTCUST"), 4, QStringLiteral("Código"));
    qryCentCust->AddStringField(QStringLiteral("NMCENTCUST"), 40, QStringLiteral("Nome"));

    qryTipo = consulta("qryTipo", &dtsTipo, "dtsTipo");
    // The sort column is qualified, as in the other two texts: both tables have CDTIPOSUPRI, and
    // SQLite, which runs the Oracle text, refuses the bare name as ambiguous.
    qryTipo->SQL = {QStringLiteral("SELECT T.CDTIPOSUPRI, T.NMTIPOSUPRI, T.IDTIPOSUPRI, T.IDACERTOSUPRI FROM TIPOSUPRI T, OPERTIPOSUPRI O WHERE (T.CDTIPOSUPRI = O.CDTIPOSUPRI) AND (O.CDOPERADOR = :P_CDOPERADOR) AND (T.CDTIPOSUPRI = NVL(:P_CDTIPOSUPRI, T.CDTIPOSUPRI)) ORDER BY T.CDTIPOSUPRI")};
    // The two parameters behave differently. A null type lists all types that pass the other
    // conditions, but the operator is compared directly, so a null operator matches no row. An
    // operator sees just the types linked to him in OPERTIPOSUPRI.
    qryTipo->SQL_ORACLE = {QStringLiteral("SELECT T.CDTIPOSUPRI, T.NMTIPOSUPRI, T.IDTIPOSUPRI, T.IDACERTOSUPRI FROM TIPOSUPRI T, OPERTIPOSUPRI O WHERE (T.CDTIPOSUPRI = O.CDTIPOSUPRI) AND (O.CDOPERADOR = :P_CDOPERADOR) AND ( T.IDTIPOSUPRI = 'R') AND (T.CDTIPOSUPRI = NVL(:P_CDTIPOSUPRI, T.CDTIPOSUPRI)) ORDER BY T.CDTIPOSUPRI")};
    qryTipo->SQL_MSSQL = {QStringLiteral("SELECT T.CDTIPOSUPRI, T.NMTIPOSUPRI, T.IDTIPOSUPRI, T.IDACERTOSUPRI FROM TIPOSUPRI T, OPERTIPOSUPRI O WHERE (T.CDTIPOSUPRI = O.CDTIPOSUPRI) AND (O.CDOPERADOR = :P_CDOPERADOR) AND (T.IDTIPOSUPRI = 'R') AND (T.CDTIPOSUPRI = ISNULL(:P_CDTIPOSUPRI, T.CDTIPOSUPRI)) ORDER BY T.CDTIPOSUPRI")};
    qryTipo->SQL_IB = {QStringLiteral("SELECT T.CDTIPOSUPRI, T.NMTIPOSUPRI, T.IDTIPOSUPRI, T.IDACERTOSUPRI FROM TIPOSUPRI T, OPERTIPOSUPRI O, PARAM(:P_CDTIPOSUPRI) TIPO WHERE (T.CDTIPOSUPRI = O.CDTIPOSUPRI) AND (O.CDOPERADOR = :P_CDOPERADOR) AND (T.IDTIPOSUPRI = 'R') AND (T.CDTIPOSUPRI = NVLSTR(TIPO.PARAM, T.CDTIPOSUPRI)) ORDER BY T.CDTIPOSUPRI")};
    qryTipo->AddStringField(QStringLiteral("CDTIPOSUPRI"), 3, QStringLiteral("Código"));
    qryTipo->AddStringField(QStringLiteral("NMTIPOSUPRI"), 50, QStringLiteral("Nome"));
    // The last two fields are hidden: they stay out of the search list but can be read from the
    // row that was chosen.
    qryTipo->AddStringField(QStringLiteral("IDTIPOSUPRI"), 1, QString(), false);
    qryTipo->AddStringField(QStringLiteral("IDACERTOSUPRI"), 1, QString(), false);

    // The approvers of a supplier; qryOperAcesso runs the same statements for the access check.
    const QString operOracle = QStringLiteral("SELECT OPERADOR.CDOPERADOR, OPERADOR.NMOPERADOR FROM OPERADOR, OPERAPROVSUPRI WHERE OPERADOR.CDOPERADOR = OPERAPROVSUPRI.CDGERENTEAPROV AND OPERADOR.CDOPERADOR = NVL(:P_CDOPERADOR, OPERADOR.CDOPERADOR) AND OPERAPROVSUPRI.CDFORNECED = :P_CDFORNECED ORDER BY OPERADOR.CDOPERADOR");
    // The supplier is compared directly, without ISNULL, so with no supplier there are no
    // approvers to list. The operator is optional: null gives all approvers of that supplier, a
    // code tells whether that one operator is among them.
    const QString operMssql = QStringLiteral("SELECT OPERADOR.CDOPERADOR, OPERADOR.NMOPERADOR FROM OPERADOR, OPERAPROVSUPRI WHERE OPERADOR.CDOPERADOR = OPERAPROVSUPRI.CDGERENTEAPROV AND OPERADOR.CDOPERADOR = ISNULL(:P_CDOPERADOR, OPERADOR.CDOPERADOR) AND OPERAPROVSUPRI.CDFORNECED = :P_CDFORNECED ORDER BY OPERADOR.CDOPERADOR");
    const QString operIb = QStringLiteral("SELECT OPERADOR.CDOPERADOR, OPERADOR.NMOPERADOR FROM OPERADOR, OPERAPROVSUPRI, PARAM(:P_CDOPERADOR) OPERA WHERE OPERADOR.CDOPERADOR = OPERAPROVSUPRI.CDGERENTEAPROV AND OPERADOR.CDOPERADOR = NVLSTR(OPERA.PARAM, OPERADOR.CDOPERADOR) AND OPERAPROVSUPRI.CDFORNECED = :P_CDFORNECED ORDER BY OPERADOR.CDOPERADOR");
    // The tuples hold the addresses of the members, so the loop body fills the members themselves
    // through the copied pointers. Both queries get identical texts but keep their own parameters
    // and cursor, so the access check doesn't disturb the row chosen in the search list.
    for (auto [q, ds, qn, dn] : {std::tuple{&qryOperador, &dtsOperador, "qryOperador", "dtsOperador"},
                                 std::tuple{&qryOperAcesso, &dtsOperAcesso, "qryOperAcesso", "dtsOperAcesso"}}) {
        *q = consulta(qn, ds, dn);
        (*q)->SQL = {operOracle};
        (*q)->SQL_ORACLE = {operOracle};
        (*q)->SQL_MSSQL = {operMssql};
        (*q)->SQL_IB = {operIb};
    }
    qryOperador->AddStringField(QStringLiteral("CDOPERADOR"), 12, QStringLiteral("Código"));
    qryOperador->AddStringField(QStringLiteral("NMOPERADOR"), 40, QStringLiteral("Nome"));
    // The fields of this query are kept in members and given object names, unlike those of the
    // other lookups, whose returned pointers are dropped.
    ADOIBStringField1 = qryOperAcesso->AddStringField(QStringLiteral("CDOPERADOR"), 12, QStringLiteral("Código"));
    ADOIBStringField2 = qryOperAcesso->AddStringField(QStringLiteral("NMOPERADOR"), 40, QStringLiteral("Nome"));
    ADOIBStringField1->setObjectName(QStringLiteral("ADOIBStringField1"));
    ADOIBStringField2->setObjectName(QStringLiteral("ADOIBStringField2"));

    qryFornecedor = consulta("qryFornecedor", &dtsFornecedor, "dtsFornecedor");
    // Despite its name, P_CDFORNECED is compared with NRINSJURFORN, the registration number, and
    // not with the code CDFORNECED. A caller that passes the supplier code would look in the wrong
    // column. Null lists the suppliers that have a number.
    qryFornecedor->SQL = {QStringLiteral("SELECT CDFORNECED, NRINSJURFORN, NMRAZSOCFORN, NMFANTFORN, IDTPIJURFORN FROM FORNECEDOR WHERE NRINSJURFORN = NVL(:P_CDFORNECED, NRINSJURFORN) ORDER BY NMRAZSOCFORN")};
    qryFornecedor->SQL_ORACLE = qryFornecedor->SQL;
    qryFornecedor->SQL_MSSQL = {QStringLiteral("SELECT CDFORNECED, NRINSJURFORN, NMRAZSOCFORN, NMFANTFORN, IDTPIJURFORN FROM FORNECEDOR WHERE NRINSJURFORN = ISNULL(:P_CDFORNECED, NRINSJURFORN) ORDER BY NMRAZSOCFORN")};
    qryFornecedor->SQL_IB = {QStringLiteral("SELECT CDFORNECED, NRINSJURFORN, NMRAZSOCFORN, NMFANTFORN, IDTPIJURFORN FROM FORNECEDOR, PARAM(:P_CDFORNECED) P1 WHERE NRINSJURFORN = NVLSTR(P1.PARAM, NRINSJURFORN) ORDER BY NMRAZSOCFORN")};
    // The list shows the registration number first, as that is what the user types in
    // medCdForneced and what the query searches by.
    qryFornecedor->AddStringField(QStringLiteral("NRINSJURFORN"), 20, QStringLiteral("Inscrição"));
    qryFornecedor->AddStringField(QStringLiteral("NMFANTFORN"), 40, QStringLiteral("Nome Fantasia"));
    qryFornecedor->AddStringField(QStringLiteral("NMRAZSOCFORN"), 40, QStringLiteral("Razão Social"));
    qryFornecedor->AddStringField(QStringLiteral("IDTPIJURFORN"), 1, QString(), false);
    // The supplier code is hidden but needed after a choice: its size of 21 is that of CDFORNBENEF
    // in the request, whereas the visible number has 20.
    qryFornecedor->AddStringField(QStringLiteral("CDFORNECED"), 21, QString(), false);

    qryProduto = consulta("qryProduto", &dtsProduto, "dtsProduto");
    // P_TCDPRODUTO switches the mode: with 'T' the products are listed whatever P_CDPRODUTO holds,
    // with another value just the one whose CDARVPROD equals it. In both modes a product must
    // belong to the group and subgroup set in PARGERALKMR. The statement uses no dialect function,
    // so one text serves all databases.
    const QString produto = QStringLiteral("SELECT P.CDPRODUTO, P.NMPRODUTO, P.CDARVPROD, P.SGUNIDADE FROM PRODUTO P, PRSUBGRPROD R, PARGERALKMR G WHERE (P.CDPRODUTO = R.CDPRODUTO) AND (R.CDGRUPPROD = G.CDGRUPPRODDESP) AND (R.CDSUBGRPROD = G.CDSUBGRPRODDESP) AND (P.CDARVPROD = :P_CDPRODUTO OR :P_TCDPRODUTO = 'T') ORDER BY P.CDPRODUTO");
    qryProduto->SQL = {produto};
    qryProduto->SQL_ORACLE = {produto};
    qryProduto->SQL_MSSQL = {produto};
    qryProduto->SQL_IB = {produto};
    // Two fields carry the title "Código". The internal CDPRODUTO is hidden, and the user sees and
    // types CDARVPROD, which is also the column the statement filters by.
    qryProduto->AddStringField(QStringLiteral("CDPRODUTO"), 10, QStringLiteral("Código"), false);
    qryProduto->AddStringField(QStringLiteral("CDARVPROD"), 20, QStringLiteral("Código"));
    qryProduto->AddStringField(QStringLiteral("NMPRODUTO"), 50, QStringLiteral("Nome"));
    qryProduto->AddStringField(QStringLiteral("SGUNIDADE"), 10, QStringLiteral("Unidade"));

    qryFiliPadrao = consulta("qryFiliPadrao", &dtsFiliPadrao, "dtsFiliPadrao");
    const QString filiPadrao = QStringLiteral("SELECT CDFILSOLISUP FROM PARGERALKMR");
    qryFiliPadrao->SQL_ORACLE = {filiPadrao};
    qryFiliPadrao->SQL_MSSQL = {filiPadrao};
    qryFiliPadrao->SQL_IB = {filiPadrao};
    qryFiliPadrao->AddStringField(QStringLiteral("CDFILSOLISUP"), 4);

    qryInsereItens = consulta("qryInsereItens", nullptr, nullptr);
    // Returns the products of a supply type already in the shape of item rows, with aliases equal
    // to the field names of cdsItens. Quantity starts at 1, and the limit is used three times: a
    // limit of 80 gives a limit of 80, an item value of 80 and a total of 80, which agrees with 1
    // times 80. The blank literals hold the place of the request keys and the supplier name.
    qryInsereItens->SQL = {QStringLiteral("SELECT ' ' AS CDFILISOLI, ' ' AS NRSOLISUPRI, PTS.CDPRODUTO AS CDPRODSOLISUP, PRO.CDARVPROD, PRO.NMPRODUTO, 1 AS QTPRODSOLISUP, ' ' AS NMFORNSOLISUP, TO_NUMBER(NVL(PTS.VRLIMITEPROD, 0)) AS VRLIMITESOLISUP, TO_NUMBER(NVL(PTS.VRLIMITEPROD, 0)) AS VRITEMSOLISUP, TO_NUMBER(NVL(PTS.VRLIMITEPROD, 0)) AS VRTOTAL, PTS.IDREEMBVRPROD, PRO.SGUNIDADE FROM PRODTIPOSUPRI PTS, PRODUTO PRO WHERE (PTS.CDPRODUTO = PRO.CDPRODUTO) AND (PTS.CDTIPOSUPRI = :P_CDTIPOSUPRI)")};
    qryInsereItens->SQL_ORACLE = {QStringLiteral("SELECT ' ' AS CDFILISOLI, ' ' AS NRSOLISUPRI, PTS.CDPRODUTO AS CDPRODSOLISUP, PRO.CDARVPROD, PRO.NMPRODUTO, CAST('1' AS INTEGER) AS QTPRODSOLISUP, ' ' AS NMFORNSOLISUP, TO_NUMBER(NVL(PTS.VRLIMITEPROD, 0)) AS VRLIMITESOLISUP, TO_NUMBER(NVL(PTS.VRLIMITEPROD, 0)) AS VRITEMSOLISUP, TO_NUMBER(NVL(PTS.VRLIMITEPROD, 0)) AS VRTOTAL, PTS.IDREEMBVRPROD, PRO.SGUNIDADE FROM PRODTIPOSUPRI PTS, PRODUTO PRO WHERE (PTS.CDPRODUTO = PRO.CDPRODUTO) AND (PTS.CDTIPOSUPRI = :P_CDTIPOSUPRI)")};
    qryInsereItens->SQL_MSSQL = {QStringLiteral("SELECT ' ' AS CDFILISOLI, ' ' AS NRSOLISUPRI, PTS.CDPRODUTO AS CDPRODSOLISUP, PRO.CDARVPROD, PRO.NMPRODUTO, CONVERT(DOUBLE PRECISION, '1') AS QTPRODSOLISUP, ' ' AS NMFORNSOLISUP, ISNULL(PTS.VRLIMITEPROD, 0) AS VRLIMITESOLISUP, ISNULL(PTS.VRLIMITEPROD, 0) AS VRITEMSOLISUP, ISNULL(PTS.VRLIMITEPROD, 0) AS VRTOTAL, PTS.IDREEMBVRPROD, PRO.SGUNIDADE FROM PRODTIPOSUPRI PTS, PRODUTO PRO WHERE (PTS.CDPRODUTO = PRO.CDPRODUTO) AND (PTS.CDTIPOSUPRI = :P_CDTIPOSUPRI)")};
    // DOUBLE PRECISION, not FLOAT: Firebird's FLOAT is single precision and would turn a limit
    // of 50.01 into 50.0099983, refusing the very value the limit allows.
    qryInsereItens->SQL_IB = {QStringLiteral("SELECT ' ' AS CDFILISOLI, ' ' AS NRSOLISUPRI, PTS.CDPRODUTO AS CDPRODSOLISUP, PRO.CDARVPROD, PRO.NMPRODUTO, CAST(1 AS DOUBLE PRECISION) AS QTPRODSOLISUP, ' ' AS NMFORNSOLISUP, CAST(PTS.VRLIMITEPROD AS DOUBLE PRECISION) AS VRLIMITESOLISUP, CAST(PTS.VRLIMITEPROD AS DOUBLE PRECISION) AS VRITEMSOLISUP, CAST(PTS.VRLIMITEPROD AS DOUBLE PRECISION) AS VRTOTAL, PTS.IDREEMBVRPROD, PRO.SGUNIDADE FROM PRODTIPOSUPRI PTS, PRODUTO PRO WHERE (PTS.CDPRODUTO = PRO.CDPRODUTO) AND (PTS.CDTIPOSUPRI = :P_CDTIPOSUPRI)")};
    // The size of 1 fits the blank literal in the statement, not the real key, which is 4
    // characters wide for the branch and 10 for the number in cdsItens. The actual key therefore
    // can't be carried in this field.
    qryInsereItens->AddStringField(QStringLiteral("CDFILISOLI"), 1, QString(), true, true);
    qryInsereItens->AddStringField(QStringLiteral("NRSOLISUPRI"), 1, QString(), true, true);
    qryInsereItens->AddStringField(QStringLiteral("CDPRODSOLISUP"), 10);
    qryInsereItens->AddStringField(QStringLiteral("CDARVPROD"), 20);
    qryInsereItens->AddStringField(QStringLiteral("NMPRODUTO"), 50);
    qryInsereItens->AddStringField(QStringLiteral("NMFORNSOLISUP"), 1, QString(), true, true);
    qryInsereItens->AddFloatField(QStringLiteral("VRLIMITESOLISUP"));
    qryInsereItens->AddFloatField(QStringLiteral("VRITEMSOLISUP"));
    qryInsereItens->AddFloatField(QStringLiteral("VRTOTAL"));
    qryInsereItens->AddStringField(QStringLiteral("IDREEMBVRPROD"), 1);
    qryInsereItens->AddStringField(QStringLiteral("SGUNIDADE"), 10);
    qryInsereItens->AddFloatField(QStringLiteral("QTPRODSOLISUP"));

    qryIdReembProd = consulta("qryIdReembProd", nullptr, nullptr);
    // Looks up the flag IDREEMBVRPROD for one product within one supply type. Neither parameter is
    // optional: if one of them is null, or the product is not linked to the type, no row comes
    // back, and the caller has to be ready for an empty result.
    const QString idReemb = QStringLiteral("SELECT PTS.IDREEMBVRPROD FROM PRODTIPOSUPRI PTS WHERE (PTS.CDPRODUTO = :P_CDPRODUTO) AND (PTS.CDTIPOSUPRI = :P_CDTIPOSUPRI)");
    qryIdReembProd->SQL = {idReemb};
    qryIdReembProd->SQL_ORACLE = {idReemb};
    qryIdReembProd->SQL_MSSQL = {idReemb};
    qryIdReembProd->SQL_IB = {idReemb};
    qryIdReembProd->AddStringField(QStringLiteral("IDREEMBVRPROD"), 1);
}

// Extends menus and a button panel that must already exist, then creates the pictures used when
// the grids are painted. The new commands sit beside the existing ones and are connected to this
// form's own handlers.
void TfrmReembSupri::CriaMenusEBotoes()
{
    mnuItensReemb = new TMenuItem(this, QStringLiteral("Itens de Reembolso"));
    mnuItensReemb->SetName(QStringLiteral("mnuItensReemb"));
    // The position counts from zero, so the entry becomes the third one. The menu must already
    // hold two entries at this point, and adding or removing one before it shifts the place.
    mnuOperacao->Insert(2, mnuItensReemb);
    mnuItensReemb->OnClick = [this](QObject *s) { mnuItensReembClick(s); };

    // A caption of a single dash makes the menu entry a separator line, setting the three commands
    // below apart from the existing ones.
    mnuSepManutencao = new TMenuItem(this, QStringLiteral("-"));
    mnuManutencao->Add(mnuSepManutencao);
    mnuFiltro = new TMenuItem(this, QStringLiteral("Fi&ltrar"));
    mnuFiltro->SetName(QStringLiteral("mnuFiltro"));
    // The shortcut letter is the one underlined in the caption: L for "Fi&ltrar", and likewise B
    // and U for the two commands that follow. A change to a caption should keep the pair together.
    mnuFiltro->SetShortCut(ShortCut('L', ssCtrl));
    mnuFiltro->OnClick = [this](QObject *s) { mnuFiltroClick(s); };
    mnuManutencao->Add(mnuFiltro);
    mnuContab = new TMenuItem(this, QStringLiteral("Conta&bilizar Despesas"));
    mnuContab->SetName(QStringLiteral("mnuContab"));
    mnuContab->SetShortCut(ShortCut('B', ssCtrl));
    mnuContab->OnClick = [this](QObject *s) { mnuContabClick(s); };
    mnuManutencao->Add(mnuContab);
    mnuConcluiReemb = new TMenuItem(this, QStringLiteral("Concl&uir Reembolso"));
    mnuConcluiReemb->SetName(QStringLiteral("mnuConcluiReemb"));
    mnuConcluiReemb->SetShortCut(ShortCut('U', ssCtrl));
    mnuConcluiReemb->OnClick = [this](QObject *s) { mnuConcluiReembClick(s); };
    mnuManutencao->Add(mnuConcluiReemb);

    sbtContab = new TButtonFlat(panBotoes, TButtonFlatIcon::Contabilizar, QStringLiteral("Contabilizar Despesas"));
    sbtContab->SetName(QStringLiteral("sbtContab"));
    sbtFiltro = new TButtonFlat(panBotoes, TButtonFlatIcon::Filtrar, QStringLiteral("Filtrar"));
    sbtFiltro->SetName(QStringLiteral("sbtFiltro"));
    sbtFiltro->OnClick = [this](QObject *s) { sbtFiltroClick(s); };
    sbtConcluiReemb = new TButtonFlat(panBotoes, TButtonFlatIcon::Concluir, QStringLiteral("Concluir Reembolso"));
    sbtConcluiReemb->SetName(QStringLiteral("sbtConcluiReemb"));
    // The order in this list is the order in which the buttons are handed to the tool bar. They
    // start disabled, so the code that learns what the current state allows has to enable them.
    for (TButtonFlat *b : {sbtContab, sbtFiltro, sbtConcluiReemb}) {
        b->SetEnabled(false);
        AddToolButton(b);
    }

    // The print commands wait for a list (HabilitaImpressao).
    sbtImprimir->SetEnabled(false);
    mnuListagem->SetEnabled(false);

    // These images are holders for a picture and are not meant to be seen as controls, hence
    // invisible and placed at 0, 0. The painting of the request grid takes the picture from them,
    // so they must exist before the grid is first drawn.
    auto imagem = [this](const char *name, StatusImages::TBola bola) {
        auto *i = new TImage(panBotoes);
        i->SetName(QString::fromLatin1(name));
        i->SetPicture(StatusImages::Figura(bola));
        i->SetBounds(0, 0, StatusImages::Tamanho, StatusImages::Tamanho);
        i->SetVisible(false);
        return i;
    };
    // The colours follow the status in dbgPadraoDrawColumnCell: yellow for P, green for A, blue
    // for L and grey for the rest.
    imgAmarelo = imagem("imgAmarelo", StatusImages::TBola::Amarelo);
    imgVerde = imagem("imgVerde", StatusImages::TBola::Verde);
    imgAzul = imagem("imgAzul", StatusImages::TBola::Azul);
    imgCinza = imagem("imgCinza", StatusImages::TBola::Cinza);
    // The marks of the item grid's delete column.
    auto marca = [this](const char *name, StatusImages::TMarca m) {
        // Built like the status balls but with the size of the marks, TamanhoMarca, since the
        // picture set and its dimension go together.
        auto *i = new TImage(panBotoes);
        i->SetName(QString::fromLatin1(name));
        i->SetPicture(StatusImages::FiguraMarca(m));
        i->SetBounds(0, 0, StatusImages::TamanhoMarca, StatusImages::TamanhoMarca);
        i->SetVisible(false);
        return i;
    };
    imgDeletaItem = marca("imgDeletaItem", StatusImages::TMarca::DeletaItem);
    imgItemApr = marca("imgItemApr", StatusImages::TMarca::ItemApr);
}

// Lays out the form page in fixed pixel positions, each relative to its group box or panel. The
// search buttons take the lookup sources as they are now, so CriaConsultas must have run before.
// Boxes are bound to the request dataset through dtsPadrao, with medCdForneced as the exception.
void TfrmReembSupri::CriaFormulario()
{
    TDataSource *ds = dtsPadrao;
    QWidget *pag = tshFormulario;

    grbDados = new TGroupBox(pag);
    grbDados->SetName(QStringLiteral("grbDados"));
    grbDados->SetBounds(8, 4, 884, 112);
    Label1 = Rotulo(grbDados, QStringLiteral("Label1"), QStringLiteral("Filial Solicitada"), 10, 14);
    dbeCdFiliSolicitada = Edicao(grbDados, QStringLiteral("dbeCdFiliSolicitada"), ds, QStringLiteral("CDFILAPROVSOLI"), 10, 30, 48, clInfoBk);
    // The tab orders 0 to 4 lead through the codes the user types: requested branch, requesting
    // branch, cost centre, type and supplier. The boxes made by Mostrador are disabled and get no
    // number.
    dbeCdFiliSolicitada->SetTabOrder(0);
    BtnPesqFilSolicitada = BotaoPesquisa(grbDados, QStringLiteral("BtnPesqFilSolicitada"), dbeCdFiliSolicitada,
                                         QStringLiteral("Filial"), dtsFilial, QStringLiteral("Não há filial cadastrada."));
    dbeNmFiliSolicitada = Mostrador(grbDados, QStringLiteral("dbeNmFiliSolicitada"), ds, QStringLiteral("NMFILAPROVSOLI"), 88, 30, 200);
    lblFiliSolicitante = Rotulo(grbDados, QStringLiteral("lblFiliSolicitante"), QStringLiteral("Filial Solicitante"), 300, 14);
    dbeCdFiliSolicitante = Edicao(grbDados, QStringLiteral("dbeCdFiliSolicitante"), ds, QStringLiteral("CDFILISOLI"), 300, 30, 48, clInfoBk);
    dbeCdFiliSolicitante->SetTabOrder(1);
    BtnPesqFiliSolicitante = BotaoPesquisa(grbDados, QStringLiteral("BtnPesqFiliSolicitante"), dbeCdFiliSolicitante,
                                           QStringLiteral("Filial"), dtsFilial, QStringLiteral("Não há filial cadastrada."));
    dbeNmFiliSolicitante = Mostrador(grbDados, QStringLiteral("dbeNmFiliSolicitante"), ds, QStringLiteral("NMFILISOLI"), 378, 30, 240);
    // The displayed text is longer than the field: a code of up to 4 characters, the 3 of " - "
    // and a name of up to 30 make 37, which fits in 40.
    dbeNmFiliSolicitante->SetMaxLength(40);
    lblNrReembolso = Rotulo(grbDados, QStringLiteral("lblNrReembolso"), QStringLiteral("Nº Reembolso"), 632, 14);
    // Bound to the request number, whose handler hides TEMP, so the box stays blank for a request
    // that holds that value.
    dbeNmSol = Mostrador(grbDados, QStringLiteral("dbeNmSol"), ds, QStringLiteral("NRSOLISUPRI"), 632, 30, 100);
    lblSituacao = Rotulo(grbDados, QStringLiteral("lblSituacao"), QStringLiteral("Situação"), 744, 14);
    // Shows the status word, not the stored letter. The longest of the four words in the
    // catalogue, "Concluída", has 9 letters.
    dbeNmSituacao = Mostrador(grbDados, QStringLiteral("dbeNmSituacao"), ds, QStringLiteral("IDSITUSOLISUP"), 744, 30, 128);
    // Both show a text longer than the stored value (the status word, code and name).
    dbeNmSituacao->SetMaxLength(20);

    Label3 = Rotulo(grbDados, QStringLiteral("Label3"), QStringLiteral("Centro de Custo"), 10, 58);
    dbeCdCtrCusto = Edicao(grbDados, QStringLiteral("dbeCdCtrCusto"), ds, QStringLiteral("CDCENTCUST"), 10, 74, 48, clWindow);
    dbeCdCtrCusto->SetTabOrder(2);
    BtnPesqCtroCusto = BotaoPesquisa(grbDados, QStringLiteral("BtnPesqCtroCusto"), dbeCdCtrCusto, QStringLiteral("Centro de Custo"),
                                     dtsCentCust, QStringLiteral("Não há centro de custo cadastrado."));
    dbeNmCtrCusto = Mostrador(grbDados, QStringLiteral("dbeNmCtrCusto"), ds, QStringLiteral("NMCENTCUST"), 88, 74, 200);
    lblTipo = Rotulo(grbDados, QStringLiteral("lblTipo"), QStringLiteral("Tipo"), 300, 58);
    dbeCdTipoSup = Edicao(grbDados, QStringLiteral("dbeCdTipoSup"), ds, QStringLiteral("CDTIPOSUPRI"), 300, 74, 48, clInfoBk);
    dbeCdTipoSup->SetTabOrder(3);
    BtnPesqTipoSup = BotaoPesquisa(grbDados, QStringLiteral("BtnPesqTipoSup"), dbeCdTipoSup, QStringLiteral("Tipo de Suprimento"),
                                   dtsTipo, QStringLiteral("Não há tipo de suprimento de reembolso cadastrado."));
    dbeNmTipoSup = Mostrador(grbDados, QStringLiteral("dbeNmTipoSup"), ds, QStringLiteral("NMTIPOSUPRI"), 378, 74, 240);
    lblDataEmissao = Rotulo(grbDados, QStringLiteral("lblDataEmissao"), QStringLiteral("Data Emissão"), 632, 58);
    depOper = Data(grbDados, QStringLiteral("depOper"), ds, QStringLiteral("DTSOLISUPRI"), 632, 74);
    // The issue date is for display: besides being read-only it is disabled and grey, so it looks
    // like the name boxes around it.
    depOper->SetReadOnly(true);
    depOper->SetEnabled(false);
    depOper->SetColor(clBtnFace);

    grbSolicitante = new TGroupBox(pag, QStringLiteral("Solicitante"));
    grbSolicitante->SetName(QStringLiteral("grbSolicitante"));
    // This group and the one beside it split the width of the upper box: 436 plus a gap of 12 plus
    // 436 gives 884. A change in one width has to be balanced in the other.
    grbSolicitante->SetBounds(8, 120, 436, 56);
    lblOperSoli = Rotulo(grbSolicitante, QStringLiteral("lblOperSoli"), QStringLiteral("Operador"), 10, 26);
    dbeCdOper = Mostrador(grbSolicitante, QStringLiteral("dbeCdOper"), ds, QStringLiteral("CDOPERSOLI"), 70, 22, 100);
    dbeNmOper = Mostrador(grbSolicitante, QStringLiteral("dbeNmOper"), ds, QStringLiteral("NMOPERSOLI"), 176, 22, 248);
    // Disabling the group disables what is inside it as well, so the requester can't be edited
    // here whatever state its boxes are given.
    grbSolicitante->SetEnabled(false);

    grbBeneficiario = new TGroupBox(pag, QStringLiteral("Beneficiário"));
    grbBeneficiario->SetName(QStringLiteral("grbBeneficiario"));
    grbBeneficiario->SetBounds(456, 120, 436, 56);
    lblFornBenef = Rotulo(grbBeneficiario, QStringLiteral("lblFornBenef"), QStringLiteral("Fornecedor"), 10, 26);
    // This box has no data source, unlike the other inputs of the page. It holds the registration
    // number, while the request stores the supplier code in CDFORNBENEF, so code has to fill it
    // when the request changes and translate what was typed. cdsReembSupriAfterScroll calls
    // MostraFornecedor on each move.
    medCdForneced = new TMaskEdit(grbBeneficiario);
    medCdForneced->SetName(QStringLiteral("medCdForneced"));
    medCdForneced->SetBounds(80, 22, 130, 21);
    medCdForneced->SetColor(clInfoBk);
    // The limit of 20 is the size of NRINSJURFORN in qryFornecedor, the column this text is
    // searched in.
    medCdForneced->SetMaxLength(20);
    medCdForneced->SetTabOrder(4);
    BtnPesqFornecedBene = BotaoPesquisa(grbBeneficiario, QStringLiteral("BtnPesqFornecedBene"), medCdForneced,
                                        QStringLiteral("Fornecedor"), dtsFornecedor, QStringLiteral("Não há fornecedor cadastrado."));
    dbeNmFornecedBene = Mostrador(grbBeneficiario, QStringLiteral("dbeNmFornecedBene"), ds, QStringLiteral("NMFANTFORN"), 240, 22, 184);

    grbPeriodUti = new TGroupBox(pag, QStringLiteral("Período de Utilização"));
    grbPeriodUti->SetName(QStringLiteral("grbPeriodUti"));
    grbPeriodUti->SetBounds(8, 180, 436, 56);
    Label12 = Rotulo(grbPeriodUti, QStringLiteral("Label12"), QStringLiteral("De:"), 10, 26);
    depDeUti = Data(grbPeriodUti, QStringLiteral("depDeUti"), ds, QStringLiteral("DTINIUTILIZASUP"), 40, 22);
    Label13 = Rotulo(grbPeriodUti, QStringLiteral("Label13"), QStringLiteral("Até:"), 222, 26);
    depAteUti = Data(grbPeriodUti, QStringLiteral("depAteUti"), ds, QStringLiteral("DTFINUTILIZASUP"), 256, 22);

    grbAprovacao = new TGroupBox(pag, QStringLiteral("Aprovação"));
    grbAprovacao->SetName(QStringLiteral("grbAprovacao"));
    grbAprovacao->SetBounds(456, 180, 436, 84);
    lblOperAprov = Rotulo(grbAprovacao, QStringLiteral("lblOperAprov"), QStringLiteral("Operador"), 10, 26);
    dbeCdOperApr = Edicao(grbAprovacao, QStringLiteral("dbeCdOperApr"), ds, QStringLiteral("CDOPERAPROV"), 70, 22, 100, clWindow);
    // The approvers listed depend on the supplier, so an empty list is a matter of the chosen
    // beneficiary, and the message says so. The supplier has to be known before this search can
    // find anyone.
    BtnPesqOperApr = BotaoPesquisa(grbAprovacao, QStringLiteral("BtnPesqOperApr"), dbeCdOperApr, QStringLiteral("Operador"),
                                   dtsOperador, QStringLiteral("Não há operador cadastrado para o beneficiário informado."));
    dbeNmOperApr = Mostrador(grbAprovacao, QStringLiteral("dbeNmOperApr"), ds, QStringLiteral("NMOPERAPROV"), 200, 22, 224);
    Label15 = Rotulo(grbAprovacao, QStringLiteral("Label15"), QStringLiteral("Data"), 10, 54);
    Label15->SetEnabled(false);
    dbdDataAprov = Data(grbAprovacao, QStringLiteral("dbdDataAprov"), ds, QStringLiteral("DTAPROVSOLISUP"), 70, 50);
    // The approval date follows the pattern of the issue date: shown from the request, read-only,
    // disabled and grey.
    dbdDataAprov->SetReadOnly(true);
    dbdDataAprov->SetEnabled(false);
    dbdDataAprov->SetColor(clBtnFace);

    grbRecebimento = new TGroupBox(pag);
    grbRecebimento->SetName(QStringLiteral("grbRecebimento"));
    grbRecebimento->SetBounds(8, 240, 436, 70);
    dbrReceber = new TDBRadioGroup(grbRecebimento, QStringLiteral("Prefere receber em"));
    dbrReceber->SetName(QStringLiteral("dbrReceber"));
    dbrReceber->SetItems({QStringLiteral("Depósito"), QStringLiteral("Dinheiro")});
    // The values pair with the items by position: "Depósito" stores P and "Dinheiro" stores D. The
    // letter D is therefore cash and not deposit, which is easy to misread in the data, and
    // reordering one list without the other would swap the meaning.
    dbrReceber->SetValues({QStringLiteral("P"), QStringLiteral("D")});
    dbrReceber->SetColumns(2);
    dbrReceber->SetDataSource(ds);
    dbrReceber->SetDataField(QStringLiteral("IDTPRECSOLISUPR"));
    dbrReceber->SetBounds(8, 12, 220, 50);
    lblDtVenc = Rotulo(grbRecebimento, QStringLiteral("lblDtVenc"), QStringLiteral("Data de vencimento"), 240, 18);
    depDtVenc = Data(grbRecebimento, QStringLiteral("depDtVenc"), ds, QStringLiteral("DTVENCCONTPG"), 240, 36);
    // The due date starts locked and grey. Whoever unlocks it should change the colour along with
    // the enabled state, since the two are set separately.
    depDtVenc->SetEnabled(false);
    depDtVenc->SetColor(clBtnFace);

    Panel1 = new TPanel(pag);
    Panel1->SetName(QStringLiteral("Panel1"));
    Panel1->SetBevelOuter(bvNone);
    Panel1->SetBounds(8, 316, 884, 130);
    lblObservacao = Rotulo(Panel1, QStringLiteral("lblObservacao"), QStringLiteral("Observações"), 2, 2);
    mmoObservacao = new TDBMemo(Panel1);
    mmoObservacao->SetName(QStringLiteral("mmoObservacao"));
    mmoObservacao->SetDataSource(ds);
    mmoObservacao->SetDataField(QStringLiteral("DSOBSSOLISUP"));
    // Equals the size of DSOBSSOLISUP in CriaDados, so the memo can't accept more text than the
    // field holds. Both numbers have to change together.
    mmoObservacao->SetMaxLength(2000);
    mmoObservacao->SetBounds(2, 18, 690, 104);
    lblVrTotal = Rotulo(Panel1, QStringLiteral("lblVrTotal"), QStringLiteral("Valor Total"), 708, 2);
    // The total shown here is the request's own field VRAPROVADOSUP, formatted as money by its
    // handler. It is not summed from the item rows by this control, so it changes when the field
    // does.
    dbeVrTotal = Mostrador(Panel1, QStringLiteral("dbeVrTotal"), ds, QStringLiteral("VRAPROVADOSUP"), 708, 18, 170);
}

namespace {

// One row of a column table: field, title and width in pixels. The texts are plain pointers to
// string literals, which live as long as the program, so the table itself can be a temporary in
// the call.
struct TColuna {
    const char *Campo;
    const char *Titulo;   // nullptr: the field's label
    int Largura;
};

// Appends the columns in the order of the table and does not clear the grid first, so a second
// call on the same grid would double them. The callers rely on that order when they address a
// column by its index.
void CriaColunas(TDBGrid *grid, std::initializer_list<TColuna> colunas)
{
    for (const TColuna &c : colunas) {
        TColumn *col = grid->Columns().Add();
        col->SetFieldName(QString::fromLatin1(c.Campo));
        // Titles contain accents and symbols and are read as UTF-8, while field names are plain
        // ASCII. For a null title nothing is set, and the column keeps the caption it takes from
        // its field.
        if (c.Titulo)
            col->Title().SetCaption(QString::fromUtf8(c.Titulo));
        col->SetWidth(c.Largura);
    }
}

/** A title that is a symbol (a status light, a delete mark): written as the symbol itself in the
 *  title font, centred, since no symbol font of the system would draw a digit as one. */
void TituloSimbolo(TColumn *col)
{
    col->Title().SetAlignment(taCenter);
}

} // namespace

// Adds the items page to the existing page control and builds its grid. It needs dtsItens from
// CriaDados. The page pointer set here is also what sbtVerificarClick compares with the active
// page to decide what to reload.
void TfrmReembSupri::CriaPaginaItens()
{
    tshItensReemb = new TTabSheet(pgcPadrao, QStringLiteral("Itens de Reembolso"));
    tshItensReemb->SetName(QStringLiteral("tshItensReemb"));
    dbgItensReemb = new TDBGrid(tshItensReemb);
    dbgItensReemb->SetName(QStringLiteral("dbgItensReemb"));
    dbgItensReemb->setFrameShape(QFrame::NoFrame);
    dbgItensReemb->SetAlign(alClient);
    dbgItensReemb->SetColor(clInfoBk);
    dbgItensReemb->Font().SetName(QStringLiteral("MS Sans Serif"));
    dbgItensReemb->Font().SetHeight(-11);
    dbgItensReemb->Font().SetColor(clWindowText);
    // Unlike the request grid, this one has dgEditing among its options, so items can be typed
    // straight into the cells.
    dbgItensReemb->SetOptions(dgEditing | dgTitles | dgColumnResize | dgColLines | dgRowLines | dgTabs
                              | dgAlwaysShowSelection | dgConfirmDelete);
    dbgItensReemb->SetDataSource(dtsItens);
    // The table decides which fields appear and in which order, whatever other fields the dataset
    // has. The supplier name and the reimbursement flag, for instance, are in cdsItens but have no
    // column.
    CriaColunas(dbgItensReemb, {{"CDARVPROD", "Código", 84},
                                {"NMPRODUTO", "Nome", 152},
                                {"SGUNIDADE", "Un.", 47},
                                {"VRLIMITESOLISUP", "Valor Limite", 86},
                                {"QTPRODSOLISUP", "Quantidade", 60},
                                {"VRITEMSOLISUP", "Valor Item", 87},
                                {"VRTOTAL", "Total", 89},
                                {"APAGAR", "\u2716", 23}});
    // Column 0 is CDARVPROD, the product code, and gets the ellipsis button in its cell. The index
    // follows the table above, so inserting a column before it moves the button to another field.
    dbgItensReemb->Columns()[0]->SetButtonStyle(cbsEllipsis);
    // Index 7 is the eighth and last entry, APAGAR. It has to be adjusted whenever the table gains
    // or loses a column.
    TituloSimbolo(dbgItensReemb->Columns()[7]);
}

// Sets up the request grid that already exists. The name text is bound first because it doesn't
// depend on the grid, which may be absent; without a grid the rest is skipped.
void TfrmReembSupri::CriaGradePadrao()
{
    dbtNome->SetDataField(QStringLiteral("NMFILISOLI"));
    if (!dbgPadrao)
        return;
    // Requests are changed on the form page, so the grid serves for viewing and choosing a row.
    dbgPadrao->SetReadOnly(true);
    // SOLICITANTE, BENEFICIARIO and APROVACAO are the composed fields, each merging or choosing
    // from other fields of the row. The branch and type columns pass nullptr and are headed by the
    // labels set in CriaDados, so those two titles are changed there.
    CriaColunas(dbgPadrao, {{"IDSITUSOLISUP", "\u25CF", 27},
                            {"CDFILISOLI", nullptr, 82},
                            {"SOLICITANTE", "Solicitante", 140},
                            {"NMTIPOSUPRI", nullptr, 116},
                            {"BENEFICIARIO", "Beneficiário", 134},
                            {"APROVACAO", "Aprovação", 122},
                            {"VRAPROVADOSUP", "Valor", 77},
                            {"DTCONCPRESTCONT", "Data de Conclusão", 99}});
    TituloSimbolo(dbgPadrao->Columns()[0]);
    // The handler puts the status ball over the text of the first column and greys finished rows.
    // It uses the images from CriaMenusEBotoes and finds the status column by field name, so
    // moving that column doesn't break the drawing.
    dbgPadrao->OnDrawColumnCell = [this](QObject *s, const QRect &r, int c, TColumn *col, TGridDrawState st) {
        dbgPadraoDrawColumnCell(s, r, c, col, st);
    };
}

// Fills the catalogue that Msg reads, one entry per line as key, bar and text. Callers know the
// key, so a text may be reworded freely, with two cautions: the four status words must stay
// different from one another, since the SetText handler goes from word to letter, and a %1 marks
// the place of a value and has to stay.
void TfrmReembSupri::PreencheMensagens()
{
    // The assignment replaces the whole list, so entries put into msgPadrao before this call are
    // lost, and calling it again gives the same list without doubles.
    msgPadrao->Messages = QStringList{
        QStringLiteral("sitP|Pendente"),
        QStringLiteral("sitA|Aprovada"),
        QStringLiteral("sitL|Liberada"),
        QStringLiteral("sitC|Concluída"),
        QStringLiteral("sim|Sim"),
        QStringLiteral("nao|Não"),
        QStringLiteral("Nao_Aprov|Aguardando aprovação"),
        QStringLiteral("Oper_nao_altera|Operador não tem permissão para alterar a solicitação de suprimento."),
        QStringLiteral("Altera_A|Operação bloqueada! Solicitação está Aprovada."),
        QStringLiteral("Altera_L|Operação bloqueada! Solicitação está Liberada."),
        QStringLiteral("Altera_C|Operação Bloqueada! Solicitação está Concluída."),
        QStringLiteral("Excl_erro_A|Solicitação de suprimento foi aprovada."),
        QStringLiteral("Excl_erro_L|Solicitação de suprimento foi liberada."),
        QStringLiteral("Excl_erro_C|Solicitação de suprimento está concluida."),
        QStringLiteral("Data_util|Data inicial deve ser menor que data final."),
        QStringLiteral("Oper_deve_autentica|Essa operação deve ser autenticada."),
        QStringLiteral("Aprovada|Solicitação de suprimento aprovada."),
        QStringLiteral("ITENSEMPTY|Itens do reembolso devem ser informados."),
        QStringLiteral("Fili_cad|Não há filial cadastrada para o código informado."),
        QStringLiteral("FiliAprov_inf|Filial Solicitada deve ser informada."),
        QStringLiteral("FiliSoli_inf|Filial Solicitante deve ser informada."),
        QStringLiteral("CentCust_cad|Centro de custo não cadastrado para o código informado."),
        QStringLiteral("TipoSupri_cad|Tipo de suprimento de reembolso não cadastrado para o código informado."),
        QStringLiteral("Tipo_inf|Tipo de Suprimento deve ser informado."),
        QStringLiteral("ITENSALTERADOS|Operação bloqueada! Os itens do reembolso foram alterados."),
        QStringLiteral("For_inf|Fornecedor deve ser informado."),
        QStringLiteral("ForCad_cad|Não há fornecedor cadastrado para o código informado ."),
        QStringLiteral("ValorItem_Maior|Valor do item deve ser menor ou igual ao valor limite."),
        QStringLiteral("Quantidade_maior|Quantidade de itens do suprimento deve ser maior que zero."),
        QStringLiteral("ValorItem_maior_zero|Valor do item de suprimento deve ser maior que zero."),
        QStringLiteral("prod_deve|Produto deve ser informado."),
        QStringLiteral("quantidade_deve|A quantidade dever ser informada."),
        QStringLiteral("valor_item_deve|Valor do item deve ser informado."),
        QStringLiteral("Produto|Produto"),
        QStringLiteral("Produto_Inf|Não há produto cadastrado para o agrupamento parametrizado."),
        QStringLiteral("CDPRODINF|Código do produto deve ser informado."),
        QStringLiteral("Produto_cad|Não há produto cadastrado para o código informado."),
        QStringLiteral("Produto_ja_cad|Código de produto já cadastrado."),
        QStringLiteral("OperCad_cad|Operador não cadastrado para o código e fornecedor informados."),
        QStringLiteral("SOLI_CONCL|Reembolso foi concluído com sucesso."),
        QStringLiteral("Oper_naoconclui|Operador não possui permissão para concluir o reembolso."),
        QStringLiteral("ERROCTB|Não é possível contabilizar as despesas com erro de contabilização."),
        QStringLiteral("erro_contab|Não é possível gerar conta com erro de contabilização."),
        QStringLiteral("ALT_BLOQ|Operação bloqueada. Documento em alteração por outro usuário."),
        QStringLiteral("PARAMETRIZACAO|Conta não pode ser gerada. Verifique as parametrizações."),
        QStringLiteral("DOC_INF|Documento gerado já cadastrado."),
        QStringLiteral("Descarta|Há alterações não gravadas. Deseja descartá-las e sair?"),
        QStringLiteral("Gravada|Solicitação %1 gravada."),
        QStringLiteral("Fora_filtro|Solicitação %1 gravada. Ela não atende ao filtro atual e por isso não aparece na lista."),
        QStringLiteral("Teto_valor|Valor do item deve ser no máximo %1."),
        QStringLiteral("Teto_quantidade|Quantidade de itens do suprimento deve ser no máximo %1."),
        QStringLiteral("Teto_item|Total do item deve ser no máximo %1."),
        QStringLiteral("Teto_total|Total da solicitação deve ser no máximo %1."),
    };
    // This second catalogue is extended, not replaced. The check keeps an existing DelTItem entry
    // as it is and prevents a double one if this method runs again on the same catalogue.
    if (!msgMensagensPadroes->HasMsg(QStringLiteral("DelTItem")))
        msgMensagensPadroes->Messages << QStringLiteral("DelTItem|Apaga todos os items?");
}

} // namespace Cli_kmr02000
