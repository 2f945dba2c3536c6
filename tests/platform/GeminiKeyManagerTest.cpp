#include "core/CoreTestPrinters.h"
#include "platform/GeminiKeyManager.h"
#include "platform/KeychainHelper.h"
#include "core/Logger.h"
#include "core/UserDefaults.h"
#include "support/FakeKeyStore.h"
#include "support/FakeScheduler.h"
#include "support/TestUtil.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {
const QString account = GeminiKeyManager::keychainKey;
const QString secret = "AIzaSyTESTSECRET0123456789";

class KeyStoreTest : public ::testing::Test {
protected:
    void SetUp() override { UserDefaults::setStandard(&defaults); }
    void TearDown() override { UserDefaults::setStandard(nullptr); }

    bool anyLogMentionsTheSecret() const { return !Logger::shared().getEntries(secret).isEmpty(); }

    UserDefaults defaults;
    FakeKeyStore store;
    KeychainHelper keychain{&store};
    GeminiKeyManager manager{&keychain};
};
} // namespace

TEST_F(KeyStoreTest, LegacyItemMovesToTheCurrentServiceOnFirstRead)
{
    store.put(KeychainHelper::legacyService, account, secret.toUtf8());
    EXPECT_EQ(keychain.load(account), secret.toUtf8());
    EXPECT_TRUE(store.contains(KeychainHelper::service, account));
    EXPECT_FALSE(store.contains(KeychainHelper::legacyService, account));
}

TEST_F(KeyStoreTest, KeyLeftInSettingsMovesIntoTheStoreTrimmed)
{
    defaults.setString(GeminiKeyManager::legacyDefaultsKey, "  " + secret + "\n");
    EXPECT_EQ(manager.apiKey(), secret);
    EXPECT_EQ(store.value(KeychainHelper::service, account), secret.toUtf8());
    EXPECT_FALSE(defaults.contains(GeminiKeyManager::legacyDefaultsKey));
}

