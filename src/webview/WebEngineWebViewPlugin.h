#pragma once

#include "platform/WebViewPlugin.h"

#include <QObject>

// The web module's entry point, opened by WebViewFactory.
class WebEngineWebViewPlugin : public QObject, public WebViewPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID WebViewPlugin_iid)
    Q_INTERFACES(WebViewPlugin)
public:
    std::unique_ptr<WebView> createWebView(const WebView::Options &options) override;
};
