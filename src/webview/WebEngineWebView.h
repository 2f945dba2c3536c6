/*
 * Implements the WebView interface with a Qt view and page, both held weakly because a window that
 * takes the widget may delete them first.
 */
#pragma once

#include "platform/WebView.h"

#include <QPointer>
#include <QTimer>

class QWebEngineLoadingInfo;
class QWebEngineView;
class WebEnginePage;

// The web view on Qt WebEngine.
class WebEngineWebView : public WebView {
    Q_OBJECT
public:
    explicit WebEngineWebView(const Options &options, QObject *parent = nullptr);
    ~WebEngineWebView() override;

    bool isAvailable() const override { return true; }
    QWidget *widget() override;
    void load(const QUrl &url, int timeoutMs = 0) override;
    void loadHtml(const QString &html, const QUrl &baseUrl) override;
    void stop() override;
    void runScript(const QString &script) override;
    void setNavigationPolicy(NavigationPolicy policy) override { m_policy = std::move(policy); }
    QUrl url() const override;
    QString title() const override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void onLoadingChanged(const QWebEngineLoadingInfo &info);

    QPointer<QWebEngineView> m_view;
    QPointer<WebEnginePage> m_page;
    // While empty, navigation is allowed.
    NavigationPolicy m_policy;
    QTimer m_timeout;
    // Set by load and loadHtml, cleared when the load ends or times out; the timer does nothing
    // unless it is set.
    bool m_loading = false;
};
