/*
 * Checks how a local model is looked for and downloaded inside a Docker container, with FakeDocker
 * answering for the docker command and recording its calls. Requests go through DockerASRService
 * and answer by callback, so a test stores the answer in an optional and waits until it is filled.
 * The fixture shares one service on a running container; table tests build their own fake and
 * service for each case. The last two tests use LocalModelFetcher itself, for its quoting and for
 * its download command run in a real bash.
 */
#include "runtime/DockerASRService.h"
#include "runtime/LocalModelFetcher.h"

#include "support/FakeDocker.h"
#include "support/FakeScheduler.h"
#include "support/TestUtil.h"

#include <QThreadPool>
#include <QProcess>
#include <QTemporaryDir>
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include <optional>

namespace {

// Held in a std::optional by the tests: an empty optional means the callback has not run yet,
// which is different from an answer with ok false.
struct Answer {
    bool ok = false;
    QString message;
};

// The check and the download word the same condition differently, and whole strings are compared,
// so these two constants cannot be merged.
const QString kNotRunningForCheck =
    "Unified Docker container is not running. Start Docker service first, then download the local model.";
const QString kNotRunningForDownload = "Unified Docker container is not running. Start it first from Setup → Docker.";
const QString kNotFound =
    "Local model not found. Click “Download model” to fetch Qwen/Qwen2.5-3B-Instruct-GGUF (~2GB).";
const QString kModel = "/app/models/qwen2.5-3b-instruct-q4_k_m.gguf";

} // namespace

class LocalModelFetcherTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fake.setState("container", "running");
        DockerSettings s = DockerSettings::defaults();
        s.dockerPaths = {fake.path()};
        DockerASRHooks hooks;
        hooks.writeLine = [](const QString &) {};
        service = std::make_unique<DockerASRService>(s, hooks);
        service->onLogOutput = [this](const QString &line) { logged << line; };
    }

    void TearDown() override
    {
        // The order matters: workers finish first, then what they posted to the main queue runs,
        // and only then is the service destroyed. The log callback writes to `logged`, which is
        // still alive at this point.
        QThreadPool::globalInstance()->waitForDone(10000);
        drainMainQueue();
        service.reset();
    }

    // Returns an empty optional if no answer came before waitUntil gave up, so callers assert on
    // the optional before reading it.
    std::optional<Answer> check()
    {
        std::optional<Answer> a;
        service->ensureLocalLLMModelPresent([&](bool ok, const QString &m) { a = Answer{ok, m}; });
        waitUntil([&] { return a.has_value(); });
        return a;
    }

    // Declared ahead of the service, so the clock and the fake are destroyed after it.
    FakeScheduler clock;
    FakeDocker fake;
    std::unique_ptr<DockerASRService> service;
    QStringList logged;
};

TEST_F(LocalModelFetcherTest, PresenceCheckAnswersFromTheContainer)
{
    struct Case {
        QString container;
        QString model;
        bool ok;
        QString message;
        int execCalls;
    };
    // The stopped and missing rows have the model present, which shows that the container's state
    // decides first: the answer is negative and no exec is made.
    const Case cases[] = {
        {"running", "present", true, "Local LLM model already present.", 1},
        {"running", "absent", false, kNotFound, 1},
        {"stopped", "present", false, kNotRunningForCheck, 0},
        {"missing", "present", false, kNotRunningForCheck, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.container.toStdString() + "/" + c.model.toStdString());
        // A fake for each case starts with no recorded calls, so first() and the counts below
        // belong to this case alone.
        FakeDocker docker;
        docker.setState("container", c.container);
        docker.setState("model", c.model);
        DockerSettings s = service->settings();
        s.dockerPaths = {docker.path()};
        DockerASRService local(s, {});
        std::optional<Answer> a;
        local.ensureLocalLLMModelPresent([&](bool ok, const QString &m) { a = Answer{ok, m}; });
        ASSERT_TRUE(waitUntil([&] { return a.has_value(); }));
        EXPECT_EQ(a->ok, c.ok);
        EXPECT_EQ(a->message, c.message);
        EXPECT_EQ(docker.calls().first(), (QStringList{"inspect", "-f", "{{.State.Running}}", "quovell-unified"}));
        EXPECT_EQ(docker.callCount("exec"), c.execCalls);
        if (c.execCalls) {
            EXPECT_EQ(docker.callsOf("exec").first(),
                (QStringList{"exec", "quovell-unified", "bash", "-lc", "test -f '" + kModel + "'"}));
        }
    }
}

