// The shell and docker commands: child processes run off the main thread, printed when they end.
#include "diagnostics/TerminalView.h"

#include "diagnostics/ShellCommandRunner.h"
#include "runtime/DockerCommandRunner.h"


namespace {

// The status branch prints this text when the command failed and also when it ran but no line
// matched, which is why it only says that Docker may not be running.
const QString noContainers = QStringLiteral("No Quovell containers found (Docker may not be running)");
const QString noContainer = QStringLiteral("Container not found or Docker not running");

// A command as the time-out line names it: a very long one keeps its start.
QString commandName(const QString &commandText)
{
    // Counts UTF-16 units, and the ellipsis comes on top: a command of 200 is shown whole, one of
    // 201 as its first 200 and the mark.
    constexpr qsizetype shown = 200;
    return commandText.size() > shown ? commandText.left(shown) + QStringLiteral("…") : commandText;
}

} // namespace

// Ends the text with a line break if it lacks one, so the next print starts on a fresh line. The
// fixed Docker messages rely on this, as they carry no break of their own.
void TerminalView::printShellOutput(const QString &text)
{
    // Without this return a command with no output would leave an empty line.
    if (text.isEmpty())
        return;
    appendText(text, Theme::textPrimary());
    if (!text.endsWith('\n'))
        appendText(QStringLiteral("\n"), Theme::textPrimary());
}

// Hands the runner two steps: the first builds the process request, the second prints the outcome.
void TerminalView::runShellCommand(const QString &commandText)
{
    // The settings are copied first so that the request step captures plain values and does not
    // touch the view.
    const QString shell = m_settings.shellPath;
    const double timeout = m_settings.shellTimeoutSeconds;
    m_runner->run(
        [shell, timeout, commandText](QString *) {
            // After the script given to -c, a POSIX shell assigns the remaining arguments to $0,
            // $1 and so on. Here "sh" fills $0 and the command text becomes $1, so quotes in it
            // cannot break the surrounding script.
            ProcessRequest request;
            request.program = shell;
            // Standard error joins standard output inside the shell, so the two keep their order;
            // the text itself is passed as an argument and run unchanged.
            request.arguments = {QStringLiteral("-c"), QStringLiteral("exec 2>&1; eval \"$1\""), QStringLiteral("sh"), commandText};
            request.timeoutSeconds = timeout;
            return std::optional<ProcessRequest>(request);
        },
        [this, timeout, commandText](const ShellCommandRunner::Outcome &outcome) {
            if (!outcome.launched) {
                appendText(QStringLiteral("Error: ") + outcome.error + '\n', Theme::accentRed());
                return;
            }
            // Output is printed before the notices, so whatever text a timed-out command delivered
            // stands above the line that says so.
            printShellOutput(outcome.text);
            if (outcome.truncated)
                appendText(QStringLiteral("… (output truncated)\n"), Theme::accentYellow());
            // Both values go into one arg call, which replaces the markers in a single pass. With
            // two chained calls, a "%2" inside the command text could be taken for a marker.
            if (outcome.timedOut)
                appendText(QStringLiteral("⏱️ Command timed out after %1 s: %2\n")
                               .arg(QString::number(timeout), commandName(commandText)),
                    Theme::accentRed());
        });
}

// Accepts only status and logs, with status as default, and refuses other words before a process
// is requested. The same flag then chooses the arguments in the first step and the way the output
// is read in the second.
void TerminalView::handleDockerCommand(const QStringList &args)
{
    const QString subcommand = args.isEmpty() ? QStringLiteral("status") : args.first().toLower();
    printSectionHeader(QStringLiteral("🐳 "), QStringLiteral("DOCKER SERVICES"));
    const bool status = subcommand == QLatin1String("status");
    if (!status && subcommand != QLatin1String("logs")) {
        appendText(QStringLiteral("Unknown subcommand: ") + subcommand + '\n', Theme::accentRed());
        return;
    }
    const QStringList paths = m_settings.dockerPaths;
    const double timeout = m_settings.dockerTimeoutSeconds;
    m_runner->run(
        [paths, timeout, status](QString *error) -> std::optional<ProcessRequest> {
            // The local runtime's own lookup of the docker command line.
            DockerCommandRunner lookup(paths, timeout);
            // Returning no request means no process is described; the reason goes out through the
            // error pointer instead.
            if (!lookup.isDockerInstalled()) {
                *error = QStringLiteral("docker is not installed");
                return std::nullopt;
            }
            ProcessRequest request;
            request.program = lookup.dockerPath();
            // The format prints one "name: status" line for each container, the shape the filter
            // in the second step reads.
            request.arguments = status ? QStringList{QStringLiteral("ps"), QStringLiteral("--format"),
                                             QStringLiteral("{{.Names}}: {{.Status}}")}
                                       : QStringList{QStringLiteral("logs"), QStringLiteral("quovell-unified"),
                                             QStringLiteral("--tail"), QStringLiteral("20")};
            request.timeoutSeconds = timeout;
            return request;
        },
        [this, status](const ShellCommandRunner::Outcome &outcome) {
            // A failed launch, a timeout and a non-zero exit code all count as failure.
            const bool failed = !outcome.launched || outcome.timedOut || outcome.exitCode != 0;
            if (status) {
                QStringList found;
                if (!failed) {
                    // Keeps a line if it contains one of the two name fragments, compared
                    // case-sensitively, so unrelated containers on the same machine are dropped.
                    for (const QString &line : outcome.text.split('\n', Qt::SkipEmptyParts))
                        if (line.contains(QLatin1String("quovell")) || line.contains(QLatin1String("vesk")))
                            found << line;
                }
                printShellOutput(found.isEmpty() ? noContainers : found.join('\n'));
                return;
            }
            // Logs print what the process wrote even if it failed, and the general message follows
            // beneath.
            if (outcome.launched)
                printShellOutput(outcome.text);
            if (failed)
                printShellOutput(noContainer);
        });
}
