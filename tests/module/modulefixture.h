#pragma once
// What the module's screen tests share: the application server of this process on a fresh copy of
// the demo database (SQLite, or embedded Firebird), listening on loopback, with the session service;
// the suite configured to reach it and to read the same database through the general data module;
// an operator logged in through the real log-in service; a scripted dialogs seam; and a modal
// driver that confirms the filter screen with every date range cleared, so that all the demo
// requests load.
#include "Application.h"
#include "Cli_kmr02000.h"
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
#ifdef KMR_COM_FILTRO
#include "Cli_kmr02100.h"
#include "DateEditPlus.h"
#endif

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
    QList<int> ChooseRows(const TChooseRequest &) override { return {}; }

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
class TAmbiente {
public:
    explicit TAmbiente(TTestDatabase::TKind kind = TTestDatabase::TKind::SQLite) : Db(kind)
    {
        m_config = Kalvora::Config();
    }

    ~TAmbiente()
    {
        FechaTelas();
        TNetConnection::SetSessionToken(QString());
        Kalvora::EncerraSessao();
        LiberaDBGeral();
        Kalvora::SetConfig(m_config);
        if (Server)
            Server->Stop();
        Application()->SetModalDriver(nullptr);
    }

    /** Starts the server and points the suite at it; false with `Erro` set when it cannot. */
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
        Application()->SetModalDriver([this](TForm *f) { DirigeModal(f); });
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

    /** Opens the screen as IniProc does; the first activation loads every request. */
    Cli_kmr02000::TfrmReembSupri *AbreTela()
    {
        Cli_kmr02000::CriaReembSupri();
        return Cli_kmr02000::frmReembSupri;
    }

    /** Frees the screens this module left (as a fresh module load would find them). */
    static void FechaTelas()
    {
        delete Cli_kmr02000::frmReembSupri;
        Cli_kmr02000::frmReembSupri = nullptr;
        Cli_kmr02000::boIdCriado = false;
        Cli_kmr02000::inOperac = 0;
        Cli_kmr02000::boItensAlterados = false;
#ifdef KMR_COM_FILTRO
        delete Cli_kmr02100::frmFiltroReembSupri;
        Cli_kmr02100::frmFiltroReembSupri = nullptr;
        Cli_kmr02100::boIdCriado = false;
        Cli_kmr02100::Filtro = Cli_kmr02100::TFILTRO();
#endif
        Application()->ProcessMessages();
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

    /** How many times the filter screen was run modally. */
    int FiltrosAbertos = 0;
    /** What the modal driver does with a form other than the filter screen. */
    std::function<void(TForm *)> OutroModal;

    TTestDatabase Db;
    TServerConfig Config;
    std::unique_ptr<TRpcServer> Server;
    QString Erro;

private:
    void DirigeModal(TForm *f)
    {
#ifdef KMR_COM_FILTRO
        if (auto *filtro = dynamic_cast<Cli_kmr02100::TfrmFiltroReembSupri *>(f)) {
            ++FiltrosAbertos;
            for (TDateEditPlus *d : {filtro->depDeSol, filtro->depAteSol, filtro->depDeApr, filtro->depAteApr,
                                     filtro->depDataVenDe, filtro->depDataVenAte})
                d->SetDate(TDateTime());
            Dispatch([filtro] { filtro->sbtConfirmaClick(nullptr); });
            return;
        }
#endif
        if (OutroModal)
            OutroModal(f);
    }

    Kalvora::TConfig m_config;
};

/** The request dataset stands on branch/number. */
inline bool VaiPara(Cli_kmr02000::TfrmReembSupri *f, const QString &fili, const QString &nr)
{
    return f->cdsReembSupri->Locate(QStringLiteral("CDFILISOLI;NRSOLISUPRI"), VarArrayOf({fili, nr}));
}

inline QString Chave(Cli_kmr02000::TfrmReembSupri *f)
{
    return f->cdsReembSupri->FieldByName(QStringLiteral("CDFILISOLI"))->AsString() + QLatin1Char('/')
           + f->cdsReembSupri->FieldByName(QStringLiteral("NRSOLISUPRI"))->AsString();
}

} // namespace ModuleTest
