#pragma once

#include "core/Scheduler.h"

#include <QLabel>
#include <QPointer>
#include <QWidget>

// The floating panel shown during a call, naming the caller.
class InCallAssistPanel {
public:
    static InCallAssistPanel &shared();

    // Shows the panel for the caller; when it is already up it is shown again 0.3 s later.
    void show(const QString &callerName);
    // Fades the panel out over 0.25 s and hides it; nothing when it is not shown.
    void dismissPanel();

    bool isActive() const { return m_panel && m_panel->isVisible(); }
    QString callerName() const { return m_callerName; }
    QWidget *panel() const { return m_panel; }

private:
    void present();

    QPointer<QWidget> m_panel;
    QPointer<QLabel> m_label;
    QString m_callerName;
    Timer m_pending;
};