TEST_F(LocalModelFetcherTest, DownloadWritesATemporaryFileMovesItIntoPlaceAndRestartsTheModelServer)
{
    std::optional<Answer> a;
    service->downloadLocalLLMModel([&](bool ok, const QString &m) { a = Answer{ok, m}; });
    ASSERT_TRUE(waitUntil([&] { return a.has_value(); }));
    EXPECT_TRUE(a->ok);
    EXPECT_EQ(a->message, "Model downloaded and LLM restart triggered.");
    // One exec downloads and a second restarts the model server. The size checks come before the
    // indexing, since a missing call would otherwise be read out of range.
    const QList<QStringList> execs = fake.callsOf("exec");
    ASSERT_EQ(execs.size(), 2);
    ASSERT_EQ(execs[0].size(), 5);
    EXPECT_EQ(execs[0].mid(0, 4), (QStringList{"exec", "quovell-unified", "bash", "-lc"}));
    EXPECT_TRUE(execs[0][4].contains("wget -O \"$tmp\" '" + service->defaultLLMModelURL() + "'")) << execs[0][4].toStdString();
    // The move ends the script, so the final name, which the presence check tests with `test -f`,
    // is not the one wget writes to.
    EXPECT_TRUE(execs[0][4].endsWith("mv -f \"$tmp\" '" + kModel + "'")) << execs[0][4].toStdString();
    // With `|| true` the shell exits with 0 even when supervisorctl fails, which fits an answer
    // that says only that the restart was triggered.
    EXPECT_EQ(execs[1], (QStringList{"exec", "quovell-unified", "bash", "-lc", "supervisorctl restart llm || true"}));
    EXPECT_EQ(logged, (QStringList{"⬇️ Downloading local LLM model (Qwen2.5-3B-Instruct-GGUF)...",
                          "✅ Model downloaded. Restarting LLM service…"}));
    EXPECT_TRUE(service->defaultLLMModelURL().startsWith("https://"));
    EXPECT_TRUE(service->defaultLLMModelURL().endsWith("/Qwen/Qwen2.5-3B-Instruct-GGUF/resolve/main/qwen2.5-3b-instruct-q4_k_m.gguf"));
    // Now the presence check finds it.
    auto present = check();
    ASSERT_TRUE(present);
    EXPECT_TRUE(present->ok);
}

TEST_F(LocalModelFetcherTest, DownloadFailuresReportTheContainersMessage)
{
    struct Case {
        QString name;
        FakeDocker::Reply reply;
        QString container;
        QString message;
    };
    // The first row prints on both streams and expects only the stderr text; the second has no
    // stderr, so stdout is reported instead.
    const Case cases[] = {
        {"stderr", FakeDocker::Reply().exit(4).stdOut("progress").stdErr("wget: unable to resolve host address"),
            "running", "Download failed: wget: unable to resolve host address"},
        {"stdout only", FakeDocker::Reply().exit(8).stdOut("ERROR 404: Not Found."), "running",
            "Download failed: ERROR 404: Not Found."},
        {"not running", FakeDocker::Reply(), "stopped", kNotRunningForDownload},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        FakeDocker docker;
        docker.setState("container", c.container);
        docker.script("exec", c.reply, 1);
        DockerSettings s = service->settings();
        s.dockerPaths = {docker.path()};
        DockerASRService local(s, {});
        std::optional<Answer> a;
        local.downloadLocalLLMModel([&](bool ok, const QString &m) { a = Answer{ok, m}; });
        ASSERT_TRUE(waitUntil([&] { return a.has_value(); }));
        EXPECT_FALSE(a->ok);
        EXPECT_EQ(a->message, c.message);
        // No restart after a failure, and nothing reported present.
        EXPECT_LE(docker.callCount("exec"), 1);
        EXPECT_NE(docker.state("model"), "present");
    }
}

// The second request joins the running download: the single inspect and single exec show that it
// starts nothing of its own, and both callbacks receive the same message.
TEST_F(LocalModelFetcherTest, OneDownloadAtATimeAndAHungDownloadTimesOut)
{
    fake.script("exec", FakeDocker::Reply().hangs(), 1);
    std::optional<Answer> first, second;
    service->downloadLocalLLMModel([&](bool ok, const QString &m) { first = Answer{ok, m}; });
    // The hanging exec must be under way before the clock moves, so that the timeout strikes the
    // download and not the inspect before it.
    ASSERT_TRUE(fake.waitForCalls("exec", 1));
    service->downloadLocalLLMModel([&](bool ok, const QString &m) { second = Answer{ok, m}; });
    // Gives anything the second request may have queued a chance to run before the calls are
    // counted.
    drainMainQueue();
    EXPECT_EQ(fake.callCount("inspect"), 1);
    EXPECT_TRUE(service->isDownloadingLocalLLMModel());

    // Virtual time passes the whole download timeout at once, with no real wait.
    clock.advance(service->settings().modelDownloadTimeout);
    ASSERT_TRUE(waitUntil([&] { return first.has_value() && second.has_value(); }));
    EXPECT_FALSE(first->ok);
    EXPECT_TRUE(first->message.startsWith("Download failed: The command timed out")) << first->message.toStdString();
    EXPECT_EQ(second->message, first->message);
    EXPECT_EQ(fake.callCount("exec"), 1);
    EXPECT_FALSE(service->isDownloadingLocalLLMModel());
}

