#pragma once

#include "platform/UserNotifications.h"

#include <QHash>
#include <QObject>

// Notifications through the desktop's org.freedesktop.Notifications service on the session bus.
// Calls are asynchronous; a missing server or bus is logged and reported to the completion.
class DBusUserNotifications : public QObject, public UserNotifications {
    Q_OBJECT
public:
    explicit DBusUserNotifications(QObject *parent = nullptr);

    void setNotificationCategories(const QList<Category> &categories) override;
    void add(const Request &request, std::function<void(const QString &error)> completion = {}) override;

    // The D-Bus "actions" argument for a category: key/label pairs, the click action first.
    QStringList actionsFor(const QString &categoryIdentifier) const;

private slots:
    void onActionInvoked(uint id, const QString &actionKey);
    void onNotificationClosed(uint id, uint reason);

private:
    void connectSignals();

    QHash<QString, Category> m_categories;
    QHash<uint, Request> m_shown;
    bool m_connected = false;
};
