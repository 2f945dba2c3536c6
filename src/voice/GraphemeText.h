#pragma once

#include <QString>
#include <QStringList>

// "Characters" as the user sees them: grapheme clusters, so an emoji sequence or a letter with
// combining marks counts once and is never cut in half.
class GraphemeText {
public:
    static QStringList clusters(const QString &text);
    static int count(const QString &text);
    // The first n clusters.
    static QString prefix(const QString &text, int n);
};
