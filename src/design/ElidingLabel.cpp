/*
 * Keeps the full text apart from the cut copy handed to QLabel. A new text, elide mode, width or
 * font leads to refresh, which cuts again from the full text, so a label that grows gets its
 * letters back. The size hints let a layout squeeze the label or reserve room for all of it.
 * elidedLines stands apart and uses no label state.
 */
#include "design/ElidingLabel.h"

#include "design/AccessibleControls.h"

#include <QEvent>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

ElidingLabel::ElidingLabel(QWidget *parent)
    : ElidingLabel(QString(), parent)
{
}

ElidingLabel::ElidingLabel(const QString &text, QWidget *parent)
    : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    setText(text);
}

void ElidingLabel::setText(const QString &text)
{
    m_fullText = text;
    refresh();
    // Two long texts can be cut to the same shown string, and QLabel then has no change to report,
    // though the whole-text hint has changed.
    if (m_wholeTextHint)
        updateGeometry();
}

void ElidingLabel::setElideMode(Qt::TextElideMode mode)
{
    m_mode = mode;
    refresh();
}

QSize ElidingLabel::minimumSizeHint() const
{
    // May shrink to the ellipsis alone.
    const QFontMetrics fm(font());
    return QSize(fm.horizontalAdvance(QStringLiteral("…")), fm.height());
}

void ElidingLabel::setWholeTextHint(bool whole)
{
    m_wholeTextHint = whole;
    updateGeometry();
}

QSize ElidingLabel::sizeHint() const
{
    const QSize shown = QLabel::sizeHint();
    if (!m_wholeTextHint)
        return shown;
    const QMargins m = contentsMargins();
    // Rounded up, with a pixel to spare: elidedText measures in fractions and must find it fits.
    const int advance = int(std::ceil(QFontMetricsF(font()).horizontalAdvance(m_fullText))) + 1;
    const int whole = advance + m.left() + m.right() + 2 * margin();
    return QSize(std::max(shown.width(), whole), shown.height());
}

void ElidingLabel::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    refresh();
}

void ElidingLabel::changeEvent(QEvent *event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        refresh();
}

void ElidingLabel::refresh()
{
    // Margins wider than the label make this negative, hence the clamp to 0 below.
    const int room = contentsRect().width();
    const QString shown = QFontMetrics(font()).elidedText(m_fullText, m_mode, qMax(0, room));
    // The base method is named on purpose: this class's own setText would store the cut text as
    // the full one and call refresh again without end.
    QLabel::setText(shown);
    // A cut text can still be read in full from its tooltip, and a screen reader reads it whole; a
    // name the code gave the label is kept.
    QLabel::setToolTip(shown == m_fullText ? QString() : m_fullText);
    AccessibleControls::readWhole(this, shown == m_fullText ? QString() : m_fullText);
}

QString ElidingLabel::elidedLines(const QString &text, const QFont &font, int width, int maxLines)
{
    if (maxLines < 1)
        return {};
    const QStringList paragraphs = text.split(QLatin1Char('\n'));
    QStringList shown;
    for (qsizetype p = 0; p < paragraphs.size(); ++p) {
        const QString &paragraph = paragraphs.at(p);
        QTextLayout layout(paragraph, font);
        QList<int> starts;
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            starts << line.textStart();
        }
        layout.endLayout();
        // A paragraph without lines still counts as one, so blank lines use up maxLines too.
        if (starts.isEmpty())
            starts << 0;
        for (qsizetype i = 0; i < starts.size(); ++i) {
            // True while anything follows this line, in its paragraph or a later one. With
            // maxLines 2, a text of exactly two lines is never cut, while one of three is cut at
            // its second.
            const bool more = i + 1 < starts.size() || p + 1 < paragraphs.size();
            if (shown.size() == maxLines - 1 && more) {
                // The last line shown: the rest of its paragraph, cut, and "…" for what follows.
                const QString rest = paragraph.mid(starts.at(i)).trimmed() + QChar(0x2026);
                // A rest too long for the width is cut here; a short one followed by another
                // paragraph fits and keeps the "…" appended above.
                shown << QFontMetrics(font).elidedText(rest, Qt::ElideRight, width);
                return shown.join(QLatin1Char('\n'));
            }
            const int end = i + 1 < starts.size() ? starts.at(i + 1) : int(paragraph.size());
            shown << paragraph.mid(starts.at(i), end - starts.at(i)).trimmed();
        }
    }
    // Everything fitted, so the collected lines are dropped and the label wraps the original text
    // itself.
    return text;
}
