// Receipts from their bytes: kinds by magic bytes, image sizes from headers, access keys checked,
// NF-e/NFC-e XML read without ever expanding an entity, and the key in an NFC-e QR code's text.
#include "Comprovante.h"

#include <QtTest/QTest>

using namespace Comprovante;

namespace {
// These tests feed built byte strings and key texts to the readers and compare either the parsed
// result or the refusal's text. Small builders assemble a PNG header, a JPEG header and a whole
// note, so a row can differ from a good input in a single detail. Rows mark refusal in their own
// columns: an empty `erro` means accepted, and a zero width or a negative total means no value.
// This fixed date is handed to the key and XML readers as today, so the verdict on a key's month
// does not drift with the clock.
const QDate Hoje(2025, 3, 14);
// The key splits as 35, 2503, 11222333000181, 65, 001, 000000123, 1, 00001234 and check digit 7.
// Weighting the first 43 digits from the right by 2 to 9, over and over, gives 367; 367 mod 11 is
// 4, and 11 - 4 is 7. Change a digit and the last one has to be worked out again.
const QString NfceValida = QStringLiteral("35250311222333000181650010000001231000012347");
// Same issuer as the other key, but model 55 and February 2025, so the checks in keys() on CNPJ
// and year hold for both keys.
const QString NfeValida = QStringLiteral("43250211222333000181550020000045671876543212");

// PNG stores its integers with the high byte first: 640 becomes 00 00 02 80.
QByteArray Be32(quint32 v)
{
    QByteArray b(4, '\0');
    b[0] = char(v >> 24); b[1] = char(v >> 16); b[2] = char(v >> 8); b[3] = char(v);
    return b;
}

// Only the signature and the IHDR fields are built, 29 bytes without checksum or pixels, so the
// size has to come from the header alone. The lengths given to QByteArray matter: the last literal
// holds zero bytes, where a plain C string would stop.
QByteArray Png(quint32 w, quint32 h)
{
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + Be32(13) + "IHDR" + Be32(w) + Be32(h) + QByteArray("\x08\x02\x00\x00\x00", 5);
}

// Start marker, an 18-byte APP0 segment, then the frame segment that holds the size. The frame
// therefore begins at byte 20, which the row cutting at 22 relies on.
QByteArray Jpeg(quint16 w, quint16 h)
{
    QByteArray b("\xFF\xD8", 2);
    b += QByteArray("\xFF\xE0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00", 18);  // APP0
    b += QByteArray("\xFF\xC0\x00\x11\x08", 5);
    // JPEG puts the height before the width, each high byte first; 4000 x 3000 is written 0B B8 0F
    // A0. Swapping the two would make the size test compare the wrong sides.
    b += char(h >> 8); b += char(h & 0xFF); b += char(w >> 8); b += char(w & 0xFF);
    b += QByteArray("\x03\x01\x22\x00\x02\x11\x01\x03\x11\x01", 10);
    return b;
}

// `antes` goes ahead of the XML declaration, and `chave` fills both the Id attribute and chNFe.
// The two-argument arg() replaces in one pass, and toUtf8 makes the bytes agree with the encoding
// the text declares.
QByteArray Nota(const QString &chave, const QString &cnpjEmit = QStringLiteral("11222333000181"), const QByteArray &antes = {})
{
    return antes + QStringLiteral(
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
               "<nfeProc xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"4.00\"><NFe><infNFe Id=\"NFe%1\" versao=\"4.00\">"
               "<ide><cUF>35</cUF><mod>65</mod><dhEmi>2025-03-10T10:20:30-03:00</dhEmi></ide>"
               "<emit><CNPJ>%2</CNPJ><xNome>Padaria Pão Quente Ltda</xNome></emit>"
               "<total><ICMSTot><vProd>45.90</vProd><vNF>45.90</vNF></ICMSTot></total>"
               "</infNFe></NFe><protNFe><infProt><chNFe>%1</chNFe></infProt></protNFe></nfeProc>")
                        .arg(chave, cnpjEmit)
                        .toUtf8();
}
}  // namespace

