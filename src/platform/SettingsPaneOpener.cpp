#include "platform/SettingsPaneOpener.h"

#include "core/Logger.h"

#include <QHash>
#include <QProcess>
#include <QStandardPaths>

#include <atomic>

namespace {
std::atomic<SettingsPaneOpener *> g_override{nullptr};
}

QString SettingsPaneOpener::privacyTopic(const QString &pane)
{
    const int q = pane.lastIndexOf(QLatin1Char('?'));
    const QString topic = q < 0 ? pane : pane.mid(q + 1);
    return topic.startsWith(QLatin1String("Privacy_")) ? topic : QString();
}

std::optional<QString> SettingsPaneOpener::panelFor(const QString &topic)
{
    static const QHash<QString, QString> panels{
        {QStringLiteral("Privacy_Accessibility"), QStringLiteral("universal-access")},
        {QStringLiteral("Privacy_Microphone"), QStringLiteral("microphone")},
        {QStringLiteral("Privacy_Camera"), QStringLiteral("camera")},
        // System audio is captured from the sound server's monitor source.
        {QStringLiteral("Privacy_ScreenCapture"), QStringLiteral("sound")},
        {QStringLiteral("Privacy_LocationServices"), QStringLiteral("location")},
    };
    const auto it = panels.constFind(topic);
    if (it == panels.constEnd())
        return std::nullopt;
    return *it;
}

bool SettingsPaneOpener::open(const QString &pane)
{
    const QString topic = privacyTopic(pane);
    const std::optional<QString> panel = panelFor(topic);
    if (!panel) {
        Logger::shared().log(QStringLiteral("Setup"), LogLevel::info,
            QStringLiteral("No settings page on this desktop for ") + (topic.isEmpty() ? pane : topic));
        return false;
    }
    const QString program = settingsProgram();
    if (program.isEmpty()) {
        Logger::shared().log(QStringLiteral("Setup"), LogLevel::info,
            QStringLiteral("No desktop settings program to open ") + topic);
        return false;
    }
    return startDetached(program, {*panel});
}

QString SettingsPaneOpener::settingsProgram() const
{
    return QStandardPaths::findExecutable(QStringLiteral("gnome-control-center"));
}

bool SettingsPaneOpener::startDetached(const QString &program, const QStringList &arguments)
{
    return QProcess::startDetached(program, arguments);
}

SettingsPaneOpener &SettingsPaneOpener::shared()
{
    static SettingsPaneOpener desktop;
    SettingsPaneOpener *o = g_override.load();
    return o ? *o : desktop;
}

void SettingsPaneOpener::setShared(SettingsPaneOpener *opener)
{
    g_override.store(opener);
}
