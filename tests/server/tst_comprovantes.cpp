// "KMR02000.Comprovantes" on the demo database, SQLite and embedded Firebird alike, called as a
// modified client would: adding, listing, reading and removing receipts, the request's guards, the
// receipt reimbursed once, every kind of bad file, and the request's history.
#include "ReembSupriHarness.h"
#include "RpcCodec.h"
#include "Store.h"
#include <QCryptographicHash>
#include <QFile>
#include <QSqlQuery>

namespace {

// Exercises the receipts object over real connections as several operators, checking the status
// text, the packets and the bytes that come back. Most tests start a fresh server per database
// kind through KMR_HARNESS and go through Add, List and Col; badFiles uses SQLite alone, and
// limits sets up its own server because its limits must be in the configuration before the start.
// Within a test the order of calls matters: receipts are addressed by the number they got when
// added, and later refusals depend on what earlier calls stored.
const QString Obj = QStringLiteral("KMR02000.Comprovantes");
// Both keys have 44 digits, the last a modulo-11 check digit over the other 43, with weights 2 to
// 9 from the right. Here the weighted sum is 367, which leaves 4, and 11 - 4 = 7. Changing a digit
// means working out the last one again, or the additions that expect OK are refused.
const QString Nfce = QStringLiteral("35250311222333000181650010000001231000012347");
const QString Nfe = QStringLiteral("43250211222333000181550020000045671876543212");

// The issuer, the total and the date are the values addListReadRemove expects in the list, so
// change them together. Noon at -03:00 is 15:00 UTC, so the date is 18 February in either zone.
// The same key gives the same bytes each time.
QByteArray Xml(const QString &chave, const QByteArray &antes = {})
{
    return antes + QStringLiteral(
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?><nfeProc xmlns=\"http://www.portalfiscal.inf.br/nfe\"><NFe>"
               "<infNFe Id=\"NFe%1\"><ide><dhEmi>2025-02-18T12:00:00-03:00</dhEmi></ide>"
               "<emit><CNPJ>11222333000181</CNPJ><xNome>Restaurante Sabor Caipira</xNome></emit>"
               "<total><ICMSTot><vNF>87.30</vNF></ICMSTot></total></infNFe></NFe></nfeProc>")
                        .arg(chave)
                        .toUtf8();
}

// Small receipts made once with the test kit's pictures (fixtures/comprovantes); a server test
// links no GUI library to make them.
QByteArray Fixture(const char *name)
{
    // KMR_FIXTURES is a string literal supplied by the build, joined to the slash at compile time.
    // A file that cannot be opened gives an empty array, not an error, so a test that depends on a
    // fixture may have to check for that itself.
    QFile f(QStringLiteral(KMR_FIXTURES "/") + QLatin1String(name));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A photo of its own for each seed: bytes after a JPEG's end change the file, not the picture.
QByteArray Photo(int seed = 1)
{
    return Fixture("foto.jpg") + QByteArray::number(seed);
}

// Seed 0 leaves the fixture as it is; another seed adds its digits at the end, which gives a
// different file.
QByteArray Png(int seed = 0) { return Fixture("cupom.png") + (seed ? QByteArray::number(seed) : QByteArray()); }

QByteArray Pdf() { return Fixture("recibo.pdf"); }

// Works on branch 0001. Element 0 of the answer is OK or the refusal, and element 1 the number
// given to the receipt. An empty thumbnail is sent as null, which means none.
Variant Add(THarness &h, const QString &op, const QString &nr, const QString &name, const QByteArray &bytes,
            const QString &chave = {}, const QByteArray &thumb = {})
{
    return h.Call(op, Obj, QStringLiteral("Adiciona"),
                  {QStringLiteral("0001"), nr, name, Variant(bytes), chave, thumb.isEmpty() ? Variant::Null() : Variant(thumb)});
}

// Packet throws when the answer is not a packet, so a refused listing ends the test instead of
// passing for an empty list.
TDataPacket List(THarness &h, const QString &nr, const QString &op = QStringLiteral("ANA"))
{
    return Packet(h.Call(op, Obj, QStringLiteral("Lista"), {QStringLiteral("0001"), nr}));
}

QString Col(const TDataPacket &p, int row, const char *field)
{
    return p.Rows.at(row).Current.Value(p.FieldIndex(QString::fromLatin1(field))).ToString();
}

void DialectRows()
{
    QTest::addColumn<TTestDatabase::TKind>("kind");
    for (auto k : TTestDatabase::Kinds())
        QTest::addRow("%s", qPrintable(TTestDatabase::KindName(k))) << k;
}

// A macro because QFETCH and QVERIFY2 leave the function they stand in: inside a helper function,
// a failed start would end the helper and the test would go on without a server. It declares
// `kind` and `h` in the test, and the caller writes the last semicolon.
#define KMR_HARNESS()                                                                              \
    QFETCH(TTestDatabase::TKind, kind);                                                            \
    THarness h(kind);                                                                              \
    QVERIFY2(h.IsValid(), qPrintable(h.Db.ErrorString()))

}  // namespace

// Qt Test runs each slot once for every row of the slot with the same name plus `_data`. A new
// test for both engines needs such a slot calling DialectRows, or QFETCH finds no `kind`.
class tst_Comprovantes : public QObject {
    Q_OBJECT
private slots:
    void addListReadRemove_data() { DialectRows(); }
    void addListReadRemove();
    void guards_data() { DialectRows(); }
    void guards();
    void reimbursedOnce_data() { DialectRows(); }
    void reimbursedOnce();
    void theLargestFile_data() { DialectRows(); }
    void theLargestFile();
    void badFiles_data();
    void badFiles();
    void limits_data() { DialectRows(); }
    void limits();
    void history_data() { DialectRows(); }
    void history();
};

// Three receipts of different types go into one request and get the numbers 1, 2 and 3 in the
// order of the calls; the later reads and the removal rely on these numbers.
void tst_Comprovantes::addListReadRemove()
{
    KMR_HARNESS();
    const QByteArray thumb = Fixture("miniatura.png");
    // Add would send an empty thumbnail as null, and the test would then fail only at the count of
    // thumbnails, far from the cause.
    QVERIFY(!thumb.isEmpty() && !Pdf().isEmpty());
    // No key is passed with the XML, so the one listed for this row can only have come from the
    // document.
    QCOMPARE(Status0(Add(h, QStringLiteral("ANA"), QStringLiteral("0000000001"), QStringLiteral("C:\\fotos\\nfce.xml"), Xml(Nfce))), QStringLiteral("OK"));
    const Variant second = Add(h, QStringLiteral("ANA"), QStringLiteral("0000000001"), QStringLiteral("táxi.pdf"), Pdf(), {}, thumb);
    QCOMPARE(Status0(second), QStringLiteral("OK"));
    QCOMPARE(second[1].ToInt(), 2);
    const QByteArray foto = Photo();
    // A photo carries no key that the server is given otherwise, so this one is passed as typed by
    // the operator.
    QCOMPARE(Status0(Add(h, QStringLiteral("ANA"), QStringLiteral("0000000001"), QStringLiteral("cupom.jpg"), foto, Nfe)), QStringLiteral("OK"));

    const TDataPacket p = List(h, QStringLiteral("0000000001"), QStringLiteral("CARLA"));   // viewing needs no right to change
    QCOMPARE(p.Rows.size(), 3);
    QCOMPARE(Col(p, 0, "NMARQUIVO"), QStringLiteral("nfce.xml"));   // the name only, no path
    QCOMPARE(Col(p, 0, "IDTIPOARQUIVO"), QStringLiteral("XML"));
    QCOMPARE(Col(p, 0, "DSCHAVEACESSO"), Nfce);
    QCOMPARE(Col(p, 0, "NRCNPJEMIT"), QStringLiteral("11222333000181"));
    QCOMPARE(Col(p, 0, "NMEMITENTE"), QStringLiteral("Restaurante Sabor Caipira"));
    QCOMPARE(p.Rows.at(0).Current.Value(p.FieldIndex(QStringLiteral("VRTOTALNOTA"))).ToDouble(), 87.30);
    QCOMPARE(p.Rows.at(0).Current.Value(p.FieldIndex(QStringLiteral("DTEMISSAO"))).ToDateTime(), TDateTime::FromQDate(QDate(2025, 2, 18)));
    QCOMPARE(Col(p, 1, "IDTIPOARQUIVO"), QStringLiteral("PDF"));
    QVERIFY(Col(p, 1, "DSCHAVEACESSO").isEmpty());
    QCOMPARE(Col(p, 2, "IDTIPOARQUIVO"), QStringLiteral("JPEG"));
    QCOMPARE(Col(p, 2, "DSCHAVEACESSO"), Nfe);
    QCOMPARE(Col(p, 2, "QTBYTES").toLongLong(), qint64(foto.size()));
    // The hash covers the file as sent, including the seed after the picture's end, so a picture
    // encoded again on the server would not match.
    QCOMPARE(Col(p, 2, "DSSHA256"), QString::fromLatin1(QCryptographicHash::hash(foto, QCryptographicHash::Sha256).toHex()));
    QCOMPARE(Col(p, 2, "CDOPERINCL"), QStringLiteral("ANA"));
    QVERIFY(!Col(p, 2, "NMOPERINCL").isEmpty());

    const Variant file = h.Call(QStringLiteral("CARLA"), Obj, QStringLiteral("Arquivo"), {QStringLiteral("0001"), QStringLiteral("0000000001"), 3});
    QCOMPARE(file.ToBytes(), foto);
    // Only receipts sent with a thumbnail are returned, as pairs of number and bytes: of the
    // three, just number 2.
    const Variant thumbs = h.Call(QStringLiteral("ANA"), Obj, QStringLiteral("Miniaturas"), {QStringLiteral("0001"), QStringLiteral("0000000001")});
    QCOMPARE(thumbs.ArrayLength(), 1);
    QCOMPARE(thumbs[0][0].ToInt(), 2);
    QCOMPARE(thumbs[0][1].ToBytes(), thumb);

    QCOMPARE(Status0(h.Call(QStringLiteral("ANA"), Obj, QStringLiteral("Remove"), {QStringLiteral("0001"), QStringLiteral("0000000001"), 2})), QStringLiteral("OK"));
    QCOMPARE(List(h, QStringLiteral("0000000001")).Rows.size(), 2);
    // The two methods report a missing receipt differently: Arquivo, which returns bytes, raises
    // an exception, while Remove answers with a refusal in element 0.
    QVERIFY_THROWS_EXCEPTION(Exception, h.Call(QStringLiteral("ANA"), Obj, QStringLiteral("Arquivo"), {QStringLiteral("0001"), QStringLiteral("0000000001"), 2}));
    QCOMPARE(Status0(h.Call(QStringLiteral("ANA"), Obj, QStringLiteral("Remove"), {QStringLiteral("0001"), QStringLiteral("0000000001"), 2})),
             QStringLiteral("Comprovante não encontrado. Ele pode ter sido removido por outro usuário."));
}

void tst_Comprovantes::guards()
{
    KMR_HARNESS();
    // 0000000003 is BRUNO's pending request; CARLA is neither its requester nor an approver.
    QCOMPARE(Status0(Add(h, QStringLiteral("CARLA"), QStringLiteral("0000000003"), QStringLiteral("a.jpg"), Photo(1))),
             QStringLiteral("Operador não tem permissão para alterar a solicitação de suprimento."));
    // Also gives the request its receipt 1, so that CARLA's Remove below is refused for lack of
    // permission and not because there is nothing to remove.
    QCOMPARE(Status0(Add(h, QStringLiteral("BRUNO"), QStringLiteral("0000000003"), QStringLiteral("a.jpg"), Photo(1))), QStringLiteral("OK"));
    QCOMPARE(Status0(h.Call(QStringLiteral("CARLA"), Obj, QStringLiteral("Remove"), {QStringLiteral("0001"), QStringLiteral("0000000003"), 1})),
             QStringLiteral("Operador não tem permissão para alterar a solicitação de suprimento."));
    // Approved: not even its approver adds to it.
    QCOMPARE(Status0(Add(h, QStringLiteral("BRUNO"), QStringLiteral("0000000007"), QStringLiteral("b.jpg"), Photo(2))),
             QStringLiteral("Operação bloqueada! Solicitação está Aprovada."));
    // A number of normal length that the demo data does not have; the over-long one below must get
    // the same answer.
    QCOMPARE(Status0(Add(h, QStringLiteral("ANA"), QStringLiteral("9999999999"), QStringLiteral("b.jpg"), Photo(2))),
             QStringLiteral("Solicitação de suprimento não encontrada. Ela pode ter sido excluída por outro usuário."));
    // Arguments longer than their columns are answered as a request that does not exist, on both engines.
    QCOMPARE(Status0(Add(h, QStringLiteral("ANA"), QStringLiteral("00000000001234567890"), QStringLiteral("b.jpg"), Photo(2))),
             QStringLiteral("Solicitação de suprimento não encontrada. Ela pode ter sido excluída por outro usuário."));
    // Lista answers with a packet and has no element for a refusal, so here the unknown request
    // shows as an exception.
    QVERIFY_THROWS_EXCEPTION(Exception, h.Call(QStringLiteral("ANA"), Obj, QStringLiteral("Lista"), {QStringLiteral("00001"), QStringLiteral("0000000001")}));
}

// A receipt is recognised by its bytes or by its access key, whichever matches first. Request
// 0000000004 gets one of each kind, an XML with a key and a photo without, and the copies are then
// tried on 0000000002.
void tst_Comprovantes::reimbursedOnce()
{
    KMR_HARNESS();
    const QByteArray foto = Photo(7);
    QCOMPARE(Status0(Add(h, QStringLiteral("ANA"), QStringLiteral("0000000004"), QStringLiteral("nota.xml"), Xml(Nfce))), QStringLiteral("OK"));
    QCOMPARE(Status0(Add(h, QStringLiteral("ANA"), QStringLiteral("0000000004"), QStringLiteral("foto.jpg"), foto)), QStringLiteral("OK"));
    const QString outra = QStringLiteral("Comprovante já apresentado na solicitação 0001/0000000004.");
    // The same file under another name, the same key typed on a photo, the same key in another XML.
    QCOMPARE(Status0(Add(h, QStringLiteral("ANA"), QStringLiteral("0000000002"), QStringLiteral("outro nome.jpg"), foto)), outra);
    QCOMPARE(Status0(Add(h, QStringLiteral("ANA"), QStringLiteral("0000000002"), QStringLiteral("cupom.png"), Png(), Nfce)), outra);
    // The added line break changes the bytes but not the key, so only the key can give this copy
    // away.
    QCOMPARE(Status0(Add(h, QStringLiteral("ANA"), QStringLiteral("0000000002"), QStringLiteral("nota2.xml"), Xml(Nfce) + "\n")), outra);
    QCOMPARE(Status0(Add(h, QStringLiteral("ANA"), QStringLiteral("0000000004"), QStringLiteral("de novo.jpg"), foto)),
             QStringLiteral("Comprovante já apresentado nesta solicitação."));
    // Deleting the request frees its receipts for another one.
    QCOMPARE(Status0(h.Reemb(QStringLiteral("ANA"), QStringLiteral("SetExclReemb"), {QStringLiteral("0001"), QStringLiteral("0000000004")})), QStringLiteral("OK"));
    // The same bytes were refused for this request above; OK here also shows that the refused
    // attempt stored nothing, or the answer would be that the receipt is already in this request.
    QCOMPARE(Status0(Add(h, QStringLiteral("ANA"), QStringLiteral("0000000002"), QStringLiteral("foto.jpg"), foto)), QStringLiteral("OK"));
}

// A file of the largest size accepted travels in parts, is kept whole, and is still reimbursed once:
// the refused copy leaves no file behind.
void tst_Comprovantes::theLargestFile()
{
    KMR_HARNESS();
    // The file is only a PDF header, filler and the end marker, which is enough for the server's
    // type and completeness checks.
    QByteArray pdf("%PDF-1.4\n");
    const qsizetype size = 10 * 1024 * 1024;   // the default largest receipt
    pdf.reserve(size);
    // Filler from a fixed starting value: the same bytes on each run, without a repeating pattern,
    // so parts put together in the wrong order would change the hash. Eight bytes at a time from
    // the 9 of the header, the loop stops at 10,485,761, one over the limit.
    for (quint64 x = 0x9E3779B97F4A7C15ull; pdf.size() < size; ) {
        x ^= x << 13; x ^= x >> 7; x ^= x << 17;
        pdf.append(reinterpret_cast<const char *>(&x), 8);
    }
    // Cuts the excess and makes room for the six bytes of the end marker, so the file is exactly
    // 10,485,760 bytes.
    pdf.truncate(size - 6);
    pdf.append("%%EOF\n");
    QCOMPARE(pdf.size(), size);
    // Protects the purpose of the test: if the part size grew beyond about half the file, this
    // line would fail instead of the test quietly ceasing to cover a transfer in several parts.
    QVERIFY(pdf.size() + 1024 > Rpc::DefaultPartBytes * 2);
    QCOMPARE(Status0(Add(h, QStringLiteral("ANA"), QStringLiteral("0000000001"), QStringLiteral("grande.pdf"), pdf)), QStringLiteral("OK"));
    const TDataPacket p = List(h, QStringLiteral("0000000001"));
    QCOMPARE(p.Rows.size(), 1);
    QCOMPARE(Col(p, 0, "QTBYTES").toLongLong(), qint64(size));
    QCOMPARE(Col(p, 0, "DSSHA256"), QString::fromLatin1(QCryptographicHash::hash(pdf, QCryptographicHash::Sha256).toHex()));
    QVERIFY(h.Call(QStringLiteral("CARLA"), Obj, QStringLiteral("Arquivo"), {QStringLiteral("0001"), QStringLiteral("0000000001"), 1}).ToBytes() == pdf);
    QCOMPARE(Status0(Add(h, QStringLiteral("ANA"), QStringLiteral("0000000002"), QStringLiteral("copia.pdf"), pdf)),
             QStringLiteral("Comprovante já apresentado na solicitação 0001/0000000001."));
    // Counts the stored files in the server's own database, because a file left by the refused
    // copy would not show in any list of receipts.
    TStore store(h.Config());
    QSqlDatabase db = store.Db();
    QCOMPARE(StoreScalar(db, QStringLiteral("SELECT COUNT(*) FROM COMPROVARQUIVO")).toInt(), 1);
    QCOMPARE(List(h, QStringLiteral("0000000002")).Rows.size(), 0);
}

// `erro` is a piece of the expected refusal, and must not be empty, since every text contains the
// empty one. `nome` is the name sent: "comprovante" has no extension and so claims no type, which
// keeps the check of name against content out of the cases that test something else.
void tst_Comprovantes::badFiles_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("chave");
    QTest::addColumn<QString>("erro");
    QTest::addColumn<QString>("nome");
    const QByteArray png = Png();
    QByteArray enorme = png;   // the header claims 20,000 x 20,000
    // In a PNG the width is at byte 16 and the height at byte 20, four bytes each, highest first:
    // 00 00 4E 20 is 20,000, and 20,000 x 20,000 makes the 400 megapixels. The header's checksum
    // is left as it was, so the size must be what gets the file refused.
    for (int i : {16, 20}) {
        enorme[i] = 0; enorme[i + 1] = 0; enorme[i + 2] = char(0x4E); enorme[i + 3] = char(0x20);
    }
    const QByteArray pdf = Pdf();
    // The length is given because the data ends in a zero byte, and the literal is split because
    // the E of ELF would otherwise be read as part of the \x7f escape.
    QTest::addRow("executable named .pdf") << QByteArray("\x7f" "ELF\x02\x01\x01\x00", 8) << QString() << QStringLiteral("Tipo de arquivo não aceito") << QStringLiteral("nota.pdf");
    QTest::addRow("empty") << QByteArray() << QString() << QStringLiteral("vazio") << QStringLiteral("comprovante");
    QTest::addRow("picture of 400 megapixels") << enorme << QString() << QStringLiteral("grande demais") << QStringLiteral("comprovante");
    // Twenty bytes end right after the width, so the height is missing.
    QTest::addRow("png cut in its header") << png.left(20) << QString() << QStringLiteral("incompleto") << QStringLiteral("comprovante");
    QTest::addRow("pdf cut in half") << pdf.left(pdf.size() / 2) << QString() << QStringLiteral("PDF está incompleto") << QStringLiteral("comprovante");
    QTest::addRow("xml with an entity")
        << QByteArray("<?xml version=\"1.0\"?><!DOCTYPE a [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><a>&x;</a>") << QString()
        << QStringLiteral("declaração") << QStringLiteral("nota.xml");
    QTest::addRow("xml without a key") << QByteArray("<recibo/>") << QString() << QStringLiteral("não traz chave") << QStringLiteral("comprovante");
    // Nfce with its last digit 8 instead of 7: the length is right and only the check digit is
    // wrong.
    QTest::addRow("typed key with a wrong digit") << png << QStringLiteral("35250311222333000181650010000001231000012348")
                                                  << QStringLiteral("dígito verificador") << QStringLiteral("comprovante");
    QTest::addRow("typed key of 43 digits") << png << Nfce.left(43) << QStringLiteral("44 dígitos") << QStringLiteral("comprovante");
    // Both keys are valid by themselves, so only the comparison between them can refuse the file.
    QTest::addRow("typed key other than the XML's") << Xml(Nfce) << Nfe << QStringLiteral("não é a do XML") << QStringLiteral("comprovante");
    QTest::addRow("png named .pdf") << png << QString() << QStringLiteral("O conteúdo do arquivo nota.pdf não é PDF, como o nome indica: é PNG.")
                                    << QStringLiteral("nota.pdf");
}

