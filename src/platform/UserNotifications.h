#pragma once

#include <QList>
#include <QString>
#include <QVariantMap>

#include <functional>

// Desktop notifications with action buttons. A category names the set of actions a notification
// offers; the owner of the application learns which action the user picked through onResponse
// (delivered on the main thread).
class UserNotifications {
public:
    enum class ActionOption { none, foreground, destructive };

    struct Action {
        QString identifier;
        QString title;
        ActionOption options = ActionOption::none;
    };
    struct Category {
        QString identifier;
        QList<Action> actions;
    };
    struct Request {
        QString identifier;
        QString title;
        QString body;
        QString categoryIdentifier;
        QVariantMap userInfo;
        // Plays the desktop's default message sound with it.
        bool sound = false;
    };
    struct Response {
        QString actionIdentifier; // an action of the category, or defaultActionIdentifier
        Request request;
    };

    // The user clicked the notification itself rather than one of its buttons.
    static inline const QString defaultActionIdentifier = QStringLiteral("default");

    virtual ~UserNotifications() = default;

    static UserNotifications &shared();
    // Replaces the shared instance (tests); nullptr restores the desktop one.
    static void setShared(UserNotifications *instance);

    // Replaces every category registered before.
    virtual void setNotificationCategories(const QList<Category> &categories) = 0;
    // Shows the notification; the completion (main thread) gets an empty text or the failure.
    virtual void add(const Request &request, std::function<void(const QString &error)> completion = {}) = 0;
    // Withdraws the notification posted under that identifier, shown or still on its way.
    virtual void remove(const QString &identifier) { (void)identifier; }

    std::function<void(const Response &)> onResponse;

    // Servers may read bodies as markup: & < > are written as entities.
    static QString escapeBody(const QString &body);
};
