/*
 * Checks a strict reader and a writer for internet date-times. Reading is split in two: one parser
 * accepts only text with fractional seconds, the other only text without, and a combined parser
 * accepts either. Each table row therefore states up to two expected instants, and all three
 * parsers run on it. Writing is checked from zoned times to UTC text, which is then fed back to
 * the parser for whole seconds.
 */
#include "core/Iso8601.h"

#include <QTimeZone>

#include <gtest/gtest.h>

TEST(Iso8601, ReadsOnlyInternetDateTimes)
{
    // No row fills both result columns, since a text either has a fraction or has none; rejected
    // texts leave both empty.
    struct Case {
        const char *text;
        const char *withFraction;    // UTC ISO form with ms, or "" for none
        const char *withoutFraction; // likewise
    };
    // Offsets are subtracted to reach UTC: 12:15:20+02:00 becomes 10:15:20Z, and
    // 05:45:20.250-04:30 becomes 10:15:20.250Z. Fraction digits past the third are cut, so .123456
    // gives .123.
    const Case cases[] = {
        {"2025-03-05T10:15:20Z", "", "2025-03-05T10:15:20.000Z"},
        {"2025-03-05T10:15:20.123Z", "2025-03-05T10:15:20.123Z", ""},
        {"2025-03-05T10:15:20.5Z", "2025-03-05T10:15:20.500Z", ""},
        {"2025-03-05T10:15:20.123456Z", "2025-03-05T10:15:20.123Z", ""},
        {"2025-03-05T12:15:20+02:00", "", "2025-03-05T10:15:20.000Z"},
        {"2025-03-05T05:45:20.250-04:30", "2025-03-05T10:15:20.250Z", ""},
        {"2025-03-05T00:30:00+01:00", "", "2025-03-04T23:30:00.000Z"},
        // Not internet date-times.
        {"2025-03-05 10:15:20Z", "", ""},     // blank instead of T
        {"2025-03-05T10:15:20", "", ""},      // no zone
        {"2025-03-05T10:15:20.123", "", ""},  // no zone
        {"1741169720", "", ""},               // a number
        {"2025-03-05", "", ""},
        {"2025-03-05t10:15:20z", "", ""},
        {"2025-02-30T10:15:20Z", "", ""},     // no such day
        {"2025-03-05T24:00:00Z", "", ""},
        {"2025-03-05T10:15:20+0200", "", ""},
        {"2025-03-05T10:15:20.Z", "", ""},
        {" 2025-03-05T10:15:20Z", "", ""},
        {"2025-03-05T10:15:20Z ", "", ""},
        {"2025-03-05T10:15:20Z\n", "", ""},       // a line break after the zone
        {"2025-03-05T10:15:20.123Z\n", "", ""},
        {"2025-03-05T10:15:20.1234567890123Z", "2025-03-05T10:15:20.123Z", ""},
        {"2025-03-05T10:15:60Z", "", ""},
        {"2025-03-05T10:15:20+24:00", "", ""},
        {"2025-03-05T10:15:20+02:60", "", ""},
        {"2025-03-05T10:15:20-02", "", ""},
        {"2025-3-05T10:15:20Z", "", ""},
        {"٢٠٢٥-03-05T10:15:20Z", "", ""},     // other digits
        {"", "", ""},
    };
    // Turns "no value" into an empty string, so that accepted and rejected texts can be compared
    // with the table in the same way.
    auto form = [](const std::optional<QDateTime> &d) {
        return d ? d->toUTC().toString(Qt::ISODateWithMs).toStdString() : std::string();
    };
    for (const Case &c : cases) {
        // Decoded as UTF-8 because one row holds digits from another script, which must not pass
        // as ASCII digits.
        const QString text = QString::fromUtf8(c.text);
        EXPECT_EQ(form(Iso8601::parseWithFraction(text)), c.withFraction) << c.text;
        EXPECT_EQ(form(Iso8601::parseWithoutFraction(text)), c.withoutFraction) << c.text;
        // Tests the first character: an empty fraction column means the other column holds the
        // expected result, or is empty too.
        const std::string either = *c.withFraction ? c.withFraction : c.withoutFraction;
        EXPECT_EQ(form(Iso8601::parse(text)), either) << c.text;
    }
}

TEST(Iso8601, FormatsTheInstantInUtcWithWholeSecondsAndZ)
{
    // A zone with summer time, so the offset depends on the date: one hour in March, two in July.
    // That moves 00:30 on 1 July to 22:30 on 30 June. The 999 milliseconds in the first row are
    // dropped, not rounded up to the next second.
    const QTimeZone berlin("Europe/Berlin");
    const struct {
        QDateTime instant;
        const char *text;
    } cases[] = {
        {QDateTime(QDate(2025, 3, 5), QTime(15, 0, 0, 999), berlin), "2025-03-05T14:00:00Z"},
        {QDateTime(QDate(2025, 7, 1), QTime(0, 30), berlin), "2025-06-30T22:30:00Z"},  // summer time, day before
        {QDateTime(QDate(2025, 3, 5), QTime(14, 0, 7), Qt::UTC), "2025-03-05T14:00:07Z"},
        {QDateTime(), ""},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(Iso8601::formatUTC(c.instant).toStdString(), c.text);
        // The invalid date formats to an empty string, which cannot be parsed back, so the round
        // trip is skipped for it.
        if (*c.text) {
            EXPECT_TRUE(Iso8601::parseWithoutFraction(Iso8601::formatUTC(c.instant)));
        }
    }
}
