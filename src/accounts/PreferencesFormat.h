#pragma once

#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>
#include <QVariant>

// The texts of the preferences page that are worked out: slider values, relative dates, version
// order and the exported debug log.
class PreferencesFormat {
public:
    PreferencesFormat() = delete;

    // "1.3x" for the speech rate, "2500 tokens" for the context window, "50%" for the others.
    static QString sliderLabel(const QString &key, double value);
    // "2 minutes ago", "in 3 days", "now".
    static QString relativeDate(const QDateTime &date, const QDateTime &now);
    // Characters in order, runs of digits by their value: −1, 0 or 1.
    static int compareVersions(const QString &a, const QString &b);
    // A stored value as the export writes it: Booleans 1/0, numbers shortest, text as is, "nil".
    static QString valueText(const QVariant &value);
    // The export's file name for a moment: "quovell_debug_logs_<seconds since 1970 with fraction>.txt".
    static QString exportFileName(const QDateTime &now);
    // The whole export: header, the log text, then one "key: value" line per preference.
    static QString exportText(const QDateTime &generated, const QString &version, const QString &log,
        const QList<QPair<QString, QVariant>> &preferences);
};
