#include "design/ClockAnimation.h"

#include <algorithm>

namespace {
// About one frame of a 60 Hz screen.
constexpr double kFrameSeconds = 1.0 / 60.0;
}

ClockAnimation::ClockAnimation(QObject *parent) : QVariantAnimation(parent) {}

ClockAnimation *ClockAnimation::forProperty(QObject *target, const QByteArray &property, const QVariant &from,
                                            const QVariant &to, double seconds, const QEasingCurve &easing)
{
    auto *animation = new ClockAnimation(target);
    animation->m_target = target;
    animation->m_property = property;
    animation->setStartValue(from);
    animation->setEndValue(to);
    animation->setDuration(std::max(1, int(seconds * 1000 + 0.5)));
    animation->setEasingCurve(easing);
    connect(animation, &QVariantAnimation::valueChanged, target, [animation](const QVariant &v) {
        if (animation->m_target)
            animation->m_target->setProperty(animation->m_property.constData(), v);
    });
    return animation;
}

ClockAnimation::~ClockAnimation()
{
    for (const Timer &timer : {m_frames, m_end}) {
        if (timer)
            timer->invalidate();
    }
}

void ClockAnimation::run()
{
    if (m_running)
        return;
    m_running = true;
    m_clock.emplace(Scheduler::shared());
    m_startedAt = m_clock->uptime();
    setCurrentTime(0);
    // Qt emits valueChanged only for a value that differs from the last one computed, which the
    // start value set before run() already was: the target takes it now.
    emit valueChanged(currentValue());
    QPointer<ClockAnimation> self(this);
    m_frames = m_clock->every(kFrameSeconds, [self] {
        if (self)
            self->tick();
    });
    // The end comes with the clock passing the duration, not with the frame that happens to follow it.
    m_end = m_clock->after(duration() / 1000.0, [self] {
        if (self)
            self->end();
    });
}

void ClockAnimation::cancel()
{
    if (!m_running)
        return;
    m_running = false;
    m_frames->invalidate();
    m_end->invalidate();
    deleteLater();
}

void ClockAnimation::tick()
{
    if (!m_running)
        return;
    const double elapsed = m_clock->uptime() - m_startedAt;
    const int ms = std::clamp(int(elapsed * 1000), 0, duration());
    if (ms >= duration()) {
        end();
        return;
    }
    setCurrentTime(ms);
}

void ClockAnimation::end()
{
    if (!m_running)
        return;
    m_running = false;
    m_frames->invalidate();
    m_end->invalidate();
    setCurrentTime(duration());
    emit finished();
    deleteLater();
}

QList<ClockAnimation *> ClockAnimation::runningUnder(const QObject *root)
{
    QList<ClockAnimation *> running;
    for (ClockAnimation *a : root->findChildren<ClockAnimation *>()) {
        if (a->isRunning())
            running << a;
    }
    return running;
}
