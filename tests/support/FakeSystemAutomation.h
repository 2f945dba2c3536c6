#pragma once

#include "platform/SystemAutomation.h"

#include <QHash>
#include <QSet>
#include <QStringList>

#include <mutex>

class QThread;

// Records every operation as text ("setOutputVolume(40)"), keeps a volume, mute and dark-mode
// state, answers context questions from settable values and fails the operations it is told to
// (by name, e.g. "activateApplication").
class FakeSystemAutomation : public SystemAutomation {
public:
    FakeSystemAutomation();
    ~FakeSystemAutomation() override;

    // These answer their completion before returning, as if the helper program ended at once.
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

    QStringList calls() const;
    // The thread of the last call of an operation ("activateApplication"); null when never called.
    QThread *threadOf(const QString &operation) const;
    void clearCalls();
    void failOperation(const QString &operation);

    // State and scripted answers.
    std::optional<int> volume = 50;
    bool muted = false;
    bool darkMode = false;
    QStringList runningApplications; // activate and quit succeed only for these
    QString screenshotPath = QStringLiteral("/tmp/screenshot.png");
    std::optional<QString> tabURL;
    std::optional<QString> tabTitle;
    std::optional<QString> pageText;
    std::optional<NoteSelection> note;
    std::optional<MailSelection> mail;
    std::optional<QStringList> chatMessages;

private:
    AutomationResult record(const QString &operation, const QString &call);

    mutable std::mutex m_mutex;
    QStringList m_calls;
    QHash<QString, QThread *> m_threads;
    QSet<QString> m_failing;
};
