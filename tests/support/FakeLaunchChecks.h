#pragma once

#include "app/LaunchChecks.h"
#include "core/Dispatch.h"

#include <atomic>

// Launch checks answered from the fields below. The key arrives on the main queue, as the real
// read does, and `keyReads` counts the reads.
class FakeLaunchChecks : public LaunchChecks {
public:
    bool machineMatch = true, trusted = true, microphone = true, docker = true;
    QString apiKey = "key";
    QString machine = "machine-1";
    int outputCaptureStarts = 0;
    std::atomic<int> keyReads{0};

    void startOutputCapture() override { ++outputCaptureStarts; }
    bool isSetupMachineMatch() override { return machineMatch; }
    QString machineId() override { return machine; }
    bool isAccessibilityTrusted() override { return trusted; }
    bool isMicrophoneAuthorized() override { return microphone; }
    bool isDockerInstalled() override { return docker; }
    void loadGeminiApiKey(std::function<void(QString)> completion) override
    {
        ++keyReads;
        Dispatch::main([completion = std::move(completion), key = apiKey] { completion(key); });
    }
};
