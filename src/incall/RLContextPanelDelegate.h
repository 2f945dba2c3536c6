/*
 * Carries a panel's contact choice, filter states and clearing to whoever implements it. The calls
 * are pure virtual, so a receiver must handle all three.
 */
#pragma once

#include <QMap>
#include <QString>

class RellumoContextPanel;

// What the context panel tells the in-call screen.
class RLContextPanelDelegate {
public:
    virtual ~RLContextPanelDelegate() = default;
    virtual void contextPanelDidSelectContact(RellumoContextPanel &panel, const QString &email, const QString &name) = 0;
    virtual void contextPanelDidUpdateContextFilters(RellumoContextPanel &panel, const QMap<QString, bool> &filters) = 0;
    virtual void contextPanelDidClearContact(RellumoContextPanel &panel) = 0;
};
