#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// An installed application's desktop entry (the [Desktop Entry] group of a .desktop file), read
// far enough to find it by name and start it without a shell.
struct DesktopEntry {
    QString id;   // "org.gnome.Terminal.desktop" style identifier
    QString path; // the file it was read from
    QString type;
    QString name;
    QString exec;
    QString startupWMClass;
    QStringList categories;
    bool hidden = false;

    static std::optional<DesktopEntry> load(const QString &path, const QString &id);
    // True when the name (any case) is the entry's Name, its id with or without ".desktop", the
    // last dotted part of that id, or its StartupWMClass.
    bool matches(const QString &name) const;
    // Program and arguments of Exec, with no files to pass; empty when Exec is malformed.
    QStringList commandLine() const;
    // How surely the entry is the application of a window with this class and instance (WM_CLASS)
    // whose process runs this program: 3 by its StartupWMClass, 2 by its id (or the id's last
    // dotted part), 1 by the program its Exec starts, 0 not at all. Any case.
    int windowMatch(const QString &windowClass, const QString &instance, const QString &program) const;

    // Splits an Exec value by the desktop entry quoting rules and expands its field codes for a
    // start without files (%c is the name, %k the entry's path, %% a percent sign).
    static std::optional<QStringList> splitExec(const QString &exec, const QString &name,
                                                const QString &path);

    // Where the entry is meant to be shown: desktops as XDG_CURRENT_DESKTOP names them.
    QStringList onlyShowIn;
    QStringList notShowIn;
    bool noDisplay = false;
    bool gnomeSettingsPanel = false; // one panel of GNOME's settings, not an application of its own
    // True when the entry is for one of these desktops (all of them when the list is empty).
    bool shownIn(const QStringList &desktops) const;
};
