/*
 * Puts a cache and a growing pause between callers and the key store. Saving, loading and removing
 * hold one mutex through the store call, so they run one at a time. A load tries the cache, then a
 * remembered refusal, and only then the store; the other two check the refusal before asking. What
 * the store answers goes to refusedLocked or answeredLocked, which lengthen or end the pause.
 */
#include "platform/KeychainHelper.h"

#include "platform/KeyStore.h"

#include "core/Logger.h"
#include "core/Scheduler.h"

#include <algorithm>

namespace {
const QString kLogSource = QStringLiteral("KeyStore");

// Words a wait for the log: 30 gives "30 s", 120 gives "2 minutes".
QString inSeconds(double seconds)
{
    return seconds >= 120 ? QStringLiteral("%1 minutes").arg(qRound(seconds / 60))
                          : QStringLiteral("%1 s").arg(qRound(seconds));
}
} // namespace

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

// Once the wait is over the refusal stays in m_refusal but no longer blocks, so the next call
// reaches the store and its outcome settles the matter.
std::optional<QString> KeychainHelper::heldBackLocked() const
{
    if (m_refusal && Scheduler::shared().uptime() < m_askAgainAt)
        return m_refusal;
    return std::nullopt;
}

void KeychainHelper::refusedLocked(const QString &reason)
{
    // Taken before m_refusal is set below, so that only the first refusal in a row is logged.
    const bool first = !m_refusal;
    // Refusals in a row wait 30, 60, 120, 240, 480 and 960 seconds, then 1800, because 1920 is
    // over the limit.
    m_wait = m_wait <= 0 ? firstRefusalWait : std::min(m_wait * 2, longestRefusalWait);
    m_refusal = reason.isEmpty() ? QStringLiteral("the key store did not answer") : reason;
    m_askAgainAt = Scheduler::shared().uptime() + m_wait;
    if (first)
        Logger::shared().log(kLogSource, LogLevel::warning,
            QStringLiteral("🔒 The key store refused (%1): it is asked again at the next start, at a sign-in, "
                           "when a key is saved, or in %2, and after a longer wait each time it refuses again")
                .arg(*m_refusal, inSeconds(m_wait)));
}

void KeychainHelper::answeredLocked()
{
    if (!m_refusal)
        return;
    m_refusal.reset();
    m_wait = 0;
    Logger::shared().log(kLogSource, LogLevel::info, QStringLiteral("🔓 The key store answers again"));
}

void KeychainHelper::askAgain()
{
    // m_refusal is kept on purpose: a success still logs the recovery, and another refusal is not
    // logged as a first one.
    std::lock_guard lock(m_mutex);
    m_askAgainAt = 0;
    // A refusal after this starts the waits over.
    m_wait = 0;
}

bool KeychainHelper::save(const QByteArray &data, const QString &account, QString *error)
{
    std::lock_guard lock(m_mutex);
    return saveLocked(data, account, error);
}

bool KeychainHelper::saveLocked(const QByteArray &data, const QString &account, QString *error)
{
    if (const auto refusal = heldBackLocked()) {
        if (error)
            *error = *refusal;
        return false;
    }
    // Write first and clear the old name only once the new item is confirmed, so a failed write
    // never loses a key that was there.
    QString reason;
    if (!store().write(service, account, data, &reason)) {
        refusedLocked(reason);
        if (error)
            *error = reason;
        return false;
    }
    answeredLocked();
    // The outcome can be ignored, since load reads the newer name first and a leftover older item
    // stays hidden behind it.
    store().remove(legacyService, account, nullptr);
    m_cache.insert(account, data);
    m_cacheLoaded.insert(account);
    return true;
}

std::optional<QByteArray> KeychainHelper::load(const QString &account, bool *failed)
{
    std::lock_guard lock(m_mutex);
    if (failed)
        *failed = false;
    // An account in m_cacheLoaded but not in m_cache is known to have no item, which saves asking
    // the store again.
    if (m_cacheLoaded.contains(account)) {
        if (m_cache.contains(account))
            return m_cache.value(account);
        return std::nullopt;
    }
    if (heldBackLocked()) {
        if (failed)
            *failed = true;
        return std::nullopt;
    }
    for (const QString &name : {service, legacyService}) {
        const KeyStore::ReadResult r = store().read(name, account);
        if (r.status == KeyStore::Status::failed) {
            // Asked again once the wait is over; the older name waits with it.
            refusedLocked(r.error);
            if (failed)
                *failed = true;
            return std::nullopt;
        }
        answeredLocked();
        if (r.status != KeyStore::Status::found)
            continue;
        // Cached before the move, so the key is served even when saveLocked cannot write it under
        // the newer name; the older item then remains.
        m_cache.insert(account, r.data);
        m_cacheLoaded.insert(account);
        if (name == legacyService)
            saveLocked(r.data, account, nullptr);
        return r.data;
    }
    // A plain "not there" is remembered.
    m_cacheLoaded.insert(account);
    return std::nullopt;
}

bool KeychainHelper::remove(const QString &account, QString *error)
{
    std::lock_guard lock(m_mutex);
    // Forgotten before the store is asked, so that after a failed removal the next load reads what
    // the store really holds.
    m_cache.remove(account);
    m_cacheLoaded.remove(account);
    if (const auto refusal = heldBackLocked()) {
        if (error)
            *error = *refusal;
        return false;
    }
    QString reason;
    if (!store().remove(service, account, &reason)) {
        refusedLocked(reason);
        if (error)
            *error = reason;
        return false;
    }
    answeredLocked();
    // The older name must go too, or the next load would find the item there and move it back
    // under the newer one.
    if (!store().remove(legacyService, account, &reason)) {
        refusedLocked(reason);
        if (error)
            *error = reason;
        return false;
    }
    return true;
}

void KeychainHelper::resetCache()
{
    std::lock_guard lock(m_mutex);
    m_cache.clear();
    m_cacheLoaded.clear();
    m_refusal.reset();
    m_askAgainAt = 0;
    m_wait = 0;
}
