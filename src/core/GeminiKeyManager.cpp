/*
 * Reads and writes one API key through a KeychainHelper, either the one given at construction or
 * the shared one. Reading tries the key store first and then an older user-defaults entry, which
 * it passes to save() to be moved over. Saving blank text deletes the key.
 */
#include "core/GeminiKeyManager.h"

#include "core/KeychainHelper.h"
#include "core/Logger.h"
#include "core/UserDefaults.h"

#include <QStringDecoder>

GeminiKeyManager &GeminiKeyManager::shared()
{
    static GeminiKeyManager manager;
    return manager;
}

GeminiKeyManager::GeminiKeyManager(KeychainHelper *keychain)
    : m_keychain(keychain)
{
}

KeychainHelper &GeminiKeyManager::keychain() const
{
    return m_keychain ? *m_keychain : KeychainHelper::shared();
}

QString GeminiKeyManager::apiKey()
{
    if (const auto data = keychain().load(keychainKey)) {
        QStringDecoder decoder(QStringDecoder::Utf8);
        // The decoder works lazily: hasError() says something only after this conversion to
        // QString has run.
        const QString text = QString(decoder.decode(*data)).trimmed();
        if (!decoder.hasError() && !text.isEmpty())
            return text;
    }
    const QString legacy = UserDefaults::standard().stringForKey(legacyDefaultsKey).trimmed();
    if (legacy.isEmpty())
        return {};
    // The result is not needed: if the store refuses, the old entry stays and the next call tries
    // again.
    save(legacy);
    return legacy;
}

bool GeminiKeyManager::save(const QString &key, QString *error)
{
    const QString trimmed = key.trimmed();
    QString reason;
    const bool ok = trimmed.isEmpty() ? keychain().remove(keychainKey, &reason)
                                      : keychain().save(trimmed.toUtf8(), keychainKey, &reason);
    if (!ok) {
        Logger::shared().log("KeyStore", LogLevel::error, QStringLiteral("❌ Could not update the API key in the key store: ") + reason);
        if (error)
            *error = reason;
        return false;
    }
    // Also after a deletion, or apiKey() would bring the old key back.
    UserDefaults::standard().removeObject(legacyDefaultsKey);
    return true;
}
