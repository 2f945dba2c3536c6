#include "voice/AppOpener.h"

#include "core/Dispatch.h"
#include "platform/Workspace.h"

#include <QDir>

AppOpener::Target AppOpener::targetFor(const QString &spokenName)
{
    const QString name = spokenName.trimmed().toLower();
    if (name == u"settings" || name == u"system settings" || name == u"system preferences")
        return Target::desktopSettings;
    if (name == u"files" || name == u"file manager" || name == u"finder")
        return Target::fileManager;
    return Target::application;
}

void AppOpener::open(SystemAutomation &automation, const QString &spokenName, const QString &applicationName,
    std::function<void(const AutomationResult &)> done)
{
    auto answer = [done = std::move(done)](const AutomationResult &result) {
        Dispatch::main([done, result] {
            if (done)
                done(result);
        });
    };
    Workspace &workspace = Workspace::shared();
    switch (targetFor(spokenName)) {
    case Target::desktopSettings:
        Dispatch::global([&workspace, answer] {
            answer(workspace.openDesktopSettings()
                    ? AutomationResult::success()
                    : AutomationResult::failure(QStringLiteral("No settings program found for this desktop")));
        });
        return;
    case Target::fileManager:
        // The home folder in the folders' default application, as xdg-open opens it. The desktop
        // services behind openFolder belong to the main thread; they start the program detached.
        answer(workspace.openFolder(QDir::homePath())
                ? AutomationResult::success()
                : AutomationResult::failure(QStringLiteral("Could not open the file manager")));
        return;
    case Target::application:
        break;
    }
    if (applicationName.trimmed().isEmpty()) {
        answer(AutomationResult::failure(QStringLiteral("No application named")));
        return;
    }
    // A running application is brought forward rather than started twice; only installed ones start.
    // Finding it reads every desktop entry: off the main thread too.
    Dispatch::global([&automation, &workspace, applicationName, answer] {
        const AutomationResult activated = automation.activateApplication(applicationName);
        if (activated.ok) {
            answer(activated);
            return;
        }
        answer(workspace.launchApplication(applicationName) ? AutomationResult::success() : activated);
    });
}
