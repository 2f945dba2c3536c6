#pragma once

#include <QColor>
#include <QString>

// The status line's icon, chosen from the status text by exact, case-sensitive substrings.
struct StatusIcon {
    enum class Tint { red, blue, primary };

    QString symbol;
    QString description;
    Tint tint = Tint::primary;

    static StatusIcon forStatusText(const QString &text);
    QColor tintColor() const;
};
