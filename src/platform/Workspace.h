#pragma once

#include <QString>
#include <QUrl>

// Opening things the way the desktop does: web addresses in the default browser, folders in the
// file manager, applications by their installed desktop entry.
class Workspace {
public:
    virtual ~Workspace() = default;

    virtual bool openURL(const QUrl &url) = 0;
    // Opens an existing folder; anything else is refused.
    virtual bool openFolder(const QString &path) = 0;
    // Starts the application whose installed desktop entry matches the name (its id, its Name or
    // its StartupWMClass). A name that matches no entry starts nothing.
    virtual bool launchApplication(const QString &name) = 0;
    // Shows a file in the file manager, selected; the desktop without that service opens its folder.
    virtual bool revealFile(const QString &path) = 0;
    // Whether the installed application that a window class stands for (matched as for
    // launchApplication) is a terminal emulator. Reads the desktop entries: not on the main thread.
    virtual bool isTerminalEmulator(const QString &windowClass) = 0;

    // Addresses that may be opened on behalf of a peer: http and https with a host, and mailto.
    static bool isAllowedWebURL(const QUrl &url);

    static Workspace &shared();
    // Replaces the shared instance (tests); nullptr restores the desktop one.
    static void setShared(Workspace *workspace);
};
