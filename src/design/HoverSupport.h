#pragma once

#include "design/AccessibleControls.h"
#include "design/AnimationContext.h"
#include "design/DesignColors.h"
#include "design/Layer.h"

#include <QMouseEvent>
#include <QWidget>

#include <utility>

// Pointer looks are shown only while the control's window is the active (key) window.
inline bool hoverActive(const QWidget *w)
{
    const QWidget *win = w ? w->window() : nullptr;
    return win && win->isActiveWindow();
}

// A list row's resting look, faded back in over 0.15 s when the pointer leaves.
inline void fadeRowToRest(QWidget *row)
{
    if (Layer *layer = Layer::of(row)) {
        AnimationContext::runAnimationGroup(0.15, [&] {
            layer->setBackgroundColor(Qt::white);
            layer->setBorderColor(DesignColors::stroke());
        });
    }
}

// The pointer-and-click behaviour the hover controls share; each supplies its looks. Hover looks
// follow the pointer only while the window is active; a clickable control shows the pointing hand,
// a pressed look, and clicks when a press is released inside it. Presses are accepted, so they do
// not reach the parent. A press through the accessibility layer clicks as the pointer does.
template <class Base>
class HoverControl : public Base, public AccessiblePressable {
public:
    template <typename... Args>
    explicit HoverControl(Args &&...args)
        : Base(std::forward<Args>(args)...)
        , m_layer(Layer::ensure(this))
    {
        AccessibleControls::markPressable(this, this);
    }
    Q_DISABLE_COPY_MOVE(HoverControl)

    bool isHovered() const { return m_hovered; }
    Layer *layer() const { return m_layer; }

    bool accessiblyPressable() const override { return isClickable(); }
    void accessiblePress() override
    {
        if (isClickable())
            clicked();
    }

protected:
    virtual bool isClickable() const = 0;
    // Applies the hover or the resting look (in the control's own animation group).
    virtual void animateHover(bool hovered) = 0;
    virtual void animatePressed() {}
    virtual void animateReleased() {}
    virtual void clicked() {}
    // False turns the pointer looks off altogether.
    virtual bool tracksHover() const { return true; }
    // True: once the window is inactive, leaving keeps the hover look (which the next entry
    // replaces) instead of taking it back.
    virtual bool leaveNeedsActiveWindow() const { return false; }

    void enterEvent(QEnterEvent *event) override
    {
        Base::enterEvent(event);
        if (!tracksHover() || !hoverActive(this))
            return;
        if (isClickable())
            this->setCursor(Qt::PointingHandCursor);
        m_hovered = true;
        animateHover(true);
    }

    void leaveEvent(QEvent *event) override
    {
        Base::leaveEvent(event);
        if (!tracksHover() || (!hoverActive(this) && (leaveNeedsActiveWindow() || !m_hovered)))
            return;
        this->setCursor(Qt::ArrowCursor);
        m_hovered = false;
        animateHover(false);
    }

    void mousePressEvent(QMouseEvent *event) override
    {
        event->accept();
        if (isClickable())
            animatePressed();
    }

    void mouseReleaseEvent(QMouseEvent *event) override
    {
        event->accept();
        if (!isClickable())
            return;
        animateReleased();
        if (this->rect().contains(event->position().toPoint()))
            clicked();
    }

private:
    Layer *m_layer;
    bool m_hovered = false;
};
