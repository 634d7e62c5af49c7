// The fuzz entry as a plain program for CTest: every file of the seed corpus, then a fixed series
// of deterministic mutations of them, must go through without a crash or a failed round trip.
//
//   fuzz_regress [--alvo TARGET] CORPUS_DIR [MUTATIONS]     run (default 4000 mutations)
//   fuzz_regress [--alvo TARGET] --write-seeds CORPUS_DIR   write the seed corpus from the real encoders
// TARGET: rpc (the frame layer, default), xmlnfe, imagem or qrcode (the receipts' parsers).
#include "DataPacket.h"
#include "FuzzComprovante.h"
#include "FuzzEntry.h"
#include "Imagens.h"
#include "RpcCodec.h"
#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImageWriter>
#include <QtEndian>
#include <cstdio>

namespace {

// A xorshift generator: the same starting State gives the same series, so a failing run can be
// repeated. State must not start at zero, because shifts and XORs of zero give zero for ever.
struct TRandom {
    quint64 State;
    quint64 Next()
    {
        State ^= State << 13;
        State ^= State >> 7;
        State ^= State << 17;
        return State;
    }
    // Gives 0 to n - 1, so Below(7) reaches each of the seven cases in Mutate; an n of zero or
    // less gives 0 instead of dividing by zero.
    int Below(int n) { return n > 0 ? int(Next() % quint64(n)) : 0; }
};

// Works on its own copy of b and applies one to four random edits, each on the result of the one
// before. The seeds list must not be empty, since a splice indexes it; main refuses an empty
// corpus before coming here.
QByteArray Mutate(QByteArray b, const QList<QByteArray> &seeds, TRandom &rnd)
{
    static const char interesting[] = {'\x00', '\xff', '\x7f', '\x80', '\x9b', '\xbb', '\x5b', '\x7b',
                                       '\xda', '\xf6', '\xf7', '\x1b', '\x3b', '\x9f', '\xff'};
    const int steps = 1 + rnd.Below(4);
    for (int s = 0; s < steps; ++s) {
        // The position may equal the size, so that insertions can also append. The cases that
        // overwrite a byte wrap it instead: with 10 bytes, position 10 becomes 0.
        const int at = rnd.Below(int(b.size()) + 1);
        switch (rnd.Below(7)) {
        case 0:   // flip a bit
            if (!b.isEmpty())
                b[at % b.size()] = char(b[at % b.size()] ^ (1 << rnd.Below(8)));
            break;
        case 1:   // an interesting byte
            if (!b.isEmpty())
                b[at % b.size()] = interesting[rnd.Below(int(sizeof interesting))];
            break;
        case 2:   // insert random bytes
            for (int n = 1 + rnd.Below(8); n > 0; --n)
                b.insert(at, char(rnd.Next()));
            break;
        case 3:   // delete a range
            // A range that runs past the end is cut there, and at the very end nothing is removed.
            b.remove(at, 1 + rnd.Below(16));
            break;
        case 4:   // duplicate a range
            // mid makes a copy before the insertion moves the bytes; it is shorter than asked near
            // the end, and empty when it starts there.
            b.insert(at, b.mid(rnd.Below(int(b.size()) + 1), 1 + rnd.Below(32)));
            break;
        case 5:   // a new frame length
            if (b.size() >= 4) {
                // For a single frame, size less four is the true payload length and the full size
                // is four too many: 10 bytes offer 6 and 10. The size check above keeps the
                // subtraction from going negative and the write below inside the array.
                const quint32 lens[] = {0, 1, quint32(b.size() - 4), quint32(b.size()), 0x7fffffff, 0xffffffff,
                                        quint32(rnd.Next())};
                qToBigEndian(lens[rnd.Below(7)], b.data());
            }
            break;
        case 6:   // splice with another seed
            // The head of this input is joined to another seed's tail, less its first 0 to 63
            // bytes. A seed shorter than the skip adds nothing, so the splice then only truncates.
            b = b.left(at) + seeds[rnd.Below(int(seeds.size()))].mid(rnd.Below(64));
            break;
        }
    }
    // Caps the input at 64 KiB, which also cuts a seed that is longer than that.
    return b.left(65536);
}

// One packet with seven field types, and rows that cover four statuses, so that a single seed
// reaches many of the packet decoder's branches. The values in each row follow the order of
// FieldDefs.
QByteArray SamplePacket()
{
    TDataPacket p;
    p.FieldDefs = {{QStringLiteral("CDFILISOLI"), TFieldType::ftString, 4},
                   {QStringLiteral("NRSOLISUPRI"), TFieldType::ftFixedChar, 12},
                   {QStringLiteral("NRSEQ"), TFieldType::ftInteger, 0},
                   {QStringLiteral("NRBIG"), TFieldType::ftLargeint, 0},
                   {QStringLiteral("VRLANC"), TFieldType::ftFloat, 0},
                   {QStringLiteral("DTSOLI"), TFieldType::ftDateTime, 0},
                   {QStringLiteral("IDATIVO"), TFieldType::ftBoolean, 0}};
    // The fourth value, 2 to the 40th, does not fit in 32 bits, so it needs the wide integer form.
    const QList<Variant> a = {Variant("0001"), Variant("000000000042"), Variant(1), Variant(qint64(1) << 40),
                              Variant(1234.5), Variant(TDateTime(45000)), Variant(true)};
    const QList<Variant> b = {Variant("0002"), Variant::Null(), Variant(2), Variant::Null(), Variant(0.0),
                              Variant::Null(), Variant(false)};
    p.Rows.append({TRowStatus::usUnmodified, TRecord::FromValues(a), {}});
    p.Rows.append({TRowStatus::usInserted, TRecord::FromValues(b), {}});
    // A modified row fills both records, while a deleted one fills only the second and leaves the
    // first empty.
    p.Rows.append({TRowStatus::usModified, TRecord::FromValues(b), TRecord::FromValues(a)});
    p.Rows.append({TRowStatus::usDeleted, {}, TRecord::FromValues(a)});
    return p.Encode();
}

/** The same packet as a long list is streamed: five elements, its rows' array without a length,
 *  their count after them. */
QByteArray SamplePacketInPieces()
{
    const QByteArray whole = SamplePacket();
    TDataPacket head = TDataPacket::Decode(whole);
    // The count has to be taken before the rows are cleared, as it is written again at the end of
    // the stream.
    const qsizetype rows = head.Rows.size();
    head.Rows.clear();
    // Encoding the packet without rows gives everything up to the rows' array, plus that array's
    // one-byte head. If that is 100 bytes, headLen is 99, the offset of the rows' head in whole.
    const qsizetype headLen = head.Encode().size() - 1;   // without the rows' array head (< 24 rows: one byte)
    // With headLen 99, bytes 1 to 98 are copied behind the new first byte, 0x9F replaces byte 99,
    // the rows follow from byte 100, and 0xFF closes their array.
    QByteArray out = QByteArray(1, char(0x85)) + whole.mid(1, headLen - 1) + char(0x9F) + whole.mid(headLen + 1) + char(0xFF);
    char count[9] = {char(0x1B)};
    // The count fills the eight bytes after 0x1B in big-endian order; four rows end in seven zero
    // bytes and a 04.
    qToBigEndian(quint64(rows), count + 1);
    return out + QByteArray(count, 9);
}

// Writes seven seeds for the rpc target. Any failed or short write ends the program with status 1
// inside the lambda, so returning 0 means that all were written.
int WriteSeeds(const QString &dir)
{
    QDir().mkpath(dir);
    auto write = [&](const char *name, const QByteArray &bytes) {
        QFile f(QDir(dir).filePath(QString::fromLatin1(name)));
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) {
            std::fprintf(stderr, "cannot write %s\n", name);
            std::exit(1);
        }
    };
    Rpc::TRpcRequest hello;
    hello.Kind = Rpc::TRpcKind::Hello;
    hello.Object = QStringLiteral("KMR02000.rdmReembSupri");
    hello.Token = QString(64, u'7');
    write("hello.bin", Rpc::EncodeRequestFrame(hello));

