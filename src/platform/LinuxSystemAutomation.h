#pragma once

#include "platform/SystemAutomation.h"

#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>

class SerialQueue;

// System automation on a Linux desktop: PulseAudio (pactl) for the output, GSettings for the
// appearance, XTest for the brightness keys, logind for suspend, Qt for screenshots and EWMH for
// other applications' windows. Every helper program is started with an argument list, never
// through a shell, by the process runner. Mail, Notes and Messages have no scriptable counterpart
// and give nothing.
//
// The main thread never waits for a helper program: called there, a change is handed to the
// automation's own queue and answered as accepted (a failure is logged), and the output volume is
// the one last read or set (refreshed in the background). Called elsewhere, each operation runs
// to its end and answers with its outcome.
class LinuxSystemAutomation : public SystemAutomation {
public:
    LinuxSystemAutomation();
    ~LinuxSystemAutomation() override;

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
    // Runs a helper program to its end on the calling thread; not on the main thread.
    static ProcessOutcome run(const QString &program, const QStringList &args, double timeoutSeconds = 5);
    // The job at once off the main thread; on it, on the automation's queue.
    AutomationResult perform(const QString &what, std::function<AutomationResult()> job);
    static std::optional<int> readOutputVolume(std::atomic<int> &known);
    // Window classes, instances or process names that belong to the named application.
    static QStringList applicationIdentities(const QString &name);

    std::shared_ptr<SerialQueue> m_queue;
    // The output volume last read or set; -1 when unknown.
    std::shared_ptr<std::atomic<int>> m_knownVolume = std::make_shared<std::atomic<int>>(-1);
};
