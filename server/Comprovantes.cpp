/*
 * Stores, lists and removes the receipts of a reimbursement request and reads its history. Invoke
 * checks the argument count and types, then passes trimmed values to one method per remote call.
 * An added file is first judged from its bytes alone, and only then does a write transaction check
 * the request, store the file, look for duplicates and record the event. Receipts live in two
 * tables under the same key: COMPROVARQUIVO holds the file and thumbnail, COMPROVSOLISUPRI what is
 * known about them, so listing never loads a file. Both writes add a history row in their own
 * transaction.
 */
#include "Comprovantes.h"

#include "Comprovante.h"
#include "DataPacket.h"
#include "ReembSupriRegras.h"
#include "RpcAnswers.h"
#include "Store.h"
#include <openssl/evp.h>
#include <QSqlQuery>
#include <future>
#include <optional>

using namespace ReembSupriRegras;

namespace {

// A picture larger than this is refused from its header (a 12,000 x 10,000 photo).
constexpr qint64 MaxPixels = 120'000'000;
// The workstation's thumbnail: a small PNG.
constexpr qsizetype MaxMiniaturaBytes = 256 * 1024;
// Pixels allowed on either side: 512 x 512 passes, 513 x 10 does not.
constexpr int MaxMiniaturaLado = 512;
// From this size on a file's digest is worth a thread beside its store.
constexpr qsizetype kDigestAsideBytes = 1024 * 1024;

// The fields of the Lista packet. Their order is the order in which Lista writes its 13 values, so
// a field added or moved here must be added or moved in the SELECT and the writer too. The widths
// of 200 and 100 match the cuts made to the file name and the issuer's name when a receipt is
// added.
const QList<TFieldDef> &ListaDefs()
{
    static const QList<TFieldDef> defs = {
        {QStringLiteral("NRSEQCOMPROV"), TFieldType::ftInteger, 0},
        {QStringLiteral("NMARQUIVO"), TFieldType::ftString, 200},
        {QStringLiteral("IDTIPOARQUIVO"), TFieldType::ftString, 4},
        {QStringLiteral("QTBYTES"), TFieldType::ftLargeint, 0},
        {QStringLiteral("DSSHA256"), TFieldType::ftString, 64},
        {QStringLiteral("DSCHAVEACESSO"), TFieldType::ftString, 44},
        {QStringLiteral("NRCNPJEMIT"), TFieldType::ftString, 14},
        {QStringLiteral("NMEMITENTE"), TFieldType::ftString, 100},
        {QStringLiteral("DTEMISSAO"), TFieldType::ftDateTime, 0},
        {QStringLiteral("VRTOTALNOTA"), TFieldType::ftFloat, 0},
        {QStringLiteral("CDOPERINCL"), TFieldType::ftString, 12},
        {QStringLiteral("NMOPERINCL"), TFieldType::ftString, 40},
        {QStringLiteral("DTHRINCLUSAO"), TFieldType::ftDateTime, 0},
    };
    return defs;
}

// The fields of the Historico packet, in the order in which Historico writes its seven values.
const QList<TFieldDef> &HistoricoDefs()
{
    static const QList<TFieldDef> defs = {
        {QStringLiteral("NRSEQHIST"), TFieldType::ftInteger, 0},
        {QStringLiteral("DTHRALTERACAO"), TFieldType::ftDateTime, 0},
        {QStringLiteral("CDOPERADOR"), TFieldType::ftString, 12},
        {QStringLiteral("NMOPERADOR"), TFieldType::ftString, 40},
        {QStringLiteral("IDSITUANTERIOR"), TFieldType::ftString, 1},
        {QStringLiteral("IDSITUNOVA"), TFieldType::ftString, 1},
        {QStringLiteral("DSEVENTO"), TFieldType::ftString, 200},
    };
    return defs;
}

// The slash keeps the two parts apart: "01" with "23" gives "01/23" and cannot equal "012" with
// "3". Adiciona both compares these texts and shows them to the user.
QString Key(const QString &fili, const QString &number) { return fili + u'/' + number; }

// Every public method but Invoke runs this before its first query. Invoke has trimmed both values
// by then, so an argument of blanks counts as empty and is refused as well.
void CheckKeyArgs(const QString &fili, const QString &number)
{
    // Longer than their columns cannot name a request; refused alike on both engines.
    if (fili.isEmpty() || number.isEmpty() || fili.size() > 4 || number.size() > 10)
        throw Exception(kNaoEncontrada);
}

// What an old history row (written before events were described) says of itself.
QString EventoDaSituacao(const QString &de, const QString &para)
{
    // No earlier situation means the request was just created, so this test comes first whatever
    // the new situation is.
    if (de.isEmpty())
        return QStringLiteral("Solicitação incluída");
    if (para == QLatin1String("A"))
        return QStringLiteral("Solicitação aprovada");
    // Going back to "P" is a withdrawn approval only when it comes from "A"; from another
    // situation it falls through to the general text at the end.
    if (para == QLatin1String("P") && de == QLatin1String("A"))
        return QStringLiteral("Aprovação retirada");
    if (para == QLatin1String("C"))
        return QStringLiteral("Reembolso concluído");
    if (para == QLatin1String("L"))
        return QStringLiteral("Solicitação liberada");
    if (para == QLatin1String("X"))
        return QStringLiteral("Solicitação excluída");
    return QStringLiteral("Situação alterada");
}

// What Examina found out. For a PDF or picture without an access key only Tipo is filled; the
// empty texts, the null date and TemValor = false then say "not known". TemValor keeps a note
// without a total apart from one whose total is 0.
struct TArquivo {
    Comprovante::TTipo Tipo = Comprovante::TTipo::Desconhecido;
    QString Chave, Cnpj, Emitente;
    QDate Emissao;
    bool TemValor = false;
    double Valor = 0;
};

// Everything about a file that can be decided from its bytes, before the database is touched.
TArquivo Examina(const QString &name, const QByteArray &bytes, const QString &chaveInformada, const QDate &hoje, qint64 maxBytes)
{
    // The cheap size checks come before the content is parsed. A file of exactly maxBytes is still
    // accepted.
    if (bytes.isEmpty())
        throw Exception(QStringLiteral("O arquivo do comprovante está vazio."));
    if (bytes.size() > maxBytes)
        throw Exception(QStringLiteral("O arquivo tem %1 bytes; o maior aceito é de %2 bytes.").arg(bytes.size()).arg(maxBytes));
    TArquivo a;
    a.Tipo = Comprovante::TipoPorConteudo(bytes);
    // Filled by whichever reader below fails; its text becomes the message of the refusal.
    QString erro;
    switch (a.Tipo) {
    case Comprovante::TTipo::Desconhecido:
        throw Exception(QStringLiteral("Tipo de arquivo não aceito: um comprovante deve ser PDF, JPEG, PNG ou o XML de uma NF-e/NFC-e."));
    default:
        break;
    }
    // The kind is the content's; a name that claims another known kind is refused, not believed.
    const QString ext = name.section(u'.', -1).toLower();
    // An extension that is not one of these five maps to Desconhecido, which the next test lets
    // pass: the content has already settled the kind.
    const Comprovante::TTipo pelaExtensao = ext == QLatin1String("pdf") ? Comprovante::TTipo::Pdf
                                            : (ext == QLatin1String("jpg") || ext == QLatin1String("jpeg")) ? Comprovante::TTipo::Jpeg
                                            : ext == QLatin1String("png") ? Comprovante::TTipo::Png
                                            : ext == QLatin1String("xml") ? Comprovante::TTipo::Xml
                                                                           : Comprovante::TTipo::Desconhecido;
    // The dot is required because section() returns the whole name when there is none: a PNG named
    // just "pdf" claims nothing, while "nota.pdf" with PNG content is refused.
    if (name.contains(u'.') && pelaExtensao != Comprovante::TTipo::Desconhecido && pelaExtensao != a.Tipo)
        throw Exception(QStringLiteral("O conteúdo do arquivo %1 não é %2, como o nome indica: é %3.")
                            .arg(name, Comprovante::NomeTipo(pelaExtensao), Comprovante::NomeTipo(a.Tipo)));
    switch (a.Tipo) {
    case Comprovante::TTipo::Desconhecido:
        break;
    case Comprovante::TTipo::Png:
    case Comprovante::TTipo::Jpeg: {
        const auto d = Comprovante::DimensoesImagem(bytes, a.Tipo, &erro);
        if (!d)
            throw Exception(erro);
        // The limit itself passes: 12,000 x 10,000 is exactly 120,000,000 pixels, and 12,001 x
        // 10,000 is refused.
        if (d->Pixels() > MaxPixels)
            throw Exception(QStringLiteral("A imagem é grande demais (%1 x %2 pixels).").arg(d->Largura).arg(d->Altura));
        break;
    }
    // The marker is looked for in the last 1024 bytes, or in the whole file when it is shorter.
    case Comprovante::TTipo::Pdf:
        // A PDF ends with its end-of-file marker (trailing blanks allowed); a cut one does not.
        if (!bytes.right(1024).contains("%%EOF"))
            throw Exception(QStringLiteral("O PDF está incompleto ou danificado."));
        break;
    case Comprovante::TTipo::Xml: {
        // An XML is the one kind that brings the issuer's name, the issue date and the total;
        // these are taken from the note and not from the workstation.
        const auto nota = Comprovante::LeXmlNfe(bytes, hoje, &erro);
        if (!nota)
            throw Exception(erro);
        a.Chave = nota->Chave.Digitos;
        a.Cnpj = nota->CnpjEmitente;
        a.Emitente = nota->NomeEmitente.left(100);
        a.Emissao = nota->Emissao;
        a.TemValor = nota->TemValor;
        a.Valor = nota->ValorTotal;
        break;
    }
    }
    // The key given with the file is optional, and blanks count as none. It is checked for every
    // kind of file, so a photo or PDF can carry one as well.
    if (!chaveInformada.trimmed().isEmpty()) {
        const auto k = Comprovante::AnalisaChave(chaveInformada, hoje, &erro);
        if (!k)
            throw Exception(erro);
        // An XML has set its key by now, and a different one means the clerk picked the wrong note
        // or file. After this test both keys are equal, so the assignment below changes the key
        // only for files that had none.
        if (!a.Chave.isEmpty() && a.Chave != k->Digitos)
            throw Exception(QStringLiteral("A chave de acesso informada não é a do XML da nota."));
        a.Chave = k->Digitos;
        a.Cnpj = k->Cnpj;
    }
    return a;
}

// OpenSSL's digest: several times faster than a portable one on a 10 MiB file.
QString Sha256Hex(const QByteArray &bytes)
{
    // SHA-256 gives 32 bytes, which become 64 hexadecimal characters, the width of DSSHA256.
    // Duplicates are found by comparing this text, so its form must stay the same for stored
    // receipts to keep matching.
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (EVP_Digest(bytes.constData(), size_t(bytes.size()), digest, &len, EVP_sha256(), nullptr) != 1)
        throw Exception(QStringLiteral("Não foi possível calcular o resumo do arquivo."));
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(digest), int(len)).toHex());
}

