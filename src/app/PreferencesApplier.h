#pragma once

#include "core/NotificationCenter.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class MainWindowController;

// Puts the look and audio settings of the preferences page into effect: appearance, the main
// window's level and opacity, the sidebar, the compact size, and the audio devices and levels. All
// of them once at start, then the affected group whenever "PreferencesChanged" names a key.
class PreferencesApplier {
public:
    // What the applier drives; start(MainWindowController*) binds it to the real window and audio.
    struct Targets {
        std::function<QWidget *()> window = []() -> QWidget * { return nullptr; };
        std::function<bool()> hasController = [] { return false; };
        std::function<void(bool)> setCompactMode = [](bool) {};
        std::function<void(bool)> setSidebarVisible = [](bool) {};
        std::function<QString()> currentView = [] { return QString(); };
        std::function<void(const QString &)> switchToView = [](const QString &) {};
        // 0 light, 1 dark, anything else follows the desktop.
        std::function<void(int)> setAppearance = [](int) {};
        // Make the named device the desktop's default; false when none of that name exists or it failed.
        std::function<bool(const QString &)> setDefaultInputDevice = [](const QString &) { return false; };
        std::function<bool(const QString &)> setDefaultOutputDevice = [](const QString &) { return false; };
        std::function<void()> applyPlayerPreferences = [] {};
        std::function<void()> applyRecorderPreferences = [] {};
    };

    static PreferencesApplier &shared();
    PreferencesApplier() = default;
    ~PreferencesApplier();

    void start(MainWindowController *mainWindowController);
    void start(Targets targets);
    void apply(const std::optional<QString> &key);
    void applyAppearance();
    void applyWindowChrome();
    void applySidebarVisibility();
    void applyAudio();

    // The desktop's palette for an appearance value.
    static void setApplicationAppearance(int appearance);

private:
    void applyCompactMode();

    Targets m_targets;
    std::optional<NotificationCenter::Token> m_observer;
};
