/*
 * Reads stored preferences from UserDefaults and pushes them through a set of callbacks, so the
 * same logic can drive the real window and audio or substitutes. One start overload builds those
 * callbacks around a weak pointer to the controller and hands them to the other, which applies the
 * settings and then subscribes to changes. A change notification goes through apply, which picks
 * the group to refresh by key. Values are read afresh from the defaults each time; the
 * notification carries just the key.
 */
#include "app/PreferencesApplier.h"

#include "core/Logger.h"
#include "core/UserDefaults.h"
#include "design/DesignColors.h"
#include "mainwindow/MainWindowController.h"
#include "platform/AudioDevices.h"
#include "voice/AudioDeviceManager.h"
#include "voice/AudioPlayerService.h"
#include "recording/AudioRecorder.h"

#include <QApplication>
#include <QPalette>

namespace {

// Accepts a value only when it is stored as a real bool. A missing key, a number such as 1 or the
// text "true" gives the fallback.
bool storedBool(const QString &key, bool fallback)
{
    const UserDefaults &d = UserDefaults::standard();
    const QVariant v = d.object(key);
    return v.typeId() == QMetaType::Bool ? v.toBool() : fallback;
}

// Text is refused even when it would parse: a stored string "80" gives the fallback, while a
// stored number 80 gives 80.0.
double storedNumber(const QString &key, double fallback)
{
    const QVariant v = UserDefaults::standard().object(key);
    bool ok = false;
    const double d = v.toDouble(&ok);
    return (v.isValid() && ok && v.typeId() != QMetaType::QString) ? d : fallback;
}

QString storedText(const QString &key, const QString &fallback)
{
    const QVariant v = UserDefaults::standard().object(key);
    return v.typeId() == QMetaType::QString ? v.toString() : fallback;
}

} // namespace

PreferencesApplier &PreferencesApplier::shared()
{
    // Lives for the whole process: destroyed at exit it would unregister from a notification
    // centre that may already be gone.
    static auto *applier = new PreferencesApplier;
    return *applier;
}

PreferencesApplier::~PreferencesApplier()
{
    // The observer's callback captures this, so the registration must not outlive the object.
    if (m_observer)
        NotificationCenter::defaultCenter().removeObserver(*m_observer);
}

void PreferencesApplier::setApplicationAppearance(int appearance)
{
    // The palette belongs to a QApplication. With no application object, or a plain
    // QCoreApplication, the cast gives null and the call does nothing.
    auto *app = qobject_cast<QApplication *>(QCoreApplication::instance());
    if (!app)
        return;
    // The views have one palette, made for light backgrounds; Qt's own controls are drawn in the same
    // colours for every choice, so that a dark desktop or "Dark" never leaves dark fields and
    // black check boxes on light rows.
    QApplication::setPalette(DesignColors::palette());
    // The chosen value is only recorded as a property here; the palette set above is the same for
    // 0, 1 or anything else.
    app->setProperty("quovellAppearance", appearance);
}

namespace {

// False covers both a name that matches no device in this scope and a switch that failed;
// applyAudio logs either as a warning.
bool makeDefaultDevice(const QString &name, AudioDeviceScope scope)
{
    const std::optional<QString> id = AudioDeviceManager::findDeviceID(name, scope);
    return id && AudioDevices::shared().setDefaultDevice(*id, scope);
}

} // namespace

void PreferencesApplier::start(MainWindowController *mainWindowController)
{
    // Held weakly: once the window is gone only appearance and audio are applied.
    QPointer<MainWindowController> controller(mainWindowController);
    // Each controller callback tests the weak pointer when it is called, not when it is bound, so
    // a controller destroyed later turns them into no-ops or empty results.
    Targets t;
    t.window = [controller]() -> QWidget * { return controller ? controller->window.data() : nullptr; };
    t.hasController = [controller] { return !controller.isNull(); };
    t.setCompactMode = [controller](bool compact) {
        if (controller)
            controller->setCompactMode(compact);
    };
    t.setSidebarVisible = [controller](bool visible) {
        if (controller)
            controller->setSidebarVisible(visible);
    };
    t.currentView = [controller] { return controller ? controller->currentView : QString(); };
    t.switchToView = [controller](const QString &name) {
        if (controller)
            controller->switchToView(name);
    };
    t.setAppearance = [](int appearance) { setApplicationAppearance(appearance); };
    t.setDefaultInputDevice = [](const QString &name) { return makeDefaultDevice(name, AudioDeviceScope::input); };
    t.setDefaultOutputDevice = [](const QString &name) { return makeDefaultDevice(name, AudioDeviceScope::output); };
    t.applyPlayerPreferences = [] { AudioPlayerService::shared().applyPreferences(); };
    t.applyRecorderPreferences = [] { AudioRecorder::applyPreferences(); };
    start(std::move(t));
}

