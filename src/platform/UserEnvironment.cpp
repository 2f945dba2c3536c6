/*
 * Keeps one copy of the process environment and builds child environments from it, so that
 * variables set later for this process do not reach them. setForThisProcess takes the copy before
 * it writes, forChildren lays the overrides over it, and startDetached launches a program with the
 * result. One mutex guards the copy.
 */
#include "platform/UserEnvironment.h"

#include <QProcess>

#include <mutex>
#include <optional>

namespace {
std::mutex g_mutex;

// Callers hold g_mutex for as long as they use the reference.
std::optional<QProcessEnvironment> &kept()
{
    static std::optional<QProcessEnvironment> environment;
    return environment;
}
} // namespace

void UserEnvironment::capture()
{
    std::lock_guard lock(g_mutex);
    if (!kept())
        kept() = QProcessEnvironment::systemEnvironment();
}

void UserEnvironment::setForThisProcess(const char *name, const QByteArray &value)
{
    // Has to come before the write: a snapshot taken after it would hand this program's own value
    // to the children.
    capture();
    qputenv(name, value);
}

QProcessEnvironment UserEnvironment::forChildren(const QMap<QString, QString> &overrides)
{
    QProcessEnvironment env;
    {
        std::lock_guard lock(g_mutex);
        env = kept() ? *kept() : QProcessEnvironment::systemEnvironment();
    }
    for (auto it = overrides.cbegin(); it != overrides.cend(); ++it)
        env.insert(it.key(), it.value());
    return env;
}

bool UserEnvironment::startDetached(const QString &program, const QStringList &arguments, const QString &workingDirectory)
{
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    if (!workingDirectory.isEmpty())
        process.setWorkingDirectory(workingDirectory);
    process.setProcessEnvironment(forChildren());
    return process.startDetached();
}