// Qt Test pairs each slot with the one of the same name ending in _data and runs it once per row,
// so a column's name and type must match the QFETCH that reads it.
class tst_Comprovante : public QObject {
    Q_OBJECT
private slots:
    void kindByContent_data();
    void kindByContent();
    void imageHeaders_data();
    void imageHeaders();
    void keys_data();
    void keys();
    void cnpj_data();
    void cnpj();
    void xml_data();
    void xml();
    void xmlTotal_data();
    void xmlTotal();
    void qrCodeText_data();
    void qrCodeText();
};

void tst_Comprovante::kindByContent_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("tipo");
    QTest::addRow("pdf") << QByteArray("%PDF-1.7\n...") << int(TTipo::Pdf);
    QTest::addRow("jpeg") << Jpeg(10, 10) << int(TTipo::Jpeg);
    QTest::addRow("png") << Png(10, 10) << int(TTipo::Png);
    QTest::addRow("xml with declaration") << QByteArray("<?xml version=\"1.0\"?><a/>") << int(TTipo::Xml);
    // The three BOM bytes, a space and a line break come before the first '<', so the check has to
    // skip them.
    QTest::addRow("xml after a BOM and blanks") << QByteArray("\xEF\xBB\xBF \n<nfeProc/>") << int(TTipo::Xml);
    QTest::addRow("named .pdf but text") << QByteArray("PDF-1.7 not really") << int(TTipo::Desconhecido);
    // The literal is split after \x7f because E is a hex digit and would otherwise be read as part
    // of the escape.
    QTest::addRow("executable") << QByteArray("\x7f" "ELF\x02\x01\x01", 7) << int(TTipo::Desconhecido);
    QTest::addRow("empty") << QByteArray() << int(TTipo::Desconhecido);
    // Four of the signature's eight bytes are not enough, and the check must not read past them.
    QTest::addRow("half a png signature") << QByteArray("\x89PNG", 4) << int(TTipo::Desconhecido);
}

void tst_Comprovante::kindByContent()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, tipo);
    QCOMPARE(int(TipoPorConteudo(bytes)), tipo);
    // A recognised kind must also survive the trip through its name: NomeTipo gives a text that
    // TipoPorNome turns back into the same kind. The unknown kind is left out of this check.
    if (tipo != int(TTipo::Desconhecido))
        QCOMPARE(int(TipoPorNome(NomeTipo(TTipo(tipo)))), tipo);
}

void tst_Comprovante::imageHeaders_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("tipo");
    QTest::addColumn<int>("largura");   // 0: refused
    QTest::addColumn<int>("altura");
    QTest::addRow("png") << Png(640, 480) << int(TTipo::Png) << 640 << 480;
    // The header reader reports the claimed size as it stands and sets no limit at this size; a
    // caller that allocates by it has to apply its own.
    QTest::addRow("png claiming 100000 x 100000") << Png(100000, 100000) << int(TTipo::Png) << 100000 << 100000;
    // Twenty bytes end right after the width: 8 of signature, 4 of length, 4 of name, 4 of width.
    // The height is absent.
    QTest::addRow("png truncated in its header") << Png(640, 480).left(20) << int(TTipo::Png) << 0 << 0;
    QTest::addRow("png of zero width") << Png(0, 480) << int(TTipo::Png) << 0 << 0;
    // 0x80000000 does not fit a signed 32-bit integer, so it has to be refused and not come out as
    // a negative width.
    QTest::addRow("png past 2^31") << Png(0x80000000u, 1) << int(TTipo::Png) << 0 << 0;
    QTest::addRow("jpeg") << Jpeg(4000, 3000) << int(TTipo::Jpeg) << 4000 << 3000;
    // The cut at 22 leaves the frame's marker, FF C0, without the length and size that follow it.
    QTest::addRow("jpeg cut before its frame") << Jpeg(4000, 3000).left(22) << int(TTipo::Jpeg) << 0 << 0;
    QTest::addRow("jpeg with a segment running past the end") << QByteArray("\xFF\xD8\xFF\xE0\xFF\xFF", 6) << int(TTipo::Jpeg) << 0 << 0;
    // Length 4 covers its own two bytes and "xx", so the next marker is due exactly where 'g'
    // stands.
    QTest::addRow("jpeg with garbage between segments") << QByteArray("\xFF\xD8\xFF\xE0\x00\x04xx", 8) + "garbage" << int(TTipo::Jpeg) << 0 << 0;
    // Taken as a marker, 00 would have a segment of length 2, and skipping it would land on a
    // well-formed APP0 and frame of 1 x 1. The row fails if the walk accepts 00 there.
    QTest::addRow("jpeg with a stuffed zero where a marker goes")
        << QByteArray("\xFF\xD8\xFF\x00\x00\x02", 6) + Jpeg(1, 1).mid(2) << int(TTipo::Jpeg) << 0 << 0;
    // The kind passed in selects the reader; the bytes are not examined again to find a better
    // one.
    QTest::addRow("png bytes claimed as jpeg") << Png(10, 10) << int(TTipo::Jpeg) << 0 << 0;
    QTest::addRow("pdf is no image") << QByteArray("%PDF-1.4") << int(TTipo::Pdf) << 0 << 0;
}

