// Data packets of the request list (10,000 rows of the 50-field request record): CBOR encoding,
// decoding into a client dataset with its persistent fields, and the same rows through
// QJsonDocument for comparison. After the runs a summary prints rows per second and the ratio
// of the JSON parse to our decode into the dataset.
#include "DataPacket.h"
#include "DataSet.h"
#include "Field.h"
#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <benchmark/benchmark.h>
#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <string>

namespace {

// Shared by the fixture, the items counter and the closing summary, so the rates stay right when
// the number of rows changes.
constexpr int kRows = 10000;

struct FieldSpec {
    const char *name;
    TFieldType type;
    // Length limit for the two text types; 0 for dates and floats, whose field constructors take
    // no size.
    int size;
};

// The request record, in dataset order.
const FieldSpec kRequestFields[] = {
    {"CDFILISOLI", TFieldType::ftString, 4},
    {"NMFILISOLI", TFieldType::ftString, 30},
    {"NRSOLISUPRI", TFieldType::ftString, 10},
    {"CDFILAPROVSOLI", TFieldType::ftString, 4},
    {"NMFILAPROVSOLI", TFieldType::ftString, 30},
    {"IDSITUSOLISUP", TFieldType::ftString, 1},
    {"CDCENTCUST", TFieldType::ftString, 4},
    {"NMCENTCUST", TFieldType::ftString, 40},
    {"IDACERTOSOLISUP", TFieldType::ftString, 1},
    {"CDTIPOSUPRI", TFieldType::ftString, 3},
    {"NMTIPOSUPRI", TFieldType::ftString, 50},
    {"CDOPERSOLI", TFieldType::ftString, 12},
    {"NMOPERSOLI", TFieldType::ftString, 40},
    {"DTSOLISUPRI", TFieldType::ftDateTime, 0},
    {"CDFORNBENEF", TFieldType::ftString, 21},
    {"NMFANTFORN", TFieldType::ftString, 40},
    {"DTINIUTILIZASUP", TFieldType::ftDateTime, 0},
    {"DTFINUTILIZASUP", TFieldType::ftDateTime, 0},
    {"CDOPERAPROV", TFieldType::ftString, 12},
    {"NMOPERAPROV", TFieldType::ftString, 40},
    {"DTAPROVSOLISUP", TFieldType::ftDateTime, 0},
    {"IDFATURASOLISUP", TFieldType::ftString, 1},
    {"CDCLIENTE", TFieldType::ftString, 21},
    {"NMFANTCLIE", TFieldType::ftString, 50},
    {"NRPROPOSFAS", TFieldType::ftString, 20},
    {"NRVERPROPFAS", TFieldType::ftString, 2},
    {"CDTIPOSERV", TFieldType::ftString, 3},
    {"NRSERVPROP", TFieldType::ftString, 3},
    {"VRAPROVADOSUP", TFieldType::ftFloat, 0},
    {"CDBANCDEST", TFieldType::ftString, 3},
    {"CDAGENDEST", TFieldType::ftString, 5},
    {"CDCCORDEST", TFieldType::ftString, 16},
    {"NRSOLISUPPREST", TFieldType::ftString, 10},
    {"NRPRESTACONTA", TFieldType::ftString, 10},
    {"SOLICITANTE", TFieldType::ftFixedChar, 1},
    {"BENEFICIARIO", TFieldType::ftFixedChar, 1},
    {"APROVACAO", TFieldType::ftFixedChar, 1},
    {"DSOBSSOLISUP", TFieldType::ftString, 2000},
    {"NRINSJURFORN", TFieldType::ftString, 20},
    {"NMRAZSOCFORN", TFieldType::ftString, 40},
    {"NRINSJURCLIE", TFieldType::ftString, 20},
    {"NMRAZSOCCLIE", TFieldType::ftString, 50},
    {"IDTPIJURFORN", TFieldType::ftString, 1},
    {"IDREEMBSOLISUPR", TFieldType::ftString, 1},
    {"IDTPRECSOLISUPR", TFieldType::ftString, 1},
    {"DTVENCCONTPG", TFieldType::ftDateTime, 0},
    {"IDORIGSOLISUPRI", TFieldType::ftString, 1},
    {"NRLANCCONTDESP", TFieldType::ftString, 12},
    {"CDEMPRESA", TFieldType::ftString, 2},
    {"DTCONCPRESTCONT", TFieldType::ftDateTime, 0},
};
constexpr int kFieldCount = int(std::size(kRequestFields));
// RequestValues appends its values by position, without names, so a field added to or removed from
// the table needs the same change there. This check covers the table alone, not the list of
// values.
static_assert(kFieldCount == 50);

// Pads with zeros on the left to at least `width` digits: Code(7, 4) gives 0007. A longer number
// is not cut.
QString Code(int v, int width)
{
    return QStringLiteral("%1").arg(v, width, 10, QLatin1Char('0'));
}

// The names hold accented letters, so the encoders and parsers also meet multi-byte UTF-8 text.
// The first entry is the value BM_DecodeIntoDataSet expects in record 0.
const QString kBranches[] = {QStringLiteral("Matriz São Paulo"), QStringLiteral("Filial Campinas"),
                             QStringLiteral("Filial Ribeirão Preto"), QStringLiteral("Filial Belo Horizonte"),
                             QStringLiteral("Filial Porto Alegre"), QStringLiteral("Filial Recife")};
const QString kPeople[] = {QStringLiteral("José da Silva"), QStringLiteral("Maria Aparecida Souza"),
                           QStringLiteral("João Pereira Gonçalves"), QStringLiteral("Ana Lúcia Ferreira"),
                           QStringLiteral("Antônio Carlos Lima"), QStringLiteral("Francisca Araújo")};
const QString kSuppliers[] = {QStringLiteral("Papelaria Central"), QStringLiteral("Auto Posto Avenida"),
                              QStringLiteral("Restaurante Sabor Caseiro"), QStringLiteral("Táxi Rápido"),
                              QStringLiteral("Hotel Estância")};
const QString kCostCentres[] = {QStringLiteral("Administração"), QStringLiteral("Comercial"),
                                QStringLiteral("Logística e Distribuição"), QStringLiteral("Manutenção")};
const QString kTypes[] = {QStringLiteral("Despesas de viagem"), QStringLiteral("Combustível"),
                          QStringLiteral("Material de escritório"), QStringLiteral("Refeições")};
const QString kObservation =
    QStringLiteral("Reembolso referente a despesas de deslocamento para atendimento ao cliente, "
                   "conforme autorização da gerência regional; notas fiscais anexadas. ");

// Computes record k from k alone, so each run measures the same data. The values must come out in
// the order of kRequestFields, and both arms of each branch must append the same number of values;
// otherwise all later fields would shift.
QList<Variant> RequestValues(int k)
{
    const Variant null = Variant::Null();
    // The status cycles with k: 0 gives P, 1 gives A, 2 gives L, 3 gives C, then again from P.
    // Three records in four therefore carry approval data, and one in four the closing data.
    const QString status = QStringLiteral("PALC").mid(k % 4, 1);
    const bool approved = status != QLatin1String("P");
    const bool concluded = status == QLatin1String("C");
    const bool withClient = k % 3 == 0;
    // Dates are whole day numbers that repeat after 700 records. Record 0 falls on 45000, the
    // value checked after the dataset benchmark.
    const double day = 45000.0 + k % 700;
    QList<Variant> v;
    v.reserve(kFieldCount);
    // Code and name of a branch share one index, so they agree: k = 5 gives 0006 with the sixth
    // name, while the approving branch wraps round to 0001 with the first.
    v << Code(1 + k % 6, 4) << kBranches[k % 6] << Code(k + 1, 10) << Code(1 + (k + 1) % 6, 4)
      << kBranches[(k + 1) % 6] << status << Code(100 + k % 4, 4) << kCostCentres[k % 4]
      << QString(k % 2 ? u'S' : u'N') << Code(1 + k % 4, 3) << kTypes[k % 4] << QStringLiteral("OPER%1").arg(k % 6)
      << kPeople[k % 6] << Variant(TDateTime(day)) << Code(12345 + k % 5, 21) << kSuppliers[k % 5]
      << Variant(TDateTime(day + 1)) << Variant(TDateTime(day + 15));
    // Approver code, approver name and approval date: three values in either case.
    if (approved)
        v << QStringLiteral("OPER%1").arg((k + 2) % 6) << kPeople[(k + 2) % 6] << Variant(TDateTime(day + 2));
    else
        v << null << null << null;
    v << QStringLiteral("N");
    // The six client and proposal fields are filled in every third record and null in the others,
    // which gives the packet runs of nulls as well as text.
    if (withClient)
        v << Code(777 + k % 9, 21) << QStringLiteral("Cliente Exemplo %1 Ltda.").arg(k % 9)
          << Code(2024000 + k, 20) << QStringLiteral("01") << QStringLiteral("010") << QStringLiteral("001");
    else
        v << null << null << null << null << null << null;
    v << Variant(double(k % 5000) * 1.37 + 0.25) << QStringLiteral("001") << QStringLiteral("1234")
      << QStringLiteral("12345-6") << null << null << null << null << null;
    // Text length varies on purpose. When k is a multiple of 5 the text is empty; k = 4 repeats
    // the sentence four times and keeps the first 204 characters. The cut never exceeds 1999,
    // within the field's size of 2000.
    v << (k % 10 == 0 ? Variant(QString()) : Variant(kObservation.repeated(k % 5).left(200 + k % 1800)));
    // The plus binds tighter than the stream operator, so the suffix joins the supplier's name
    // before the append and the two remain one value.
    v << QStringLiteral("12.345.678/0001-%1").arg(k % 100, 2, 10, QLatin1Char('0')) << kSuppliers[k % 5] + QStringLiteral(" Ltda.");
    // Uses the same k % 9 as the client's name above, so both name fields of a record hold the
    // same text.
    if (withClient)
        v << QStringLiteral("98.765.432/0001-10") << QStringLiteral("Cliente Exemplo %1 Ltda.").arg(k % 9);
    else
        v << null << null;
    v << QStringLiteral("J") << QString(k % 2 ? u'S' : u'N') << QString(k % 3 ? u'P' : u'D');
    v << (concluded ? Variant(TDateTime(day + 30)) : null) << QStringLiteral("2");
    v << (concluded ? Variant(Code(k, 12)) : null) << QStringLiteral("01");
    v << (concluded ? Variant(TDateTime(day + 31)) : null);
    return v;
}

// Holds one set of rows as a packet and in three encoded forms, so that the benchmarks compare
// formats and not data. The benchmarks get it as const through Data() and share it.
struct Fixture {
    TDataPacket packet;
    QByteArray cbor;
    QByteArray jsonRows;     // {"fields":[...], "rows":[[...], ...]}
    QByteArray jsonObjects;  // [{"CDFILISOLI": ..., ...}, ...]