// Besides giving the right reason, a refusal must leave nothing behind, so the request's list has
// to stay empty.
void tst_Comprovantes::badFiles()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, chave);
    QFETCH(QString, erro);
    QFETCH(QString, nome);
    THarness h(TTestDatabase::TKind::SQLite);
    QVERIFY(h.IsValid());
    const QString s = Status0(Add(h, QStringLiteral("ANA"), QStringLiteral("0000000001"), nome, bytes, chave));
    QVERIFY2(s.contains(erro), qPrintable(s));
    QCOMPARE(List(h, QStringLiteral("0000000001")).Rows.size(), 0);
}

void tst_Comprovantes::limits()
{
    QFETCH(TTestDatabase::TKind, kind);
    // THarness starts its server in its constructor, too early to change the limits, so this test
    // configures and starts one directly.
    KmrTest::TTestServer srv(kind);
    srv.Config.ReceiptMaxBytes = 4096;
    srv.Config.ReceiptMaxCount = 2;
    QVERIFY2(srv.Start(THarness::Password()), qPrintable(srv.ErrorString()));
    const Variant a = TNetConnection::Login(srv.Host(), srv.Port(), QStringLiteral("ANA"), THarness::Password());
    QCOMPARE(Status0(a), QStringLiteral("OK"));
    // The token is held for the whole process and read when a connection opens, so it has to be
    // set before Open.
    TNetConnection::SetSessionToken(a[1].ToString());
    // Declared after the server, so it is destroyed before it.
    TNetConnection c;
    c.SetServerName(Obj);
    c.SetHost(srv.Host());
    c.SetPort(srv.Port());
    c.Open();
    auto add = [&](const QByteArray &bytes) {
        // CallOn passes each argument by reference and the final values are written back, so the
        // arguments need a named array that lives through the call.
        VariantArray args = {QStringLiteral("0001"), QStringLiteral("0000000001"), QStringLiteral("f.jpg"), Variant(bytes), QString(), Variant::Null()};
        return Status0(THarness::CallOn(c, QStringLiteral("Adiciona"), args));
    };
    QByteArray big = Photo(3);
    // With 5,000 extra bytes the file is over 4,096 whatever the fixture's size. The plain photos
    // below must stay within the limit, so foto.jpg has to remain smaller than that.
    big.append(QByteArray(5000, 'x'));
    const QString tooBig = add(big);
    QVERIFY2(tooBig.contains(QStringLiteral("o maior aceito é de 4096 bytes")), qPrintable(tooBig));
    // Different seeds keep these from being refused as repeated receipts. Two fit only if the
    // oversized one was not counted; the third then meets the limit of 2.
    QCOMPARE(add(Photo(4)), QStringLiteral("OK"));
    QCOMPARE(add(Photo(5)), QStringLiteral("OK"));
    QCOMPARE(add(Photo(6)), QStringLiteral("A solicitação já tem 2 comprovantes, o máximo permitido."));
}

