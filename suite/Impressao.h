#pragma once
// Impressao: the printed documents of the suite's screens (one record for signatures, a listing of
// many), the workstation's printer with its remembered page setup, and the print preview, which
// goes through the dialogs seam like every other dialog.
//
// A document is a sequence of blocks (section titles, label/value fields, paragraphs, tables,
// signature lines) laid out on the printer's page in two passes: the first measures every block
// and breaks the pages (so each page can say "Página 2 de 7"), the second paints. Every page has
// the same header (title, the lines given in Cabecalho, the screen code) and footer (Rodape and
// the page number). Texts wrap inside their column, at word boundaries where they can and
// anywhere in a word longer than the column, so nothing is ever cut; a table's header is repeated
// on every page it continues on, and a table row is never split between two pages.
//
// Long tables do not freeze the window: every Passo rows the document processes pending events
// (user input excluded, so nothing re-enters the screen meanwhile) and reports its progress.
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

class QPainter;
class QPrinter;

namespace Impressao {

enum class TAlinhamento { Esquerda, Direita, Centro };

/** A table column: its title, its share of the table's width and the alignment of its texts
 *  (numbers right-aligned). */
struct TColuna {
    QString Titulo;
    double Peso = 1;
    TAlinhamento Alinhamento = TAlinhamento::Esquerda;
};

/** A label and its value. */
using TCampo = QPair<QString, QString>;

class TDocumento {
public:
    TDocumento();
    ~TDocumento();
    TDocumento(const TDocumento &) = delete;
    TDocumento &operator=(const TDocumento &) = delete;

    /** Centred at the top of every page. */
    QString Titulo;
    /** Left of the title on every page, one line each (company, branch, ...). */
    QStringList Cabecalho;
    /** Right of the title on every page (the screen code). */
    QString CodTela;
    /** Left of the page number at the foot of every page ("Impresso por ... em ..."). */
    QString Rodape;

    /** A section title, kept on the page of what follows it. */
    void Secao(const QString &titulo);
    /** Label/value pairs in `colunas` columns, row by row; a value wraps in its cell. */
    void Campos(const QList<TCampo> &campos, int colunas = 2);
    /** A paragraph (line breaks kept). */
    void Texto(const QString &texto);
    /** A table of `linhas` rows read on demand by `leitor` (the row's texts, one per column; it
     *  is called once per pass), followed by `totais` in bold under a line. */
    void Tabela(const QList<TColuna> &colunas, int linhas, std::function<QStringList(int linha)> leitor,
                const QList<QStringList> &totais = {});
    /** Signature lines side by side: for each, a line to sign on and its caption under it
     *  ("Solicitante\nAna Souza"). */
    void Assinaturas(const QStringList &legendas);

    /** Called every Passo table rows of each pass with the rows done and the total of both
     *  passes (twice the table rows), and once at the end. */
    std::function<void(int feitas, int total)> Progresso;
    static constexpr int Passo = 250;

    /** Table rows of the whole document. */
    int LinhasDeTabela() const;
    /** Lays out and paints the document on `printer` (a painter is opened on it); returns the
     *  number of pages, 0 when the printer could not be painted on. */
    int Imprime(QPrinter *printer);

private:
    struct TBloco;
    struct TItem;
    struct TLayout;
    std::vector<std::unique_ptr<TBloco>> m_blocos;
};

// ---- the workstation's printer --------------------------------------------------------------------

/** The page setup remembered on this workstation (paper, orientation, margins, printer name)
 *  applied to `printer`; A4 portrait with 15 mm margins when nothing was remembered. */
void CarregaConfiguracao(QPrinter &printer);
/** Remembers the page setup of `printer` for this workstation. */
void GravaConfiguracao(const QPrinter &printer);
/** Configurar Impressora: the page setup dialog (through the dialogs seam) on the workstation's
 *  printer; the choice is remembered when confirmed. True when confirmed. */
bool ConfiguraImpressora();

/** Shows `doc` in the print preview, on the workstation's printer, with `titulo` as the window
 *  title and `nomeDocumento` as the document's (and the proposed PDF file's) name. Long documents
 *  show a progress window while they are laid out. True when printed or saved. */
bool Visualiza(TDocumento &doc, const QString &titulo, const QString &nomeDocumento);
/** Writes `doc` as a PDF at `caminho` with the workstation's page setup; the number of pages. */
int GravaPdf(TDocumento &doc, const QString &caminho);

/** "Impresso por ANA - Ana Souza em 14/03/2025 10:22" for the operator logged in, now. */
QString ImpressoPor();

} // namespace Impressao
