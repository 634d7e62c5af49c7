// The export of a list of 100,000 requests, as a ratio against a baseline of the same run:
//  - XLSX through Exporta (the rows read from a TClientDataSet with the list's export columns,
//    the status through its display-text handler as on the screen) / the same cells written with
//    libxlsxwriter alone from values prepared beforehand (same options, formats, widths, frozen
//    header and autofilter). Goal: at most 1.5x.
//  - CSV through Exporta (reported, no goal);
//  - the listing of the same requests printed to PDF (reported: pages, time, and the longest
//    stretch without processing events, which is how long the window could not repaint).
// The dataset and the baseline's cells are made once, before anything is timed.
//   export_bench            100,000 requests
//   export_bench --rows N   another count (a quick look: --rows 10000)
#include "DataSet.h"
#include "DateTime.h"
#include "Exporta.h"
#include "Field.h"
#include "Impressao.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <xlsxwriter.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// The number of requests to generate and export. It is read while Dados() builds its object, so
// main has to set it from --rows before the first call of Dados(); raising it later would send the
// baseline loop past the end of Numeros and Textos.
int g_rows = 100000;

// One export column. The order of kColunas matters as much as its content: TDados picks its
// generated values by column index (0 the status, 1 the branch, 3 the number, 8 the CNPJ, 12 and
// up the dates left partly empty), so inserting or moving a column means changing those indexes
// too.
struct TColunaBench {
    const char *Campo;
    const char *Titulo;
    Exporta::TTipo Tipo;
    double Largura;
};

// The list's export columns (the screen's Exportar > Lista).
const TColunaBench kColunas[] = {
    {"IDSITUSOLISUP", "Situação", Exporta::TTipo::Texto, 11},
    {"CDFILISOLI", "Filial Solicitante", Exporta::TTipo::Texto, 9},
    {"NMFILISOLI", "Nome da Filial", Exporta::TTipo::Texto, 24},
    {"NRSOLISUPRI", "Número", Exporta::TTipo::Texto, 12},
    {"DTSOLISUPRI", "Data de Emissão", Exporta::TTipo::Data, 12},
    {"NMOPERSOLI", "Solicitante", Exporta::TTipo::Texto, 24},
    {"NMTIPOSUPRI", "Tipo", Exporta::TTipo::Texto, 24},
    {"NMFANTFORN", "Beneficiário", Exporta::TTipo::Texto, 28},
    {"NRINSJURFORN", "CNPJ/CPF", Exporta::TTipo::Texto, 20},
    {"DTINIUTILIZASUP", "Utilização de", Exporta::TTipo::Data, 12},
    {"DTFINUTILIZASUP", "Utilização até", Exporta::TTipo::Data, 12},
    {"NMOPERAPROV", "Aprovador", Exporta::TTipo::Texto, 24},
    {"DTAPROVSOLISUP", "Data de Aprovação", Exporta::TTipo::Data, 12},
    {"VRAPROVADOSUP", "Valor", Exporta::TTipo::Dinheiro, 14},
    {"DTVENCCONTPG", "Data de Vencimento", Exporta::TTipo::Data, 12},
    {"DTCONCPRESTCONT", "Data de Conclusão", Exporta::TTipo::Data, 12},
};
// 16 columns: nine of text, six of dates and one of money. Cell (r, c) of the row-major Numeros is
// therefore at r * 16 + c.
constexpr int kNumColunas = int(sizeof(kColunas) / sizeof(kColunas[0]));

// The shown status of row r, in the order of the codes "PALC" that TDados stores: row 6 has 6 % 4
// = 2, code L and Liberada. The baseline writes this text where the export goes through OnGetText,
// so the names here and in that handler must stay the same.
QString Situacao(int r)
{
    static const char *s[] = {"Pendente", "Aprovada", "Liberada", "Concluída"};
    return QString::fromUtf8(s[r % 4]);
}

// The data for both sides of the ratio. Every cell goes to the dataset and to the vectors in the
// same step, so both write the same content. Dir also receives the output files, and QTemporaryDir
// deletes it when the object is destroyed.
struct TDados {
    QTemporaryDir Dir;
    TClientDataSet Cds;
    // The baseline's cells, as libxlsxwriter takes them: UTF-8 texts and numbers (NaN = empty).
    std::vector<std::string> Textos;   // row-major, text columns only
    std::vector<double> Numeros;       // row-major, every column (NaN for texts and empty cells)
    std::vector<int> IndiceTexto;      // column -> index among the text columns, -1 for numbers
    int ColunasTexto = 0;