    Rpc::TRpcRequest call;
    call.Object = QStringLiteral("KMR02000.rdmReembSupri");
    call.Method = QStringLiteral("GetReembSupri");
    // The arguments mix an unset value, a null, a negative, a wide integer, a fraction, a date,
    // non-ASCII text and an empty array inside another, so mutations start from many value kinds.
    call.Args = {Variant("'001','002'"), Variant(), Variant::Null(), Variant(true), Variant(-7), Variant(qint64(-1) << 50),
                 Variant(0.25), Variant(TDateTime(45000.5)), Variant("ção"), VarArrayOf({Variant(1), VarArrayOf({})})};
    call.AllRefs = false;
    call.Refs = {0, 2};
    write("call.bin", Rpc::EncodeRequestFrame(call));

    Rpc::TRpcRequest withPacket;
    withPacket.Object = QStringLiteral("KMR02000.rdmReembSupri");
    withPacket.Method = QStringLiteral("SetItensReemb");
    // The packet is nested in a call here, which leads the fuzz entry through DecodePackets as
    // well as the request decoder.
    withPacket.Args = {Variant(SamplePacket())};
    withPacket.Token = QString(64, u'a');
    write("call-packet.bin", Rpc::EncodeRequestFrame(withPacket));

    Rpc::TRpcAnswer ok;
    ok.Result = VarArrayOf({Variant("OK"), Variant("0001000000000042")});
    ok.Args = {Variant(), Variant("x")};
    Rpc::TRpcAnswer err = Rpc::TRpcAnswer::Failure(QStringLiteral("Erro interno do servidor."));
    // Two frames in one file, a success and a failure, make the reader find where the second one
    // starts.
    write("answers.bin", Rpc::EncodeAnswerFrame(ok) + Rpc::EncodeAnswerFrame(err));
    // The packet seeds carry no frame header; they reach the decoders through the last step of
    // KmrFuzzOne, which takes the whole input as one payload.
    write("packet.bin", SamplePacket());
    write("packet-pieces.bin", SamplePacketInPieces());
    // The header announces 0x7fffffff bytes, far above the fuzz entry's limit of 1 MiB. The
    // explicit 7 is needed because the literal holds a zero byte, where a plain C string would
    // end.
    write("oversized.bin", QByteArray("\x7f\xff\xff\xff\x00\x01\x02", 7) + Rpc::EncodeRequestFrame(hello));
    return 0;
}

