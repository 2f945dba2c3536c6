#pragma once

#include <QString>

#include <functional>

// What the application delegate asks at launch: the output capture, and the facts the setup gate
// decides on.
class LaunchChecks {
public:
    virtual ~LaunchChecks() = default;

    virtual void startOutputCapture() = 0;
    virtual bool isSetupMachineMatch() = 0;
    virtual QString machineId() = 0;
    virtual bool isAccessibilityTrusted() = 0;
    virtual bool isMicrophoneAuthorized() = 0;
    virtual bool isDockerInstalled() = 0;
    // The language-model key, read from the key store off the main thread; completion on the main
    // thread with the key or empty text.
    virtual void loadGeminiApiKey(std::function<void(QString)> completion) = 0;
};