void tst_Comprovante::imageHeaders()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, tipo);
    QFETCH(int, largura);
    QFETCH(int, altura);
    QString erro;
    const auto d = DimensoesImagem(bytes, TTipo(tipo), &erro);
    // Refusal has two parts, no value and a reason in `erro`. Returning early keeps the
    // dereferences below for rows that have a size.
    if (largura == 0) {
        QVERIFY(!d);
        QVERIFY(!erro.isEmpty());
        return;
    }
    QVERIFY2(d, qPrintable(erro));
    QCOMPARE(d->Largura, largura);
    QCOMPARE(d->Altura, altura);
}

void tst_Comprovante::keys_data()
{
    QTest::addColumn<QString>("texto");
    QTest::addColumn<QString>("erro");   // empty: accepted
    QTest::addRow("valid NFC-e") << NfceValida << QString();
    QTest::addRow("valid NF-e") << NfeValida << QString();
    QTest::addRow("typed in groups of four") << QStringLiteral("3525 0311 2223 3300 0181 6500 1000 0001 2310 0001 2347") << QString();
    // The correct last digit is 7, so only the check digit is at fault here. The model, CNPJ and
    // month rows below carry recomputed check digits (1, 5, 0 and 0), so each reaches the rule it
    // is named for.
    QTest::addRow("wrong check digit") << QStringLiteral("35250311222333000181650010000001231000012348") << QStringLiteral("dígito verificador");
    QTest::addRow("model 57") << QStringLiteral("35250311222333000181570010000001231000012341") << QStringLiteral("modelo 57");
    QTest::addRow("bad CNPJ") << QStringLiteral("35250311222333000180650010000001231000012345") << QStringLiteral("CNPJ do emitente (11.222.333/0001-80)");
    QTest::addRow("month 13") << QStringLiteral("35251311222333000181650010000001231000012340") << QStringLiteral("mês de emissão (13/25)");
    // March 2027 is a real month but lies after March 2025, the month of the date passed in.
    QTest::addRow("a month after today") << QStringLiteral("35270311222333000181650010000001231000012340") << QStringLiteral("mês de emissão (03/27)");
    QTest::addRow("43 digits") << NfceValida.left(43) << QStringLiteral("44 dígitos (informados: 43)");
    QTest::addRow("45 digits") << NfceValida + QLatin1Char('0') << QStringLiteral("44 dígitos (informados: 45)");
    QTest::addRow("letters") << QStringLiteral("3525031122233300018165001000000123100001234X") << QStringLiteral("apenas dígitos");
    // These two characters count as digits in Unicode and keep the length at 44, so a test by
    // Unicode class would let them through. Only '0' to '9' may pass.
    QTest::addRow("arabic-indic digits") << QStringLiteral("٣٥") + NfceValida.mid(2) << QStringLiteral("apenas dígitos");
}

