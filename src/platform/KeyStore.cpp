/*
 * Hands out the installed store, which its installer must keep alive, or else a
 * SecretServiceKeyStore built when first needed.
 */
#include "platform/KeyStore.h"

#include "platform/SecretServiceKeyStore.h"

#include <atomic>

namespace {
std::atomic<KeyStore *> installed{nullptr};
}

KeyStore &KeyStore::shared()
{
    if (KeyStore *s = installed.load())
        return *s;
    static SecretServiceKeyStore desktop;
    return desktop;
}

void KeyStore::setShared(KeyStore *store)
{
    installed.store(store);
}
