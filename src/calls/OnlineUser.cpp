/*
 * Converts online-user records to and from JSON and picks the name to show for a user. There are
 * two readers: fromListElement() is lenient with the backend's list and drops optional members of
 * the wrong type, while fromJson() accepts only the form that toJson() writes and refuses the
 * record otherwise. fromJson() does its strict checks first and then lets fromListElement() fill
 * in the fields.
 */
#include "calls/OnlineUser.h"

#include "core/GraphemeText.h"

#include <QJsonValue>

#include <cmath>
#include <limits>

namespace {

// A missing member, null or a number gives no text; an empty string counts as present.
std::optional<QString> optionalText(const QJsonValue &v)
{
    return v.isString() ? std::optional<QString>(v.toString()) : std::nullopt;
}

// A JSON number that is a whole value in range; anything else is not an integer.
std::optional<qint64> integer(const QJsonValue &v)
{
    if (!v.isDouble())
        return std::nullopt;
    const double d = v.toDouble();
    // The bounds lie just inside the qint64 range, about 9.223e18, so the cast below cannot
    // overflow. 3.0 passes, 1.5 does not.
    if (!std::isfinite(d) || d != std::trunc(d) || d < -9.2e18 || d > 9.2e18)
        return std::nullopt;
    // Reads the stored integer itself, since a double is no longer exact above 2^53; the cast
    // value is only the fallback.
    return v.toInteger(qint64(d));
}

// First letter of each blank-separated word upper case, the rest lower case.
QString capitalised(const QString &text)
{
    QString out = text.toLower();
    bool wordStart = true;
    for (int i = 0; i < out.size(); ++i) {
        const QChar c = out.at(i);
        if (c.isSpace()) {
            wordStart = true;
        } else if (wordStart) {
            // A character outside the basic plane takes two QChars, which must be converted
            // together.
            if (c.isHighSurrogate() && i + 1 < out.size()) {
                const QString upper = QString(out.mid(i, 2)).toUpper();
                out.replace(i, 2, upper);
                i += int(upper.size()) - 1;
            } else {
                const QString upper = QString(c).toUpper();
                out.replace(i, 1, upper);
                // Upper case can be longer than the original: "ß" becomes "SS", and the index
                // moves on past both letters.
                i += int(upper.size()) - 1;
            }
            wordStart = false;
        }
    }
    return out;
}

} // namespace

QString OnlineUser::displayName() const
{
    if (userName && !userName->isEmpty())
        return *userName;
    if (userEmail && !userEmail->isEmpty()) {
        // A local part "jane.doe" becomes "Jane.doe". Text made only of @ signs leaves no piece
        // and falls through to the device id.
        const QStringList pieces = userEmail->split(QLatin1Char('@'), Qt::SkipEmptyParts);
        if (!pieces.isEmpty())
            return capitalised(pieces.first());
    }
    const QStringList clusters = GraphemeText::clusters(deviceId);
    // Up to 12 characters are shown whole; the 13 of "abcdefghijklm" become "abcdef…jklm".
    if (clusters.size() < 13)
        return deviceId;
    return clusters.mid(0, 6).join(QString()) + QChar(0x2026) + clusters.mid(clusters.size() - 4).join(QString());
}

std::optional<OnlineUser> OnlineUser::fromListElement(const QJsonObject &object)
{
    const QJsonValue deviceId = object.value("deviceId");
    const QJsonValue userId = object.value("userId");
    if (!deviceId.isString() || !userId.isString())
        return std::nullopt;
    OnlineUser user;
    user.deviceId = deviceId.toString();
    user.userId = userId.toString();
    user.userName = optionalText(object.value("userName"));
    user.userEmail = optionalText(object.value("userEmail"));
    // A missing or fractional time stamp becomes 0 and does not cost the user their place in the
    // list.
    user.lastSeen = integer(object.value("lastSeen")).value_or(0);
    return user;
}

QJsonObject OnlineUser::toJson() const
{
    QJsonObject o{{"deviceId", deviceId}, {"userId", userId}, {"lastSeen", lastSeen}};
    if (userName)
        o.insert("userName", *userName);
    if (userEmail)
        o.insert("userEmail", *userEmail);
    return o;
}

std::optional<OnlineUser> OnlineUser::fromJson(const QJsonObject &object)
{
    // The record's own form is strict: every member present has its declared type.
    const std::optional<qint64> lastSeen = integer(object.value("lastSeen"));
    if (!object.value("deviceId").isString() || !object.value("userId").isString() || !lastSeen)
        return std::nullopt;
    for (const char *key : {"userName", "userEmail"}) {
        const QJsonValue v = object.value(QLatin1String(key));
        // An optional name may be missing or null, but a value of another type refuses the whole
        // record.
        if (!v.isUndefined() && !v.isNull() && !v.isString())
            return std::nullopt;
    }
    // Always holds a user here, because both ids were checked above.
    std::optional<OnlineUser> user = fromListElement(object);
    user->lastSeen = *lastSeen;
    return user;
}
