#pragma once

#include <QHash>
#include <QString>
#include <QUrl>
#include <QStringList>
#include <QVariantMap>

struct AutomationResult;

// Carries out the actions the agent chooses (open or quit an application, open an address, type
// or copy text, show a notification, ask for speech, change volume, brightness or appearance,
// take a screenshot, sleep). Fire and forget: failures are logged, nothing is returned.
// Called on the main thread.
class ActionExecutor {
public:
    enum class SafetyTier { safe, elevated };

    static inline const QString speakTextNotification = QStringLiteral("SpeakText");
    static inline const QString defaultNotificationTitle = QStringLiteral("Quovell");

    // The process-wide executor, at the safe tier.
    static ActionExecutor &shared();

    explicit ActionExecutor(SafetyTier tier = SafetyTier::safe);

    void execute(const QVariantMap &action);
    SafetyTier currentTier() const { return m_tier; }

    static QString safetyTierRawValue(SafetyTier tier);
    // Spoken application name to the name the desktop knows it by; unknown names unchanged.
    static QString resolveAppName(const QString &name);
    // Key name ("a", "return", "f5"…) to its X keysym; 0 for names not in the table.
    static quint32 keyCodeFor(const QString &key);
    // A mailto address keeping only the address and its subject, body, cc and bcc fields.
    static QUrl mailtoWithoutExtras(const QUrl &url);

private:
    void openApp(const QString &name);
    void closeApp(const QString &name);
    void openURL(const QString &text);
    void typeText(const QString &text);
    void pressKey(const QString &key, const QStringList &modifiers);
    void copyToClipboard(const QString &text);
    void showNotification(const QString &title, const QString &body);
    void speakText(const QString &text);
    void adjustVolume(int delta);
    void adjustBrightness(double delta);
    void runScript(const QString &script);
    // Logs a failed automation step as the scripting layer would.
    void report(const AutomationResult &result);

    SafetyTier m_tier;
};
