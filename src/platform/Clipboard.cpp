#include "platform/Clipboard.h"

#include "platform/QtClipboard.h"

#include <atomic>

namespace {
std::atomic<Clipboard *> installed{nullptr};
}

Clipboard &Clipboard::shared()
{
    if (Clipboard *c = installed.load())
        return *c;
    static QtClipboard desktop;
    return desktop;
}

void Clipboard::setShared(Clipboard *clipboard)
{
    installed.store(clipboard);
}
