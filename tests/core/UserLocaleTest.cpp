/*
 * Checks the date and time text that UserLocale builds from the application's default QLocale.
 * Every test works on tables of a locale and the literal text expected for it: a loop installs the
 * row's locale through DefaultLocale, calls UserLocale, which takes no locale argument, and
 * compares. Because the default locale is shared by the whole process, each row must put the
 * former one back before the next begins.
 */
#include "core/UserLocale.h"

#include <gtest/gtest.h>

namespace {
// Installs a default locale for one scope. The member is initialised before the constructor's body
// runs, so QLocale() still reads the old default there; reading it after setDefault would save the
// new locale and restore nothing. It has to be a named local: an unnamed temporary would give the
// old default back before the checks run.
struct DefaultLocale {
    explicit DefaultLocale(const QLocale &l) : previous(QLocale()) { QLocale::setDefault(l); }
    ~DefaultLocale() { QLocale::setDefault(previous); }
    QLocale previous;
};

const QLocale enUS(QLocale::English, QLocale::UnitedStates);
const QLocale enGB(QLocale::English, QLocale::UnitedKingdom);
const QLocale deDE(QLocale::German, QLocale::Germany);
const QLocale frFR(QLocale::French, QLocale::France);
const QLocale jaJP(QLocale::Japanese, QLocale::Japan);
} // namespace

TEST(UserLocale, DateLineInTheUsersLanguageAndEnglishWithoutOne)
{
    // A one-digit day and an afternoon hour show both padding and clock: 14:05 reads "2:05 PM" in
    // en_US and "14:05" in de_DE.
    const QDateTime at(QDate(2026, 3, 2), QTime(14, 5), Qt::LocalTime);
    struct Case {
        QLocale locale;
        QString name; // of the locale used
        QString line;
    };
    // The C locale has no language of its own, so its row expects the name en_US as well as the
    // American text: the locale UserLocale works with may differ from the installed default.
    const Case cases[] = {
        {enUS, "en_US", "Monday, March 2 · 2:05 PM"},
        {QLocale::c(), "en_US", "Monday, March 2 · 2:05 PM"},
        {deDE, "de_DE", "Montag, 2. März · 14:05"},
        {frFR, "fr_FR", "lundi 2 mars · 14:05"},
        {enGB, "en_GB", "Monday, 2 March · 14:05"},
        {jaJP, "ja_JP", "3月2日月曜日 · 14:05"},
    };
    for (const Case &c : cases) {
        DefaultLocale user(c.locale);
        EXPECT_EQ(UserLocale::locale().name(), c.name) << c.locale.name().toStdString();
        EXPECT_EQ(UserLocale::dateLine(at), c.line) << c.locale.name().toStdString();
    }
}

// English patterns stand as written in English and without a locale; every other locale writes the
// same parts in its own order and words.
TEST(UserLocale, DatesKeepTheirPartsInTheLocalesOwnOrder)
{
    const QDate day(2026, 12, 15);
    struct Case {
        QLocale locale;
        QString pattern;
        QString text;
    };
    // A pattern names the wanted parts and their lengths, not their final order. "MMM d" stays
    // "Dec 15" in en_US, turns into "15. Dez." in de_DE and gains its unit marks in ja_JP,
    // "12月15日".
    const Case cases[] = {
        {enUS, "MMM d", "Dec 15"},
        {enUS, "dddd, MMM d", "Tuesday, Dec 15"},
        {enUS, "ddd, MMM d", "Tue, Dec 15"},
        {enUS, "MMMM d, yyyy", "December 15, 2026"},
        {QLocale::c(), "MMM d", "Dec 15"},
        {QLocale::c(), "dddd, MMMM d", "Tuesday, December 15"},
        {QLocale::c(), "MMM d, yyyy", "Dec 15, 2026"},
        {deDE, "MMM d", "15. Dez."},
        {deDE, "dddd, MMM d", "Dienstag, 15. Dez."},
        {deDE, "dddd, MMMM d", "Dienstag, 15. Dezember"},
        {deDE, "ddd, MMM d", "Di., 15. Dez."},
        {deDE, "MMM d, yyyy", "15. Dez. 2026"},
        {deDE, "MMMM d, yyyy", "15. Dezember 2026"},
        {frFR, "MMM d", "15 déc."},
        {frFR, "dddd, MMM d", "mardi 15 déc."},
        {frFR, "MMMM d, yyyy", "15 décembre 2026"},
        {jaJP, "MMM d", "12月15日"},
        {jaJP, "dddd, MMM d", "12月15日火曜日"},
        {jaJP, "MMM d, yyyy", "2026年12月15日"},
        // A unit or mark that belongs to a field stays with it; no space is left at an end.
        {QLocale(QLocale::Korean, QLocale::SouthKorea), "MMM d", "12월 15일"},
        {QLocale(QLocale::Hungarian, QLocale::Hungary), "MMM d", "dec. 15."},
        {QLocale(QLocale::Spanish, QLocale::Spain), "MMM d, yyyy", "15 de dic de 2026"},
        {QLocale(QLocale::Russian, QLocale::Russia), "MMMM d", "15 декабря"},
    };
    for (const Case &c : cases) {
        DefaultLocale user(c.locale);
        EXPECT_EQ(UserLocale::date(day, c.pattern), c.text) << c.locale.name().toStdString() << " " << c.pattern.toStdString();
    }
}

