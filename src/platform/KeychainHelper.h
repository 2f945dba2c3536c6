#pragma once

#include <QByteArray>
#include <QMap>
#include <QSet>
#include <QString>

#include <mutex>
#include <optional>

class KeyStore;

// Small byte values in the key store under the service "com.quovell.quovell", with a per-process
// cache and a one-way move of items from the older service "com.quovell.vesk".
class KeychainHelper {
public:
    static inline const QString service = QStringLiteral("com.quovell.quovell");
    static inline const QString legacyService = QStringLiteral("com.quovell.vesk");

    static KeychainHelper &shared();
    // nullptr: KeyStore::shared() at the time of each call.
    explicit KeychainHelper(KeyStore *store = nullptr);

    // False (reason in *error) when the key store did not confirm the write; nothing is cached then.
    bool save(const QByteArray &data, const QString &account, QString *error = nullptr);
    std::optional<QByteArray> load(const QString &account);
    bool remove(const QString &account, QString *error = nullptr);
    // Forgets what this process has read (tests, and after the store was changed elsewhere).
    void resetCache();

private:
    KeyStore &store() const;
    bool saveLocked(const QByteArray &data, const QString &account, QString *error);

    KeyStore *m_store;
    std::recursive_mutex m_mutex;
    QMap<QString, QByteArray> m_cache;
    QSet<QString> m_cacheLoaded;
};
