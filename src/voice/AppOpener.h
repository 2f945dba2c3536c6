#pragma once

#include "platform/SystemAutomation.h"

#include <QString>

#include <functional>

// Opens what a spoken "open …" names: the desktop's settings program ("settings", "system
// settings", "system preferences"), the file manager ("files", "file manager", "finder": the home
// folder in the folders' default application) or an application, brought forward when it runs and
// else started from its desktop entry. Running applications are looked for, desktop entries read
// and their programs started off the main thread (`automation` must outlive that work); the outcome
// reaches `done` later, on the main thread. Called on the main thread.
class AppOpener {
public:
    enum class Target { application, desktopSettings, fileManager };

    static Target targetFor(const QString &spokenName);

    // `applicationName` is the name the desktop knows the application by (the caller's table).
    static void open(SystemAutomation &automation, const QString &spokenName, const QString &applicationName,
        std::function<void(const AutomationResult &)> done);
};