// Throws unless the thumbnail is absent or a PNG within both limits, in bytes and in pixels per
// side. Its size is read from the image itself, as for a receipt.
void CheckMiniatura(const QByteArray &png)
{
    if (png.isEmpty())
        return;
    const auto d = Comprovante::DimensoesImagem(png, Comprovante::TTipo::Png);
    if (png.size() > MaxMiniaturaBytes || !d || d->Largura > MaxMiniaturaLado || d->Altura > MaxMiniaturaLado)
        throw Exception(QStringLiteral("A miniatura do comprovante deve ser um PNG pequeno."));
}

}  // namespace

// The store is shared and must not be null, as the methods use it without asking. The limits
// matter to Adiciona alone; the reads and Remove ignore them.
TComprovantesObject::TComprovantesObject(std::shared_ptr<TStore> store, TLimites limites)
    : m_store(std::move(store)), m_limites(limites)
{
}

// Each branch calls want() before it touches args, because text() and seq() index the array
// without checking its length.
Variant TComprovantesObject::Invoke(const QString &method, VariantArray &args, TCallContext &ctx)
{
    auto want = [&](qsizetype n, const char *what) {
        if (args.size() != n)
            throw Exception(QStringLiteral("%1 espera %2 argumentos (%3).").arg(method).arg(n).arg(QLatin1String(what)));
    };
    auto text = [&](int i) { return args[i].ToString().trimmed(); };
    // An array or byte string is turned into 0 and so refused like a missing receipt, without
    // trying to convert it. The upper bound also keeps the value within an int.
    auto seq = [&](int i) {
        const qint64 v = args[i].IsArray() || args[i].VarType() == TVarType::varBytes ? 0 : args[i].ToInt64();
        if (v <= 0 || v > 1'000'000)
            throw Exception(QStringLiteral("Comprovante não encontrado."));
        return int(v);
    };
    if (method == QLatin1String("Lista")) {
        want(2, "filial, número");
        return Lista(text(0), text(1));
    }
    if (method == QLatin1String("Miniaturas")) {
        want(2, "filial, número");
        return Miniaturas(text(0), text(1));
    }
    if (method == QLatin1String("Arquivo")) {
        want(3, "filial, número, sequência");
        return Arquivo(text(0), text(1), seq(2));
    }
    if (method == QLatin1String("Historico")) {
        want(2, "filial, número");
        return Historico(text(0), text(1));
    }
    if (method == QLatin1String("Adiciona")) {
        want(6, "filial, número, nome, arquivo, chave, miniatura");
        // The file has to be a byte string; the thumbnail may also be null or empty. This check
        // runs outside Adiciona's Judged block, so it returns the refusal as an answer instead of
        // throwing it.
        if (args[3].VarType() != TVarType::varBytes || (!args[5].IsNull() && !args[5].IsEmpty() && args[5].VarType() != TVarType::varBytes))
            return RpcAnswers::Refusal(QStringLiteral("O arquivo do comprovante deve ser enviado em bytes."));
        return Adiciona(text(0), text(1), text(2), args[3].ToBytes(), text(4),
                        args[5].VarType() == TVarType::varBytes ? args[5].ToBytes() : QByteArray(), ctx);
    }
    if (method == QLatin1String("Remove")) {
        want(3, "filial, número, sequência");
        return Remove(text(0), text(1), seq(2), ctx);
    }
    // Reached when no name above matched. This call must not come back, since no value is returned
    // after it.
    RpcUnknownMethod(*this, method);
}

