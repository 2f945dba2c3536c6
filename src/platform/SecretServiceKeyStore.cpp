/*
 * Keeps secrets in the desktop's Secret Service through libsecret, each found by its service and
 * account attributes. The three operations share one schema and block the calling thread until the
 * service answers. Errors from the library pass through takeError(), which turns them into text
 * and frees them.
 */
#include "platform/SecretServiceKeyStore.h"

// libsecret's headers use "signals" as an identifier, which Qt defines as a macro.
#undef signals
#include <libsecret/secret.h>
// Put back so that Qt's signals keyword works again below.
#define signals Q_SIGNALS

namespace {
const SecretSchema *schema()
{
    // Lookups match the schema name as well as the attributes, so changing either hides entries
    // already stored. The null name ends the attribute list.
    static const SecretSchema s = {"com.quovell.KeyStore", SECRET_SCHEMA_NONE,
        {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING}, {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    return &s;
}

// Takes ownership: the error must not be used afterwards. Null gives a general message.
QString takeError(GError *error)
{
    const QString text = error ? QString::fromUtf8(error->message) : QStringLiteral("unknown key store error");
    if (error)
        g_error_free(error);
    return text;
}
} // namespace

KeyStore::ReadResult SecretServiceKeyStore::read(const QString &service, const QString &account)
{
    GError *error = nullptr;
    // Named variables keep the UTF-8 buffers alive while the library reads their raw pointers.
    const QByteArray s = service.toUtf8(), a = account.toUtf8();
    SecretValue *value = secret_password_lookup_binary_sync(schema(), nullptr, &error, "service", s.constData(),
        "account", a.constData(), nullptr);
    // Checked before the value, because a null value alone also means that no entry exists.
    if (error)
        return {Status::failed, {}, takeError(error)};
    if (!value)
        return {Status::notFound, {}, {}};
    gsize length = 0;
    const gchar *bytes = secret_value_get(value, &length);
    // The bytes belong to value, so they are copied before it is released. The explicit length
    // keeps zero bytes inside a secret.
    ReadResult result{Status::found, QByteArray(bytes, qsizetype(length)), {}};
    secret_value_unref(value);
    return result;
}

bool SecretServiceKeyStore::write(const QString &service, const QString &account, const QByteArray &data, QString *error)
{
    GError *gerror = nullptr;
    const QByteArray s = service.toUtf8(), a = account.toUtf8();
    const QByteArray label = "Quovell: " + a;
    SecretValue *value = secret_value_new(data.constData(), data.size(), "application/octet-stream");
    // An entry with the same service and account is replaced. The label is only for display and
    // takes no part in lookups.
    const gboolean ok = secret_password_store_binary_sync(schema(), SECRET_COLLECTION_DEFAULT, label.constData(), value,
        nullptr, &gerror, "service", s.constData(), "account", a.constData(), nullptr);
    secret_value_unref(value);
    if (ok && !gerror)
        return true;
    const QString reason = takeError(gerror);
    if (error)
        *error = reason;
    return false;
}

bool SecretServiceKeyStore::remove(const QString &service, const QString &account, QString *error)
{
    GError *gerror = nullptr;
    const QByteArray s = service.toUtf8(), a = account.toUtf8();
    // The return value is ignored because false without an error means nothing matched; removing
    // an absent entry thus counts as success.
    secret_password_clear_sync(schema(), nullptr, &gerror, "service", s.constData(), "account", a.constData(), nullptr);
    if (!gerror)
        return true;
    const QString reason = takeError(gerror);
    if (error)
        *error = reason;
    return false;
}