    TDados()
    {
        for (const TColunaBench &c : kColunas) {
            if (c.Tipo == Exporta::TTipo::Texto)
                new TStringField(&Cds, QString::fromLatin1(c.Campo), 60);
            else if (c.Tipo == Exporta::TTipo::Data)
                new TDateTimeField(&Cds, QString::fromLatin1(c.Campo));
            else
                new TFloatField(&Cds, QString::fromLatin1(c.Campo));
        }
        // The status is stored as its code and shown through its text handler, as on the screen.
        Cds.FieldByName(QStringLiteral("IDSITUSOLISUP"))->OnGetText = [](TField *f, QString &t, bool) {
            // P, A and L are tested by name; any other code, an empty one included, shows as
            // Concluída.
            const QString c = f->AsString();
            t = c == QLatin1String("P")   ? QStringLiteral("Pendente")
                : c == QLatin1String("A") ? QStringLiteral("Aprovada")
                : c == QLatin1String("L") ? QStringLiteral("Liberada")
                                          : QStringLiteral("Concluída");
        };
        Cds.CreateDataSet();
        for (int i = 0; i < kNumColunas; ++i) {
            IndiceTexto.push_back(kColunas[i].Tipo == Exporta::TTipo::Texto ? ColunasTexto++ : -1);
        }
        const double base = EncodeDate(2025, 1, 1).Value;
        Cds.DisableControls();
        for (int r = 0; r < g_rows; ++r) {
            Cds.Append();
            for (int c = 0; c < kNumColunas; ++c) {
                const TColunaBench &col = kColunas[c];
                TField *f = Cds.FieldByName(QString::fromLatin1(col.Campo));
                // NaN stays for texts and empty dates, so that Numeros gets one entry per cell and
                // its row-major index holds.
                double numero = std::nan("");
                if (col.Tipo == Exporta::TTipo::Texto) {
                    QString texto;
                    if (c == 0) {
                        f->SetAsString(QString(QLatin1Char("PALC"[r % 4])));
                        texto = Situacao(r);
                    } else {
                        // Row 0 gives branch 0001 and number 0000000001; row 6 gives branch 0002
                        // (1 + 6 % 5) and number 0000000007. The other text columns carry r % 977,
                        // so their texts repeat after 977 rows.
                        texto = c == 1 ? QStringLiteral("%1").arg(1 + r % 5, 4, 10, QLatin1Char('0'))
                                : c == 3 ? QStringLiteral("%1").arg(r + 1, 10, 10, QLatin1Char('0'))
                                : c == 8 ? QStringLiteral("%1").arg(11222333000181LL + r)
                                         : QStringLiteral("%1 %2 São João").arg(QString::fromLatin1(col.Titulo)).arg(r % 977);
                        f->SetAsString(texto);
                    }
                    Textos.push_back(texto.toStdString());
                } else if (col.Tipo == Exporta::TTipo::Data) {
                    // Approval, due and conclusion dates are empty on part of the list.
                    if (!(c >= 12 && r % (c - 10) == 0)) {
                        // The divisor is c - 10, so approval dates (column 12) are empty on every
                        // 2nd row, due dates (14) on every 4th and conclusion dates (15) on every
                        // 5th, row 0 included. As for the value, row 301 of column 4 gets 1
                        // January 2025 plus 1 + 4 days, 6 January.
                        numero = base + r % 300 + c;
                        f->SetAsDateTime(TDateTime(numero));
                    }
                } else {
                    numero = 10.5 + (r % 10000) * 1.37;
                    f->SetAsFloat(numero);
                }
                Numeros.push_back(numero);
            }
            Cds.Post();
        }
        Cds.EnableControls();
        Cds.First();
    }
};

// The shared data, built by the first call. main makes that call after reading --rows and before
// the benchmarks run, so no benchmark's time includes the generation.
TDados &Dados()
{
    static TDados d;
    return d;
}

// Times the whole path of an export: DoDataSet turns the dataset into a table and Xlsx writes it,
// both inside the loop, so the cost of reading the fields counts in the ratio. The last member of
// each TColunaCampo is true for the status column alone, the one field with an OnGetText handler.
void BM_ExportaXlsx(benchmark::State &state)
{
    TDados &d = Dados();
    QList<Exporta::TColunaCampo> colunas;
    for (const TColunaBench &c : kColunas)
        colunas << Exporta::TColunaCampo{QString::fromUtf8(c.Titulo), QString::fromLatin1(c.Campo), c.Tipo, c.Largura,
                                         std::strcmp(c.Campo, "IDSITUSOLISUP") == 0};
    const QString caminho = d.Dir.filePath(QStringLiteral("exporta.xlsx"));
    for (auto _ : state) {
        const Exporta::TTabela t = Exporta::DoDataSet(&d.Cds, QStringLiteral("Reembolsos"), colunas);
        Exporta::Xlsx(t, caminho);
    }
    state.counters["rows"] = g_rows;
}

