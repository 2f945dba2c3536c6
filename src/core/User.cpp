/*
 * Converts the account to and from a flat JSON object; both directions must use the same five
 * keys.
 */
#include "core/User.h"

QJsonObject User::toJson() const
{
    return QJsonObject{{"localId", localId}, {"email", email}, {"idToken", idToken}, {"refreshToken", refreshToken},
        {"expiresIn", expiresIn}};
}

std::optional<User> User::fromJson(const QJsonObject &json, QString *error)
{
    User user;
    // Pointers into the local user let one loop check and fill the fields. The first bad key ends
    // it, so a partly filled user is never returned.
    const std::pair<const char *, QString *> fields[] = {{"localId", &user.localId}, {"email", &user.email},
        {"idToken", &user.idToken}, {"refreshToken", &user.refreshToken}, {"expiresIn", &user.expiresIn}};
    for (const auto &[key, target] : fields) {
        const QJsonValue v = json.value(QLatin1String(key));
        if (!v.isString()) {
            // A JSON null is present but not a string, so it gets the second message.
            if (error)
                *error = v.isUndefined() ? QStringLiteral("Missing key \"%1\"").arg(key)
                                         : QStringLiteral("Key \"%1\" is not a string").arg(key);
            return std::nullopt;
        }
        *target = v.toString();
    }
    return user;
}
