#pragma once

#include "platform/Accessibility.h"
#include "platform/SystemAutomation.h"

#include <QStringList>

#include <functional>
#include <memory>

class Accessibility;
class AtspiAccessibility;
class SerialQueue;

// System automation on a Linux desktop: PulseAudio (pactl) for the output, GSettings for the
// appearance, XTest for the brightness keys, logind for suspend, Qt for screenshots and EWMH for
// other applications' windows. Every helper program is started with an argument list, never
// through a shell, by the process runner. Mail, Notes and Messages have no scriptable counterpart
// and give nothing.
//
// The helper programs run on the automation's own queue, one after another, with the runner's
// time-out; their outcome reaches the caller's completion on the main thread. A browser's address
// and page are read from its accessibility tree, through the accessibility layer given (the
// desktop's own without one), on the calling thread: not on the main thread.
class LinuxSystemAutomation : public SystemAutomation {
public:
    LinuxSystemAutomation();
    explicit LinuxSystemAutomation(Accessibility &accessibility);
    ~LinuxSystemAutomation() override;

    // The most of a page's text that is read, in UTF-16 units, as a page script would cut it.
    static constexpr int pageTextLength = 2000;

    void outputVolume(VolumeCompletion done) override;
    void setOutputVolume(int percent, Completion done) override;
    void setOutputMuted(bool muted, Completion done) override;
    void setDarkMode(bool enabled, Completion done) override;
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
    // Runs the job on the automation's queue; its outcome goes to done on the main thread, and a
    // failure is logged under what.
    void perform(const QString &what, std::function<AutomationResult()> job, Completion done);
    // Window classes, instances or process names that belong to the named application.
    static QStringList applicationIdentities(const QString &name);
    // The page shown in the front-most window of the browser; nothing when it has none here.
    AXElement shownDocument(const QString &browser);

    std::shared_ptr<SerialQueue> m_queue;
    std::unique_ptr<AtspiAccessibility> m_ownAccessibility;
    Accessibility &m_accessibility;
};
