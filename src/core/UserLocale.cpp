/*
 * Turns the American English patterns that callers pass into the user's locale and writes dates
 * and times with them. For another locale, datePattern() splits the locale's long date format into
 * tokens, drops the fields the English pattern lacks, sets the width of weekday and month, and
 * joins the tokens again. weekRange() cuts its short day form out of such a pattern with the same
 * tokenizer. Nothing is stored between calls, so the locale is looked up anew each time.
 */
#include "core/UserLocale.h"

#include <QList>

QLocale UserLocale::locale()
{
    const QLocale user;
    if (user.language() == QLocale::C || user.language() == QLocale::AnyLanguage)
        return QLocale(QLocale::English, QLocale::UnitedStates);
    return user;
}

bool UserLocale::writesEnglishPatterns()
{
    // The patterns are American English: British, Irish, Indian or Australian English write
    // their own order and clock.
    const QLocale l = locale();
    return l.language() == QLocale::English && l.territory() == QLocale::UnitedStates;
}

namespace {

// A piece of a Qt date format: a field (a run of d, M or y) or literal text.
struct Token {
    // A field token holds at least one character, which letter() relies on; for a literal it gives
    // a null QChar, equal to none of d, M or y.
    bool field = false;
    QString text;
    QChar letter() const { return field ? text.front() : QChar(); }
};

// "d. MMMM yyyy" becomes d, ". ", MMMM, " ", yyyy. Neighbouring literals are merged, so at most
// one stands between two fields; removeField() counts on this when it looks one token to either
// side.
QList<Token> tokenize(const QString &format)
{
    QList<Token> tokens;
    auto addLiteral = [&tokens](const QString &text) {
        if (!tokens.isEmpty() && !tokens.last().field)
            tokens.last().text += text;
        else
            tokens.append({false, text});
    };
    for (qsizetype i = 0; i < format.size();) {
        const QChar c = format.at(i);
        if (c == u'\'') {
            QString text;
            qsizetype j = i + 1;
            for (; j < format.size(); ++j) {
                if (format.at(j) == u'\'') {
                    // A doubled quote inside quoted text is an apostrophe and does not end the
                    // text.
                    if (j + 1 < format.size() && format.at(j + 1) == u'\'') {
                        text += u'\'';
                        ++j;
                        continue;
                    }
                    break;
                }
                text += format.at(j);
            }
            // Quotes that close at once ('') stand for an apostrophe. Without a closing quote, the
            // rest of the format is literal.
            addLiteral(j == i + 1 ? QStringLiteral("'") : text);
            i = j + 1;
            continue;
        }
        if (c == u'd' || c == u'M' || c == u'y') {
            qsizetype j = i;
            while (j < format.size() && format.at(j) == c)
                ++j;
            tokens.append({true, format.mid(i, j - i)});
            i = j;
            continue;
        }
        addLiteral(QString(c));
        ++i;
    }
    return tokens;
}

// The inverse of tokenize(). A literal with a letter is quoted as a whole, or a d, M or y in it
// would be read as a field: " de " is written "' de '", while ". " stays bare. Apostrophes are
// doubled first, which holds inside and outside quotes.
QString assemble(const QList<Token> &tokens)
{
    QString out;
    for (const Token &t : tokens) {
        if (t.field) {
            out += t.text;
            continue;
        }
        QString literal = t.text;
        literal.replace(u'\'', QStringLiteral("''"));
        bool letters = false;
        for (const QChar c : literal)
            letters = letters || c.isLetter();
        if (letters)
            out += QLatin1Char('\'') + literal + QLatin1Char('\'');
        else
            out += literal;
    }
    return out;
}

// Tells a unit from a separator: "年" starts with a letter, but " de " starts with a space and
// counts as a separator.
bool startsWithLetter(const Token &t)
{
    return !t.field && !t.text.isEmpty() && t.text.front().isLetter();
}

// Takes out the field at i with what joins it to the rest: a unit written after it ("年"), and the
// separator towards its neighbour.
void removeField(QList<Token> &tokens, qsizetype i)
{
    tokens.removeAt(i);
    if (i < tokens.size() && startsWithLetter(tokens.at(i)))
        tokens.removeAt(i); // the field's own unit
    // From here on, i is the index of whatever followed the removed field and its unit.
    bool fieldBefore = false, fieldAfter = false;
    for (qsizetype k = 0; k < tokens.size(); ++k) {
        if (!tokens.at(k).field)
            continue;
        (k < i ? fieldBefore : fieldAfter) = true;
    }
    // Taking dddd out of "dddd, d. MMMM" also takes ", " and leaves "d. MMMM".
    if (!fieldBefore) {
        // Leading: what stood before it and the separator after it go.
        while (i > 0) {
            tokens.removeAt(--i);
        }
        if (i < tokens.size() && !tokens.at(i).field)
            tokens.removeAt(i);
        return;
    }
    if (!fieldAfter) {
        // Trailing: what follows goes, and the separator before it unless that is the previous
        // field's unit.
        while (i < tokens.size())
            tokens.removeAt(i);
        // A mark the previous field ends with ("d." of "d., dddd") stays.
        if (i > 0 && !tokens.at(i - 1).field && !startsWithLetter(tokens.at(i - 1))) {
            QString &text = tokens[i - 1].text;
            qsizetype keep = 0;
            // Keeps the text up to the first space or comma: "., " shrinks to ".", and " " to
            // nothing, so its token goes too.
            while (keep < text.size() && !text.at(keep).isSpace() && text.at(keep) != u',')
                ++keep;
            text.truncate(keep);
            if (text.isEmpty())
                tokens.removeAt(i - 1);
        }
        return;
    }
    // Between two fields one separator is enough: the one after goes, or else the one before.
    // Units on either side stay.
    if (i < tokens.size() && !tokens.at(i).field && !startsWithLetter(tokens.at(i)))
        tokens.removeAt(i);
    else if (i > 0 && !tokens.at(i - 1).field && !startsWithLetter(tokens.at(i - 1)))
        tokens.removeAt(i - 1);
}

// The letter d has two meanings: one or two are the day of the month, three or more the weekday.
// The flag picks between them and is ignored for M and y. Gives the first match, or -1.
qsizetype findField(const QList<Token> &tokens, QChar letter, bool weekday)
{
    for (qsizetype k = 0; k < tokens.size(); ++k) {
        const Token &t = tokens.at(k);
        if (t.field && t.letter() == letter && (letter != u'd' || (t.text.size() >= 3) == weekday))
            return k;
    }
    return -1;
}

} // namespace