    // The order matters: the field definitions and rows must be complete before any encoding,
    // because Encode, RowsJson and ObjectsJson all read them from the packet.
    Fixture()
    {
        for (const FieldSpec &f : kRequestFields)
            packet.FieldDefs.append({QString::fromLatin1(f.name), f.type, f.size});
        packet.Rows.reserve(kRows);
        for (int k = 0; k < kRows; ++k)
            packet.Rows.append({TRowStatus::usUnmodified, TRecord::FromValues(RequestValues(k)), {}});
        cbor = packet.Encode();
        jsonRows = QJsonDocument(RowsJson()).toJson(QJsonDocument::Compact);
        jsonObjects = QJsonDocument(ObjectsJson()).toJson(QJsonDocument::Compact);
    }

    // Dates go out as plain numbers, so the JSON side has no date text to parse. 64-bit integers
    // pass through double, which is exact up to 2^53; types not listed become null.
    static QJsonValue Json(const Variant &v)
    {
        switch (v.VarType()) {
        case TVarType::varString: return v.ToString();
        case TVarType::varDouble:
        case TVarType::varDate: return v.ToDouble();
        case TVarType::varInteger:
        case TVarType::varInt64: return double(v.ToInt64());
        case TVarType::varBoolean: return v.ToBool();
        default: return QJsonValue::Null;
        }
    }