// Only American English (and no locale) writes the patterns as given; English elsewhere has its
// own order and clock, as any other language.
TEST(UserLocale, EnglishOutsideTheUnitedStatesWritesItsOwnOrderAndClock)
{
    const QDate day(2026, 12, 15);
    // One row gathers what must agree for a locale: whether patterns stand as written, and the
    // date, clock and week range that follow from it.
    struct Case {
        QLocale locale;
        bool english; // the patterns stand as written
        QString date, fullDate, time, weekRange;
    };
    // Order and clock are separate choices. Australia and India put the day first yet keep "3:00
    // PM", while Britain, Ireland and South Africa write "15:00", so neither can be worked out
    // from the other. Punctuation varies too: Ireland has no comma after the weekday, and India
    // has one before the year of a range.
    const Case cases[] = {
        {enUS, true, "Dec 15", "Tuesday, December 15", "3:00 PM", "Dec 14 – Dec 20, 2026"},
        {QLocale::c(), true, "Dec 15", "Tuesday, December 15", "3:00 PM", "Dec 14 – Dec 20, 2026"},
        {enGB, false, "15 Dec", "Tuesday, 15 December", "15:00", "14–20 Dec 2026"},
        {QLocale(QLocale::English, QLocale::Ireland), false, "15 Dec", "Tuesday 15 December", "15:00", "14–20 Dec 2026"},
        {QLocale(QLocale::English, QLocale::Australia), false, "15 Dec", "Tuesday, 15 December", "3:00 PM",
            "14–20 Dec 2026"},
        {QLocale(QLocale::English, QLocale::India), false, "15 Dec", "Tuesday, 15 December", "3:00 PM",
            "14–20 Dec, 2026"},
        {QLocale(QLocale::English, QLocale::SouthAfrica), false, "15 Dec", "Tuesday, 15 December", "15:00",
            "14–20 Dec 2026"},
        {deDE, false, "15. Dez.", "Dienstag, 15. Dezember", "15:00", "14.–20. Dez. 2026"},
    };
    for (const Case &c : cases) {
        DefaultLocale user(c.locale);
        SCOPED_TRACE(c.locale.name().toStdString());
        EXPECT_EQ(UserLocale::writesEnglishPatterns(), c.english);
        EXPECT_EQ(UserLocale::date(day, "MMM d"), c.date);
        EXPECT_EQ(UserLocale::date(day, "dddd, MMMM d"), c.fullDate);
        // Without a pattern the time has hours and minutes: 15:00 gives "3:00 PM" in en_US, the
        // same text as "h:mm AP" gives in the clock test below.
        EXPECT_EQ(UserLocale::time(QTime(15, 0)), c.time);
        EXPECT_EQ(UserLocale::weekRange(QDate(2026, 12, 14), QDate(2026, 12, 20)), c.weekRange);
    }
}

TEST(UserLocale, TimesFollowTheLocalesClock)
{
    struct Case {
        QLocale locale;
        QString pattern;
        QTime time;
        QString text;
    };
    // A pattern for the hour alone drops the minutes only where patterns stand as written: 7:00
    // with "h Ap" is "7 AM" in en_US but "07:00" in de_DE and "7:00" in ja_JP. Noon is the edge of
    // the 12-hour clock and must read "12 PM", not "0 PM".
    const Case cases[] = {
        {enUS, "h:mm AP", QTime(15, 0), "3:00 PM"},
        {enUS, "h Ap", QTime(7, 0), "7 AM"},
        {QLocale::c(), "h:mm AP", QTime(9, 5), "9:05 AM"},
        {QLocale::c(), "h Ap", QTime(12, 0), "12 PM"},
        {deDE, "h:mm AP", QTime(15, 0), "15:00"},
        {deDE, "h Ap", QTime(7, 0), "07:00"},
        {frFR, "h:mm Ap", QTime(15, 30), "15:30"},
        {jaJP, "h Ap", QTime(7, 0), "7:00"},
    };
    for (const Case &c : cases) {
        DefaultLocale user(c.locale);
        EXPECT_EQ(UserLocale::time(c.time, c.pattern), c.text) << c.locale.name().toStdString() << " " << c.pattern.toStdString();
    }
    // A week that leaves its month, 28 December to 3 January, names both months in every locale,
    // and a single year is printed.
    const std::pair<QLocale, QString> ranges[] = {
        {enUS, "Dec 28 – Jan 3, 2026"}, {deDE, "28. Dez. – 3. Jan. 2027"}, {jaJP, "2026年12月28日 – 1月3日"}};
    // A week within one month names the month once in German, French and Japanese, as in "14.–20.
    // Dez. 2026"; American English repeats it on both sides of the dash.
    const std::pair<QLocale, QString> oneMonth[] = {{enUS, "Dec 14 – Dec 20, 2026"}, {deDE, "14.–20. Dez. 2026"},
        {frFR, "14–20 déc. 2026"}, {jaJP, "2026年12月14日–20日"}};
    for (const auto &[l, range] : oneMonth) {
        DefaultLocale user(l);
        EXPECT_EQ(UserLocale::weekRange(QDate(2026, 12, 14), QDate(2026, 12, 20)), range) << l.name().toStdString();
    }
    for (const auto &[l, range] : ranges) {
        DefaultLocale user(l);
        EXPECT_EQ(UserLocale::weekRange(QDate(2026, 12, 28), QDate(2027, 1, 3)), range) << l.name().toStdString();
    }
    // The loops' locales are already undone here, so this one holds alone until the test ends. The
    // pattern shapes only the date; the time takes the locale's own clock, and the last argument
    // is put between the two.
    DefaultLocale german(deDE);
    EXPECT_EQ(UserLocale::dateTime(QDateTime(QDate(2026, 12, 15), QTime(10, 5), Qt::LocalTime), "MMM d, yyyy", ", "),
        "15. Dez. 2026, 10:05");
}
