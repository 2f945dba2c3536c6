#include "design/ElidingLabel.h"

#include <QEvent>
#include <QFontMetrics>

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
    const int room = contentsRect().width();
    const QString shown = QFontMetrics(font()).elidedText(m_fullText, m_mode, qMax(0, room));
    QLabel::setText(shown);
    // A cut text can still be read in full from its tooltip.
    QLabel::setToolTip(shown == m_fullText ? QString() : m_fullText);
}