    // Names stand once in the header and each row is a bare array, the compact layout.
    // BM_JsonSerialise calls this inside its timed loop, so work added here changes that figure.
    QJsonObject RowsJson() const
    {
        QJsonArray fields;
        for (const TFieldDef &f : packet.FieldDefs)
            fields.append(QJsonArray{f.Name, int(f.DataType), f.Size});
        QJsonArray rows;
        for (const TPacketRow &r : packet.Rows) {
            QJsonArray row;
            for (int i = 0; i < r.Current.Count(); ++i)
                row.append(Json(r.Current.Value(i)));
            rows.append(row);
        }
        return QJsonObject{{QStringLiteral("fields"), fields}, {QStringLiteral("rows"), rows}};
    }

    // Repeats all 50 names in each row, which makes the text larger than the array layout for the
    // same values. Value i takes its name from definition i, so the two lists must stay parallel.
    QJsonArray ObjectsJson() const
    {
        QJsonArray rows;
        for (const TPacketRow &r : packet.Rows) {
            QJsonObject row;
            for (int i = 0; i < r.Current.Count(); ++i)
                row.insert(packet.FieldDefs[i].Name, Json(r.Current.Value(i)));
            rows.append(row);
        }
        return rows;
    }
};

// The static is built on the first call. main asks for the sizes before it runs the benchmarks, so
// the cost of building the rows falls outside the timed loops.
const Fixture &Data()
{
    static const Fixture f;
    return f;
}

// Creates the persistent fields in table order. Each field receives the dataset in its constructor
// and no pointer is kept here. A type without a case is skipped silently, so a new type in
// kRequestFields needs a case of its own.
std::unique_ptr<TClientDataSet> RequestDataSet()
{
    auto cds = std::make_unique<TClientDataSet>(nullptr, QStringLiteral("cdsReembSupri"));
    for (const FieldSpec &f : kRequestFields) {
        const QString name = QString::fromLatin1(f.name);
        switch (f.type) {
        case TFieldType::ftString: new TStringField(cds.get(), name, f.size); break;
        case TFieldType::ftFixedChar: new TStringField(cds.get(), name, f.size, true); break;
        case TFieldType::ftFloat: new TFloatField(cds.get(), name); break;
        case TFieldType::ftDateTime: new TDateTimeField(cds.get(), name); break;
        default: break;
        }
    }
    return cds;
}

// Call it after the timed loop: the library expects the total over all iterations and divides it
// by the time itself.
void SetRows(benchmark::State &state)
{
    state.SetItemsProcessed(state.iterations() * kRows);
}

// The result goes to DoNotOptimize so that the compiler can't drop the call as unused. Throughput
// counts encoded bytes, taken from the fixture's own encoding of the same packet.
void BM_EncodePacket(benchmark::State &state)
{
    const TDataPacket &p = Data().packet;
    for (auto _ : state)
        benchmark::DoNotOptimize(p.Encode());
    state.SetBytesProcessed(state.iterations() * Data().cbor.size());
    SetRows(state);
}
BENCHMARK(BM_EncodePacket)->Unit(benchmark::kMillisecond);

// Stops at the TDataPacket; no client dataset takes part.
void BM_DecodePacket(benchmark::State &state)
{
    const QByteArray &cbor = Data().cbor;
    for (auto _ : state)
        benchmark::DoNotOptimize(TDataPacket::Decode(cbor));
    state.SetBytesProcessed(state.iterations() * cbor.size());
    SetRows(state);
}
BENCHMARK(BM_DecodePacket)->Unit(benchmark::kMillisecond);

// One dataset serves all iterations, so from the second on SetData meets a dataset that is already
// loaded. Creating the fields and wrapping the bytes in a Variant stay outside the timing.
void BM_DecodeIntoDataSet(benchmark::State &state)
{
    const Variant packet(Data().cbor);
    auto cds = RequestDataSet();
    for (auto _ : state) {
        cds->SetData(packet);
        benchmark::DoNotOptimize(cds->RecordCount());
    }
    // The check runs after the timed loop, so it costs nothing in the figure. It compares record 0
    // with what RequestValues(0) produced. On a mismatch the run is marked as an error,
    // SummaryReporter leaves it out, and the summary prints no ratio.
    cds->First();
    if (cds->RecordCount() != kRows
        || cds->FieldByName(QStringLiteral("NMFILISOLI"))->AsString() != kBranches[0]
        || cds->FieldByName(QStringLiteral("DTSOLISUPRI"))->AsDateTime().Value != 45000.0)
        state.SkipWithError("the dataset did not receive the rows as sent");
    state.SetBytesProcessed(state.iterations() * Data().cbor.size());
    SetRows(state);
}
BENCHMARK(BM_DecodeIntoDataSet)->Unit(benchmark::kMillisecond);

// Times the building of the QJsonDocument tree together with writing it as text, since RowsJson
// runs in each iteration.
void BM_JsonSerialise(benchmark::State &state)
{
    const Fixture &f = Data();
    for (auto _ : state)
        benchmark::DoNotOptimize(QJsonDocument(f.RowsJson()).toJson(QJsonDocument::Compact));
    state.SetBytesProcessed(state.iterations() * f.jsonRows.size());
    SetRows(state);
}
BENCHMARK(BM_JsonSerialise)->Unit(benchmark::kMillisecond);

// Ends with the parsed document; no value is moved into a dataset, while the decode it is compared
// with includes that step.
void BM_JsonParse(benchmark::State &state)
{
    const QByteArray &json = Data().jsonRows;
    for (auto _ : state)
        benchmark::DoNotOptimize(QJsonDocument::fromJson(json));
    state.SetBytesProcessed(state.iterations() * json.size());
    SetRows(state);
}
BENCHMARK(BM_JsonParse)->Unit(benchmark::kMillisecond);

void BM_JsonParseObjects(benchmark::State &state)
{
    const QByteArray &json = Data().jsonObjects;
    for (auto _ : state)
        benchmark::DoNotOptimize(QJsonDocument::fromJson(json));
    state.SetBytesProcessed(state.iterations() * json.size());
    SetRows(state);
}
BENCHMARK(BM_JsonParseObjects)->Unit(benchmark::kMillisecond);

/** Shows the runs as usual and keeps each benchmark's seconds per iteration for the summary
 *  (the fastest repetition when --benchmark_repetitions is given: the least disturbed one). */
class SummaryReporter : public benchmark::ConsoleReporter {
public:
    // Keyed by the benchmark's function name and sorted by it, which is also the order of the
    // printed lines.
    std::map<std::string, double> secondsPerRun;

