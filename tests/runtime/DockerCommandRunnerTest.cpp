#include "runtime/DockerCommandRunner.h"

#include "platform/PosixProcessRunner.h"
#include "support/FakeDocker.h"
#include "support/FakeScheduler.h"
#include "support/TestUtil.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QThreadPool>
#include <QTimer>
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <thread>

namespace {

// Blocking runs never happen on the main thread.
template <typename F> auto offMainThread(F fn) -> decltype(fn())
{
    // The result type must be default-constructible and assignable. join() makes the worker's
    // write visible here, but it also blocks the main thread, so fn must not depend on the main
    // event loop.
    decltype(fn()) result{};
    std::thread worker([&] { result = fn(); });
    worker.join();
    return result;
}

// The state letter of a process from /proc (0 when there is none) and its parent.
char processState(qint64 pid, qint64 *parent = nullptr)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (pid <= 0 || !f.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray stat = f.readAll();
    // The command name in brackets may hold spaces.
    const qsizetype close = stat.lastIndexOf(')');
    if (close < 0)
        return 0;
    // For "12 (my tool) S 7 ..." the search from the end finds the bracket after "my tool";
    // skipping it and the space leaves "S 7 ...", so field 0 is the state and field 1 the parent's
    // pid.
    const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
    if (parent && fields.size() > 1)
        *parent = fields[1].toLongLong();
    return fields.isEmpty() || fields[0].isEmpty() ? 0 : fields[0][0];
}

bool isRunning(qint64 pid)
{
    // A zombie (Z) has ended and merely waits to be reaped, perhaps by a process other than this
    // one, so it counts as not running.
    const char state = processState(pid);
    return state != 0 && state != 'Z' && state != 'X';
}

// A child of this process with that pid, running or not yet reaped.
bool isOurChild(qint64 pid)
{
    // Zombies count here, unlike in isRunning(): an ended child whose entry is still in /proc
    // under this parent has not been reaped.
    qint64 parent = 0;
    return processState(pid, &parent) != 0 && parent == QCoreApplication::applicationPid();
}

qint64 readPid(const QString &path)
{
    // Gives 0 for a file that is missing, still empty or not a number, so callers can poll until
    // the value is above 0.
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    return f.readAll().trimmed().toLongLong();
}

// "key=<number>" out of a command's output.
qint64 valueOf(const QByteArray &output, const QByteArray &key)
{
    // The first matching line wins. With the key "child", "child=42" is cut after 6 characters and
    // gives 42; 0 means that no such line was found.
    for (const QByteArray &line : output.split('\n'))
        if (line.startsWith(key + '='))
            return line.mid(key.size() + 1).toLongLong();
    return 0;
}

struct Outcome {
    // Differs from -1, which the runner itself reports for a command that failed to launch, timed
    // out or crashed.
    int exitCode = -2;
    QString output;
    QString error;
};

std::optional<Outcome> runAndWait(DockerCommandRunner &runner, const QString &path, const QStringList &args,
    double timeout = 0)
{
    // The callback writes into this local variable, and nothing is returned until it has done so
    // or 10 s have passed.
    std::optional<Outcome> result;
    runner.runCommand(path, args, [&](int code, const QString &out, const QString &err) { result = Outcome{code, out, err}; },
        timeout);
    if (!waitUntil([&] { return result.has_value(); }, 10000))
        return std::nullopt;
    return result;
}

struct Streamed {
    QStringList lines;
    std::optional<int> exitCode;
    QString text;
    // Stays at -1 unless the completion callback sets it, so it cannot be mistaken for a
    // completion that came before any line.
    int linesBeforeCompletion = -1;
};

} // namespace

class DockerCommandRunnerTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        // Every run must have ended before the next test starts. If one has not, the test fails
        // and the process is killed, so that the pool's thread gets free again; the drain then
        // delivers the last results while the fixture still exists.
        if (!QThreadPool::globalInstance()->waitForDone(10000)) {
            ADD_FAILURE() << "a command is still running";
            // Its time-out may be gone with the test's clock: do not leave it to the next tests.
            PosixProcessRunner::stopAll();
            QThreadPool::globalInstance()->waitForDone(10000);
        }
        drainMainQueue();
        EXPECT_EQ(PosixProcessRunner::runningCount(), 0);
    }
    FakeDocker fake;
};

