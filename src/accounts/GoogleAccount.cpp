/*
 * Converts a linked account to compact JSON bytes and back, where reading discards the whole
 * account over a single wrong type instead of returning it partly filled.
 */
#include "accounts/GoogleAccount.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTimeZone>

QJsonObject GoogleAccount::toJson() const
{
    // Seconds since the reference date, with milliseconds as the fraction: one minute past
    // 2001-01-01 UTC is 978307260000 ms and is stored as 60.0.
    QJsonObject json{{"email", email},
        {"linkedAt", double(linkedAt.toMSecsSinceEpoch()) / 1000.0 - double(referenceDateOffset)},
        {"enabledScopes", QJsonArray::fromStringList(enabledScopes)}};
    if (name)
        json.insert("name", *name);
    if (picture)
        json.insert("picture", *picture);
    return json;
}

std::optional<GoogleAccount> GoogleAccount::fromJson(const QJsonObject &json)
{
    if (!json.value("email").isString() || !json.value("linkedAt").isDouble() || !json.value("enabledScopes").isArray())
        return std::nullopt;
    GoogleAccount account;
    account.email = json.value("email").toString();
    // A missing optional key leaves its field unset, whereas an explicit null is not a string and
    // rejects the account.
    for (const auto &[key, target] : {std::pair{"name", &account.name}, std::pair{"picture", &account.picture}}) {
        const QJsonValue v = json.value(QLatin1String(key));
        if (v.isUndefined())
            continue;
        if (!v.isString())
            return std::nullopt;
        *target = v.toString();
    }
    const double seconds = json.value("linkedAt").toDouble() + double(referenceDateOffset);
    account.linkedAt = QDateTime::fromMSecsSinceEpoch(qint64(seconds * 1000.0), Qt::UTC);
    for (const QJsonValue &v : json.value("enabledScopes").toArray()) {
        if (!v.isString())
            return std::nullopt;
        account.enabledScopes << v.toString();
    }
    return account;
}

QByteArray GoogleAccount::encoded() const
{
    return QJsonDocument(toJson()).toJson(QJsonDocument::Compact);
}

std::optional<GoogleAccount> GoogleAccount::decode(const QByteArray &bytes)
{
    // Empty or malformed bytes give a null document, which is no object either, so they also end
    // as none.
    const QJsonDocument doc = QJsonDocument::fromJson(bytes);
    if (!doc.isObject())
        return std::nullopt;
    return fromJson(doc.object());
}