// The baseline takes its cells straight from Numeros and Textos. Its options, formats and layout
// are part of the ratio, so a change to what Exporta::Xlsx writes has to be repeated here for the
// comparison to stay fair.
void BM_LibxlsxwriterSozinho(benchmark::State &state)
{
    TDados &d = Dados();
    const QByteArray caminho = QFile::encodeName(d.Dir.filePath(QStringLiteral("base.xlsx")));
    const QByteArray tmp = QFile::encodeName(d.Dir.path());
    std::vector<std::string> titulos;
    for (const TColunaBench &c : kColunas)
        titulos.emplace_back(c.Titulo);
    for (auto _ : state) {
        lxw_workbook_options o{};
        // In constant_memory mode libxlsxwriter keeps one row in memory and flushes it to a
        // temporary file when a later row starts, so cells have to be written in row order, as the
        // loop below does.
        o.constant_memory = LXW_TRUE;
        o.tmpdir = const_cast<char *>(tmp.constData());
        o.use_zip64 = LXW_TRUE;
        lxw_workbook *wb = workbook_new_opt(caminho.constData(), &o);
        lxw_worksheet *ws = workbook_add_worksheet(wb, "Reembolsos");
        lxw_format *cab = workbook_add_format(wb);
        format_set_bold(cab);
        format_set_bg_color(cab, 0xD9D9D9);
        format_set_bottom(cab, LXW_BORDER_THIN);
        lxw_format *data = workbook_add_format(wb);
        format_set_num_format(data, "dd/mm/yyyy");
        lxw_format *dinheiro = workbook_add_format(wb);
        format_set_num_format(dinheiro, "[$R$-416] #,##0.00;-[$R$-416] #,##0.00");
        for (int c = 0; c < kNumColunas; ++c) {
            worksheet_set_column(ws, lxw_col_t(c), lxw_col_t(c), kColunas[c].Largura, nullptr);
            worksheet_write_string(ws, 0, lxw_col_t(c), titulos[size_t(c)].c_str(), cab);
        }
        worksheet_freeze_panes(ws, 1, 0);
        worksheet_autofilter(ws, 0, 0, lxw_row_t(g_rows), lxw_col_t(kNumColunas - 1));
        // Starts again at each iteration and advances once per text cell, matching the order in
        // which TDados pushed the texts.
        size_t texto = 0;
        for (int r = 0; r < g_rows; ++r) {
            for (int c = 0; c < kNumColunas; ++c) {
                const double v = d.Numeros[size_t(r) * kNumColunas + size_t(c)];
                if (kColunas[c].Tipo == Exporta::TTipo::Texto)
                    worksheet_write_string(ws, lxw_row_t(r + 1), lxw_col_t(c), d.Textos[texto++].c_str(), nullptr);
                else if (!std::isnan(v))
                    worksheet_write_number(ws, lxw_row_t(r + 1), lxw_col_t(c), v,
                                           kColunas[c].Tipo == Exporta::TTipo::Data ? data : dinheiro);
            }
        }
        // Closing assembles the xlsx file and frees the workbook with its formats, so it belongs
        // in the timed loop.
        workbook_close(wb);
    }
    state.counters["rows"] = g_rows;
}

void BM_ExportaCsv(benchmark::State &state)
{
    TDados &d = Dados();
    QList<Exporta::TColunaCampo> colunas;
    for (const TColunaBench &c : kColunas)
        colunas << Exporta::TColunaCampo{QString::fromUtf8(c.Titulo), QString::fromLatin1(c.Campo), c.Tipo, c.Largura,
                                         std::strcmp(c.Campo, "IDSITUSOLISUP") == 0};
    const QString caminho = d.Dir.filePath(QStringLiteral("exporta.csv"));
    for (auto _ : state)
        Exporta::Csv(Exporta::DoDataSet(&d.Cds, QStringLiteral("Reembolsos"), colunas), caminho);
    state.counters["rows"] = g_rows;
}

// The function names are also the keys that main looks up in TResumo::Segundos; renaming one
// without the other drops its summary line. MinTime makes the library go on iterating until that
// many seconds have accumulated.
BENCHMARK(BM_LibxlsxwriterSozinho)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ExportaXlsx)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ExportaCsv)->Unit(benchmark::kMillisecond)->MinTime(1.0);

