// Stored files that are damaged, oversized or not files at all: set aside intact, the user told,
// the program starting afresh, nothing overwritten.
#include "CoreTestPrinters.h"
#include "accounts/FirebaseAuthService.h"
#include "core/DeviceIdManager.h"
#include "core/LocalCache.h"
#include "core/StoredFile.h"
#include "core/UserDefaults.h"
#include "platform/KeychainHelper.h"
#include "support/FakeKeyStore.h"
#include "support/FileModes.h"
#include "support/TestUtil.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>

namespace {

enum class Damage { cut, garbage, binary, oversized, folder };

const char *name(Damage d)
{
    switch (d) {
    case Damage::cut: return "cut";
    case Damage::garbage: return "garbage";
    case Damage::binary: return "binary";
    case Damage::oversized: return "oversized";
    case Damage::folder: return "folder";
    }
    return "?";
}

// One kind of stored file: where it lives, a valid content, how the program reads it at start-up
// (true = it started from its defaults) and how it then saves.
struct Subject {
    const char *label;
    std::function<QString(const QString &dir)> path;
    QByteArray valid;
    qint64 limit;
    QByteArray garbage;
    std::function<bool(const QString &dir)> startsAfresh;
    std::function<void(const QString &dir)> save;
};

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// The program's folder in the data folder, named without making it.
QString programDataFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/Quovell";
}

QString cacheFile(const QString &name)
{
    return programDataFolder() + "/Cache/" + name;
}

QList<Subject> subjects()
{
    User user;
    user.localId = "uid-1";
    user.email = "ada@example.com";
    user.idToken = "id-token";
    user.refreshToken = "refresh-token";
    user.expiresIn = "3600";
    // The user file holds no token.
    const QByteArray userJson = QJsonDocument(QJsonObject{{"localId", user.localId}, {"email", user.email},
        {"expiresIn", user.expiresIn}}).toJson(QJsonDocument::Compact);
    return {
        {"settings", [](const QString &dir) { return dir + "/config/defaults.json"; },
            R"({"vesk_setup_completed":{"t":"bool","v":true},"vesk_custom_words":{"t":"array","v":[{"t":"string","v":"Quovell"}]}})",
            StoredFile::settingsLimit, "{\"vesk_setup_completed\": tru",
            [](const QString &dir) {
                UserDefaults d(dir + "/config/defaults.json");
                d.registerDefaults({{"vesk_setup_completed", false}});
                return !d.contains("vesk_setup_completed") && !d.boolForKey("vesk_setup_completed");
            },
            [](const QString &dir) { UserDefaults(dir + "/config/defaults.json").setBool("pref_useLocalLLM", true); }},
        {"notes cache", [](const QString &) { return cacheFile("notes.json"); },
            R"([{"content":"Buy milk","createdAt":"2026-01-05T09:00:00Z","id":"n1"}])", StoredFile::cacheLimit,
            "[{\"content\":\"Buy", [](const QString &) { return !LocalCache::loadNotes().has_value(); },
            [](const QString &) { LocalCache::saveNotes(QJsonArray{QJsonObject{{"id", "n2"}}}); }},
        {"history cache", [](const QString &) { return cacheFile("history.json"); },
            R"({"history":[{"id":"h1","text":"hello"}]})", StoredFile::cacheLimit, "<html>502 Bad Gateway",
            [](const QString &) { return !LocalCache::loadHistoryResponseData().has_value(); },
            [](const QString &) { LocalCache::saveHistoryResponseData(R"({"history":[]})"); }},
        {"user file", [](const QString &dir) { return dir + "/data/com.quovell.quovell/firebase_user.json"; }, userJson,
            StoredFile::userFileLimit, "{\"localId\": 12, \"email\": [",
            [](const QString &dir) {
                FakeKeyStore store;
                KeychainHelper keychain(&store);
                keychain.save("id-token", FirebaseAuthService::idTokenAccount);
                keychain.save("refresh-token", FirebaseAuthService::refreshTokenAccount);
                FirebaseAuthService auth(dir + "/data", &keychain);
                auth.waitForStorage();
                return !auth.currentUser();
            },
            [user](const QString &dir) {
                FakeKeyStore store;
                KeychainHelper keychain(&store);
                FirebaseAuthService(dir + "/data", &keychain).setCurrentUser(user);
            }},
        {"device identifier", [](const QString &dir) { return dir + "/data/com.quovell.quovell/device_id.txt"; },
            "device_00112233aabbccdd", StoredFile::deviceIdLimit, "device_00112233aabbccdd\r\nX-Injected: yes",
            [](const QString &dir) {
                const QString id = DeviceIdManager(dir + "/data").deviceId();
                return DeviceIdManager::isValidDeviceId(id) && id != "device_00112233aabbccdd";
            },
            [](const QString &) {}},
    };
}

class StoredStateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        StoredFile::resetNotices();
        StoredFile::setNoticeHandler([this](const QString &title, const QString &body) { notices << title + " | " + body; });
        UserDefaults::setStandard(&memoryDefaults);
        removeInsideTestHome(LocalCache::baseDir());
    }
    void TearDown() override
    {
        // Notices on their way reach this test's handler, not a later test's.
        drainMainQueue();
        StoredFile::setNoticeHandler({});
        StoredFile::resetNotices();
        UserDefaults::setStandard(nullptr);
        removeInsideTestHome(LocalCache::baseDir());
    }

    // Siblings of path named "<name>.damaged-…".
    static QStringList setAside(const QString &path)
    {
        const QFileInfo info(path);
        QStringList found;
        for (const QFileInfo &e : QDir(info.absolutePath()).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden))
            if (e.fileName().startsWith(info.fileName() + ".damaged-"))
                found << e.absoluteFilePath();
        return found;
    }

    UserDefaults memoryDefaults;
    QStringList notices;
};

} // namespace

TEST_F(StoredStateTest, ADamagedStoredFileIsSetAsideIntactTheUserIsToldAndNothingIsOverwritten)
{
    QRandomGenerator random(17);
    for (const Subject &s : subjects()) {
        for (Damage damage : {Damage::cut, Damage::garbage, Damage::binary, Damage::oversized, Damage::folder}) {
            SCOPED_TRACE(std::string(s.label) + ", " + name(damage));
            QTemporaryDir dir;
            removeInsideTestHome(LocalCache::baseDir());
            notices.clear();
            StoredFile::resetNotices();
            const QString path = s.path(dir.path());

            // A valid file is read as it is and not set aside.
            writeFile(path, s.valid);
            EXPECT_FALSE(s.startsAfresh(dir.path()));
            EXPECT_TRUE(setAside(path).isEmpty());
            EXPECT_EQ(readAll(path), s.valid);

            QByteArray bytes;
            switch (damage) {
            case Damage::cut: bytes = s.valid.left(s.valid.size() / 2); break;
            case Damage::garbage: bytes = s.garbage; break;
            case Damage::binary:
                bytes.resize(4096);
                for (char &c : bytes)
                    c = char(random.bounded(256));
                break;
            case Damage::oversized:
                // Well formed apart from its size: the limit alone must stop it.
                bytes = s.valid + QByteArray(s.limit, ' ');
                break;
            case Damage::folder: break;
            }
            if (damage == Damage::folder) {
                QFile::remove(path);
                ASSERT_TRUE(QDir().mkpath(path));
                writeFile(path + "/inside", "kept");
            } else {
                writeFile(path, bytes);
            }

            EXPECT_TRUE(s.startsAfresh(dir.path()));
            const QStringList aside = setAside(path);
            ASSERT_EQ(aside.size(), 1);
            if (damage == Damage::folder)
                EXPECT_EQ(readAll(aside.first() + "/inside"), "kept");
            else
                EXPECT_EQ(readAll(aside.first()), bytes);
            drainMainQueue();
            ASSERT_EQ(notices.size(), 1) << notices.join('\n').toStdString();
            EXPECT_TRUE(notices.first().contains(QFileInfo(path).fileName())) << notices.first().toStdString();

            // Saving afresh writes a new file next to the kept one.
            s.save(dir.path());
            EXPECT_TRUE(QFileInfo(path).isFile());
            EXPECT_NE(readAll(path), bytes);
            ASSERT_EQ(setAside(path), aside);
            if (damage != Damage::folder) {
                EXPECT_EQ(readAll(aside.first()), bytes);
            }
        }
    }
}

