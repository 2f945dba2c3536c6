#pragma once

#include "platform/KeyTap.h"

#include <QSet>

#include <memory>

class QSocketNotifier;
struct _XDisplay;

// The trigger key through XInput 2 raw key events, read on a display connection of its own through
// a socket notifier in the main event loop. Raw events reach us also while another client holds a
// keyboard grab (an open menu), so XI 2.2 is announced. The events this program posts itself on the
// trigger (OwnKeyEvents) are not reported: the user holding the trigger through a paste keeps it
// held until the user lets go.
class XInputKeyTap : public KeyTap {
public:
    XInputKeyTap();
    ~XInputKeyTap() override;

    bool install() override;
    void setEnabled(bool enabled) override;
    bool isInstalled() const override { return m_display != nullptr; }
    bool isEnabled() const override { return m_enabled; }
    QString triggerKeyName() const override { return m_keyName; }

private:
    void readEvents();
    void closeDisplay();
    QSet<int> keycodesFor(unsigned long keysym) const;
    // The devices XTest posts through (this program's own keys and any tool's).
    QSet<int> xtestKeyboards() const;

    _XDisplay *m_display = nullptr;
    int m_xiOpcode = -1;
    QSet<int> m_keycodes;
    QSet<int> m_xtestSources;
    QString m_keyName;
    bool m_enabled = false;
    bool m_down = false;
    std::unique_ptr<QSocketNotifier> m_notifier;
};
