// What the program keeps of a user is the user's alone, as the program itself makes it: started
// as a user starts it (also as root) in a fresh profile, every folder it made is 0700 and every
// file 0600 (the lock, the logs, the caches, the settings, the device identifier), whatever the
// umask says; what an earlier release left open to others is closed by the start that finds it;
// an older release's account file gives its tokens to the key store and goes.
#include "accounts/FirebaseAuthService.h"
#include "platform/KeychainHelper.h"
#include "platform/SecretServiceKeyStore.h"
#include "support/EndToEndPaths.h"
#include "support/EndToEndRig.h"
#include "support/FileModes.h"
#include "support/TestUtil.h"

#include <QDir>
#include <QDate>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {
// Every folder (0700 expected) and file (0600) under root, root included; "path mode" lines of those
// that are not so.
QStringList openOnes(const QString &root)
{
    QStringList open;
    auto check = [&open](const QString &path, bool folder) {
        const int mode = fileMode(path);
        if (mode != (folder ? 0700 : 0600))
            open << QStringLiteral("%1 %2").arg(path, QString::number(mode, 8));
    };
    check(root, true);
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        check(path, it.fileInfo().isDir() && !it.fileInfo().isSymLink());
    }
    return open;
}

// The profile as setup leaves it (the setup record, the language-model key in the key store).
bool prepare(EndToEndRig &rig)
{
    rig.startAsUsersDo();
    QString why;
    if (!rig.prepareProfile(QStringLiteral("AIza-profile-files-key"), &why)) {
        ADD_FAILURE() << why.toStdString();
        return false;
    }
    return true;
}

bool startReady(EndToEndRig &rig)
{
    QString why;
    if (!rig.startApp(&why)) {
        ADD_FAILURE() << why.toStdString();
        return false;
    }
    if (!rig.waitUntilAppReady()) {
        ADD_FAILURE() << rig.diagnostics().toStdString();
        return false;
    }
    return true;
}
} // namespace

TEST(ProfileFiles, AFreshProfileGetsFoldersAndFilesOfTheUsersAlone)
{
    const ScopedUmask umask;
    EndToEndRig rig(rigPaths());
    const QString data = rig.dataDirectory();
    const QString program = data + "/Quovell";
    ASSERT_TRUE(prepare(rig));
    ASSERT_FALSE(QFileInfo::exists(program)) << "a fresh profile";
    ASSERT_FALSE(QFileInfo::exists(data + "/" + FirebaseAuthService::appSupportDir));
    ASSERT_TRUE(startReady(rig));

    // What a start makes, at once: the profile's lock, the day's log, the caches' folder.
    for (const QString &made : {program, program + "/Logs", program + "/Cache"})
        EXPECT_EQ(fileMode(made), 0700) << made.toStdString();
    EXPECT_EQ(fileMode(program + "/quovell-profile.lock"), 0600);
    const QStringList logs = QDir(program + "/Logs").entryList({"*.log"}, QDir::Files);
    ASSERT_FALSE(logs.isEmpty());
    EXPECT_EQ(fileMode(program + "/Logs/" + logs.first()), 0600);
    // And everything else the program keeps, in every folder of its own.
    for (const QString &root : {program, data + "/" + FirebaseAuthService::appSupportDir,
             rig.configDirectory() + "/quovell"}) {
        if (QFileInfo::exists(root)) {
            EXPECT_EQ(openOnes(root).join('\n').toStdString(), "") << root.toStdString();
        }
    }
    EXPECT_TRUE(QFileInfo::exists(data + "/" + FirebaseAuthService::appSupportDir + "/device_id.txt"));

    EXPECT_EQ(rig.quitApp(), 0) << rig.diagnostics().toStdString();
    EXPECT_EQ(openOnes(program).join('\n').toStdString(), "") << "after the quit";
}

