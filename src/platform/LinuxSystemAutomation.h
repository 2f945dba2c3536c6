#pragma once

#include "platform/SystemAutomation.h"

#include <QStringList>

// System automation on a Linux desktop: PulseAudio (pactl) for the output, GSettings for the
// appearance, XTest for the brightness keys, logind for suspend, Qt for screenshots and EWMH for
// other applications' windows. Every helper program is started with an argument list, never
// through a shell. Mail, Notes and Messages have no scriptable counterpart and give nothing.
class LinuxSystemAutomation : public SystemAutomation {
public:
    std::optional<int> outputVolume() override;
    AutomationResult setOutputVolume(int percent) override;
    AutomationResult setOutputMuted(bool muted) override;
    AutomationResult setDarkMode(bool enabled) override;
    AutomationResult pressBrightnessKey(bool up) override;
    AutomationResult pressKey(quint32 keysym, KeyModifiers modifiers) override;
    AutomationResult suspendSystem() override;
    AutomationResult takeScreenshot() override;
    AutomationResult quitApplication(const QString &name) override;
    AutomationResult activateApplication(const QString &name) override;
    std::optional<QString> browserTabURL(const QString &browser) override;
    std::optional<QString> browserTabTitle(const QString &browser) override;
    std::optional<QString> browserPageText(const QString &browser) override;
    std::optional<NoteSelection> selectedNote() override;
    std::optional<MailSelection> selectedMailMessage() override;
    std::optional<QStringList> recentChatMessages(int limit) override;

    // The first percentage in pactl's volume report ("front-left: 32768 /  50% / ..."), if any.
    static std::optional<int> parseVolumePercent(const QString &pactlOutput);
    // The tab title inside a browser window title ("Page - Google Chrome" gives "Page").
    static QString tabTitleFromWindowTitle(const QString &windowTitle);
    // Window classes under which a browser of that name runs here; empty for browsers that do
    // not exist on this system.
    static QStringList browserWindowClasses(const QString &browser);

private:
    struct ProcessOutcome {
        bool ok = false;
        QString output;
        QString error;
    };
    static ProcessOutcome run(const QString &program, const QStringList &args, int timeoutMs = 5000);
    // Window classes, instances or process names that belong to the named application.
    static QStringList applicationIdentities(const QString &name);
};
