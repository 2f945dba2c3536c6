#include "platform/XTestSyntheticInput.h"

#include "core/Logger.h"
#include "platform/OwnKeyEvents.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <map>

XTestSyntheticInput::XTestSyntheticInput()
{
    m_display = XOpenDisplay(nullptr);
    int event = 0, error = 0, major = 0, minor = 0;
    if (m_display && !XTestQueryExtension(m_display, &event, &error, &major, &minor)) {
        XCloseDisplay(m_display);
        m_display = nullptr;
    }
    if (!m_display)
        Logger::shared().log("SyntheticInput", LogLevel::warning,
            "XTest unavailable: synthetic paste and clicks are disabled");
}

XTestSyntheticInput::~XTestSyntheticInput()
{
    if (m_display)
        XCloseDisplay(m_display);
}

bool XTestSyntheticInput::postKey(Display *display, unsigned char keycode, bool down, unsigned long delayMs)
{
    OwnKeyEvents::posting(keycode, down);
    if (XTestFakeKeyEvent(display, keycode, down ? True : False, delayMs ? delayMs : CurrentTime))
        return true;
    // Not sent: nothing of it is to come.
    OwnKeyEvents::takeOwn(keycode, down);
    return false;
}

unsigned int XTestSyntheticInput::letGoOfModifiersBut(Display *display, unsigned int shortcut)
{
    char keys[32];
    XQueryKeymap(display, keys);
    XModifierKeymap *map = XGetModifierMapping(display);
    if (!map)
        return 0;
    // The modifiers each key stands for (a key may stand for several).
    std::map<KeyCode, unsigned int> modifiersOf;
    for (int modifier = 0; modifier < 8; ++modifier)
        for (int i = 0; i < map->max_keypermod; ++i)
            if (const KeyCode code = map->modifiermap[modifier * map->max_keypermod + i])
                modifiersOf[code] |= 1u << modifier;
    XFreeModifiermap(map);
    unsigned int held = 0;
    for (const auto &[code, modifiers] : modifiersOf) {
        if (!(keys[code / 8] & (1 << (code % 8))))
            continue;
        // A key the user holds (the trigger, when it is a modifier) is left down when the shortcut
        // has its modifiers anyway; any other would turn the paste into another shortcut.
        if ((modifiers & ~shortcut) == 0)
            held |= modifiers;
        else
            postKey(display, code, false);
    }
    return held;
}

namespace {

bool isDown(const char (&keys)[32], KeyCode code)
{
    return code && (keys[code / 8] & (1 << (code % 8)));
}

// The left-hand key of a modifier, or its right-hand one while the user holds the left: the paste
// presses and lets go of a key of its own, never one the user holds.
KeyCode ownModifierKey(Display *display, KeySym left, KeySym right)
{
    char keys[32];
    XQueryKeymap(display, keys);
    const KeyCode first = XKeysymToKeycode(display, left);
    const KeyCode second = XKeysymToKeycode(display, right);
    return isDown(keys, first) && second && !isDown(keys, second) ? second : first;
}

} // namespace

bool XTestSyntheticInput::sendPaste(PasteKeys keys)
{
    std::lock_guard lock(m_mutex);
    if (!m_display)
        return false;
    const bool withControl = keys != PasteKeys::selection;
    const bool withShift = keys != PasteKeys::standard;
    const KeyCode key = XKeysymToKeycode(m_display, keys == PasteKeys::selection ? XK_Insert : XK_v);
    const unsigned int shortcut = (withControl ? ControlMask : 0) | (withShift ? ShiftMask : 0);
    letGoOfModifiersBut(m_display, shortcut);
    // The shortcut's own modifiers are pressed even when the user holds one of them (Right Ctrl,
    // the trigger): the user may let go of it at any moment, and the paste must not become a V.
    const KeyCode control = withControl ? ownModifierKey(m_display, XK_Control_L, XK_Control_R) : 0;
    const KeyCode shift = withShift ? ownModifierKey(m_display, XK_Shift_L, XK_Shift_R) : 0;
    if ((withControl && !control) || (withShift && !shift) || !key)
        return false;
    bool ok = (!control || post(control, true)) && (!shift || post(shift, true)) && post(key, true) && post(key, false);
    if (shift)
        post(shift, false);
    if (control)
        post(control, false);
    XSync(m_display, False);
    return ok;
}

QPoint XTestSyntheticInput::mouseLocation()
{
    std::lock_guard lock(m_mutex);
    if (!m_display)
        return {};
    Window root, child;
    int rootX = 0, rootY = 0, winX = 0, winY = 0;
    unsigned int mask = 0;
    XQueryPointer(m_display, DefaultRootWindow(m_display), &root, &child, &rootX, &rootY, &winX, &winY, &mask);
    return {rootX, rootY};
}

bool XTestSyntheticInput::moveMouse(QPoint point)
{
    std::lock_guard lock(m_mutex);
    if (!m_display)
        return false;
    bool ok = XTestFakeMotionEvent(m_display, -1, point.x(), point.y(), CurrentTime);
    XSync(m_display, False);
    return ok;
}

bool XTestSyntheticInput::mouseButton(QPoint point, bool down)
{
    std::lock_guard lock(m_mutex);
    if (!m_display)
        return false;
    bool ok = XTestFakeMotionEvent(m_display, -1, point.x(), point.y(), CurrentTime)
        && XTestFakeButtonEvent(m_display, 1, down ? True : False, CurrentTime);
    XSync(m_display, False);
    return ok;
}