TEST_F(DockerCommandRunnerTest, FindsDockerAtTheFirstExistingPath)
{
    const QString missing = fake.dir() + "/nowhere/docker";
    const QString other = fake.addTool("docker2");
    struct Case {
        QStringList paths;
        bool installed;
        QString expected;
    };
    // The order of the list decides, not the name: with both tools present, whichever comes first
    // is taken. When no path exists, the path falls back to the bare word "docker" and
    // isDockerInstalled() is false.
    const Case cases[] = {
        {{missing, fake.path(), other}, true, fake.path()},
        {{other, fake.path()}, true, other},
        {{missing}, false, "docker"},
        {{}, false, "docker"},
    };
    for (const Case &c : cases) {
        DockerCommandRunner runner(c.paths, 30);
        EXPECT_EQ(runner.isDockerInstalled(), c.installed) << c.paths.join(",").toStdString();
        EXPECT_EQ(runner.dockerPath(), c.expected);
    }
}

TEST_F(DockerCommandRunnerTest, BareDockerNameFailsToLaunchWithoutSearchingThePath)
{
    // With an empty list dockerPath() is the bare "docker". Launching it has to fail even on a
    // host that has docker on its PATH.
    DockerCommandRunner runner({}, 30);
    auto r = runAndWait(runner, runner.dockerPath(), {"info"});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->exitCode, -1);
    EXPECT_TRUE(r->output.isEmpty());
    EXPECT_FALSE(r->error.isEmpty());

    auto missing = runAndWait(runner, fake.dir() + "/no-such-tool", {});
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->exitCode, -1);
    EXPECT_FALSE(missing->error.isEmpty());
}

TEST_F(DockerCommandRunnerTest, CollectsExitCodeOutputAndErrorOfAFailingCommand)
{
    // Text on both streams shows that they are kept apart and that the final newlines are not
    // trimmed.
    fake.script("start", FakeDocker::Reply().exit(1).stdOut("partial\n").stdErr("Error: No such container: quovell-unified\n"));
    DockerCommandRunner runner({fake.path()}, 30);
    auto r = runAndWait(runner, fake.path(), {"start", "quovell-unified"});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->exitCode, 1);
    EXPECT_EQ(r->output, "partial\n");
    EXPECT_EQ(r->error, "Error: No such container: quovell-unified\n");
}

TEST_F(DockerCommandRunnerTest, PassesArgumentsAsTheyAreWithoutAShell)
{
    DockerCommandRunner runner({fake.path()}, 30);
    // A shell would split "a b", strip the quotes, break at the semicolon and create the file
    // pwned. The recorded call must instead equal this list, element by element.
    const QStringList args{"exec", "a b", "$(touch pwned)", "'quoted'", "x;y"};
    auto r = runAndWait(runner, fake.path(), args);
    ASSERT_TRUE(r);
    ASSERT_EQ(fake.calls().size(), 1);
    EXPECT_EQ(fake.calls().first(), args);
    EXPECT_FALSE(QFile::exists(QDir::currentPath() + "/pwned"));
}

TEST_F(DockerCommandRunnerTest, DrainsOutputLargerThanAPipeBuffer)
{
    const QString tool = fake.addTool("chatty");
    // Both amounts exceed the 64 KiB that a Linux pipe holds by default. A runner that read only
    // after the exit, or stderr before stdout, would wait forever for a command that is itself
    // blocked on writing.
    fake.script("chatty", FakeDocker::Reply().runs("head -c 300000 /dev/zero | tr '\\0' x; head -c 200000 /dev/zero | tr '\\0' y >&2"));
    DockerCommandRunner runner({}, 30);
    auto r = runAndWait(runner, tool, {});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->exitCode, 0);
    EXPECT_EQ(r->output.size(), 300000);
    EXPECT_EQ(r->error.size(), 200000);
}

TEST_F(DockerCommandRunnerTest, OutputThatIsNotUtf8BecomesEmpty)
{
    const QString tool = fake.addTool("binary");
    // The bytes ff and fe are never valid in UTF-8, and they empty the whole of stdout, the
    // readable "ok" included. stderr is judged by itself: c3 a9 is a valid é and is kept.
    fake.script("binary", FakeDocker::Reply().runs("printf 'ok\\xff\\xfe'; printf 'caf\\xc3\\xa9' >&2"));
    DockerCommandRunner runner({}, 30);
    auto r = runAndWait(runner, tool, {});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->output, "");
    EXPECT_EQ(r->error, QString::fromUtf8("café"));
}

