/*
 * Finds packages on disk, keeps one QLibrary for each under its file name and calls their C
 * functions. Run gets the entry from Entry, which loads on first use and reuses the library later,
 * and notes the name in m_running; Finaliza empties that list from its end. The libraries stay in
 * m_libraries after that, so a package can be run again without a new load.
 */
#include "ModuleLoader.h"
#include "Application.h"
#include "Dialogs.h"
#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QLibrary>
#include <QtDebug>

namespace {

// The detail, such as the searched directories or the library's error text, goes only to the log;
// the operator's box shows the short text alone.
void Falha(const QString &text, const QString &detail)
{
    qWarning().noquote() << QStringLiteral("kmr-host: %1 %2").arg(text, detail).trimmed();
    MessageDlg(text, TMsgDlgType::mtError, mbOK, 0);
}

} // namespace

TModuleLoader::TModuleLoader(QStringList dirs) : m_dirs(std::move(dirs)) {}

TModuleLoader::~TModuleLoader() = default;   // QLibrary objects go, the packages stay loaded

QStringList TModuleLoader::DefaultDirs(const QString &configured)
{
    // A configured directory stands alone, with no fallback to the defaults. A relative one is
    // fixed against the current directory now, so a later change of directory does not move it.
    if (!configured.isEmpty())
        return {QDir(configured).absolutePath()};
    const QString exeDir = QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QDir::currentPath();
    // The installed layout first (bin/ beside lib/<arch>/kmr/), then the build tree's lib/.
    return {QDir(exeDir).absoluteFilePath(QStringLiteral("../" KMR_INSTALL_PKGDIR)),
            QDir(exeDir).absoluteFilePath(QStringLiteral("../lib")), exeDir};
}

QString TModuleLoader::Find(const QString &fileName) const
{
    // Only a plain file name is looked up: a name with a path could leave the package directories.
    if (fileName.isEmpty() || fileName.contains(QLatin1Char('/')) || fileName == QLatin1String("..")
        || fileName == QLatin1String("."))
        return {};
    for (const QString &dir : m_dirs) {
        // A directory of that name is passed over and the search goes on. Cleaning folds the
        // default directories' "..": /opt/x/bin/../lib/a.so comes back as /opt/x/lib/a.so.
        const QFileInfo fi(QDir(dir).filePath(fileName));
        if (fi.isFile())
            return QDir::cleanPath(fi.absoluteFilePath());
    }
    return {};
}

bool TModuleLoader::IsLoaded(const QString &fileName) const
{
    const auto it = m_libraries.constFind(fileName);
    return it != m_libraries.cend() && (*it)->isLoaded();
}

TModuleLoader::TIniProc TModuleLoader::Entry(const QString &fileName)
{
    std::shared_ptr<QLibrary> lib = m_libraries.value(fileName);
    if (!lib) {
        const QString path = Find(fileName);
        if (path.isEmpty()) {
            Falha(QStringLiteral("Pacote %1 não encontrado.").arg(fileName),
                  QStringLiteral("(procurado em: %1)").arg(m_dirs.join(QStringLiteral(", "))));
            return nullptr;
        }
        lib = std::make_shared<QLibrary>(path);
        if (!lib->load()) {
            Falha(QStringLiteral("Não foi possível carregar o pacote %1.").arg(fileName), lib->errorString());
            return nullptr;
        }
        qInfo().noquote() << QStringLiteral("kmr-host: pacote carregado: %1").arg(path);
        // Kept only after a successful load, so a package that failed is looked for and loaded
        // afresh at the next Run.
        m_libraries.insert(fileName, lib);
    }
    auto entry = reinterpret_cast<TIniProc>(lib->resolve("IniProc"));
    if (!entry)
        Falha(QStringLiteral("O pacote não exporta IniProc."), QStringLiteral("(%1)").arg(lib->fileName()));
    return entry;
}

bool TModuleLoader::Run(const QString &fileName)
{
    bool done = false;
    Dispatch([&] {
        if (TIniProc entry = Entry(fileName)) {
            // Whatever the entry did before raising (a screen half shown) is the package's to end.
            if (!m_running.contains(fileName))
                m_running.append(fileName);
            // If this raises, the next line is skipped and Run returns false, yet the package
            // stays listed for Finaliza.
            entry();
            done = true;
        }
    });
    return done;
}

int TModuleLoader::Finaliza()
{
    int ended = 0;
    while (!m_running.isEmpty()) {
        // The name leaves the list before FimProc runs, so one that raises is not called again.
        // Running A, B and A again lists A, B, and B ends first.
        const QString fileName = m_running.takeLast();
        const std::shared_ptr<QLibrary> lib = m_libraries.value(fileName);
        if (!lib || !lib->isLoaded())
            continue;
        if (auto fim = reinterpret_cast<TFimProc>(lib->resolve("FimProc")))
            Dispatch([fim] { fim(); });
        qInfo().noquote() << QStringLiteral("kmr-host: pacote encerrado: %1").arg(lib->fileName());
        ++ended;
    }
    // Forms the packages released (closed with caFree) go now, while their code is still there.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return ended;
}
