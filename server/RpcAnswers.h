#pragma once
// How a call is refused. There are two channels (server/README.md, "Protocol"):
//  - the error answer ({"error": text}): the frame or the call itself is refused, before or instead
//    of the method's judgement: a malformed or oversized frame, no session or an ended one, an
//    unknown object or method, a wrong number of arguments, an internal failure. The call half
//    (RpcCalls.cpp) sends these, and so does every Exception an object's Invoke lets through;
//  - the answer: a method judged the request. A method whose answer is a status array answers
//    ["OK", ...] or [text] with the reason the operator reads (Refusal below); its failures of the
//    database or of the server while doing its work are answered the same way (Judged below), so
//    the screen has one place to look. The conclusion's eight-element array (Conclusao.h) is such
//    an answer whose element 0 is that status, with each check's outcome beside it.
// A method whose answer is a value of its own (Kalvora.Opcoes.Le's text, GetData's date) has no
// room for a refusal: its refusals are error answers.
#include "RpcObject.h"
#include "Store.h"
#include <QtDebug>
#include <exception>

namespace RpcAnswers {

/** Element 0 of an accepted call's status array. */
inline QString Ok()
{
    return QStringLiteral("OK");
}

/** A method's refusal as its answer: [text]. */
inline Variant Refusal(const QString &text)
{
    return VarArrayOf({text});
}

/** What the operator reads of a failure of the server itself inside a method's work. */
inline QString InternalFailure()
{
    return QStringLiteral("Erro interno do servidor de aplicação. A operação não foi realizada.");
}

/**
 * Runs a method's work and answers its refusals and failures as Refusal(text): an Exception's
 * message, a database failure's message (its driver text to the log only) or InternalFailure().
 */
template <class F>
Variant Judged(const TRpcObject &object, const QString &method, F &&work)
{
    try {
        return work();
    } catch (const EStoreError &e) {
        qWarning().noquote() << object.ObjectName() + u'.' + method << "failed:" << e.Detail();
        return Refusal(e.Message());
    } catch (const Exception &e) {
        return Refusal(e.Message());
    } catch (const std::exception &e) {
        qWarning().noquote() << object.ObjectName() + u'.' + method << "internal failure:" << e.what();
        return Refusal(InternalFailure());
    }
}

}  // namespace RpcAnswers
