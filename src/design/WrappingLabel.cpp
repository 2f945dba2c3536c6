/*
 * Wraps and paints its own text instead of leaving it to QLabel. layOut() is the one place where
 * lines are broken: painting, the height for a width and the tooltip all use it, so they agree on
 * what is shown. Whatever changes the text, the line limit, the width or the font has to refresh
 * the tooltip, and all but the width also announce new geometry to the parent layout.
 */
#include "design/WrappingLabel.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QTextLayout>

WrappingLabel::WrappingLabel(const QString &text, QWidget *parent)
    : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setText(text);
}

// Hides QLabel::setText(), which is not virtual: a call through a QLabel pointer skips the tooltip
// refresh here.
void WrappingLabel::setText(const QString &text)
{
    QLabel::setText(text);
    updateGeometry();
    refreshToolTip();
}

void WrappingLabel::setMaximumLines(int lines)
{
    m_maxLines = std::max(0, lines);
    updateGeometry();
    refreshToolTip();
    update();
}

int WrappingLabel::textWidthFor(int width) const
{
    const QMargins m = contentsMargins();
    // Never below 1, so a label narrower than its margins still gives the layout a positive width.
    return std::max(1, width - m.left() - m.right() - 2 * margin());
}

QStringList WrappingLabel::linesForWidth(int width) const
{
    return layOut(width, nullptr);
}

QStringList WrappingLabel::layOut(int width, bool *cut) const
{
    const int room = textWidthFor(width);
    // Line breaks in the text stay line breaks.
    QString text = QLabel::text();
    // QTextLayout breaks at the line separator character, not at '\n'. The swap is one character
    // for one, so positions in the text stay valid.
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(text, font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QList<int> starts;
    QStringList lines;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(room);
        starts << line.textStart();
        QString shown = text.mid(line.textStart(), line.textLength());
        shown.remove(QChar::LineSeparator);
        // Spaces at a break would otherwise count as width and shift centred or right-aligned
        // lines.
        while (!shown.isEmpty() && shown.back().isSpace())
            shown.chop(1);
        lines << shown;
    }
    layout.endLayout();
    // Must come before the list is shortened below, after which it no longer exceeds the limit.
    if (cut)
        *cut = m_maxLines > 0 && lines.size() > m_maxLines;
    if (m_maxLines > 0 && lines.size() > m_maxLines) {
        // With a limit of 2 and four lines, the first line stays and everything from the start of
        // the second is joined by spaces and elided to the room, so the last line is filled as far
        // as it goes.
        const QString rest = text.mid(starts[m_maxLines - 1]).replace(QChar::LineSeparator, QLatin1Char(' '));
        lines = lines.mid(0, m_maxLines - 1);
        lines << QFontMetrics(font()).elidedText(rest, Qt::ElideRight, room);
    }
    return lines;
}

int WrappingLabel::heightForWidth(int width) const
{
    const QMargins m = contentsMargins();
    // An empty text counts as no lines, so it takes up only the margins.
    const qsizetype lines = QLabel::text().isEmpty() ? 0 : linesForWidth(width).size();
    return int(lines) * QFontMetrics(font()).lineSpacing() + m.top() + m.bottom() + 2 * margin();
}

QSize WrappingLabel::sizeHint() const
{
    const QMargins m = contentsMargins();
    const int oneLine = QFontMetrics(font()).horizontalAdvance(QLabel::text()) + m.left() + m.right() + 2 * margin();
    // As wide as the text on one line, up to a reading width; the layout gives the rest.
    const int width = std::min(oneLine, 40 * QFontMetrics(font()).averageCharWidth());
    // With an average character of 7 pixels the cap is 280: a text 600 wide asks for 280 and the
    // height its wrapped lines need.
    return QSize(width, heightForWidth(width));
}

QSize WrappingLabel::minimumSizeHint() const
{
    const QFontMetrics fm(font());
    return QSize(fm.horizontalAdvance(QStringLiteral("…")), QLabel::text().isEmpty() ? 0 : fm.lineSpacing());
}

void WrappingLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, foregroundRole()));
    const QRect room = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    const QFontMetrics fm(font());
    int y = room.top();
    for (const QString &line : linesForWidth(width())) {
        // bottom() is the last pixel inside, hence the + 1. A line may overhang by its descent:
        // with height and spacing 16, descent 4 and a room of 28, the second line ends at 32 and
        // is still drawn, and a third is not.
        if (y + fm.height() > room.bottom() + 1 + fm.descent())
            break;
        painter.drawText(QRect(room.left(), y, room.width(), fm.lineSpacing()), int(alignment() & Qt::AlignHorizontal_Mask) | Qt::AlignTop, line);
        y += fm.lineSpacing();
    }
}

void WrappingLabel::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    refreshToolTip();
}

void WrappingLabel::changeEvent(QEvent *event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        updateGeometry();
        refreshToolTip();
    }
}

void WrappingLabel::refreshToolTip()
{
    bool cut = false;
    layOut(width(), &cut);
    // Replaces the tooltip on each refresh, so one set from outside does not last.
    QLabel::setToolTip(cut ? QLabel::text() : QString());
}
