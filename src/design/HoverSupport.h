#pragma once

#include "design/AccessibleControls.h"
#include "design/AnimationContext.h"
#include "design/DesignColors.h"
#include "design/FocusMark.h"
#include "design/Layer.h"

#include <QAbstractButton>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>

#include <type_traits>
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
// A clickable control is a stop of Tab and of the pointer's focus, shows a focus mark while the
// keyboard brought it the focus, and clicks on Space, Return and Enter; Qt's buttons keep their own
// focus and keys (Return and Enter press them through KeyboardPress).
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

    bool event(QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::Polish:
        case QEvent::Show:
        case QEvent::ShowToParent:
            followClickable();
            break;
        case QEvent::FocusIn:
        case QEvent::FocusOut:
            FocusMark::follow(this, event->type() == QEvent::FocusIn,
                              static_cast<QFocusEvent *>(event)->reason());
            break;
        default:
            break;
        }
        return Base::event(event);
    }

    void keyPressEvent(QKeyEvent *event) override
    {
        if constexpr (!isButton) {
            const bool pressKey = event->key() == Qt::Key_Space || event->key() == Qt::Key_Return
                || event->key() == Qt::Key_Enter;
            const auto mods = event->modifiers() & ~Qt::KeypadModifier;
            if (pressKey && mods == Qt::NoModifier && isClickable()) {
                event->accept();
                if (event->isAutoRepeat())
                    return;
                animatePressed();
                animateReleased();
                clicked();
                return;
            }
        }
        Base::keyPressEvent(event);
    }

private:
    static constexpr bool isButton = std::is_base_of_v<QAbstractButton, Base>;

    // A control becomes a focus stop when it has something to do (its action may be given after
    // it was made) and stops being one when it has not.
    void followClickable()
    {
        if constexpr (!isButton) {
            // A row that only presses the switch in it leaves the stop to the switch: one stop each.
            const bool stop = isClickable() && !AccessibleControls::pressesOnlyItsControl(this);
            const Qt::FocusPolicy policy = stop ? Qt::StrongFocus : Qt::NoFocus;
            if (this->focusPolicy() != policy)
                this->setFocusPolicy(policy);
        }
    }

    Layer *m_layer;
    bool m_hovered = false;
};
