/*
 * Turns a text command into a desktop action and reports success through a completion callback.
 * Labelled ACTION: and TARGET: lines are tried first; when the action is not a known one, the
 * whole original text goes to a keyword search, which reports false if nothing fits. Folder and
 * web targets are resolved first, and one that gives no absolute path or no allowed address fails
 * without opening anything. An empty callback is accepted throughout.
 */
#include "voice/CommandExecutor.h"

#include "platform/SystemAutomation.h"
#include "platform/Workspace.h"
#include "voice/AppOpener.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStringList>
#include <QUrl>

#include <cstdio>

namespace {

void printLine(const QString &line)
{
    // Flushed for each line, because stdout is usually held back in blocks when it goes to a pipe
    // or a file.
    std::fputs((line + u'\n').toUtf8().constData(), stdout);
    std::fflush(stdout);
}

const QHash<QString, QString> &appMap()
{
    static const QHash<QString, QString> map{
        {"safari", "Safari"}, {"chrome", "Google Chrome"}, {"firefox", "Firefox"}, {"mail", "Mail"},
        {"messages", "Messages"}, {"notes", "Notes"}, {"calendar", "Calendar"}, {"photos", "Photos"},
        {"music", "Music"}, {"spotify", "Spotify"}, {"slack", "Slack"}, {"zoom", "zoom.us"},
        {"terminal", "Terminal"}, {"vscode", "Visual Studio Code"}, {"code", "Visual Studio Code"}, {"cursor", "Cursor"},
    };
    return map;
}

QString expandTilde(const QString &path)
{
    if (path == u"~")
        return QDir::homePath();
    // Dropping only the tilde keeps the slash, so "~/Music" becomes the home path plus "/Music". A
    // form such as "~other/x" is left alone and later fails the absolute-path test.
    if (path.startsWith(u"~/"))
        return QDir::homePath() + path.mid(1);
    return path;
}

// Every occurrence of label removed, any case, then trimmed.
QString stripLabel(QString line, const QString &label)
{
    line.remove(label, Qt::CaseInsensitive);
    return line.trimmed();
}

} // namespace

CommandExecutor::CommandExecutor(SystemAutomation &automation)
    : m_automation(automation)
{
}

CommandExecutor::ParsedCommand CommandExecutor::parse(const QString &command)
{
    ParsedCommand parsed;
    // A label counts only at the very start of its line, in any case. If it is repeated, the last
    // line wins; if it is missing, the field stays empty.
    for (const QString &line : command.split(u'\n')) {
        const QString upper = line.toUpper();
        if (upper.startsWith(u"ACTION:"))
            parsed.action = stripLabel(line, QStringLiteral("ACTION:"));
        else if (upper.startsWith(u"TARGET:"))
            parsed.target = stripLabel(line, QStringLiteral("TARGET:"));
    }
    return parsed;
}

QString CommandExecutor::resolveAppName(const QString &name)
{
    // The whole name must match, in any case: "Chrome" gives "Google Chrome", while an unknown
    // name comes back unchanged.
    return appMap().value(name.toLower(), name);
}

QString CommandExecutor::resolveFolderPath(const QString &name)
{
    // The table is built once but holds functions, so each path is looked up when asked for.
    static const QHash<QString, std::function<QString()>> folders{
        {"downloads", [] { return QStandardPaths::writableLocation(QStandardPaths::DownloadLocation); }},
        {"documents", [] { return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation); }},
        {"desktop", [] { return QStandardPaths::writableLocation(QStandardPaths::DesktopLocation); }},
        {"applications", [] { return QStringLiteral("/usr/share/applications"); }},
        {"home", [] { return QDir::homePath(); }},
    };
    const QString key = name.trimmed().toLower();
    const QString path = folders.contains(key) ? folders.value(key)() : expandTilde(name.trimmed());
    // A relative path would depend on the working directory, so a plain unknown name such as
    // "projects" gives an empty result, which openFolder() takes as failure.
    if (!QDir::isAbsolutePath(path))
        return {};
    return QDir::cleanPath(path);
}

QString CommandExecutor::webAddressFor(const QString &target)
{
    QString text = target.trimmed();
    // A target that already names a scheme keeps it (and must pass the allow-list); "host:port"
    // is no scheme.
    static const QRegularExpression scheme(QStringLiteral("^([A-Za-z][A-Za-z0-9+-]*):(?!\\d+(/|$))"));
    if (!scheme.match(text).hasMatch())
        text = "https://" + text;
    const QUrl url(text, QUrl::StrictMode);
    if (!Workspace::isAllowedWebURL(url))
        return {};
    return url.toString();
}

bool CommandExecutor::containsWord(const QString &text, const QString &word)
{
    // Letters and digits of any script count as part of a word, so "on" is found in "dark mode on"
    // but not in "contrast". Escaping makes the word match literally.
    const QRegularExpression re("(?<![\\p{L}\\p{N}])" + QRegularExpression::escape(word) + "(?![\\p{L}\\p{N}])",
                                QRegularExpression::CaseInsensitiveOption);
    return re.match(text).hasMatch();
}

