#pragma once

#include "design/HoverSupport.h"

#include <QColor>
#include <QPushButton>

// A push button that lifts under the pointer (hover colour, scale and a soft shadow), shrinks
// while pressed and springs back on release. Clicks go through the button's own clicked().
// Absent colours are not applied.
class HoverButton : public HoverControl<QPushButton> {
    Q_OBJECT
public:
    explicit HoverButton(QWidget *parent = nullptr);
    explicit HoverButton(const QString &text, QWidget *parent = nullptr);

    QColor hoverBackgroundColor;
    QColor normalBackgroundColor;
    QColor pressedBackgroundColor;
    qreal hoverScale = 1.02;
    qreal pressedScale = 0.97;

protected:
    bool isClickable() const override { return true; }
    void animateHover(bool hovered) override;
    // Presses keep the push button's own handling (and its clicked()).
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
};
