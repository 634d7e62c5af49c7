/*
 * Lays out and prints documents made of sections, field grids, paragraphs, tables and signature
 * lines, and keeps the workstation's printer settings. The block methods only queue descriptions;
 * Imprime measures them into items, spreads the items over pages and then paints, so the page
 * total is known before the first footer. Both passes share one TLayout and must agree on fonts,
 * widths and padding, or text would overrun the height reserved for it. Visualiza and GravaPdf
 * load the saved settings into a new printer that ends up in Imprime; ConfiguraImpressora changes
 * those settings.
 */
#include "Impressao.h"

#include "Dialogs.h"
#include "Kalvora.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFontMetricsF>
#include <QLocale>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QProgressDialog>
#include <QSettings>
#include <QTextLayout>
#include <QTextOption>
#include <cmath>

namespace Impressao {

namespace {

enum class TTipo { Secao, Campos, Texto, Tabela, Assinaturas };

QFont fonte(double pontos, bool negrito = false)
{
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setStyleHint(QFont::SansSerif);
    f.setPointSizeF(pontos);
    f.setBold(negrito);
    // No ligatures, so the PDF's text reads (and is found, copied) as written: "fi", not the
    // one-glyph "ﬁ".
    f.setStyleStrategy(QFont::PreferNoShaping);
    return f;
}

Qt::Alignment alinhamento(TAlinhamento a)
{
    switch (a) {
    case TAlinhamento::Direita: return Qt::AlignRight | Qt::AlignTop;
    case TAlinhamento::Centro: return Qt::AlignHCenter | Qt::AlignTop;
    case TAlinhamento::Esquerda: break;
    }
    return Qt::AlignLeft | Qt::AlignTop;
}

QTextOption opcao(Qt::Alignment a)
{
    // Measuring and painting both take their wrapping from here, so they break lines at the same
    // places. A word wider than its column is broken inside the word instead of running into the
    // next column.
    QTextOption o(a);
    o.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    return o;
}

} // namespace

// One queued block. Tipo decides which of the other fields mean something; the rest keep their
// defaults. A paragraph keeps its whole text in Titulo.
struct TDocumento::TBloco {
    TTipo Tipo;
    QString Titulo;                 // section, paragraph
    QList<TCampo> Campos;
    int Colunas = 1;
    QList<TColuna> ColunasTabela;
    int Linhas = 0;
    std::function<QStringList(int)> Leitor;
    QList<QStringList> Totais;
    QStringList Legendas;
};

/** One unit of the page break: a block's row (fields row, table row, total row) or the whole
 *  block, with its measured height. */
struct TDocumento::TItem {
    int Bloco;
    // The table's header carries -1, and total t carries Linhas + t: in a table of 200 rows the
    // first total is 200 and the second 201.
    int Linha;          // fields: row of the grid; table: row (>= Linhas for totals); else 0
    double Altura;
    bool CabecalhoTabela = false;   // the table's header: repeated on each page it continues on
};

/** Measures and paints on one painter; the sizes come from the printer's resolution. */
struct TDocumento::TLayout {
    QPainter &P;
    double Largura, Altura;     // the page's printable area
    double Mm;                  // device pixels in a millimetre
    QFont Corpo = fonte(9), CorpoNegrito = fonte(9, true), Tab = fonte(8), TabNegrito = fonte(8, true),
          TituloFonte = fonte(13, true), SecaoFonte = fonte(10, true), Pequena = fonte(7.5);

    TLayout(QPainter &p, double largura, double altura, double dpi)
        : P(p), Largura(largura), Altura(altura), Mm(dpi / 25.4) {}

    // Height of the text when wrapped to the given width, never less than one line, so an empty
    // cell still takes up a row. Text without line breaks that fits the width skips the costlier
    // wrapped measurement, which matters in long tables.
    double AlturaTexto(const QFont &f, const QString &texto, double largura) const
    {
        const QFontMetricsF fm(f, P.device());
        if (texto.isEmpty())
            return fm.height();
        if (!texto.contains(QLatin1Char('\n')) && fm.horizontalAdvance(texto) <= largura)
            return fm.height();
        P.setFont(f);
        const QRectF r = P.boundingRect(QRectF(0, 0, largura, 1e9), texto, opcao(Qt::AlignLeft | Qt::AlignTop));
        return std::max(r.height(), fm.height());
    }
    /** While painting a slice of an item taller than a page: the page's band it shows. Only the
     *  lines of text that begin inside it are painted, so each line is on exactly one page. */
    double JanelaDe = 0, JanelaAte = -1;

