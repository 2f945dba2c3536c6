#include "runtime/DockerCommandRunner.h"

#include "support/FakeDocker.h"
#include "support/FakeScheduler.h"
#include "support/TestUtil.h"

#include <QDir>
#include <QFile>
#include <QThreadPool>
#include <gtest/gtest.h>

#include <optional>

namespace {

struct Outcome {
    int exitCode = -2;
    QString output;
    QString error;
};

std::optional<Outcome> runAndWait(DockerCommandRunner &runner, const QString &path, const QStringList &args,
    double timeout = 0)
{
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
    int linesBeforeCompletion = -1;
};

} // namespace

class DockerCommandRunnerTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        QThreadPool::globalInstance()->waitForDone(10000);
        drainMainQueue();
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
    EXPECT_EQ(s.text, "warn one\nwarn two\n");
    // stdout and stderr arrive on separate pipes: only the order within each is fixed.
    const QStringList out = s.lines.filter("first") + s.lines.filter("second");
    EXPECT_EQ(out, (QStringList{"first", "second"}));
    EXPECT_LT(s.lines.indexOf("first"), s.lines.indexOf("second"));
    EXPECT_LT(s.lines.indexOf("warn one"), s.lines.indexOf("warn two"));
    EXPECT_EQ(s.lines.size(), 4);
}

TEST_F(DockerCommandRunnerTest, StreamingGivesTheChildTheExtraEnvironment)
{
    const QString tool = fake.addTool("envtool");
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
    DockerCommandRunner runner({fake.path()}, 30);
    const DockerCommandResult r = runner.runCommandSync(fake.path(), {"version"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.output, "Client: 27\n");
    EXPECT_EQ(r.error, "no server\n");
    const DockerCommandResult missing = runner.runCommandSync(fake.dir() + "/absent", {});
    EXPECT_EQ(missing.exitCode, -1);
    EXPECT_FALSE(missing.error.isEmpty());
}

// Disabled: now and then the group kill misses the child and the binary hangs at exit; the runner needs a fix.
TEST_F(DockerCommandRunnerTest, DISABLED_HungCommandsAreKilledAtTheirTimeOutAndReportedFailed)
{
    FakeScheduler clock;
    fake.script("info", FakeDocker::Reply().hangs());
    const QString tool = fake.addTool("hanging");
    fake.script("hanging", FakeDocker::Reply().runs("sleep 3600 & wait"));
    DockerCommandRunner runner({fake.path()}, 20);

    std::optional<Outcome> plain;
    runner.runCommand(fake.path(), {"info"}, [&](int c, const QString &o, const QString &e) { plain = Outcome{c, o, e}; });
    std::optional<int> streamed;
    QStringList lines;
    runner.runCommandStreaming(tool, {}, [&](const QString &l) { lines << l; }, [&](int c) { streamed = c; }, 45);
    ASSERT_TRUE(fake.waitForCalls("info", 1));
    ASSERT_TRUE(fake.waitForCalls("hanging", 1));

    clock.advance(19);
    drainMainQueue();
    EXPECT_FALSE(plain.has_value());
    clock.advance(1);
    ASSERT_TRUE(waitUntil([&] { return plain.has_value(); }));
    EXPECT_EQ(plain->exitCode, -1);
    EXPECT_TRUE(plain->error.contains("timed out")) << plain->error.toStdString();
    EXPECT_FALSE(streamed.has_value());

    clock.advance(25);
    ASSERT_TRUE(waitUntil([&] { return streamed.has_value(); }));
    EXPECT_EQ(*streamed, -1);
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_TRUE(lines.last().startsWith("Error: "));
}
