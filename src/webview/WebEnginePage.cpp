/*
 * Passes the engine's navigation and permission requests to handlers set by the owner. The
 * navigation handler decides; the media handler is only told the outcome, which is worked out from
 * the flag fixed at construction and the origin last given to setOwnOrigin. Until an origin is
 * set, no capture is granted.
 */
#include "webview/WebEnginePage.h"

namespace {
WebView::NavigationType navigationType(QWebEnginePage::NavigationType type)
{
    switch (type) {
    case QWebEnginePage::NavigationTypeLinkClicked: return WebView::NavigationType::link;
    case QWebEnginePage::NavigationTypeTyped: return WebView::NavigationType::typed;
    case QWebEnginePage::NavigationTypeFormSubmitted: return WebView::NavigationType::formSubmitted;
    case QWebEnginePage::NavigationTypeBackForward: return WebView::NavigationType::backForward;
    case QWebEnginePage::NavigationTypeReload: return WebView::NavigationType::reload;
    case QWebEnginePage::NavigationTypeRedirect: return WebView::NavigationType::redirect;
    default: return WebView::NavigationType::other;
    }
}

int defaultPort(const QUrl &url)
{
    // With -1 for other schemes, two such addresses match only if both name the same port or
    // neither names one.
    return url.scheme() == QLatin1String("https") ? 443 : url.scheme() == QLatin1String("http") ? 80 : -1;
}
} // namespace

WebEnginePage::WebEnginePage(QWebEngineProfile *profile, bool allowMediaCapture, QObject *parent)
    : QWebEnginePage(profile, parent)
    , m_allowMedia(allowMediaCapture)
{
    connect(this, &QWebEnginePage::featurePermissionRequested, this, &WebEnginePage::onFeaturePermissionRequested);
}

void WebEnginePage::setOwnOrigin(const QUrl &url)
{
    m_origin = url.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo);
}

bool WebEnginePage::sameOrigin(const QUrl &a, const QUrl &b)
{
    // An https address without a port matches the same host with port 443. An address without a
    // host, such as a data: one, matches nothing, not even itself.
    return a.isValid() && b.isValid() && !a.host().isEmpty() && a.scheme() == b.scheme()
        && a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && a.port(defaultPort(a)) == b.port(defaultPort(b));
}

bool WebEnginePage::acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame)
{
    return m_navigation ? m_navigation({url, navigationType(type), isMainFrame}) : true;
}

void WebEnginePage::onFeaturePermissionRequested(const QUrl &securityOrigin, Feature feature)
{
    const bool media = feature == MediaAudioCapture || feature == MediaVideoCapture || feature == MediaAudioVideoCapture;
    const bool grant = media && m_allowMedia && sameOrigin(securityOrigin, m_origin);
    // Other features are denied outright, so no request is left waiting.
    setFeaturePermission(securityOrigin, feature, grant ? PermissionGrantedByUser : PermissionDeniedByUser);
    if (media && m_media)
        m_media(securityOrigin, grant);
}
