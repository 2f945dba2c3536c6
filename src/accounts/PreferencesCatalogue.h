#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

// What a change of a setting does beyond storing it.
enum class PreferenceEffect {
    announced,      // stored and posted with "PreferencesChanged"
    launchAtLogin,  // the autostart entry, nothing posted
    dockIcon,       // stored only (no dock on this desktop), nothing posted
    alwaysOnTop,    // the window's level, nothing posted
    windowOpacity,  // the window's opacity, nothing posted
    appearance,     // the application's palette, then posted
    debugMode,      // stored, logged and posted
};

enum class PreferenceControl { toggle, dropdown, slider, segmented, textField, secureField };

// One "pref_" setting of the preferences page.
struct PreferenceSetting {
    QString category;
    QString section;
    QString label;
    QString key;
    PreferenceControl control;
    QVariant defaultValue;   // typed as stored: bool, QString, double, int
    bool registered;         // part of the registration domain, else only the control's fallback
    QStringList options;     // pop-ups and segmented controls
    double minimum = 0;
    double maximum = 0;
    PreferenceEffect effect = PreferenceEffect::announced;
};

// The settings catalogue: every setting once, in the order the page shows them.
class PreferencesCatalogue {
public:
    PreferencesCatalogue() = delete;

    static const QList<PreferenceSetting> &settings();
    static const PreferenceSetting *setting(const QString &key);
    // The six category titles with their symbols, in order.
    static const QList<QPair<QString, QString>> &categories();
    // Section titles of a category, in order.
    static QStringList sections(const QString &category);
    // The 27 values registered when the page is built.
    static QVariantMap registeredDefaults();
};