TEST_F(DockerCommandRunnerTest, StreamingPassesNonEmptyLinesInOrderAndCollectsErrorOutput)
{
    const QString tool = fake.addTool("pull");
    fake.script("pull", FakeDocker::Reply().exit(3).runs("printf 'first\\n\\nsecond\\n'; printf 'warn one\\nwarn two\\n' >&2"));
    DockerCommandRunner runner({}, 30);
    Streamed s;
    runner.runCommandStreamingWithEnv(tool, {}, std::nullopt, [&](const QString &line) { s.lines << line; },
        [&](int code, const QString &text) {
            s.exitCode = code;
            s.text = text;
        });
    ASSERT_TRUE(waitUntil([&] { return s.exitCode.has_value(); }));
    EXPECT_EQ(*s.exitCode, 3);
    // The completion carries stderr alone, while the line callback sees the lines of both streams.
    EXPECT_EQ(s.text, "warn one\nwarn two\n");
    // stdout and stderr arrive on separate pipes: only the order within each is fixed.
    const QStringList out = s.lines.filter("first") + s.lines.filter("second");
    EXPECT_EQ(out, (QStringList{"first", "second"}));
    EXPECT_LT(s.lines.indexOf("first"), s.lines.indexOf("second"));
    EXPECT_LT(s.lines.indexOf("warn one"), s.lines.indexOf("warn two"));
    // Two lines from each stream; the blank line between "first" and "second" is dropped.
    EXPECT_EQ(s.lines.size(), 4);
}

TEST_F(DockerCommandRunnerTest, StreamingGivesTheChildTheExtraEnvironment)
{
    const QString tool = fake.addTool("envtool");
    // The shell expands ${HOME:+set} to "set" only if HOME is not empty, which shows that the
    // extra variables are added to the inherited environment and do not replace it.
    fake.script("envtool", FakeDocker::Reply().runs("echo \"value=$QUOVELL_RUNNER_TEST\"; echo \"home=${HOME:+set}\""));
    DockerCommandRunner runner({}, 30);
    Streamed s;
    runner.runCommandStreamingWithEnv(tool, {}, QMap<QString, QString>{{"QUOVELL_RUNNER_TEST", "42 and more"}},
        [&](const QString &line) { s.lines << line; }, [&](int code, const QString &) { s.exitCode = code; });
    ASSERT_TRUE(waitUntil([&] { return s.exitCode.has_value(); }));
    drainMainQueue();
    EXPECT_EQ(s.lines, (QStringList{"value=42 and more", "home=set"}));
}

TEST_F(DockerCommandRunnerTest, StreamingLaunchFailureLogsOneErrorLineBeforeTheCompletion)
{
    DockerCommandRunner runner({}, 30);
    Streamed s;
    runner.runCommandStreaming(fake.dir() + "/absent", {"pull"}, [&](const QString &line) { s.lines << line; },
        [&](int code) {
            s.exitCode = code;
            // The count is taken inside the completion, since a count made after the wait could
            // not tell which of the two came first.
            s.linesBeforeCompletion = int(s.lines.size());
        });
    ASSERT_TRUE(waitUntil([&] { return s.exitCode.has_value(); }));
    EXPECT_EQ(*s.exitCode, -1);
    ASSERT_EQ(s.linesBeforeCompletion, 1);
    EXPECT_TRUE(s.lines.first().startsWith("Error: "));
}

TEST_F(DockerCommandRunnerTest, SynchronousRunnerReturnsTheTriple)
{
    fake.script("version", FakeDocker::Reply().exit(2).stdOut("Client: 27\n").stdErr("no server\n"));
    // The blocking call must give the same three values as the asynchronous one, and a failed
    // launch again gives -1 with an error text.
    DockerCommandRunner runner({fake.path()}, 30);
    const DockerCommandResult r = offMainThread([&] { return runner.runCommandSync(fake.path(), {"version"}); });
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.output, "Client: 27\n");
    EXPECT_EQ(r.error, "no server\n");
    const DockerCommandResult missing = offMainThread([&] { return runner.runCommandSync(fake.dir() + "/absent", {}); });
    EXPECT_EQ(missing.exitCode, -1);
    EXPECT_FALSE(missing.error.isEmpty());
}

