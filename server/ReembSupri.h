#pragma once
// "KMR02000.rdmReembSupri": the reimbursement requests and their items, on the suite database.
//
// Reads answer a data packet (or the server's date); a refused read answers a one-element array
// holding the message. Writes answer a status array: ["OK", ...] or [message]. Every write runs
// in one transaction, so a refusal or failure leaves nothing half-written. The server applies the
// same rules as the screens' guards, from the session's operator, so a modified client cannot
// bypass them; a save made from values that another operator has changed since they were loaded
// is refused instead of overwriting.
#include "RpcObject.h"
#include <memory>

class TCallScope;
class TStore;

class TReembSupriObject : public TRpcObject {
public:
    explicit TReembSupriObject(std::shared_ptr<TStore> store);
    QString ObjectName() const override { return QStringLiteral("KMR02000.rdmReembSupri"); }
    Variant Invoke(const QString &method, VariantArray &args, TCallContext &ctx) override;

    Variant GetData();
    /** The list reads; `call` is the server call they run in (TCallContext::Call), null outside one. */
    Variant GetItens(const QString &fili, const QString &number, TCallScope *call = nullptr);
    /** `strings` are the six working strings (types, suppliers, branches, statuses, entering
     *  operators, approving operators); `dates` the six bounds (request, approval, due; from/to). */
    Variant GetReembSupri(const QStringList &strings, const QList<TDateTime> &dates, TCallScope *call = nullptr);
    Variant SetIncReemb(const Variant &request, const Variant &items, TCallContext &ctx);
    Variant SetUpdReemb(const Variant &request, const QString &fili, const QString &number, TCallContext &ctx);
    Variant SetItensReemb(const Variant &items, TCallContext &ctx);
    Variant SetExclReemb(const QString &fili, const QString &number, TCallContext &ctx);
    Variant SetConcluiReemb(VariantArray &args, TCallContext &ctx);

private:
    std::shared_ptr<TStore> m_store;
};
