/*
 * Keeps a stack of the groups being run, so that code called from `changes` can ask current() how
 * its own changes are to be timed. Both run functions push an entry, call `changes` and pop, so
 * nested calls see the innermost entry and the outer one holds again afterwards.
 */
#include "design/AnimationContext.h"

#include <vector>

namespace {
QEasingCurve bezier(qreal x1, qreal y1, qreal x2, qreal y2)
{
    QEasingCurve c(QEasingCurve::BezierSpline);
    c.addCubicBezierSegment(QPointF(x1, y1), QPointF(x2, y2), QPointF(1, 1));
    return c;
}

// Each entry is a group, or nullopt for a stretch without animation.
std::vector<std::optional<AnimationContext::Group>> &stack()
{
    static std::vector<std::optional<AnimationContext::Group>> s;
    return s;
}

// Popping in a destructor removes the entry even when `changes` throws; left behind, it would time
// later changes that belong to no group.
struct Pop {
    ~Pop() { stack().pop_back(); }
};
}

namespace Easing {
QEasingCurve standard() { return bezier(0.25, 0.1, 0.25, 1.0); }
QEasingCurve easeIn() { return bezier(0.42, 0.0, 1.0, 1.0); }
QEasingCurve easeOut() { return bezier(0.0, 0.0, 0.58, 1.0); }
QEasingCurve easeInEaseOut() { return bezier(0.42, 0.0, 0.58, 1.0); }
}

void AnimationContext::runAnimationGroup(double duration, const std::optional<QEasingCurve> &timing,
                                         const std::function<void()> &changes)
{
    stack().push_back(Group{duration, timing});
    Pop pop;
    changes();
}

void AnimationContext::performWithoutAnimation(const std::function<void()> &changes)
{
    stack().push_back(std::nullopt);
    Pop pop;
    changes();
}

std::optional<AnimationContext::Group> AnimationContext::current()
{
    // back() on an empty vector is undefined, hence the test.
    if (stack().empty())
        return std::nullopt;
    return stack().back();
}
