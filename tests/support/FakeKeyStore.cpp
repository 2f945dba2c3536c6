/*
 * Keeps items in a map under the pair of service and account, and lets a test refuse or stall
 * calls. One mutex guards the items, switches and log. Held reads and held writes wait on the same
 * condition variable, which gives up the mutex meanwhile, so the test can still inspect the store
 * and release them.
 */
#include "support/FakeKeyStore.h"

FakeKeyStore::FakeKeyStore()
{
    KeyStore::setShared(this);
}

FakeKeyStore::~FakeKeyStore()
{
    KeyStore::setShared(nullptr);
}

KeyStore::ReadResult FakeKeyStore::read(const QString &service, const QString &account)
{
    std::unique_lock lock(m_mutex);
    // Logged before the wait, so a test can see in calls() that a held read has arrived.
    m_calls.append("read " + service + " " + account);
    // Only the account is compared, whatever the service. After 60 s the read goes on even if its
    // account is still held.
    m_released.wait_for(lock, std::chrono::seconds(60), [&] { return !m_heldAccounts.contains(account); });
    // Checked after the wait, so a failure switched on during the hold applies to the waiting
    // read.
    if (m_failReads)
        return {Status::failed, {}, QStringLiteral("the key store is locked")};
    const auto it = m_items.constFind({service, account});
    if (it == m_items.constEnd())
        return {Status::notFound, {}, {}};
    return {Status::found, *it, {}};
}

bool FakeKeyStore::write(const QString &service, const QString &account, const QByteArray &data, QString *error)
{
    std::unique_lock lock(m_mutex);
    // This wait has no time limit: a held write returns only after releaseWrites().
    if (m_holdWrites) {
        ++m_heldWrites;
        m_released.wait(lock, [this] { return !m_holdWrites; });
        --m_heldWrites;
    }
    // Unlike a read, a held write enters the log only once released; until then heldWrites() shows
    // it.
    m_calls.append("write " + service + " " + account);
    if (m_failWrites) {
        if (error)
            *error = QStringLiteral("the key store refused the item");
        return false;
    }
    m_items.insert({service, account}, data);
    return true;
}

bool FakeKeyStore::remove(const QString &service, const QString &account, QString *error)
{
    std::lock_guard lock(m_mutex);
    m_calls.append("remove " + service + " " + account);
    if (m_failRemoves) {
        if (error)
            *error = QStringLiteral("the key store refused the removal");
        return false;
    }
    // Removing an item that does not exist also succeeds.
    m_items.remove({service, account});
    return true;
}

void FakeKeyStore::put(const QString &service, const QString &account, const QByteArray &data)
{
    std::lock_guard lock(m_mutex);
    m_items.insert({service, account}, data);
}

bool FakeKeyStore::contains(const QString &service, const QString &account) const
{
    std::lock_guard lock(m_mutex);
    return m_items.contains({service, account});
}

QByteArray FakeKeyStore::value(const QString &service, const QString &account) const
{
    std::lock_guard lock(m_mutex);
    return m_items.value({service, account});
}

void FakeKeyStore::setFailReads(bool fail)
{
    std::lock_guard lock(m_mutex);
    m_failReads = fail;
}

void FakeKeyStore::setFailWrites(bool fail)
{
    std::lock_guard lock(m_mutex);
    m_failWrites = fail;
}

void FakeKeyStore::setFailRemoves(bool fail)
{
    std::lock_guard lock(m_mutex);
    m_failRemoves = fail;
}

QStringList FakeKeyStore::calls() const
{
    std::lock_guard lock(m_mutex);
    return m_calls;
}

void FakeKeyStore::holdWrites()
{
    std::lock_guard lock(m_mutex);
    m_holdWrites = true;
}

void FakeKeyStore::releaseWrites()
{
    {
        std::lock_guard lock(m_mutex);
        m_holdWrites = false;
    }
    // Wakes every waiter, since reads and writes share the variable and a single wake-up could go
    // to one whose condition still holds it back.
    m_released.notify_all();
}

int FakeKeyStore::heldWrites() const
{
    std::lock_guard lock(m_mutex);
    return m_heldWrites;
}

void FakeKeyStore::holdReads(const QStringList &accounts)
{
    std::lock_guard lock(m_mutex);
    m_heldAccounts = accounts;
}

void FakeKeyStore::releaseReads()
{
    {
        std::lock_guard lock(m_mutex);
        m_heldAccounts.clear();
    }
    m_released.notify_all();
}
