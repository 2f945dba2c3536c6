#pragma once

#include "platform/WebView.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>

// A web view driven by the test: it records what it is asked to load and run, and takes
// navigations, load ends and titles only when told to. Install it with
// WebViewFactory::setMaker(FakeWebView::maker(&made)) to collect the views a window makes.
class FakeWebView : public WebView {
    Q_OBJECT
public:
    explicit FakeWebView(const Options &options = {}, QObject *parent = nullptr);
    ~FakeWebView() override;

    struct Load {
        QUrl url;
        QString html;   // empty for an address load
        int timeoutMs = 0;
    };

    bool isAvailable() const override { return true; }
    QWidget *widget() override;
    void load(const QUrl &url, int timeoutMs = 0) override;
    void loadHtml(const QString &html, const QUrl &baseUrl) override;
    void stop() override { ++m_stops; }
    void runScript(const QString &script) override { m_scripts << script; }
    void setNavigationPolicy(NavigationPolicy policy) override { m_policy = std::move(policy); }
    QUrl url() const override { return m_url; }
    QString title() const override { return m_title; }

    // A navigation the page starts: asks the policy as the real view does; true when allowed (the
    // address becomes the view's).
    bool navigate(const QUrl &url, NavigationType type = NavigationType::link);
    void finishLoad(bool ok, const QString &error = {}, bool cancelled = false);
    // A failed navigation as the real view reports it.
    void fail(FailureKind kind, const QString &description = {}, bool provisional = false);
    void setTitle(const QString &title);
    // A message the page's script posts.
    void postFromPage(const QString &message) { emit pageMessage(message); }

    Options options() const { return m_options; }
    QList<Load> loads() const { return m_loads; }
    QStringList scripts() const { return m_scripts; }
    int stops() const { return m_stops; }

    // A maker for WebViewFactory::setMaker that appends every view it makes to `made`.
    static std::function<std::unique_ptr<WebView>(const Options &)> maker(QList<QPointer<FakeWebView>> *made);

private:
    Options m_options;
    NavigationPolicy m_policy;
    QPointer<QWidget> m_widget;
    QUrl m_url;
    QString m_title;
    QList<Load> m_loads;
    QStringList m_scripts;
    int m_stops = 0;
};
