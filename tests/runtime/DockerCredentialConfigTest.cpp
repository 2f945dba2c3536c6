/*
 * Exercises the repair of a Docker config.json whose credsStore names a helper program that cannot
 * be found. The first two tests hand DockerCredentialConfig a path and a lookup lambda, so the
 * test itself decides whether the helper exists; the last one goes through DockerASRService and a
 * scripted which. The checks cover the returned outcome, the lines given to the two output
 * callbacks and the bytes left on disk.
 */
#include "runtime/DockerASRService.h"
#include "runtime/DockerCredentialConfig.h"

#include "support/FakeDocker.h"
#include "support/TestUtil.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

QByteArray readAll(const QString &path)
{
    QFile f(path);
    // An unreadable file gives the same empty array as an empty one, so a comparison with expected
    // text fails instead of stopping the test.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeAll(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    // ASSERT_TRUE leaves this helper only, which is also why it returns void; the calling test
    // goes on with the failure recorded.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

} // namespace

TEST(DockerCredentialConfig, RemovesOnlyAMissingHelperAndKeepsABackup)
{
    struct Case {
        const char *name;
        QByteArray content;
        bool helperFound;
        DockerCredentialConfig::Outcome outcome;
        // A prefix of the first line written, where empty means that nothing may be written at
        // all. The "not json" text ends at its colon because the details after it are not
        // compared.
        QString firstLine;
    };
    // The helper's program name is derived from the store: "desktop" is looked up as
    // docker-credential-desktop. The other two keys are there to show that they survive the
    // removal.
    const QByteArray missingHelper = R"({"auths":{"https://index.docker.io/v1/":{}},"credsStore":"desktop","currentContext":"default"})";
    const Case cases[] = {
        {"helper missing", missingHelper, false, DockerCredentialConfig::Outcome::fixed,
            "⚠️ Fixing Docker config: removing missing credential helper 'docker-credential-desktop'"},
        {"helper found", missingHelper, true, DockerCredentialConfig::Outcome::untouched, ""},
        {"empty store", R"({"credsStore":""})", false, DockerCredentialConfig::Outcome::untouched, ""},
        {"store not text", R"({"credsStore":3})", false, DockerCredentialConfig::Outcome::untouched, ""},
        {"no store", R"({"auths":{}})", false, DockerCredentialConfig::Outcome::untouched, ""},
        {"top level array", R"([1,2])", false, DockerCredentialConfig::Outcome::untouched, ""},
        {"not json", "{credsStore: desktop", false, DockerCredentialConfig::Outcome::failed,
            "⚠️ Could not fix Docker config: "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir home;
        const QString path = home.filePath("config.json");
        writeAll(path, c.content);
        QStringList lookedUp, written, logged;
        DockerCredentialConfig config(path, [&](const QString &helper) {
            lookedUp << helper;
            return c.helperFound;
        });
        const auto outcome = config.fix([&](const QString &l) { written << l; }, [&](const QString &l) { logged << l; });
        EXPECT_EQ(outcome, c.outcome);
        if (c.firstLine.isEmpty())
            EXPECT_TRUE(written.isEmpty());
        else
            EXPECT_TRUE(!written.isEmpty() && written.first().startsWith(c.firstLine));

        if (c.outcome == DockerCredentialConfig::Outcome::fixed) {
            EXPECT_EQ(lookedUp, QStringList{"docker-credential-desktop"});
            EXPECT_EQ(written.last(), "✅ Docker config fixed");
            EXPECT_EQ(logged, (QStringList{"Fixing Docker credential config...", "Docker config updated"}));
            // The rewritten file is compared as parsed JSON, since its layout may differ from the
            // input; the backup must match the old content byte for byte.
            const QJsonObject fixed = QJsonDocument::fromJson(readAll(path)).object();
            EXPECT_FALSE(fixed.contains("credsStore"));
            EXPECT_EQ(fixed.value("currentContext").toString(), "default");
            EXPECT_TRUE(fixed.value("auths").toObject().contains("https://index.docker.io/v1/"));
            EXPECT_EQ(readAll(DockerCredentialConfig::backupPath(path)), c.content);
        } else {
            // Neither an untouched nor a failed run may change the file or leave a backup behind.
            EXPECT_EQ(readAll(path), c.content);
            EXPECT_FALSE(QFile::exists(DockerCredentialConfig::backupPath(path)));
        }
    }
}

TEST(DockerCredentialConfig, MissingFileAndUnwritableBackupLeaveEverythingAsItWas)
{
    QTemporaryDir home;
    // The lookup reports the helper as missing, so the absent file alone decides the outcome, and
    // it is no error: nothing is written.
    DockerCredentialConfig absent(home.filePath("none.json"), [](const QString &) { return false; });
    QStringList written;
    EXPECT_EQ(absent.fix([&](const QString &l) { written << l; }, [](const QString &) {}),
        DockerCredentialConfig::Outcome::noFile);
    EXPECT_TRUE(written.isEmpty());

    const QString path = home.filePath("config.json");
    const QByteArray content = R"({"credsStore":"gone"})";
    writeAll(path, content);
    // A folder where the backup should go: the backup cannot be written, so nothing is.
    ASSERT_TRUE(QDir().mkpath(DockerCredentialConfig::backupPath(path)));
    DockerCredentialConfig locked(path, [](const QString &) { return false; });
    const auto outcome = locked.fix([&](const QString &l) { written << l; }, [](const QString &) {});
    EXPECT_EQ(outcome, DockerCredentialConfig::Outcome::failed);
    EXPECT_EQ(readAll(path), content);
    // Nothing was written by the first half of the test, so the last line belongs to this run.
    EXPECT_TRUE(written.last().startsWith("⚠️ Could not fix Docker config: "));
}

TEST(DockerCredentialConfig, ServiceLooksTheHelperUpWithWhich)
{
    FakeDocker fake;
    QTemporaryDir home;
    const QString path = home.filePath("config.json");
    writeAll(path, R"({"credsStore":"pass"})");
    // An exit code of 1 is how which says that it found no such program.
    fake.script("which", FakeDocker::Reply().exit(1));
    DockerSettings s = DockerSettings::defaults();
    // Both programs come from the fake's folder and the config from the temporary one, so the test
    // does not depend on the user's own Docker setup.
    s.dockerPaths = {fake.path()};
    s.dockerConfigPath = path;
    s.whichProgram = fake.addTool("which");
    QStringList written;
    DockerASRHooks hooks;
    hooks.writeLine = [&](const QString &l) { written << l; };
    DockerASRService service(s, hooks);
    bool done = false;
    service.fixDockerCredentialConfig([&] { done = true; });
    // The lookup runs a process, so the end is told by callback; the file may be read only after
    // that.
    ASSERT_TRUE(waitUntil([&] { return done; }));
    EXPECT_EQ(fake.callsOf("which"), (QList<QStringList>{{"which", "docker-credential-pass"}}));
    EXPECT_TRUE(written.contains("✅ Docker config fixed"));
    EXPECT_FALSE(QJsonDocument::fromJson(readAll(path)).object().contains("credsStore"));
}
