#pragma once

#include "platform/KeyStore.h"

// The freedesktop Secret Service (GNOME Keyring, KWallet) through libsecret's synchronous calls.
// Items carry the attributes "service" and "account" under the schema "com.quovell.KeyStore".
class SecretServiceKeyStore : public KeyStore {
public:
    ReadResult read(const QString &service, const QString &account) override;
    bool write(const QString &service, const QString &account, const QByteArray &data, QString *error) override;
    bool remove(const QString &service, const QString &account, QString *error) override;
};
