#include "research/TruncatingLabel.h"

#include "design/AccessibleControls.h"

#include <QEvent>

TruncatingLabel::TruncatingLabel(QWidget *parent)
    : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
}

void TruncatingLabel::setFullText(const QString &text)
{
    m_full = text;
    refit();
}

void TruncatingLabel::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    refit();
}

void TruncatingLabel::changeEvent(QEvent *event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        refit();
}

void TruncatingLabel::refit()
{
    // Line breaks from peers would split the one line.
    QString line = m_full;
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    const QString shown = fontMetrics().elidedText(line, Qt::ElideRight, std::max(0, width()));
    setText(shown);
    // A cut text can still be read whole, in its tooltip and by a screen reader.
    setToolTip(shown == line ? QString() : m_full);
    AccessibleControls::readWhole(this, shown == line ? QString() : line);
}