// What an earlier release left 0644 in a 0755 folder becomes the user's alone when the program
// only reads it at start, with no save to follow (the settings of a run that changes none, the
// caches, the account and the device identifier); so does a damaged one it sets aside.
TEST_F(StoredStateTest, AFileOnlyReadOrSetAsideIsMadeTheUsersAlone)
{
    const ScopedUmask umask;
    const auto leaveOpen = [](const QString &path, const QByteArray &bytes) {
        writeFile(path, bytes);
        ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner
                | QFileDevice::ReadGroup | QFileDevice::ReadOther));
        ASSERT_EQ(fileMode(path), 0644);
        ASSERT_EQ(fileMode(QFileInfo(path).absolutePath()), 0755);
    };
    for (const Subject &subject : subjects()) {
        for (const bool damaged : {false, true}) {
            SCOPED_TRACE(std::string(subject.label) + (damaged ? ", damaged" : ", read"));
            QTemporaryDir dir;
            removeInsideTestHome(programDataFolder());
            const QString path = subject.path(dir.path());
            ASSERT_NO_FATAL_FAILURE(leaveOpen(path, damaged ? subject.garbage : subject.valid));
            const QDateTime written = QFileInfo(path).lastModified();
            EXPECT_EQ(subject.startsAfresh(dir.path()), damaged);
            drainMainQueue();
            const QString kept = damaged ? setAside(path).value(0) : path;
            ASSERT_FALSE(kept.isEmpty());
            EXPECT_EQ(fileMode(kept), 0600) << kept.toStdString();
            EXPECT_EQ(fileMode(QFileInfo(kept).absolutePath()), 0700);
            // Only its mode changed: nothing was written over it.
            EXPECT_EQ(readAll(kept), damaged ? subject.garbage : subject.valid);
            EXPECT_EQ(QFileInfo(kept).lastModified(), written);
        }
    }
}

TEST_F(StoredStateTest, AFailedSaveIsLoggedAndToldOncePerRunAndTheOldFileStays)
{
    QTemporaryDir dir;
    // The folder cannot be made: a file stands where it should be.
    writeFile(dir.filePath("config"), "not a folder");
    UserDefaults defaults(dir.filePath("config/defaults.json"));
    defaults.setBool("a", true);
    EXPECT_FALSE(defaults.lastError().isEmpty());
    defaults.setBool("b", true);
    LocalCache::saveHistoryResponseData("{}");
    FakeKeyStore store;
    KeychainHelper keychain(&store);
    FirebaseAuthService auth(dir.filePath("config"), &keychain);
    User user;
    user.localId = "uid";
    EXPECT_FALSE(auth.setCurrentUser(user));
    drainMainQueue();
    ASSERT_EQ(notices.size(), 1) << notices.join('\n').toStdString();
    EXPECT_TRUE(notices.first().contains("defaults.json")) << notices.first().toStdString();
    EXPECT_EQ(readAll(dir.filePath("config")), "not a folder");
    // The values are kept for this run all the same.
    EXPECT_TRUE(defaults.boolForKey("b"));
}

TEST_F(StoredStateTest, NoticesRaisedBeforeAnyoneListensAreHandedOverLater)
{
    StoredFile::setNoticeHandler({});
    QTemporaryDir dir;
    writeFile(dir.filePath("defaults.json"), "{ cut");
    UserDefaults defaults(dir.filePath("defaults.json"));
    drainMainQueue();
    EXPECT_TRUE(notices.isEmpty());
    StoredFile::setNoticeHandler([this](const QString &title, const QString &) { notices << title; });
    drainMainQueue();
    EXPECT_EQ(notices.size(), 1);
}

