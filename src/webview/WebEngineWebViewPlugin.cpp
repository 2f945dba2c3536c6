#include "webview/WebEngineWebViewPlugin.h"

#include "webview/WebEngineWebView.h"

#include <QCoreApplication>
#include <QOpenGLContext>

// Qt GUI's own (exported) setter for the context every OpenGL context shares with; Qt WebEngine
// needs one and a program only makes it at start when asked to. Made here, at first use, the
// program does not pay for OpenGL at start.
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext *context);

namespace {
void ensureShareContext()
{
    if (QOpenGLContext::globalShareContext())
        return;
    auto *context = new QOpenGLContext(QCoreApplication::instance());
    context->create();
    qt_gl_set_global_share_context(context);
}
} // namespace

std::unique_ptr<WebView> WebEngineWebViewPlugin::createWebView(const WebView::Options &options)
{
    ensureShareContext();
    return std::make_unique<WebEngineWebView>(options);
}
