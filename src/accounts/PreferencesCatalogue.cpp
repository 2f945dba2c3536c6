/*
 * Holds the preferences as one constant table and answers questions about it. The helper functions
 * toggle(), dropdown() and slider() fill in the common kinds of row, and rows that do not fit them
 * are written out in full. setting() and registeredDefaults() walk the table from settings(),
 * while categories() and sections() supply the headings from lists of their own. Rows and headings
 * are tied together only by their texts, so a title must be spelled the same in each place.
 */
#include "accounts/PreferencesCatalogue.h"

namespace {

using C = PreferenceControl;
using E = PreferenceEffect;

// The two Booleans are easy to swap: def is the value of the switch, registered says whether that
// value goes into registeredDefaults().
PreferenceSetting toggle(QString cat, QString sec, QString label, QString key, bool def, bool registered,
    E effect = E::announced)
{
    return {cat, sec, label, key, C::toggle, def, registered, {}, 0, 0, effect};
}

// The first option becomes the default, so the list must not be empty. A pop-up with another
// default, such as "Font size" with "Medium", needs a row written out in full.
PreferenceSetting dropdown(QString cat, QString sec, QString label, QString key, QStringList options, bool registered)
{
    return {cat, sec, label, key, C::dropdown, options.first(), registered, options, 0, 0, E::announced};
}

// Sliders are registered in every case. The default is stored as a double even when a row gives a
// whole number such as 50.
PreferenceSetting slider(QString cat, QString sec, QString label, QString key, double def, double min, double max,
    E effect = E::announced)
{
    return {cat, sec, label, key, C::slider, def, true, {}, min, max, effect};
}

} // namespace

const QList<PreferenceSetting> &PreferencesCatalogue::settings()
{
    // These must match the titles in categories() and the keys in sections(); a different spelling
    // would separate the rows from their heading.
    static const QString g = "General", v = "Voice & Audio", a = "Appearance", p = "Privacy", i = "Integrations",
                         d = "Advanced";
    // Built on the first call and constant from then on, so the pointers that setting() returns
    // into this list stay valid while the program runs. "Sync preferences across devices" has
    // true, false: its default is on, yet registeredDefaults() leaves it out. The "Appearance" row
    // holds the integer 0 as its default, whereas pop-ups hold the text of an option. The order of
    // the rows matters, because the page follows it.
    static const QList<PreferenceSetting> rows{
        toggle(g, "App Behavior", "Launch at login", "pref_launchAtLogin", false, false, E::launchAtLogin),
        toggle(g, "App Behavior", "Show tray icon", "pref_showInMenuBar", true, true),
        toggle(g, "App Behavior", "Show dock icon (X11 has no dock)", "pref_showDockIcon", true, true, E::dockIcon),
        toggle(g, "App Behavior", "Play sounds for notifications", "pref_playSounds", true, true),
        dropdown(g, "Language & Region", "Primary language", "pref_primaryLanguage",
            {"English", "Spanish", "French", "German", "Japanese", "Chinese"}, true),
        dropdown(g, "Language & Region", "Date format", "pref_dateFormat", {"MM/DD/YYYY", "DD/MM/YYYY", "YYYY-MM-DD"},
            true),
        dropdown(g, "Language & Region", "Time format", "pref_timeFormat", {"12-hour", "24-hour"}, true),
        // The device lists are filled from the system when the panel is built.
        dropdown(v, "Voice Input", "Input device", "pref_inputDevice", {"Default"}, false),
        slider(v, "Voice Input", "Input sensitivity", "pref_inputSensitivity", 50, 0, 100),
        toggle(v, "Voice Input", "Noise cancellation", "pref_noiseCancellation", true, true),
        toggle(v, "Voice Input", "Auto-detect speech end", "pref_autoDetectEnd", true, true),
        dropdown(v, "Voice Output", "Output device", "pref_outputDevice", {"Default"}, false),
        slider(v, "Voice Output", "Speech rate", "pref_speechRate", 1.0, 0.5, 2.0),
        slider(v, "Voice Output", "Voice volume", "pref_voiceVolume", 80, 0, 100),
        dropdown(v, "Voice Output", "Voice style", "pref_voiceStyle", {"Default"}, true),
        toggle(v, "Transcription", "Show live transcription", "pref_showLiveTranscription", true, true),
        toggle(v, "Transcription", "Auto-punctuate", "pref_autoPunctuate", true, true),
        toggle(v, "Transcription", "Filter profanity", "pref_filterProfanity", false, false),
        {a, "Theme", "Appearance", "pref_appearance", C::segmented, 0, true, {"Light", "Dark", "System"}, 0, 0,
            E::appearance},
        dropdown(a, "Theme", "Accent color", "pref_accentColor", {"Green", "Blue", "Purple", "Orange", "Pink"}, true),
        toggle(a, "Window", "Always on top", "pref_alwaysOnTop", false, false, E::alwaysOnTop),
        slider(a, "Window", "Window opacity", "pref_windowOpacity", 100, 50, 100, E::windowOpacity),
        toggle(a, "Window", "Compact mode", "pref_compactMode", false, false),
        toggle(a, "Window", "Show sidebar", "pref_showSidebar", true, true),
        // "Medium" is registered; the first option is only what an unknown value leaves.
        {a, "Text & Display", "Font size", "pref_fontSize", C::dropdown, QString("Medium"), true,
            {"Small", "Medium", "Large"}, 0, 0, E::announced},
        toggle(a, "Text & Display", "Use system font", "pref_useSystemFont", true, true),
        toggle(a, "Text & Display", "Show emoji in transcripts", "pref_showEmoji", true, true),
        toggle(p, "Data & Privacy", "Save transcription history", "pref_saveHistory", true, true),
        toggle(p, "Data & Privacy", "Share usage analytics", "pref_shareAnalytics", false, false),
        toggle(p, "Data & Privacy", "Send crash reports", "pref_sendCrashReports", true, true),
        {i, "API Configuration", "Gemini API Key", "pref_geminiApiKey", C::secureField, QString(), false, {}, 0, 0,
            E::announced},
        {i, "API Configuration", "Custom LLM Endpoint", "pref_llmEndpoint", C::textField, QString(), false, {}, 0, 0,
            E::announced},
        toggle(i, "Sync", "Sync preferences across devices", "pref_syncPrefs", true, false),
        toggle(i, "Sync", "Sync history", "pref_syncHistory", false, false),
        toggle(d, "Processing", "Use local ASR (faster, offline)", "pref_useLocalASR", true, true),
        toggle(d, "Processing", "Use local LLM", "pref_useLocalLLM", false, true),
        {d, "Processing", "Model quality", "pref_modelQuality", C::dropdown, QString("Balanced"), true,
            {"Fast", "Balanced", "High Quality"}, 0, 0, E::announced},
        slider(d, "Processing", "Context window", "pref_contextWindow", 4000, 1000, 8000),
        toggle(d, "Developer", "Developer mode (show Terminal & Logs tabs)", "pref_debugMode", false, false,
            E::debugMode),
        toggle(d, "Developer", "Show performance metrics", "pref_showMetrics", false, false),
    };
    return rows;
}