using TEntry = int (*)(const uint8_t *, size_t);

void WriteFile(const QString &dir, const char *name, const QByteArray &bytes)
{
    QDir().mkpath(dir);
    QFile f(QDir(dir).filePath(QString::fromLatin1(name)));
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "cannot write %s\n", name);
        std::exit(1);
    }
}

// The key has 44 digits, the length KmrFuzzQrCode demands of a key it finds. It is shared by the
// XML and QR code seeds, and its CNPJ digits match the emitter in nfce.xml.
const char ChaveSemente[] = "35250311222333000181650010000001231000012347";

// Writes the seeds of one receipt target and returns 2 for a name it does not know, rpc included;
// main sends rpc to WriteSeeds instead.
int WriteReceiptSeeds(const QString &alvo, const QString &dir)
{
    const QString qrTexto = QStringLiteral("https://www.nfce.fazenda.sp.gov.br/qrcode?p=%1|2|1|1|0A1B2C").arg(QLatin1String(ChaveSemente));
    if (alvo == QLatin1String("xmlnfe")) {
        WriteFile(dir, "nfce.xml", QStringLiteral(
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?><nfeProc xmlns=\"http://www.portalfiscal.inf.br/nfe\"><NFe>"
            "<infNFe Id=\"NFe%1\"><ide><dhEmi>2025-03-10T10:20:30-03:00</dhEmi></ide><emit><CNPJ>11222333000181</CNPJ>"
            "<xNome>Padaria São João</xNome></emit><total><ICMSTot><vNF>45.90</vNF></ICMSTot></total></infNFe></NFe>"
            "<protNFe><infProt><chNFe>%1</chNFe></infProt></protNFe></nfeProc>").arg(QLatin1String(ChaveSemente)).toUtf8());
        WriteFile(dir, "entidade.xml", "<?xml version=\"1.0\"?><!DOCTYPE a [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><a>&x;</a>");
        // A byte order mark and four UTF-16 characters, low byte first. The length is given
        // because every second byte of the text is zero.
        WriteFile(dir, "utf16.xml", QByteArray("\xFF\xFE<\0a\0/\0>\0", 10));
        // Only the authorisation's key, an older date element, Latin-1 text, CDATA and a comment.
        WriteFile(dir, "protocolo-latin1.xml", QByteArray(
            "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><!-- nota --><nfe:nfeProc xmlns:nfe=\"http://www.portalfiscal.inf.br/nfe\">"
            "<nfe:NFe><nfe:infNFe><nfe:ide><nfe:dEmi>2025-03-10</nfe:dEmi></nfe:ide><nfe:emit><nfe:xNome><![CDATA[Caf\xe9 & Cia]]></nfe:xNome>"
            "</nfe:emit><nfe:total><nfe:ICMSTot><nfe:vNF>1200</nfe:vNF></nfe:ICMSTot></nfe:total></nfe:infNFe></nfe:NFe><nfe:protNFe>"
            "<nfe:infProt><nfe:chNFe> ") + ChaveSemente + "\n</nfe:chNFe></nfe:infProt></nfe:protNFe></nfe:nfeProc>");
    } else if (alvo == QLatin1String("imagem")) {
        // At 192 pixels the picture is far below the 4,000,000 limit in KmrFuzzCabecalhoImagem, so
        // its seeds go on to the decoder.
        QImage img(16, 12, QImage::Format_RGB32);
        img.fill(Qt::darkCyan);
        WriteFile(dir, "pequena.png", KmrTest::Bytes(img, "PNG"));
        WriteFile(dir, "pequena.jpg", KmrTest::Bytes(img, "JPEG"));
        // The decoders' other paths: progressive and grey JPEG, palette, grey, alpha and 16-bit PNG.
        QByteArray progressiva;
        QBuffer buffer(&progressiva);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter escritor(&buffer, "JPEG");
        escritor.setProgressiveScanWrite(true);
        escritor.write(img);
        WriteFile(dir, "progressiva.jpg", progressiva);
        WriteFile(dir, "cinza.jpg", KmrTest::Bytes(img.convertToFormat(QImage::Format_Grayscale8), "JPEG"));
        WriteFile(dir, "paleta.png", KmrTest::Bytes(img.convertToFormat(QImage::Format_Indexed8), "PNG"));
        WriteFile(dir, "cinza.png", KmrTest::Bytes(img.convertToFormat(QImage::Format_Grayscale8), "PNG"));
        QImage alfa = img.convertToFormat(QImage::Format_ARGB32);
        // Makes one pixel partly transparent; without it the whole alpha channel would be opaque.
        alfa.setPixel(0, 0, 0x40ff0000);
        WriteFile(dir, "alfa.png", KmrTest::Bytes(alfa, "PNG"));
        WriteFile(dir, "16bits.png", KmrTest::Bytes(img.convertToFormat(QImage::Format_RGBA64), "PNG"));
    } else if (alvo == QLatin1String("qrcode")) {
        WriteFile(dir, "qrcode.png", KmrTest::Bytes(KmrTest::QrCode(qrTexto, 120), "PNG"));
        WriteFile(dir, "qrcode.jpg", KmrTest::Bytes(KmrTest::QrCode(qrTexto, 120), "JPEG"));
        // KmrFuzzQrCode also takes its input as the text of a code, so this seed reaches the key
        // search without a picture.
        WriteFile(dir, "texto.txt", qrTexto.toUtf8());
    } else {
        return 2;
    }
    return 0;
}

