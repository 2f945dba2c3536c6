/*
 * Checks how a VoiceNote is read from JSON, written back, and described by its age. fromJson is
 * strict: a wrongly typed optional field rejects the record, while fromBackend treats such a field
 * as absent. toJsonArray and fromJsonArray carry several notes at once, and one bad element makes
 * the reading fail as a whole. The age texts depend on the process-wide default locale, so those
 * tests set it and put the old one back.
 */
#include "notes/VoiceNote.h"

#include <QJsonDocument>
#include <QLocale>
#include <gtest/gtest.h>

namespace {
// A literal that fails to parse gives an empty object here, so a typo in a test row shows up as
// missing keys rather than as a parse error.
QJsonObject obj(const char *json)
{
    return QJsonDocument::fromJson(json).object();
}

// Pins the locale for the relative-time texts.
struct EnglishLocale {
    // A default-constructed QLocale copies the current default, so previous must be filled before
    // the body replaces it; the destructor then hands it back to later tests.
    EnglishLocale() : previous(QLocale()) { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    ~EnglishLocale() { QLocale::setDefault(previous); }
    QLocale previous;
};
} // namespace

TEST(VoiceNote, CacheFormReadsRequiredAndOptionalKeys)
{
    // Null counts as absent for the two optional keys but rejects the note when content holds it,
    // and an unknown key such as x is ignored. The last two fields go unread where ok is false.
    struct Case {
        const char *json;
        bool ok;
        std::optional<QString> transcript;
        std::optional<QString> updatedAt;
    } cases[] = {
        {R"({"id":"a","content":"c","createdAt":"t"})", true, {}, {}},
        {R"({"id":"a","content":"c","createdAt":"t","transcript":"tr","updatedAt":"u","x":1})", true, "tr", "u"},
        {R"({"id":"a","content":"c","createdAt":"t","transcript":null,"updatedAt":null})", true, {}, {}},
        {R"({"id":"a","content":"c","createdAt":"t","transcript":5})", false, {}, {}},
        {R"({"id":"a","content":"c","createdAt":"t","updatedAt":true})", false, {}, {}},
        {R"({"content":"c","createdAt":"t"})", false, {}, {}},
        {R"({"id":7,"content":"c","createdAt":"t"})", false, {}, {}},
        {R"({"id":"a","content":null,"createdAt":"t"})", false, {}, {}},
        {R"({"id":"a","content":"c"})", false, {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.json);
        const auto note = VoiceNote::fromJson(obj(c.json));
        ASSERT_EQ(note.has_value(), c.ok);
        if (!note)
            continue;
        EXPECT_EQ(note->id, "a");
        EXPECT_EQ(note->transcript, c.transcript);
        EXPECT_EQ(note->updatedAt, c.updatedAt);
    }
}

TEST(VoiceNote, WritesAbsentFieldsAsMissingKeysAndRoundTrips)
{
    const VoiceNote bare{"a", "c", std::nullopt, "t", std::nullopt};
    // QJsonObject lists its keys in sorted order, so the expected lists are alphabetical whatever
    // order toJson inserts them in.
    EXPECT_EQ(bare.toJson().keys(), (QStringList{"content", "createdAt", "id"}));
    const VoiceNote full{"b", "<b>x</b>", QString("tr"), "t", QString("u")};
    EXPECT_EQ(full.toJson().keys(), (QStringList{"content", "createdAt", "id", "transcript", "updatedAt"}));
    const auto back = VoiceNote::fromJsonArray(VoiceNote::toJsonArray({bare, full}));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, (QList<VoiceNote>{bare, full}));
}

TEST(VoiceNote, OneBadRecordFailsTheWholeDocument)
{
    // The bad record comes last, after two good ones, so a reader that returned what it had
    // gathered so far would be caught.
    QJsonArray array = VoiceNote::toJsonArray({{"a", "c", {}, "t", {}}, {"b", "c", {}, "t", {}}});
    array.append(obj(R"({"content":"no id","createdAt":"t"})"));
    EXPECT_FALSE(VoiceNote::fromJsonArray(array).has_value());
    EXPECT_FALSE(VoiceNote::fromJsonArray(QJsonArray{1}).has_value());
    // An empty array is a valid document with no notes, distinct from the nullopt of a failed one.
    EXPECT_EQ(VoiceNote::fromJsonArray(QJsonArray{})->size(), 0);
}

TEST(VoiceNote, BackendObjectsCountOnlyStrings)
{
    EXPECT_FALSE(VoiceNote::fromBackend(obj(R"({"id":"a","content":"c"})")).has_value());
    const auto n = VoiceNote::fromBackend(obj(R"({"id":"a","content":"c","createdAt":"t","transcript":3,"updatedAt":"u"})"));
    ASSERT_TRUE(n.has_value());
    EXPECT_FALSE(n->transcript.has_value());
    EXPECT_EQ(n->updatedAt, QString("u"));
}

TEST(VoiceNote, RelativeTimeIsAbbreviatedAndUnreadableDatesReadAsNow)
{
    EnglishLocale english;
    const QDateTime now(QDate(2026, 1, 5), QTime(12, 0), Qt::UTC);
    // Ages are cut down, not rounded: 29.75 s reads as 29 sec. and 11 days as 1 wk. The offset
    // counts too, since 13:01+02:00 is 11:01 UTC, 59 minutes before now.
    struct Case {
        const char *createdAt;
        const char *text;
    } cases[] = {
        {"2026-01-05T09:00:00Z", "3 hr. ago"},
        {"2026-01-05T11:59:30.250Z", "29 sec. ago"},
        {"2026-01-05T13:01:00+02:00", "59 min. ago"},
        {"2026-01-02T12:00:00Z", "3 days ago"},
        {"2025-12-15T12:00:00Z", "3 wk. ago"}, {"2025-12-25T12:00:00Z", "1 wk. ago"},
        {"2025-01-05T12:00:00Z", "1 yr. ago"},
        {"2026-01-05T12:00:00", "in 0 sec."},      // no zone: unreadable
        {"not a date", "in 0 sec."},
        {"2026-01-05 09:00:00Z", "in 0 sec."},
    };
    for (const Case &c : cases) {
        const VoiceNote note{"a", "c", {}, c.createdAt, {}};
        EXPECT_EQ(note.relativeTimeString(now), QString::fromUtf8(c.text)) << c.createdAt;
    }
}

TEST(VoiceNote, RelativeTimeInTheUsersLanguageWithEnglishPluralsUnderThePosixLocale)
{
    const QDateTime now(QDate(2026, 1, 5), QTime(12, 0), Qt::UTC);
    struct Case {
        QLocale locale;
        const char *createdAt;
        const char *text;
    };
    const Case cases[] = {
        {QLocale::c(), "2026-01-04T12:00:00Z", "1 day ago"},
        {QLocale::c(), "2026-01-02T12:00:00Z", "3 days ago"},
        {QLocale::c(), "2026-01-05T11:59:59Z", "1 sec. ago"},
        {QLocale(QLocale::German, QLocale::Germany), "2026-01-02T12:00:00Z", "vor 3 Tagen"},
        {QLocale(QLocale::French, QLocale::France), "2026-01-05T09:00:00Z", "il y a 3\u00a0h"},
    };
    for (const Case &c : cases) {
        const QLocale previous;
        QLocale::setDefault(c.locale);
        const VoiceNote note{"a", "c", {}, c.createdAt, {}};
        // A non-fatal check, so the line restoring the default locale still runs after a mismatch.
        EXPECT_EQ(note.relativeTimeString(now), QString::fromUtf8(c.text)) << c.locale.name().toStdString() << " " << c.createdAt;
        QLocale::setDefault(previous);
    }
}
