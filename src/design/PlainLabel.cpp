/*
 * Builds labels that get their plain-text format before their text, so tags in it show literally,
 * and replaces the alpha of a colour passed by value, leaving the caller's untouched.
 */
#include "design/PlainLabel.h"

#include <QLabel>
#include <QPalette>

QLabel *makePlainLabel(QWidget *parent, const QString &text, const QFont &font, const QColor &color,
                       Qt::Alignment alignment)
{
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(font);
    label->setAlignment(alignment);
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, color);
    label->setPalette(p);
    return label;
}

QColor withAlpha(QColor color, qreal alpha)
{
    color.setAlphaF(float(alpha));
    return color;
}