TEST(LocalModelFetcher, ShellQuotingKeepsEveryCharacterLiteral)
{
    EXPECT_EQ(LocalModelFetcher::shellQuote("plain"), "'plain'");
    // Inside single quotes `$(x)` and double quotes are already literal. Only the apostrophe needs
    // work: the quote is closed, an escaped apostrophe added and the quote reopened, so it's
    // becomes 'it'\''s'.
    EXPECT_EQ(LocalModelFetcher::shellQuote("it's $(x) \"y\""), "'it'\\''s $(x) \"y\"'");
}

// The download command run by a real shell, with a wget that writes what it was asked to fetch:
// an earlier download still running is ended, leftovers go, each run has a name of its own.
TEST(LocalModelDownloadCommand, EndsAnEarlierDownloadRemovesLeftoversAndWritesUnderItsOwnName)
{
    QTemporaryDir root;
    const QString bin = root.filePath("bin");
    QDir().mkpath(bin);
    // An ASSERT in here leaves only the lambda, not the test. The execute permission is needed for
    // the shell to run the script by name.
    auto script = [&](const QString &name, const QByteArray &body) {
        QFile f(bin + "/" + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/bash\n" + body);
        f.close();
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    };
    // Records the name it writes to, then writes the "model".
    script("wget", "[ \"$1\" = -O ] || exit 2\necho \"$2\" >> \"${0%/*}/names\"\nprintf model > \"$2\"\n");
    FakeDocker fake;
    DockerSettings settings = DockerSettings::defaults();
    settings.dockerPaths = {fake.path()};
    // The model path lies in the temporary directory, so the command's removals and its move work
    // on files the test made.
    settings.modelPath = root.filePath("models/model.gguf");
    settings.modelURL = "https://models.example/model.gguf";
    DockerASRService service(settings, {});
    LocalModelFetcher fetcher(service);
    const QString model = settings.modelPath;

    // What an interrupted download left: the old fixed name, an older temporary one, and a wget
    // still writing (a process whose command line looks like one).
    QDir().mkpath(root.filePath("models"));
    for (const QString &left : {model + ".part", model + ".part.a1b2c3"}) {
        QFile f(left);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("half");
    }
    QProcess earlier;
    // `exec -a` replaces bash with sleep under a made-up command line, so the process keeps the id
    // that `earlier` watches.
    earlier.start("bash", {"-c", "exec -a 'wget -O " + model + ".part.a1b2c3 https://x' sleep 600"});
    ASSERT_TRUE(earlier.waitForStarted());

    // The first run meets the leftovers and the earlier process; the second meets a finished
    // model.gguf and has to replace it.
    for (int run : {1, 2}) {
        SCOPED_TRACE(run);
        QProcess shell;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The stub's directory goes in front, so its wget is found before a real one while the
        // other tools still resolve.
        env.insert("PATH", bin + ":" + env.value("PATH"));
        shell.setProcessEnvironment(env);
        shell.start("bash", {"-c", fetcher.downloadCommand()});
        ASSERT_TRUE(shell.waitForFinished(20000));
        EXPECT_EQ(shell.exitCode(), 0) << shell.readAllStandardError().toStdString();
        QFile result(model);
        ASSERT_TRUE(result.open(QIODevice::ReadOnly));
        EXPECT_EQ(result.readAll(), "model");
        // Exactly one file may remain, which covers both the leftovers and the run's own temporary
        // file.
        EXPECT_EQ(QDir(root.filePath("models")).entryList(QDir::Files), QStringList{"model.gguf"});
    }
    // The process would sleep for 600 s, so ending within 5 s means the download command stopped
    // it.
    EXPECT_TRUE(earlier.waitForFinished(5000)) << "the earlier download is still running";
    QFile names(bin + "/names");
    ASSERT_TRUE(names.open(QIODevice::ReadOnly));
    // Each run appended one line; trimming the last newline keeps split from yielding an empty
    // third entry.
    const QList<QByteArray> used = names.readAll().trimmed().split('\n');
    ASSERT_EQ(used.size(), 2);
    EXPECT_NE(used[0], used[1]);
    for (const QByteArray &name : used)
        EXPECT_TRUE(name.startsWith((model + ".part.").toUtf8())) << name.toStdString();
}