// A request without receipts, or one that does not exist, gives a packet with the fields and no
// rows. The operator's name comes through a LEFT JOIN, so a receipt is still listed when its
// operator has no record.
Variant TComprovantesObject::Lista(const QString &fili, const QString &number)
{
    CheckKeyArgs(fili, number);
    TDataPacket p;
    p.FieldDefs = ListaDefs();
    m_store->Read([&](QSqlDatabase &db) {
        TStoreQuery q = StoreExec(db, QStringLiteral(
            "SELECT C.NRSEQCOMPROV, C.NMARQUIVO, C.IDTIPOARQUIVO, C.QTBYTES, C.DSSHA256, C.DSCHAVEACESSO, C.NRCNPJEMIT, C.NMEMITENTE, "
            "C.DTEMISSAO, C.VRTOTALNOTA, C.CDOPERINCL, O.NMOPERADOR, C.DTHRINCLUSAO "
            "FROM COMPROVSOLISUPRI C LEFT JOIN OPERADOR O ON O.CDOPERADOR = C.CDOPERINCL "
            "WHERE C.CDFILISOLI = ? AND C.NRSOLISUPRI = ? ORDER BY C.NRSEQCOMPROV"), {fili, number});
        while (q.next()) {
            // Values go in by position, following ListaDefs; a skipped value would shift the rest,
            // so an absent one is written as null.
            TRecordWriter w(13);
            w.AddInt32(q.value(0).toInt());
            w.AddString(TStore::ToText(q.value(1)));
            w.AddString(q.value(2).toString());
            w.AddInt64(q.value(3).toLongLong());
            w.AddString(q.value(4).toString());
            // Access key, issuer's CNPJ and issuer's name: empty for a receipt without a fiscal
            // document, and sent as null.
            for (int i : {5, 6, 7}) {
                const QString t = TStore::ToText(q.value(i));
                t.isEmpty() ? w.AddNull() : w.AddString(t);
            }
            q.value(8).isNull() ? w.AddNull() : w.AddDate(TStore::ToDate(q.value(8)).Value);
            // Null and not 0, so the screen can tell an unknown total from a note of zero.
            q.value(9).isNull() ? w.AddNull() : w.AddDouble(q.value(9).toDouble());
            w.AddString(q.value(10).toString());
            w.AddString(TStore::ToText(q.value(11)));
            w.AddDate(TDateTime::FromQDateTime(TStore::ToStamp(q.value(12))).Value);
            p.Rows.append(TPacketRow{TRowStatus::usUnmodified, w.Finish(), TRecord()});
        }
    });
    return p.ToVariant();
}