// An unknown name gives a null pointer, which main must check before calling it.
TEntry EntryOf(const QString &alvo)
{
    if (alvo == QLatin1String("rpc"))
        return KmrFuzzOne;
    if (alvo == QLatin1String("xmlnfe"))
        return KmrFuzzXmlNfe;
    if (alvo == QLatin1String("imagem"))
        return KmrFuzzCabecalhoImagem;
    if (alvo == QLatin1String("qrcode"))
        return KmrFuzzQrCode;
    return nullptr;
}

}  // namespace

// Exit status 0 means that the run or the seed writing finished, 2 a bad command line or no seeds,
// and 1 a seed that could not be written. A broken check in an entry aborts the process instead.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments();
    QString alvo = QStringLiteral("rpc");
    // Removing the pair moves the rest to fixed places: "--alvo imagem corpus 100" leaves the
    // directory at 1 and the count at 2.
    if (args.size() >= 3 && args[1] == QLatin1String("--alvo")) {
        alvo = args[2];
        args.remove(1, 2);
    }
    const TEntry entry = EntryOf(alvo);
    // The image decoders warn about every broken input they are fed; that is the point here.
    if (alvo != QLatin1String("rpc"))
        KmrFuzzSilencia();
    if (args.size() == 3 && args[1] == QLatin1String("--write-seeds") && entry)
        return alvo == QLatin1String("rpc") ? WriteSeeds(args[2]) : WriteReceiptSeeds(alvo, args[2]);
    if (args.size() < 2 || !entry) {
        std::fprintf(stderr, "usage: fuzz_regress [--alvo rpc|xmlnfe|imagem|qrcode] CORPUS_DIR [MUTATIONS] | --write-seeds CORPUS_DIR\n");
        return 2;
    }
    QList<QByteArray> seeds;
    const QDir dir(args[1]);
    // Sorting by name fixes the order of the seeds, on which every mutation depends, so the same
    // corpus gives the same series.
    for (const QString &name : dir.entryList(QDir::Files, QDir::Name)) {
        QFile f(dir.filePath(name));
        if (f.open(QIODevice::ReadOnly))
            seeds << f.readAll();
    }
    if (seeds.isEmpty()) {
        std::fprintf(stderr, "no seeds in %s\n", qPrintable(args[1]));
        return 2;
    }
    // Text that is not a number becomes 0, and then only the unchanged seeds are run.
    const int mutations = args.size() > 2 ? args[2].toInt() : 4000;
    for (const QByteArray &s : seeds)
        entry(reinterpret_cast<const uint8_t *>(s.constData()), size_t(s.size()));
    TRandom rnd{0x4B4D5230'32303030ull};
    for (int i = 0; i < mutations; ++i) {
        // Each mutation starts from an original seed, taken in turn, and never from an earlier
        // mutation. Seven seeds and 4000 mutations give each seed 571 or 572 turns.
        const QByteArray input = Mutate(seeds[i % seeds.size()], seeds, rnd);
        entry(reinterpret_cast<const uint8_t *>(input.constData()), size_t(input.size()));
    }
    std::printf("%lld seeds and %d mutations decoded without a fault\n", qint64(seeds.size()), mutations);
    return 0;
}