void tst_Comprovantes::history()
{
    KMR_HARNESS();
    QCOMPARE(Status0(Add(h, QStringLiteral("ANA"), QStringLiteral("0000000005"), QStringLiteral("nota.xml"), Xml(Nfce))), QStringLiteral("OK"));
    QCOMPARE(Status0(h.Call(QStringLiteral("ANA"), Obj, QStringLiteral("Remove"), {QStringLiteral("0001"), QStringLiteral("0000000005"), 1})), QStringLiteral("OK"));
    const TDataPacket p = Packet(h.Call(QStringLiteral("CARLA"), Obj, QStringLiteral("Historico"), {QStringLiteral("0001"), QStringLiteral("0000000005")}));
    // Makes sure that n - 2 below is a valid row. Rows are read from the end because the request
    // may have earlier events.
    QVERIFY(p.Rows.size() >= 2);
    const int n = int(p.Rows.size());
    QCOMPARE(Col(p, n - 2, "DSEVENTO"), QStringLiteral("Comprovante incluído: nota.xml (chave %1)").arg(Nfce));
    QCOMPARE(Col(p, n - 1, "DSEVENTO"), QStringLiteral("Comprovante removido: nota.xml"));
    QCOMPARE(Col(p, n - 1, "CDOPERADOR"), QStringLiteral("ANA"));
    // Removing a receipt is recorded with the request's status, which stays P.
    QCOMPARE(Col(p, n - 1, "IDSITUNOVA"), QStringLiteral("P"));
    QVERIFY(!Col(p, n - 1, "NMOPERADOR").isEmpty());
    // Status changes written before events were described read from their statuses; the history
    // of a deleted request stays readable.
    QCOMPARE(Status0(h.Reemb(QStringLiteral("ANA"), QStringLiteral("SetExclReemb"), {QStringLiteral("0001"), QStringLiteral("0000000005")})), QStringLiteral("OK"));
    const TDataPacket after = Packet(h.Call(QStringLiteral("ANA"), Obj, QStringLiteral("Historico"), {QStringLiteral("0001"), QStringLiteral("0000000005")}));
    // The deletion adds one event after those already there, so its row is n, and the earlier ones
    // are kept.
    QCOMPARE(after.Rows.size(), n + 1);
    QCOMPARE(Col(after, n, "DSEVENTO"), QStringLiteral("Solicitação excluída"));
    QCOMPARE(Col(after, n, "IDSITUANTERIOR"), QStringLiteral("P"));
    QCOMPARE(Col(after, n, "IDSITUNOVA"), QStringLiteral("X"));
}

QTEST_MAIN(tst_Comprovantes)
#include "tst_comprovantes.moc"
