#pragma once
// "KMR02000.Comprovantes": the receipts kept with a request (PDF, JPEG, PNG, NF-e/NFC-e XML) and
// the request's history.
//
// The server decides what a file is from its bytes and checks it again whatever the workstation
// said: its kind, its size, an image's pixel size from its header, a PDF's end, an XML's key (no
// DOCTYPE or entity ever read), the access key's digits. A receipt is reimbursed once: a file
// (same SHA-256) or an access key already on a request is refused, naming that request. Adding and
// removing follow the guards of a request's items: pending requests only, by their requester or an
// approving manager of their supplier. Writes answer a status array (["OK", ...] or [message]);
// reads answer a data packet (or the file's bytes). A receipt's bytes never reach the log.
#include "RpcObject.h"
#include <memory>

class TStore;

class TComprovantesObject : public TRpcObject {
public:
    /** Limits of a receipt: largest file, most receipts a request may have. */
    struct TLimites {
        qint64 MaxBytes = 10 * 1024 * 1024;
        int MaxPorSolicitacao = 20;
    };

    TComprovantesObject(std::shared_ptr<TStore> store, TLimites limites);
    explicit TComprovantesObject(std::shared_ptr<TStore> store) : TComprovantesObject(std::move(store), TLimites()) {}
    QString ObjectName() const override { return QStringLiteral("KMR02000.Comprovantes"); }
    Variant Invoke(const QString &method, VariantArray &args, TCallContext &ctx) override;

    /** The receipts of a request, without their bytes (a packet; fields in Comprovantes.cpp). */
    Variant Lista(const QString &fili, const QString &number);
    /** The thumbnails of a request's receipts: an array of [sequence, PNG bytes] (none for XML). */
    Variant Miniaturas(const QString &fili, const QString &number);
    /** One receipt's file, as it was added. */
    Variant Arquivo(const QString &fili, const QString &number, int seq);
    /**
     * Adds `bytes` named `name` to a request. `chave` is the access key the clerk typed or the
     * workstation read from a QR code (empty when none); an XML's own key wins and must agree.
     * `miniatura` is a small PNG the workstation made (empty for none). ["OK", sequence].
     */
    Variant Adiciona(const QString &fili, const QString &number, const QString &name, const QByteArray &bytes,
                     const QString &chave, const QByteArray &miniatura, TCallContext &ctx);
    Variant Remove(const QString &fili, const QString &number, int seq, TCallContext &ctx);
    /** What happened to a request: a packet of its history, oldest first. */
    Variant Historico(const QString &fili, const QString &number);

private:
    std::shared_ptr<TStore> m_store;
    TLimites m_limites;
};
