/*
 * Checks how a call record is shown to the user and carried as JSON, and how call statuses map to
 * their raw texts. The display tests set one or two fields of a record, call the formatter and
 * compare its text. The encoding test goes all the way round, from a record to a JSON object and
 * back to an equal record.
 */
#include "calls/CallRecord.h"
#include "core/UserLocale.h"
#include "calls/CallStatus.h"

#include <gtest/gtest.h>

#include <QLocale>
#include <QTimeZone>

namespace {

CallRecord outgoingTo(const QString &recipient)
{
    CallRecord r;
    r.callerName = "Ann";
    r.recipientId = recipient;
    r.direction = "outgoing";
    return r;
}

} // namespace

TEST(CallRecord, FormattedDuration)
{
    // From an hour up the seconds are cut off: 3725 s is 1 h 2 min 5 s and reads "1h 2m". Hours do
    // not roll over into days, so 90061 s reads "25h 1m".
    const std::pair<std::optional<qint64>, QString> cases[] = {
        {std::nullopt, ""}, {0, ""}, {-5, ""}, {1, "1s"}, {45, "45s"}, {59, "59s"}, {60, "1m 0s"}, {90, "1m 30s"},
        {3599, "59m 59s"}, {3600, "1h 0m"}, {3725, "1h 2m"}, {90061, "25h 1m"},
    };
    for (const auto &[duration, text] : cases) {
        CallRecord r;
        r.duration = duration;
        EXPECT_EQ(r.formattedDuration(), text) << duration.value_or(-1);
    }
}

TEST(CallRecord, DisplayName)
{
    // Twenty characters are still shown whole, while 21 are cut to the first six and the last
    // four. The device prefix brings the short form even to the nine characters of "device_ab".
    const std::pair<QString, QString> outgoing[] = {
        {"bob", "bob"},
        {"twenty-chars-exactly", "twenty-chars-exactly"},
        {"twenty-one-characters", "twenty…ters"},
        {"device_0123456789abcdef", "device…cdef"},
        {"device_ab", "device…e_ab"},
    };
    for (const auto &[recipient, shown] : outgoing)
        EXPECT_EQ(outgoingTo(recipient).displayName(), shown) << recipient.toStdString();
    CallRecord incoming = outgoingTo("device_0123456789abcdef");
    // The direction is compared with its case, so "Outgoing" is treated like an incoming call and
    // shows the caller.
    for (const QString direction : {"incoming", "Outgoing", ""}) {
        incoming.direction = direction;
        EXPECT_EQ(incoming.displayName(), "Ann") << direction.toStdString();
    }
}

// A strict internet date-time, with or without a fraction of a second (the backend writes
// milliseconds), is a local date; anything else is shown as it came.
TEST(CallRecord, FormattedDateNeedsAStrictDateTime)
{
    CallRecord r;
    // 11:30 at +02:00 is 09:30 UTC as well, and the short format drops the 250 ms, so the three
    // inputs share one expected text.
    const QDateTime when(QDate(2025, 3, 1), QTime(9, 30), Qt::UTC);
    for (const QString parsed : {"2025-03-01T09:30:00Z", "2025-03-01T11:30:00+02:00", "2025-03-01T09:30:00.250Z"}) {
        r.createdAt = parsed;
        EXPECT_EQ(r.formattedDate(), UserLocale::locale().toString(when.toLocalTime(), QLocale::ShortFormat))
            << parsed.toStdString();
    }
    for (const QString unchanged : {"2025-03-01T09:30:00", "2025-03-01 09:30:00Z", "2025-03-01T09:30:00.Z", "yesterday", ""}) {
        r.createdAt = unchanged;
        EXPECT_EQ(r.formattedDate(), unchanged) << unchanged.toStdString();
    }
}

TEST(CallRecord, EncodesWithoutAbsentMembersAndDecodesBack)
{
    CallRecord r = outgoingTo("bob");
    r.id = "c1";
    r.roomName = "room";
    r.callerId = "device_a";
    r.status = "completed";
    r.createdAt = "2025-03-01T09:30:00Z";
    r.duration = 42;
    r.otherMood = "calm";
    const QJsonObject json = r.toJson();
    EXPECT_FALSE(json.contains("summary"));
    EXPECT_EQ(json.value("duration"), QJsonValue(42));
    EXPECT_EQ(CallRecord::fromJson(json), std::optional<CallRecord>(r));
}

TEST(CallStatus, RawValuesMatchExactly)
{
    for (CallStatus s : {CallStatus::idle, CallStatus::ringing, CallStatus::connecting, CallStatus::connected,
             CallStatus::ended, CallStatus::declined, CallStatus::failed})
        EXPECT_EQ(callStatusFromRawValue(callStatusRawValue(s)), s);
    EXPECT_EQ(callStatusRawValue(CallStatus::declined), "declined");
    EXPECT_FALSE(callStatusFromRawValue("Idle"));
    EXPECT_FALSE(callStatusFromRawValue(""));
}
