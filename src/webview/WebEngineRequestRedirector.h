#pragma once

#include <QHash>
#include <QUrl>
#include <QWebEngineUrlRequestInterceptor>

// Sends a page's requests for the listed addresses to the addresses they map to.
class WebEngineRequestRedirector : public QWebEngineUrlRequestInterceptor {
public:
    explicit WebEngineRequestRedirector(QHash<QUrl, QUrl> redirects, QObject *parent = nullptr);

    void interceptRequest(QWebEngineUrlRequestInfo &info) override;

private:
    const QHash<QUrl, QUrl> m_redirects;
};
