#pragma once
// The surroundings of the module's screen tests, without the module's own code (the package test
// reaches the module only through the loaded package): the application server of this process on
// a fresh copy of the demo database (SQLite, or embedded Firebird), listening on loopback, with the
// session service; the suite configured to reach it and to read the same database through the
// general data module; an operator logged in through the real log-in service. Dialogs are
// scripted with the kit's KmrTest::TTestDialogs.
#include "Application.h"
#include "DBGeral.h"
#include "Kalvora.h"
#include "ModalScope.h"
#include "NetConnection.h"
#include "Showavi.h"
#include "SysUtils.h"
#include "TestDialogs.h"
#include "TestServer.h"
#include <QDir>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QtTest>
#include <functional>
#include <memory>

namespace ModuleTest {

inline const QString Senha = QStringLiteral("senha-de-teste-7");

/** Runs `f` as an entry from the event loop would: the abort is swallowed, other errors shown. */
inline bool Despacha(const std::function<void()> &f)
{
    return Dispatch(f);
}

/** The application server (the kit's TTestServer), the suite's configuration and a logged-in
 *  operator. */
class TServidor {
public:
    explicit TServidor(TTestDatabase::TKind kind = TTestDatabase::TKind::SQLite) : Srv(kind)
    {
        m_config = Kalvora::Config();
    }

    virtual ~TServidor()
    {
        TNetConnection::SetSessionToken(QString());
        Kalvora::EncerraSessao();
        LiberaDBGeral();
        Kalvora::SetConfig(m_config);
        Srv.Stop();
    }

    /** Starts the server and points the suite at it; false with `Erro` set when it cannot. Forms
     *  shown modally go to Modal (closed when it is not set). */
    bool Inicia()
    {
        if (!Srv.Start(Senha)) {
            Erro = Srv.ErrorString();
            return false;
        }
        Kalvora::TConfig k;
        k.ServerHost = Srv.Host();
        k.ServerPort = Srv.Port();
        k.DBName = Db.Path();
        if (Db.Kind() == TTestDatabase::TKind::Firebird) {
            k.DBKind = Kalvora::TDBKind::InterBase;
            k.DBUser = QStringLiteral("KMR_LEITOR");
        } else {
            k.DBKind = Kalvora::TDBKind::SQLite;
        }
        k.FiliProc = QStringLiteral("0001");
        Kalvora::SetConfig(k);
        LiberaDBGeral();
        CriaDBGeral();
        Modais.Set([this](TForm *f) {
            if (Modal)
                Modal(f);
        });
        return true;
    }

    /** Restarts the application server on the same database files (a new port). */
    bool ReiniciaServidor()
    {
        if (!Srv.Restart()) {
            Erro = Srv.ErrorString();
            return false;
        }
        Kalvora::TConfig k = Kalvora::Config();
        k.ServerPort = Srv.Port();
        Kalvora::SetConfig(k);
        return true;
    }

    /** Logs `op` in through the server's log-in service. */
    bool Entra(const QString &op)
    {
        const Variant a = TNetConnection::Login(Srv.Host(), Srv.Port(), op, Senha);
        if (!a.IsArray() || a[0].ToString() != QLatin1String("OK")) {
            Erro = a.DebugString();
            return false;
        }
        Kalvora::SetOperador(op, a[2].ToString());
        return true;
    }

    /** Runs `sql` with the server's rights (changes behind the screen's back). */
    bool Executa(const QString &sql)
    {
        const QString name = QStringLiteral("modulo.dono");
        bool ok;
        {
            QSqlDatabase db = Db.OpenOwner(name);
            QSqlQuery q(db);
            ok = q.exec(sql);
            if (!ok)
                Erro = q.lastError().text() + QStringLiteral(" — ") + sql;
            q.finish();
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
        return ok;
    }

    /** The first column of the first row of `sql`, read with the server's rights. */
    Variant Le(const QString &sql)
    {
        const QString name = QStringLiteral("modulo.leitura");
        QVariant v;
        {
            QSqlDatabase db = Db.OpenOwner(name);
            QSqlQuery q(db);
            if (q.exec(sql) && q.next())
                v = q.value(0);
            else
                Erro = q.lastError().text() + QStringLiteral(" — ") + sql;
            q.finish();
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
        if (!v.isValid() || v.isNull())
            return Variant::Null();
        return Variant(v.toString());
    }

    /** What happens to a form shown modally. */
    std::function<void(TForm *)> Modal;

    KmrTest::TTestServer Srv;
    TTestDatabase &Db = Srv.Db;
    /** The modal driver of the environment, for its lifetime. */
    KmrTest::TModalScope Modais;
    QString Erro;

private:
    Kalvora::TConfig m_config;
};

} // namespace ModuleTest
