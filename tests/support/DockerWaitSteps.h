#pragma once

#include <QString>

#include <functional>

class FakeScheduler;

// Walks a DockerWait (the setup window's or the loading screen's) through virtual time, from one
// look to the next: each must come 2 s after the one before for the first 2 minutes and 10 s after
// it from then on. Docker answers (answer runs) just before the first look at or after answersAt
// seconds; found() must then hold by that look. Each failure is reported (with describe()) and
// ends the walk with false. The wait counts from the call on.
bool stepDockerWait(FakeScheduler &clock, double answersAt, const std::function<void()> &answer,
    const std::function<bool()> &found, const std::function<QString()> &describe);
