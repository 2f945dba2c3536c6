#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class KeychainHelper;
class SerialQueue;

// The user's own language-model API key, kept in the key store (never in the user defaults, never
// in a log line). Moves a key left in the older "pref_geminiApiKey" setting into the key store.
class GeminiKeyManager {
public:
    static inline const QString keychainKey = QStringLiteral("com.quovell.vesk.gemini_api_key");
    static inline const QString legacyDefaultsKey = QStringLiteral("pref_geminiApiKey");

    static GeminiKeyManager &shared();
    // nullptr: KeychainHelper::shared().
    explicit GeminiKeyManager(KeychainHelper *keychain = nullptr);

    // The trimmed key, or empty text when there is none or the key store refused (asked again once
    // the store's wait after a refusal is over). Reads the key store: not on the main thread.
    QString apiKey();
    // The key as this process last read or saved it, without touching the key store; nullopt before
    // the first read.
    std::optional<QString> cachedApiKey() const;
    // The cached key; without one, reads the store when off the main thread, and on the main thread
    // starts a read in the background and answers empty text.
    QString knownApiKey();
    // Reads the key store on the key manager's own thread; completion on the main thread.
    void loadApiKey(std::function<void(QString)> completion);
    // The user's key: blank text deletes it. The key store is asked even after it refused. False
    // (reason in *error) when it did not confirm; the old settings copy is removed only after it did.
    bool save(const QString &key, QString *error = nullptr);

private:
    KeychainHelper &keychain() const;
    // save() without asking a store that refused before the wait is over.
    bool store(const QString &key, QString *error);

    void remember(const QString &key);

    KeychainHelper *m_keychain;
    mutable std::mutex m_mutex;
    std::optional<QString> m_cached;
    std::shared_ptr<SerialQueue> m_queue;
};
