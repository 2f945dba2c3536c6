#pragma once

#include <QEasingCurve>
#include <QPoint>

class QWidget;

// Fades a layer-backed card (its layer's own drawing and each direct child) and optionally slides it
// into place. The card's target alpha is kept in its "alpha" property at once; what is on screen
// follows over the duration. Ends are timed by the caller (Scheduler), not by this tween.
class PanelFade {
public:
    PanelFade() = delete;

    // Shows the card at alpha 0: layer colours transparent, children hidden by opacity effects.
    static void setTransparent(QWidget *card);
    // Tweens the card to alpha (0 or 1) over seconds; with riseFrom, the card also moves from its
    // position shifted by riseFrom to where it is now.
    static void animate(QWidget *card, double alpha, double seconds, const QEasingCurve &easing,
                        QPoint riseFrom = {});
    static double alpha(const QWidget *card);
};
