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
    // Nothing of what was there before stays beside it.
    shared().clear();
    shared().setText(text);
}

void Clipboard::setCopyRoute(CopyRoute route)
{
    copyRoute() = std::move(route);
}
