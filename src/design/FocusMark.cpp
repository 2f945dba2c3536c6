/*
 * Draws a focus ring as a child widget laid over its control. The ring filters its control's
 * events: a resize moves it along, and focus changes go to follow, which decides by the reason
 * whether to show it. follow can also be called directly and then creates the ring when first
 * needed, while attach creates it beforehand, hidden.
 */
#include "design/FocusMark.h"

#include "design/DesignColors.h"
#include "design/Layer.h"

#include <QEvent>
#include <QFocusEvent>
#include <QPainter>
#include <QPainterPath>

namespace {
constexpr qreal kRingWidth = 2;
constexpr qreal kDefaultRadius = 6;
}

FocusMark::FocusMark(QWidget *control)
    : QWidget(control)
{
    setObjectName(QStringLiteral("focus-mark"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    control->installEventFilter(this);
    place();
    // Hidden explicitly, so that showing the control does not show the ring with it.
    hide();
}

void FocusMark::attach(QWidget *control)
{
    // One ring per control. The control is its parent and deletes it.
    if (control && !of(control))
        new FocusMark(control);
}

FocusMark *FocusMark::of(const QWidget *control)
{
    // Direct children only: a ring that belongs to a control nested inside this one must not be
    // taken for its own.
    return control ? control->findChild<FocusMark *>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

void FocusMark::follow(QWidget *control, bool focused, Qt::FocusReason reason)
{
    // Like the style's own focus frames: once the keyboard has moved the focus in the window (Qt
    // marks the window then), any focus but a click's shows; before, only Tab's does.
    const bool byKeyboard = reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason
        || reason == Qt::ShortcutFocusReason
        || (reason != Qt::MouseFocusReason && control->window()->testAttribute(Qt::WA_KeyboardFocusChange));
    const bool shows = focused && byKeyboard;
    FocusMark *mark = of(control);
    // Clicks and lost focus create no ring where none exists yet.
    if (!mark && !shows)
        return;
    if (!mark)
        mark = new FocusMark(control);
    if (!shows) {
        mark->hide();
        return;
    }
    mark->place();
    // Children the control gained after the ring would otherwise cover it.
    mark->raise();
    mark->show();
}

bool FocusMark::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parent()) {
        if (event->type() == QEvent::Resize)
            place();
        else if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)
            follow(parentWidget(), event->type() == QEvent::FocusIn, static_cast<QFocusEvent *>(event)->reason());
    }
    // The event is passed on, so the control still handles its own resize and focus changes.
    return QWidget::eventFilter(watched, event);
}

void FocusMark::place()
{
    if (auto *control = parentWidget())
        setGeometry(control->rect());
}

void FocusMark::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const Layer *layer = Layer::of(parentWidget());
    const qreal radius = layer && layer->cornerRadius() > 0 ? layer->cornerRadius() : kDefaultRadius;
    // The pen is centred on the path, so the path is inset by half its width to keep the stroke
    // inside the widget. The radius shrinks alike: a corner of 10 is drawn at 9, and its outer
    // edge comes back to 10.
    const QRectF ring = QRectF(rect()).adjusted(kRingWidth / 2, kRingWidth / 2, -kRingWidth / 2, -kRingWidth / 2);
    p.setPen(QPen(DesignColors::primary(), kRingWidth));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(ring, qMax<qreal>(0, radius - kRingWidth / 2), qMax<qreal>(0, radius - kRingWidth / 2));
}
