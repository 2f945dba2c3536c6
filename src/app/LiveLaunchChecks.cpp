#include "app/LiveLaunchChecks.h"

#include "core/Dispatch.h"
#include "core/LogFileRedirector.h"
#include "core/MachineIdentity.h"
#include "core/SystemLogCapture.h"
#include "platform/Accessibility.h"
#include "platform/AudioDevices.h"
#include "platform/GeminiKeyManager.h"
#include "runtime/DockerASRService.h"

void LiveLaunchChecks::startOutputCapture()
{
    SystemLogCapture::shared().start();
    LogFileRedirector::start();
}

QString LiveLaunchChecks::machineId()
{
    return MachineIdentity::shared().machineId();
}

void LiveLaunchChecks::checkSetupFacts(std::function<void(SetupFacts)> done)
{
    GeminiKeyManager::shared().loadApiKey([done = std::move(done)](const QString &key) {
        Dispatch::waiting([done, key] {
            SetupFacts facts;
            facts.geminiApiKey = key;
            facts.machineMatch = MachineIdentity::shared().isSetupMachineMatch();
            facts.accessibilityTrusted = Accessibility::shared().isTrusted();
            facts.microphoneAuthorized = AudioDevices::shared().hasInputDevice();
            facts.dockerInstalled = DockerASRService::shared().isDockerInstalled();
            Dispatch::main([done, facts] { done(facts); });
        });
    });
}

void LiveLaunchChecks::checkAccessibility(std::function<void(bool)> done)
{
    Dispatch::waiting([done = std::move(done)] {
        const bool trusted = Accessibility::shared().isTrusted();
        Dispatch::main([done, trusted] { done(trusted); });
    });
}