void tst_Comprovante::keys()
{
    QFETCH(QString, texto);
    QFETCH(QString, erro);
    QString motivo;
    const auto k = AnalisaChave(texto, Hoje, &motivo);
    if (erro.isEmpty()) {
        QVERIFY2(k, qPrintable(motivo));
        QCOMPARE(k->Cnpj, QStringLiteral("11222333000181"));
        QVERIFY(k->Modelo == 55 || k->Modelo == 65);
        QCOMPARE(k->Ano, 2025);
        // The row typed in groups of four also ends here with 44 characters, so the stored key has
        // lost its blanks.
        QVERIFY(k->Digitos.size() == 44);
    } else {
        QVERIFY(!k);
        QVERIFY2(motivo.contains(erro), qPrintable(motivo));
    }
}

void tst_Comprovante::cnpj_data()
{
    QTest::addColumn<QString>("digitos");
    QTest::addColumn<bool>("valido");
    QTest::addRow("valid") << QStringLiteral("11222333000181") << true;
    QTest::addRow("first digit wrong") << QStringLiteral("11222333000191") << false;
    QTest::addRow("second digit wrong") << QStringLiteral("11222333000182") << false;
    // Zeros satisfy the check-digit sums (0 mod 11 gives 0 for both digits), so this number needs
    // a rule of its own.
    QTest::addRow("all zeros") << QStringLiteral("00000000000000") << false;
    QTest::addRow("13 digits") << QStringLiteral("1122233300018") << false;
}

void tst_Comprovante::cnpj()
{
    QFETCH(QString, digitos);
    QFETCH(bool, valido);
    QCOMPARE(CnpjValido(digitos), valido);
    QCOMPARE(FormataCnpj(QStringLiteral("11222333000181")), QStringLiteral("11.222.333/0001-81"));
}

void tst_Comprovante::xml_data()
{
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<QString>("erro");   // empty: read
    QTest::addRow("NFC-e with its authorisation") << Nota(NfceValida) << QString();
    // The DOCTYPE stands before the XML declaration, which is a syntax error too, yet the refusal
    // must speak of the declaration: that rule has to win over the parser's complaint.
    QTest::addRow("DOCTYPE") << Nota(NfceValida, QStringLiteral("11222333000181"), "<!DOCTYPE nfeProc>") << QStringLiteral("declaração");
    QTest::addRow("external entity")
        << QByteArray("<?xml version=\"1.0\"?><!DOCTYPE a [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><a>&x;</a>") << QStringLiteral("declaração");
    QTest::addRow("billion laughs")
        << QByteArray("<?xml version=\"1.0\"?><!DOCTYPE l [<!ENTITY a \"aaaa\"><!ENTITY b \"&a;&a;&a;&a;\">]><l>&b;</l>") << QStringLiteral("declaração");
    // Without a DOCTYPE the declaration rule has nothing to catch, so the parser itself must
    // refuse the unknown name.
    QTest::addRow("undeclared entity") << QByteArray("<nfeProc><x>&x;</x></nfeProc>") << QStringLiteral("malformado");
    QTest::addRow("truncated") << Nota(NfceValida).left(200) << QStringLiteral("malformado");
    QTest::addRow("no key") << QByteArray("<?xml version=\"1.0\"?><recibo><valor>10</valor></recibo>") << QStringLiteral("não traz chave");
    QTest::addRow("key with a wrong digit") << Nota(QStringLiteral("35250311222333000181650010000001231000012348")) << QStringLiteral("dígito verificador");
    // 11444777000161 has correct check digits of its own, so the only fault is that it differs
    // from the CNPJ inside the key.
    QTest::addRow("issuer other than the key's") << Nota(NfceValida, QStringLiteral("11444777000161")) << QStringLiteral("CNPJ do emitente");
}

