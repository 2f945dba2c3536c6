#pragma once

#include "platform/WebView.h"

#include <QtPlugin>

#include <memory>

// What the web module exports: it makes web views. Loaded by WebViewFactory.
class WebViewPlugin {
public:
    virtual ~WebViewPlugin() = default;
    virtual std::unique_ptr<WebView> createWebView(const WebView::Options &options) = 0;
};

#define WebViewPlugin_iid "com.quovell.WebViewPlugin/1"
Q_DECLARE_INTERFACE(WebViewPlugin, WebViewPlugin_iid)
