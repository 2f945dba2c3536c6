#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <unistd.h>

// Whether the web engine can run its sandbox on this system. Chromium ends the whole process, and
// the program with it, when it is started as root with its sandbox on ("Running as root without
// --no-sandbox is not supported"), or when the kernel lets no user make namespaces ("No usable
// sandbox!"). Header only: the program reads it before it starts and the web module when the
// engine starts.
namespace WebEngineSandbox {

// Why the sandbox cannot run here; empty when it can.
inline QString whyItCannotRun()
{
    if (::geteuid() == 0)
        return QStringLiteral("running as root");
    // Debian's switch for user namespaces of unprivileged users, then the kernel's own limit.
    for (const char *path : {"/proc/sys/kernel/unprivileged_userns_clone", "/proc/sys/user/max_user_namespaces"}) {
        QFile file(QString::fromLatin1(path));
        if (file.open(QIODevice::ReadOnly) && file.read(32).trimmed() == "0")
            return QStringLiteral("user namespaces are off (%1 is 0)").arg(QString::fromLatin1(path));
    }
    return {};
}

// The engine's own switch, read when it starts.
inline const char *offSwitch()
{
    return "QTWEBENGINE_DISABLE_SANDBOX";
}

} // namespace WebEngineSandbox
