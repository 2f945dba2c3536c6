/*
 * Reports when the user presses and releases the trigger key, wherever the keyboard focus is.
 * install opens the display, settles which keycodes count as the trigger, selects raw key events
 * and hands the socket to the Qt event loop, which then calls readEvents. That method drops events
 * of other keys, the program's own posted keys and repeats before it calls onTriggerChanged. An
 * open m_display means installed, so each failure in install goes through closeDisplay and leaves
 * a later call free to try again.
 */
#include "platform/XInputKeyTap.h"

#include "core/Config.h"
#include "core/Logger.h"
#include "platform/OwnKeyEvents.h"
#include "platform/TriggerKey.h"

#include <QSocketNotifier>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

#include <atomic>

namespace {

const QString kSource = QStringLiteral("KeyTap");

// The desktop lacking the mechanism is said once per process, not at every start.
void logUnavailableOnce(const QString &why)
{
    static std::atomic<bool> said{false};
    if (!said.exchange(true))
        Logger::shared().log(kSource, LogLevel::warning, "⚠️ Global trigger key unavailable: " + why);
}

} // namespace

XInputKeyTap::XInputKeyTap() = default;

XInputKeyTap::~XInputKeyTap()
{
    closeDisplay();
}

QSet<int> XInputKeyTap::xtestKeyboards() const
{
    // The server marks the devices XTest posts through with a property of their own.
    QSet<int> ids;
    // True asks only for an existing atom: if no one has created the name, no device can carry the
    // property.
    const Atom marker = XInternAtom(m_display, "XTEST Device", True);
    if (marker == 0)
        return ids;
    int count = 0;
    XIDeviceInfo *devices = XIQueryDevice(m_display, XIAllDevices, &count);
    for (int i = 0; i < count; ++i) {
        if (devices[i].use != XISlaveKeyboard)
            continue;
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char *data = nullptr;
        if (XIGetProperty(m_display, devices[i].deviceid, marker, 0, 1, False, AnyPropertyType, &type, &format,
                &items, &after, &data) == Success
            && data) {
            if (items == 1 && format == 8 && data[0])
                ids.insert(devices[i].deviceid);
            XFree(data);
        }
    }
    XIFreeDeviceInfo(devices);
    return ids;
}

// Searches every shift level of every key, as a keysym may sit on several keys. The map is one
// flat array: with minCode 8 and 7 keysyms per code, level 1 of code 10 is at (10 - 8) * 7 + 1 =
// 15.
QSet<int> XInputKeyTap::keycodesFor(unsigned long keysym) const
{
    QSet<int> codes;
    // Unused places in the map hold NoSymbol, and XStringToKeysym returns it for an unknown name.
    // Without this check a misspelt key name would match almost the whole keyboard.
    if (!m_display || keysym == NoSymbol)
        return codes;
    int minCode = 0, maxCode = 0;
    XDisplayKeycodes(m_display, &minCode, &maxCode);
    int perCode = 0;
    KeySym *map = XGetKeyboardMapping(m_display, static_cast<KeyCode>(minCode), maxCode - minCode + 1, &perCode);
    if (!map)
        return codes;
    for (int code = minCode; code <= maxCode; ++code)
        for (int level = 0; level < perCode; ++level)
            if (map[(code - minCode) * perCode + level] == keysym)
                codes.insert(code);
    XFree(map);
    return codes;
}