TEST_F(DockerCommandRunnerTest, HungCommandsAreKilledAtTheirTimeOutAndReportedFailed)
{
    FakeScheduler clock;
    fake.script("info", FakeDocker::Reply().hangs());
    const QString tool = fake.addTool("hanging");
    // The tool's own child keeps both pipes open and is in the tool's process group.
    fake.script("hanging", FakeDocker::Reply().runs("sleep 3600 & echo $! > \"$dir/grandchild\"; wait"));
    // The first command gets the runner's 20 s and the second its own 45 s, so on the shared clock
    // one ends at 20 and the other at 45.
    DockerCommandRunner runner({fake.path()}, 20);

    std::optional<Outcome> plain;
    runner.runCommand(fake.path(), {"info"}, [&](int c, const QString &o, const QString &e) { plain = Outcome{c, o, e}; });
    std::optional<int> streamed;
    QStringList lines;
    runner.runCommandStreaming(tool, {}, [&](const QString &l) { lines << l; }, [&](int c) { streamed = c; }, 45);
    ASSERT_TRUE(fake.waitForCalls("info", 1));
    ASSERT_TRUE(fake.waitForCalls("hanging", 1));
    // The grandchild must exist before the time-out strikes, or the test would not show that it is
    // killed along with its parent.
    ASSERT_TRUE(waitUntil([&] { return readPid(fake.dir() + "/grandchild") > 0; }));

    clock.advance(19);
    drainMainQueue();
    EXPECT_FALSE(plain.has_value());
    // 19 + 1 reaches the 20 s of the plain run exactly; the streamed run must go on untouched.
    clock.advance(1);
    ASSERT_TRUE(waitUntil([&] { return plain.has_value(); }));
    EXPECT_EQ(plain->exitCode, -1);
    EXPECT_TRUE(plain->error.contains("timed out")) << plain->error.toStdString();
    EXPECT_FALSE(streamed.has_value());

    // 20 + 25 = 45, the time-out passed for the streamed run.
    clock.advance(25);
    ASSERT_TRUE(waitUntil([&] { return streamed.has_value(); }));
    EXPECT_EQ(*streamed, -1);
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_TRUE(lines.last().startsWith("Error: "));
    const qint64 grandchild = readPid(fake.dir() + "/grandchild");
    // Killing the tool alone would leave the sleep alive; it ends because the whole process group
    // is killed.
    EXPECT_TRUE(waitUntil([&] { return !isRunning(grandchild); }));
    EXPECT_EQ(PosixProcessRunner::runningCount(), 0);
}

TEST_F(DockerCommandRunnerTest, ARunEndsWithItsCommandAndTakesWhatTheCommandLeftBehind)
{
    // This clock is never advanced, so no time-out can end the run in place of the command's own
    // exit.
    FakeScheduler clock;
    const QString tool = fake.addTool("leaves");
    // The background child holds both pipes open long after the command itself has exited.
    fake.script("leaves", FakeDocker::Reply().exit(4).runs("sleep 3600 & echo \"leader=$$\"; echo \"child=$!\"; echo oops >&2"));
    PosixProcessRunner runner;
    // The second round shows that the first left nothing behind that disturbs another run of the
    // same runner.
    for (int round : {1, 2}) {
        SCOPED_TRACE(round);
        ProcessRequest request;
        request.program = tool;
        // Must return when the command exits. Waiting for the end of its output would take the
        // full hour of the sleep, which holds the pipes open.
        const ProcessResult r = offMainThread([&] { return runner.run(request); });
        EXPECT_TRUE(r.launched);
        EXPECT_FALSE(r.timedOut);
        EXPECT_EQ(r.exitCode, 4);
        EXPECT_EQ(r.standardError, "oops\n");
        const qint64 leader = valueOf(r.standardOutput, "leader");
        const qint64 child = valueOf(r.standardOutput, "child");
        ASSERT_GT(leader, 0);
        ASSERT_GT(child, 0);
        // An ended but unreaped command would still be listed in /proc as a child of this process.
        EXPECT_FALSE(isOurChild(leader)) << "the command was not reaped";
        EXPECT_TRUE(waitUntil([&] { return !isRunning(child); })) << "its background child survived";
    }
}

#ifndef QT_NO_DEBUG
TEST_F(DockerCommandRunnerTest, ARunOnTheMainThreadStopsADebugBuild)
{
    // This style runs the test's binary anew for the child, which suits a process that already has
    // threads better than a plain fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    fake.script("info", FakeDocker::Reply().exit(0));
    DockerCommandRunner runner({fake.path()}, 20);
    EXPECT_DEATH(runner.runCommandSync(fake.path(), {"info"}), "main thread");
    EXPECT_EQ(fake.callCount("info"), 0);
}
#endif

