#pragma once

#include "platform/KeyStore.h"

#include <QList>
#include <QMap>
#include <QPair>

#include <condition_variable>
#include <mutex>

// An in-memory key store that records calls and fails on request. Installs itself as
// KeyStore::shared() for its lifetime.
class FakeKeyStore : public KeyStore {
public:
    FakeKeyStore();
    ~FakeKeyStore() override;

    ReadResult read(const QString &service, const QString &account) override;
    bool write(const QString &service, const QString &account, const QByteArray &data, QString *error) override;
    bool remove(const QString &service, const QString &account, QString *error) override;

    // Direct access, bypassing the failure switches and the call log.
    void put(const QString &service, const QString &account, const QByteArray &data);
    bool contains(const QString &service, const QString &account) const;
    QByteArray value(const QString &service, const QString &account) const;

    void setFailReads(bool fail);
    void setFailWrites(bool fail);
    void setFailRemoves(bool fail);
    // Writes wait (as behind a desktop unlock prompt) until released; heldWrites() counts the waiting ones.
    void holdWrites();
    void releaseWrites();
    int heldWrites() const;
    // Reads of these accounts wait (recorded, on the reading thread) until they are let go, as a
    // store that answers late; at most 60 s.
    void holdReads(const QStringList &accounts);
    void releaseReads();
    // "read service account", "write service account", "remove service account", in order.
    QStringList calls() const;

private:
    using Key = QPair<QString, QString>;
    mutable std::mutex m_mutex;
    QMap<Key, QByteArray> m_items;
    bool m_failReads = false;
    bool m_failWrites = false;
    bool m_failRemoves = false;
    bool m_holdWrites = false;
    int m_heldWrites = 0;
    QStringList m_heldAccounts;
    std::condition_variable m_released;
    QStringList m_calls;
};
