#pragma once

#include "app/LaunchChecks.h"
#include "core/Dispatch.h"

#include <atomic>

// Launch checks answered from the fields below, on the main queue as the real probes answer.
// `keyReads` counts the gate's checks (each reads the key store once), `accessibilityChecks` the
// separate trust probes.
class FakeLaunchChecks : public LaunchChecks {
public:
    bool machineMatch = true, trusted = true, microphone = true, docker = true;
    QString apiKey = "key";
    QString machine = "machine-1";
    QString soundServerProblem; // empty: the sound server answers
    int soundServerChecks = 0;
    int outputCaptureStarts = 0;
    std::atomic<int> keyReads{0};
    int accessibilityChecks = 0;

    void startOutputCapture() override { ++outputCaptureStarts; }
    QString machineId() override { return machine; }
    void checkSetupFacts(std::function<void(SetupFacts)> done) override
    {
        ++keyReads;
        const SetupFacts facts{machineMatch, trusted, microphone, docker, apiKey, soundServerProblem};
        Dispatch::main([done = std::move(done), facts] { done(facts); });
    }
    void checkAccessibility(std::function<void(bool)> done) override
    {
        ++accessibilityChecks;
        Dispatch::main([done = std::move(done), t = trusted] { done(t); });
    }
    void checkSoundServer(std::function<void(QString)> done) override
    {
        ++soundServerChecks;
        Dispatch::main([done = std::move(done), problem = soundServerProblem] { done(problem); });
    }
};