void PreferencesApplier::start(Targets targets)
{
    // The targets must be in place before the apply calls below, since they all work through
    // m_targets.
    m_targets = std::move(targets);
    applyAppearance();
    applyWindowChrome();
    applySidebarVisibility();
    applyCompactMode();
    applyAudio();
    if (m_observer)
        NotificationCenter::defaultCenter().removeObserver(*m_observer);
    // A second start replaces the earlier subscription, removed just above, so one change is not
    // applied twice.
    m_observer = NotificationCenter::defaultCenter().addObserver("PreferencesChanged", [this](const Notification &n) {
        const QVariant key = n.userInfo.value("key");
        // A notification with no key, or one that is not text, becomes nullopt, which makes apply
        // refresh every group.
        apply(key.typeId() == QMetaType::QString ? std::optional<QString>(key.toString()) : std::nullopt);
    });
}

void PreferencesApplier::apply(const std::optional<QString> &key)
{
    if (!key) {
        applyAppearance();
        applyWindowChrome();
        applySidebarVisibility();
        applyCompactMode();
        applyAudio();
        return;
    }
    // Keys are grouped by what has to be refreshed: changing any one of the audio keys reapplies
    // both devices and all levels. A key that matches no group is ignored.
    static const QStringList look{"pref_appearance", "pref_accentColor", "pref_fontSize", "pref_useSystemFont"};
    static const QStringList audio{"pref_voiceVolume", "pref_inputSensitivity", "pref_inputDevice", "pref_outputDevice"};
    if (look.contains(*key)) {
        applyAppearance();
        for (QWidget *w : QApplication::topLevelWidgets())
            w->update();
        // Switches to the view that is already current, so the look change also reaches the
        // controller; skipped once the controller is gone.
        if (m_targets.hasController())
            m_targets.switchToView(m_targets.currentView());
    } else if (*key == "pref_alwaysOnTop" || *key == "pref_windowOpacity") {
        applyWindowChrome();
    } else if (*key == "pref_showSidebar") {
        applySidebarVisibility();
    } else if (*key == "pref_compactMode") {
        applyCompactMode();
    } else if (audio.contains(*key)) {
        applyAudio();
    }
}

void PreferencesApplier::applyAppearance()
{
    m_targets.setAppearance(int(storedNumber("pref_appearance", 0)));
}

void PreferencesApplier::applyWindowChrome()
{
    // The controller can exist while its window does not, so the pointer is tested as well.
    QWidget *window = m_targets.hasController() ? m_targets.window() : nullptr;
    if (!window)
        return;
    const bool onTop = storedBool("pref_alwaysOnTop", false);
    // The flag is touched only when it differs, because setting it hides the window. Visibility is
    // read beforehand so that a window that was hidden stays hidden.
    if (window->windowFlags().testFlag(Qt::WindowStaysOnTopHint) != onTop) {
        const bool visible = window->isVisible();
        window->setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
        if (visible)
            window->show(); // changing the flags hides a window
    }
    // Stored as a percentage: 80 becomes 0.8. A missing or zero value leaves the window's current
    // opacity alone, so it cannot turn fully invisible here.
    const double opacity = storedNumber("pref_windowOpacity", 0);
    if (opacity > 0)
        window->setWindowOpacity(opacity / 100.0);
}

void PreferencesApplier::applySidebarVisibility()
{
    if (m_targets.hasController())
        m_targets.setSidebarVisible(storedBool("pref_showSidebar", true));
}

void PreferencesApplier::applyCompactMode()
{
    if (m_targets.hasController())
        m_targets.setCompactMode(storedBool("pref_compactMode", false));
}

void PreferencesApplier::applyAudio()
{
    const QString input = storedText("pref_inputDevice", "Default");
    const QString output = storedText("pref_outputDevice", "Default");
    // "Default" leaves the desktop's own choice untouched. A device that cannot be set is only
    // logged, and the player and recorder preferences below are still applied.
    if (input != "Default" && !m_targets.setDefaultInputDevice(input))
        Logger::shared().log("Audio", LogLevel::warning, "⚠️ Could not set default input device to '" + input + "'");
    if (output != "Default" && !m_targets.setDefaultOutputDevice(output))
        Logger::shared().log("Audio", LogLevel::warning, "⚠️ Could not set default output device to '" + output + "'");
    m_targets.applyPlayerPreferences();
    m_targets.applyRecorderPreferences();
}
