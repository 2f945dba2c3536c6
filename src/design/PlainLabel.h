#pragma once

#include <QColor>
#include <QFont>
#include <QString>

class QLabel;
class QWidget;

// A label that shows its text as it is (never as markup), in the given font and colour.
QLabel *makePlainLabel(QWidget *parent, const QString &text, const QFont &font, const QColor &color,
                       Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter);

// The colour with its alpha replaced.
QColor withAlpha(QColor color, qreal alpha);
