#pragma once

#include <QString>
#include <QStringList>

#include <functional>

// Opens the desktop's settings page that matches a permission address (one per permission, as the
// rest of the application names them, or the bare one for the permissions as a whole). The page is chosen at run time for the running
// desktop (GNOME settings or KDE System Settings); where the desktop has none, our own setup window
// shows the permission's row instead.
class SettingsPaneOpener {
public:
    enum class Desktop { gnome, kde, other };
    enum class Outcome { desktopPage, setupWindow, nothing };

    // Where an address leads on one desktop.
    struct Destination {
        QStringList programs;  // settings programs to look for, in order; empty: no page on this desktop
        QStringList arguments; // the page
        QString topic;         // "Privacy_Microphone"; empty for the permissions as a whole
        bool known = false;    // false: not a privacy pane address
    };

    virtual ~SettingsPaneOpener() = default;

    // The desktop's page, else the setup window at the permission's row (when the application has
    // said how to show it); logged when neither is there.
    virtual Outcome open(const QString &pane);
    // The desktop's page only; false when there is none. For the setup window itself, which shows
    // its hint on the row instead.
    virtual bool openDesktopPage(const QString &pane);

    // "Privacy_Microphone" for any address ending in "?Privacy_Microphone"; empty otherwise.
    static QString privacyTopic(const QString &pane);
    static Destination destinationFor(const QString &pane, Desktop desktop);
    // The desktop named by XDG_CURRENT_DESKTOP ("ubuntu:GNOME", "KDE").
    static Desktop desktopFromName(const QString &xdgCurrentDesktop);
    static Desktop currentDesktop();

    // Shows our setup window at the row of a topic (empty: its permissions); set by the application.
    static void setSetupWindowOpener(std::function<void(const QString &topic)> opener);

    // The opener in use; tests install a fake. nullptr restores the desktop's own.
    static SettingsPaneOpener &shared();
    static void setShared(SettingsPaneOpener *opener);

protected:
    virtual bool startDetached(const QString &program, const QStringList &arguments);
};
