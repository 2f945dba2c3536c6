/*
 * Swaps in-memory preferences in for a test, compares colours and renders widgets off screen. A
 * test keeps a ScopedDefaults alive for as long as its code reads preferences, and passes
 * renderWidget() a finished widget.
 */
#pragma once

#include "core/UserDefaults.h"
#include "support/TestOutput.h"

#include <QColor>
#include <QDir>
#include <QImage>
#include <QString>
#include <QWidget>

// In-memory preferences for one test.
struct ScopedDefaults {
    UserDefaults mem;
    // Not for nesting: the destructor sets nullptr, not the object that was standard before.
    ScopedDefaults() { UserDefaults::setStandard(&mem); }
    ~ScopedDefaults() { UserDefaults::setStandard(nullptr); }
};

inline bool sameRgb(const QColor &c, double r, double g, double b, double a = 1.0)
{
    // Wide enough for rounding in QColor's 16-bit channels, yet far below one 8-bit step (1/255,
    // about 0.0039).
    const double eps = 1e-4;
    return std::abs(c.redF() - r) < eps && std::abs(c.greenF() - g) < eps && std::abs(c.blueF() - b) < eps
        && std::abs(c.alphaF() - a) < eps;
}

// Folder for rendered images: "design-renders" in the build tree.
inline QString renderDir()
{
    return testOutputFolder(QStringLiteral("design-renders"));
}

// Renders a widget (and whatever its layer draws around it) on a white canvas.
inline QImage renderWidget(QWidget *w, int margin = 16, const QColor &bg = Qt::white)
{
    QWidget canvas;
    canvas.setAutoFillBackground(true);
    QPalette pal = canvas.palette();
    pal.setColor(QPalette::Window, bg);
    canvas.setPalette(pal);
    QWidget *oldParent = w->parentWidget();
    const QRect oldGeometry = w->geometry();
    w->setParent(&canvas);
    w->move(margin, margin);
    canvas.resize(w->width() + 2 * margin, w->height() + 2 * margin);
    w->show();
    QImage img(canvas.size() * 2, QImage::Format_ARGB32_Premultiplied);
    img.setDevicePixelRatio(2);
    img.fill(bg);
    canvas.render(&img);
    // Must happen before canvas is destroyed, or canvas would delete the caller's widget.
    // setParent() also hides the widget, so it comes back hidden.
    w->setParent(oldParent);
    w->setGeometry(oldGeometry);
    return img;
}
