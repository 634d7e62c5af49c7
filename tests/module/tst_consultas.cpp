// The maintenance screen's lookup queries, run with their own statement texts on each database the
// tests can create (SQLite always, embedded Firebird when available), read-only as the screens
// read the suite database.
#include "ADOIBQuery.h"
#include "GuiTest.h"
#include "Cli_kmr02000.h"
#include "DBGeral.h"
#include "Kalvora.h"
#include "TestDatabases.h"
#include <QSqlQuery>
#include <QtTest>
#include <memory>

using namespace Cli_kmr02000;

namespace {

/** A screen whose queries read `kind`'s copy of the demo database through the general data module. */
struct TLeitura {
    // Declared first, so it is destroyed last, after the screen that reads it.
    TTestDatabase Db;
    // Copied from the global configuration before the constructor's body replaces it, so the
    // destructor can put it back.
    Kalvora::TConfig Salva = Kalvora::Config();
    // Stays null when the database could not be created. Tests therefore check Db.IsValid() before
    // they use the screen or Consulta().
    std::unique_ptr<TfrmReembSupri> F;

    // Points the global configuration at the new database, rebuilds the general data module and
    // only then creates the screen. When the database is not valid, it leaves the configuration
    // and the data module untouched.
    explicit TLeitura(TTestDatabase::TKind kind) : Db(kind)
    {
        if (!Db.IsValid())
            return;
        Kalvora::TConfig k;
        k.DBName = Db.Path();
        // Firebird is reached through the InterBase kind, with a user of its own. For SQLite, the
        // kind and user stay at the defaults of TConfig.
        if (kind == TTestDatabase::TKind::Firebird) {
            k.DBKind = Kalvora::TDBKind::InterBase;
            k.DBUser = QStringLiteral("KMR_LEITOR");
        }
        // The order matters: the module made under the previous configuration is released and the
        // new one is created only after the configuration has changed.
        Kalvora::SetConfig(k);
        LiberaDBGeral();
        CriaDBGeral();
        F = std::make_unique<TfrmReembSupri>();
    }
    ~TLeitura()
    {
        // The screen goes first because its queries read through the data module. The module
        // follows, and the saved configuration returns last.
        F.reset();
        LiberaDBGeral();
        Kalvora::SetConfig(Salva);
    }
    // Runs one statement on a separate connection opened as the owner, since the screen's own
    // access is for reading. It returns false when the statement fails.
    bool Executa(const QString &sql)
    {
        bool ok;
        {
            // The handle and the query live in this inner block so that both are gone before
            // removeDatabase; Qt warns about a connection still in use when it is removed earlier.
            QSqlDatabase db = Db.OpenOwner(QStringLiteral("consultas.dono"));
            ok = QSqlQuery(db).exec(sql);
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("consultas.dono"));
        return ok;
    }
    // Finds the query by its object name, and gives null when the screen has no such child.
    TADOIBQuery *Consulta(const QString &name) const { return F->findChild<TADOIBQuery *>(name); }
};

// Each parameter is written "NAME=value" and split at the first equals sign, so a value may itself
// contain one. "P_CDFILIAL=" sets an empty string, whereas a parameter missing from the list is
// not set at all.
void Abre(TADOIBQuery *q, const QStringList &params)
{
    // Closed first so that a query already open runs again with the new values.
    q->Close();
    for (const QString &p : params)
        q->ParamByName(p.section(u'=', 0, 0))->SetAsString(p.section(u'=', 1));
    q->Open();
}

// Collects one field from all the records in the order the query returns them, leaving the query
// at its end.
QStringList Coluna(TADOIBQuery *q, const QString &field)
{
    QStringList v;
    for (q->First(); !q->GetEOF(); q->Next())
        v << q->FieldByName(field)->AsString();
    return v;
}

} // namespace