// A profile as an earlier release left it, with the umask's modes (files 0644 in 0755 folders): a
// call's recording left by a quit and an earlier call's, the settings of a run that changes none, a
// note's recording not transcribed yet, a call record that may have reached the backend, an older
// day's log. After a start and a quit nothing of the program's is readable by others; Documents,
// which other programs share, keeps its mode.
TEST(ProfileFiles, WhatAnEarlierReleaseLeftOpenIsTheUsersAloneAfterAStart)
{
    const ScopedUmask umask;
    EndToEndRig rig(rigPaths());
    ASSERT_TRUE(prepare(rig));
    const QString program = rig.dataDirectory() + "/Quovell";
    const QString documents = rig.homeDirectory() + "/Documents";
    const QString recordings = documents + "/Quovell/CallRecordings";
    const QString settings = rig.userDefaultsPath();
    const QString yesterday = QDate::currentDate().addDays(-1).toString("yyyy-MM-dd") + ".log";
    const QJsonObject kept{{"id", "rec-1"}, {"path", "/calls/end"}, {"body", QJsonObject{{"roomName", "room-done"}}},
        {"callerName", "Cleo"}, {"timeout", 60}, {"state", "unconfirmed"}, {"cause", "lost"},
        {"reason", "The program ended before the backend's reply"}, {"keptSince", "2026-01-04T09:00:00Z"}};
    const QList<QPair<QString, QByteArray>> left{
        {recordings + "/call_room-left_1700000000.m4a", "not a recording the speech service can read"},
        {recordings + "/call_room-left_1700000000.m4a.call.json",
            R"({"roomName":"room-left","callerName":"Cleo","startedAt":"2023-11-14T22:13:20.000Z"})"},
        {recordings + "/call_room-done_1690000000.m4a", "an earlier call, transcribed"},
        {program + "/Cache/pending-notes.json",
            R"([{"localId":"note-1","content":"","transcript":"","createdAt":"2026-01-04T09:00:00Z","audioFile":"note-1.wav"}])"},
        {program + "/Cache/pending-audio/note-1.wav", "RIFF"},
        {program + "/Calls/pending-call-records.json", QJsonDocument(QJsonArray{kept}).toJson()},
        {program + "/Logs/" + yesterday, "an earlier day\n"},
    };
    const auto open = [](const QString &path, bool folder) {
        return QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                | QFileDevice::ReadOther
                | (folder ? QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther : QFileDevice::Permissions()));
    };
    for (const auto &[path, bytes] : left) {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // Every folder and file of the program's as the earlier release left them, the settings too.
    for (const QString &root : {program, documents + "/Quovell", QFileInfo(settings).absolutePath()}) {
        ASSERT_TRUE(open(root, true));
        QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            ASSERT_TRUE(open(path, it.fileInfo().isDir()));
        }
    }
    ASSERT_EQ(fileMode(settings), 0644);
    const int documentsMode = fileMode(documents);

    const QStringList roots{program, documents + "/Quovell", QFileInfo(settings).absolutePath(),
        rig.dataDirectory() + "/" + FirebaseAuthService::appSupportDir};
    const auto stillOpen = [&roots] {
        QStringList open;
        for (const QString &root : roots)
            open << openOnes(root);
        return open.join('\n').toStdString();
    };
    ASSERT_TRUE(startReady(rig));
    // The start's own work on what it found: the recording left behind is seen to.
    ASSERT_TRUE(waitUntil([&] { return rig.appLog().contains("A call's recording was left by an earlier run"); },
        EndToEndRig::scaled(10000)))
        << rig.diagnostics().toStdString();
    EXPECT_TRUE(waitUntil([&] { return stillOpen().empty(); }, EndToEndRig::scaled(10000))) << stillOpen();
    EXPECT_EQ(rig.quitApp(), 0) << rig.diagnostics().toStdString();
    EXPECT_EQ(stillOpen(), "") << "after the quit";
    EXPECT_EQ(fileMode(documents), documentsMode);
    // The recordings themselves stay where they were.
    for (const auto &[path, bytes] : left) {
        if (path.endsWith(".m4a")) {
            EXPECT_TRUE(QFileInfo::exists(path)) << path.toStdString();
        }
    }
}

// An older release kept the signed-in account in "com.quovell.vesk/firebase_user.json" with both
// tokens in plain text, readable by all: a start moves the tokens into the key store, keeps the
// account in the current file without them, and removes the older file.
TEST(ProfileFiles, TheOlderAccountFilesTokensGoToTheKeyStoreAndTheFileGoes)
{
    const ScopedUmask umask;
    EndToEndRig rig(rigPaths());
    const QString data = rig.dataDirectory();
    const QString older = data + "/" + FirebaseAuthService::legacyAppSupportDir + "/" + FirebaseAuthService::authFilename;
    ASSERT_TRUE(QDir().mkpath(QFileInfo(older).absolutePath()));
    {
        QFile f(older);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QJsonDocument(QJsonObject{{"localId", "uid-older"}, {"email", "older@example.com"},
                                  {"idToken", "older-id-token-7f3a"}, {"refreshToken", "older-refresh-token-91c2"},
                                  {"expiresIn", "3600"}})
                    .toJson());
    }
    ASSERT_EQ(fileMode(older), 0644);
    ASSERT_TRUE(prepare(rig));
    ASSERT_TRUE(startReady(rig));

    ASSERT_TRUE(waitUntil([&] { return !QFileInfo::exists(older); }, EndToEndRig::scaled(10000)))
        << "the older file is still there\n" << rig.diagnostics().toStdString();
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(older).absolutePath())) << "nothing else was in its folder";
    SecretServiceKeyStore store;
    const KeyStore::ReadResult id = store.read(KeychainHelper::service, FirebaseAuthService::idTokenAccount);
    const KeyStore::ReadResult refresh = store.read(KeychainHelper::service, FirebaseAuthService::refreshTokenAccount);
    EXPECT_EQ(id.status, KeyStore::Status::found) << id.error.toStdString();
    EXPECT_EQ(id.data, "older-id-token-7f3a");
    EXPECT_EQ(refresh.status, KeyStore::Status::found) << refresh.error.toStdString();
    EXPECT_EQ(refresh.data, "older-refresh-token-91c2");
    const QString current = data + "/" + FirebaseAuthService::appSupportDir + "/" + FirebaseAuthService::authFilename;
    QFile file(current);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(QJsonDocument::fromJson(file.readAll()).object(),
        (QJsonObject{{"localId", "uid-older"}, {"email", "older@example.com"}, {"expiresIn", "3600"}}));
    EXPECT_EQ(fileMode(current), 0600);
    EXPECT_EQ(fileMode(QFileInfo(current).absolutePath()), 0700);
    EXPECT_FALSE(rig.appLog().contains("older-id-token-7f3a") || rig.appLog().contains("older-refresh-token-91c2"));
    EXPECT_EQ(rig.quitApp(), 0) << rig.diagnostics().toStdString();
}
