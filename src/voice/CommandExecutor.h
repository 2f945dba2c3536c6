#pragma once

#include <QString>

class SystemAutomation;

#include <functional>
#include <optional>

// Carries out a plain-text command of the agent: an "ACTION:" line naming one of the known
// commands and a "TARGET:" line naming an application, folder or web address; anything else goes
// to a small keyword matcher. Keeps nothing between commands; called on the main thread. Whether the
// command succeeded reaches the completion on the main thread, later when it runs a helper program.
class CommandExecutor {
public:
    // The automation must outlive the executor.
    explicit CommandExecutor(SystemAutomation &automation);

    struct ParsedCommand {
        QString action;
        QString target;
    };

    using Completion = std::function<void(bool ok)>;
    void execute(const QString &command, const std::optional<QString> &commandType, Completion done);

    // The "ACTION:" and "TARGET:" lines of a command (the last of each wins).
    static ParsedCommand parse(const QString &command);
    // Spoken application name to the name the desktop knows it by.
    static QString resolveAppName(const QString &name);
    // Spoken folder name or "~" path to an absolute path; empty when it names no folder.
    static QString resolveFolderPath(const QString &name);
    // Address for "OPEN_URL": https is put in front of a bare host; empty when unsafe or invalid.
    static QString webAddressFor(const QString &target);
    // True when word occurs in text as a whole word, not inside another word.
    static bool containsWord(const QString &text, const QString &word);

private:
    void openApp(const QString &name, Completion done);
    static bool openFolder(const QString &name);
    static bool openURL(const QString &target);
    void adjustVolume(int delta, Completion done);
    bool adjustBrightness(double delta);
    void executeOpenCommand(const QString &text, Completion done);
    bool takeScreenshot();
    void executeNaturalCommand(const QString &text, Completion done);

    SystemAutomation &m_automation;
};