// Receipts without a thumbnail are left out, so a pair must be matched by its sequence and not by
// its position: with receipts 1, 2 and 3, and none for 2, the answer holds the pairs of 1 and 3.
Variant TComprovantesObject::Miniaturas(const QString &fili, const QString &number)
{
    CheckKeyArgs(fili, number);
    VariantArray out;
    m_store->Read([&](QSqlDatabase &db) {
        TStoreQuery q = StoreExec(db, QStringLiteral("SELECT NRSEQCOMPROV, BLMINIATURA FROM COMPROVARQUIVO WHERE CDFILISOLI = ? AND NRSOLISUPRI = ? "
                                                   "AND BLMINIATURA IS NOT NULL ORDER BY NRSEQCOMPROV"), {fili, number});
        while (q.next())
            out.append(VarArrayOf({Variant(q.value(0).toInt()), Variant(q.value(1).toByteArray())}));
    });
    return Variant(out);
}

Variant TComprovantesObject::Arquivo(const QString &fili, const QString &number, int seq)
{
    CheckKeyArgs(fili, number);
    QByteArray bytes;
    // Set by the row and not by the bytes, so an empty result is not mistaken for a missing
    // receipt.
    bool found = false;
    m_store->Read([&](QSqlDatabase &db) {
        TStoreQuery q = StoreExec(db, QStringLiteral("SELECT BLARQUIVO FROM COMPROVARQUIVO WHERE CDFILISOLI = ? AND NRSOLISUPRI = ? AND NRSEQCOMPROV = ?"),
                                {fili, number, seq});
        if (q.next()) {
            found = true;
            bytes = q.value(0).toByteArray();
        }
    });
    if (!found)
        throw Exception(QStringLiteral("Comprovante não encontrado."));
    return Variant(bytes);
}

