/*
 * Gives a page's scripts a way to send text to the program. The constructor publishes this object
 * on a web channel, then injects Qt's channel library and the bridge script as one source. Text
 * posted in the page crosses the channel into post, which hands it on when the accept callback
 * agrees.
 */
#include "webview/WebPageMessages.h"

#include <QFile>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>

#include <cstdio>

namespace {

// Defines window.quovell at once, queueing until the channel's transport is there and answers.
const char *const kBridgeScript = R"JS(
(function () {
  if (window.quovell) return;
  var queue = [];
  var bridge = null;
  window.quovell = { post: function (message) {
    if (bridge) bridge.post(String(message)); else queue.push(String(message));
  } };
  function connect() {
    if (typeof QWebChannel === 'undefined' || !window.qt || !qt.webChannelTransport) return false;
    new QWebChannel(qt.webChannelTransport, function (channel) {
      bridge = channel.objects.quovellPage;
      queue.forEach(function (m) { bridge.post(m); });
      queue = [];
    });
    return true;
  }
  // The transport may reach a new document after its scripts ran: look again until it is there.
  var wait = 20;
  function tryConnect() {
    if (connect()) return;
    setTimeout(tryConnect, wait);
    wait = Math.min(wait * 2, 500);
  }
  tryConnect();
})();
)JS";

} // namespace

// The page becomes the QObject parent, so this object and its channel are deleted along with it.
WebPageMessages::WebPageMessages(
    QWebEnginePage *page, std::function<bool()> accept, std::function<void(const QString &)> deliver)
    : QObject(page), m_accept(std::move(accept)), m_deliver(std::move(deliver))
{
    auto *channel = new QWebChannel(this);
    // This name must match the one the bridge script looks up in channel.objects.
    channel->registerObject(QStringLiteral("quovellPage"), this);
    page->setWebChannel(channel);

    QFile library(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    if (!library.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "⚠️ Web pages cannot send messages: qwebchannel.js is missing\n");
        return;
    }
    QWebEngineScript script;
    script.setName(QStringLiteral("quovell-page-messages"));
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    // The main world is the one the page's own scripts run in; in an isolated world they would not
    // see window.quovell.
    script.setWorldId(QWebEngineScript::MainWorld);
    script.setRunsOnSubFrames(false);
    // The library goes first, so QWebChannel is defined when the bridge script first looks for it.
    script.setSourceCode(QString::fromUtf8(library.readAll()) + QString::fromUtf8(kBridgeScript));
    page->scripts().insert(script);
}

void WebPageMessages::post(const QString &message)
{
    // accept is asked again for each message, so the answer follows the page's present state.
    if (m_accept && m_accept() && m_deliver)
        m_deliver(message);
}
