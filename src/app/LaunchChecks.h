#pragma once

#include <QString>

#include <functional>

// The facts the setup gate decides on.
struct SetupFacts {
    bool machineMatch = false;
    bool accessibilityTrusted = false;
    bool microphoneAuthorized = false;
    bool dockerInstalled = false;
    QString geminiApiKey;
    // Why the sound server did not answer; empty when it did. The microphone cannot be known then.
    QString soundServerProblem;
};

// What the application delegate asks at launch: the output capture, the machine's identity and
// the facts the setup gate decides on. The probes talk to D-Bus, helper programs and the key
// store, so they run off the main thread and answer on it.
class LaunchChecks {
public:
    virtual ~LaunchChecks() = default;

    virtual void startOutputCapture() = 0;
    virtual QString machineId() = 0;
    // done on the main thread.
    virtual void checkSetupFacts(std::function<void(SetupFacts)> done) = 0;
    // Whether Accessibility is granted now; done on the main thread.
    virtual void checkAccessibility(std::function<void(bool)> done) = 0;
    // Why the sound server does not answer now, empty when it does; done on the main thread.
    virtual void checkSoundServer(std::function<void(QString problem)> done) = 0;
};
