#pragma once

#include <QString>

class KeychainHelper;

// The user's own language-model API key, kept in the key store (never in the user defaults, never
// in a log line). Moves a key left in the older "pref_geminiApiKey" setting into the key store.
class GeminiKeyManager {
public:
    static inline const QString keychainKey = QStringLiteral("com.quovell.vesk.gemini_api_key");
    static inline const QString legacyDefaultsKey = QStringLiteral("pref_geminiApiKey");

    static GeminiKeyManager &shared();
    // nullptr: KeychainHelper::shared().
    explicit GeminiKeyManager(KeychainHelper *keychain = nullptr);

    // The trimmed key, or empty text when there is none.
    QString apiKey();
    // Blank text deletes the key. False (reason in *error) when the key store did not confirm;
    // the old settings copy is removed only after it did.
    bool save(const QString &key, QString *error = nullptr);

private:
    KeychainHelper &keychain() const;

    KeychainHelper *m_keychain;
};
