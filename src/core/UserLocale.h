#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>

// The language and formats dates and times are written in: the user's locale, or American English
// when none is chosen (the C/POSIX locale), whose plural rules ICU's root locale lacks.
// Every date and time shown is written here. Callers give the American English pattern they mean
// ("MMM d", "dddd, MMMM d", "h:mm AP"); American English writes it as given, any other locale (other
// English ones too) its own formats with the same parts: its order, words and clock.
class UserLocale {
public:
    static QLocale locale();
    // True where the English patterns hold as written: American English, or no locale chosen.
    static bool writesEnglishPatterns();

    // A date with the parts of an English pattern: the weekday (ddd, dddd), the month (MMM short,
    // MMMM in full), the day and the year (yyyy) when the pattern has one.
    static QString date(const QDate &date, const QString &englishPattern);
    // The pattern date() writes with in the current locale.
    static QString datePattern(const QString &englishPattern);
    // A time: the English pattern in American English, else the locale's short time format (its
    // 24-hour clock where it has one).
    static QString time(const QTime &time, const QString &englishPattern = QStringLiteral("h:mm AP"));
    static QString timePattern(const QString &englishPattern = QStringLiteral("h:mm AP"));
    // Date, separator and time of a moment in local time.
    static QString dateTime(const QDateTime &when, const QString &englishDatePattern, const QString &separator,
        const QString &englishTimePattern = QStringLiteral("h:mm AP"));

    // "Jan 4 – Jan 10, 2026" (the first day's year); elsewhere the year where the locale writes it
    // ("4. Jan. – 10. Jan. 2026", "2026年1月4日 – 1月10日").
    static QString weekRange(const QDate &first, const QDate &last);

    // "Monday, March 2 · 2:05 PM": weekday, month and day, then the time.
    static QString dateLine(const QDateTime &when);
};
