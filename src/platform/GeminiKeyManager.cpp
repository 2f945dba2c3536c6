/*
 * Serves one API key from three places: the copy in m_cached, the key store behind KeychainHelper,
 * and an older setting that is moved over when the store gives no usable key. apiKey and store do
 * the blocking work and update m_cached through remember; knownApiKey and loadApiKey let the main
 * thread get at the key without waiting for the store.
 */
#include "platform/GeminiKeyManager.h"

#include "platform/KeychainHelper.h"
#include "core/Logger.h"
#include "core/UserDefaults.h"
#include "core/Dispatch.h"

#include <QStringDecoder>

GeminiKeyManager &GeminiKeyManager::shared()
{
    static GeminiKeyManager manager;
    return manager;
}

GeminiKeyManager::GeminiKeyManager(KeychainHelper *keychain)
    : m_keychain(keychain)
    , m_queue(std::make_shared<SerialQueue>(QStringLiteral("com.quovell.gemini-key")))
{
}

void GeminiKeyManager::remember(const QString &key)
{
    std::lock_guard lock(m_mutex);
    m_cached = key;
}

std::optional<QString> GeminiKeyManager::cachedApiKey() const
{
    std::lock_guard lock(m_mutex);
    return m_cached;
}

QString GeminiKeyManager::knownApiKey()
{
    // An empty cached text counts as an answer too: the key is known to be absent, so no new read
    // starts.
    if (const auto key = cachedApiKey())
        return *key;
    if (!Dispatch::isMainThread())
        return apiKey();
    // The completion does nothing because the read is wanted for its effect on m_cached, which a
    // later call finds.
    loadApiKey([](const QString &) {});
    return {};
}

void GeminiKeyManager::loadApiKey(std::function<void(QString)> completion)
{
    m_queue->async([this, completion = std::move(completion)] {
        const QString key = apiKey();
        Dispatch::main([completion, key] { completion(key); });
    });
}

KeychainHelper &GeminiKeyManager::keychain() const
{
    return m_keychain ? *m_keychain : KeychainHelper::shared();
}

QString GeminiKeyManager::apiKey()
{
    bool failed = false;
    if (const auto data = keychain().load(keychainKey, &failed)) {
        QStringDecoder decoder(QStringDecoder::Utf8);
        // The conversion to QString is what runs the decoder, so hasError means something only
        // after this line. Blank or malformed bytes fall through to the older setting.
        const QString text = QString(decoder.decode(*data)).trimmed();
        if (!decoder.hasError() && !text.isEmpty()) {
            remember(text);
            return text;
        }
    }
    const QString legacy = UserDefaults::standard().stringForKey(legacyDefaultsKey).trimmed();
    if (legacy.isEmpty()) {
        // "No key" is known only from a store that answered: one that refused is asked again
        // after the wait the key store's wrapper keeps.
        if (!failed)
            remember(QString());
        return {};
    }
    // The result is not needed: after a refusal the key still works from memory, and the setting
    // stays for another try.
    store(legacy, nullptr);
    remember(legacy);
    return legacy;
}

bool GeminiKeyManager::save(const QString &key, QString *error)
{
    // The user gave the key: the key store is asked, whatever it answered before.
    keychain().askAgain();
    return store(key, error);
}

bool GeminiKeyManager::store(const QString &key, QString *error)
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
    // Left in place, the older setting would bring a deleted key back at the next apiKey call.
    UserDefaults::standard().removeObject(legacyDefaultsKey);
    remember(trimmed);
    return true;
}
