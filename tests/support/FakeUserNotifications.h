#pragma once

#include "platform/UserNotifications.h"

#include <QStringList>

// Records categories and shown notifications; respond() plays the user's click. Can be told to fail.
class FakeUserNotifications : public UserNotifications {
public:
    void setNotificationCategories(const QList<Category> &categories) override;
    void add(const Request &request, std::function<void(const QString &error)> completion = {}) override;
    void remove(const QString &identifier) override { removed.append(identifier); }

    // Delivers a response for a shown notification (the latest when index is -1).
    void respond(const QString &actionIdentifier, int index = -1);
    // Delivers a response for a notification the test builds itself.
    void respondTo(const Request &request, const QString &actionIdentifier);

    QString failWith; // non-empty: add() fails with this text
    QList<Category> categories;
    int setCategoriesCalls = 0;
    QList<Request> shown;
    QStringList removed; // identifiers withdrawn, in order
};
