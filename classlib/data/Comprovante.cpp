/*
 * Recognizes receipt files by their content and reads what can be checked from them: the pixel
 * size of a PNG or JPEG, and the access key, issuer, date and total of an NF-e or NFC-e. Keys
 * typed by hand and keys found in an XML both go through AnalisaChave, so the same rules apply to
 * either source. Functions that can fail return an empty optional and put a Portuguese message for
 * the user in erro, which may be null and is left untouched on success. Nothing is kept between
 * calls; the only statics are constant tables and patterns.
 */
#include "Comprovante.h"

#include <QRegularExpression>
#include <QXmlStreamReader>

namespace Comprovante {

namespace {

void Diz(QString *erro, const QString &texto)
{
    if (erro)
        *erro = texto;
}

// The bytes are widened before shifting because a first byte of 0x80 or more, shifted by 24 as an
// int, would reach the sign bit. Neither reader checks bounds; the caller must have done so.
quint32 Be32(const uchar *p) { return (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | p[3]; }
quint16 Be16(const uchar *p) { return quint16((p[0] << 8) | p[1]); }

// Accepts ASCII digits only, so callers may subtract '0' from each character. An empty string
// passes, which is why callers test the length first.
bool SoDigitos(const QString &s)
{
    for (QChar c : s)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return true;
}

// Does not compare the signature bytes itself: DimensoesImagem has already matched them. The 24
// bytes required are 8 of signature, 4 of chunk length, 4 of chunk type and 4 each for width and
// height.
std::optional<TDimensoes> DimensoesPng(const QByteArray &b, QString *erro)
{
    // Signature, then the first chunk, which must be IHDR: length 13, width, height.
    if (b.size() < 24 || b.mid(12, 4) != "IHDR" || Be32(reinterpret_cast<const uchar *>(b.constData()) + 8) != 13) {
        Diz(erro, QStringLiteral("O arquivo PNG está incompleto ou danificado."));
        return std::nullopt;
    }
    const auto *p = reinterpret_cast<const uchar *>(b.constData());
    const quint32 w = Be32(p + 16), h = Be32(p + 20);
    // The upper limit is the largest int, so the conversions in the return cannot turn a size
    // negative.
    if (w == 0 || h == 0 || w > 0x7fffffffu || h > 0x7fffffffu) {
        Diz(erro, QStringLiteral("O arquivo PNG declara um tamanho de imagem inválido."));
        return std::nullopt;
    }
    return TDimensoes{int(w), int(h)};
}

// Walks the marker segments from the start until the first frame header, without decoding any
// image data. Every break leads to the common "danificado" message at the end.
std::optional<TDimensoes> DimensoesJpeg(const QByteArray &b, QString *erro)
{
    const auto *p = reinterpret_cast<const uchar *>(b.constData());
    const qsizetype n = b.size();
    const QString danificado = QStringLiteral("O arquivo JPEG está incompleto ou danificado.");
    qsizetype i = 2;  // after SOI
    while (i < n) {
        if (p[i] != 0xFF) {
            Diz(erro, danificado);
            return std::nullopt;
        }
        while (i < n && p[i] == 0xFF)  // fill bytes
            ++i;
        if (i >= n)
            break;
        const uchar marker = p[i++];
        // FF 00 is no marker: the JPEG decoder skips it as garbage and looks on for the next FF,
        // so taking it for a segment would read a frame header the decoder never sees.
        if (marker == 0x00)
            break;
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8))  // markers without a length
            continue;
        if (marker == 0xD9 || marker == 0xDA)  // end of image, or the scan before any frame header
            break;
        if (i + 2 > n)
            break;
        // The length counts its own two bytes but not the marker, so anything below 2 is
        // impossible, and i + len is where the next marker must begin.
        const quint16 len = Be16(p + i);
        if (len < 2 || i + len > n)
            break;
        // C4, C8 and CC lie inside the range of frame headers but are not frames (Huffman tables,
        // a reserved code, arithmetic coding conditions); reading a size from them would give
        // nonsense.
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            if (len < 7)
                break;
            // After the length come one byte of sample precision, then height before width. For 00
            // 11 08 01 E0 02 80 the length is 17, the height 480 and the width 640.
            const int h = Be16(p + i + 3), w = Be16(p + i + 5);
            if (w == 0 || h == 0) {
                Diz(erro, QStringLiteral("O arquivo JPEG declara um tamanho de imagem inválido."));
                return std::nullopt;
            }
            return TDimensoes{w, h};
        }
        i += len;
    }
    Diz(erro, danificado);
    return std::nullopt;
}

