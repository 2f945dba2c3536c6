/*
 * Finds, checks and opens one Qt plugin on first request, then keeps the outcome. instance() walks
 * the candidates from pathsLocked() until one has the expected interface id and yields an object,
 * and otherwise gathers a reason for each into m_error. One mutex guards all changing state and is
 * held during loading, so concurrent first callers wait for the same attempt.
 */
#include "platform/PlatformModule.h"

#include "core/Logger.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QJsonObject>
#include <QPluginLoader>

PlatformModule::PlatformModule(QString fileName, QString variable, QString interfaceId, QStringList builtInPaths)
    : m_fileName(std::move(fileName))
    , m_variable(std::move(variable))
    , m_interfaceId(std::move(interfaceId))
    , m_builtInPaths(std::move(builtInPaths))
{
}

// The module stays mapped for the life of the process: objects it made may still be alive.
PlatformModule::~PlatformModule() = default;

QStringList PlatformModule::pathsLocked() const
{
    // Places given through setPaths() outrank even the environment variable.
    if (!m_paths.isEmpty())
        return m_paths;
    const QString fromEnv = qEnvironmentVariable(m_variable.toUtf8().constData());
    if (!fromEnv.isEmpty())
        return {fromEnv};
    QStringList paths;
    // applicationDirPath() needs an application object; before one exists only the built-in places
    // are listed.
    if (QCoreApplication::instance())
        paths << QCoreApplication::applicationDirPath() + QStringLiteral("/../lib/quovell/") + m_fileName;
    paths << m_builtInPaths;
    paths.removeDuplicates();
    return paths;
}

QStringList PlatformModule::paths() const
{
    std::lock_guard lock(m_mutex);
    return pathsLocked();
}

void PlatformModule::setPaths(const QStringList &paths)
{
    std::lock_guard lock(m_mutex);
    m_paths = paths;
    // After a failed attempt this lets instance() try again; once a module is open, the new places
    // change only what paths() returns.
    if (!m_instance) {
        m_tried = false;
        m_error.clear();
    }
}

bool PlatformModule::isLoaded() const
{
    std::lock_guard lock(m_mutex);
    return m_instance != nullptr;
}

QString PlatformModule::error() const
{
    std::lock_guard lock(m_mutex);
    return m_error;
}

QObject *PlatformModule::instance()
{
    std::lock_guard lock(m_mutex);
    if (m_tried)
        return m_instance;
    // Set before the search, so a failure is remembered too and later calls return nullptr without
    // touching the disk.
    m_tried = true;
    QStringList why;
    for (const QString &path : pathsLocked()) {
        if (!QFileInfo::exists(path)) {
            why << path + QStringLiteral(": not found");
            continue;
        }
        auto *loader = new QPluginLoader(path);
        // Every symbol resolved now, so a module that does not fit this program fails here.
        loader->setLoadHints(QLibrary::ResolveAllSymbolsHint);
        // The metadata is read without loading the library, so a module with another id is turned
        // away before its code runs.
        const bool fits = loader->metaData().value(QStringLiteral("IID")).toString() == m_interfaceId;
        QObject *instance = fits ? loader->instance() : nullptr;
        if (instance) {
            m_loader = loader;
            m_instance = instance;
            m_error.clear();
            Logger::shared().log(QStringLiteral("Modules"), LogLevel::info, QStringLiteral("Module loaded from ") + path);
            return instance;
        }
        QString reason = loader->errorString();
        // Non-empty metadata means a real Qt plugin with a different id; empty metadata leaves the
        // loader's own error.
        if (!fits && !loader->metaData().isEmpty())
            reason = QStringLiteral("a module of another kind");
        else if (reason.isEmpty())
            reason = QStringLiteral("not a Quovell module");
        why << path + QStringLiteral(": ") + reason;
        loader->unload();
        delete loader;
    }
    m_error = why.join(QLatin1Char('\n'));
    Logger::shared().log(QStringLiteral("Modules"), LogLevel::warning,
        m_fileName + QStringLiteral(" could not be loaded: ") + why.join(QStringLiteral("; ")));
    return nullptr;
}
