#include "core/Iso8601.h"

#include <QRegularExpression>

namespace {

std::optional<QDateTime> read(const QString &text, bool fraction)
{
    static const QRegularExpression withFraction(QStringLiteral(
        R"(^([0-9]{4})-([0-9]{2})-([0-9]{2})T([0-9]{2}):([0-9]{2}):([0-9]{2})\.([0-9]+)(Z|[+-][0-9]{2}:[0-9]{2})$)"));
    static const QRegularExpression withoutFraction(QStringLiteral(
        R"(^([0-9]{4})-([0-9]{2})-([0-9]{2})T([0-9]{2}):([0-9]{2}):([0-9]{2})()(Z|[+-][0-9]{2}:[0-9]{2})$)"));
    const QRegularExpressionMatch m = (fraction ? withFraction : withoutFraction).match(text);
    if (!m.hasMatch())
        return std::nullopt;
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    int ms = 0;
    if (fraction)
        ms = m.captured(7).left(3).leftJustified(3, '0').toInt();
    const QTime time(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt(), ms);
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    const QString zone = m.captured(8);
    int offset = 0;
    if (zone != QLatin1String("Z")) {
        const int hours = zone.mid(1, 2).toInt();
        const int minutes = zone.mid(4, 2).toInt();
        if (hours > 23 || minutes > 59)
            return std::nullopt;
        offset = (hours * 60 + minutes) * 60 * (zone.startsWith('-') ? -1 : 1);
    }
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
    return parseWithoutFraction(text);
}

QString Iso8601::formatUTC(const QDateTime &instant)
{
    if (!instant.isValid())
        return {};
    return instant.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + QLatin1Char('Z');
}
