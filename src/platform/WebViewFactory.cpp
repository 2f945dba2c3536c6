/*
 * Makes web views from a plugin module that is opened on first need and then kept. create() goes
 * to the maker when one is set, else to createFromModule(), which calls openModule(); that tries
 * modulePaths() in order and takes the first file that gives a WebViewPlugin. The outcome, good or
 * bad, stays in one shared State, so later calls do not search again until setModulePaths() clears
 * a failure. When the module gives no view, the caller gets a WebViewUnavailable with the reason
 * instead of null.
 */
#include "platform/WebViewFactory.h"

#include "core/Logger.h"
#include "platform/WebViewPlugin.h"
#include "platform/WebViewUnavailable.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPluginLoader>

namespace {
struct State {
    QStringList paths;
    WebViewFactory::Maker maker;
    // Set only on success and not unloaded afterwards, since the plugin and its views run code
    // from that library.
    QPluginLoader *loader = nullptr;
    WebViewPlugin *plugin = nullptr;
    // Set before the search, so a failure is remembered too: plugin is then null and error holds
    // the reasons.
    bool tried = false;
    QString error;
};

State &state()
{
    static State s;
    return s;
}

QStringList defaultPaths()
{
    const QString fromEnv = qEnvironmentVariable("QUOVELL_WEBVIEW_MODULE");
    // The variable replaces the whole list; when its path fails, the usual places are not tried.
    if (!fromEnv.isEmpty())
        return {fromEnv};
    QStringList paths;
    // applicationDirPath() needs the application object; without one this place is left out.
    if (QCoreApplication::instance())
        paths << QCoreApplication::applicationDirPath() + QStringLiteral("/../lib/quovell/libquovell_webview.so");
#ifdef QUOVELL_WEBVIEW_INSTALL_PATH
    paths << QStringLiteral(QUOVELL_WEBVIEW_INSTALL_PATH);
#endif
#ifdef QUOVELL_WEBVIEW_BUILD_PATH
    paths << QStringLiteral(QUOVELL_WEBVIEW_BUILD_PATH);
#endif
    paths.removeDuplicates();
    return paths;
}

// Opens the first module found; all its symbols are resolved now, so a broken module fails here.
WebViewPlugin *openModule()
{
    State &s = state();
    if (s.tried)
        return s.plugin;
    s.tried = true;
    QStringList why;
    for (const QString &path : WebViewFactory::modulePaths()) {
        if (!QFileInfo::exists(path)) {
            why << path + QStringLiteral(": not found");
            continue;
        }
        auto *loader = new QPluginLoader(path);
        loader->setLoadHints(QLibrary::ResolveAllSymbolsHint);
        QObject *instance = loader->instance();
        auto *plugin = qobject_cast<WebViewPlugin *>(instance);
        if (plugin) {
            s.loader = loader;
            s.plugin = plugin;
            s.error.clear();
            Logger::shared().log(QStringLiteral("WebView"), LogLevel::info, QStringLiteral("Web module loaded from ") + path);
            return plugin;
        }
        why << path + QStringLiteral(": ")
                + (instance ? QStringLiteral("not a Quovell web module") : loader->errorString());
        // Deleting a QPluginLoader does not unload its library, so a rejected one is unloaded
        // first.
        loader->unload();
        delete loader;
    }
    s.error = why.join(QLatin1Char('\n'));
    Logger::shared().log(QStringLiteral("WebView"), LogLevel::warning,
        QStringLiteral("Web module could not be loaded; web pages are unavailable: ") + why.join(QStringLiteral("; ")));
    return nullptr;
}
} // namespace

std::unique_ptr<WebView> WebViewFactory::create(const WebView::Options &options)
{
    State &s = state();
    if (s.maker)
        return s.maker(options);
    return createFromModule(options);
}

std::unique_ptr<WebView> WebViewFactory::createFromModule(const WebView::Options &options)
{
    State &s = state();
    if (WebViewPlugin *plugin = openModule()) {
        if (std::unique_ptr<WebView> view = plugin->createWebView(options))
            return view;
        return std::make_unique<WebViewUnavailable>(QStringLiteral("The web module made no view."));
    }
    return std::make_unique<WebViewUnavailable>(s.error);
}

QStringList WebViewFactory::modulePaths()
{
    const State &s = state();
    return s.paths.isEmpty() ? defaultPaths() : s.paths;
}

void WebViewFactory::setModulePaths(const QStringList &paths)
{
    State &s = state();
    s.paths = paths;
    // A module already open stays open (its views may be alive); otherwise look again.
    if (!s.plugin) {
        // After a failed search through one list, the next create() without a maker searches the
        // new one.
        s.tried = false;
        s.error.clear();
    }
}

bool WebViewFactory::isModuleLoaded()
{
    return state().plugin != nullptr;
}

QString WebViewFactory::loadError()
{
    return state().error;
}

void WebViewFactory::setMaker(Maker maker)
{
    state().maker = std::move(maker);
}
