#pragma once
// Exporta: a table of the screens (a list, the items of a record) written to a spreadsheet (XLSX,
// through libxlsxwriter) or to CSV as spreadsheet programs in Brazil read it.
//
// XLSX: one sheet, the header row in bold, frozen and with an autofilter over the whole table;
// texts as texts (never formulas), dates as dates (dd/mm/aaaa), money as numbers in the R$ format,
// other numbers as numbers; an empty value is an empty cell. Written in constant memory (row by
// row), so a list of any length costs the same memory.
// CSV: UTF-8 with a byte-order mark, ';' between fields, CRLF between rows, comma decimals without
// thousands separators, dates dd/mm/aaaa; a field with ';', a quote or a line break is quoted (inner
// quotes doubled); a text that a spreadsheet would take as a formula (starting with = + - @, a tab
// or a carriage return) is written after an apostrophe, so it stays text.
#include <QList>
#include <QString>
#include <functional>
#include <vector>

class TDataSet;

namespace Exporta {

enum class TTipo { Texto, Data, Dinheiro, Numero };

struct TColuna {
    QString Titulo;
    TTipo Tipo = TTipo::Texto;
    double Largura = 14;   // in characters, for the spreadsheet
};

/** One value: Texto for texts; Numero for the others (a date is the class library's day count);
 *  Vazia for no value. */
struct TCelula {
    QString Texto;
    double Numero = 0;
    bool Vazia = true;
    void SetTexto(const QString &t) { Texto = t; Vazia = t.isEmpty(); }
    void SetNumero(double v) { Numero = v; Vazia = false; }
    void Limpa() { Texto.clear(); Vazia = true; }
};

/** A table to write: the sheet's name, the columns, the number of rows and what fills row `linha`
 *  (the cells come sized to the columns, emptied). */
struct TTabela {
    QString Nome;
    QList<TColuna> Colunas;
    int Linhas = 0;
    std::function<void(int linha, std::vector<TCelula> &celulas)> Leitor;
};

/** A column of a dataset: its field, and for a text column whether the display text (the field's
 *  OnGetText, as the grid shows it) or the stored text is written. Dates and numbers are written
 *  as values; a null field or a zero date is an empty cell. */
struct TColunaCampo {
    QString Titulo;
    QString Campo;
    TTipo Tipo = TTipo::Texto;
    double Largura = 14;
    bool Exibicao = true;
};

/** The rows of `ds` in display order, read without moving it (no scroll events). */
TTabela DoDataSet(TDataSet *ds, const QString &nome, const QList<TColunaCampo> &colunas);

/** Writes the table; throws Exception with the reason when the file cannot be written. */
void Xlsx(const TTabela &tabela, const QString &caminho);
void Csv(const TTabela &tabela, const QString &caminho);

/** The number as the CSV writes it: comma decimals, no grouping (money with two decimals). */
QString NumeroCsv(double valor, TTipo tipo);

} // namespace Exporta
