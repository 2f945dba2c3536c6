#pragma once

#include <QColor>
#include <QString>

class QFont;
class QLabel;
class QWidget;

// Pieces shared by the floating in-call panel and the floating feedback widget.
namespace FloatingPanelParts {
// A text of `limit` characters or more becomes its first `keep` characters and "…" (graphemes).
QString cut(const QString &text, int limit, int keep);
// "● now" under 5 s, "● Ns" up to 59 s, "● Nm" from 60 s on.
QString timestampText(qint64 seconds);
// A dot and a wrapping plain-text label of at most two lines; the first row is emphasised.
QWidget *suggestionRow(const QString &text, bool emphasised);
QLabel *plainLabel(const QString &text, const QFont &font, const QColor &color);
// At most `lines` lines of the label's font.
void limitLines(QLabel *label, int lines);

// Gives the label's text that colour.
void setTextColor(QLabel *label, const QColor &color);

QColor systemGreen();
QColor systemOrange();
QColor systemBlue();
QColor labelColor();
QColor secondaryLabel();
QColor tertiaryLabel();
} // namespace FloatingPanelParts
