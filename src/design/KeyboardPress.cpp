#include "design/KeyboardPress.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QScrollArea>
#include <QWidget>

namespace {

// Around the web engine's widgets are others of it, built without type information: the cast
// uses Qt's meta-object system only, without the sanitizer's type check.
__attribute__((no_sanitize("vptr"))) void showInScrollAreas(QWidget *control)
{
    // Inner areas first: an outer one then scrolls to where the inner one shows the control.
    for (QWidget *p = control->parentWidget(); p; p = p->parentWidget()) {
        if (auto *area = qobject_cast<QScrollArea *>(p))
            area->ensureWidgetVisible(control);
    }
}

// The control keepFocus is giving the focus to, while it does.
QPointer<QWidget> &keptControl()
{
    static QPointer<QWidget> kept;
    return kept;
}

} // namespace

void KeyboardPress::keepFocus(QWidget *control)
{
    if (!control)
        return;
    keptControl() = control;
    control->setFocus(Qt::OtherFocusReason);
    keptControl() = nullptr;
}

bool KeyboardPress::takesTab(const QWidget *w, const QWidget *shownWithin)
{
    return (w->focusPolicy() & Qt::TabFocus) && w->isEnabled() && w->isVisibleTo(shownWithin)
        && !w->focusProxy();
}

void KeyboardPress::install()
{
    auto *app = QCoreApplication::instance();
    if (!app || app->findChild<KeyboardPress *>(QString(), Qt::FindDirectChildrenOnly))
        return;
    app->installEventFilter(new KeyboardPress(app));
}

QWidget *KeyboardPress::nextControl(QWidget *from, bool forward)
{
    if (!from)
        return nullptr;
    QWidget *window = from->window();
    QWidget *w = from;
    // The chain is a ring through the whole window; one turn at most.
    do {
        w = forward ? w->nextInFocusChain() : w->previousInFocusChain();
        if (w->window() == window && w != window && takesTab(w, window))
            return w;
    } while (w != from);
    return nullptr;
}

QWidget *KeyboardPress::firstControlIn(QWidget *root)
{
    if (!root)
        return nullptr;
    QWidget *w = root;
    do {
        w = w->nextInFocusChain();
        if (root->isAncestorOf(w) && takesTab(w, root))
            return w;
    } while (w != root);
    return nullptr;
}


bool KeyboardPress::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::FocusIn) {
        // A control the keys or a screen reader focus is scrolled into view whichever way the focus
        // came (Qt's scroll areas do so only for Tab moves between controls inside them); a click
        // focuses what already shows, and the focus a refresh keeps leaves the view as it is.
        const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
        QWidget *widget = QApplication::focusWidget();
        if (widget && static_cast<QObject *>(widget) == watched && widget != keptControl()
            && (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason || reason == Qt::ShortcutFocusReason
                || reason == Qt::OtherFocusReason))
            showInScrollAreas(widget);
        return false;
    }
    if (event->type() != QEvent::KeyPress)
        return false;
    // Only the key's first receiver acts; what it passes on to its parents is left alone. The
    // receiver is only compared, never called: keys also go to objects of modules loaded later
    // (the web engine's items), which need not be widgets.
    QWidget *widget = QApplication::focusWidget();
    if (!widget || static_cast<QObject *>(widget) != watched)
        return false;
    auto *key = static_cast<QKeyEvent *>(event);
    const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
    if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && mods == Qt::NoModifier) {
        auto *button = qobject_cast<QAbstractButton *>(widget);
        if (!button || !button->isEnabled())
            return false;
        if (!key->isAutoRepeat())
            button->click();
        return true;
    }
    if ((key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) && (mods & Qt::ControlModifier)) {
        const bool forward = key->key() == Qt::Key_Tab && !(mods & Qt::ShiftModifier);
        if (QWidget *next = nextControl(widget, forward)) {
            next->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return true;
        }
    }
    return false;
}
