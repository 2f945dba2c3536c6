#pragma once

#include <QDateTime>
#include <QString>

// The texts a note gives its row in the Home panel. Lines are split at "\n"; a line is blank when
// nothing but spaces and tabs is left after trimming; character counts are graphemes.
class NoteRowText {
public:
    // The first 80 characters of the first non-blank line, else "Untitled note".
    static QString title(const QString &content);
    // The whole first non-blank line, else "a note".
    static QString spokenName(const QString &content);
    // createdAt read with, then without, fractional seconds, else now; "MMM d, h:mm a" local time.
    static QString date(const QString &createdAt, const QDateTime &now);
    // 60 characters of the second non-blank line, " · " and the date; the date alone without one.
    static QString detail(const QString &content, const QString &createdAt, const QDateTime &now);
};
