/*
 * Looks up a mode's emoji and name in the table shared with the history cards and builds the badge
 * text from them.
 */
#include "mainwindow/DetectedMode.h"

#include "notes/HistoryLabels.h"

#include <QHash>

DetectedMode DetectedMode::forMode(const QString &mode)
{
    // One mode table for the badge and the history cards.
    if (const auto label = HistoryLabels::mode(mode))
        return DetectedMode{label->emoji, label->name};
    return DetectedMode{"📝", "Plain Text"};
}

QString DetectedMode::badgeText() const
{
    // The fallback mode gives "📝 Detected: Plain Text Mode".
    return emoji + " Detected: " + displayName + " Mode";
}

QString DetectedMode::smartModeHint()
{
    return QStringLiteral("✨ Smart Mode: Auto-detects based on context");
}
