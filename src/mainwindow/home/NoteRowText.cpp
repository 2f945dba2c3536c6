/*
 * Derives a note row's texts from the raw note content and its creation time. title, spokenName
 * and detail share nonBlankLines, asking for only as many lines as they show, and detail appends
 * the text from date. The caller passes the current time, which keeps the functions free of clock
 * reads.
 */
#include "mainwindow/home/NoteRowText.h"
#include "core/UserLocale.h"

#include "core/GraphemeText.h"
#include "core/Iso8601.h"

#include <QLocale>
#include <QStringList>

#include <algorithm>

namespace {

bool isInlineSpace(QChar c)
{
    // The category covers more than the ordinary space, for example the no-break space U+00A0.
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

bool isBlank(const QString &line)
{
    // all_of is true for an empty range, so an empty line counts as blank too.
    return std::all_of(line.cbegin(), line.cend(), isInlineSpace);
}

QStringList nonBlankLines(const QString &content, int atMost)
{
    QStringList out;
    for (const QString &line : content.split(u'\n')) {
        if (isBlank(line))
            continue;
        // The line is kept untrimmed, so leading spaces count towards the limits of 80 and 60
        // characters.
        out << line;
        if (out.size() == atMost)
            break;
    }
    return out;
}

} // namespace

QString NoteRowText::title(const QString &content)
{
    const QStringList lines = nonBlankLines(content, 1);
    return lines.isEmpty() ? QStringLiteral("Untitled note") : GraphemeText::prefix(lines.first(), 80);
}

QString NoteRowText::spokenName(const QString &content)
{
    const QStringList lines = nonBlankLines(content, 1);
    return lines.isEmpty() ? QStringLiteral("a note") : lines.first();
}

QString NoteRowText::date(const QString &createdAt, const QDateTime &now)
{
    QDateTime when = now;
    // The two parsers accept different forms of the timestamp, so the second is tried only when
    // the first fails; text neither can read leaves now.
    if (auto parsed = Iso8601::parseWithFraction(createdAt))
        when = *parsed;
    else if (auto plain = Iso8601::parseWithoutFraction(createdAt))
        when = *plain;
    return UserLocale::dateTime(when, QStringLiteral("MMM d"), QStringLiteral(", "));
}

QString NoteRowText::detail(const QString &content, const QString &createdAt, const QDateTime &now)
{
    const QStringList lines = nonBlankLines(content, 2);
    const QString when = date(createdAt, now);
    if (lines.size() < 2)
        return when;
    return GraphemeText::prefix(lines.at(1), 60) + QStringLiteral(" · ") + when;
}
