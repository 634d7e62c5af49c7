#pragma once
// The module's server objects of the test server made afresh (optionally with another server
// date), each behind a recorder that lists the calls it receives before the real object runs
// them: "KMR02000.rdmReembSupri.SetConcluiReemb".
#include "ModuleObjects.h"
#include "ambiente.h"
#include <QMutex>
#include <QMutexLocker>

namespace ModuleTest {

class TGravador {
public:
    /** Replaces the server objects of `amb` (started) by recorded ones; `data` is the server's
     *  date when valid. */
    explicit TGravador(TServidor &amb, const QDate &data = QDate())
    {
        TServerConfig c = amb.Srv.Config;
        if (data.isValid())
            c.FixedDate = data;
        for (const auto &o : CreateModuleObjects(c))
            amb.Srv.Server()->Register(std::make_shared<TObjeto>(o, m_r));
    }

    /** The calls so far, "object.method", in order. */
    QStringList Chamadas() const
    {
        QMutexLocker lock(&m_r->Mutex);
        return m_r->Chamadas;
    }
    /** How many calls of `method` (any object). */
    int Quantas(const QString &method) const
    {
        int n = 0;
        for (const QString &c : Chamadas())
            n += c.endsWith(QLatin1Char('.') + method) ? 1 : 0;
        return n;
    }
    void Limpa()
    {
        QMutexLocker lock(&m_r->Mutex);
        m_r->Chamadas.clear();
    }

private:
    // Shared with the objects, which the server may keep after the recorder is gone.
    struct TRegistro {
        QMutex Mutex;
        QStringList Chamadas;
    };

    class TObjeto : public TRpcObject {
    public:
        TObjeto(std::shared_ptr<TRpcObject> real, std::shared_ptr<TRegistro> r) : m_real(std::move(real)), m_r(std::move(r)) {}
        QString ObjectName() const override { return m_real->ObjectName(); }
        Variant Invoke(const QString &method, VariantArray &args, TCallContext &ctx) override
        {
            {
                QMutexLocker lock(&m_r->Mutex);
                m_r->Chamadas << ObjectName() + QLatin1Char('.') + method;
            }
            return m_real->Invoke(method, args, ctx);
        }

    private:
        std::shared_ptr<TRpcObject> m_real;
        std::shared_ptr<TRegistro> m_r;
    };

    std::shared_ptr<TRegistro> m_r = std::make_shared<TRegistro>();
};

} // namespace ModuleTest