    void ReportRuns(const std::vector<Run> &reports) override
    {
        for (const Run &r : reports) {
            // Aggregates such as mean and median would count the same runs twice, and a failed run
            // has no usable time. Requiring at least one iteration also guards the division below.
            if (r.run_type != Run::RT_Iteration || r.error_occurred || r.iterations <= 0)
                continue;
            // The accumulated time is in seconds over all iterations: 2.5 s in 100 iterations
            // gives 0.025.
            const double s = r.real_accumulated_time / double(r.iterations);
            auto it = secondsPerRun.find(r.run_name.function_name);
            if (it == secondsPerRun.end())
                secondsPerRun.emplace(r.run_name.function_name, s);
            else
                it->second = std::min(it->second, s);
        }
        // The base class still prints the usual console table; without this call the runs would
        // show only in the summary.
        ConsoleReporter::ReportRuns(reports);
    }
};

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Initialize takes the library's own flags out of argv, so whatever is left is unknown and
    // ends the program before the rows are built.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    std::printf("packet: %d rows x %d fields; CBOR %lld bytes, JSON rows %lld bytes, JSON objects %lld bytes\n",
                kRows, kFieldCount, qlonglong(Data().cbor.size()), qlonglong(Data().jsonRows.size()),
                qlonglong(Data().jsonObjects.size()));
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const auto &t = reporter.secondsPerRun;
    std::printf("\nRows per second:\n");
    // A run of 0.02 s per iteration prints as 500000 rows/s and 20.00 ms.
    for (const auto &[name, seconds] : t)
        std::printf("  %-24s %12.0f rows/s  (%.2f ms per %d rows)\n", name.c_str(), kRows / seconds,
                    seconds * 1e3, kRows);
    // A benchmark filter or a failed run can leave either name out of the map, and then no ratio
    // is printed. The names must match the function names exactly.
    const auto parse = t.find("BM_JsonParse"), decode = t.find("BM_DecodeIntoDataSet");
    if (parse != t.end() && decode != t.end()) {
        // Above 1 the decode is faster: 0.06 s against 0.015 s gives 4.00x and meets the goal. A
        // missed goal changes only the text; the exit code remains 0.
        const double ratio = parse->second / decode->second;
        std::printf("JSON parse / decode into dataset: %.2fx (goal: at least 3x) %s\n", ratio,
                    ratio >= 3.0 ? "met" : "MISSED");
        const auto objects = t.find("BM_JsonParseObjects");
        if (objects != t.end())
            std::printf("JSON parse (objects) / decode into dataset: %.2fx\n", objects->second / decode->second);
    }
    return 0;
}
