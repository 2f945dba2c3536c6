#pragma once

#include <QString>

#include <optional>

// The names shown for history entries: the mode table (emoji and display name of a mode) and the
// emoji of an application.
class HistoryLabels {
public:
    struct ModeLabel {
        QString emoji;
        QString name;
    };

    HistoryLabels() = delete;

    // The mode table's row for a mode; none for a mode outside the table.
    static std::optional<ModeLabel> mode(const QString &mode);
    // The emoji of the first known application name contained in the name (any case), else "📱".
    static QString getAppIcon(const QString &appName);
};
