/*
 * Fades a card in two parts that run side by side: the layer's background and shadow through an
 * animation group, and the child widgets through opacity effects driven by one tween. State lives
 * on the card itself, as dynamic properties for the target alpha and the opaque look, and as
 * effects on the children. setTransparent prepares a hidden card for a later animate to 1, which
 * removes the effects again when it finishes.
 */
#include "mainwindow/home/PanelFade.h"

#include "design/AnimationContext.h"
#include "design/ClockAnimation.h"
#include "design/Layer.h"

#include <QGraphicsOpacityEffect>
#include <QPointer>
#include <QWidget>

#include <algorithm>

namespace {

// The layer colours of the card at full alpha, remembered the first time it fades.
struct Opaque {
    QColor background;
    qreal shadowOpacity = 0;
};

Opaque opaqueLook(QWidget *card, Layer *layer)
{
    // Stored once, so later fades scale the original look. Reading the layer each time would take
    // an already faded value, and a card at alpha 0 could not come back. The first fade must
    // therefore start from a fully opaque card.
    if (!card->property("opaqueBackground").isValid()) {
        card->setProperty("opaqueBackground", layer->backgroundColor());
        card->setProperty("opaqueShadow", layer->shadowOpacity());
    }
    return {card->property("opaqueBackground").value<QColor>(), card->property("opaqueShadow").toDouble()};
}

void applyLayerAlpha(QWidget *card, double alpha)
{
    Layer *layer = Layer::of(card);
    if (!layer)
        return;
    const Opaque look = opaqueLook(card, layer);
    QColor bg = look.background;
    // Scales the colour's own alpha instead of replacing it: a background at 0.8 faded to 0.5 ends
    // at 0.4.
    if (bg.isValid())
        bg.setAlphaF(bg.alphaF() * alpha);
    layer->setBackgroundColor(bg);
    layer->setShadowOpacity(look.shadowOpacity * alpha);
}

// Returns the opacity effect of each direct child, creating missing ones at the start value. An
// effect already present keeps its current opacity.
QList<QPointer<QGraphicsOpacityEffect>> childEffects(QWidget *card, double start)
{
    QList<QPointer<QGraphicsOpacityEffect>> effects;
    for (QWidget *child : card->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
        auto *effect = qobject_cast<QGraphicsOpacityEffect *>(child->graphicsEffect());
        if (!effect) {
            // A child drawing through its own layer keeps that effect and shows at once.
            if (child->graphicsEffect())
                continue;
            effect = new QGraphicsOpacityEffect(child);
            effect->setOpacity(start);
            child->setGraphicsEffect(effect);
        }
        effects << effect;
    }
    return effects;
}

} // namespace

void PanelFade::setTransparent(QWidget *card)
{
    card->setProperty("alpha", 0.0);
    AnimationContext::performWithoutAnimation([card] { applyLayerAlpha(card, 0); });
    // Effects that already existed ignore the start value, so the opacity is set here for all of
    // them.
    for (const auto &e : childEffects(card, 0))
        e->setOpacity(0);
}

void PanelFade::animate(QWidget *card, double alpha, double seconds, const QEasingCurve &easing, QPoint riseFrom)
{
    card->setProperty("alpha", alpha);
    AnimationContext::runAnimationGroup(seconds, easing, [card, alpha] { applyLayerAlpha(card, alpha); });
    // New effects begin at the opposite end: 0 when fading to 1, and 1 when fading to 0.
    const QList<QPointer<QGraphicsOpacityEffect>> effects = childEffects(card, 1 - alpha);
    // Both tweens run on the program's clock, so what shows after a given time does not depend on
    // how quickly the machine draws.
    auto *fade = new ClockAnimation(card);
    // Starting from the current opacity lets a fade begin where an earlier one left the children.
    // The first child stands for all, since one value drives every effect.
    fade->setStartValue(effects.isEmpty() ? 1 - alpha : effects.first()->opacity());
    fade->setEndValue(alpha);
    // Seconds become milliseconds, so 0.25 gives 250; at least 1 keeps the duration from being
    // zero.
    fade->setDuration(std::max(1, int(seconds * 1000)));
    fade->setEasingCurve(easing);
    QObject::connect(fade, &QVariantAnimation::valueChanged, card, [effects](const QVariant &v) {
        for (const auto &e : effects) {
            // A child may be deleted during the fade, taking its effect with it; the QPointer is
            // null then.
            if (e)
                e->setOpacity(v.toDouble());
        }
    });
    QObject::connect(fade, &QVariantAnimation::finished, card, [effects, alpha] {
        // Fully shown children need no effect: it only costs drawing time.
        if (alpha >= 1) {
            for (const auto &e : effects) {
                // Removes the effect only if the widget still uses it, so one installed in the
                // meantime stays. setGraphicsEffect(nullptr) also deletes the old effect. After a
                // fade to 0 the effects stay, as they keep the children hidden.
                if (auto *w = e ? qobject_cast<QWidget *>(e->parent()) : nullptr; w && w->graphicsEffect() == e)
                    w->setGraphicsEffect(nullptr);
            }
        }
    });
    fade->run();
    // The current position is the end point, so place the card before calling animate. A riseFrom
    // of (0, 12) starts it 12 pixels lower.
    if (!riseFrom.isNull()) {
        const QPoint end = card->pos();
        ClockAnimation::forProperty(card, "pos", end + riseFrom, end, seconds, easing)->run();
    }
}

ClockAnimation *PanelFade::rise(const QWidget *card)
{
    for (auto *a : card->findChildren<ClockAnimation *>(Qt::FindDirectChildrenOnly)) {
        if (a->target() == card && a->propertyName() == "pos" && a->isRunning())
            return a;
    }
    return nullptr;
}

double PanelFade::alpha(const QWidget *card)
{
    const QVariant v = card->property("alpha");
    // A card that was never faded has no property and counts as fully shown.
    return v.isValid() ? v.toDouble() : 1.0;
}