// Refuses a document type or entity declaration wherever it stands, before the stream reader
// sees the text: the reader would not fetch anything, but nothing of such a file is wanted.
bool TemDeclaracao(const QByteArray &xml)
{
    return xml.contains("<!DOCTYPE") || xml.contains("<!doctype") || xml.contains("<!ENTITY") || xml.contains("<!entity");
}

}  // namespace

// Goes by the leading bytes alone. The XML test is loose, since any element, comment or
// declaration start is enough; whether it is a fiscal document is settled by LeXmlNfe.
TTipo TipoPorConteudo(const QByteArray &b)
{
    if (b.startsWith("%PDF-"))
        return TTipo::Pdf;
    if (b.size() >= 3 && uchar(b[0]) == 0xFF && uchar(b[1]) == 0xD8 && uchar(b[2]) == 0xFF)
        return TTipo::Jpeg;
    if (b.startsWith("\x89PNG\r\n\x1a\n"))
        return TTipo::Png;
    // XML: an optional UTF-8 byte order mark and blanks, then a declaration or an element.
    qsizetype i = b.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    while (i < b.size() && (b[i] == ' ' || b[i] == '\t' || b[i] == '\r' || b[i] == '\n'))
        ++i;
    if (i + 1 < b.size() && b[i] == '<') {
        const char c = b[i + 1];
        if (c == '?' || c == '!' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))
            return TTipo::Xml;
    }
    return TTipo::Desconhecido;
}

QString NomeTipo(TTipo tipo)
{
    switch (tipo) {
    case TTipo::Pdf: return QStringLiteral("PDF");
    case TTipo::Jpeg: return QStringLiteral("JPEG");
    case TTipo::Png: return QStringLiteral("PNG");
    case TTipo::Xml: return QStringLiteral("XML");
    case TTipo::Desconhecido: break;
    }
    return {};
}

// Inverse of NomeTipo, with an exact, case-sensitive match. Desconhecido is not in the list, so
// its empty name is never compared and falls through to the same result.
TTipo TipoPorNome(const QString &nome)
{
    for (TTipo t : {TTipo::Pdf, TTipo::Jpeg, TTipo::Png, TTipo::Xml})
        if (nome == NomeTipo(t))
            return t;
    return TTipo::Desconhecido;
}

// The content is matched against the given type first because both parsers rely on it: the PNG one
// skips the signature and the JPEG one starts after the first two bytes.
std::optional<TDimensoes> DimensoesImagem(const QByteArray &bytes, TTipo tipo, QString *erro)
{
    if (TipoPorConteudo(bytes) != tipo) {
        Diz(erro, QStringLiteral("O conteúdo do arquivo não é do tipo informado."));
        return std::nullopt;
    }
    if (tipo == TTipo::Png)
        return DimensoesPng(bytes, erro);
    if (tipo == TTipo::Jpeg)
        return DimensoesJpeg(bytes, erro);
    Diz(erro, QStringLiteral("O arquivo não é uma imagem."));
    return std::nullopt;
}

// Modulo 11 check digit: weights 2 to 9 run from the rightmost digit leftwards and then start
// again at 2. Remainders 0 and 1 give 0, since 11 - resto would not be a single digit. With 42
// zeros and a final 3 the sum is 6, so the digit is 5.
int DigitoChave(const QString &d)
{
    // Checked in debug builds only; callers must pass exactly 43 ASCII digits.
    Q_ASSERT(d.size() == 43);
    int soma = 0, peso = 2;
    for (qsizetype i = d.size() - 1; i >= 0; --i) {
        soma += (d.at(i).unicode() - '0') * peso;
        peso = peso == 9 ? 2 : peso + 1;
    }
    const int resto = soma % 11;
    return resto < 2 ? 0 : 11 - resto;
}

bool CnpjValido(const QString &d)
{
    // Fourteen equal digits are refused separately because all zeros would pass the arithmetic: a
    // sum of 0 yields check digit 0 twice. The size test must stay first, as d.at(0) needs a
    // character.
    if (d.size() != 14 || !SoDigitos(d) || d.count(d.at(0)) == 14)
        return false;
    auto digito = [&](int n) {
        // One table serves both check digits by aligning on its right end: n = 12 starts at index
        // 1 (weight 5), n = 13 at index 0 (weight 6), and both finish on weight 2. A sum of 102
        // leaves 3 and gives digit 8.
        static const int pesos[] = {6, 5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2};
        int soma = 0;
        for (int i = 0; i < n; ++i)
            soma += (d.at(i).unicode() - '0') * pesos[13 - n + i];
        const int r = soma % 11;
        return r < 2 ? 0 : 11 - r;
    };
    return digito(12) == d.at(12).unicode() - '0' && digito(13) == d.at(13).unicode() - '0';
}

