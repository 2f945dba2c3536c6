#pragma once

#include "core/UserStats.h"

#include <QColor>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <functional>
#include <utility>

class QWidget;

// The usage statistics as the settings tab shows them: the figure texts, the counting of history
// items by mode and by application, and the two "most used" columns drawn into a 145-high area
// (title at the bottom, rows stacking upwards).
class UsageStatistics {
public:
    using Counts = QHash<QString, qint64>;

    UsageStatistics() = delete;

    static constexpr int maxRows = 4;

    // "1 day", else the number and " days".
    static QString streakText(qint64 streak);
    // "%.1fk" above 999, else the number.
    static QString wordsText(qint64 words);

    // Items counted by text "mode" (also empty) and by non-empty text "appName".
    static std::pair<Counts, Counts> countItems(const QList<QJsonObject> &items);
    // The largest counts first, at most maxRows.
    static QList<std::pair<QString, qint64>> topEntries(const Counts &counts);

    // The column names of a mode and of an application.
    static QString modeEmoji(const QString &mode);
    static QString modeName(const QString &mode);
    static QString appName(const QString &app);

    // Redraws the chart area: the empty state, or "BY MODE" and "BY APP".
    static void drawModeHistogram(QWidget *view, const Counts &modeCounts, const Counts &appCounts);
    static void drawStatColumn(QWidget *view, const QString &title, const Counts &data, qreal x, qreal width,
        const QColor &color, const std::function<QString(const QString &)> &iconGetter,
        const std::function<QString(const QString &)> &nameGetter);
};
