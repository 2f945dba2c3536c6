#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// Outcome of one automation operation: success (with a value when the operation yields one) or a
// failure with a readable reason. An operation that succeeds without a value is still a success.
struct AutomationResult {
    bool ok = false;
    QString value;
    QString error;
    // For the user's status line, when they must learn where the operation left things (text that
    // waits on the clipboard); usually empty.
    QString note{};

    static AutomationResult success(const QString &value = {}) { return {true, value, {}, {}}; }
    static AutomationResult failure(const QString &error) { return {false, {}, error, {}}; }
    explicit operator bool() const { return ok; }
};

// The note selected in a notes application.
struct NoteSelection {
    QString name;
    QString body;
};

// The message selected in a mail application.
struct MailSelection {
    QString subject;
    QString sender;
    QString content;
};

// Named operations on the desktop and on other applications, each backed by one system facility.
// Operations for which the desktop has no counterpart return nothing, as a failed script would, so
// that callers fall back to what they know without it.
class SystemAutomation {
public:
    enum KeyModifier : unsigned { noModifier = 0, shiftModifier = 1, controlModifier = 2, altModifier = 4 };
    using KeyModifiers = unsigned;

    virtual ~SystemAutomation() = default;

    using Completion = std::function<void(const AutomationResult &)>;
    using VolumeCompletion = std::function<void(std::optional<int>)>;

    // The operations that run a helper program answer through a completion once the program has
    // ended, on the main thread; the caller never waits for them.
    // Output volume of the default output device in percent (0-100); nothing when unreadable.
    virtual void outputVolume(VolumeCompletion done) = 0;
    virtual void setOutputVolume(int percent, Completion done) = 0;
    virtual void setOutputMuted(bool muted, Completion done) = 0;
    virtual void setDarkMode(bool enabled, Completion done) = 0;
    // One step of the display brightness keys.
    virtual AutomationResult pressBrightnessKey(bool up) = 0;
    // Presses and releases one key (an X keysym) with modifiers held, as the user would.
    virtual AutomationResult pressKey(quint32 keysym, KeyModifiers modifiers) = 0;
    virtual AutomationResult suspendSystem() = 0;
    // Captures the screen into the Desktop folder; the value is the written file's path.
    virtual AutomationResult takeScreenshot() = 0;
    virtual AutomationResult quitApplication(const QString &name) = 0;
    // Brings a running application's window to the front.
    virtual AutomationResult activateApplication(const QString &name) = 0;

    // Browser is one of "Safari", "Google Chrome" or "Arc"; others give nothing.
    virtual std::optional<QString> browserTabURL(const QString &browser) = 0;
    virtual std::optional<QString> browserTabTitle(const QString &browser) = 0;
    // Visible text of the active tab, at most 2000 characters.
    virtual std::optional<QString> browserPageText(const QString &browser) = 0;

    virtual std::optional<NoteSelection> selectedNote() = 0;
    virtual std::optional<MailSelection> selectedMailMessage() = 0;
    // Text of the first messages of the first chat, oldest first.
    virtual std::optional<QStringList> recentChatMessages(int limit) = 0;

    // Backslash before every backslash and double quote: for text placed inside a quoted
    // string literal of a command language.
    static QString escapeStringLiteral(const QString &text);
};
