#pragma once

#include "platform/UserNotifications.h"

#include <QHash>
#include <QObject>
#include <QSet>

// Notifications through the desktop's org.freedesktop.Notifications service on the session bus.
// Calls are asynchronous; a missing server or bus is logged and reported to the completion.
class DBusUserNotifications : public QObject, public UserNotifications {
    Q_OBJECT
public:
    explicit DBusUserNotifications(QObject *parent = nullptr);

    void setNotificationCategories(const QList<Category> &categories) override;
    void add(const Request &request, std::function<void(const QString &error)> completion = {}) override;
    void remove(const QString &identifier) override;

    // The D-Bus "actions" argument for a category: key/label pairs, the click action first.
    QStringList actionsFor(const QString &categoryIdentifier) const;

private slots:
    void onActionInvoked(uint id, const QString &actionKey);
    void onNotificationClosed(uint id, uint reason);

private:
    void connectSignals();
    void close(uint id);

    QHash<QString, Category> m_categories;
    QHash<uint, Request> m_shown;
    bool m_connected = false;
    QSet<QString> m_pending;         // posted, no id from the server yet
    QSet<QString> m_removeWhenShown; // withdrawn while pending
};