// Anything that is not 14 digits comes back unchanged, so it can be used in messages about bad
// values.
QString FormataCnpj(const QString &d)
{
    if (d.size() != 14 || !SoDigitos(d))
        return d;
    return QStringLiteral("%1.%2.%3/%4-%5").arg(d.mid(0, 2), d.mid(2, 3), d.mid(5, 3), d.mid(8, 4), d.mid(12, 2));
}

// Strips the usual separators, then checks length, check digit, model, CNPJ and month in that
// order, and the first failure decides the message. An invalid hoje turns off only the test for a
// future month.
std::optional<TChave> AnalisaChave(const QString &texto, const QDate &hoje, QString *erro)
{
    QString d;
    d.reserve(44);
    for (QChar c : texto) {
        // isDigit also accepts digits of other scripts, which the later arithmetic on '0' could
        // not handle, hence the ASCII limit.
        if (c.isDigit() && c.unicode() < 128)
            d.append(c);
        else if (!(c.isSpace() || c == QLatin1Char('.') || c == QLatin1Char('-') || c == QLatin1Char('/'))) {
            Diz(erro, QStringLiteral("A chave de acesso deve conter apenas dígitos."));
            return std::nullopt;
        }
    }
    if (d.size() != 44) {
        Diz(erro, QStringLiteral("A chave de acesso deve ter 44 dígitos (informados: %1).").arg(d.size()));
        return std::nullopt;
    }
    if (DigitoChave(d.left(43)) != d.at(43).unicode() - '0') {
        Diz(erro, QStringLiteral("Chave de acesso inválida: o dígito verificador não confere."));
        return std::nullopt;
    }
    TChave k;
    k.Digitos = d;
    k.Uf = d.mid(0, 2).toInt();
    k.Ano = 2000 + d.mid(2, 2).toInt();
    k.Mes = d.mid(4, 2).toInt();
    k.Cnpj = d.mid(6, 14);
    k.Modelo = d.mid(20, 2).toInt();
    k.Serie = d.mid(22, 3);
    k.Numero = d.mid(25, 9);
    if (k.Modelo != 55 && k.Modelo != 65) {
        Diz(erro, QStringLiteral("Chave de acesso de modelo %1: só são aceitas NF-e (modelo 55) e NFC-e (modelo 65).").arg(d.mid(20, 2)));
        return std::nullopt;
    }
    if (!CnpjValido(k.Cnpj)) {
        Diz(erro, QStringLiteral("Chave de acesso inválida: o CNPJ do emitente (%1) não é válido.").arg(FormataCnpj(k.Cnpj)));
        return std::nullopt;
    }
    // The key carries year and month but no day, so the comparison is by month. With hoje in May
    // 2024, 2405 and 2312 pass and 2406 is refused.
    const bool futuro = hoje.isValid() && (k.Ano > hoje.year() || (k.Ano == hoje.year() && k.Mes > hoje.month()));
    if (k.Mes < 1 || k.Mes > 12 || k.Ano < 2006 || futuro) {
        Diz(erro, QStringLiteral("Chave de acesso inválida: o mês de emissão (%1/%2) não é possível.").arg(d.mid(4, 2), d.mid(2, 2)));
        return std::nullopt;
    }
    return k;
}