/** Keeps each benchmark's seconds per iteration (the fastest repetition) for the summary. */
class TResumo : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> Segundos;
    void ReportRuns(const std::vector<Run> &reports) override
    {
        for (const Run &r : reports) {
            // Aggregates such as a mean, failed runs and runs without iterations have no time per
            // iteration to keep.
            if (r.run_type != Run::RT_Iteration || r.error_occurred || r.iterations <= 0)
                continue;
            // real_accumulated_time is the wall time of all iterations in seconds, whatever the
            // Unit: 2.4 s over 4 iterations gives 0.6 s.
            const double s = r.real_accumulated_time / double(r.iterations);
            // function_name is the bare name, without the min_time suffix that the full name
            // carries.
            auto it = Segundos.find(r.run_name.function_name);
            if (it == Segundos.end())
                Segundos.emplace(r.run_name.function_name, s);
            else
                it->second = std::min(it->second, s);
        }
        ConsoleReporter::ReportRuns(reports);
    }
};

} // namespace

/** The listing of the dataset's rows (nine text columns, as the screen's) to PDF, timed once. */
void Listagem()
{
    TDados &d = Dados();
    Impressao::TDocumento doc;
    doc.Titulo = QStringLiteral("Reembolso de Suprimento de Valores");
    doc.CodTela = QStringLiteral("KMR02000");
    doc.Rodape = QStringLiteral("Impresso por BENCH");
    QList<TField *> campos;
    QList<Impressao::TColuna> colunas;
    for (const char *c : {"IDSITUSOLISUP", "CDFILISOLI", "NRSOLISUPRI", "NMOPERSOLI", "NMTIPOSUPRI", "NMFANTFORN",
                          "NMOPERAPROV", "VRAPROVADOSUP", "DTCONCPRESTCONT"}) {
        campos << d.Cds.FieldByName(QString::fromLatin1(c));
        colunas << Impressao::TColuna{QString::fromLatin1(c), 11};
    }
    // The row callback sets the display row, reads the nine texts and sets -1 again before
    // returning. It captures campos by reference, which holds because GravaPdf below runs while
    // campos is still alive.
    doc.Tabela(colunas, d.Cds.DisplayRowCount(), [&](int r) {
        d.Cds.SetDisplayRow(r);
        QStringList t;
        for (TField *f : campos)
            t << f->DisplayText();
        d.Cds.SetDisplayRow(-1);
        return t;
    });
    QElapsedTimer total, passo;
    qint64 maior = 0;
    // restart() returns the time since the previous call and begins the next stretch. With calls
    // at 40 and 70 ms and the end at 130 ms, the stretches are 40, 30 and 60 ms; the last one is
    // added after GravaPdf returns, and maior ends at 60.
    doc.Progresso = [&](int, int) {
        maior = std::max(maior, passo.restart());
    };
    total.start();
    passo.start();
    const int paginas = Impressao::GravaPdf(doc, d.Dir.filePath(QStringLiteral("listagem.pdf")));
    maior = std::max(maior, passo.elapsed());
    std::printf("Listing of %d requests to PDF: %d pages in %.1f s; longest stretch without processing events %lld ms "
                "(reported)\n",
                g_rows, paginas, total.elapsed() / 1000.0, qlonglong(maior));
}

int main(int argc, char **argv)
{
    // Has to be set before QApplication is constructed, which reads it; a platform chosen by the
    // user is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The bound i + 1 < argc makes sure a value follows --rows. Both arguments are then removed,
    // as ReportUnrecognizedArguments would refuse them: of {prog, --rows, 10000, X}, {prog, X}
    // remains. A value that is not a number gives 0 from atoi and so one row.
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--rows") == 0) {
            g_rows = std::max(1, std::atoi(argv[i + 1]));
            for (int k = i; k + 2 < argc; ++k)
                argv[k] = argv[k + 2];
            argc -= 2;
            break;
        }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    std::printf("export: %d requests x %d columns\n", g_rows, kNumColunas);
    Dados();
    TResumo resumo;
    benchmark::RunSpecifiedBenchmarks(&resumo);
    benchmark::Shutdown();
    const auto &t = resumo.Segundos;
    const auto base = t.find("BM_LibxlsxwriterSozinho"), xlsx = t.find("BM_ExportaXlsx"), csv = t.find("BM_ExportaCsv");
    // A --benchmark_filter may leave either side out; the ratio is then not printed.
    if (base != t.end() && xlsx != t.end()) {
        const double ratio = xlsx->second / base->second;
        std::printf("\nXLSX export of %d requests: %.0f ms / libxlsxwriter alone %.0f ms = %.2fx (goal: at most 1.5x) %s\n",
                    g_rows, xlsx->second * 1e3, base->second * 1e3, ratio, ratio <= 1.5 ? "met" : "not met");
    }
    if (csv != t.end())
        std::printf("CSV export of %d requests: %.0f ms (reported)\n", g_rows, csv->second * 1e3);
    // Runs whatever the filter chose. Neither its figures nor a missed goal change the exit code.
    Listagem();
    return 0;
}
