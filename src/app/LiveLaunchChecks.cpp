#include "app/LiveLaunchChecks.h"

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

bool LiveLaunchChecks::isSetupMachineMatch()
{
    return MachineIdentity::shared().isSetupMachineMatch();
}

QString LiveLaunchChecks::machineId()
{
    return MachineIdentity::shared().machineId();
}

bool LiveLaunchChecks::isAccessibilityTrusted()
{
    return Accessibility::shared().isTrusted();
}

bool LiveLaunchChecks::isMicrophoneAuthorized()
{
    return AudioDevices::shared().hasInputDevice();
}

bool LiveLaunchChecks::isDockerInstalled()
{
    return DockerASRService::shared().isDockerInstalled();
}

void LiveLaunchChecks::loadGeminiApiKey(std::function<void(QString)> completion)
{
    GeminiKeyManager::shared().loadApiKey(std::move(completion));
}
