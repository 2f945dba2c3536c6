/*
 * Switches launch at login on and off by writing or removing one desktop entry in the user's
 * autostart folder. The file itself is the only state: isEnabled looks for it and setEnabled
 * creates or deletes it, both through entryPath.
 */
#include "platform/XdgLaunchAtLogin.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

QString XdgLaunchAtLogin::entryPath()
{
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (config.isEmpty())
        return {};
    return config + "/autostart/" + entryName;
}

// Escapes twice, for the Exec quoting and then for the desktop file string, so the order matters:
// $ becomes \$ and then \\$, and a single backslash ends as four. A % is doubled because Exec
// would read it as a field code.
QString XdgLaunchAtLogin::quoteExecArgument(const QString &argument)
{
    QString quoted;
    for (const QChar c : argument) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            quoted += u'\\';
        quoted += c;
    }
    // Inside the desktop file's string value a backslash is itself escaped once more.
    quoted.replace(u'\\', QStringLiteral("\\\\"));
    quoted.replace(u'%', QStringLiteral("%%"));
    return u'"' + quoted + u'"';
}

QByteArray XdgLaunchAtLogin::entryText(const QString &executable)
{
    QString text;
    text += "[Desktop Entry]\n";
    text += "Type=Application\n";
    text += "Name=Quovell\n";
    text += "Exec=" + quoteExecArgument(executable) + "\n";
    text += "X-GNOME-Autostart-enabled=true\n";
    return text.toUtf8();
}

// Only the file's presence counts; its contents are not read.
bool XdgLaunchAtLogin::isEnabled()
{
    const QString path = entryPath();
    return !path.isEmpty() && QFileInfo::exists(path);
}

bool XdgLaunchAtLogin::setEnabled(bool enabled, QString *error)
{
    const QString path = entryPath();
    if (path.isEmpty()) {
        if (error)
            *error = QStringLiteral("The configuration folder is unknown");
        return false;
    }
    if (!enabled) {
        QFile file(path);
        // An entry that is already gone counts as success.
        if (!file.exists() || file.remove())
            return true;
        if (error)
            *error = file.errorString();
        return false;
    }
    const QString executable = QFileInfo(QCoreApplication::applicationFilePath()).absoluteFilePath();
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        if (error)
            *error = QStringLiteral("Cannot create ") + QFileInfo(path).absolutePath();
        return false;
    }
    // QSaveFile replaces the entry only on commit, so a failed write leaves an earlier one intact.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(entryText(executable)) < 0 || !file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}
