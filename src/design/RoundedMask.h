#pragma once

#include <QRegion>
#include <QSize>

class QWidget;

// Rounded window corners that do not rely on a compositor: without one, the transparent corners of
// a translucent window are drawn black, so the corners outside the rounded shape are cut from the
// window instead.
class RoundedMask {
public:
    RoundedMask() = delete;

    // The pixels of a rounded rectangle of that size.
    static QRegion region(const QSize &size, qreal radius);
    // Shapes the window now and again whenever it is resized.
    static void apply(QWidget *window, qreal radius);
};