void tst_Comprovante::xml()
{
    QFETCH(QByteArray, xml);
    QFETCH(QString, erro);
    QString motivo;
    const auto nota = LeXmlNfe(xml, Hoje, &motivo);
    if (!erro.isEmpty()) {
        QVERIFY(!nota);
        QVERIFY2(motivo.contains(erro), qPrintable(motivo));
        // A message with "root:" would mean that the file named by the external entity had been
        // opened and its text had leaked into the refusal.
        QVERIFY(!motivo.contains(QLatin1String("root:")));
        return;
    }
    QVERIFY2(nota, qPrintable(motivo));
    QCOMPARE(nota->Chave.Digitos, NfceValida);
    QCOMPARE(nota->NomeEmitente, QStringLiteral("Padaria Pão Quente Ltda"));
    QCOMPARE(nota->Emissao, QDate(2025, 3, 10));
    QVERIFY(nota->TemValor);
    QCOMPARE(nota->ValorTotal, 45.90);
}

void tst_Comprovante::xmlTotal_data()
{
    QTest::addColumn<QByteArray>("vNF");
    QTest::addColumn<double>("valor");   // negative: the note is read without a total
    QTest::addRow("cents") << QByteArray("45.90") << 45.90;
    QTest::addRow("whole") << QByteArray("1200") << 1200.0;
    // Thirteen integer digits and two decimals are accepted; the last row, with fourteen, marks
    // the other side of that limit.
    QTest::addRow("largest the document allows") << QByteArray("9999999999999.99") << 9999999999999.99;
    QTest::addRow("infinite") << QByteArray("inf") << -1.0;
    QTest::addRow("not a number") << QByteArray("nan") << -1.0;
    QTest::addRow("exponent past a double") << QByteArray("1e400") << -1.0;
    // It equals 45.9 as a number but is still not taken: the spelling decides, not just the value
    // a converter would return.
    QTest::addRow("exponent") << QByteArray("4.59e1") << -1.0;
    QTest::addRow("negative") << QByteArray("-45.90") << -1.0;
    QTest::addRow("decimal comma") << QByteArray("45,90") << -1.0;
    QTest::addRow("fourteen integer digits") << QByteArray("12345678901234") << -1.0;
}

void tst_Comprovante::xmlTotal()
{
    QFETCH(QByteArray, vNF);
    QFETCH(double, valor);
    QByteArray xml = Nota(NfceValida);
    // Only vNF changes; vProd stays 45.90, so reading the total from the wrong element shows up in
    // the rows with another amount.
    xml.replace("<vNF>45.90</vNF>", "<vNF>" + vNF + "</vNF>");
    QString motivo;
    const auto nota = LeXmlNfe(xml, Hoje, &motivo);
    QVERIFY2(nota, qPrintable(motivo));
    // A bad total does not refuse the note. It is still returned, with TemValor false.
    QCOMPARE(nota->TemValor, valor >= 0);
    if (valor >= 0)
        QCOMPARE(nota->ValorTotal, valor);
}

void tst_Comprovante::qrCodeText_data()
{
    QTest::addColumn<QString>("texto");
    QTest::addColumn<QString>("chave");
    QTest::addRow("version 2 address")
        << QStringLiteral("https://www.nfce.fazenda.sp.gov.br/qrcode?p=%1|2|1|1|0A1B2C3D4E5F").arg(NfceValida) << NfceValida;
    QTest::addRow("version 1 address")
        << QStringLiteral("http://nfce.sefaz.rs.gov.br/qrcode?chNFe=%1&nVersao=100&tpAmb=1").arg(NfceValida) << NfceValida;
    // A run of 45 digits must give no key at all; taking its first 44 would return a valid key
    // that the text does not hold.
    QTest::addRow("45 digits after p=") << QStringLiteral("https://x/qrcode?p=") + NfceValida + QStringLiteral("0|2") << QString();
    QTest::addRow("a web address") << QStringLiteral("https://www.example.com/") << QString();
    QTest::addRow("empty") << QString() << QString();
}

void tst_Comprovante::qrCodeText()
{
    QFETCH(QString, texto);
    QFETCH(QString, chave);
    QCOMPARE(ChaveDoQrCode(texto), chave);
}

// No application object is created, so what these tests call must work without an event loop.
QTEST_APPLESS_MAIN(tst_Comprovante)
#include "tst_comprovante.moc"
