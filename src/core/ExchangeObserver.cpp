#include "core/ExchangeObserver.h"

#include <memory>
#include <mutex>

namespace {
std::mutex g_mutex;
std::shared_ptr<const ExchangeObserver::Ended> g_ended;
} // namespace

void ExchangeObserver::setEnded(Ended listener)
{
    auto next = listener ? std::make_shared<const Ended>(std::move(listener)) : nullptr;
    std::lock_guard lock(g_mutex);
    g_ended = std::move(next);
}

void ExchangeObserver::notifyEnded(const QUrl &url)
{
    std::shared_ptr<const Ended> ended;
    {
        std::lock_guard lock(g_mutex);
        ended = g_ended;
    }
    if (ended)
        (*ended)(url);
}
