#pragma once

#include <QHash>
#include <QString>
#include <QUrl>
#include <QStringList>
#include <QVariantMap>

#include <functional>

#include "platform/SystemAutomation.h"
#include "voice/PasteQueue.h"

#include <memory>

class Accessibility;
class CursorContext;
class StreamingRequest;

// Carries out the actions the agent chooses (open or quit an application, open an address, type
// or copy text, show a notification, ask for speech, change volume, brightness or appearance,
// take a screenshot, sleep). Failures are logged; the outcome of each action reaches the
// completion on the main thread, later when the action runs a helper program. Called on the main
// thread.
class ActionExecutor {
public:
    enum class SafetyTier { safe, elevated };

    static inline const QString speakTextNotification = QStringLiteral("SpeakText");
    static inline const QString defaultNotificationTitle = QStringLiteral("Quovell");

    // The automation must outlive the executor. Typed and copied text goes through the paste queue
    // (PasteQueue::shared() when none is given), one at a time with the answers' pastes.
    explicit ActionExecutor(SystemAutomation &automation, SafetyTier tier = SafetyTier::safe);
    // With the desktop's accessibility (which must outlive the executor), typed text is watched
    // into its field; without it the type_text action fails.
    ActionExecutor(SystemAutomation &automation, Accessibility &accessibility, SafetyTier tier = SafetyTier::safe);
    ActionExecutor(SystemAutomation &automation, Accessibility &accessibility, PasteQueue &pastes,
        SafetyTier tier = SafetyTier::safe);

    using Completion = std::function<void(const AutomationResult &)>;
    // request: the voice request whose reply carries the action, if any. Its typed text goes into
    // that request's own field (unless an earlier action of the reply opened something else), and
    // once the user has stopped the request nothing of the action that still waits its turn runs.
    void execute(const QVariantMap &action, Completion done = {}, std::shared_ptr<StreamingRequest> request = {});
    SafetyTier currentTier() const { return m_tier; }

    static QString safetyTierRawValue(SafetyTier tier);
    // Spoken application name to the name the desktop knows it by; unknown names unchanged. The
    // desktop's settings and the file manager are found by AppOpener.
    static QString resolveAppName(const QString &name);
    // Key name ("a", "return", "f5"…) to its X keysym; 0 for names not in the table.
    static quint32 keyCodeFor(const QString &key);
    // A mailto address keeping only the address and its subject, body, cc and bcc fields.
    static QUrl mailtoWithoutExtras(const QUrl &url);

private:
    void openApp(const QString &name, const Completion &finish);
    static AutomationResult openURL(const QString &text);
    // Pasted into the focused field of the application in front as an answer is; done once the
    // text was seen there, or with where it waits.
    void typeText(const QString &text, const Completion &done, const std::shared_ptr<StreamingRequest> &request);
    static void pasteTyped(PasteQueue &pastes, const QString &text, const std::shared_ptr<CursorContext> &target,
        const std::shared_ptr<StreamingRequest> &request, const Completion &done, std::shared_ptr<PasteQueue::Turn> turn);
    // In turn with the pastes; done once the keys were sent.
    void pressKey(const QString &key, const QStringList &modifiers, const Completion &done,
        const std::shared_ptr<StreamingRequest> &request);
    // In turn with the pastes; done once the text is on the clipboard.
    void copyToClipboard(const QString &text, const Completion &done, const std::shared_ptr<StreamingRequest> &request);
    static void showNotification(const QString &title, const QString &body);
    static void speakText(const QString &text);
    void adjustVolume(int delta, const Completion &finish);
    AutomationResult adjustBrightness(double delta);
    // Logs a failed automation step as the scripting layer would.
    static void report(const AutomationResult &result);

    SystemAutomation &m_automation;
    Accessibility *m_accessibility = nullptr;
    PasteQueue &m_pastes;
    SafetyTier m_tier;
};
