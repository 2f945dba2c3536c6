#pragma once

#include <QEasingCurve>
#include <QPointF>

#include <functional>
#include <optional>

// Timing curves of the user interface (cubic Béziers of the classic media timing functions).
namespace Easing {
QEasingCurve standard();      // used when a group names no timing function
QEasingCurve easeIn();
QEasingCurve easeOut();
QEasingCurve easeInEaseOut();
}

// Changes made to a Layer inside runAnimationGroup() are tweened over the group's duration;
// outside a group (or inside performWithoutAnimation) they show at once. Main thread only.
class AnimationContext {
public:
    struct Group {
        double duration = 0;
        std::optional<QEasingCurve> timing;  // nullopt: no timing function named
    };

    static void runAnimationGroup(double duration, const std::optional<QEasingCurve> &timing,
                                  const std::function<void()> &changes);
    static void runAnimationGroup(double duration, const std::function<void()> &changes)
    {
        runAnimationGroup(duration, std::nullopt, changes);
    }
    static void performWithoutAnimation(const std::function<void()> &changes);

    // The innermost group being run, or nullopt.
    static std::optional<Group> current();
};