TEST_F(StoredStateTest, ADeviceIdentifierOfTheWrongTypeInTheSettingsIsNotUsed)
{
    QTemporaryDir dir;
    for (const QVariant &stored : {QVariant(qint64(0)), QVariant(12345.0), QVariant(true), QVariant(QString("device_xyz"))}) {
        SCOPED_TRACE(stored.toString().toStdString());
        QDir(dir.filePath("data")).removeRecursively();
        memoryDefaults.set(DeviceIdManager::deviceIdKey, stored);
        const QString id = DeviceIdManager(dir.filePath("data")).deviceId();
        EXPECT_TRUE(DeviceIdManager::isValidDeviceId(id)) << id.toStdString();
        EXPECT_EQ(memoryDefaults.stringForKey(DeviceIdManager::deviceIdKey), id);
    }
}


// What is stored of the user's data is the user's alone: each file 0600 in a 0700 folder, whatever
// the umask, also where an earlier release left the file 0644 in a 0755 folder (tightened when it
// is written, or read for a file that is only read). The call outbox is written as any of them.
// New, every folder on the way is made by the program itself, from the data folder down.
TEST_F(StoredStateTest, StoredFilesAndTheirFoldersAreTheUsersAlone)
{
    const ScopedUmask umask;
    QList<Subject> all = subjects();
    all.append({"call outbox", [](const QString &dir) { return dir + "/data/Quovell/Calls/pending-call-records.json"; },
        "[]", StoredFile::cacheLimit, "", {},
        [](const QString &dir) { StoredFile::write(dir + "/data/Quovell/Calls/pending-call-records.json", "[]"); }});
    for (const bool earlier : {false, true}) {
        for (const Subject &subject : std::as_const(all)) {
            SCOPED_TRACE(std::string(subject.label) + (earlier ? ", left open by an earlier release" : ", new"));
            QTemporaryDir dir;
            removeInsideTestHome(programDataFolder());
            const QString path = subject.path(dir.path());
            const QString folder = QFileInfo(path).absolutePath();
            ASSERT_FALSE(QFileInfo::exists(folder));
            if (earlier) {
                ASSERT_NO_FATAL_FAILURE(writeFile(path, subject.valid));
                ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner
                        | QFileDevice::ReadGroup | QFileDevice::ReadOther));
                ASSERT_EQ(fileMode(path), 0644);
                ASSERT_EQ(fileMode(folder), 0755);
            }
            if (QString(subject.label) == "device identifier")
                DeviceIdManager(dir.filePath("data")).deviceId(); // written when new, only read when there
            else
                subject.save(dir.path());
            EXPECT_EQ(fileMode(path), 0600) << path.toStdString();
            EXPECT_EQ(fileMode(folder), 0700) << folder.toStdString();
            // Folders made on the way are the user's too, up to the data folder (the test's own, or
            // the one of every program).
            const QString top = path.startsWith(dir.path() + "/") ? dir.path()
                                                                  : QFileInfo(programDataFolder()).absolutePath();
            for (QString d = folder; !earlier && d != top && d.startsWith(top + "/"); d = QFileInfo(d).absolutePath())
                EXPECT_EQ(fileMode(d), 0700) << d.toStdString();
        }
    }
    // A folder shared with other programs is left as it is.
    const QString shared = QDir::tempPath();
    const int before = fileMode(shared);
    const QString file = shared + "/quovell-stored-file-" + QString::number(QCoreApplication::applicationPid());
    EXPECT_TRUE(StoredFile::write(file, "x"));
    EXPECT_EQ(fileMode(file), 0600);
    QFile::remove(file);
    EXPECT_EQ(fileMode(shared), before);
}
