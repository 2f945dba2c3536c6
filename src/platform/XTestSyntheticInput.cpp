#include "platform/XTestSyntheticInput.h"

#include "core/Logger.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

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

void XTestSyntheticInput::releaseHeldModifiers()
{
    // A modifier still down (the user's hotkey) would turn the paste into another shortcut.
    char keys[32];
    XQueryKeymap(m_display, keys);
    XModifierKeymap *map = XGetModifierMapping(m_display);
    if (!map)
        return;
    for (int i = 0; i < 8 * map->max_keypermod; ++i) {
        KeyCode kc = map->modifiermap[i];
        if (kc && (keys[kc / 8] & (1 << (kc % 8))))
            XTestFakeKeyEvent(m_display, kc, False, CurrentTime);
    }
    XFreeModifiermap(map);
}

bool XTestSyntheticInput::sendPaste(PasteKeys keys)
{
    std::lock_guard lock(m_mutex);
    if (!m_display)
        return false;
    const bool selection = keys == PasteKeys::selection;
    KeyCode control = selection ? 0 : XKeysymToKeycode(m_display, XK_Control_L);
    KeyCode shift = XKeysymToKeycode(m_display, XK_Shift_L);
    KeyCode key = XKeysymToKeycode(m_display, selection ? XK_Insert : XK_v);
    const bool withShift = keys != PasteKeys::standard;
    if ((!selection && !control) || !key || (withShift && !shift))
        return false;
    releaseHeldModifiers();
    bool ok = (!control || XTestFakeKeyEvent(m_display, control, True, CurrentTime))
        && (!withShift || XTestFakeKeyEvent(m_display, shift, True, CurrentTime))
        && XTestFakeKeyEvent(m_display, key, True, CurrentTime)
        && XTestFakeKeyEvent(m_display, key, False, CurrentTime);
    if (withShift)
        XTestFakeKeyEvent(m_display, shift, False, CurrentTime);
    if (control)
        XTestFakeKeyEvent(m_display, control, False, CurrentTime);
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
