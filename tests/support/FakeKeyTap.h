#pragma once

#include "platform/KeyTap.h"

// A trigger key driven by the test: press() and release() deliver transitions as the real tap does
// (only while installed and enabled), with the server time the test gives (0: not known). Can be told to fail installation. Once installed, its keysym
// is the one in use for the program's texts, as with the real tap, until it goes.
class FakeKeyTap : public KeyTap {
public:
    ~FakeKeyTap() override;
    bool install() override;
    void setEnabled(bool enabled) override;
    bool isInstalled() const override { return m_installed; }
    bool isEnabled() const override { return m_enabled; }
    QString triggerKeyName() const override { return m_installed ? keysym : QString(); }

    void press(quint32 time = 0);
    void release(quint32 time = 0);

    QString keysym = QStringLiteral("Control_R");
    bool failInstall = false;
    int installCalls = 0;
    int setEnabledCalls = 0;

private:
    void deliver(bool down, quint32 time);

    bool m_installed = false;
    bool m_enabled = false;
};
