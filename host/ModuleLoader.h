#pragma once
// TModuleLoader: finds a module package, loads it with QLibrary and calls its C entry IniProc
// through the dispatcher; at the host's orderly end it ends every package it loaded through the
// package's C finalisation FimProc, after the event loop and before the main window goes. The
// code of a package stays mapped for the life of the process (the screens it showed live on after
// IniProc returns, and the window system may still hold addresses in it); nothing of a package
// is ended from a static destructor.
#include <QHash>
#include <QString>
#include <QStringList>
#include <memory>

class QLibrary;

class TModuleLoader {
public:
    /** The signature every package exports: extern "C" void IniProc(). */
    using TIniProc = void (*)();
    /** A package's end, when it has one: extern "C" void FimProc(). */
    using TFimProc = void (*)();

    /** `dirs`: where packages are looked for, in order (see DefaultDirs). */
    explicit TModuleLoader(QStringList dirs);
    ~TModuleLoader();
    TModuleLoader(const TModuleLoader &) = delete;
    TModuleLoader &operator=(const TModuleLoader &) = delete;

    const QStringList &Dirs() const { return m_dirs; }
    void SetDirs(const QStringList &dirs) { m_dirs = dirs; }

    /**
     * The directories searched by default: `configured` (command line or KMR_MODULE_DIR) when
     * given, else the executable's ../lib and the executable's own directory.
     */
    static QStringList DefaultDirs(const QString &configured = QString());

    /** Full path of `fileName` in the first directory that holds it; empty when none does. */
    QString Find(const QString &fileName) const;

    /**
     * Loads `fileName` ("libkmr02000.so"), resolves IniProc and calls it inside the dispatcher.
     * A missing package ("Pacote <file> não encontrado."), one that cannot be loaded, or one without
     * the entry ("O pacote não exporta IniProc.") is shown as an error message and logged. What
     * IniProc raises is shown by the dispatcher. Returns true when IniProc ran to its end.
     */
    bool Run(const QString &fileName);

    /** True when `fileName` was loaded by Run. */
    bool IsLoaded(const QString &fileName) const;

    /**
     * Ends every package that Run loaded, in the reverse order of their loading: each one's
     * FimProc (a package without it has nothing to end) inside the dispatcher, which shows what
     * it raises; then the forms they released are freed. Call it while the application object
     * and the main window exist, after the event loop. A package is ended once; a later Run of it
     * calls its IniProc again (the package starts afresh). Returns how many packages were ended.
     */
    int Finaliza();

private:
    /** The entry of the package, loading it when needed; nullptr after showing why not. */
    TIniProc Entry(const QString &fileName);

    QStringList m_dirs;
    QHash<QString, std::shared_ptr<QLibrary>> m_libraries;   // by file name
    QStringList m_running;   // packages entered and not ended yet, in the order of their loading
};
