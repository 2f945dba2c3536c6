/*
 * Looks up each request's exact URL in a map fixed at construction and redirects on a match; other
 * requests pass unchanged.
 */
#include "webview/WebEngineRequestRedirector.h"

WebEngineRequestRedirector::WebEngineRequestRedirector(QHash<QUrl, QUrl> redirects, QObject *parent)
    : QWebEngineUrlRequestInterceptor(parent)
    , m_redirects(std::move(redirects))
{
}

void WebEngineRequestRedirector::interceptRequest(QWebEngineUrlRequestInfo &info)
{
    const auto target = m_redirects.constFind(info.requestUrl());
    if (target != m_redirects.constEnd())
        info.redirect(*target);
}
