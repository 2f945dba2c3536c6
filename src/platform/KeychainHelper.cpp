#include "platform/KeychainHelper.h"

#include "platform/KeyStore.h"

KeychainHelper &KeychainHelper::shared()
{
    static KeychainHelper helper;
    return helper;
}

KeychainHelper::KeychainHelper(KeyStore *store)
    : m_store(store)
{
}

KeyStore &KeychainHelper::store() const
{
    return m_store ? *m_store : KeyStore::shared();
}

bool KeychainHelper::save(const QByteArray &data, const QString &account, QString *error)
{
    std::lock_guard lock(m_mutex);
    return saveLocked(data, account, error);
}

bool KeychainHelper::saveLocked(const QByteArray &data, const QString &account, QString *error)
{
    // Write first and clear the old name only once the new item is confirmed, so a failed write
    // never loses a key that was there.
    if (!store().write(service, account, data, error))
        return false;
    store().remove(legacyService, account, nullptr);
    m_cache.insert(account, data);
    m_cacheLoaded.insert(account);
    return true;
}

std::optional<QByteArray> KeychainHelper::load(const QString &account)
{
    std::lock_guard lock(m_mutex);
    if (m_cacheLoaded.contains(account)) {
        if (m_cache.contains(account))
            return m_cache.value(account);
        return std::nullopt;
    }
    bool failed = false;
    for (const QString &name : {service, legacyService}) {
        const KeyStore::ReadResult r = store().read(name, account);
        if (r.status == KeyStore::Status::failed) {
            failed = true;
            continue;
        }
        if (r.status != KeyStore::Status::found)
            continue;
        m_cache.insert(account, r.data);
        m_cacheLoaded.insert(account);
        if (name == legacyService)
            saveLocked(r.data, account, nullptr);
        return r.data;
    }
    // A store that could not be asked is asked again next time; a plain "not there" is remembered.
    if (!failed)
        m_cacheLoaded.insert(account);
    return std::nullopt;
}

bool KeychainHelper::remove(const QString &account, QString *error)
{
    std::lock_guard lock(m_mutex);
    m_cache.remove(account);
    m_cacheLoaded.remove(account);
    const bool current = store().remove(service, account, error);
    const bool legacy = store().remove(legacyService, account, current ? error : nullptr);
    return current && legacy;
}

void KeychainHelper::resetCache()
{
    std::lock_guard lock(m_mutex);
    m_cache.clear();
    m_cacheLoaded.clear();
}
