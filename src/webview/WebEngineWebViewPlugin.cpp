#include "webview/WebEngineWebViewPlugin.h"

#include "platform/WebEngineSandbox.h"
#include "webview/WebEngineWebView.h"

#include <QCoreApplication>
#include <QOpenGLContext>

#include <cstdio>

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

// Said once, when the engine is about to start: the program turned its sandbox off where it could
// not run (see WebEngineSandbox).
void tellSandbox()
{
    static bool told = false;
    if (told)
        return;
    told = true;
    const QString why = WebEngineSandbox::whyItCannotRun();
    if (why.isEmpty() || !qEnvironmentVariableIsSet(WebEngineSandbox::offSwitch()))
        return;
    std::printf("🌐 The web engine runs without its sandbox: %s\n", qPrintable(why));
    std::fflush(stdout);
}
} // namespace

std::unique_ptr<WebView> WebEngineWebViewPlugin::createWebView(const WebView::Options &options)
{
    ensureShareContext();
    tellSandbox();
    return std::make_unique<WebEngineWebView>(options);
}