// Collects the wanted texts in one pass over the document, then cross-checks them. A missing
// issuer name, date or total does not fail the note; a missing or contradictory key does.
std::optional<TNotaXml> LeXmlNfe(const QByteArray &xml, const QDate &hoje, QString *erro)
{
    const QString semDeclaracao = QStringLiteral("O XML traz declaração de tipo de documento ou de entidades, que não é aceita.");
    if (TemDeclaracao(xml)) {
        Diz(erro, semDeclaracao);
        return std::nullopt;
    }
    QXmlStreamReader r(xml);
    QString idInf, chProt, cnpjEmit, nomeEmit, emissao, valor;
    QStringList caminho;
    while (!r.atEnd()) {
        const auto token = r.readNext();
        // Second barrier after the byte search, which cannot match a declaration in an encoding
        // such as UTF-16. Predefined entities like &amp; are resolved by the reader and do not
        // arrive as references.
        if (token == QXmlStreamReader::DTD || token == QXmlStreamReader::EntityReference) {
            Diz(erro, semDeclaracao);
            return std::nullopt;
        }
        if (token == QXmlStreamReader::StartElement) {
            const QString nome = r.name().toString();
            if (nome == QLatin1String("infNFe") && idInf.isEmpty())
                idInf = r.attributes().value(QLatin1String("Id")).toString();
            caminho.append(nome);
            // The parent tells apart elements that share a name, such as the CNPJ of the issuer
            // and that of another party.
            const QString pai = caminho.size() >= 2 ? caminho.at(caminho.size() - 2) : QString();
            // readElementText consumes the end tag, so the loop will not see that EndElement; the
            // name must be removed here or every later parent would be wrong.
            auto texto = [&] { const QString t = r.readElementText(); caminho.removeLast(); return t.trimmed(); };
            if (nome == QLatin1String("chNFe") && pai == QLatin1String("infProt"))
                chProt = texto();
            else if (pai == QLatin1String("emit") && nome == QLatin1String("CNPJ"))
                cnpjEmit = texto();
            else if (pai == QLatin1String("emit") && nome == QLatin1String("xNome"))
                nomeEmit = texto();
            else if (pai == QLatin1String("ide") && (nome == QLatin1String("dhEmi") || nome == QLatin1String("dEmi")))
                emissao = texto();
            else if (pai == QLatin1String("ICMSTot") && nome == QLatin1String("vNF"))
                valor = texto();
        } else if (token == QXmlStreamReader::EndElement && !caminho.isEmpty()) {
            caminho.removeLast();
        }
    }
    // An error also ends the loop, so this must come before any collected value is used.
    if (r.hasError()) {
        Diz(erro, QStringLiteral("O arquivo XML está malformado: %1 (linha %2).").arg(r.errorString()).arg(r.lineNumber()));
        return std::nullopt;
    }
    // The Id attribute is "NFe" followed by the key; the protocol's key serves only when the Id
    // gives none.
    QString chave = idInf.startsWith(QLatin1String("NFe")) ? idInf.mid(3) : idInf;
    if (chave.isEmpty())
        chave = chProt;
    if (chave.isEmpty()) {
        Diz(erro, QStringLiteral("O XML não é de uma NF-e ou NFC-e: não traz chave de acesso."));
        return std::nullopt;
    }
    if (!chProt.isEmpty() && chProt != chave) {
        Diz(erro, QStringLiteral("A chave do protocolo de autorização não confere com a da nota."));
        return std::nullopt;
    }
    auto k = AnalisaChave(chave, hoje, erro);
    if (!k)
        return std::nullopt;
    if (!cnpjEmit.isEmpty() && cnpjEmit != k->Cnpj) {
        Diz(erro, QStringLiteral("O CNPJ do emitente não confere com o da chave de acesso."));
        return std::nullopt;
    }
    TNotaXml nota;
    nota.Chave = *k;
    nota.CnpjEmitente = k->Cnpj;
    nota.NomeEmitente = nomeEmit;
    // Keeps only the date of a value such as 2024-05-17T10:20:30-03:00. Text that does not parse
    // leaves an invalid QDate.
    nota.Emissao = QDate::fromString(emissao.left(10), Qt::ISODate);
    // The total as the document writes it: up to 13 integer digits and the cents. What the number
    // parser would take besides ("inf", "nan", "1e308", "-5") is no total of a fiscal document,
    // and an infinite one could not even be stored.
    static const QRegularExpression decimal(QStringLiteral("^[0-9]{1,13}(?:\\.[0-9]{1,10})?$"));
    // "1234.50" is taken; "1.234,50" is not, and the note is then returned without a total.
    if (decimal.match(valor).hasMatch()) {
        nota.TemValor = true;
        nota.ValorTotal = valor.toDouble();
    }
    return nota;
}

// The lookahead rejects a run of 45 or more digits instead of cutting it to 44. The key is only
// extracted here; its check digit and contents are verified by AnalisaChave.
QString ChaveDoQrCode(const QString &texto)
{
    static const QRegularExpression p(QStringLiteral("(?:[?&]p=|chNFe=)(\\d{44})(?!\\d)"));
    const auto m = p.match(texto);
    return m.hasMatch() ? m.captured(1) : QString();
}

}  // namespace Comprovante
