/*
 * Keeps handlers by token and runs those whose name matches a post. post() calls deliver()
 * directly on the main thread or queues it there; deliver() collects its targets under the lock
 * but calls them without it, so a handler may itself add, remove or post.
 */
#include "core/NotificationCenter.h"

#include "core/Dispatch.h"

#include <vector>

NotificationCenter &NotificationCenter::defaultCenter()
{
    static NotificationCenter center;
    return center;
}

NotificationCenter::Token NotificationCenter::addObserver(const QString &name, Handler handler)
{
    std::lock_guard lock(m_mutex);
    // Tokens rise and the map is sorted by them, so observers are called in the order they were
    // added.
    Token t = m_next++;
    m_observers.emplace(t, std::make_pair(name, std::make_shared<Handler>(std::move(handler))));
    return t;
}

void NotificationCenter::removeObserver(Token token)
{
    std::lock_guard lock(m_mutex);
    m_observers.erase(token);
}

int NotificationCenter::observerCount(const QString &name) const
{
    std::lock_guard lock(m_mutex);
    int n = 0;
    for (const auto &[t, o] : m_observers)
        n += o.first == name ? 1 : 0;
    return n;
}

void NotificationCenter::post(const QString &name, const QVariantMap &userInfo, const QVariant &object)
{
    Notification n{name, object, userInfo};
    if (Dispatch::isMainThread())
        deliver(n);
    else
        Dispatch::main([this, n] { deliver(n); });
}

void NotificationCenter::deliver(const Notification &n)
{
    // The shared pointers keep a handler alive while it runs, even if it removes itself.
    std::vector<std::pair<Token, std::shared_ptr<Handler>>> targets;
    {
        std::lock_guard lock(m_mutex);
        for (const auto &[t, o] : m_observers)
            if (o.first == n.name)
                targets.emplace_back(t, o.second);
    }
    for (const auto &[token, handler] : targets) {
        bool stillThere;
        {
            std::lock_guard lock(m_mutex);
            // Looked up again before each call, so an observer removed by an earlier handler of
            // the same post is skipped.
            stillThere = m_observers.count(token) > 0;
        }
        if (stillThere)
            (*handler)(n);
    }
}
