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
//
// A key store that refuses a call (the Secret Service's AccessDenied, none running, a keyring that
// stays locked) is not asked again at once: its refusal is remembered, and every read, write and
// removal answers with it, without asking, until the wait is over (firstRefusalWait, twice as long
// after each refusal that follows, at most longestRefusalWait), until askAgain() (a sign-in, a
// sign-out, a key the user saves) or until the next start. The log says so once per refusal, and
// once when the store answers again.
class KeychainHelper {
public:
    static inline const QString service = QStringLiteral("com.quovell.quovell");
    static inline const QString legacyService = QStringLiteral("com.quovell.vesk");
    static constexpr double firstRefusalWait = 30;
    static constexpr double longestRefusalWait = 30 * 60;

    static KeychainHelper &shared();
    // nullptr: KeyStore::shared() at the time of each call.
    explicit KeychainHelper(KeyStore *store = nullptr);

    // False (reason in *error) when the key store did not confirm the write; nothing is cached then.
    bool save(const QByteArray &data, const QString &account, QString *error = nullptr);
    // Nothing when there is no item, or (*failed set) when the store could not be asked.
    std::optional<QByteArray> load(const QString &account, bool *failed = nullptr);
    bool remove(const QString &account, QString *error = nullptr);
    // The user did something the store is needed for: a remembered refusal no longer holds the next
    // call back.
    void askAgain();
    // Forgets what this process has read, and any refusal (tests, and after the store was changed
    // elsewhere).
    void resetCache();

private:
    KeyStore &store() const;
    bool saveLocked(const QByteArray &data, const QString &account, QString *error);
    // With the mutex held: the remembered refusal's reason when it still holds calls back.
    std::optional<QString> heldBackLocked() const;
    void refusedLocked(const QString &reason);
    void answeredLocked();

    KeyStore *m_store;
    std::recursive_mutex m_mutex;
    QMap<QString, QByteArray> m_cache;
    QSet<QString> m_cacheLoaded;
    // The refusal remembered: why, and from when (the scheduler's uptime) the store is asked again.
    std::optional<QString> m_refusal;
    double m_askAgainAt = 0;
    double m_wait = 0;
};