// For "MMM d" and a long format "dddd, d. MMMM yyyy": the year goes ("dddd, d. MMMM"), then the
// weekday ("d. MMMM"), then the month is shortened ("d. MMM"). The day is kept whatever the
// pattern says.
QString UserLocale::datePattern(const QString &englishPattern)
{
    if (writesEnglishPatterns())
        return englishPattern;
    const bool weekday = englishPattern.contains(QLatin1String("ddd"));
    const bool longWeekday = englishPattern.contains(QLatin1String("dddd"));
    const bool year = englishPattern.contains(u'y');
    const bool longMonth = englishPattern.contains(QLatin1String("MMMM"));

    QList<Token> tokens = tokenize(locale().dateFormat(QLocale::LongFormat));
    if (!year) {
        // Each removal shifts the indices, so the search starts over.
        for (qsizetype at = findField(tokens, u'y', false); at >= 0; at = findField(tokens, u'y', false))
            removeField(tokens, at);
    }
    if (const qsizetype at = findField(tokens, u'd', true); at >= 0) {
        if (weekday)
            tokens[at].text = longWeekday ? QStringLiteral("dddd") : QStringLiteral("ddd");
        else
            removeField(tokens, at);
    } else if (weekday) {
        // Prepended in reverse: the space first, so that the weekday ends up before it.
        tokens.prepend({false, QStringLiteral(" ")});
        tokens.prepend({true, longWeekday ? QStringLiteral("dddd") : QStringLiteral("ddd")});
    }
    // A month of one or two letters is written in digits, as in "yyyy年M月d日", and keeps its width.
    if (const qsizetype at = findField(tokens, u'M', false); at >= 0 && tokens.at(at).text.size() >= 3)
        tokens[at].text = longMonth ? QStringLiteral("MMMM") : QStringLiteral("MMM");
    // No space is left at either end, inside a literal or not.
    if (!tokens.isEmpty() && !tokens.first().field)
        tokens.first().text = tokens.first().text.trimmed();
    if (!tokens.isEmpty() && !tokens.last().field)
        tokens.last().text = tokens.last().text.trimmed();
    // Trimming can leave a literal empty.
    tokens.removeIf([](const Token &t) { return !t.field && t.text.isEmpty(); });
    return assemble(tokens);
}

