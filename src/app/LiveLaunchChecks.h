#pragma once

#include "app/LaunchChecks.h"

class Accessibility;

// The launch checks of the running application: forwards to the output capture, the machine
// identity, the accessibility and audio layers, the key manager and the container service.
class LiveLaunchChecks : public LaunchChecks {
public:
    // The accessibility layer the program uses; it must outlive the checks.
    explicit LiveLaunchChecks(Accessibility &accessibility);

    void startOutputCapture() override;
    QString machineId() override;
    void checkSetupFacts(std::function<void(SetupFacts)> done) override;
    void checkAccessibility(std::function<void(bool)> done) override;
    void checkSoundServer(std::function<void(QString problem)> done) override;

private:
    Accessibility &m_accessibility;
};
