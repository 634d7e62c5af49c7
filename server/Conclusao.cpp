#include "Conclusao.h"
#include "DateCheck.h"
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
    for (TLine &l : lines) {
        const TLancLine *b = nullptr;
        for (const TLancLine &c : back)
            if (c.Seq == l.Lanc.Seq)
                b = &c;
        if (!b || b->DebCred != l.Lanc.DebCred || std::fabs(b->Valor - l.Lanc.Valor) > 0.005
            || (!b->Empresa.isEmpty() && b->Empresa != l.Lanc.Empresa))
            throw Exception(mismatch);
        if (b->Conta != l.Lanc.Conta) {
            const bool inError = l.Lanc.Conta.isEmpty() ? !l.ParamError.isEmpty()
                                                        : !LancCont::AccountError(db, l.Lanc.Empresa, l.Lanc.Conta).isEmpty();
            if (!inError)
                throw Exception(QStringLiteral("O lançamento %1 dos lançamentos contábeis %2 não está em erro e não pode ser alterado. "
                                               "Conclua o reembolso novamente.").arg(l.Lanc.Seq).arg(what));
            l.Lanc.Conta = b->Conta;
            l.ParamError.clear();
        }
    }
}

// Marks every line whose account cannot take the entry; true when all can.
bool CheckLines(QSqlDatabase &db, QList<TLine> &lines)
{
    bool ok = true;
    for (TLine &l : lines) {
        l.Lanc.Erro = l.Lanc.Conta.isEmpty() && !l.ParamError.isEmpty() ? l.ParamError : LancCont::AccountError(db, l.Lanc.Empresa, l.Lanc.Conta);
        if (!l.Lanc.Erro.isEmpty())
            ok = false;
    }
    return ok;
}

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
    return QStringLiteral("%1").arg(NextNumber(db, QStringLiteral("NUMLANCCONT"), QStringLiteral("CDEMPRESA"), company), 12, 10, QLatin1Char('0'));
}

} // namespace

