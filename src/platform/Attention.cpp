/*
 * Hands out the override held in an atomic pointer, which is never deleted here, or else a desktop
 * instance built on first use.
 */
#include "platform/Attention.h"

#include "platform/QtAttention.h"

#include <atomic>

namespace {
std::atomic<Attention *> installed{nullptr};
}

Attention &Attention::shared()
{
    if (Attention *a = installed.load())
        return *a;
    static QtAttention desktop;
    return desktop;
}

void Attention::setShared(Attention *attention)
{
    installed.store(attention);
}