// Compares keys exactly, including case, and returns the first match. An unknown key gives
// nullptr, which the caller has to check for. The pointer leads into the shared list and must not
// be deleted.
const PreferenceSetting *PreferencesCatalogue::setting(const QString &key)
{
    for (const PreferenceSetting &s : settings())
        if (s.key == key)
            return &s;
    return nullptr;
}

const QList<QPair<QString, QString>> &PreferencesCatalogue::categories()
{
    // A list rather than a map, because a map would sort the titles and lose the page's order.
    static const QList<QPair<QString, QString>> list{
        {"General", "gearshape"},
        {"Voice & Audio", "speaker.wave.2"},
        {"Appearance", "paintbrush"},
        {"Privacy", "lock.shield"},
        {"Integrations", "link"},
        {"Advanced", "wrench.and.screwdriver"},
    };
    return list;
}

QStringList PreferencesCatalogue::sections(const QString &category)
{
    // The map sorts its categories, but the sections inside each keep the order written here. Some
    // sections, such as "Storage", "Permissions" and "About", have no row in settings(), so a
    // section without settings is normal.
    static const QMap<QString, QStringList> map{
        {"General", {"App Behavior", "Keyboard Shortcuts", "Language & Region"}},
        {"Voice & Audio", {"Voice Input", "Voice Output", "Transcription"}},
        {"Appearance", {"Theme", "Window", "Text & Display"}},
        {"Privacy", {"Data & Privacy", "Storage", "Permissions"}},
        {"Integrations", {"Connected Accounts", "API Configuration", "Sync"}},
        {"Advanced", {"Processing", "Developer", "About"}},
    };
    // An unknown category gives an empty list and adds nothing to the map.
    return map.value(category);
}

QVariantMap PreferencesCatalogue::registeredDefaults()
{
    QVariantMap map;
    // Of the 40 rows, 13 are not registered, which leaves 27 values. The result is sorted by key,
    // not in page order, and if two rows had the same key the later one would win.
    for (const PreferenceSetting &s : settings())
        if (s.registered)
            map.insert(s.key, s.defaultValue);
    return map;
}