QString UserLocale::date(const QDate &date, const QString &englishPattern)
{
    return locale().toString(date, datePattern(englishPattern));
}

QString UserLocale::timePattern(const QString &englishPattern)
{
    if (writesEnglishPatterns())
        return englishPattern;
    return locale().timeFormat(QLocale::ShortFormat);
}

QString UserLocale::time(const QTime &time, const QString &englishPattern)
{
    return locale().toString(time, timePattern(englishPattern));
}

QString UserLocale::dateTime(const QDateTime &when, const QString &englishDatePattern, const QString &separator,
    const QString &englishTimePattern)
{
    // Converted before it is split, since the local day may differ: 23:30 UTC is already the next
    // day at UTC+1.
    const QDateTime local = when.toLocalTime();
    return date(local.date(), englishDatePattern) + separator + time(local.time(), englishTimePattern);
}

QString UserLocale::weekRange(const QDate &first, const QDate &last)
{
    const QString dash = QStringLiteral(" – ");
    if (writesEnglishPatterns())
        return date(first, QStringLiteral("MMM d")) + dash + date(last, QStringLiteral("MMM d")) + QStringLiteral(", ")
            + QString::number(first.year());
    const QString full = datePattern(QStringLiteral("MMM d, yyyy"));
    if (first.year() == last.year() && first.month() == last.month()) {
        // One month: its name and year once ("14.–20. Dez. 2026", "2026年12月14日–20日"). The day
        // keeps the mark or unit written right after it.
        const QList<Token> tokens = tokenize(full);
        const qsizetype day = findField(tokens, u'd', false);
        const qsizetype month = findField(tokens, u'M', false);
        if (day >= 0 && month >= 0) {
            // With "d. MMM yyyy" this gives "d.", put before the full last date. Where the month
            // comes first, as in "yyyy年M月d日", the first date is full and "d日" follows the dash.
            QList<Token> dayOnly{tokens.at(day)};
            if (day + 1 < tokens.size() && !tokens.at(day + 1).field) {
                const QString after = tokens.at(day + 1).text.trimmed();
                if (!after.isEmpty() && after != QLatin1String(","))
                    dayOnly.append({false, after});
            }
            const QLocale l = locale();
            const QString dash = QStringLiteral("–");
            if (day < month)
                return l.toString(first, assemble(dayOnly)) + dash + l.toString(last, full);
            return l.toString(first, full) + dash + l.toString(last, assemble(dayOnly));
        }
    }
    // Across two months the year is written once, at the outer edge: with the first day if the
    // pattern starts with the year, otherwise with the last.
    if (full.startsWith(u'y'))
        return date(first, QStringLiteral("MMM d, yyyy")) + dash + date(last, QStringLiteral("MMM d"));
    return date(first, QStringLiteral("MMM d")) + dash + date(last, QStringLiteral("MMM d, yyyy"));
}

QString UserLocale::dateLine(const QDateTime &when)
{
    return dateTime(when, QStringLiteral("dddd, MMMM d"), QStringLiteral(" · "));
}