bool XInputKeyTap::install()
{
    // A second call changes nothing; in particular it does not enable a tap that was disabled.
    if (m_display)
        return true;
    m_display = XOpenDisplay(nullptr);
    if (!m_display) {
        logUnavailableOnce("no X display");
        return false;
    }
    int event = 0, error = 0;
    if (!XQueryExtension(m_display, "XInputExtension", &m_xiOpcode, &event, &error)) {
        logUnavailableOnce("the X server has no XInput extension");
        closeDisplay();
        return false;
    }
    // XIQueryVersion takes the version this client speaks and writes back the one the server will
    // use, so major is checked after the call.
    int major = 2, minor = 2;
    if (XIQueryVersion(m_display, &major, &minor) != Success || major < 2) {
        logUnavailableOnce("XInput 2 is not supported by the X server");
        closeDisplay();
        return false;
    }

    const QString configured = Config::triggerKey();
    const bool mapHasFn = !keycodesFor(XStringToKeysym("XF86Fn")).isEmpty();
    m_keyName = TriggerKey::chooseKeysym(configured, mapHasFn);
    m_keycodes = keycodesFor(XStringToKeysym(m_keyName.toLatin1().constData()));
    // Only a configured name gets a second try. With an empty setting the choice was already
    // automatic and would come out the same.
    if (m_keycodes.isEmpty() && !configured.trimmed().isEmpty()) {
        Logger::shared().log(kSource, LogLevel::warning,
            "⚠️ Trigger key '" + configured + "' is not on this keyboard; using the automatic choice");
        m_keyName = TriggerKey::chooseKeysym(QString(), mapHasFn);
        m_keycodes = keycodesFor(XStringToKeysym(m_keyName.toLatin1().constData()));
    }
    if (m_keycodes.isEmpty()) {
        logUnavailableOnce("the keyboard map has no " + m_keyName + " key");
        closeDisplay();
        return false;
    }

    unsigned char mask[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(mask, XI_RawKeyPress);
    XISetMask(mask, XI_RawKeyRelease);
    XIEventMask eventMask;
    eventMask.deviceid = XIAllMasterDevices;
    eventMask.mask_len = sizeof(mask);
    eventMask.mask = mask;
    XISelectEvents(m_display, DefaultRootWindow(m_display), &eventMask, 1);
    XFlush(m_display);

    // Both are in place before the first readEvents, which needs them to tell posted keys from the
    // user's.
    m_xtestSources = xtestKeyboards();
    OwnKeyEvents::watch(this, m_keycodes);

    m_notifier = std::make_unique<QSocketNotifier>(ConnectionNumber(m_display), QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [this] { readEvents(); });
    m_enabled = true;
    TriggerKey::setInUse(m_keyName);
    Logger::shared().log(kSource, LogLevel::info, "⌨️ Trigger key: " + m_keyName);
    // Xlib may already hold events read while setting up.
    readEvents();
    return true;
}

// Cannot enable a tap that is not installed. Disabling forgets a held key without reporting its
// release, so a release that comes after enabling again is ignored too.
void XInputKeyTap::setEnabled(bool enabled)
{
    m_enabled = enabled && m_display;
    if (!m_enabled)
        m_down = false;
}

void XInputKeyTap::readEvents()
{
    if (!m_display)
        return;
    // Drains everything, because events that Xlib has already read into its queue no longer make
    // the socket readable.
    while (XPending(m_display)) {
        XEvent ev;
        XNextEvent(m_display, &ev);
        XGenericEventCookie *cookie = &ev.xcookie;
        // XGetEventData comes last, so data is claimed only for XInput events, and each claim is
        // paired with the XFreeEventData below. raw points into that data; its fields are
        // therefore copied out first.
        if (cookie->type != GenericEvent || cookie->extension != m_xiOpcode || !XGetEventData(m_display, cookie))
            continue;
        const auto *raw = static_cast<const XIRawEvent *>(cookie->data);
        const bool isPress = cookie->evtype == XI_RawKeyPress;
        const bool isRelease = cookie->evtype == XI_RawKeyRelease;
        const bool trigger = m_keycodes.contains(raw->detail);
        const int keycode = raw->detail;
        const auto time = quint32(raw->time);
        // The program's own keys come through XTest, never as a repeat; those of the user may too.
        const bool maybeOwn = m_xtestSources.contains(raw->sourceid) && !(raw->flags & XIKeyRepeat);
        XFreeEventData(m_display, cookie);
        if (!trigger || !(isPress || isRelease))
            continue;
        // Taken off also while disabled, so that none is left to be mistaken for a later one.
        if (maybeOwn && OwnKeyEvents::takeOwn(keycode, isPress))
            continue;
        if (!m_enabled)
            continue;
        // Raw presses repeat while a key is held on some servers; report transitions only.
        if (isPress == m_down)
            continue;
        m_down = isPress;
        if (onTriggerChanged)
            onTriggerChanged(isPress, time);
    }
}

void XInputKeyTap::closeDisplay()
{
    // A failed install gets here before watch was called, so unwatch has to accept a tap it does
    // not know.
    OwnKeyEvents::unwatch(this);
    // The notifier watches the connection's descriptor and must go before the connection is
    // closed.
    m_notifier.reset();
    if (m_display) {
        XCloseDisplay(m_display);
        m_display = nullptr;
    }
    m_enabled = false;
    m_down = false;
}
