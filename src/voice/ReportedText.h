#pragma once

#include <QString>
#include <QStringView>

// Text made comparable across applications: what a field reports through accessibility is not
// always what was sent into it. Format characters (a byte-order mark after an emoji, zero-width
// spaces) and object replacement characters are left out, and every line ending becomes one
// line feed. Both sides of a comparison go through it.
class ReportedText {
public:
    static QString comparable(const QString &text);
    // How many units of text make up its first n comparable units.
    static qsizetype originalLength(QStringView text, qsizetype comparableUnits);
    // Whether field holds sent whole (as comparable text), also when the field ends the text
    // without the line breaks sent last (an editor drops or adds a final newline).
    static bool holds(const QString &field, const QString &sent);
};
