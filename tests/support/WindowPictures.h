#pragma once

#include <QColor>
#include <QDir>
#include <QImage>
#include <QScreen>
#include <QWidget>

#include <cstdlib>

// Pictures of windows as the X server shows them (not as Qt would paint them offscreen), for
// desktop tests that check what was drawn.

// Set QUOVELL_SCREENSHOT_DIR to keep the pictures for a look.
inline QImage screenshot(QWidget *window, const QString &name)
{
    const QImage image = window->screen()->grabWindow(window->winId()).toImage();
    const QString dir = qEnvironmentVariable("QUOVELL_SCREENSHOT_DIR");
    if (!dir.isEmpty() && QDir().mkpath(dir))
        image.save(dir + "/" + name + ".png");
    return image;
}

inline bool near(const QColor &a, const QColor &b, int tolerance = 6)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance;
}

// Colour at the centre of a child widget (moved by offset), in the window's picture.
inline QColor colourAt(const QImage &image, QWidget *window, QWidget *child, QPoint offset = {})
{
    return image.pixelColor(child->mapTo(window, child->rect().center() + offset));
}
