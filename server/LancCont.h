#pragma once
// Accounting entries: the entry-line packet that the conclusion answers with and receives back
// corrected, and the server object "Lib00101.LancCont" that reads a stored entry.
#include "DataPacket.h"
#include "RpcObject.h"
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <memory>

class TStore;

/** One line of an accounting entry. */
struct TLancLine {
    QString Empresa;      // CDEMPRESA
    QString Numero;       // NRLANCCONT ("" while the entry is not stored yet)
    int Seq = 0;          // NRSEQLANC, 1-based
    QString Conta;        // CDCONTA
    QString DebCred;      // IDDEBCRED "D" / "C"
    double Valor = 0;     // VRLANC
    QString Historico;    // DSHISTORICO
    QString Erro;         // DSERRO: why the line is in error, "" when it is not
};

namespace LancCont {

/** CDEMPRESA, NRLANCCONT, NRSEQLANC, CDCONTA, IDDEBCRED, VRLANC, DSHISTORICO, DSERRO. */
const QList<TFieldDef> &FieldDefs();
TDataPacket ToPacket(const QList<TLancLine> &lines);
/** The lines of a packet carried in a variant (deleted rows ignored); throws Exception when the
 *  packet is malformed or lacks a field. */
QList<TLancLine> FromVariant(const Variant &v);

/** Why `account` cannot take entries of `company`: "" when it can. */
QString AccountError(QSqlDatabase &db, const QString &company, const QString &account);

/** Money as entries carry it: rounded to cents. */
double Cents(double v);

} // namespace LancCont

/** "Lib00101.LancCont": GetLancCont(company, number) -> data packet of the entry's lines. */
class TLancContObject : public TRpcObject {
public:
    explicit TLancContObject(std::shared_ptr<TStore> store) : m_store(std::move(store)) {}
    QString ObjectName() const override { return QStringLiteral("Lib00101.LancCont"); }
    Variant Invoke(const QString &method, VariantArray &args, TCallContext &ctx) override;

private:
    std::shared_ptr<TStore> m_store;
};