Variant TComprovantesObject::Adiciona(const QString &fili, const QString &number, const QString &nameArg, const QByteArray &bytes,
                                      const QString &chave, const QByteArray &miniatura, TCallContext &ctx)
{
    // All the work runs inside Judged, so the refusals thrown by the helpers, including those from
    // within the transaction, end up in its hands.
    return RpcAnswers::Judged(*this, QStringLiteral("Adiciona"), [&]() -> Variant {
        CheckKeyArgs(fili, number);
        // Keeps what follows the last slash or backslash, so "C:\notas\nf.pdf" becomes "nf.pdf",
        // and cuts it to the width of NMARQUIVO. A path ending in a separator leaves nothing and
        // is refused below.
        const QString name = nameArg.section(u'/', -1).section(u'\\', -1).trimmed().left(200);
        if (name.isEmpty())
            throw Exception(QStringLiteral("Informe o nome do arquivo do comprovante."));
        // File and thumbnail are judged before the transaction begins, so a bad file never takes a
        // turn to write.
        const TArquivo a = Examina(name, bytes, chave, m_store->Today(), m_limites.MaxBytes);
        CheckMiniatura(miniatura);
        // The digest of a large file is made on a thread of its own while the file is being
        // stored (the two take about as long); a small one's when it is needed, once the file's
        // row is written.
        std::future<QString> digest = std::async(bytes.size() >= kDigestAsideBytes ? std::launch::async : std::launch::deferred,
                                                 [&bytes] { return Sha256Hex(bytes); });
        // A future gives its result once, but the work passed to Write may run again with its
        // transaction; the digest is kept here for the next run. The thread reads bytes by
        // reference, which holds because the future's destructor waits for it, even when a refusal
        // leaves this block early.
        std::optional<QString> digested;
        auto sha256 = [&]() -> const QString & {
            if (!digested)
                digested = digest.get();
            return *digested;
        };
        // Declared outside the transaction because the answer needs it; each run of the work sets
        // it anew.
        int seq = 0;
        m_store->Write(ctx.Call, [&](QSqlDatabase &db) {
            // Comes first, so a request this operator may not change is refused before anything is
            // stored. The situation read here goes to the history.
            const QString status = LoadForItemChange(*m_store, db, fili, number, ctx.Operator).value(QStringLiteral("IDSITUSOLISUP")).toString();
            // One more than the highest number in use, or 1 for the first receipt. With 1, 2 and 3
            // stored, removing 2 leads to 4 next, while removing 3 makes 3 free again; that works
            // because Remove deletes from both tables.
            seq = StoreScalar(db, QStringLiteral("SELECT COALESCE(MAX(NRSEQCOMPROV), 0) + 1 FROM COMPROVSOLISUPRI WHERE CDFILISOLI = ? AND NRSOLISUPRI = ?"),
                              {fili, number}).toInt();
            // The file first, while its digest is made; a refusal below takes it back with the rest.
            StoreExec(db, QStringLiteral("INSERT INTO COMPROVARQUIVO (CDFILISOLI, NRSOLISUPRI, NRSEQCOMPROV, BLARQUIVO, BLMINIATURA) VALUES (?, ?, ?, ?, ?)"),
                      {fili, number, seq, bytes, miniatura.isEmpty() ? QVariant(QMetaType(QMetaType::QByteArray)) : QVariant(miniatura)});
            // Waits for the thread when the file is large, and computes the digest right here when
            // it is small.
            const QString &sha = sha256();
            // Reimbursed once: the same file or the same fiscal document on any request.
            TStoreQuery dup = StoreExec(db, QStringLiteral("SELECT CDFILISOLI, NRSOLISUPRI FROM COMPROVSOLISUPRI WHERE DSSHA256 = ? OR DSCHAVEACESSO = ?"),
                                      {sha, a.Chave.isEmpty() ? QVariant(QStringLiteral("-")) : QVariant(a.Chave)});
            // This receipt cannot find itself, since its own COMPROVSOLISUPRI row is not yet
            // written. A file without an access key is searched with "-", which is no key, so only
            // its digest can match.
            if (dup.next()) {
                const QString outra = Key(dup.value(0).toString(), dup.value(1).toString());
                throw Exception(outra == Key(fili, number) ? QStringLiteral("Comprovante já apresentado nesta solicitação.")
                                                           : QStringLiteral("Comprovante já apresentado na solicitação %1.").arg(outra));
            }
            const int count = StoreScalar(db, QStringLiteral("SELECT COUNT(*) FROM COMPROVSOLISUPRI WHERE CDFILISOLI = ? AND NRSOLISUPRI = ?"),
                                          {fili, number}).toInt();
            // The count leaves out the receipt being added: with a limit of 20, the twentieth
            // finds 19 and passes, and the next finds 20 and is refused.
            if (count >= m_limites.MaxPorSolicitacao)
                throw Exception(QStringLiteral("A solicitação já tem %1 comprovantes, o máximo permitido.").arg(count));
            // What Examina left unknown is passed on as empty text, null date or null total; the
            // size is that of the bytes received.
            StoreExec(db, QStringLiteral(
                "INSERT INTO COMPROVSOLISUPRI (CDFILISOLI, NRSOLISUPRI, NRSEQCOMPROV, NMARQUIVO, IDTIPOARQUIVO, QTBYTES, DSSHA256, DSCHAVEACESSO, "
                "NRCNPJEMIT, NMEMITENTE, DTEMISSAO, VRTOTALNOTA, CDOPERINCL, DTHRINCLUSAO) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                {fili, number, seq, name, Comprovante::NomeTipo(a.Tipo), qint64(bytes.size()), sha, TStore::TextParam(a.Chave),
                 TStore::TextParam(a.Cnpj), TStore::TextParam(a.Emitente), m_store->DateParam(a.Emissao),
                 a.TemValor ? QVariant(a.Valor) : QVariant(), ctx.Operator, m_store->StampParam(m_store->Now())});
            // The same situation goes in twice because adding a receipt does not change it; the
            // event text is what tells this row from a change of situation.
            AddHistory(*m_store, db, fili, number, ctx.Operator, status, status,
                      a.Chave.isEmpty() ? QStringLiteral("Comprovante incluído: %1").arg(name)
                                        : QStringLiteral("Comprovante incluído: %1 (chave %2)").arg(name, a.Chave));
        });
        return VarArrayOf({RpcAnswers::Ok(), Variant(seq)});
    });
}