TEST_F(DockerCommandRunnerTest, ManyParallelRunsKeepTheirOwnOutputAndEveryChildIsReaped)
{
    FakeScheduler clock;
    const QString tool = fake.addTool("worker");
    // $1 is the run's number and $2 "hang" or "quick". Run 8 prints n=8, writes 70000 times the
    // digit 8 to stderr and exits with 8 % 7 = 1. A hanging run prints its child's pid and waits,
    // so it never gets to its n= line.
    fake.script("worker", FakeDocker::Reply().runs(
        "echo \"leader=$$\"\n"
        "if [ \"$2\" = hang ]; then sleep 3600 & echo \"child=$!\"; wait; fi\n"
        "echo \"n=$1\"; head -c 70000 /dev/zero | tr '\\0' \"$(( $1 % 10 ))\" >&2\n"
        "exit $(( $1 % 7 ))"));
    constexpr int kRuns = 16;
    PosixProcessRunner runner;
    struct Run {
        std::mutex mutex;
        QByteArray seen;
        ProcessResult result;
        std::atomic<bool> done{false};
    };
    // Held by pointer because a mutex and an atomic cannot be moved, and because the threads keep
    // their Run's address while the vector grows.
    std::vector<std::unique_ptr<Run>> runs;
    std::vector<std::thread> threads;
    for (int i = 0; i < kRuns; ++i) {
        runs.push_back(std::make_unique<Run>());
        Run *run = runs.back().get();
        ProcessRequest request;
        request.program = tool;
        request.arguments = {QString::number(i), i % 2 ? "hang" : "quick"};
        request.timeoutSeconds = 30;
        request.onStandardOutput = [run](const QByteArray &chunk) {
            // The chunks arrive while the main thread looks through seen, so both sides take the
            // lock. The result needs none, as it is read after join().
            std::lock_guard lock(run->mutex);
            run->seen += chunk;
        };
        // The request is copied into the thread, since the local one ends with this round of the
        // loop; the runner is shared by all threads on purpose.
        threads.emplace_back([run, request, &runner] {
            run->result = runner.run(request);
            run->done = true;
        });
    }
    // The child= line is printed after the sleep was started, so once it is seen there is a
    // background child for the time-out to kill.
    auto hungAndWaiting = [&] {
        for (int i = 1; i < kRuns; i += 2) {
            std::lock_guard lock(runs[i]->mutex);
            if (!runs[i]->seen.contains("child="))
                return false;
        }
        return true;
    };
    ASSERT_TRUE(waitUntil(hungAndWaiting, 30000));
    // The quick runs have to be finished before the clock moves, or the 30 s would time them out
    // too. That they finish at all shows that the hanging ones do not hold them up.
    ASSERT_TRUE(waitUntil([&] {
        for (int i = 0; i < kRuns; i += 2)
            if (!runs[i]->done)
                return false;
        return true;
    }, 30000));
    for (int i = 1; i < kRuns; i += 2)
        EXPECT_FALSE(runs[i]->done) << i;
    // Reaches the time-out of the eight hanging runs together.
    clock.advance(30);
    for (std::thread &t : threads)
        t.join();

    for (int i = 0; i < kRuns; ++i) {
        SCOPED_TRACE(i);
        const ProcessResult &r = runs[i]->result;
        const qint64 leader = valueOf(r.standardOutput, "leader");
        ASSERT_GT(leader, 0);
        EXPECT_FALSE(isOurChild(leader));
        if (i % 2) {
            EXPECT_TRUE(r.timedOut);
            EXPECT_EQ(r.exitCode, -1);
            EXPECT_FALSE(r.standardOutput.contains("n="));
            const qint64 child = valueOf(r.standardOutput, "child");
            EXPECT_TRUE(waitUntil([&] { return !isRunning(child); }));
        } else {
            EXPECT_FALSE(r.timedOut);
            EXPECT_EQ(r.exitCode, i % 7);
            EXPECT_EQ(valueOf(r.standardOutput, "n"), i);
            // Each run writes its own digit, so output mixed up between runs would show, as would
            // bytes lost beyond a full pipe buffer.
            EXPECT_EQ(r.standardError, QByteArray(70000, char('0' + i % 10)));
        }
    }
    EXPECT_EQ(PosixProcessRunner::runningCount(), 0);
}

