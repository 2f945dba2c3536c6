#pragma once

#include "core/Scheduler.h"

#include <QPointer>
#include <QVariantAnimation>

#include <optional>

// A tween that runs on the program's clock (the shared Scheduler) instead of Qt's animation timer:
// what is on screen after a given time is what the clock says, so a test that moves a fake clock
// sees the tween move with it and end exactly when the clock passes its duration. Qt's interpolation
// and easing are used as they are; Qt's own timer never drives it (its state() stays Stopped: ask
// isRunning()). Main thread only. It deletes itself when it ends or is cancelled.
class ClockAnimation : public QVariantAnimation {
    Q_OBJECT
public:
    explicit ClockAnimation(QObject *parent = nullptr);
    // Tweens target's property (e.g. a widget's "pos") from `from` to `to`; parented to target.
    static ClockAnimation *forProperty(QObject *target, const QByteArray &property, const QVariant &from,
                                       const QVariant &to, double seconds, const QEasingCurve &easing);
    ~ClockAnimation() override;

    // Shows the start value at once and goes on with the clock; finished() is emitted at the end.
    void run();
    // Stops where it is, without finished().
    void cancel();
    bool isRunning() const { return m_running; }

    QObject *target() const { return m_target; }
    QByteArray propertyName() const { return m_property; }

    // Every clock-driven tween under root that is still running.
    static QList<ClockAnimation *> runningUnder(const QObject *root);

private:
    void tick();
    void end();

    QPointer<QObject> m_target;
    QByteArray m_property;
    std::optional<SchedulerRef> m_clock;
    double m_startedAt = 0;
    Timer m_frames;
    Timer m_end;
    bool m_running = false;
};