class TstConsultas : public KmrTest::TGuiTest {
    Q_OBJECT

private slots:
    void catalogo_data();
    void catalogo();
    void itensPadraoEmPrecisaoDupla_data();
    void itensPadraoEmPrecisaoDupla();
    void filialPadraoSemParametros_data();
    void filialPadraoSemParametros();
};

void TstConsultas::catalogo_data()
{
    QTest::addColumn<TTestDatabase::TKind>("kind");
    QTest::addColumn<QString>("consulta");
    // An empty value lifts the filter in the lookups that list everything: "P_CDFILIAL=" gives all
    // five branches, "P_CDFILIAL=0003" just one and "P_CDFILIAL=0099" none.
    QTest::addColumn<QStringList>("parametros");
    QTest::addColumn<QString>("campo");
    // Compared as a list, so the order of the records counts as well as their values. An empty
    // list means that the query must open and find nothing.
    QTest::addColumn<QStringList>("valores");

    // The whole catalogue is repeated for each kind of database, and the same values are expected
    // from all of them.
    for (TTestDatabase::TKind k : TTestDatabase::Kinds()) {
        const QByteArray d = TTestDatabase::KindName(k).toLatin1();
        // Starts a row, named after the database and the case, and fills in its first column. The
        // row is handed back so that the caller adds the four remaining columns.
        auto row = [&](const char *name) {
            QTestData *r = &QTest::addRow("%s: %s", d.constData(), name);
            *r << k;
            return r;
        };
        *row("a branch that exists") << "qryFilial" << QStringList{"P_CDFILIAL=0003"} << "NMFILIAL"
                                     << QStringList{"Filial Rio de Janeiro"};
        *row("every branch in code order") << "qryFilial" << QStringList{"P_CDFILIAL="} << "CDFILIAL"
                                           << QStringList{"0001", "0002", "0003", "0004", "0005"};
        *row("an unknown branch") << "qryFilial" << QStringList{"P_CDFILIAL=0099"} << "CDFILIAL" << QStringList{};
        *row("every cost centre") << "qryCentCust" << QStringList{"P_CDCENTCUST="} << "CDCENTCUST"
                                  << QStringList{"0001", "0002", "0003", "0004"};
        *row("the operator's reimbursement types") << "qryTipo" << QStringList{"P_CDOPERADOR=ANA", "P_CDTIPOSUPRI="}
                                                   << "CDTIPOSUPRI" << QStringList{"001", "002"};
        *row("a type of another kind") << "qryTipo" << QStringList{"P_CDOPERADOR=ANA", "P_CDTIPOSUPRI=004"}
                                       << "CDTIPOSUPRI" << QStringList{};
        *row("a type not linked to the operator") << "qryTipo" << QStringList{"P_CDOPERADOR=CARLA", "P_CDTIPOSUPRI=002"}
                                                  << "CDTIPOSUPRI" << QStringList{};
        *row("a supplier's approvers") << "qryOperador" << QStringList{"P_CDOPERADOR=", "P_CDFORNECED=FOR003"}
                                       << "CDOPERADOR" << QStringList{"BRUNO", "CARLA"};
        *row("a supplier without approvers") << "qryOperador" << QStringList{"P_CDOPERADOR=", "P_CDFORNECED=FOR006"}
                                             << "CDOPERADOR" << QStringList{};
        *row("the access check of an approver") << "qryOperAcesso" << QStringList{"P_CDOPERADOR=BRUNO", "P_CDFORNECED=FOR001"}
                                                << "NMOPERADOR" << QStringList{"Bruno Lima"};
        *row("the access check of another operator") << "qryOperAcesso"
                                                     << QStringList{"P_CDOPERADOR=ANA", "P_CDFORNECED=FOR001"}
                                                     << "CDOPERADOR" << QStringList{};
        *row("a supplier by registration number") << "qryFornecedor" << QStringList{"P_CDFORNECED=11222333000181"}
                                                  << "CDFORNECED" << QStringList{"FOR003"};
        *row("suppliers by legal name") << "qryFornecedor" << QStringList{"P_CDFORNECED="} << "NMRAZSOCFORN"
                                        << QStringList{"Ana Souza", "Bruno Lima", "Elisa Prado", "Papelaria Central Ltda",
                                                       "Posto Estrela Ltda", "Transportes Rápidos Ltda"};
        *row("a product of the expense group") << "qryProduto" << QStringList{"P_CDPRODUTO=103002", "P_TCDPRODUTO="}
                                               << "NMPRODUTO" << QStringList{"Pedágio"};
        *row("a product outside the group") << "qryProduto" << QStringList{"P_CDPRODUTO=901001", "P_TCDPRODUTO="}
                                            << "NMPRODUTO" << QStringList{};
        *row("every product of the group") << "qryProduto" << QStringList{"P_CDPRODUTO=", "P_TCDPRODUTO=T"}
                                           << "CDARVPROD"
                                           << QStringList{"101001", "101002", "101003", "101004", "102001", "102002",
                                                          "103001", "103002", "103003"};
        *row("the default requested branch") << "qryFiliPadrao" << QStringList{} << "CDFILSOLISUP"
                                             << QStringList{"0001"};
        *row("a product's flag within a type") << "qryIdReembProd"
                                               << QStringList{"P_CDPRODUTO=0000000005", "P_CDTIPOSUPRI=002"}
                                               << "IDREEMBVRPROD" << QStringList{"S"};
    }
}

