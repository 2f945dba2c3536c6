#include "platform/Clipboard.h"

#include "platform/QtClipboard.h"

#include <atomic>

namespace {
std::atomic<Clipboard *> installed{nullptr};
// Main thread only.
Clipboard::CopyRoute &copyRoute()
{
    static Clipboard::CopyRoute route;
    return route;
}
} // namespace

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

void Clipboard::copy(const QString &text)
{
    if (const CopyRoute &route = copyRoute()) {
        route(text);
        return;
    }
    // The write takes the clipboard over, and nothing of what was there before stays beside it.
    // Emptying it first would let a clipboard manager refill it in between.
    shared().setText(text);
}

void Clipboard::setCopyRoute(CopyRoute route)
{
    copyRoute() = std::move(route);
}