Variant TComprovantesObject::Remove(const QString &fili, const QString &number, int seq, TCallContext &ctx)
{
    return RpcAnswers::Judged(*this, QStringLiteral("Remove"), [&]() -> Variant {
        CheckKeyArgs(fili, number);
        m_store->Write(ctx.Call, [&](QSqlDatabase &db) {
            // The same guard as in Adiciona, and again before anything is touched.
            const QString status = LoadForItemChange(*m_store, db, fili, number, ctx.Operator).value(QStringLiteral("IDSITUSOLISUP")).toString();
            // Read before the rows go, because the history names the removed file. Adiciona
            // accepts no empty name, so an empty one here means there is no such receipt.
            const QString name = TStore::ToText(StoreScalar(db, QStringLiteral("SELECT NMARQUIVO FROM COMPROVSOLISUPRI WHERE CDFILISOLI = ? AND NRSOLISUPRI = ? AND NRSEQCOMPROV = ?"),
                                                           {fili, number, seq}));
            if (name.isEmpty())
                throw Exception(QStringLiteral("Comprovante não encontrado. Ele pode ter sido removido por outro usuário."));
            StoreExec(db, QStringLiteral("DELETE FROM COMPROVARQUIVO WHERE CDFILISOLI = ? AND NRSOLISUPRI = ? AND NRSEQCOMPROV = ?"), {fili, number, seq});
            // With this row gone the digest and access key no longer count as presented, so the
            // same file can be added again, to this request or another.
            StoreExec(db, QStringLiteral("DELETE FROM COMPROVSOLISUPRI WHERE CDFILISOLI = ? AND NRSOLISUPRI = ? AND NRSEQCOMPROV = ?"), {fili, number, seq});
            AddHistory(*m_store, db, fili, number, ctx.Operator, status, status, QStringLiteral("Comprovante removido: %1").arg(name));
        });
        return VarArrayOf({RpcAnswers::Ok()});
    });
}

