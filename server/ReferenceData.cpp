/*
 * Moves reference data between semicolon-separated CSV files and the database, in both directions,
 * driven by one list of table descriptions. On import, the files present in the folder are parsed,
 * converted and checked row by row, then the codes they refer to are looked up in the other files
 * and in the database. Findings are gathered as problems, and writing starts only when there are
 * none. Rows are then updated or inserted in the order of the list, so that a referred table comes
 * before the tables that point at it. Export walks the same list and writes one file per table,
 * with the column names as its header.
 */
#include "ReferenceData.h"
#include "Store.h"
#include "SysUtils.h"
#include <QDir>
#include <QFile>
#include <QHash>
#include <QLocale>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <optional>

namespace ReferenceData {

namespace {

// The kind decides how Convert reads a field and how ExportValue writes it back, so a new kind
// needs a case in the first and, unless plain text will do, in the second.
enum class TKind {
    Code,     // adjusted as the screens adjust codes, to Size
    Text,     // trimmed, at most Size characters
    Digits,   // registration numbers: punctuation dropped, digits only
    Letter,   // one of Allowed (upper case)
    Number,   // decimal comma
    Integer,
    Date,
};

// Filled by position in Tables(), so the order of these fields matters: a new one belongs at the
// end, with a default.
struct TColumn {
    const char *Name;
    TKind Kind;
    // Largest length after conversion, and for Code also the width to pad to. Letter, Number,
    // Integer and Date do not look at it.
    int Size = 0;
    // Key columns form the WHERE of the update, the duplicate check within a file and the ORDER BY
    // of the export.
    bool Key = false;
    // An empty field is refused, and the column may not be left out of the header.
    bool Required = false;
    const char *Refers = nullptr;   // table whose key this code must be (single-column keys)
    // One character per accepted value, in upper case because Convert upper-cases the text before
    // comparing. A Letter column must set it, since Convert walks the string to build its message.
    const char *Allowed = nullptr;  // TKind::Letter
};

// Lists of rights and standard items: a file that names an owner (the first column) gives all of
// its rows, so a line taken out of the file is taken out of the database on import; the list of
// who may conclude is given whole.
enum class TListing { None, PerOwner, Whole };

// The order of Columns is also the order of TRowIn::Values. For a PerOwner listing the first
// column must be the owner, as the delete in Import filters on it.
struct TTable {
    const char *File;
    const char *Table;
    QList<TColumn> Columns;
    TListing Listing = TListing::None;
};

// Shorthand that keeps the rows below short; it stands in the Key and Required positions.
constexpr bool K = true;

// The tables in the order they are written: each after the ones it refers to.
const QList<TTable> &Tables()
{
    // Built once and kept for the life of the program, so the TTable pointers held by TFileIn and
    // returned by TableNamed stay valid. ReadFile addresses some columns of FORNECEDOR and
    // PARGERALKMR by position, so reordering those columns means changing it too.
    static const QList<TTable> tables = {
        {"empresas.csv", "EMPRESA", {{"CDEMPRESA", TKind::Code, 2, K, K}, {"NMEMPRESA", TKind::Text, 40, false, K}}},
        {"filiais.csv", "FILIAL",
         {{"CDFILIAL", TKind::Code, 4, K, K}, {"NMFILIAL", TKind::Text, 30, false, K}, {"CDEMPRESA", TKind::Code, 2, false, K, "EMPRESA"}}},
        {"datas-processamento.csv", "DATAPROCFILIAL",
         {{"CDFILIAL", TKind::Code, 4, K, K, "FILIAL"}, {"DTPROCESSO", TKind::Date, 0, false, K}}},
        {"centros-custo.csv", "CENTCUST", {{"CDCENTCUST", TKind::Code, 4, K, K}, {"NMCENTCUST", TKind::Text, 40, false, K}}},
        {"operadores.csv", "OPERADOR",
         {{"CDOPERADOR", TKind::Code, 12, K, K}, {"NMOPERADOR", TKind::Text, 40, false, K}, {"CDFILIAL", TKind::Code, 4, false, false, "FILIAL"}}},
        {"tipos-suprimento.csv", "TIPOSUPRI",
         {{"CDTIPOSUPRI", TKind::Code, 3, K, K},
          {"NMTIPOSUPRI", TKind::Text, 50, false, K},
          {"IDTIPOSUPRI", TKind::Letter, 1, false, K, nullptr, "RA"},
          {"IDACERTOSUPRI", TKind::Letter, 1, false, false, nullptr, "SN"}}},
        {"operadores-tipos.csv", "OPERTIPOSUPRI",
         {{"CDOPERADOR", TKind::Code, 12, K, K, "OPERADOR"}, {"CDTIPOSUPRI", TKind::Code, 3, K, K, "TIPOSUPRI"}}, TListing::PerOwner},
        {"operadores-conclusao.csv", "OPERCONCLREEMB", {{"CDOPERADOR", TKind::Code, 12, K, K, "OPERADOR"}}, TListing::Whole},
        {"fornecedores.csv", "FORNECEDOR",
         {{"CDFORNECED", TKind::Code, 21, K, K},
          {"NRINSJURFORN", TKind::Digits, 20, false, K},
          {"NMRAZSOCFORN", TKind::Text, 40, false, K},
          {"NMFANTFORN", TKind::Text, 40, false, K},
          {"IDTPIJURFORN", TKind::Letter, 1, false, K, nullptr, "FJ"}}},
        {"fornecedores-gerentes.csv", "OPERAPROVSUPRI",
         {{"CDFORNECED", TKind::Code, 21, K, K, "FORNECEDOR"}, {"CDGERENTEAPROV", TKind::Code, 12, K, K, "OPERADOR"}}, TListing::PerOwner},
        {"produtos.csv", "PRODUTO",
         {{"CDPRODUTO", TKind::Code, 10, K, K},
          {"CDARVPROD", TKind::Text, 20, false, K},
          {"NMPRODUTO", TKind::Text, 50, false, K},
          {"SGUNIDADE", TKind::Text, 10}}},
        {"produtos-grupos.csv", "PRSUBGRPROD",
         {{"CDPRODUTO", TKind::Code, 10, K, K, "PRODUTO"}, {"CDGRUPPROD", TKind::Code, 4, K, K}, {"CDSUBGRPROD", TKind::Code, 4, K, K}}, TListing::PerOwner},
        {"tipos-itens-padrao.csv", "PRODTIPOSUPRI",
         {{"CDTIPOSUPRI", TKind::Code, 3, K, K, "TIPOSUPRI"},
          {"CDPRODUTO", TKind::Code, 10, K, K, "PRODUTO"},
          {"VRLIMITEPROD", TKind::Number},
          {"IDREEMBVRPROD", TKind::Letter, 1, false, K, nullptr, "SN"}}, TListing::PerOwner},
        {"parametros-gerais.csv", "PARGERALKMR",
         {{"IDPARGERAL", TKind::Integer, 0, K, K},
          {"CDFILSOLISUP", TKind::Code, 4, false, false, "FILIAL"},
          {"CDGRUPPRODDESP", TKind::Code, 4},
          {"CDSUBGRPRODDESP", TKind::Code, 4}}},
        {"plano-contas.csv", "PLANOCONTA",
         {{"CDEMPRESA", TKind::Code, 2, K, K, "EMPRESA"},
          {"CDCONTA", TKind::Text, 20, K, K},
          {"NMCONTA", TKind::Text, 60, false, K},
          {"IDANALITICA", TKind::Letter, 1, false, K, nullptr, "SN"}}},
        // Accounts are chosen from the chart as written ("3.1.01.001"), not adjusted as codes.
        {"contas-despesa.csv", "PARCTBDESP",
         {{"CDEMPRESA", TKind::Code, 2, K, K, "EMPRESA"}, {"CDPRODUTO", TKind::Code, 10, K, K, "PRODUTO"}, {"CDCONTA", TKind::Text, 20, false, K}}},
        {"contas-reembolso.csv", "PARCTBREEMB", {{"CDEMPRESA", TKind::Code, 2, K, K, "EMPRESA"}, {"CDCONTAREEMB", TKind::Text, 20, false, K}}},
        {"contas-pagar-filiais.csv", "PARCONTAPAGAR",
         {{"CDFILIAL", TKind::Code, 4, K, K, "FILIAL"},
          {"CDTIPODOC", TKind::Code, 3, false, K},
          {"CDCONTADEB", TKind::Text, 20, false, K},
          {"CDCONTACRED", TKind::Text, 20, false, K}}},
    };
    return tables;
}

// Gives null for a name not in the list. Import uses the result directly, so a table named in a
// column's Refers must have its own entry in Tables().
const TTable *TableNamed(const QString &table)
{
    for (const TTable &t : Tables())
        if (table == QLatin1String(t.Table))
            return &t;
    return nullptr;
}

QString Col(const TColumn &c)
{
    return QString::fromLatin1(c.Name);
}

// ---------------------------------------------------------------- CSV

struct TRecordIn {
    // Kept with the record because it cannot be worked out from the record's position: blank lines
    // are skipped and a quoted field may span several lines.
    int Line;
    QStringList Fields;
};

/** Records of `text` with the line each starts on; false with `error` set on an unclosed quote. */
bool ParseCsv(const QString &text, QList<TRecordIn> &out, int &errorLine)
{
    int line = 1, start = 1;
    QStringList fields;
    QString field;
    // `any` tells whether the current record has begun. It stays false after a final line break,
    // so no extra record is made there, and is true after a last line without one, so that line is
    // not lost.
    bool quoted = false, fieldWasQuoted = false, any = false;
    auto endField = [&] {
        // Spaces around an unquoted field are layout and are trimmed; spaces inside quotes are
        // data and are kept.
        fields << (fieldWasQuoted ? field : field.trimmed());
        field.clear();
        fieldWasQuoted = false;
    };
    auto endRecord = [&] {
        endField();
        // A blank line arrives here as one empty field. A line holding only ";" has two empty
        // fields and is kept as a record.
        if (!(fields.size() == 1 && fields[0].isEmpty()))   // blank lines are skipped
            out.append({start, fields});
        fields.clear();
        any = false;
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar ch = text.at(i);
        if (quoted) {
            if (ch == u'"') {
                // Two quotes in a row inside a quoted field stand for one: "a ""b""" is read as a
                // "b". The second is skipped so that it does not close the field.
                if (i + 1 < text.size() && text.at(i + 1) == u'"') {
                    field += u'"';
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                // A line break inside quotes belongs to the field but still counts as a line, so
                // later records report the right number. Carriage returns are dropped, which turns
                // CRLF into LF.
                if (ch == u'\n')
                    ++line;
                if (ch != u'\r')
                    field += ch;
            }
            continue;
        }
        if (!any) {
            start = line;
            any = true;
        }
        // A quote opens a quoted field only when nothing but spaces precedes it, and those spaces
        // are discarded. Further along it is an ordinary character, as in 5" pipe.
        if (ch == u'"' && field.trimmed().isEmpty()) {
            field.clear();
            quoted = fieldWasQuoted = true;
        } else if (ch == u';') {
            endField();
        } else if (ch == u'\n') {
            endRecord();
            // Counted after the record is closed; the next character then takes the new number as
            // the start of its record.
            ++line;
        } else if (ch != u'\r') {
            field += ch;
        }
    }
    // An unclosed quote swallows the rest of the text, so the line where the record began is
    // reported, being closer to the mistake than the last line.
    if (quoted) {
        errorLine = start;
        return false;
    }
    if (any)
        endRecord();
    return true;
}

// Quotes the value when ParseCsv would otherwise split it or trim it: a;"b becomes "a;""b". Outer
// spaces count too, because unquoted fields lose them on reading.
QString CsvField(const QString &v)
{
    if (v.contains(u';') || v.contains(u'"') || v.contains(u'\n') || v.contains(u'\r') || v != v.trimmed()) {
        QString q = v;
        q.replace(QLatin1String("\""), QLatin1String("\"\""));
        return u'"' + q + u'"';
    }
    return v;
}

// ---------------------------------------------------------------- values

QString Ajusta(const QString &code, int width)
{
    // Only codes made wholly of digits are padded: with width 4, "12" becomes "0012" while "A1"
    // stays. A code longer than the width is returned whole, so that Convert can refuse it by its
    // length instead of cutting it.
    static const QRegularExpression digits(QStringLiteral("^[0-9]+$"));
    const QString c = code.trimmed();
    if (digits.match(c).hasMatch() && c.size() < width)
        return c.rightJustified(width, QLatin1Char('0'));
    return c;
}

// Accepts digits with an optional decimal comma, or the same with dots between complete groups of
// three. "1.500,00" gives 1500 and so does "1.500", while "1.5" and "1500.00" match neither
// pattern and are refused rather than guessed at.
std::optional<double> ParseNumber(const QString &text)
{
    static const QRegularExpression plain(QStringLiteral("^-?[0-9]+(,[0-9]+)?$"));
    static const QRegularExpression grouped(QStringLiteral("^-?[0-9]{1,3}(\\.[0-9]{3})+(,[0-9]+)?$"));
    if (!plain.match(text).hasMatch() && !grouped.match(text).hasMatch())
        return std::nullopt;
    QString t = text;
    // The grouping dots must go before the comma becomes a dot; the other way round the decimal
    // point would be removed as well.
    t.remove(u'.').replace(u',', u'.');
    bool ok = false;
    const double v = t.toDouble(&ok);
    return ok ? std::optional<double>(v) : std::nullopt;
}

QString FormatNumber(double v)
{
    return QString::number(v, 'g', QLocale::FloatingPointShortest).replace(u'.', u',');
}

/** The value to store for `text` in column `c`; an empty `reason` when it is valid. */
QVariant Convert(const TColumn &c, const QString &text, const TStore &store, QString &reason)
{
    if (text.isEmpty()) {
        if (c.Required)
            reason = QStringLiteral("valor obrigatório");
        // An empty optional field becomes a null of the column's type, not zero or an empty text,
        // so it can be bound as NULL.
        return c.Kind == TKind::Number ? QVariant(QMetaType(QMetaType::Double))
             : c.Kind == TKind::Integer ? QVariant(QMetaType(QMetaType::Int))
                                        : QVariant(QMetaType(QMetaType::QString));
    }
    // Some cases return a value even when they set `reason`, so the caller must judge by `reason`
    // and not by the result.
    switch (c.Kind) {
    case TKind::Code:
    case TKind::Text: {
        // The length is measured on the adjusted code, which is also the value shown in the
        // message.
        const QString v = c.Kind == TKind::Code ? Ajusta(text, c.Size) : text;
        if (v.size() > c.Size)
            reason = QStringLiteral("\"%1\" tem %2 caracteres; o máximo é %3").arg(v).arg(v.size()).arg(c.Size);
        return v;
    }
    case TKind::Digits: {
        QString v = text;
        // Spaces, dots, slashes and hyphens are dropped, so "000.111.222-33" is stored as 11
        // digits. The length and duplicate checks in ReadFile therefore compare digits, however
        // the number was typed.
        v.remove(QRegularExpression(QStringLiteral("[\\s./-]")));
        static const QRegularExpression digits(QStringLiteral("^[0-9]+$"));
        if (!digits.match(v).hasMatch())
            reason = QStringLiteral("\"%1\" não é um número de inscrição (só dígitos, com ou sem pontuação)").arg(text);
        else if (v.size() > c.Size)
            reason = QStringLiteral("\"%1\" tem %2 dígitos; o máximo é %3").arg(text).arg(v.size()).arg(c.Size);
        return v;
    }
    case TKind::Letter: {
        const QString v = text.toUpper();
        if (v.size() != 1 || !QString::fromLatin1(c.Allowed).contains(v)) {
            QStringList allowed;
            for (const char *a = c.Allowed; *a; ++a)
                allowed << QString(QLatin1Char(*a));
            reason = QStringLiteral("\"%1\" não é um dos valores aceitos (%2)").arg(text, allowed.join(QLatin1String(", ")));
        }
        return v;
    }
    case TKind::Number: {
        const auto v = ParseNumber(text);
        if (!v) {
            reason = QStringLiteral("\"%1\" não é um número (vírgula decimal, por exemplo 1500,00 ou 1.500,00)").arg(text);
            return {};
        }
        return *v;
    }
    case TKind::Integer: {
        bool ok = false;
        const int v = text.toInt(&ok);
        if (!ok)
            reason = QStringLiteral("\"%1\" não é um número inteiro").arg(text);
        return v;
    }
    case TKind::Date: {
        // The day-first form is the one Export writes; the ISO form is tried only when the first
        // does not give a valid date.
        QDate d = QDate::fromString(text, QStringLiteral("dd/MM/yyyy"));
        if (!d.isValid())
            d = QDate::fromString(text, QStringLiteral("yyyy-MM-dd"));
        if (!d.isValid()) {
            reason = QStringLiteral("\"%1\" não é uma data (dd/mm/aaaa)").arg(text);
            return {};
        }
        return store.DateParam(d);
    }
    }
    return {};
}

// A null is written as an empty field, which Convert reads back as a null. Kinds without a case of
// their own are stored as text and go out as they are.
QString ExportValue(const TColumn &c, const QVariant &v)
{
    if (v.isNull())
        return {};
    switch (c.Kind) {
    case TKind::Number: return FormatNumber(v.toDouble());
    case TKind::Integer: return QString::number(v.toInt());
    case TKind::Date: {
        const QDate d = TStore::ToQDate(v);
        return d.isValid() ? d.toString(QStringLiteral("dd/MM/yyyy")) : QString();
    }
    default: return TStore::ToText(v);
    }
}

// ---------------------------------------------------------------- import

struct TRowIn {
    // Carried along so that the reference check and a refusal by the database can still name the
    // line in the file.
    int Line;
    QVariantList Values;   // in the table's column order
};

struct TFileIn {
    const TTable *Table;
    // Only rows that passed the checks of ReadFile.
    QList<TRowIn> Rows;
    QSet<QString> Keys;    // the single-column keys it holds (for references)
};

// Works on converted values, so "7" and "007" give the same key in a three-character code column.
// With a single key column the result is the bare code, which is what lets TFileIn::Keys be
// compared with referring values.
QString KeyText(const TTable &t, const QVariantList &values)
{
    QStringList parts;
    for (int i = 0; i < t.Columns.size(); ++i)
        if (t.Columns[i].Key)
            parts << values[i].toString();
    return parts.join(QLatin1String(" / "));
}

QString KeyNames(const TTable &t)
{
    QStringList parts;
    for (const TColumn &c : t.Columns)
        if (c.Key)
            parts << Col(c);
    return parts.join(QLatin1String(", "));
}

// Trouble with the file as a whole (reading, encoding, quotes, header) ends the work on it, since
// the rows would only yield misleading messages. Trouble in a row is noted, the row is left out
// and reading goes on, so one run reports as much as possible.
void ReadFile(const TTable &t, const QString &path, const TStore &store, TFileIn &in, QList<TProblem> &problems)
{
    const QString file = QString::fromLatin1(t.File);
    auto problem = [&](int line, const QString &column, const QString &reason) { problems.append({file, line, column, reason}); };
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        problem(0, {}, QStringLiteral("não foi possível ler o arquivo: %1").arg(f.errorString()));
        return;
    }
    QByteArray bytes = f.readAll();
    // Removed first, so that the byte order mark plays no part in the round-trip comparison below
    // nor in the name of the first column.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    // Invalid UTF-8 (a file saved as Latin-1, say) does not survive the round trip: the bytes are
    // replaced on the way in.
    const QString text = QString::fromUtf8(bytes);
    if (text.toUtf8() != bytes) {
        // The byte of a line break never occurs inside a multi-byte UTF-8 character, so this split
        // cuts none in two. Only the first bad line is reported, because the remedy is to save the
        // whole file again.
        const QList<QByteArray> lines = bytes.split('\n');
        for (int i = 0; i < lines.size(); ++i) {
            if (QString::fromUtf8(lines[i]).toUtf8() != lines[i]) {
                problem(i + 1, {}, QStringLiteral("o texto não está em UTF-8 (salve o arquivo como CSV UTF-8)"));
                break;
            }
        }
        return;
    }
    QList<TRecordIn> records;
    int openLine = 0;
    if (!ParseCsv(text, records, openLine)) {
        problem(openLine, {}, QStringLiteral("aspas abertas e não fechadas"));
        return;
    }
    if (records.isEmpty()) {
        problem(1, {}, QStringLiteral("falta a linha de cabeçalho com os nomes das colunas"));
        return;
    }
    // Header: every column of the table by name, in any order.
    const QStringList header = records.first().Fields;
    // Position in the file of each table column, or -1 while it has not been found. Through it the
    // rows are put in table order, whatever order the file uses.
    QList<int> where(t.Columns.size(), -1);
    bool headerOk = true;
    for (int h = 0; h < header.size(); ++h) {
        const QString name = header[h].trimmed().toUpper();
        int found = -1;
        for (int c = 0; c < t.Columns.size(); ++c)
            if (name == QLatin1String(t.Columns[c].Name))
                found = c;
        if (found < 0) {
            QStringList names;
            for (const TColumn &c : t.Columns)
                names << Col(c);
            problem(1, header[h], QStringLiteral("coluna desconhecida (as colunas são %1)").arg(names.join(QLatin1String(", "))));
            headerOk = false;
        } else if (where[found] >= 0) {
            problem(1, name, QStringLiteral("coluna repetida"));
            headerOk = false;
        } else {
            where[found] = h;
        }
    }
    for (int c = 0; c < t.Columns.size(); ++c) {
        // An optional column may be missing. Its value is then read as empty, and the update in
        // Import writes that null to the rows it matches.
        if (where[c] < 0 && (t.Columns[c].Required || t.Columns[c].Key)) {
            problem(1, Col(t.Columns[c]), QStringLiteral("falta a coluna no cabeçalho"));
            headerOk = false;
        }
    }
    if (!headerOk)
        return;

    // Both maps hold the line where a value first appeared, so that a repetition can point back to
    // it.
    QHash<QString, int> keysSeen;
    QHash<QString, int> uniqueSeen;   // supplier registrations, product tree codes
    for (qsizetype r = 1; r < records.size(); ++r) {
        const TRecordIn &rec = records[r];
        // A ';' too many or too few shifts the fields after it, so nothing in such a row is
        // converted.
        if (rec.Fields.size() != header.size()) {
            problem(rec.Line, {}, QStringLiteral("a linha tem %1 campos e o cabeçalho %2 (confira os ';')").arg(rec.Fields.size()).arg(header.size()));
            continue;
        }
        TRowIn row{rec.Line, {}};
        bool ok = true;
        // The columns are all converted before the row is given up, so that one pass shows each
        // wrong field in it.
        for (int c = 0; c < t.Columns.size(); ++c) {
            QString reason;
            const QString text = where[c] >= 0 ? rec.Fields[where[c]] : QString();
            row.Values << Convert(t.Columns[c], text, store, reason);
            if (!reason.isEmpty()) {
                problem(rec.Line, Col(t.Columns[c]), reason);
                ok = false;
            }
        }
        if (!ok)
            continue;
        // Together with the duplicate key check below, this limits the file to a single row.
        if (QLatin1String(t.Table) == QLatin1String("PARGERALKMR") && row.Values[0].toInt() != 1) {
            problem(rec.Line, QStringLiteral("IDPARGERAL"), QStringLiteral("os parâmetros gerais são uma só linha, com IDPARGERAL 1"));
            continue;
        }
        // Positions 1 and 4 are NRINSJURFORN and IDTPIJURFORN in Tables(). Convert has already
        // limited the letter to F or J, so whatever is not F needs 14 digits: an F with 14 digits
        // is refused, as is a J with 11.
        if (QLatin1String(t.Table) == QLatin1String("FORNECEDOR")) {
            const QString nr = row.Values[1].toString(), kind = row.Values[4].toString();
            const int want = kind == QLatin1String("F") ? 11 : 14;
            if (nr.size() != want) {
                problem(rec.Line, QStringLiteral("NRINSJURFORN"),
                        QStringLiteral("%1 tem %2 dígitos; %3 tem %4").arg(nr).arg(nr.size())
                            .arg(kind == QLatin1String("F") ? QStringLiteral("um CPF (pessoa física, F)") : QStringLiteral("um CNPJ (pessoa jurídica, J)"))
                            .arg(want));
                continue;
            }
        }
        const QString key = KeyText(t, row.Values);
        if (const auto seen = keysSeen.constFind(key); seen != keysSeen.cend()) {
            problem(rec.Line, KeyNames(t), QStringLiteral("chave %1 repetida (já na linha %2)").arg(key).arg(*seen));
            continue;
        }
        keysSeen.insert(key, rec.Line);
        for (int c = 0; c < t.Columns.size(); ++c) {
            const QString name = Col(t.Columns[c]);
            if (name != QLatin1String("NRINSJURFORN") && name != QLatin1String("CDARVPROD"))
                continue;
            // The column name is part of the entry, so equal values in different columns would not
            // clash. Only repetitions within this file are seen here.
            const QString v = name + u'=' + row.Values[c].toString();
            if (const auto seen = uniqueSeen.constFind(v); seen != uniqueSeen.cend()) {
                problem(rec.Line, name, QStringLiteral("\"%1\" repetido (já na linha %2)").arg(row.Values[c].toString()).arg(*seen));
                ok = false;
            } else {
                uniqueSeen.insert(v, rec.Line);
            }
        }
        if (!ok)
            continue;
        int keyColumns = 0;
        for (const TColumn &c : t.Columns)
            keyColumns += c.Key ? 1 : 0;
        // References are to single-column keys, so a composite key would be of no use here. A
        // refused row never reaches this point, so rows in other files that refer to it are
        // reported too unless the database already has the code.
        if (keyColumns == 1)
            in.Keys.insert(key);
        in.Rows.append(row);
    }
}

// Keeps the last key column it finds, so it suits only tables with a single-column key, as those
// named in Refers are. A failed query is thrown, not listed as a problem, because no file is to
// blame for it.
QSet<QString> DatabaseKeys(QSqlDatabase &db, const TTable &t)
{
    QString key;
    for (const TColumn &c : t.Columns)
        if (c.Key)
            key = Col(c);
    QSet<QString> out;
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SELECT %1 FROM %2").arg(key, QString::fromLatin1(t.Table))))
        throw Exception(QStringLiteral("Não foi possível ler %1: %2").arg(QString::fromLatin1(t.Table), q.lastError().text()));
    while (q.next())
        out.insert(TStore::ToText(q.value(0)));
    return out;
}

// The name shown to the user for a referred table; a table not listed here is shown under its
// database name.
QString What(const char *table)
{
    static const QHash<QString, QString> names = {
        {QStringLiteral("EMPRESA"), QStringLiteral("empresa")},       {QStringLiteral("FILIAL"), QStringLiteral("filial")},
        {QStringLiteral("OPERADOR"), QStringLiteral("operador")},     {QStringLiteral("TIPOSUPRI"), QStringLiteral("tipo de suprimento")},
        {QStringLiteral("FORNECEDOR"), QStringLiteral("fornecedor")}, {QStringLiteral("PRODUTO"), QStringLiteral("produto")},
    };
    return names.value(QString::fromLatin1(table), QString::fromLatin1(table));
}

} // namespace

QString TProblem::ToString() const
{
    QString s = File;
    if (Line > 0)
        s += u':' + QString::number(Line);
    s += QLatin1String(": ");
    if (!Column.isEmpty())
        s += Column + QLatin1String(": ");
    return s + Reason;
}

// Follows the order of Tables(), which Import also uses to sort the problems.
QStringList FileNames()
{
    QStringList out;
    for (const TTable &t : Tables())
        out << QString::fromLatin1(t.File);
    return out;
}

// An empty result means that the import was carried out; otherwise the list says why it was not.
// Failures that cannot be tied to a row of a file, such as a lost query, leave as exceptions.
QList<TProblem> Import(const TServerConfig &config, const QString &dirPath, int *rowsWritten)
{
    if (rowsWritten)
        *rowsWritten = 0;
    QList<TProblem> problems;
    const QDir dir(dirPath);
    if (!dir.exists())
        return {{dirPath, 0, {}, QStringLiteral("a pasta não existe")}};
    const QStringList known = FileNames();
    // Names are compared exactly, including case. Without this a misspelt file name would simply
    // be passed over and its data would seem imported.
    for (const QString &name : dir.entryList({QStringLiteral("*.csv"), QStringLiteral("*.CSV")}, QDir::Files))
        if (!known.contains(name))
            problems.append({name, 0, {}, QStringLiteral("arquivo desconhecido (os arquivos são %1)").arg(known.join(QLatin1String(", ")))});

    TStore store(config);
    QList<TFileIn> files;
    for (const TTable &t : Tables()) {
        const QString path = dir.filePath(QString::fromLatin1(t.File));
        // Files may be left out: their tables are not touched, and codes in them are looked up in
        // the database alone.
        if (!QFile::exists(path))
            continue;
        files.append({&t, {}, {}});
        ReadFile(t, path, store, files.last(), problems);
    }
    // When the folder holds only unknown files, those problems are returned further down instead
    // of this more general message.
    if (files.isEmpty() && problems.isEmpty())
        return {{dirPath, 0, {}, QStringLiteral("nenhum arquivo de dados de referência na pasta (%1)").arg(known.join(QLatin1String(", ")))}};

    // Codes referred to: in the files being read or already in the database.
    QSqlDatabase db = store.Db();
    // Filled on first need, so that a table referred to by several columns is queried once.
    QHash<QString, QSet<QString>> databaseKeys;
    for (const TFileIn &in : files) {
        for (int c = 0; c < in.Table->Columns.size(); ++c) {
            const TColumn &col = in.Table->Columns[c];
            if (!col.Refers)
                continue;
            const QString target = QString::fromLatin1(col.Refers);
            const TFileIn *targetFile = nullptr;
            for (const TFileIn &other : files)
                if (target == QLatin1String(other.Table->Table))
                    targetFile = &other;
            if (!databaseKeys.contains(target))
                databaseKeys.insert(target, DatabaseKeys(db, *TableNamed(target)));
            for (const TRowIn &row : in.Rows) {
                const QString v = row.Values[c].toString();
                // An empty value here is an optional reference left blank, since required ones
                // were refused by Convert. A code found only in the file is enough, because
                // Tables() puts the referred table first in the writing.
                if (v.isEmpty() || databaseKeys[target].contains(v) || (targetFile && targetFile->Keys.contains(v)))
                    continue;
                const QString targetName = QString::fromLatin1(TableNamed(target)->File);
                problems.append({QString::fromLatin1(in.Table->File), row.Line, Col(col),
                                 QStringLiteral("%1 %2 não consta em %3 nem no banco de dados").arg(What(col.Refers), v, targetName)});
            }
        }
    }
    // Reference problems were added after those of the reading, so sorting brings them together by
    // file and line. Unknown files have index -1 and come first.
    std::sort(problems.begin(), problems.end(), [&](const TProblem &a, const TProblem &b) {
        const qsizetype fa = known.indexOf(a.File), fb = known.indexOf(b.File);
        return fa != fb ? fa < fb : a.Line < b.Line;
    });
    if (!problems.isEmpty())
        return problems;

    int written = 0;
    std::optional<TProblem> refused;   // the row the database refused (a rule the checks above do not know)
    try {
    store.DriverWrite([&](QSqlDatabase &wdb) {
        // Set inside the callback, so the count would start afresh if the callback were run again.
        written = 0;
        for (const TFileIn &in : files) {
            const TTable &t = *in.Table;
            QStringList keyCols, setCols, allCols, marks;
            for (const TColumn &c : t.Columns) {
                (c.Key ? keyCols : setCols) << Col(c) + QLatin1String(" = ?");
                allCols << Col(c);
                marks << QStringLiteral("?");
            }
            const QString table = QString::fromLatin1(t.Table);
            QSqlQuery update(wdb), exists(wdb), insert(wdb);
            // Old rows are deleted before the new ones go in. If an operator has types 001 and 003
            // stored and the file gives 001 and 002, all of that operator's rows go and two are
            // inserted, so 003 disappears. Owners not named in the file keep their rows. A Whole
            // list with only a header empties its table.
            if (t.Listing != TListing::None) {
                QSet<QString> owners;
                for (const TRowIn &row : in.Rows)
                    owners.insert(row.Values[0].toString());
                QSqlQuery remove(wdb);
                if (t.Listing == TListing::Whole) {
                    if (!remove.exec(QStringLiteral("DELETE FROM %1").arg(table)))
                        throw Exception(remove.lastError().text());
                } else {
                    remove.prepare(QStringLiteral("DELETE FROM %1 WHERE %2 = ?").arg(table, Col(t.Columns[0])));
                    for (const QString &owner : owners) {
                        remove.addBindValue(owner);
                        if (!remove.exec())
                            throw Exception(remove.lastError().text());
                    }
                }
            }
            // Tables made only of key columns have nothing to set, so an UPDATE would be invalid
            // SQL; for them the SELECT below tells whether the row is there.
            if (!setCols.isEmpty())
                update.prepare(QStringLiteral("UPDATE %1 SET %2 WHERE %3").arg(table, setCols.join(QLatin1String(", ")), keyCols.join(QLatin1String(" AND "))));
            exists.prepare(QStringLiteral("SELECT 1 FROM %1 WHERE %2").arg(table, keyCols.join(QLatin1String(" AND "))));
            insert.prepare(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)").arg(table, allCols.join(QLatin1String(", ")), marks.join(QLatin1String(", "))));
            for (const TRowIn &row : in.Rows) {
                // Notes the file and line in `refused` before throwing. The exception ends the
                // write, and the catch below turns the note into a returned problem.
                auto fail = [&](QSqlQuery &q) {
                    refused = TProblem{QString::fromLatin1(t.File), row.Line, {},
                                       QStringLiteral("o banco de dados recusou a linha: %1").arg(q.lastError().text())};
                    throw Exception(refused->ToString());
                };
                QVariantList keys, sets;
                for (int c = 0; c < t.Columns.size(); ++c)
                    (t.Columns[c].Key ? keys : sets) << row.Values[c];
                bool found = false;
                if (!setCols.isEmpty()) {
                    // Values are bound by position: first those of the SET clause, then those of
                    // the WHERE, in the order in which the statement was built.
                    for (const QVariant &v : sets + keys)
                        update.addBindValue(v);
                    if (!update.exec())
                        fail(update);
                    // No affected row is taken to mean that the key is new, which sends the row to
                    // the insert. This needs a driver that counts a matched row even when its
                    // values do not change.
                    found = update.numRowsAffected() > 0;
                } else {
                    for (const QVariant &v : keys)
                        exists.addBindValue(v);
                    if (!exists.exec())
                        fail(exists);
                    found = exists.next();
                    // Frees the result set so that the prepared statement can be run again for the
                    // next row.
                    exists.finish();
                }
                if (!found) {
                    for (const QVariant &v : row.Values)
                        insert.addBindValue(v);
                    if (!insert.exec())
                        fail(insert);
                }
                // Counts rows handled, including those that were already there and needed no
                // insert.
                ++written;
            }
        }
    });
    } catch (const Exception &) {
        // With no row noted, the failure came from elsewhere, such as a DELETE, and is left to the
        // caller.
        if (!refused)
            throw;
        return {*refused};
    }
    if (rowsWritten)
        *rowsWritten = written;
    return {};
}

// Returns the number of data rows written over all files, headers not counted. An empty table
// still gets a file with its header.
int Export(const TServerConfig &config, const QString &dirPath)
{
    if (!QDir().mkpath(dirPath))
        throw Exception(QStringLiteral("Não foi possível criar a pasta %1.").arg(dirPath));
    const QDir dir(dirPath);
    TStore store(config);
    int rows = 0;
    store.DriverRead([&](QSqlDatabase &db) {
        for (const TTable &t : Tables()) {
            QStringList cols, keys;
            for (const TColumn &c : t.Columns) {
                cols << Col(c);
                if (c.Key)
                    keys << Col(c);
            }
            QSqlQuery q(db);
            // Sorting by the key makes the row order repeatable, so that exports taken at
            // different times can be compared line by line.
            if (!q.exec(QStringLiteral("SELECT %1 FROM %2 ORDER BY %3").arg(cols.join(QLatin1String(", ")), QString::fromLatin1(t.Table),
                                                                             keys.join(QLatin1String(", ")))))
                throw Exception(QStringLiteral("Não foi possível ler %1: %2").arg(QString::fromLatin1(t.Table), q.lastError().text()));
            QString text = cols.join(u';') + u'\n';
            while (q.next()) {
                QStringList fields;
                for (int c = 0; c < t.Columns.size(); ++c)
                    fields << CsvField(ExportValue(t.Columns[c], q.value(c)));
                text += fields.join(u';') + u'\n';
                ++rows;
            }
            // QSaveFile writes to a temporary file and replaces the target only on commit, so a
            // failure leaves the earlier version of this file whole. Files of tables already
            // exported have been replaced by then.
            QSaveFile f(dir.filePath(QString::fromLatin1(t.File)));
            // The result of commit must be checked as well, because an error in flushing to disk
            // may show only there.
            if (!f.open(QIODevice::WriteOnly) || f.write(text.toUtf8()) < 0 || !f.commit())
                throw Exception(QStringLiteral("Não foi possível gravar %1: %2").arg(f.fileName(), f.errorString()));
        }
    });
    return rows;
}

} // namespace ReferenceData
