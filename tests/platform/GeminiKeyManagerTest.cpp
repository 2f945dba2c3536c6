#include "core/CoreTestPrinters.h"
#include "platform/GeminiKeyManager.h"
#include "platform/KeychainHelper.h"
#include "core/Logger.h"
#include "core/UserDefaults.h"
#include "support/FakeKeyStore.h"
#include "support/TestUtil.h"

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

TEST_F(KeyStoreTest, UnreadableStoreIsAskedAgainAndUndecodableDataIsNoKey)
{
    store.put(KeychainHelper::service, account, secret.toUtf8());
    store.setFailReads(true);
    EXPECT_EQ(manager.apiKey(), "");
    store.setFailReads(false);
    EXPECT_EQ(manager.apiKey(), secret);

    KeychainHelper fresh(&store);
    GeminiKeyManager other(&fresh);
    store.put(KeychainHelper::service, account, QByteArray("\xff\xfe", 2));
    EXPECT_EQ(other.apiKey(), "");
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