// Rows come in the order of NRSEQHIST. As in Lista, an unknown request gives a packet without
// rows, and an operator without a record does not hide the event.
Variant TComprovantesObject::Historico(const QString &fili, const QString &number)
{
    CheckKeyArgs(fili, number);
    TDataPacket p;
    p.FieldDefs = HistoricoDefs();
    m_store->Read([&](QSqlDatabase &db) {
        TStoreQuery q = StoreExec(db, QStringLiteral(
            "SELECT H.NRSEQHIST, H.DTHRALTERACAO, H.CDOPERADOR, O.NMOPERADOR, H.IDSITUANTERIOR, H.IDSITUNOVA, H.DSEVENTO "
            "FROM HISTSOLISUPRI H LEFT JOIN OPERADOR O ON O.CDOPERADOR = H.CDOPERADOR "
            "WHERE H.CDFILISOLI = ? AND H.NRSOLISUPRI = ? ORDER BY H.NRSEQHIST"), {fili, number});
        while (q.next()) {
            const QString de = q.value(4).toString(), para = q.value(5).toString();
            QString evento = TStore::ToText(q.value(6));
            // A stored text is shown as it is; only a row without one gets a text worked out from
            // its two situations, such as "P" to "A" giving "Solicitação aprovada".
            if (evento.isEmpty())
                evento = EventoDaSituacao(de, para);
            TRecordWriter w(7);
            w.AddInt32(q.value(0).toInt());
            w.AddDate(TDateTime::FromQDateTime(TStore::ToStamp(q.value(1))).Value);
            w.AddString(q.value(2).toString());
            w.AddString(TStore::ToText(q.value(3)));
            // Null marks the row that created the request, which had no situation before it.
            de.isEmpty() ? w.AddNull() : w.AddString(de);
            w.AddString(para);
            w.AddString(evento);
            p.Rows.append(TPacketRow{TRowStatus::usUnmodified, w.Finish(), TRecord()});
        }
    });
    return p.ToVariant();
}
