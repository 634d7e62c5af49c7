/*
 * Keeps one option text per operator and screen, as rows of OPCOESTELA. Invoke takes the operator
 * from the session and the screen from the first argument, then either writes inside the store's
 * Write or reads inside its Read. It keeps no state between calls beyond the shared store.
 */
#include "Opcoes.h"
#include "RpcAnswers.h"
#include "Store.h"

namespace {

QString ScreenCode(const VariantArray &args)
{
    // Blanks around the code are dropped before the test, so 1 to 20 characters remain and a code
    // of spaces counts as empty.
    const QString screen = args[0].ToString().trimmed();
    if (screen.isEmpty() || screen.size() > 20)
        throw Exception(QStringLiteral("Código de tela inválido para as opções salvas."));
    return screen;
}

} // namespace

Variant TOpcoesObject::Invoke(const QString &method, VariantArray &args, TCallContext &ctx)
{
    const QString op = ctx.Operator.trimmed();
    if (op.isEmpty())
        throw Exception(QStringLiteral("Sessão sem operador."));
    if (method.compare(QLatin1String("Grava"), Qt::CaseInsensitive) == 0) {
        if (args.size() != 2)
            throw Exception(QStringLiteral("Grava espera 2 argumentos (tela, opções)."));
        return RpcAnswers::Judged(*this, method, [&] {
            const QString screen = ScreenCode(args);
            const QString text = args[1].ToString();
            if (text.size() > MaxTextChars)
                return RpcAnswers::Refusal(QStringLiteral("Opções da tela excedem o tamanho permitido."));
            m_store->Write(ctx.Call, [&](QSqlDatabase &db) {
                // The update runs first and the row is inserted only when none matched, within one
                // Write.
                TStoreQuery upd = StoreExec(db, QStringLiteral("UPDATE OPCOESTELA SET DSOPCOES = ? WHERE CDOPERADOR = ? AND CDTELA = ?"),
                                          {text, op, screen});
                if (upd.numRowsAffected() <= 0)
                    StoreExec(db, QStringLiteral("INSERT INTO OPCOESTELA (CDOPERADOR, CDTELA, DSOPCOES) VALUES (?, ?, ?)"), {op, screen, text});
            });
            return VarArrayOf({RpcAnswers::Ok()});
        });
    }
    if (method.compare(QLatin1String("Le"), Qt::CaseInsensitive) == 0) {
        if (args.size() != 1)
            throw Exception(QStringLiteral("Le espera 1 argumento (tela)."));
        // Outside Judged: a bad code leaves Invoke as an exception, since Le answers a plain text.
        const QString screen = ScreenCode(args);
        QString text;
        m_store->Read([&](QSqlDatabase &db) {
            text = TStore::ToText(StoreScalar(db, QStringLiteral("SELECT DSOPCOES FROM OPCOESTELA WHERE CDOPERADOR = ? AND CDTELA = ?"), {op, screen}));
        });
        return Variant(text);
    }
    RpcUnknownMethod(*this, method);
}