// Opens the named query on a fresh screen with the row's parameters and compares a single column
// of the result.
void TstConsultas::catalogo()
{
    QFETCH(TTestDatabase::TKind, kind);
    QFETCH(QString, consulta);
    QFETCH(QStringList, parametros);
    QFETCH(QString, campo);
    QFETCH(QStringList, valores);
    TLeitura t(kind);
    // Checked before Consulta(), which goes through the screen and would find none if the database
    // had not been created.
    QVERIFY2(t.Db.IsValid(), qPrintable(t.Db.ErrorString()));
    TADOIBQuery *q = t.Consulta(consulta);
    // A query name the screen does not have fails here instead of being dereferenced.
    QVERIFY(q);
    Abre(q, parametros);
    QCOMPARE(Coluna(q, campo), valores);
}

void TstConsultas::itensPadraoEmPrecisaoDupla_data()
{
    QTest::addColumn<TTestDatabase::TKind>("kind");
    for (TTestDatabase::TKind k : TTestDatabase::Kinds())
        QTest::addRow("%s", TTestDatabase::KindName(k).toLatin1().constData()) << k;
}

void TstConsultas::itensPadraoEmPrecisaoDupla()
{
    QFETCH(TTestDatabase::TKind, kind);
    TLeitura t(kind);
    QVERIFY2(t.Db.IsValid(), qPrintable(t.Db.ErrorString()));
    TADOIBQuery *q = t.F->qryInsereItens;

    // A limit of 50.01 comes back as exactly 50.01, so that the very value the limit allows passes.
    Abre(q, {QStringLiteral("P_CDTIPOSUPRI=002")});
    // The extra parentheses keep the comma inside the braces from being read as a separator of the
    // macro's arguments.
    QCOMPARE(Coluna(q, QStringLiteral("CDPRODSOLISUP")), (QStringList{"0000000005", "0000000006"}));
    // Moves the query to this product, whose record all the field checks below read.
    QVERIFY(q->Query->Locate(QStringLiteral("CDPRODSOLISUP"), Variant(QStringLiteral("0000000006"))));
    // With a quantity of 1, the item value and the total equal the limit. QCOMPARE allows doubles
    // to differ by about one part in a million million, while a single-precision number near 50
    // can be off by almost two millionths, so a value rounded that way would still fail.
    for (const char *campo : {"VRLIMITESOLISUP", "VRITEMSOLISUP", "VRTOTAL"})
        QCOMPARE(q->FieldByName(QString::fromLatin1(campo))->AsFloat(), 50.01);
    QCOMPARE(q->FieldByName(QStringLiteral("QTPRODSOLISUP"))->AsFloat(), 1.0);
    QCOMPARE(q->FieldByName(QStringLiteral("NMPRODUTO"))->AsString(), QStringLiteral("Correios"));
    QCOMPARE(q->FieldByName(QStringLiteral("SGUNIDADE"))->AsString(), QStringLiteral("UN"));
    QCOMPARE(q->FieldByName(QStringLiteral("IDREEMBVRPROD"))->AsString(), QStringLiteral("S"));

    // A product without a limit: 0 from the Oracle text (which SQLite runs), null on InterBase.
    Abre(q, {QStringLiteral("P_CDTIPOSUPRI=001")});
    QVERIFY(q->Query->Locate(QStringLiteral("CDPRODSOLISUP"), Variant(QStringLiteral("0000000004"))));
    // The field object follows the current record, so after the next Locate the same pointer reads
    // the limit of the other product.
    TField *limite = q->FieldByName(QStringLiteral("VRLIMITESOLISUP"));
    if (kind == TTestDatabase::TKind::Firebird) {
        QVERIFY(limite->IsNull());
    } else {
        QVERIFY(!limite->IsNull());
        QCOMPARE(limite->AsFloat(), 0.0);
    }
    QVERIFY(q->Query->Locate(QStringLiteral("CDPRODSOLISUP"), Variant(QStringLiteral("0000000001"))));
    // A product that does have a limit, read from the same result, shows that the 0 or null above
    // belongs to that record and not to the whole column.
    QCOMPARE(limite->AsFloat(), 1500.0);

    if (kind == TTestDatabase::TKind::Firebird) {
        // The single-precision cast this text replaces loses the cent on this engine.
        TADOIBQuery antiga(nullptr, QStringLiteral("qryFloat"));
        // Only the InterBase text is filled in, because this block runs just for Firebird, which
        // the configuration reaches as InterBase.
        antiga.SQL_IB = {QStringLiteral("SELECT CAST(PTS.VRLIMITEPROD AS FLOAT) AS VRLIMITESOLISUP FROM PRODTIPOSUPRI PTS "
                                        "WHERE PTS.CDTIPOSUPRI = '002' AND PTS.CDPRODUTO = '0000000006'")};
        antiga.Open();
        // Compared with the plain operator, without tolerance: 50.01 has no exact binary form, and
        // its single-precision neighbour widened to double is a different number.
        QVERIFY(antiga.FieldByName(QStringLiteral("VRLIMITESOLISUP"))->AsFloat() != 50.01);
    }
}

void TstConsultas::filialPadraoSemParametros_data()
{
    // The rows are the same, one for each kind of database, so the other test's data function is
    // reused.
    itensPadraoEmPrecisaoDupla_data();
}

void TstConsultas::filialPadraoSemParametros()
{
    QFETCH(TTestDatabase::TKind, kind);
    TLeitura t(kind);
    QVERIFY2(t.Db.IsValid(), qPrintable(t.Db.ErrorString()));
    // Done through the owner's connection and before the query is opened, so that the query finds
    // the parameter table already empty.
    QVERIFY(t.Executa(QStringLiteral("DELETE FROM PARGERALKMR")));
    TADOIBQuery *q = t.F->qryFiliPadrao;
    Abre(q, {});
    QVERIFY(q->IsEmpty());
    // Even with no record, the field exists and reads as null, so code that asks for the default
    // branch gets no value and not a missing field.
    QVERIFY(q->FieldByName(QStringLiteral("CDFILSOLISUP"))->IsNull());
}

// As this class is also declared in a source file, its moc output is included right after the
// generated main.
KMR_GUI_TEST_MAIN(TstConsultas)
#include "tst_consultas.moc"