VariantArray ConcluiReemb(TStore &store, const TConclusaoArgs &a, TCallContext &ctx)
{
    VariantArray v;
    auto reset = [&] { v = {QStringLiteral("ERROCONCLUI"), kOK, Variant::Null(), kOK, kOK, kOK, Variant::Null(), kOK}; };
    auto only0 = [&](const QString &text) {
        reset();
        v[0] = text;
    };
    reset();
    if (a.Operador != ctx.Operator) {
        only0(QStringLiteral("O operador informado não é o operador conectado."));
        return v;
    }
    try {
        store.Write(ctx.Call, [&](QSqlDatabase &db) {
            reset();
            if (!StoreScalar(db, QStringLiteral("SELECT 1 FROM OPERCONCLREEMB WHERE CDOPERADOR = ?"), {ctx.Operator}).isValid())
                return only0(QStringLiteral("Oper_naoconclui"));
            const TStoredRow req = LoadRequest(store, db, a.Fili, a.Numero, true);
            if (req.isEmpty())
                return only0(kNaoEncontrada);
            const QString status = req.value(QStringLiteral("IDSITUSOLISUP")).toString();
            if (status == QLatin1String("C"))
                return only0(QStringLiteral("Solicitação de suprimento já está concluída."));
            if (status != QLatin1String("A"))
                return only0(QStringLiteral("Somente solicitação de suprimento aprovada pode ser concluída."));
            if (!StoreScalar(db, QStringLiteral("SELECT 1 FROM FILIAL WHERE CDFILIAL = ?"), {a.FiliProc}).isValid())
                return only0(QStringLiteral("Filial de processamento não cadastrada."));
            if (!a.Vencimento.IsZero() && !DateCheck::IsCalendarDay(a.Vencimento))
                return only0(QStringLiteral("Data de Vencimento inválida."));
            if (a.Vencimento.IsZero())
                return only0(QStringLiteral("Data de Vencimento deve ser informada."));
            if (a.Vencimento < store.TodayDateTime())
                return only0(QStringLiteral("Data de Vencimento deve ser maior ou igual à Data de Entrada."));

            // The request itself.
            struct TItem { QString Prod, Name; double Total; };
            QList<TItem> items;
            {
                QSqlQuery q = StoreExec(db, QStringLiteral("SELECT I.CDPRODSOLISUP, P.NMPRODUTO, I.VRTOTAL FROM ITSOLISUPRI I LEFT JOIN PRODUTO P "
                                                           "ON P.CDPRODUTO = I.CDPRODSOLISUP WHERE I.CDFILISOLI = ? AND I.NRSOLISUPRI = ? "
                                                           "ORDER BY I.CDPRODSOLISUP"),
                                        {a.Fili, a.Numero});
                while (q.next())
                    items.append({q.value(0).toString(), TStore::ToText(q.value(1)), LancCont::Cents(q.value(2).toDouble())});
            }
            double total = 0;
            for (const TItem &it : items)
                total += it.Total;
            total = LancCont::Cents(total);
            if (items.isEmpty()) {
                v[3] = QStringLiteral("Reembolso sem itens não pode ser concluído.");
                return;
            }
            if (total <= 0) {
                v[3] = QStringLiteral("Reembolso sem valor a pagar não pode ser concluído.");
                return;
            }
            const QString pay = req.value(QStringLiteral("CDFILAPROVSOLI")).toString();
            const QString supplier = req.value(QStringLiteral("CDFORNBENEF")).toString();
            const QString company = StoreScalar(db, QStringLiteral("SELECT CDEMPRESA FROM FILIAL WHERE CDFILIAL = ?"), {pay}).toString();
            const QString supplierName = StoreScalar(db, QStringLiteral("SELECT NMFANTFORN FROM FORNECEDOR WHERE CDFORNECED = ?"), {supplier}).toString();
            const QString ref = a.Fili + u'/' + a.Numero;

            // Expenses: one debit per item on the product's expense account, one credit of the
            // total on the company's reimbursements-to-pay account.
            QList<TLine> desp;
            int seq = 0;
            for (const TItem &it : items) {
                TLine l;
                l.Lanc = {company, QString(), ++seq, QString(), QStringLiteral("D"), it.Total,
                          QStringLiteral("Reemb. %1 %2").arg(ref, it.Name).left(100), QString()};
                l.Lanc.Conta = StoreScalar(db, QStringLiteral("SELECT CDCONTA FROM PARCTBDESP WHERE CDEMPRESA = ? AND CDPRODUTO = ?"), {company, it.Prod}).toString();
                if (l.Lanc.Conta.isEmpty())
                    l.ParamError = QStringLiteral("Conta de despesa não parametrizada para o produto %1 na empresa %2.").arg(it.Prod, company);
                desp << l;
            }
            {
                TLine l;
                l.Lanc = {company, QString(), ++seq, QString(), QStringLiteral("C"), total,
                          QStringLiteral("Reemb. %1 %2").arg(ref, supplierName).left(100), QString()};
                l.Lanc.Conta = StoreScalar(db, QStringLiteral("SELECT CDCONTAREEMB FROM PARCTBREEMB WHERE CDEMPRESA = ?"), {company}).toString();
                if (l.Lanc.Conta.isEmpty())
                    l.ParamError = QStringLiteral("Conta de reembolsos a pagar não parametrizada para a empresa %1.").arg(company);
                desp << l;
            }
            ApplyCorrections(db, desp, a.LancDesp, QStringLiteral("das despesas"));
            if (!CheckLines(db, desp))
                v[1] = QStringLiteral("ERROCTB");
            v[2] = LancCont::ToPacket(Plain(desp)).ToVariant();

            // The payable.
            QSqlQuery par = StoreExec(db, QStringLiteral("SELECT CDTIPODOC, CDCONTADEB, CDCONTACRED FROM PARCONTAPAGAR WHERE CDFILIAL = ?"), {pay});
            if (!par.next()) {
                v[4] = QStringLiteral("PARAMETRIZACAO");
                return;
            }
            const QString docType = par.value(0).toString();
            const QString debit = par.value(1).toString(), credit = par.value(2).toString();
            const QString doc = a.Fili + a.Numero;
            if (StoreScalar(db, QStringLiteral("SELECT 1 FROM CONTAPAGAR WHERE CDFILIAL = ? AND CDTIPODOC = ? AND NRDOCUMENTO = ?"), {pay, docType, doc}).isValid()) {
                v[4] = QStringLiteral("DOC_INF");
                return;
            }
            if (StoreScalar(db, QStringLiteral("SELECT 1 FROM BLOQDOCUMENTO WHERE CDFILIAL = ? AND CDTIPODOC = ? AND NRDOCUMENTO = ? "
                                               "AND (DTHREXPIRA IS NULL OR DTHREXPIRA > ?)"),
                            {pay, docType, doc, store.StampParam(store.Now())}).isValid()) {
                v[4] = QStringLiteral("ERROGERACONTA");
                v[7] = QStringLiteral("ALT_BLOQ");
            }
            QList<TLine> conta;
            const QString hist = QStringLiteral("Conta a pagar %1 %2").arg(doc, supplierName).left(100);
            conta << TLine{{company, QString(), 1, debit, QStringLiteral("D"), total, hist, QString()}, QString()};
            conta << TLine{{company, QString(), 2, credit, QStringLiteral("C"), total, hist, QString()}, QString()};
            ApplyCorrections(db, conta, a.LancConta, QStringLiteral("da conta a pagar"));
            if (!CheckLines(db, conta)) {
                v[4] = QStringLiteral("ERROGERACONTA");
                v[5] = QStringLiteral("erro_contab");
            }
            v[6] = LancCont::ToPacket(Plain(conta)).ToVariant();
            for (int i = 1; i <= 7; ++i)
                if (i != 2 && i != 6 && v[i] != Variant(kOK))
                    return;

            // Everything checks: store the two entries, the payable and the conclusion.
            const QString nrDesp = EntryNumber(db, company);
            StoreLines(store, db, desp, nrDesp, pay);
            const QString nrConta = EntryNumber(db, company);
            StoreLines(store, db, conta, nrConta, pay);
            StoreExec(db, QStringLiteral("INSERT INTO CONTAPAGAR (CDFILIAL, CDTIPODOC, NRDOCUMENTO, CDFORNECED, DTEMISSAO, DTVENCIMENTO, VRDOCUMENTO, "
                                         "CDEMPRESA, NRLANCCONT, CDFILISOLI, NRSOLISUPRI, CDOPERADOR) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                      {pay, docType, doc, supplier, store.DateParam(store.Today()), store.DateParam(a.Vencimento), total, company, nrConta,
                       a.Fili, a.Numero, ctx.Operator});
            StoreExec(db, QStringLiteral("UPDATE SOLISUPRI SET IDSITUSOLISUP = 'C', DTCONCPRESTCONT = ?, NRLANCCONTDESP = ?, CDEMPRESA = ?, "
                                         "DTVENCCONTPG = ? WHERE CDFILISOLI = ? AND NRSOLISUPRI = ?"),
                      {store.DateParam(store.Today()), nrDesp, company, store.DateParam(a.Vencimento), a.Fili, a.Numero});
            AddHistory(store, db, a.Fili, a.Numero, ctx.Operator, status, QStringLiteral("C"));
            v[0] = kOK;
            v[2] = LancCont::ToPacket(Plain(desp)).ToVariant();
            v[6] = LancCont::ToPacket(Plain(conta)).ToVariant();
        });
    } catch (const EStoreError &e) {
        qWarning().noquote() << "rdmReembSupri.SetConcluiReemb failed:" << e.Detail();
        only0(e.Message());
    } catch (const Exception &e) {
        only0(e.Message());
    } catch (const std::exception &e) {
        qWarning().noquote() << "rdmReembSupri.SetConcluiReemb internal failure:" << e.what();
        only0(RpcAnswers::InternalFailure());
    } catch (...) {
        qWarning().noquote() << "rdmReembSupri.SetConcluiReemb internal failure";
        only0(RpcAnswers::InternalFailure());
    }
    return v;
}

VariantArray ConcluiReemb(TStore &store, const VariantArray &args, TCallContext &ctx)
{
    TConclusaoArgs a;
    try {
        a.Fili = args.at(0).ToString().trimmed();
        a.Numero = args.at(1).ToString().trimmed();
        a.FiliProc = args.at(2).ToString().trimmed();
        a.Operador = args.at(3).ToString().trimmed();
        a.Vencimento = args.at(4).IsNullOrEmpty() ? TDateTime() : DateOf(args.at(4).ToDateTime());
        a.LancConta = args.at(5);
        a.LancDesp = args.at(6);
    } catch (const Exception &e) {
        return Recusa(e.Message());
    }
    return ConcluiReemb(store, a, ctx);
}
