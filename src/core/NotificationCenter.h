#pragma once

#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <map>
#include <mutex>

struct Notification {
    QString name;
    QVariant object;
    QVariantMap userInfo;
};

// In-process notifications by name. Observers are called on the main thread: synchronously when
// the post happens there, otherwise from the main event loop.
class NotificationCenter {
public:
    using Token = quint64;
    using Handler = std::function<void(const Notification &)>;

    static NotificationCenter &defaultCenter();

    Token addObserver(const QString &name, Handler handler);
    void removeObserver(Token token);
    void post(const QString &name, const QVariantMap &userInfo = {}, const QVariant &object = {});
    int observerCount(const QString &name) const;

private:
    void deliver(const Notification &n);

    mutable std::mutex m_mutex;
    Token m_next = 1;
    std::map<Token, std::pair<QString, std::shared_ptr<Handler>>> m_observers;
};
