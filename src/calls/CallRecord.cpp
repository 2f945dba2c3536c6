/*
 * Turns the backend's call history JSON into records and back, and makes the display texts for a
 * record. decodeCallHistory walks the reply and hands each array element to CallRecord::fromJson,
 * which reads one member after another through the small read helpers. A failure travels up as
 * false or nullopt, while its reason goes through the error pointer and gains the name of the
 * array on the way. The formatting methods only read the stored fields.
 */
#include "calls/CallRecord.h"
#include "core/UserLocale.h"

#include "core/GraphemeText.h"
#include "core/Iso8601.h"

#include <QJsonArray>
#include <QLocale>

#include <cmath>

namespace {

// The result is false in every case, so a reader can set the reason and give up in one return
// statement; error may be null.
bool fail(QString *error, const QString &reason)
{
    if (error)
        *error = reason;
    return false;
}

bool readText(const QJsonObject &o, const char *key, QString &out, QString *error)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull())
        return fail(error, QStringLiteral("missing required member \"%1\"").arg(QLatin1String(key)));
    if (!v.isString())
        return fail(error, QStringLiteral("member \"%1\" is not text").arg(QLatin1String(key)));
    out = v.toString();
    return true;
}

bool readOptionalText(const QJsonObject &o, const char *key, std::optional<QString> &out, QString *error)
{
    const QJsonValue v = o.value(QLatin1String(key));
    // A missing member and a null one both leave out untouched and count as success; only a value
    // of another type fails.
    if (v.isUndefined() || v.isNull())
        return true;
    if (!v.isString())
        return fail(error, QStringLiteral("member \"%1\" is not text").arg(QLatin1String(key)));
    out = v.toString();
    return true;
}

bool readOptionalInteger(const QJsonObject &o, const char *key, std::optional<qint64> &out, QString *error)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull())
        return true;
    const double d = v.toDouble();
    if (!v.isDouble() || !std::isfinite(d) || d != std::trunc(d) || std::abs(d) > 9.2e18)
        return fail(error, QStringLiteral("member \"%1\" is not an integer").arg(QLatin1String(key)));
    // toInteger keeps the digits of a number parsed as an integer, which a double would round
    // above 2^53; the cast value is just the fallback.
    out = v.toInteger(qint64(d));
    return true;
}

void putOptional(QJsonObject &o, const char *key, const std::optional<QString> &value)
{
    if (value)
        o.insert(QLatin1String(key), *value);
}

} // namespace

std::optional<CallRecord> CallRecord::fromJson(const QJsonValue &value, QString *error)
{
    if (!value.isObject()) {
        fail(error, QStringLiteral("record is not an object"));
        return std::nullopt;
    }
    const QJsonObject o = value.toObject();
    CallRecord r;
    // The chain stops at the first member that fails, so *error names that one and no later reader
    // overwrites it.
    const bool ok = readText(o, "id", r.id, error) && readText(o, "roomName", r.roomName, error)
        && readText(o, "callerId", r.callerId, error) && readText(o, "callerName", r.callerName, error)
        && readText(o, "recipientId", r.recipientId, error) && readText(o, "status", r.status, error)
        && readText(o, "direction", r.direction, error) && readText(o, "createdAt", r.createdAt, error)
        && readOptionalText(o, "answeredAt", r.answeredAt, error) && readOptionalText(o, "endedAt", r.endedAt, error)
        && readOptionalText(o, "transcript", r.transcript, error) && readOptionalText(o, "summary", r.summary, error)
        && readOptionalInteger(o, "duration", r.duration, error) && readOptionalText(o, "userMood", r.userMood, error)
        && readOptionalText(o, "otherMood", r.otherMood, error)
        && readOptionalText(o, "userEmotion", r.userEmotion, error)
        && readOptionalText(o, "otherEmotion", r.otherEmotion, error);
    if (!ok)
        return std::nullopt;
    return r;
}

QJsonObject CallRecord::toJson() const
{
    QJsonObject o{{"id", id}, {"roomName", roomName}, {"callerId", callerId}, {"callerName", callerName},
        {"recipientId", recipientId}, {"status", status}, {"direction", direction}, {"createdAt", createdAt}};
    putOptional(o, "answeredAt", answeredAt);
    putOptional(o, "endedAt", endedAt);
    putOptional(o, "transcript", transcript);
    putOptional(o, "summary", summary);
    if (duration)
        o.insert("duration", *duration);
    putOptional(o, "userMood", userMood);
    putOptional(o, "otherMood", otherMood);
    putOptional(o, "userEmotion", userEmotion);
    putOptional(o, "otherEmotion", otherEmotion);
    return o;
}

QString CallRecord::displayName() const
{
    if (direction != QLatin1String("outgoing"))
        return callerName;
    const QStringList chars = GraphemeText::clusters(recipientId);
    // Ids are counted and cut in grapheme clusters, so a character made of several code units is
    // not split. An id of 20 is shown whole, while the 25 of "abcdefghijklmnopqrstuvwxy" become
    // "abcdef…vwxy". The "device_" prefix shortens an id of any length.
    if (!recipientId.startsWith(QLatin1String("device_")) && chars.size() < 21)
        return recipientId;
    return chars.mid(0, 6).join(QString()) + QChar(0x2026) + chars.mid(chars.size() - 4).join(QString());
}

QString CallRecord::formattedDate() const
{
    const auto date = Iso8601::parse(createdAt);
    if (!date)
        return createdAt;
    return UserLocale::locale().toString(date->toLocalTime(), QLocale::ShortFormat);
}

QString CallRecord::formattedDuration() const
{
    if (!duration || *duration < 1)
        return {};
    const qint64 d = *duration;
    // Integer division drops the rest: for 3725, 3725 / 3600 = 1 and 62 % 60 = 2 give "1h 2m",
    // without the 5 seconds.
    if (d >= 3600)
        return QStringLiteral("%1h %2m").arg(d / 3600).arg((d / 60) % 60);
    if (d >= 60)
        return QStringLiteral("%1m %2s").arg(d / 60).arg(d % 60);
    return QStringLiteral("%1s").arg(d);
}

std::optional<QList<CallRecord>> decodeCallHistory(const QJsonObject &reply, QString *error)
{
    QList<CallRecord> calls;
    for (auto it = reply.begin(); it != reply.end(); ++it) {
        if (!it.value().isArray()) {
            fail(error, QStringLiteral("member \"%1\" is not an array of call records").arg(it.key()));
            return std::nullopt;
        }
        // Each array is decoded, not just "calls", so one bad record under another key rejects the
        // whole reply. A reply without "calls" gives an empty list, not a failure.
        QList<CallRecord> records;
        for (const QJsonValue &element : it.value().toArray()) {
            QString why;
            auto record = CallRecord::fromJson(element, &why);
            if (!record) {
                fail(error, QStringLiteral("\"%1\": %2").arg(it.key(), why));
                return std::nullopt;
            }
            records.append(*record);
        }
        if (it.key() == QLatin1String("calls"))
            calls = records;
    }
    return calls;
}
