#include "core/ExchangeObserver.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace {
// Read at the end of every exchange, without a lock; null unless a listener is set.
std::atomic<const ExchangeObserver::Ended *> g_ended{nullptr};

// Every listener ever set stays alive: a network thread may still be inside one that was just
// replaced. Only setEnded() touches the list, a handful of times per process at most.
std::mutex g_keptMutex;
std::vector<std::unique_ptr<const ExchangeObserver::Ended>> g_kept;
} // namespace

void ExchangeObserver::setEnded(Ended listener)
{
    std::lock_guard lock(g_keptMutex);
    const Ended *next = nullptr;
    if (listener) {
        g_kept.push_back(std::make_unique<const Ended>(std::move(listener)));
        next = g_kept.back().get();
    }
    g_ended.store(next, std::memory_order_release);
}

void ExchangeObserver::notifyEnded(const QUrl &url)
{
    if (const Ended *ended = g_ended.load(std::memory_order_acquire))
        (*ended)(url);
}
