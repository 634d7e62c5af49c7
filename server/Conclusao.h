#pragma once
// Concluding an approved reimbursement: the expense accounting entry, the payable account with its
// own entry, and the request's status "C", all in one transaction. The answer is the eight-element
// array the screen examines:
//   [0] "OK" | "ERROCONCLUI" | "Oper_naoconclui" | a message
//   [1] expenses' accounting: "OK" | "ERROCTB" (lines in [2] carry DSERRO)
//   [2] the expenses' entry lines (accounting-entry packet)
//   [3] the request itself: "OK" | a message (no items, nothing to pay)
//   [4] the payable: "OK" | "ERROGERACONTA" (see [5], [7]) | "PARAMETRIZACAO" | "DOC_INF"
//   [5] the payable's accounting: "OK" | "erro_contab" (lines in [6] carry DSERRO)
//   [6] the payable's entry lines
//   [7] the payable document's lock: "OK" | "ALT_BLOQ"
// Nothing is written unless every element is "OK". Entry lines sent back (arguments 6 and 7) must
// be the lines the server computed, with only their accounts changed; each account is checked
// again before it is used.
#include "DateTime.h"
#include "RpcObject.h"
#include "Variant.h"

class TStore;

struct TConclusaoArgs {
    QString Fili, Numero, FiliProc, Operador;
    TDateTime Vencimento;
    Variant LancConta;   // corrected payable entry (argument 6), or null
    Variant LancDesp;    // corrected expense entry (argument 7), or null
};

/** Concludes with the arguments already read. Whatever fails inside, the answer has the eight
 *  elements, element 0 then carrying the failure's text. */
VariantArray ConcluiReemb(TStore &store, const TConclusaoArgs &args, TCallContext &ctx);
/** The same from the call's seven positional arguments (branch, number, processing branch,
 *  operator, due date, payable entry, expense entry); arguments that cannot be read give the
 *  eight-element answer as well. */
VariantArray ConcluiReemb(TStore &store, const VariantArray &args, TCallContext &ctx);