TEST_F(DockerCommandRunnerTest, StopAllEndsEveryRunningCommandAtOnce)
{
    fake.script("info", FakeDocker::Reply().runs("sleep 3600 & wait"));
    PosixProcessRunner runner;
    ProcessRequest request;
    request.program = fake.path();
    request.arguments = {"info"};
    // No time-out: only stopAll() can end them.
    std::optional<ProcessResult> first, second;
    std::thread a([&] { first = runner.run(request); });
    std::thread b([&] { second = runner.run(request); });
    // Both commands must have been launched, or stopAll() could come before there is anything to
    // stop.
    ASSERT_TRUE(fake.waitForCalls("info", 2));
    EXPECT_EQ(PosixProcessRunner::runningCount(), 2);
    PosixProcessRunner::stopAll();
    a.join();
    b.join();
    for (const auto &r : {first, second}) {
        ASSERT_TRUE(r.has_value());
        EXPECT_EQ(r->exitCode, -1);
        // The result is -1 as for a time-out; this flag and the error text tell the two apart.
        EXPECT_FALSE(r->timedOut);
        EXPECT_TRUE(r->errorDescription.contains("quitting")) << r->errorDescription.toStdString();
    }
}

TEST_F(DockerCommandRunnerTest, ACommandKilledByASignalIsReportedCrashed)
{
    const QString tool = fake.addTool("crashes");
    // The shell kills itself, so there is no exit code to pass on; the result is -1 with an error
    // text that names the crash.
    fake.script("crashes", FakeDocker::Reply().runs("echo before; kill -SEGV $$"));
    DockerCommandRunner runner({}, 30);
    const DockerCommandResult r = offMainThread([&] { return runner.runCommandSync(tool, {}); });
    EXPECT_EQ(r.exitCode, -1);
    EXPECT_TRUE(r.error.contains("crashed")) << r.error.toStdString();
}

// Run only by the next test, in a process of its own: leaves a hung command behind whose time-out
// can never fire (its clock is gone) and returns.
TEST(DockerCommandRunnerExitProbe, LeavesAHungCommandBehind)
{
    // The variable doubles as the switch: in an ordinary run of the suite it is not set and the
    // probe skips itself.
    const QString pidFile = qEnvironmentVariable("QUOVELL_RUNNER_EXIT_PROBE");
    if (pidFile.isEmpty())
        GTEST_SKIP() << "run by DockerCommandRunnerTest.TheApplicationExitsWhileACommandStillHangs";
    FakeScheduler clock;
    FakeDocker fake;
    // exec puts the sleep in the shell's place under the same pid, so the pid written to the file
    // is that of the hung process.
    fake.script("info", FakeDocker::Reply().runs("echo $$ > \"$QUOVELL_RUNNER_EXIT_PROBE\"; exec sleep 3600"));
    DockerCommandRunner runner({fake.path()}, 20);
    runner.runCommand(fake.path(), {"info"}, [](int, const QString &, const QString &) {});
    // Returning earlier could end the process before the command runs, and the exit would then
    // have nothing to deal with.
    ASSERT_TRUE(waitUntil([&] { return readPid(pidFile) > 0; }));
}

TEST_F(DockerCommandRunnerTest, TheApplicationExitsWhileACommandStillHangs)
{
    PosixProcessRunner runner;
    ProcessRequest request;
    // The probe is this same test binary, started again with a filter that selects just the probe.
    request.program = QCoreApplication::applicationFilePath();
    request.arguments = {"--gtest_filter=DockerCommandRunnerExitProbe.*"};
    const QString pidFile = fake.dir() + "/probe.pid";
    QMap<QString, QString> variables = wholeRunVariables();
    variables.insert("QUOVELL_RUNNER_EXIT_PROBE", pidFile);
    request.environment = variables;
    // Real time: the probe is a real process. It exits in a few seconds unless its exit hangs.
    request.timeoutSeconds = 90;
    const ProcessResult r = offMainThread([&] { return runner.run(request); });
    EXPECT_FALSE(r.timedOut) << "the probe hung at exit";
    EXPECT_EQ(r.exitCode, 0) << r.standardOutput.toStdString() << r.standardError.toStdString();
    // The exit code alone is not enough, as a skipped probe also exits with 0; it would be
    // reported as 0 tests passed, not 1.
    EXPECT_TRUE(r.standardOutput.contains("[  PASSED  ] 1 test")) << r.standardOutput.toStdString();
    const qint64 hung = readPid(pidFile);
    ASSERT_GT(hung, 0);
    // The probe's exit has to end the command as well, not merely get past it.
    EXPECT_TRUE(waitUntil([&] { return !isRunning(hung); })) << "the hung command outlived the application";
}
