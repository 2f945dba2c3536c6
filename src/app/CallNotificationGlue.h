#pragma once

#include "app/AppServices.h"
#include "core/NotificationCenter.h"
#include "platform/UserNotifications.h"

#include <QObject>

// The glue between calls, notifications and the main window: the notification categories of the
// call notifications and their actions, the incoming-call banner, and the in-call panel with its
// feedback service while a call is connected. Main thread only.
class CallNotificationGlue : public QObject {
    Q_OBJECT
public:
    explicit CallNotificationGlue(AppServices services, QObject *parent = nullptr);
    ~CallNotificationGlue() override;

    // Registers the categories, answers the notifications and observes the call notifications.
    void start();
    void handleNotificationResponse(const UserNotifications::Response &response);

private:
    void registerNotificationCategories();
    void setupGlobalIncomingCallHandler();
    void answerIncomingCall(const QString &room, const QString &caller, const QString &failurePrefix);

    AppServices m_services;
    QList<NotificationCenter::Token> m_observers;
};
