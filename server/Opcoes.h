#pragma once
// "Kalvora.Opcoes": the saved options of a screen, per operator (table OPCOESTELA). The operator
// is always the calling session's: no call reads or writes another operator's options.
#include "RpcObject.h"
#include <memory>

class TStore;

class TOpcoesObject : public TRpcObject {
public:
    /** Longest option text kept for one screen. */
    static constexpr int MaxTextChars = 256 * 1024;

    explicit TOpcoesObject(std::shared_ptr<TStore> store) : m_store(std::move(store)) {}
    QString ObjectName() const override { return QStringLiteral("Kalvora.Opcoes"); }
    /** Grava(screen, text) -> ["OK"] or [error]; Le(screen) -> the saved text ("" when none). */
    Variant Invoke(const QString &method, VariantArray &args, TCallContext &ctx) override;

private:
    std::shared_ptr<TStore> m_store;
};
