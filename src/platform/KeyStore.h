#pragma once

#include <QByteArray>
#include <QString>

// Small secrets (the language-model key) in the desktop's key store, one item per service and
// account. Every operation says whether it worked; there is no plaintext fallback.
class KeyStore {
public:
    enum class Status { found, notFound, failed };
    struct ReadResult {
        Status status = Status::notFound;
        QByteArray data;
        QString error; // when failed; never holds the secret
    };

    virtual ~KeyStore() = default;

    virtual ReadResult read(const QString &service, const QString &account) = 0;
    // Replaces the item. False (with the reason in *error) when the store did not take it.
    virtual bool write(const QString &service, const QString &account, const QByteArray &data, QString *error) = 0;
    // True also when there was no item.
    virtual bool remove(const QString &service, const QString &account, QString *error) = 0;

    static KeyStore &shared();
    // Replaces the shared store (tests); nullptr restores the Secret Service one.
    static void setShared(KeyStore *store);
};