void CommandExecutor::execute(const QString &command, const std::optional<QString> &commandType, Completion done)
{
    // Commands that run a helper program answer later; the others at once.
    auto answer = [&done](bool ok) {
        if (done)
            done(ok);
    };
    // This one copies the callback because the automation may answer after execute() has returned;
    // the one above only refers to it and is called before the return.
    auto result = [done](const AutomationResult &r) {
        if (done)
            done(r.ok);
    };
    ParsedCommand parsed = parse(command);
    // An ACTION: line wins over commandType. "TARGET: slack" with the type "OPEN_APP" opens Slack.
    if (parsed.action.isEmpty() && commandType)
        parsed.action = *commandType;
    printLine(QStringLiteral("⚡ Executing: ") + parsed.action + QStringLiteral(" → ") + parsed.target);

    const QString action = parsed.action.toUpper();
    const QString &target = parsed.target;
    if (action == u"OPEN_APP")
        return openApp(target, std::move(done));
    if (action == u"OPEN_FOLDER")
        return answer(openFolder(target));
    if (action == u"SCREENSHOT")
        return answer(takeScreenshot());
    if (action == u"DARK_MODE_ON")
        return m_automation.setDarkMode(true, result);
    if (action == u"DARK_MODE_OFF")
        return m_automation.setDarkMode(false, result);
    if (action == u"VOLUME_UP")
        return adjustVolume(10, std::move(done));
    if (action == u"VOLUME_DOWN")
        return adjustVolume(-10, std::move(done));
    if (action == u"MUTE")
        return m_automation.setOutputMuted(true, result);
    if (action == u"UNMUTE")
        return m_automation.setOutputMuted(false, result);
    if (action == u"BRIGHTNESS_UP")
        return answer(adjustBrightness(0.1));
    if (action == u"BRIGHTNESS_DOWN")
        return answer(adjustBrightness(-0.1));
    if (action == u"SLEEP")
        return answer(m_automation.suspendSystem().ok);
    if (action == u"OPEN_URL")
        return answer(openURL(target));
    executeNaturalCommand(command, std::move(done));
}

void CommandExecutor::openApp(const QString &name, Completion done)
{
    AppOpener::open(m_automation, name, resolveAppName(name), [done = std::move(done)](const AutomationResult &r) {
        if (done)
            done(r.ok);
    });
}

bool CommandExecutor::openFolder(const QString &name)
{
    const QString path = resolveFolderPath(name);
    // A path that is missing or names a plain file is refused here.
    if (path.isEmpty() || !QFileInfo(path).isDir())
        return false;
    return Workspace::shared().openFolder(path);
}

bool CommandExecutor::openURL(const QString &target)
{
    const QString address = webAddressFor(target);
    if (address.isEmpty())
        return false;
    return Workspace::shared().openURL(QUrl(address));
}

void CommandExecutor::adjustVolume(int delta, Completion done)
{
    // The new level depends on the current one, so it is set only once the reading arrives;
    // without a reading nothing changes and the answer is false. The automation is captured by
    // reference and has to exist until then.
    m_automation.outputVolume([&automation = m_automation, delta, done = std::move(done)](std::optional<int> current) {
        if (!current) {
            if (done)
                done(false);
            return;
        }
        // Kept within 0 to 100: 95 raised by 10 gives 100, and 5 lowered by 10 gives 0.
        automation.setOutputVolume(std::clamp(*current + delta, 0, 100),
            [done](const AutomationResult &r) {
                if (done)
                    done(r.ok);
            });
    });
}

bool CommandExecutor::adjustBrightness(double delta)
{
    // Only the sign of delta counts, as the change is made by a key press.
    return m_automation.pressBrightnessKey(delta > 0).ok;
}

bool CommandExecutor::takeScreenshot()
{
    return m_automation.takeScreenshot().ok;
}

void CommandExecutor::executeOpenCommand(const QString &text, Completion done)
{
    QString rest = text;
    // What is left after the verbs is the app name: "Launch Slack" gives "Slack".
    for (const char *verb : {"open ", "launch ", "start "})
        rest.remove(QLatin1String(verb), Qt::CaseInsensitive);
    openApp(rest.trimmed(), std::move(done));
}

void CommandExecutor::executeNaturalCommand(const QString &text, Completion done)
{
    auto answer = [&done](bool ok) {
        if (done)
            done(ok);
    };
    auto result = [done](const AutomationResult &r) {
        if (done)
            done(r.ok);
    };
    const QString lower = text.toLower();
    // The order of these tests decides mixed requests: "open the screenshot tool" is taken as
    // opening an app. The trailing space keeps "opening" from matching.
    if (lower.contains(u"open "))
        return executeOpenCommand(text, std::move(done));
    if (lower.contains(u"screenshot"))
        return answer(takeScreenshot());
    // "off" beats both "on" and "enable". "disable dark mode" contains none of the three and so
    // also switches it off.
    if (lower.contains(u"dark mode"))
        return m_automation.setDarkMode(
            (containsWord(lower, QStringLiteral("on")) || lower.contains(u"enable"))
                && !containsWord(lower, QStringLiteral("off")),
            result);
    // "unmute" contains "mute", so this test catches both and the inner one tells them apart.
    if (lower.contains(u"mute"))
        return m_automation.setOutputMuted(!lower.contains(u"unmute"), result);
    answer(false);
}
