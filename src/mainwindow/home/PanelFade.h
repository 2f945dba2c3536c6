#pragma once

#include <QEasingCurve>
#include <QPoint>

class ClockAnimation;
class QWidget;

// Fades a layer-backed card (its layer's own drawing and each direct child) and optionally slides it
// into place. The card's target alpha is kept in its "alpha" property at once; what is on screen
// follows over the duration, on the program's clock (Scheduler).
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
    // The card's rise still under way, or nullptr.
    static ClockAnimation *rise(const QWidget *card);
};
