/*
 * Answers the launch questions by asking the process-wide services and the accessibility layer
 * passed to the constructor. Capture and machine id are direct calls. The other checks put their
 * queries inside Dispatch::waiting and hand the answer to done through Dispatch::main.
 */
#include "app/LiveLaunchChecks.h"

#include "core/Dispatch.h"
#include "core/LogFileRedirector.h"
#include "core/MachineIdentity.h"
#include "core/SystemLogCapture.h"
#include "platform/Accessibility.h"
#include "platform/AudioDevices.h"
#include "platform/GeminiKeyManager.h"
#include "runtime/DockerASRService.h"

LiveLaunchChecks::LiveLaunchChecks(Accessibility &accessibility)
    : m_accessibility(accessibility)
{
}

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
    // The key comes first because the remaining facts are gathered in its callback. The lambda
    // holds the accessibility layer itself and not this object, so that layer has to live until
    // the last query has run.
    GeminiKeyManager::shared().loadApiKey([&accessibility = m_accessibility, done = std::move(done)](const QString &key) {
        Dispatch::waiting([&accessibility, done, key] {
            SetupFacts facts;
            facts.geminiApiKey = key;
            facts.machineMatch = MachineIdentity::shared().isSetupMachineMatch();
            facts.accessibilityTrusted = accessibility.isTrusted();
            const AudioInputCheck input = AudioDevices::shared().checkInput();
            facts.microphoneAuthorized = input.outcome == AudioInputCheck::Outcome::available;
            // The reason is copied for this outcome alone. Another failed outcome shows up just as
            // microphoneAuthorized being false.
            if (input.outcome == AudioInputCheck::Outcome::serverUnavailable)
                facts.soundServerProblem = input.reason;
            facts.dockerInstalled = DockerASRService::shared().isDockerInstalled();
            Dispatch::main([done, facts] { done(facts); });
        });
    });
}

void LiveLaunchChecks::checkAccessibility(std::function<void(bool)> done)
{
    Dispatch::waiting([&accessibility = m_accessibility, done = std::move(done)] {
        const bool trusted = accessibility.isTrusted();
        Dispatch::main([done, trusted] { done(trusted); });
    });
}

void LiveLaunchChecks::checkSoundServer(std::function<void(QString)> done)
{
    Dispatch::waiting([done = std::move(done)] {
        const AudioInputCheck input = AudioDevices::shared().checkInput();
        // An empty string means the server is not the problem, even when the input is unavailable
        // for another reason.
        const QString problem = input.outcome == AudioInputCheck::Outcome::serverUnavailable ? input.reason : QString();
        Dispatch::main([done, problem] { done(problem); });
    });
}
