#pragma once

#include "platform/WebView.h"

#include <QStringList>

#include <functional>
#include <memory>

// Makes web views. The first call opens the web module (Qt WebEngine and everything it pulls in)
// with QPluginLoader; nothing of it is mapped before. Without the module, the view it returns
// shows the reason in its widget and fails every load, so the window that needed it can still open.
class WebViewFactory {
public:
    using Maker = std::function<std::unique_ptr<WebView>(const WebView::Options &)>;

    static std::unique_ptr<WebView> create(const WebView::Options &options = {});
    // A view from the module even while a maker is set (for a maker that adjusts the options).
    static std::unique_ptr<WebView> createFromModule(const WebView::Options &options);

    // Where the module is looked for, in order: $QUOVELL_WEBVIEW_MODULE when set, else next to the
    // program's library folder (lib/quovell), else the build tree.
    static QStringList modulePaths();
    // Replaces the places looked in (tests); an empty list restores them. Takes effect for a
    // module not loaded yet.
    static void setModulePaths(const QStringList &paths);
    // True once the module is open.
    static bool isModuleLoaded();
    // Why the module could not be opened; empty when it was or has not been tried.
    static QString loadError();
    // Tests: views come from `maker` instead of the module; an empty maker restores the module.
    static void setMaker(Maker maker);
};
