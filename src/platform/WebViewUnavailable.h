#pragma once

#include "platform/WebView.h"

#include <QPointer>

class QLabel;

// The web view given when the web module is missing: its widget says why, and every load fails.
class WebViewUnavailable : public WebView {
    Q_OBJECT
public:
    explicit WebViewUnavailable(QString reason, QObject *parent = nullptr);
    ~WebViewUnavailable() override;

    bool isAvailable() const override { return false; }
    QString unavailableReason() const override { return m_reason; }
    QWidget *widget() override;
    void load(const QUrl &url, int timeoutMs = 0) override;
    void loadHtml(const QString &html, const QUrl &baseUrl) override;
    void stop() override {}
    void runScript(const QString &) override {}
    void setNavigationPolicy(NavigationPolicy) override {}
    QUrl url() const override { return m_url; }
    QString title() const override { return {}; }

    // The text the widget shows.
    static QString message(const QString &reason);

private:
    void failLater();

    QString m_reason;
    QUrl m_url;
    QPointer<QLabel> m_label;
};
