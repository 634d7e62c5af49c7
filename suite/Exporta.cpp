/*
 * Turns a dataset into a table description and writes such a table as XLSX or CSV. DoDataSet
 * resolves the fields once and packs them into a row reader; Xlsx and Csv then pull the rows, from
 * 0 up to Linhas, through that reader into one reused vector of cells, emptied before each row.
 * Since rows are read while the file is being written, the dataset and its fields must outlive the
 * table. Both writers build the result under a temporary name and put it in place at the end, and
 * throw Exception for the failures they detect.
 */
#include "Exporta.h"

#include "DataSet.h"
#include "DateTime.h"
#include "Field.h"
#include "SysUtils.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryDir>

#include <xlsxwriter.h>

#include <cmath>

namespace Exporta {

namespace {

/** Excel's sheet names: at most 31 characters, none of []:*?/\ . */
QString nomeDePlanilha(const QString &nome)
{
    // An empty name becomes "Planilha", and "Vendas 01/02" becomes "Vendas 01_02". Each forbidden
    // character is swapped for one other, so the length changes only in the final cut to 31.
    QString n = nome.isEmpty() ? QStringLiteral("Planilha") : nome;
    for (QChar &c : n)
        if (QStringLiteral("[]:*?/\\").contains(c))
            c = QLatin1Char('_');
    return n.left(31);
}

// Zero means "no value" for a date only; a number or an amount of 0 is still written.
bool valorVazio(const TField *f, TTipo tipo)
{
    if (f->IsNull())
        return true;
    return tipo == TTipo::Data && f->AsDateTime().IsZero();
}

} // namespace

TTabela DoDataSet(TDataSet *ds, const QString &nome, const QList<TColunaCampo> &colunas)
{
    TTabela t;
    t.Nome = nome;
    QList<TField *> campos;
    QList<TColunaCampo> cols;
    for (const TColunaCampo &c : colunas) {
        TField *f = ds ? ds->FindField(c.Campo) : nullptr;
        // An unknown field stops the export here, before any file is created. A null dataset also
        // ends here as soon as one column is asked for.
        if (!f)
            throw Exception(QStringLiteral("Campo %1 não encontrado para a exportação.").arg(c.Campo));
        campos << f;
        cols << c;
        t.Colunas << TColuna{c.Titulo, c.Tipo, c.Largura};
    }
    // A null or closed dataset gives 0 rows, so the writers never call the reader and its
    // unchecked use of ds is not reached.
    t.Linhas = ds && ds->Active() ? ds->DisplayRowCount() : 0;
    // The captures are copies because the reader runs after this function has returned. Index c
    // means the same column in campos, cols, t.Colunas and celulas.
    t.Leitor = [ds, campos, cols](int linha, std::vector<TCelula> &celulas) {
        // The fields are read at display row linha until the -1 below ends that, once for each
        // row.
        ds->SetDisplayRow(linha);
        for (int c = 0; c < campos.size(); ++c) {
            const TField *f = campos.at(c);
            TCelula &cel = celulas[size_t(c)];
            switch (cols.at(c).Tipo) {
            case TTipo::Texto:
                // No test for empty is needed here: SetTexto marks the cell as Vazia when the text
                // is empty.
                cel.SetTexto(cols.at(c).Exibicao ? f->DisplayText() : f->AsString());
                break;
            case TTipo::Data:
                if (valorVazio(f, TTipo::Data))
                    cel.Limpa();
                else
                    cel.SetNumero(f->AsDateTime().Value);
                break;
            case TTipo::Dinheiro:
            case TTipo::Numero:
                if (valorVazio(f, cols.at(c).Tipo))
                    cel.Limpa();
                else
                    cel.SetNumero(f->AsFloat());
                break;
            }
        }
        ds->SetDisplayRow(-1);
    };
    return t;
}

void Xlsx(const TTabela &tabela, const QString &caminho)
{
    // libxlsxwriter writes the file itself; it writes a temporary name in the same folder first,
    // so a failed export never leaves half a spreadsheet under the name the operator chose.
    const QFileInfo destino(caminho);
    // For "lista.xlsx" and process 812 the name is ".lista.xlsx.812.tmp". Staying in the target
    // folder keeps the final rename within one file system.
    const QString temporario = destino.absoluteDir().filePath(
        QStringLiteral(".%1.%2.tmp").arg(destino.fileName()).arg(QCoreApplication::applicationPid()));
    QTemporaryDir area;   // libxlsxwriter's own scratch files
    const QByteArray caminhoTmp = QFile::encodeName(temporario);
    const QByteArray areaTmp = QFile::encodeName(area.path());
    lxw_workbook_options opcoes{};
    // In this mode a row is flushed once a later one is started, so cells must be written from the
    // top row down, as the loops below do.
    opcoes.constant_memory = LXW_TRUE;
    // The option holds a raw pointer into areaTmp, which is why the encoded path is kept in a
    // named variable. Without a scratch folder, nullptr leaves the choice to the library.
    opcoes.tmpdir = area.isValid() ? const_cast<char *>(areaTmp.constData()) : nullptr;
    opcoes.use_zip64 = LXW_TRUE;
    lxw_workbook *wb = workbook_new_opt(caminhoTmp.constData(), &opcoes);
    if (!wb)
        throw Exception(QStringLiteral("Não foi possível criar a planilha %1.").arg(caminho));
    lxw_worksheet *ws = workbook_add_worksheet(wb, nomeDePlanilha(tabela.Nome).toUtf8().constData());
    lxw_format *cabecalho = workbook_add_format(wb);
    format_set_bold(cabecalho);
    format_set_bg_color(cabecalho, 0xD9D9D9);
    format_set_bottom(cabecalho, LXW_BORDER_THIN);
    lxw_format *data = workbook_add_format(wb);
    format_set_num_format(data, "dd/mm/yyyy");
    lxw_format *dinheiro = workbook_add_format(wb);
    format_set_num_format(dinheiro, "[$R$-416] #,##0.00;-[$R$-416] #,##0.00");
    lxw_format *numero = workbook_add_format(wb);
    format_set_num_format(numero, "#,##0.###");

    const int ncol = int(tabela.Colunas.size());
    for (int c = 0; c < ncol; ++c) {
        worksheet_set_column(ws, lxw_col_t(c), lxw_col_t(c), tabela.Colunas.at(c).Largura, nullptr);
        worksheet_write_string(ws, 0, lxw_col_t(c), tabela.Colunas.at(c).Titulo.toUtf8().constData(), cabecalho);
    }
    worksheet_freeze_panes(ws, 1, 0);
    // The header is row 0 and data row r goes to r + 1, so Linhas is also the index of the last
    // row: 3 records give the range 0 to 3.
    if (ncol > 0)
        worksheet_autofilter(ws, 0, 0, lxw_row_t(std::max(0, tabela.Linhas)), lxw_col_t(ncol - 1));

    std::vector<TCelula> celulas{size_t(ncol), TCelula{}};
    QByteArray utf8;
    lxw_error erro = LXW_NO_ERROR;
    // Both loops stop at the first error, for instance a row beyond the sheet's limit or a text
    // too long for a cell.
    for (int r = 0; r < tabela.Linhas && erro == LXW_NO_ERROR; ++r) {
        for (TCelula &c : celulas)
            c.Limpa();
        tabela.Leitor(r, celulas);
        const lxw_row_t linha = lxw_row_t(r + 1);
        for (int c = 0; c < ncol && erro == LXW_NO_ERROR; ++c) {
            const TCelula &cel = celulas[size_t(c)];
            if (cel.Vazia)
                continue;
            switch (tabela.Colunas.at(c).Tipo) {
            case TTipo::Texto:
                utf8 = cel.Texto.toUtf8();
                erro = worksheet_write_string(ws, linha, lxw_col_t(c), utf8.constData(), nullptr);
                break;
            case TTipo::Data:
                // The day count is stored unchanged; the cell format alone makes it show as a
                // date.
                erro = worksheet_write_number(ws, linha, lxw_col_t(c), cel.Numero, data);
                break;
            case TTipo::Dinheiro:
                erro = worksheet_write_number(ws, linha, lxw_col_t(c), cel.Numero, dinheiro);
                break;
            case TTipo::Numero:
                erro = worksheet_write_number(ws, linha, lxw_col_t(c), cel.Numero, numero);
                break;
            }
        }
    }
    // Closing writes the file and frees the workbook, so it runs even after a failed cell. The
    // earlier error, if there is one, is the one reported.
    const lxw_error fim = workbook_close(wb);
    if (erro == LXW_NO_ERROR)
        erro = fim;
    if (erro != LXW_NO_ERROR) {
        QFile::remove(temporario);
        throw Exception(QStringLiteral("Não foi possível gravar a planilha %1: %2.")
                            .arg(caminho, QString::fromUtf8(lxw_strerror(erro))));
    }
    // QFile::rename does not replace an existing file, so the old one has to go first.
    QFile::remove(caminho);
    if (!QFile::rename(temporario, caminho)) {
        QFile::remove(temporario);
        throw Exception(QStringLiteral("Não foi possível gravar a planilha %1.").arg(caminho));
    }
}

QString NumeroCsv(double valor, TTipo tipo)
{
    QString s = tipo == TTipo::Dinheiro ? QString::number(valor, 'f', 2)
                                        : QString::number(valor, 'f', QLocale::FloatingPointShortest);
    // Rounding can leave a bare minus sign: -0.001 as money gives "-0.00", written as "0,00". The
    // test expects a point, so it must come before the swap to a comma.
    if (s == QLatin1String("-0.00") || s == QLatin1String("-0"))
        s.remove(0, 1);
    s.replace(QLatin1Char('.'), QLatin1Char(','));
    return s;
}

namespace {

void textoCsv(const QString &texto, QString &saida)
{
    QString t = texto;
    // This comes before the quoting so that the apostrophe lands inside the quotes: =A1;B1 is
    // written as "'=A1;B1".
    if (!t.isEmpty() && QStringLiteral("=+-@\t\r").contains(t.at(0)))
        t.prepend(QLatin1Char('\''));
    if (t.contains(QLatin1Char(';')) || t.contains(QLatin1Char('"')) || t.contains(QLatin1Char('\n'))
        || t.contains(QLatin1Char('\r'))) {
        t.replace(QLatin1String("\""), QLatin1String("\"\""));
        saida += QLatin1Char('"');
        saida += t;
        saida += QLatin1Char('"');
    } else {
        saida += t;
    }
}

} // namespace

void Csv(const TTabela &tabela, const QString &caminho)
{
    // QSaveFile replaces the target only in commit(), so an exception thrown by the reader leaves
    // an existing file as it was. Write errors also surface there, which is why f.write is not
    // checked.
    QSaveFile f(caminho);
    if (!f.open(QIODevice::WriteOnly))
        throw Exception(QStringLiteral("Não foi possível criar o arquivo %1: %2.").arg(caminho, f.errorString()));
    const int ncol = int(tabela.Colunas.size());
    QString linha;
    auto grava = [&] {
        linha += QLatin1String("\r\n");
        f.write(linha.toUtf8());
        linha.clear();
    };
    f.write("\xEF\xBB\xBF");
    for (int c = 0; c < ncol; ++c) {
        if (c)
            linha += QLatin1Char(';');
        textoCsv(tabela.Colunas.at(c).Titulo, linha);
    }
    grava();
    std::vector<TCelula> celulas{size_t(ncol), TCelula{}};
    for (int r = 0; r < tabela.Linhas; ++r) {
        for (TCelula &c : celulas)
            c.Limpa();
        tabela.Leitor(r, celulas);
        for (int c = 0; c < ncol; ++c) {
            // The separator is added before the test for an empty cell, so an empty value still
            // holds its place: "a;;b".
            if (c)
                linha += QLatin1Char(';');
            const TCelula &cel = celulas[size_t(c)];
            if (cel.Vazia)
                continue;
            const TTipo tipo = tabela.Colunas.at(c).Tipo;
            if (tipo == TTipo::Texto)
                textoCsv(cel.Texto, linha);
            else if (tipo == TTipo::Data)
                linha += FormatDateTime(QStringLiteral("dd/mm/yyyy"), TDateTime(cel.Numero));
            else
                linha += NumeroCsv(cel.Numero, tipo);
        }
        grava();
    }
    if (!f.commit())
        throw Exception(QStringLiteral("Não foi possível gravar o arquivo %1: %2.").arg(caminho, f.errorString()));
}

} // namespace Exporta
