/*
 * Turns stored values, dates and version numbers into text or an order. The functions work from
 * their arguments alone: the current time and the version are passed in, not looked up.
 * exportText() uses valueText() for its preference lines; the other functions stand on their own.
 */
#include "accounts/PreferencesFormat.h"

#include <QLocale>

#include <cmath>

QString PreferencesFormat::sliderLabel(const QString &key, double value)
{
    if (key == u"pref_speechRate") {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.1fx", value);
        return QString::fromLatin1(buf);
    }
    // The fraction is cut off, not rounded, so 79.9 shows as "79%". NaN and infinities become 0,
    // because converting them to an integer is undefined.
    const qint64 whole = std::isfinite(value) ? qint64(std::trunc(value)) : 0;
    if (key == u"pref_contextWindow")
        return QString::number(whole) + " tokens";
    return QString::number(whole) + "%";
}

QString PreferencesFormat::relativeDate(const QDateTime &date, const QDateTime &now)
{
    // Positive when the date lies in the past; the sign later chooses between "ago" and "in".
    const qint64 seconds = date.secsTo(now);
    const qint64 span = seconds < 0 ? -seconds : seconds;
    if (span < 1)
        return QStringLiteral("now");
    // Must run from the largest unit to the smallest, since the first one that fits is used. A
    // year counts as 365 days and a month as 30.
    static const QList<QPair<qint64, const char *>> units{
        {365 * 86400, "year"}, {30 * 86400, "month"}, {7 * 86400, "week"}, {86400, "day"}, {3600, "hour"},
        {60, "minute"}, {1, "second"}};
    for (const auto &[size, name] : units) {
        if (span < size)
            continue;
        // Whole units only: 45 days give "1 month ago", and 7199 seconds give "1 hour ago".
        const qint64 n = span / size;
        const QString text = QString::number(n) + " " + name + (n == 1 ? "" : "s");
        return seconds > 0 ? text + " ago" : "in " + text;
    }
    return QStringLiteral("now");
}

int PreferencesFormat::compareVersions(const QString &a, const QString &b)
{
    qsizetype i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (a[i].isDigit() && b[j].isDigit()) {
            qsizetype ei = i, ej = j;
            while (ei < a.size() && a[ei].isDigit())
                ++ei;
            while (ej < b.size() && b[ej].isDigit())
                ++ej;
            QStringView ra = QStringView(a).mid(i, ei - i), rb = QStringView(b).mid(j, ej - j);
            // One digit is always left, so "0" and "00" compare as equal.
            while (ra.size() > 1 && ra.front() == u'0')
                ra = ra.mid(1);
            while (rb.size() > 1 && rb.front() == u'0')
                rb = rb.mid(1);
            // Without leading zeros, the longer run is the larger number: in "1.10" against "1.9",
            // two digits beat one and the result is 1. Runs of the same length compare as text.
            // Nothing is converted to an integer, so long runs cannot overflow.
            if (ra.size() != rb.size())
                return ra.size() < rb.size() ? -1 : 1;
            if (const int c = ra.compare(rb); c != 0)
                return c < 0 ? -1 : 1;
            i = ei;
            j = ej;
            continue;
        }
        if (a[i] != b[j])
            return a[i] < b[j] ? -1 : 1;
        ++i;
        ++j;
    }
    // Everything up to here was equal, so the text with characters left over is the later one:
    // "1.2.0" comes after "1.2".
    if (i < a.size())
        return 1;
    if (j < b.size())
        return -1;
    return 0;
}

QString PreferencesFormat::valueText(const QVariant &value)
{
    if (!value.isValid())
        return QStringLiteral("nil");
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    case QMetaType::Double:
    case QMetaType::Float:
        return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
    case QMetaType::QDateTime:
        return value.toDateTime().toUTC().toString("yyyy-MM-dd HH:mm:ss +0000");
    default:
        return value.toString();
    }
}

QString PreferencesFormat::exportFileName(const QDateTime &now)
{
    // Turns milliseconds into seconds, so 1500 becomes "1.5"; the 'f' format keeps the large
    // number free of an exponent.
    const double seconds = double(now.toMSecsSinceEpoch()) / 1000.0;
    return "quovell_debug_logs_" + QString::number(seconds, 'f', QLocale::FloatingPointShortest) + ".txt";
}

QString PreferencesFormat::exportText(const QDateTime &generated, const QString &version, const QString &log,
    const QList<QPair<QString, QVariant>> &preferences)
{
    QString text;
    text += "Quovell Debug Logs\n";
    text += "Generated: " + generated.toUTC().toString("yyyy-MM-dd HH:mm:ss") + " +0000\n";
    text += "Version: " + version + "\n\n";
    text += log;
    text += "\n\n=== Preferences ===\n";
    for (const auto &[key, value] : preferences)
        text += key + ": " + valueText(value) + "\n";
    return text;
}
