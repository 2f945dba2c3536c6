#pragma once

#include "app/LaunchChecks.h"

// The launch checks of the running application: forwards to the output capture, the machine
// identity, the accessibility and audio layers, the key manager and the container service.
class LiveLaunchChecks : public LaunchChecks {
public:
    void startOutputCapture() override;
    bool isSetupMachineMatch() override;
    QString machineId() override;
    bool isAccessibilityTrusted() override;
    bool isMicrophoneAuthorized() override;
    bool isDockerInstalled() override;
    void loadGeminiApiKey(std::function<void(QString)> completion) override;
};
