/*
 * Converts between date-time text and QDateTime by fixed character positions. All three parsers go
 * through read(), which checks digits and separators first, then the end of the text, then whether
 * date and time exist, and gives no value at the first failure.
 */
#include "core/Iso8601.h"

namespace {

// Reads n ASCII digits at text[i]; -1 when any is missing or another character.
int digits(QStringView text, qsizetype i, int n)
{
    // Text that ends too early fails here, so read() can ask for any position without checking the
    // length itself.
    if (i + n > text.size())
        return -1;
    int value = 0;
    for (qsizetype k = i; k < i + n; ++k) {
        const char16_t c = text[k].unicode();
        if (c < u'0' || c > u'9')
            return -1;
        value = value * 10 + (c - u'0');
    }
    return value;
}

bool at(QStringView text, qsizetype i, char16_t c)
{
    return i < text.size() && text[i].unicode() == c;
}

// yyyy-MM-ddTHH:mm:ss[.f+](Z|±hh:mm), read by hand: the readers run for every note and history
// item of a list, and a pattern match with its captured copies costs far more.
std::optional<QDateTime> read(QStringView text, bool fraction)
{
    const int year = digits(text, 0, 4), month = digits(text, 5, 2), day = digits(text, 8, 2);
    const int hour = digits(text, 11, 2), minute = digits(text, 14, 2), second = digits(text, 17, 2);
    if (year < 0 || month < 0 || day < 0 || hour < 0 || minute < 0 || second < 0 || !at(text, 4, u'-')
        || !at(text, 7, u'-') || !at(text, 10, u'T') || !at(text, 13, u':') || !at(text, 16, u':'))
        return std::nullopt;
    qsizetype i = 19;
    int ms = 0;
    if (fraction) {
        if (!at(text, i, u'.'))
            return std::nullopt;
        const qsizetype first = ++i;
        while (i < text.size() && text[i].unicode() >= u'0' && text[i].unicode() <= u'9') {
            if (i - first < 3)
                ms = ms * 10 + (text[i].unicode() - u'0');
            ++i;
        }
        if (i == first)
            return std::nullopt;
        // Only the first three digits count, and shorter fractions are filled up to milliseconds:
        // ".5" gives 5, then 50, then 500, while ".1239" gives 123.
        for (qsizetype n = i - first; n < 3; ++n)
            ms *= 10;
    }
    int offset = 0;
    if (at(text, i, u'Z')) {
        ++i;
    } else if (at(text, i, u'+') || at(text, i, u'-')) {
        const int hours = digits(text, i + 1, 2), minutes = digits(text, i + 4, 2);
        if (hours < 0 || minutes < 0 || !at(text, i + 3, u':') || hours > 23 || minutes > 59)
            return std::nullopt;
        // Seconds east of UTC, subtracted below: "+02:00" gives 7200, so 10:15:20 becomes 08:15:20
        // UTC.
        offset = (hours * 60 + minutes) * 60 * (at(text, i, u'-') ? -1 : 1);
        i += 6;
    } else {
        return std::nullopt;
    }
    // Anything after the zone, even a blank, makes the text invalid.
    if (i != text.size())
        return std::nullopt;
    const QDate date(year, month, day);
    const QTime time(hour, minute, second, ms);
    // Digits alone do not make a date: February 30 or hour 24 is refused here.
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    return QDateTime(date, time, Qt::UTC).addSecs(-offset);
}

} // namespace

std::optional<QDateTime> Iso8601::parseWithFraction(const QString &text)
{
    return read(text, true);
}

std::optional<QDateTime> Iso8601::parseWithoutFraction(const QString &text)
{
    return read(text, false);
}

std::optional<QDateTime> Iso8601::parse(const QString &text)
{
    if (auto d = parseWithFraction(text))
        return d;
    // No text fits both forms, so the order of the two tries does not change the result.
    return parseWithoutFraction(text);
}

QString Iso8601::formatUTC(const QDateTime &instant)
{
    // Without this check an invalid instant would come out as a lone "Z".
    if (!instant.isValid())
        return {};
    return instant.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + QLatin1Char('Z');
}
