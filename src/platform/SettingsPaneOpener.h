#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// Opens the desktop's settings page that matches a privacy pane address (the
// "x-apple.systempreferences:…?Privacy_X" form the rest of the application names panes with).
// On Linux that is the GNOME settings panel for the topic, when GNOME settings is installed.
class SettingsPaneOpener {
public:
    virtual ~SettingsPaneOpener() = default;

    // Opens the pane; false when there is no settings page for it on this desktop (logged).
    virtual bool open(const QString &pane);

    // "Privacy_Microphone" for any address ending in "?Privacy_Microphone"; empty otherwise.
    static QString privacyTopic(const QString &pane);
    // The settings panel for a privacy topic; none when the desktop has no page for it.
    static std::optional<QString> panelFor(const QString &topic);

    // The opener in use; tests install a fake. nullptr restores the desktop's own.
    static SettingsPaneOpener &shared();
    static void setShared(SettingsPaneOpener *opener);

protected:
    // Path of the GNOME settings program, empty when it is not installed.
    virtual QString settingsProgram() const;
    virtual bool startDetached(const QString &program, const QStringList &arguments);
};
