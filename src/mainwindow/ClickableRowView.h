#pragma once

#include "design/HoverSupport.h"

#include <QColor>
#include <QWidget>

#include <functional>

// A row that behaves like a large button: it colours itself under the pointer and while pressed,
// lifts with a faint shadow when it has an action, and runs the action when a click ends inside.
// Hover is tracked only while its window is the active window; presses are handled in any case.
// Its look lives on its layer (design/Layer), which the creator also uses to paint the resting
// background and the corner radius.
class ClickableRowView : public HoverControl<QWidget> {
    Q_OBJECT

public:
    explicit ClickableRowView(QWidget *parent = nullptr);

    std::function<void()> action;

    const QColor normalBgColor;
    const QColor hoverBgColor;
    const QColor pressedBgColor;

protected:
    bool isClickable() const override { return bool(action); }
    bool leaveNeedsActiveWindow() const override { return true; }
    void animateHover(bool hovered) override;
    void animatePressed() override;
    void animateReleased() override;
    void clicked() override;
};