    void Escreve(const QFont &f, const QRectF &r, const QString &texto, Qt::Alignment a = Qt::AlignLeft | Qt::AlignTop)
    {
        P.setFont(f);
        P.setPen(Qt::black);   // texts in black whatever rule was drawn last
        // JanelaAte below JanelaDe, as in the initial values, means that no slice is being painted
        // and the text goes out whole.
        if (JanelaAte < JanelaDe) {
            P.drawText(r, texto, opcao(a));
            return;
        }
        QString t = texto;
        // QTextLayout lays out a single paragraph and does not break at a newline character; the
        // line separator forces the break that drawText makes by itself.
        t.replace(QLatin1Char('\n'), QChar::LineSeparator);
        QTextLayout layout(t, f, P.device());
        layout.setTextOption(opcao(a));
        layout.beginLayout();
        double y = 0;
        for (QTextLine l = layout.createLine(); l.isValid(); l = layout.createLine()) {
            l.setLineWidth(r.width());
            l.setPosition(QPointF(0, y));
            y += l.height();
        }
        layout.endLayout();
        // Rounding may put a line a hair above the slice's edge. Both edges are moved by the same
        // tolerance, so a line beginning right at a cut belongs to the later slice and is neither
        // lost nor painted twice.
        const double tol = 0.01 * Mm;
        for (int i = 0; i < layout.lineCount(); ++i) {
            const QTextLine l = layout.lineAt(i);
            const double topo = r.top() + l.y();
            if (topo >= JanelaDe - tol && topo < JanelaAte - tol)
                l.draw(&P, r.topLeft());
        }
    }
    double Linha(const QFont &f) const { return QFontMetricsF(f, P.device()).height(); }
    /** The distance from one wrapped line to the next, as drawText lays them out. */
    double Entrelinha(const QFont &f) const
    {
        // Taken as the difference between two lines and one, because the height of a single line
        // may leave out the spacing between lines. If two lines measure 250 and one 130, the step
        // is 120.
        P.setFont(f);
        const QTextOption o = opcao(Qt::AlignLeft | Qt::AlignTop);
        return P.boundingRect(QRectF(0, 0, 1e6, 1e6), QStringLiteral("Ag\nAg"), o).height()
               - P.boundingRect(QRectF(0, 0, 1e6, 1e6), QStringLiteral("Ag"), o).height();
    }
};

TDocumento::TDocumento() = default;
TDocumento::~TDocumento() = default;

void TDocumento::Secao(const QString &titulo)
{
    auto b = std::make_unique<TBloco>();
    b->Tipo = TTipo::Secao;
    b->Titulo = titulo;
    m_blocos.push_back(std::move(b));
}

void TDocumento::Campos(const QList<TCampo> &campos, int colunas)
{
    auto b = std::make_unique<TBloco>();
    b->Tipo = TTipo::Campos;
    b->Campos = campos;
    // Imprime divides by the column count, so it is kept at 1 or more.
    b->Colunas = std::max(1, colunas);
    m_blocos.push_back(std::move(b));
}

void TDocumento::Texto(const QString &texto)
{
    auto b = std::make_unique<TBloco>();
    b->Tipo = TTipo::Texto;
    b->Titulo = texto;
    m_blocos.push_back(std::move(b));
}

void TDocumento::Tabela(const QList<TColuna> &colunas, int linhas, std::function<QStringList(int)> leitor,
                        const QList<QStringList> &totais)
{
    auto b = std::make_unique<TBloco>();
    b->Tipo = TTipo::Tabela;
    b->ColunasTabela = colunas;
    b->Linhas = std::max(0, linhas);
    // The reader is kept and runs only inside Imprime, so whatever it captures must still be alive
    // then. Each printing asks for a row at least twice, once to measure and once to paint, and
    // the answers must match: a longer text the second time would not fit the height measured.
    b->Leitor = std::move(leitor);
    b->Totais = totais;
    m_blocos.push_back(std::move(b));
}

void TDocumento::Assinaturas(const QStringList &legendas)
{
    auto b = std::make_unique<TBloco>();
    b->Tipo = TTipo::Assinaturas;
    b->Legendas = legendas;
    m_blocos.push_back(std::move(b));
}

// Counts data rows only, without headers and totals; this is the base of the progress figures.
int TDocumento::LinhasDeTabela() const
{
    int n = 0;
    for (const auto &b : m_blocos)
        if (b->Tipo == TTipo::Tabela)
            n += b->Linhas;
    return n;
}

// Returns the number of pages painted, or 0 without a printer or when painting on it cannot begin.
int TDocumento::Imprime(QPrinter *printer)
{
    if (!printer)
        return 0;
    QPainter painter;
    if (!painter.begin(printer))
        return 0;
    const QRectF area = printer->pageLayout().paintRectPixels(printer->resolution());
    TLayout L(painter, area.width(), area.height(), printer->resolution());

    // Each row counts twice, once measured and once painted: 300 rows give a total of 600.
    const int total = 2 * LinhasDeTabela();
    int feitas = 0;
    auto avanca = [&] {
        if (++feitas % Passo == 0) {
            if (Progresso)
                Progresso(feitas, total);
            // Lets windows repaint during a long layout. User input is held back so that no click
            // or key can start another action while the painter is active and the reader is in
            // use.
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        }
    };

    const double espaco = 2 * L.Mm;                 // between blocks
    const double celula = 1.2 * L.Mm;               // padding of table cells
    // Room for the title, the header lines (one line is reserved even when there are none) and a 3
    // mm gap in which the rule is drawn. pintaMolduras must stay within this height, since the
    // body begins right below it.
    const double cabecalho = L.Linha(L.TituloFonte) + std::max(1, int(Cabecalho.size())) * L.Linha(L.Pequena) + 3 * L.Mm;
    const double rodape = L.Linha(L.Pequena) + 2 * L.Mm;
    const double util = L.Altura - cabecalho - rodape;

    // Column widths of each table, from their shares.
    auto larguras = [&](const TBloco &b) {
        // Shares the page width by weight: weights 1, 1 and 2 over 1000 pixels give 250, 250 and
        // 500. The floor of 0.01 keeps a zero or negative weight from producing a zero sum or a
        // negative width.
        double soma = 0;
        for (const TColuna &c : b.ColunasTabela)
            soma += std::max(0.01, c.Peso);
        QList<double> w;
        for (const TColuna &c : b.ColunasTabela)
            w << L.Largura * std::max(0.01, c.Peso) / soma;
        return w;
    };
    auto alturaLinha = [&](const QStringList &textos, const QList<double> &w, const QFont &f) {
        // The tallest cell decides the row's height. A row with fewer texts than columns counts
        // the absent ones as empty, and padding is taken off the width on both sides just as
        // pintaLinhaTabela does.
        double h = L.Linha(f);
        for (int c = 0; c < w.size(); ++c)
            h = std::max(h, L.AlturaTexto(f, textos.value(c), w.at(c) - 2 * celula));
        return h + 2 * celula;
    };
    auto rotuloLargura = [&](const TBloco &b) { return L.Largura / b.Colunas * 0.36; };
    auto alturaCampos = [&](const TBloco &b, int linha) {
        const double cel = L.Largura / b.Colunas;
        double h = L.Linha(L.Corpo);
        for (int c = 0; c < b.Colunas; ++c) {
            // Fields fill the grid from left to right, then downwards: with 2 columns, row 1 holds
            // fields 2 and 3. The last row may be short, hence the break.
            const int i = linha * b.Colunas + c;
            if (i >= b.Campos.size())
                break;
            h = std::max(h, L.AlturaTexto(L.CorpoNegrito, b.Campos.at(i).first, rotuloLargura(b) - L.Mm));
            h = std::max(h, L.AlturaTexto(L.Corpo, b.Campos.at(i).second, cel - rotuloLargura(b) - 2 * L.Mm));
        }
        return h + 0.8 * L.Mm;
    };
    // The rule is painted 12 mm down and the caption starts at 13 mm, which leaves 1 mm and two
    // lines of text for the caption.
    const double assinatura = 14 * L.Mm + 2 * L.Linha(L.Corpo);

    // Pass 1: measure.
    std::vector<TItem> itens;
    for (int bi = 0; bi < int(m_blocos.size()); ++bi) {
        const TBloco &b = *m_blocos.at(bi);
        switch (b.Tipo) {
        case TTipo::Secao:
            itens.push_back({bi, 0, L.Linha(L.SecaoFonte) + espaco});
            break;
        case TTipo::Texto:
            itens.push_back({bi, 0, L.AlturaTexto(L.Corpo, b.Titulo, L.Largura) + espaco});
            break;
        case TTipo::Campos: {
            // Rounds up: 5 fields in 2 columns make (5 + 1) / 2 = 3 rows.
            const int linhas = (int(b.Campos.size()) + b.Colunas - 1) / b.Colunas;
            for (int r = 0; r < linhas; ++r)
                itens.push_back({bi, r, alturaCampos(b, r)});
            break;
        }
        case TTipo::Tabela: {
            const QList<double> w = larguras(b);
            QStringList titulos;
            for (const TColuna &c : b.ColunasTabela)
                titulos << c.Titulo;
            itens.push_back({bi, -1, alturaLinha(titulos, w, L.TabNegrito), true});
            for (int r = 0; r < b.Linhas; ++r) {
                // Only the height is stored, not the texts, so a long table is never held in
                // memory as a whole; the painting pass reads the row again.
                itens.push_back({bi, r, alturaLinha(b.Leitor(r), w, L.Tab)});
                avanca();
            }
            for (int t = 0; t < b.Totais.size(); ++t)
                itens.push_back({bi, b.Linhas + t, alturaLinha(b.Totais.at(t), w, L.TabNegrito)});
            break;
        }
        case TTipo::Assinaturas:
            itens.push_back({bi, 0, assinatura});
            break;
        }
    }

    // Page breaks. A section stays with the item after it, a table's header with its first row;
    // a table continued on a new page starts with its header again. An item taller than a page
    // (a very long text) goes on in slices on the pages after, each slice ending between two
    // lines of text, so no line is cut.
    std::vector<int> cabecalhoDe(m_blocos.size(), -1);
    // Remembers where each table's header item is, so a page break can repeat it. Other blocks
    // keep -1, which novaPagina does not read.
    for (int i = 0; i < int(itens.size()); ++i)
        if (itens.at(i).CabecalhoTabela)
            cabecalhoDe[size_t(itens.at(i).Bloco)] = i;
    struct TPos {
        int Item;
        double Desloc;   // where in the item this slice begins
        double Altura;   // the slice's height (the item's height when it is whole)
    };
    std::vector<std::vector<TPos>> paginasPos(1);
    {
        double y = 0;
        // Starts a page for the item about to be placed. For a table's row or total, the header
        // goes in first and y begins below it; the header itself is excluded, or it would appear
        // twice.
        auto novaPagina = [&](const TItem &it) {
            paginasPos.emplace_back();
            y = 0;
            if (m_blocos.at(it.Bloco)->Tipo == TTipo::Tabela && !it.CabecalhoTabela) {
                const int c = cabecalhoDe[size_t(it.Bloco)];
                paginasPos.back().push_back({c, 0, itens.at(c).Altura});
                y += itens.at(c).Altura;
            }
        };
        for (int i = 0; i < int(itens.size()); ++i) {
            const TItem &it = itens.at(i);
            double h = it.Altura;
            const bool secao = m_blocos.at(it.Bloco)->Tipo == TTipo::Secao;
            // Adds the next item's height to the test only, not to the position. With a body of
            // 1000, y at 900, a section of 60 and a next item of 80, 900 + 140 passes 1000 and the
            // section moves on too. A next item of half a page or more is not waited for, as that
            // could leave a large blank.
            if ((secao || it.CabecalhoTabela) && i + 1 < int(itens.size()) && itens.at(i + 1).Altura < util / 2)
                h += itens.at(i + 1).Altura;
            // On an empty page y is 0 and no break is made, which avoids a blank page. Capping h
            // at the body height makes an oversized item start on a new page whenever something
            // already stands on the current one.
            if (y > 0 && y + std::min(h, util) > util)
                novaPagina(it);
            if (y + it.Altura <= util) {
                paginasPos.back().push_back({i, 0, it.Altura});
                y += it.Altura;
                continue;
            }
            // Taller than what is left of a fresh page: in slices of whole lines.
            const TBloco &b = *m_blocos.at(it.Bloco);
            const QFont &f = b.Tipo == TTipo::Tabela ? L.Tab : L.Corpo;
            const double passo = L.Entrelinha(f);
            // The first line of a table cell begins below its padding, so only the first slice has
            // to allow for it.
            const double margem = b.Tipo == TTipo::Tabela ? celula : 0;
            double desloc = 0;
            while (desloc < it.Altura) {
                const double livre = util - y;
                // Whole lines only. With 1000 free, a margin of 20 and a step of 150, six lines
                // fit and the slice is 6 * 150 + 20 = 920, exactly where the seventh line begins.
                // The next slice starts there without a margin.
                double fatia = std::floor((livre - (desloc == 0 ? margem : 0)) / passo) * passo + (desloc == 0 ? margem : 0);
                if (fatia <= 0)
                    fatia = livre;   // a page holds not one line of this font: never happens with these sizes
                fatia = std::min(fatia, it.Altura - desloc);
                paginasPos.back().push_back({i, desloc, fatia});
                desloc += fatia;
                y += fatia;
                // A new page is opened only while some of the item is left, so the following item
                // can share the page with the last slice.
                if (desloc < it.Altura)
                    novaPagina(it);
            }
        }
    }
    const int paginas = int(paginasPos.size());

    // Pass 2: paint.
    auto pintaMolduras = [&](int pagina) {
        double y = 0;
        L.Escreve(L.TituloFonte, QRectF(0, y, L.Largura, L.Linha(L.TituloFonte)), Titulo, Qt::AlignHCenter | Qt::AlignTop);
        L.Escreve(L.CorpoNegrito, QRectF(0, y, L.Largura, L.Linha(L.CorpoNegrito)), CodTela, Qt::AlignRight | Qt::AlignTop);
        y += L.Linha(L.TituloFonte);
        for (const QString &linha : Cabecalho) {
            L.Escreve(L.Pequena, QRectF(0, y, L.Largura, L.Linha(L.Pequena)), linha);
            y += L.Linha(L.Pequena);
        }
        y = cabecalho - 1.5 * L.Mm;
        painter.setPen(QPen(Qt::black, 0.3 * L.Mm));
        painter.drawLine(QPointF(0, y), QPointF(L.Largura, y));
        const double base = L.Altura - L.Linha(L.Pequena);
        painter.setPen(QPen(Qt::black, 0.2 * L.Mm));
        painter.drawLine(QPointF(0, base - L.Mm), QPointF(L.Largura, base - L.Mm));
        const QString numero = QStringLiteral("Página %1 de %2").arg(pagina + 1).arg(paginas);
        // The left text is narrowed by the width of the page number plus 2 mm, which keeps the two
        // apart on the same line.
        const double wNumero = QFontMetricsF(L.Pequena, painter.device()).horizontalAdvance(numero) + 2 * L.Mm;
        L.Escreve(L.Pequena, QRectF(0, base, L.Largura - wNumero, L.Linha(L.Pequena)), Rodape);
        L.Escreve(L.Pequena, QRectF(0, base, L.Largura, L.Linha(L.Pequena)), numero, Qt::AlignRight | Qt::AlignTop);
    };
    auto pintaLinhaTabela = [&](const TBloco &b, const QStringList &textos, double y, double h, bool negrito,
                                bool fundo) {
        const QList<double> w = larguras(b);
        // The fill has to come before the texts, or it would cover them.
        if (fundo)
            painter.fillRect(QRectF(0, y, L.Largura, h), QColor(225, 225, 225));
        double x = 0;
        for (int c = 0; c < w.size(); ++c) {
            L.Escreve(negrito ? L.TabNegrito : L.Tab, QRectF(x + celula, y + celula, w.at(c) - 2 * celula, h),
                      textos.value(c), alinhamento(b.ColunasTabela.at(c).Alinhamento));
            x += w.at(c);
        }
        painter.setPen(QPen(QColor(160, 160, 160), 0.1 * L.Mm));
        painter.drawLine(QPointF(0, y + h), QPointF(L.Largura, y + h));
    };
    // Paints the whole item with its top at y. For a later slice y can lie above the page, and
    // Escreve then drops the lines outside the window.
    auto pinta = [&](const TItem &it, double y) {
        const TBloco &b = *m_blocos.at(it.Bloco);
        switch (b.Tipo) {
        case TTipo::Secao:
            L.Escreve(L.SecaoFonte, QRectF(0, y + espaco / 2, L.Largura, it.Altura), b.Titulo);
            break;
        case TTipo::Texto:
            L.Escreve(L.Corpo, QRectF(0, y, L.Largura, it.Altura), b.Titulo);
            break;
        case TTipo::Campos: {
            const double cel = L.Largura / b.Colunas;
            for (int c = 0; c < b.Colunas; ++c) {
                const int i = it.Linha * b.Colunas + c;
                if (i >= b.Campos.size())
                    break;
                const double x = c * cel;
                L.Escreve(L.CorpoNegrito, QRectF(x, y, rotuloLargura(b) - L.Mm, it.Altura), b.Campos.at(i).first);
                L.Escreve(L.Corpo, QRectF(x + rotuloLargura(b), y, cel - rotuloLargura(b) - 2 * L.Mm, it.Altura),
                          b.Campos.at(i).second);
            }
            break;
        }
        case TTipo::Tabela:
            if (it.CabecalhoTabela) {
                QStringList titulos;
                for (const TColuna &c : b.ColunasTabela)
                    titulos << c.Titulo;
                pintaLinhaTabela(b, titulos, y, it.Altura, true, true);
            } else if (it.Linha < b.Linhas) {
                pintaLinhaTabela(b, b.Leitor(it.Linha), y, it.Altura, false, false);
                avanca();
            } else {
                // A thicker rule above the first total sets the totals apart from the rows.
                if (it.Linha == b.Linhas) {
                    painter.setPen(QPen(Qt::black, 0.3 * L.Mm));
                    painter.drawLine(QPointF(0, y), QPointF(L.Largura, y));
                }
                pintaLinhaTabela(b, b.Totais.at(it.Linha - b.Linhas), y, it.Altura, true, false);
            }
            break;
        case TTipo::Assinaturas: {
            // Avoids dividing by zero when there are no captions; the block then takes up its
            // height and paints nothing.
            const int n = std::max(1, int(b.Legendas.size()));
            const double cel = L.Largura / n;
            const double linha = y + 12 * L.Mm;
            painter.setPen(QPen(Qt::black, 0.2 * L.Mm));
            for (int i = 0; i < b.Legendas.size(); ++i) {
                const double x = i * cel;
                painter.drawLine(QPointF(x + 6 * L.Mm, linha), QPointF(x + cel - 6 * L.Mm, linha));
                L.Escreve(L.Corpo, QRectF(x + 6 * L.Mm, linha + L.Mm, cel - 12 * L.Mm, it.Altura - 13 * L.Mm),
                          b.Legendas.at(i), Qt::AlignHCenter | Qt::AlignTop);
            }
            break;
        }
        }
    };

    for (int p = 0; p < paginas; ++p) {
        // Beginning the painter already opened the first page, so a page is asked for only between
        // pages.
        if (p > 0)
            printer->newPage();
        pintaMolduras(p);
        double y = cabecalho;
        for (const TPos &pos : paginasPos.at(size_t(p))) {
            const TItem &it = itens.at(size_t(pos.Item));
            if (pos.Desloc == 0 && pos.Altura >= it.Altura) {
                pinta(it, y);
            } else {
                // A slice: the item painted higher up; its lines of text that begin in the slice,
                // and its rules and fills within the page's body.
                painter.save();
                // Clips to the end of the body and not of the slice: the lines are chosen by where
                // they begin, and a tighter clip could cut the foot of the last one.
                painter.setClipRect(QRectF(0, y, L.Largura, cabecalho + util - y));
                L.JanelaDe = y;
                L.JanelaAte = y + pos.Altura;
                pinta(it, y - pos.Desloc);
                // Closes the window again; otherwise the items and page frames after this one
                // would lose the lines outside it.
                L.JanelaAte = L.JanelaDe - 1;
                painter.restore();
            }
            y += pos.Altura;
        }
    }
    painter.end();
    // avanca reports only every Passo rows, so the end is reported here to bring the progress to
    // its total.
    if (Progresso)
        Progresso(total, total);
    return paginas;
}

// ---- the workstation's printer --------------------------------------------------------------------

namespace {

// One shared object for loading and saving. Each beginGroup on it must be matched by endGroup, or
// the next use would look for its keys inside a nested group.
QSettings &configuracoes()
{
    // The workstation's own settings (per user and machine), apart from the suite's read-only INI.
    static QSettings s(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Kalvora"),
                       QStringLiteral("kmr-estacao"));
    return s;
}

} // namespace

void CarregaConfiguracao(QPrinter &printer)
{
    QSettings &s = configuracoes();
    s.sync();
    s.beginGroup(QStringLiteral("impressao"));
    const QString nome = s.value(QStringLiteral("impressora")).toString();
    // A saved printer that this machine no longer knows comes back with an empty name; the
    // QPrinter then keeps the printer it already has.
    if (!nome.isEmpty() && QPrinterInfo::printerInfo(nome).printerName() == nome)
        printer.setPrinterName(nome);
    const QString papel = s.value(QStringLiteral("papel"), QStringLiteral("A4")).toString();
    QPageSize tamanho(QPageSize::A4);
    // The paper is stored by its key, so its id is found by comparing the keys one by one. An
    // unknown key leaves A4.
    for (int id = 0; id <= int(QPageSize::LastPageSize); ++id)
        if (QPageSize::key(QPageSize::PageSizeId(id)) == papel) {
            tamanho = QPageSize(QPageSize::PageSizeId(id));
            break;
        }
    const QPageLayout::Orientation orientacao =
        s.value(QStringLiteral("orientacao")).toString() == QLatin1String("paisagem") ? QPageLayout::Landscape
                                                                                      : QPageLayout::Portrait;
    QMarginsF margens(15, 15, 15, 15);
    const QStringList m = s.value(QStringLiteral("margens_mm")).toString().split(QLatin1Char(','));
    // The order is left, top, right, bottom, in millimetres. The four are taken together or not at
    // all: a value that is no number, a negative one, or sides adding up to 150 or more leave the
    // 15 mm defaults. So "80,10,70,10" is refused, as 80 + 70 is 150.
    if (m.size() == 4) {
        bool ok[4];
        const QMarginsF lidas(m.at(0).toDouble(&ok[0]), m.at(1).toDouble(&ok[1]), m.at(2).toDouble(&ok[2]),
                              m.at(3).toDouble(&ok[3]));
        if (ok[0] && ok[1] && ok[2] && ok[3] && lidas.left() >= 0 && lidas.top() >= 0 && lidas.right() >= 0
            && lidas.bottom() >= 0 && lidas.left() + lidas.right() < 150 && lidas.top() + lidas.bottom() < 200)
            margens = lidas;
    }
    s.endGroup();
    printer.setPageLayout(QPageLayout(tamanho, orientacao, margens, QPageLayout::Millimeter));
}

void GravaConfiguracao(const QPrinter &printer)
{
    QSettings &s = configuracoes();
    const QPageLayout layout = printer.pageLayout();
    const QMarginsF m = layout.margins(QPageLayout::Millimeter);
    s.beginGroup(QStringLiteral("impressao"));
    // The name is saved only when the output goes to a real printer. With file output an empty
    // name is stored, which CarregaConfiguracao takes as no choice made.
    s.setValue(QStringLiteral("impressora"), printer.outputFormat() == QPrinter::NativeFormat ? printer.printerName() : QString());
    s.setValue(QStringLiteral("papel"), QPageSize::key(layout.pageSize().id()));
    s.setValue(QStringLiteral("orientacao"),
               layout.orientation() == QPageLayout::Landscape ? QStringLiteral("paisagem") : QStringLiteral("retrato"));
    s.setValue(QStringLiteral("margens_mm"), QStringLiteral("%1,%2,%3,%4")
                                                 .arg(m.left(), 0, 'f', 1)
                                                 .arg(m.top(), 0, 'f', 1)
                                                 .arg(m.right(), 0, 'f', 1)
                                                 .arg(m.bottom(), 0, 'f', 1));
    s.endGroup();
    s.sync();
}

bool ConfiguraImpressora()
{
    QPrinter printer(QPrinter::HighResolution);
    CarregaConfiguracao(printer);
    // When the dialog returns false the changes live only in this local printer, and the saved
    // settings stay as they were.
    if (!Dialogs().PageSetupDlg(&printer))
        return false;
    GravaConfiguracao(printer);
    return true;
}

namespace {

/** A progress window for the layout of a long document, shown only when it takes a while. */
class TProgresso {
public:
    // Hooks into the document's Progresso for as long as this object lives and still calls the
    // callback that was there before. The document must outlive it.
    explicit TProgresso(TDocumento &doc) : m_doc(doc), m_anterior(doc.Progresso)
    {
        // With fewer than two steps' worth of rows there is no window, and Progresso stays
        // untouched.
        if (doc.LinhasDeTabela() < 2 * TDocumento::Passo)
            return;
        m_janela = std::make_unique<QProgressDialog>();
        m_janela->setWindowTitle(QStringLiteral("Impressão"));
        m_janela->setLabelText(QStringLiteral("Preparando as páginas..."));
        m_janela->setCancelButton(nullptr);
        m_janela->setWindowModality(Qt::ApplicationModal);
        m_janela->setMinimumDuration(400);
        m_janela->setRange(0, 2 * doc.LinhasDeTabela());
        doc.Progresso = [this](int feitas, int total) {
            if (m_anterior)
                m_anterior(feitas, total);
            m_janela->setLabelText(QStringLiteral("Preparando as páginas: %1%").arg(total ? 100 * feitas / total : 100));
            // A row cut into slices is counted once for each slice painted, so feitas can pass
            // total.
            m_janela->setValue(std::min(feitas, total));
        };
    }
    // The callback holds this object and its window. This body runs before the members are
    // destroyed, so the document never keeps a callback to a window already gone.
    ~TProgresso() { m_doc.Progresso = m_anterior; }

private:
    TDocumento &m_doc;
    std::function<void(int, int)> m_anterior;
    std::unique_ptr<QProgressDialog> m_janela;
};

} // namespace

// The preview gets a callback instead of finished pages, and each call lays the document out again
// for the printer it is given. The document, printer and progress object must therefore last until
// the dialog returns.
bool Visualiza(TDocumento &doc, const QString &titulo, const QString &nomeDocumento)
{
    QPrinter printer(QPrinter::HighResolution);
    CarregaConfiguracao(printer);
    printer.setDocName(nomeDocumento);
    TProgresso progresso(doc);
    return Dialogs().PrintPreviewDlg({titulo, &printer, [&doc](QPrinter *p) { doc.Imprime(p); }});
}

// Uses the paper, orientation and margins saved on the workstation. Returns the page count, or 0
// when the file cannot be opened for writing.
int GravaPdf(TDocumento &doc, const QString &caminho)
{
    QPrinter printer(QPrinter::HighResolution);
    CarregaConfiguracao(printer);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(caminho);
    return doc.Imprime(&printer);
}

QString ImpressoPor()
{
    const QLocale br(QLocale::Portuguese, QLocale::Brazil);
    const QString quando = br.toString(QDateTime::currentDateTime(), QStringLiteral("dd/MM/yyyy HH:mm"));
    const QString codigo = Kalvora::Operador();
    const QString nome = Kalvora::NomeOperador();
    QString quem = codigo;
    // Code "07" with name "Caixa" gives "07 - Caixa"; if only one is filled, or both are equal, it
    // appears alone. The two-argument arg replaces both places at once, so a percent sign in the
    // code is not taken for a place marker.
    if (!nome.isEmpty() && nome != codigo)
        quem = codigo.isEmpty() ? nome : QStringLiteral("%1 - %2").arg(codigo, nome);
    return QStringLiteral("Impresso por %1 em %2").arg(quem.isEmpty() ? QStringLiteral("(sem operador)") : quem, quando);
}

} // namespace Impressao
