// What the program keeps of a user is the user's alone, as the program itself makes it: started
// as a user starts it (also as root) in a fresh profile, every folder it made is 0700 and every
// file 0600 (the lock, the logs, the caches, the settings, the device identifier), whatever the
// umask says; an older release's account file gives its tokens to the key store and goes.
#include "accounts/FirebaseAuthService.h"
#include "platform/KeychainHelper.h"
#include "platform/SecretServiceKeyStore.h"
#include "support/EndToEndPaths.h"
#include "support/EndToEndRig.h"
#include "support/FileModes.h"
#include "support/TestUtil.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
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
