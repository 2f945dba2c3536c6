#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>

// The language dates and relative times are written in: the user's locale, or American English
// when none is chosen (the C/POSIX locale), whose plural rules ICU's root locale lacks.
class UserLocale {
public:
    static QLocale locale();
    // "Monday, March 2 · 2:05 PM": weekday, month and day, then the locale's short time.
    static QString dateLine(const QDateTime &when);
};
