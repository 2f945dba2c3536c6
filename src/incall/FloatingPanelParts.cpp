/*
 * Small building blocks for panels: text shortening, age labels, a fixed palette and ready-styled
 * labels and rows. The functions keep no state. Widgets come back without a parent, so the caller
 * owns them until they are put into a layout or given one.
 */
#include "incall/FloatingPanelParts.h"

#include "core/GraphemeText.h"
#include "design/DesignTypography.h"
#include "design/WrappingLabel.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace FloatingPanelParts {

QString cut(const QString &text, int limit, int keep)
{
    // A text of exactly `limit` characters is already cut. With limit 50 and keep 47, 49
    // characters stay whole while 50 become 47 and an ellipsis. Count and prefix both go through
    // GraphemeText, so they measure in the same unit.
    if (GraphemeText::count(text) < limit)
        return text;
    return GraphemeText::prefix(text, keep) + QChar(0x2026);
}

QString timestampText(qint64 seconds)
{
    // Negative ages also read as now.
    if (seconds < 5)
        return QStringLiteral("● now");
    if (seconds <= 59)
        return QStringLiteral("● %1s").arg(seconds);
    // Whole minutes, rounded down: 60 and 119 both give 1m, and 3600 gives 60m as there is no hour
    // step.
    return QStringLiteral("● %1m").arg(seconds / 60);
}

QColor systemGreen()
{
    return QColor(52, 199, 89);
}
QColor systemOrange()
{
    return QColor(255, 149, 0);
}
QColor systemBlue()
{
    return QColor(0, 122, 255);
}
QColor labelColor()
{
    // An alpha of 217 out of 255 is about 85 percent, so the text takes on a little of whatever
    // lies behind it.
    return QColor(0, 0, 0, 217);
}
QColor secondaryLabel()
{
    return QColor(60, 60, 67, 153);
}
QColor tertiaryLabel()
{
    return QColor(60, 60, 67, 76);
}

QLabel *plainLabel(const QString &text, const QFont &font, const QColor &color)
{
    auto *label = new QLabel(text);
    // Keeps markup in the text from being interpreted; it is shown literally.
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, color);
    label->setPalette(pal);
    return label;
}

void setTextColor(QLabel *label, const QColor &color)
{
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, color);
    label->setPalette(pal);
}

void limitLines(QLabel *label, int lines)
{
    // Reads the font the label has now, so it must be called after setFont(). A line spacing of 13
    // and two lines give 28, the extra 2 being slack.
    label->setMaximumHeight(QFontMetrics(label->font()).lineSpacing() * lines + 2);
}

QWidget *suggestionRow(const QString &text, bool emphasised)
{
    auto *row = new QWidget;
    auto *h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(6);
    auto *holder = new QWidget;
    holder->setFixedWidth(6);
    holder->setMinimumHeight(14);
    auto *dot = new QWidget(holder);
    // A 6 × 6 square with corner radius 3 is a circle. At y 5 to 11 in a holder at least 14 high
    // it sits beside the first line of text.
    dot->setGeometry(0, 5, 6, 6);
    const QColor dotColor = emphasised ? systemBlue() : tertiaryLabel();
    dot->setStyleSheet(QStringLiteral("background: rgba(%1, %2, %3, %4); border-radius: 3px;")
                           .arg(dotColor.red()).arg(dotColor.green()).arg(dotColor.blue()).arg(dotColor.alphaF()));
    dot->setObjectName(QStringLiteral("dot"));
    // Top alignment here and on the label keeps the dot at the first line when the text wraps to a
    // second.
    h->addWidget(holder, 0, Qt::AlignTop);
    // A word longer than the row (an address, say) breaks anywhere rather than running past it.
    auto *label = new WrappingLabel(text);
    label->setFont(emphasised ? DesignTypography::systemFont(11, QFont::DemiBold) : DesignTypography::systemFont(10));
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, emphasised ? systemBlue() : secondaryLabel());
    label->setPalette(pal);
    label->setMaximumLines(2);
    limitLines(label, 2);
    h->addWidget(label, 1, Qt::AlignTop);
    return row;
}

} // namespace FloatingPanelParts
