/*
 * Starts the web engine once, by loading an empty page in a view of its own after a call
 * notification. Either notification leads to schedule, which sets a single timer; start then ends
 * the watching and makes the view, which is let go when its page has loaded.
 */
#include "app/WebEngineWarmup.h"

#include "calls/IncomingCall.h"
#include "calls/VideoCallPage.h"
#include "mainwindow/pages/CallsPage.h"
#include "platform/WebViewFactory.h"

#include <cstdio>

WebEngineWarmup::~WebEngineWarmup()
{
    stopWatching();
    if (m_timer)
        m_timer->invalidate();
}

void WebEngineWarmup::startWhenACallComes()
{
    if (m_done || !m_observers.isEmpty())
        return;
    NotificationCenter &center = NotificationCenter::defaultCenter();
    for (const QString &name : {CallNotifications::incomingCallReceived, CallsPage::shownNotification})
        m_observers << center.addObserver(name, [this](const Notification &) { schedule(); });
}

void WebEngineWarmup::stopWatching()
{
    for (NotificationCenter::Token token : std::as_const(m_observers))
        NotificationCenter::defaultCenter().removeObserver(token);
    m_observers.clear();
}

void WebEngineWarmup::schedule()
{
    // A ringing call and an opened Calls tab within startDelay share the one pending timer.
    if (m_done || m_timer)
        return;
    m_timer = Scheduler::shared().after(startDelay, [this] {
        m_timer.reset();
        start();
    });
}

void WebEngineWarmup::start()
{
    // Set before the early returns, so a loaded module or an unavailable view also counts as done
    // and is not tried again.
    m_done = true;
    stopWatching();
    if (WebViewFactory::isModuleLoaded())
        return;
    WebView::Options options;
    options.allowMediaCapture = true;
    m_view = WebViewFactory::create(options);
    if (!m_view->isAvailable()) {
        m_view.reset();
        return;
    }
    // The view is the connection's context too: if this object goes first, the view goes with it
    // and the handler can no longer run.
    QObject::connect(m_view.get(), &WebView::loadFinished, m_view.get(), [this] {
        std::fputs("🌐 Web engine started\n", stdout);
        std::fflush(stdout);
        // Dropped from the main loop, outside the view's own signal.
        m_view.release()->deleteLater();
    });
    m_view->loadHtml(QStringLiteral("<html><body></body></html>"), VideoCallPage::baseURL);
}