TEST_F(KeyStoreTest, SettingsCopyStaysWhenTheStoreRefusesTheWrite)
{
    store.setFailWrites(true);
    defaults.setString(GeminiKeyManager::legacyDefaultsKey, secret);
    EXPECT_EQ(manager.apiKey(), secret); // still usable this session
    EXPECT_TRUE(defaults.contains(GeminiKeyManager::legacyDefaultsKey));

    QString error;
    EXPECT_FALSE(manager.save("another-key", &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(defaults.contains(GeminiKeyManager::legacyDefaultsKey));
    EXPECT_FALSE(anyLogMentionsTheSecret());
    EXPECT_TRUE(Logger::shared().getEntries("another-key").isEmpty());
}

TEST_F(KeyStoreTest, FailedMoveKeepsTheLegacyItem)
{
    store.put(KeychainHelper::legacyService, account, secret.toUtf8());
    store.setFailWrites(true);
    EXPECT_EQ(manager.apiKey(), secret);
    EXPECT_TRUE(store.contains(KeychainHelper::legacyService, account));
}

TEST_F(KeyStoreTest, BlankSaveDeletesTheKey)
{
    ASSERT_TRUE(manager.save(secret));
    EXPECT_EQ(manager.apiKey(), secret);
    EXPECT_TRUE(manager.save(" \n\t "));
    EXPECT_FALSE(store.contains(KeychainHelper::service, account));
    EXPECT_EQ(manager.apiKey(), "");
}

TEST_F(KeyStoreTest, NotFoundIsRememberedUntilSaveOrDelete)
{
    EXPECT_EQ(manager.apiKey(), "");
    store.put(KeychainHelper::service, account, secret.toUtf8()); // another program adds it
    EXPECT_EQ(manager.apiKey(), "");
    keychain.remove(account);
    store.put(KeychainHelper::service, account, secret.toUtf8());
    EXPECT_EQ(manager.apiKey(), secret);
}

TEST_F(KeyStoreTest, UndecodableDataIsNoKey)
{
    store.put(KeychainHelper::service, account, QByteArray("\xff\xfe", 2));
    EXPECT_EQ(manager.apiKey(), "");
}

// A store that refuses (the Secret Service answering AccessDenied) is asked a handful of times over
// an hour of callers asking for the key every second, not thousands: its refusal is remembered and
// it is asked again only after a wait that grows with each refusal, or at once when the user acts
// (a sign-in, a key saved). The log says so once; the key read once the store answers is kept.
TEST_F(KeyStoreTest, ARefusingStoreIsAskedAgainOnlyAfterAGrowingWaitOrWhenTheUserActs)
{
    FakeScheduler clock;
    Logger::shared().clear();
    store.put(KeychainHelper::service, account, secret.toUtf8());
    store.setFailReads(true);
    store.setFailWrites(true);
    const auto reads = [&] { return int(store.calls().filter(QRegularExpression("^read ")).size()); };
    const auto refusalsLogged = [] { return int(Logger::shared().getEntries("asked again at the next start").size()); };
    QList<double> askedAt;
    for (int second = 0; second < 3600; ++second) {
        const int before = reads();
        EXPECT_EQ(manager.apiKey(), "");
        if (reads() != before)
            askedAt << second;
        clock.advance(1);
    }
    EXPECT_LE(askedAt.size(), 10) << askedAt.size() << " reads";
    ASSERT_GE(askedAt.size(), 4);
    EXPECT_EQ(askedAt.first(), 0);
    // Each wait is longer than the one before.
    for (int i = 2; i < askedAt.size(); ++i)
        EXPECT_GT(askedAt[i] - askedAt[i - 1], askedAt[i - 1] - askedAt[i - 2]) << i;
    // One read a time: the older service is not asked behind a refusal.
    EXPECT_EQ(store.calls().filter("read " + KeychainHelper::legacyService + " ").size(), 0);
    EXPECT_EQ(refusalsLogged(), 1);
    EXPECT_FALSE(manager.cachedApiKey().has_value()) << "a refusal is no answer";

    // The user saves a key: the store is asked at once, whatever it refused before.
    const int writes = int(store.calls().filter(QRegularExpression("^write ")).size());
    QString error;
    EXPECT_FALSE(manager.save("AIza-typed", &error));
    EXPECT_EQ(store.calls().filter(QRegularExpression("^write ")).size(), writes + 1);
    EXPECT_EQ(error, "the key store refused the item");
    EXPECT_EQ(refusalsLogged(), 1);

    // Once it answers again the key is read at the next ask and kept: no more reads.
    store.setFailReads(false);
    store.setFailWrites(false);
    const int before = reads();
    while (reads() == before && clock.uptime() < 2 * 3600) {
        manager.apiKey();
        clock.advance(1);
    }
    EXPECT_EQ(reads(), before + 1);
    EXPECT_EQ(manager.apiKey(), secret);
    EXPECT_EQ(manager.knownApiKey(), secret);
    EXPECT_EQ(reads(), before + 1);
    EXPECT_EQ(Logger::shared().getEntries("The key store answers again").size(), 1);
}

TEST_F(KeyStoreTest, TheMainThreadNeverReadsTheStoreForTheKey)
{
    store.put(KeychainHelper::service, account, secret.toUtf8());
    // Before any read: the main thread gets no key and no store access, the read runs elsewhere.
    EXPECT_EQ(manager.knownApiKey(), QString());
    ASSERT_TRUE(waitUntil([&] { return manager.cachedApiKey() == std::optional<QString>(secret); }));
    store.setFailReads(true); // a locked store from now on
    const int reads = int(store.calls().filter("read").size());
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(manager.knownApiKey(), secret);
    EXPECT_EQ(int(store.calls().filter("read").size()), reads);

    // The loaded value answers on the main thread; a saved key replaces it without a read.
    QString loaded;
    store.setFailReads(false);
    manager.loadApiKey([&](const QString &key) { loaded = key; });
    ASSERT_TRUE(waitUntil([&] { return !loaded.isEmpty(); }));
    EXPECT_EQ(loaded, secret);
    ASSERT_TRUE(manager.save("AIza-new"));
    store.setFailReads(true);
    EXPECT_EQ(manager.knownApiKey(), "AIza-new");
}
