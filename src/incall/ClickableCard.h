#pragma once

#include "design/AccessibleControls.h"

#include <QWidget>

#include <functional>

// A card or row of the in-call windows that calls onClick when the left button is pressed and
// released on it. It is a button to the keyboard (Tab reaches it; Space, Return or Enter press
// it) and to a screen reader (named by its texts; "Press" clicks it).
class ClickableCard : public QWidget, public AccessiblePressable {
public:
    explicit ClickableCard(QWidget *parent = nullptr);

    std::function<void()> onClick;

    bool isPressed() const { return m_pressed; }

    bool accessiblyPressable() const override { return bool(onClick); }
    void accessiblePress() override { click(); }

protected:
    // Runs onClick; the card may be gone once it returns.
    void click();
    // The look of a press held on it (the pointer down inside).
    virtual void pressedChanged() {}

    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    bool m_pressed = false;
};
