/*
 * Declares a row whose behaviour comes from HoverControl and whose colours and action are set by
 * its owner. The presence of onClick decides whether the row reacts to presses at all.
 */
#pragma once

#include "design/HoverSupport.h"

#include <QColor>
#include <QWidget>

#include <functional>

// A list row with hover and pressed backgrounds; onClick is called once per press released inside.
class HoverRowView : public HoverControl<QWidget> {
    Q_OBJECT
public:
    explicit HoverRowView(QWidget *parent = nullptr);

    QColor normalBackgroundColor() const { return m_normal; }
    void setNormalBackgroundColor(const QColor &c);
    QColor hoverBackgroundColor = QColor::fromRgbF(0.95f, 0.95f, 0.95f);
    QColor pressedBackgroundColor = QColor::fromRgbF(0.92f, 0.92f, 0.92f);
    std::function<void()> onClick;

protected:
    // HoverControl asks again at each show, so a row given its onClick after construction can
    // still become a focus stop.
    bool isClickable() const override { return bool(onClick); }
    void animateHover(bool hovered) override;
    void animatePressed() override;
    void animateReleased() override;
    // Needs no check of its own: HoverControl calls it only after isClickable(), and calling an
    // empty std::function would throw.
    void clicked() override { onClick(); }

private:
    QColor m_normal = Qt::transparent;
};
