/*
 * Decides which web addresses may be opened and hands out the workspace in use, the override when
 * set, else the desktop one.
 */
#include "platform/Workspace.h"

#include "platform/DesktopWorkspace.h"

#include <atomic>

namespace {
std::atomic<Workspace *> g_override{nullptr};
}

bool Workspace::isAllowedWebURL(const QUrl &url)
{
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme().toLower();
    // A mailto address has no host; the recipient stands in the path, so a bare "mailto:" is
    // refused.
    if (scheme == u"mailto")
        return !url.path().isEmpty();
    return (scheme == u"http" || scheme == u"https") && !url.host().isEmpty();
}

Workspace &Workspace::shared()
{
    static DesktopWorkspace desktop;
    Workspace *w = g_override.load();
    return w ? *w : desktop;
}

void Workspace::setShared(Workspace *workspace)
{
    g_override.store(workspace);
}
