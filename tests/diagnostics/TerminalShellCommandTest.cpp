/*
 * Runs the terminal's shell and docker commands as real child processes and compares what reaches
 * the output view. The shell tests use the system's own tools, while the docker test points the
 * settings at a fake program whose replies are scripted and whose calls are recorded. Commands
 * finish asynchronously, so a test starts a line, waits until nothing is running or waiting to be
 * printed, and then reads the text. Limits such as time-out, output cap and shell path are set in
 * the settings before the view is built.
 */
#include "TerminalTestUtil.h"

#include "support/FakeDocker.h"
#include "support/FakeScheduler.h"
#include "support/TestUtil.h"

#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

#include <signal.h>

using Theme = TerminalView::Theme;

namespace {

// Runs one line and waits until every command it started has printed.
QString runAndWait(TerminalView &t, const QString &line)
{
    clearOutput(t);
    t.processCommand(line);
    // Both conditions are needed: a process can have ended while its last output still waits to be
    // printed.
    EXPECT_TRUE(waitUntil([&] { return t.runningCommands() == 0 && !t.outputPending(); }));
    drainMainQueue();
    return outputOf(t);
}

} // namespace

TEST(TerminalShellCommand, RunsTheRawTextAndPrintsWhatItWrote)
{
    TerminalView t(nullptr, testSettings());
    struct Case {
        QString line;
        QString printed; // after the dispatcher's blank line
    };
    // Quotes, double spaces and case reach the shell untouched, though the command word itself
    // matches in capitals. A missing final newline is added, but an existing one is not doubled.
    // Error output is mixed in where it was written, and exit code 3 prints nothing. Two bytes
    // that are not valid UTF-8 become one replacement character each.
    const Case cases[] = {
        {"shell printf a", "a\n"},
        {"shell echo done", "done\n"},
        {"shell echo \"Hello  World\" 'Ids KEEP Case'", "Hello  World Ids KEEP Case\n"},
        {"SHELL printf 'out1\\n'; printf 'err1\\n' >&2; printf 'out2\\n'", "out1\nerr1\nout2\n"},
        {"shell exit 3", ""},
        {"shell printf 'ok\\377\\376x'", QString("ok") + QChar(0xFFFD) + QChar(0xFFFD) + "x\n"},
        // Standard input is empty, so cat ends at once.
        {"shell cat", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(runAndWait(t, c.line), "\n" + c.printed) << c.line.toStdString();
    // Error output has the normal text colour; red is kept for the terminal's own errors.
    runAndWait(t, "shell printf zq >&2");
    EXPECT_EQ(colourOf(t, "zq"), Theme::textPrimary());
}

TEST(TerminalShellCommand, LongPastedLineRunsWhole)
{
    TerminalView t(nullptr, testSettings());
    // Longer than the 32,767 characters a line field keeps by default.
    const QString word(40000, 'x');
    // The '%s' format writes no newline, so wc must count exactly 40000. A shortened line would
    // show up as a smaller number or a missing END.
    const QString line = "shell printf '%s' " + word + " | wc -c; echo END";
    t.inputField()->insert(line);
    ASSERT_EQ(t.inputField()->text(), line);
    clearOutput(t);
    // Unlike processCommand, this takes the line from the input field and echoes it after the
    // prompt, which is why the output starts with the prompt here.
    t.executeCommand();
    ASSERT_TRUE(waitUntil([&] { return t.runningCommands() == 0 && !t.outputPending(); }));
    drainMainQueue();
    const QString out = outputOf(t);
    // The echo goes on over several lines of the view; its end is there.
    EXPECT_TRUE(out.startsWith("quovell> shell printf '%s' xxx")) << out.left(200).toStdString();
    EXPECT_TRUE(out.endsWith(" | wc -c; echo END\n\n40000\nEND\n")) << out.right(200).toStdString();
    // The rest of the output has no letter x, so this count proves that the echo is complete.
    EXPECT_EQ(out.count('x'), 40000);
}

TEST(TerminalShellCommand, MissingShellIsAnError)
{
    TerminalView::Settings s = testSettings();
    s.shellPath = "/nonexistent/shell";
    TerminalView t(nullptr, s);
    const QString out = runAndWait(t, "shell echo hi");
    // The wording after the prefix is left open. The wait above also shows that a command which
    // never started does not stay counted as running.
    EXPECT_TRUE(out.startsWith("\nError: ")) << out.toStdString();
    EXPECT_EQ(colourOf(t, "Error: "), Theme::accentRed());
}

TEST(TerminalShellCommand, TimeOutKillsTheCommandAndNamesIt)
{
    FakeScheduler clock;
    TerminalView::Settings s = testSettings();
    s.shellTimeoutSeconds = 5;
    TerminalView t(nullptr, s);
    QTemporaryDir dir;
    const QString mark = dir.filePath("mark");
    // The mark file is made after the echo, so once it exists the shell is running and has written
    // its line. Moving the clock earlier could end the command before that.
    const QString start = "echo started; touch " + mark + "; sleep 600";
    // A # starts a shell comment, so the padding makes the command line longer without changing
    // what it runs.
    const QString padding = " #" + QString(300, 'p');
    struct Case {
        QString command;
        QString named; // as the time-out line shows it
    };
    // The %1 and %2 must come out as typed, which fails if the command is put into the message
    // before other placeholders are filled.
    const Case cases[] = {
        {start + " # %1 %2", start + " # %1 %2"},
        // A long command line is named by its first 200 characters.
        {start + padding, (start + padding).left(200) + "…"},
    };
    for (const Case &c : cases) {
        // Without this the second round would find the first round's file and move the clock
        // before its own shell is ready.
        QFile::remove(mark);
        clearOutput(t);
        t.processCommand("shell " + c.command);
        ASSERT_TRUE(waitUntil([&] { return QFile::exists(mark); }));
        // Ended by the time-out on the test's clock, not by the command (it sleeps 600 s).
        clock.advance(5);
        ASSERT_TRUE(waitUntil([&] { return t.runningCommands() == 0; }));
        drainMainQueue();
        // What the command wrote before it was killed stays, and the time-out line follows it.
        EXPECT_EQ(outputOf(t), "\nstarted\n⏱️ Command timed out after 5 s: " + c.named + "\n");
    }
    EXPECT_EQ(colourOf(t, "Command timed out"), Theme::accentRed());
}

TEST(TerminalShellCommand, OutputIsCapped)
{
    TerminalView::Settings s = testSettings();
    s.outputCapBytes = 64 * 1024;
    TerminalView t(nullptr, s);
    // 10 MB, and a command that would go on writing for ever.
    for (const char *line : {"shell head -c 10485760 /dev/zero | tr '\\0' 'a'", "shell yes"}) {
        const QString out = runAndWait(t, line);
        EXPECT_TRUE(out.endsWith("\n… (output truncated)\n")) << line;
        // The text is plain ASCII, so bytes and characters agree. The spare 100 leaves room for
        // the blank line and the closing note. As yes never ends by itself, getting here also
        // shows that it was stopped.
        EXPECT_LE(out.size(), 64 * 1024 + 100);
        EXPECT_GE(out.size(), 64 * 1024);
    }
}

TEST(TerminalShellCommand, ClosingTheTerminalKillsWhatItStarted)
{
    QTemporaryDir dir;
    const QString pidFile = dir.filePath("pid");
    auto t = std::make_unique<TerminalView>(nullptr, testSettings());
    // $$ is the shell's process id, and exec puts sleep in the shell's place under that same id.
    // The file therefore names the long-running process itself.
    t->processCommand("shell echo $$ > " + pidFile + "; exec sleep 600");
    // The redirection creates the file before echo fills it, so waiting for mere existence could
    // read an empty id.
    ASSERT_TRUE(waitUntil([&] { return QFile(pidFile).size() > 0; }));
    QFile f(pidFile);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const pid_t pid = pid_t(f.readAll().trimmed().toInt());
    ASSERT_GT(pid, 0);
    // Signal 0 delivers nothing and just asks whether the process exists. A child that has ended
    // but is not yet reaped still counts as existing.
    ASSERT_EQ(::kill(pid, 0), 0);
    t.reset();
    // Gone once the runner has reaped it.
    EXPECT_TRUE(waitUntil([&] { return ::kill(pid, 0) != 0; }, 10000));
}

TEST(TerminalDockerCommand, StatusAndLogsAgainstTheFakeDocker)
{
    FakeDocker docker;
    TerminalView::Settings s = testSettings();
    s.dockerPaths = {docker.path()};
    TerminalView t(nullptr, s);
    const QString header = "\n🐳 DOCKER SERVICES\n" + QString(53, QChar(0x2500)) + "\n\n";

    // The terminal itself drops the "other" line, since the ps call checked below asks for no
    // filter.
    docker.script("ps", FakeDocker::Reply().stdOut("quovell-unified: Up 3 minutes\nother: Up 1 hour\nvesk-db: Up 2 days\n"));
    EXPECT_EQ(runAndWait(t, "docker"), header + "quovell-unified: Up 3 minutes\nvesk-db: Up 2 days\n");
    EXPECT_EQ(docker.callsOf("ps").last(), (QStringList{"ps", "--format", "{{.Names}}: {{.Status}}"}));
    EXPECT_EQ(colourOf(t, "DOCKER SERVICES"), Theme::accentCyan());

    // An empty selection and a failing docker give the same message, and what ps wrote to its
    // error output is not shown.
    const QString none = "No Quovell containers found (Docker may not be running)\n";
    docker.script("ps", FakeDocker::Reply().stdOut("other: Up 1 hour\n"));
    EXPECT_EQ(runAndWait(t, "docker status"), header + none);
    docker.script("ps", FakeDocker::Reply().stdErr("Cannot connect to the Docker daemon\n").exit(1));
    EXPECT_EQ(runAndWait(t, "docker status"), header + none);

    docker.script("logs", FakeDocker::Reply().stdOut("line one\n").stdErr("warn two\n"));
    // The subcommand matches in any case, and -n 50 has no effect: the call still asks for 20
    // lines. The two lines are looked for separately, which leaves their order open.
    const QString logs = runAndWait(t, "docker LOGS -n 50");
    EXPECT_TRUE(logs.startsWith(header));
    EXPECT_TRUE(logs.contains("line one\n") && logs.contains("warn two\n"));
    EXPECT_EQ(docker.callsOf("logs").last(), (QStringList{"logs", "quovell-unified", "--tail", "20"}));

    // Unlike ps, logs passes on docker's own error text and adds its message after it.
    docker.script("logs", FakeDocker::Reply().stdErr("Error: No such container: quovell-unified\n").exit(1));
    EXPECT_EQ(runAndWait(t, "docker logs"),
        header + "Error: No such container: quovell-unified\nContainer not found or Docker not running\n");

    // The first word after docker is taken as the subcommand, even when it looks like a flag.
    EXPECT_EQ(runAndWait(t, "docker -n 50 logs"),
        "\n🐳 DOCKER SERVICES\n" + QString(53, QChar(0x2500)) + "\nUnknown subcommand: -n\n\n");
    EXPECT_EQ(colourOf(t, "Unknown subcommand"), Theme::accentRed());

    // With the program gone there is no error text to pass on, so just the fixed messages remain.
    docker.uninstall();
    EXPECT_EQ(runAndWait(t, "docker"), header + none);
    EXPECT_EQ(runAndWait(t, "docker logs"), header + "Container not found or Docker not running\n");
}
