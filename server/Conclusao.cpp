#include "Conclusao.h"
#include "DateCheck.h"
#include "KeyArgs.h"
#include "LancCont.h"
#include "ReembSupriRegras.h"
#include "RpcAnswers.h"
#include "Store.h"
#include <QSqlQuery>
#include <QtDebug>
#include <cmath>

using namespace ReembSupriRegras;

namespace {

const QString kOK = RpcAnswers::Ok();

/** The answer of a conclusion that failed before any check: element 0 the text, the others "OK"
 *  or null, so the screen can read all eight. */
VariantArray Recusa(const QString &text)
{
    return {text, kOK, Variant::Null(), kOK, kOK, kOK, Variant::Null(), kOK};
}

// Pairs an entry line with the reason its account is missing. The reason stays outside Lanc
// because ApplyCorrections needs it before CheckLines fills Erro.
struct TLine {
    TLancLine Lanc;
    QString ParamError;   // why the parametrisation gave no account ("" when it gave one)
};

QList<TLancLine> Plain(const QList<TLine> &lines)
{
    QList<TLancLine> out;
    for (const TLine &l : lines)
        out << l.Lanc;
    return out;
}

// Takes the accounts of the lines the screen sent back; everything else must be as computed, and
// only a line in error (no account from the parametrisation, or one that cannot take the entry)
// may get another account.
void ApplyCorrections(QSqlDatabase &db, QList<TLine> &lines, const Variant &sent, const QString &what)
{
    // Nothing sent back means a first attempt: the computed lines stand.
    if (sent.IsNullOrEmpty())
        return;
    QList<TLancLine> back;
    try {
        back = LancCont::FromVariant(sent);
    } catch (const Exception &e) {
        throw Exception(QStringLiteral("Lançamentos contábeis %1 devolvidos inválidos: %2").arg(what, e.Message()));
    }
    const QString mismatch = QStringLiteral("Os lançamentos contábeis %1 devolvidos não correspondem aos da solicitação. Conclua o reembolso novamente.").arg(what);
    if (back.size() != lines.size())
        throw Exception(mismatch);
    // Lines are matched by Seq, not position. With equal sizes and each computed Seq required, a
    // duplicate cannot slip through: 1, 1 sent back for 1, 2 fails at 2.
    for (TLine &l : lines) {
        const TLancLine *b = nullptr;
        for (const TLancLine &c : back)
            if (c.Seq == l.Lanc.Seq)
                b = &c;
        // Half a cent of tolerance absorbs floating-point noise, while 10.00 against 10.01 is
        // refused. An empty company is accepted, since the computed one is kept anyway.
        if (!b || b->DebCred != l.Lanc.DebCred || std::fabs(b->Valor - l.Lanc.Valor) > 0.005
            || (!b->Empresa.isEmpty() && b->Empresa != l.Lanc.Empresa))
            throw Exception(mismatch);
        if (b->Conta != l.Lanc.Conta) {
            // Whether the line is in error is worked out again here; the Erro text that came back
            // is not consulted.
            const bool inError = l.Lanc.Conta.isEmpty() ? !l.ParamError.isEmpty()
                                                        : !LancCont::AccountError(db, l.Lanc.Empresa, l.Lanc.Conta).isEmpty();
            if (!inError)
                throw Exception(QStringLiteral("O lançamento %1 dos lançamentos contábeis %2 não está em erro e não pode ser alterado. "
                                               "Conclua o reembolso novamente.").arg(l.Lanc.Seq).arg(what));
            // Only the account is taken over, so the history text and value stay the server's. The
            // new account is not checked here: CheckLines must follow.
            l.Lanc.Conta = b->Conta;
            l.ParamError.clear();
        }
    }
}

// Marks every line whose account cannot take the entry; true when all can.
bool CheckLines(QSqlDatabase &db, QList<TLine> &lines)
{
    bool ok = true;
    // The loop goes on after a failure so that one answer shows the errors of all lines, and it
    // overwrites any earlier Erro.
    for (TLine &l : lines) {
        l.Lanc.Erro = l.Lanc.Conta.isEmpty() && !l.ParamError.isEmpty() ? l.ParamError : LancCont::AccountError(db, l.Lanc.Empresa, l.Lanc.Conta);
        if (!l.Lanc.Erro.isEmpty())
            ok = false;
    }
    return ok;
}

// Also writes the number into each line, so that the packets built after the inserts carry it.
void StoreLines(TStore &store, QSqlDatabase &db, QList<TLine> &lines, const QString &number, const QString &branch)
{
    for (TLine &l : lines) {
        l.Lanc.Numero = number;
        StoreExec(db, QStringLiteral("INSERT INTO LANCCONT (CDEMPRESA, NRLANCCONT, NRSEQLANC, CDCONTA, IDDEBCRED, VRLANC, DSHISTORICO, DTLANC, CDFILIAL) "
                                     "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                  {l.Lanc.Empresa, number, l.Lanc.Seq, l.Lanc.Conta, l.Lanc.DebCred, l.Lanc.Valor, l.Lanc.Historico.left(100),
                   store.DateParam(store.Today()), branch});
    }
}

QString EntryNumber(QSqlDatabase &db, const QString &company)
{
    // Pads to twelve digits with zeros: 57 becomes 000000000057.
    return QStringLiteral("%1").arg(NextNumber(db, QStringLiteral("NUMLANCCONT"), QStringLiteral("CDEMPRESA"), company), 12, 10, QLatin1Char('0'));
}

// ---------------------------------------------------------------- the steps of a conclusion

/** The answer before any check: nothing concluded, every check "OK", no entry lines. */
VariantArray Unconcluded()
{
    return Recusa(QStringLiteral("ERROCONCLUI"));
}

/** Why the operator may not conclude this request now (element 0); "" when they may. `req`
 *  receives the request, read under lock. */
QString RequestRefusal(TStore &store, QSqlDatabase &db, const TConclusaoArgs &a, const TCallContext &ctx, TStoredRow &req)
{
    if (!StoreScalar(db, QStringLiteral("SELECT 1 FROM OPERCONCLREEMB WHERE CDOPERADOR = ?"), {ctx.Operator}).isValid())
        return QStringLiteral("Oper_naoconclui");
    req = LoadRequest(store, db, a.Fili, a.Numero, true);
    if (req.isEmpty())
        return kNaoEncontrada;
    const QString status = req.value(QStringLiteral("IDSITUSOLISUP")).toString();
    if (status == QLatin1String("C"))
        return QStringLiteral("Solicitação de suprimento já está concluída.");
    if (status != QLatin1String("A"))
        return QStringLiteral("Somente solicitação de suprimento aprovada pode ser concluída.");
    if (!KeyArgs::Fits(a.FiliProc, KeyArgs::Filial)
        || !StoreScalar(db, QStringLiteral("SELECT 1 FROM FILIAL WHERE CDFILIAL = ?"), {a.FiliProc}).isValid())
        return QStringLiteral("Filial de processamento não cadastrada.");
    if (!a.Vencimento.IsZero() && !DateCheck::IsCalendarDay(a.Vencimento))
        return QStringLiteral("Data de Vencimento inválida.");
    if (a.Vencimento.IsZero())
        return QStringLiteral("Data de Vencimento deve ser informada.");
    if (a.Vencimento < store.TodayDateTime())
        return QStringLiteral("Data de Vencimento deve ser maior ou igual à Data de Entrada.");
    return {};
}

struct TItem {
    QString Prod, Name;
    double Total;
};

/** The request's items in product order, and their total in cents. */
QList<TItem> LoadItems(QSqlDatabase &db, const TConclusaoArgs &a, double &total)
{
    QList<TItem> items;
    TStoreQuery q = StoreExec(db, QStringLiteral("SELECT I.CDPRODSOLISUP, P.NMPRODUTO, I.VRTOTAL FROM ITSOLISUPRI I LEFT JOIN PRODUTO P "
                                               "ON P.CDPRODUTO = I.CDPRODSOLISUP WHERE I.CDFILISOLI = ? AND I.NRSOLISUPRI = ? "
                                               "ORDER BY I.CDPRODSOLISUP"),
                            {a.Fili, a.Numero});
    while (q.next())
        items.append({q.value(0).toString(), TStore::ToText(q.value(1)), LancCont::Cents(q.value(2).toDouble())});
    total = 0;
    for (const TItem &it : std::as_const(items))
        total += it.Total;
    total = LancCont::Cents(total);
    return items;
}

/** Why the request itself cannot be concluded (element 3); "" when it can. */
QString ItemsRefusal(const QList<TItem> &items, double total)
{
    if (items.isEmpty())
        return QStringLiteral("Reembolso sem itens não pode ser concluído.");
    if (total <= 0)
        return QStringLiteral("Reembolso sem valor a pagar não pode ser concluído.");
    return {};
}

/** Who the conclusion's entries and payable are for. */
struct TParties {
    QString Pay;        // the paying branch: the request's approving branch
    QString Supplier;
    QString Company;    // the paying branch's company
    QString SupplierName;
    QString Ref;        // "branch/number" in the entries' descriptions
};

TParties LoadParties(QSqlDatabase &db, const TStoredRow &req, const TConclusaoArgs &a)
{
    TParties p;
    p.Pay = req.value(QStringLiteral("CDFILAPROVSOLI")).toString();
    p.Supplier = req.value(QStringLiteral("CDFORNBENEF")).toString();
    p.Company = StoreScalar(db, QStringLiteral("SELECT CDEMPRESA FROM FILIAL WHERE CDFILIAL = ?"), {p.Pay}).toString();
    p.SupplierName = StoreScalar(db, QStringLiteral("SELECT NMFANTFORN FROM FORNECEDOR WHERE CDFORNECED = ?"), {p.Supplier}).toString();
    p.Ref = a.Fili + u'/' + a.Numero;
    return p;
}

/** The expenses' entry: one debit per item on the product's expense account, one credit of the
 *  total on the company's reimbursements-to-pay account; a line without a parametrised account
 *  says why. */
QList<TLine> ExpenseLines(QSqlDatabase &db, const QList<TItem> &items, double total, const TParties &p)
{
    QList<TLine> desp;
    int seq = 0;
    for (const TItem &it : items) {
        TLine l;
        l.Lanc = {p.Company, QString(), ++seq, QString(), QStringLiteral("D"), it.Total,
                  QStringLiteral("Reemb. %1 %2").arg(p.Ref, it.Name).left(100), QString()};
        l.Lanc.Conta = StoreScalar(db, QStringLiteral("SELECT CDCONTA FROM PARCTBDESP WHERE CDEMPRESA = ? AND CDPRODUTO = ?"), {p.Company, it.Prod}).toString();
        if (l.Lanc.Conta.isEmpty())
            l.ParamError = QStringLiteral("Conta de despesa não parametrizada para o produto %1 na empresa %2.").arg(it.Prod, p.Company);
        desp << l;
    }
    TLine l;
    l.Lanc = {p.Company, QString(), ++seq, QString(), QStringLiteral("C"), total,
              QStringLiteral("Reemb. %1 %2").arg(p.Ref, p.SupplierName).left(100), QString()};
    l.Lanc.Conta = StoreScalar(db, QStringLiteral("SELECT CDCONTAREEMB FROM PARCTBREEMB WHERE CDEMPRESA = ?"), {p.Company}).toString();
    if (l.Lanc.Conta.isEmpty())
        l.ParamError = QStringLiteral("Conta de reembolsos a pagar não parametrizada para a empresa %1.").arg(p.Company);
    desp << l;
    return desp;
}

/** The payable document of the paying branch's parametrisation. */
struct TPayable {
    QString DocType, Debit, Credit;
    QString Doc;   // the document number: branch and number of the request
};

/** The payable's parametrisation, its document and the document's lock, into elements 4 and 7.
 *  False when the conclusion stops here (no parametrisation, the document exists). */
bool CheckPayable(TStore &store, QSqlDatabase &db, const TConclusaoArgs &a, const TParties &p, TPayable &payable, VariantArray &v)
{
    TStoreQuery par = StoreExec(db, QStringLiteral("SELECT CDTIPODOC, CDCONTADEB, CDCONTACRED FROM PARCONTAPAGAR WHERE CDFILIAL = ?"), {p.Pay});
    if (!par.next()) {
        v[4] = QStringLiteral("PARAMETRIZACAO");
        return false;
    }
    payable.DocType = par.value(0).toString();
    payable.Debit = par.value(1).toString();
    payable.Credit = par.value(2).toString();
    payable.Doc = a.Fili + a.Numero;
    if (StoreScalar(db, QStringLiteral("SELECT 1 FROM CONTAPAGAR WHERE CDFILIAL = ? AND CDTIPODOC = ? AND NRDOCUMENTO = ?"),
                    {p.Pay, payable.DocType, payable.Doc}).isValid()) {
        v[4] = QStringLiteral("DOC_INF");
        return false;
    }
    if (StoreScalar(db, QStringLiteral("SELECT 1 FROM BLOQDOCUMENTO WHERE CDFILIAL = ? AND CDTIPODOC = ? AND NRDOCUMENTO = ? "
                                       "AND (DTHREXPIRA IS NULL OR DTHREXPIRA > ?)"),
                    {p.Pay, payable.DocType, payable.Doc, store.StampParam(store.Now())}).isValid()) {
        v[4] = QStringLiteral("ERROGERACONTA");
        v[7] = QStringLiteral("ALT_BLOQ");
    }
    return true;
}

/** The payable's entry: the total debited and credited on the parametrised accounts. */
QList<TLine> PayableLines(const TParties &p, const TPayable &payable, double total)
{
    const QString hist = QStringLiteral("Conta a pagar %1 %2").arg(payable.Doc, p.SupplierName).left(100);
    return {TLine{{p.Company, QString(), 1, payable.Debit, QStringLiteral("D"), total, hist, QString()}, QString()},
            TLine{{p.Company, QString(), 2, payable.Credit, QStringLiteral("C"), total, hist, QString()}, QString()}};
}

/** Every status element (all but the entry lines, 2 and 6) says "OK". */
bool EveryCheckPassed(const VariantArray &v)
{
    Q_ASSERT(v.size() == 8);
    for (int i = 1; i <= 7; ++i)
        if (i != 2 && i != 6 && v[i] != Variant(kOK))
            return false;
    return true;
}

/** Everything checks: the two entries, the payable, the request's conclusion and its history. */
void StoreConclusion(TStore &store, QSqlDatabase &db, const TConclusaoArgs &a, const TCallContext &ctx, const QString &status,
                     const TParties &p, const TPayable &payable, double total, QList<TLine> &desp, QList<TLine> &conta)
{
    const QString nrDesp = EntryNumber(db, p.Company);
    StoreLines(store, db, desp, nrDesp, p.Pay);
    const QString nrConta = EntryNumber(db, p.Company);
    StoreLines(store, db, conta, nrConta, p.Pay);
    StoreExec(db, QStringLiteral("INSERT INTO CONTAPAGAR (CDFILIAL, CDTIPODOC, NRDOCUMENTO, CDFORNECED, DTEMISSAO, DTVENCIMENTO, VRDOCUMENTO, "
                                 "CDEMPRESA, NRLANCCONT, CDFILISOLI, NRSOLISUPRI, CDOPERADOR) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
              {p.Pay, payable.DocType, payable.Doc, p.Supplier, store.DateParam(store.Today()), store.DateParam(a.Vencimento), total,
               p.Company, nrConta, a.Fili, a.Numero, ctx.Operator});
    StoreExec(db, QStringLiteral("UPDATE SOLISUPRI SET IDSITUSOLISUP = 'C', DTCONCPRESTCONT = ?, NRLANCCONTDESP = ?, CDEMPRESA = ?, "
                                 "DTVENCCONTPG = ? WHERE CDFILISOLI = ? AND NRSOLISUPRI = ?"),
              {store.DateParam(store.Today()), nrDesp, p.Company, store.DateParam(a.Vencimento), a.Fili, a.Numero});
    AddHistory(store, db, a.Fili, a.Numero, ctx.Operator, status, QStringLiteral("C"));
}

/** One attempt inside the write transaction: the checks' answer, and the conclusion stored when
 *  every check passes. Run again from the start when the transaction is. */
VariantArray Conclude(TStore &store, QSqlDatabase &db, const TConclusaoArgs &a, const TCallContext &ctx)
{
    TStoredRow req;
    if (const QString refusal = RequestRefusal(store, db, a, ctx, req); !refusal.isEmpty())
        return Recusa(refusal);
    VariantArray v = Unconcluded();
    double total = 0;
    const QList<TItem> items = LoadItems(db, a, total);
    if (const QString refusal = ItemsRefusal(items, total); !refusal.isEmpty()) {
        v[3] = refusal;
        return v;
    }
    const TParties parties = LoadParties(db, req, a);

    QList<TLine> desp = ExpenseLines(db, items, total, parties);
    ApplyCorrections(db, desp, a.LancDesp, QStringLiteral("das despesas"));
    if (!CheckLines(db, desp))
        v[1] = QStringLiteral("ERROCTB");
    v[2] = LancCont::ToPacket(Plain(desp)).ToVariant();

    TPayable payable;
    if (!CheckPayable(store, db, a, parties, payable, v))
        return v;
    QList<TLine> conta = PayableLines(parties, payable, total);
    ApplyCorrections(db, conta, a.LancConta, QStringLiteral("da conta a pagar"));
    if (!CheckLines(db, conta)) {
        v[4] = QStringLiteral("ERROGERACONTA");
        v[5] = QStringLiteral("erro_contab");
    }
    v[6] = LancCont::ToPacket(Plain(conta)).ToVariant();
    if (!EveryCheckPassed(v))
        return v;

    StoreConclusion(store, db, a, ctx, req.value(QStringLiteral("IDSITUSOLISUP")).toString(), parties, payable, total, desp, conta);
    v[0] = kOK;
    v[2] = LancCont::ToPacket(Plain(desp)).ToVariant();
    v[6] = LancCont::ToPacket(Plain(conta)).ToVariant();
    return v;
}

} // namespace

VariantArray ConcluiReemb(TStore &store, const TConclusaoArgs &a, TCallContext &ctx)
{
    if (a.Operador != ctx.Operator)
        return Recusa(QStringLiteral("O operador informado não é o operador conectado."));
    try {
        VariantArray v;
        store.Write(ctx.Call, [&](QSqlDatabase &db) { v = Conclude(store, db, a, ctx); });
        return v;
    } catch (const EStoreError &e) {
        qWarning().noquote() << "rdmReembSupri.SetConcluiReemb failed:" << e.Detail();
        return Recusa(e.Message());
    } catch (const Exception &e) {
        return Recusa(e.Message());
    } catch (const std::exception &e) {
        qWarning().noquote() << "rdmReembSupri.SetConcluiReemb internal failure:" << e.what();
        return Recusa(RpcAnswers::InternalFailure());
    } catch (...) {
        qWarning().noquote() << "rdmReembSupri.SetConcluiReemb internal failure";
        return Recusa(RpcAnswers::InternalFailure());
    }
}

VariantArray ConcluiReemb(TStore &store, const VariantArray &args, TCallContext &ctx)
{
    // Only reads the arguments; the rules are left to the other overload. Reading needs its own
    // try because it happens before that overload's handlers are in place.
    TConclusaoArgs a;
    try {
        a.Fili = args.at(0).ToString().trimmed();
        a.Numero = args.at(1).ToString().trimmed();
        a.FiliProc = args.at(2).ToString().trimmed();
        a.Operador = args.at(3).ToString().trimmed();
        // An empty argument becomes the zero date that the other overload reports as missing.
        // DateOf drops a time of day.
        a.Vencimento = args.at(4).IsNullOrEmpty() ? TDateTime() : DateOf(args.at(4).ToDateTime());
        // The payable's lines come before the expenses' here, the reverse of the order in which
        // they are computed.
        a.LancConta = args.at(5);
        a.LancDesp = args.at(6);
    } catch (const Exception &e) {
        return Recusa(e.Message());
    }
    return ConcluiReemb(store, a, ctx);
}
