#pragma once
// The surroundings of the module's screen tests, without the module's own code (the package test
// reaches the module only through the loaded package): the application server of this process on
// a fresh copy of the demo database (SQLite, or embedded Firebird), listening on loopback, with the
// session service; the suite configured to reach it and to read the same database through the
// general data module; an operator logged in through the real log-in service; and a scripted
// dialogs seam.
#include "Application.h"
#include "CredentialStore.h"
#include "DBGeral.h"
#include "Dialogs.h"
#include "Kalvora.h"
#include "ModuleObjects.h"
#include "NetConnection.h"
#include "RpcServer.h"
#include "SessionService.h"
#include "Showavi.h"
#include "SysUtils.h"
#include "TestDatabases.h"
#include <QDir>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QtTest>
#include <functional>
#include <memory>

Q_DECLARE_METATYPE(TTestDatabase::TKind)

namespace ModuleTest {

inline const QString Senha = QStringLiteral("senha-de-teste-7");

/** Records every message box and answers with the next scripted result (Yes when none is left).
 *  Password prompts take the next scripted password (cancelled when none is left). */
class TDialogos : public TDialogs {
public:
    struct TMostrada {
        QString Texto;
        TMsgDlgType Tipo;
        TMsgDlgButtons Botoes;
    };

    TDialogos() { SetDialogs(this); }
    ~TDialogos() override { SetDialogs(nullptr); }

    QList<TMostrada> Mostradas;
    QList<int> Respostas;
    QStringList Senhas;

    int MessageDlg(const QString &text, TMsgDlgType type, TMsgDlgButtons buttons, int) override
    {
        Mostradas.append({text, type, buttons});
        return Respostas.isEmpty() ? mrYes : Respostas.takeFirst();
    }
    bool PasswordDlg(const QString &, const QString &, const QString &, QString &password) override
    {
        if (Senhas.isEmpty())
            return false;
        password = Senhas.takeFirst();
        return true;
    }
    /** The rows a search dialog chooses (cancelled when it is not set). */
    std::function<QList<int>(const TChooseRequest &)> Escolha;
    QList<int> ChooseRows(const TChooseRequest &r) override { return Escolha ? Escolha(r) : QList<int>(); }

    QStringList Textos() const
    {
        QStringList t;
        for (const TMostrada &m : Mostradas)
            t << m.Texto;
        return t;
    }
    void Limpa() { Mostradas.clear(); }
};

/** Runs `f` as an entry from the event loop would: the abort is swallowed, other errors shown. */
inline bool Despacha(const std::function<void()> &f)
{
    return Dispatch(f);
}

/** The application server, the suite's configuration and a logged-in operator. */
class TServidor {
public:
    explicit TServidor(TTestDatabase::TKind kind = TTestDatabase::TKind::SQLite) : Db(kind)
    {
        m_config = Kalvora::Config();
    }

    virtual ~TServidor()
    {
        Application()->SetModalDriver(nullptr);
        TNetConnection::SetSessionToken(QString());
        Kalvora::EncerraSessao();
        LiberaDBGeral();
        Kalvora::SetConfig(m_config);
        if (Server)
            Server->Stop();
    }

    /** Starts the server and points the suite at it; false with `Erro` set when it cannot. Forms
     *  shown modally go to Modal (closed when it is not set). */
    bool Inicia()
    {
        if (!Db.IsValid()) {
            Erro = Db.ErrorString();
            return false;
        }
        try {
            Db.SetPasswords(Senha);
        } catch (const Exception &e) {
            Erro = e.Message();
            return false;
        }
        Config = Db.Config();
        auto creds = std::make_shared<TCredentialStore>();
        if (!creds->Open(Config.CredentialStorePath)) {
            Erro = creds->ErrorString();
            return false;
        }
        Server = std::make_unique<TRpcServer>(Config);
        Server->Register(std::make_shared<TSessionService>(Server->Sessions(), creds, Config));
        for (const auto &o : CreateModuleObjects(Config))
            Server->Register(o);
        if (!Server->Listen()) {
            Erro = Server->ErrorString();
            return false;
        }
        Kalvora::TConfig k;
        k.ServerHost = QStringLiteral("127.0.0.1");
        k.ServerPort = Server->ServerPort();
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
        Application()->SetModalDriver([this](TForm *f) {
            if (Modal)
                Modal(f);
        });
        return true;
    }

    /** Logs `op` in through the server's log-in service. */
    bool Entra(const QString &op)
    {
        const Variant a = TNetConnection::Login(QStringLiteral("127.0.0.1"), Server->ServerPort(), op, Senha);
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

    TTestDatabase Db;
    TServerConfig Config;
    std::unique_ptr<TRpcServer> Server;
    QString Erro;

private:
    Kalvora::TConfig m_config;
};

} // namespace ModuleTest
