#pragma once

#include "platform/WebView.h"

#include <QWebEnginePage>

#include <functional>

// A page that asks its owner about every navigation and grants the microphone and camera only to
// its own origin, and only when allowed.
class WebEnginePage : public QWebEnginePage {
    Q_OBJECT
public:
    using NavigationHandler = std::function<bool(const WebView::Navigation &)>;
    using MediaHandler = std::function<void(const QUrl &origin, bool granted)>;

    WebEnginePage(QWebEngineProfile *profile, bool allowMediaCapture, QObject *parent = nullptr);

    void setNavigationHandler(NavigationHandler handler) { m_navigation = std::move(handler); }
    void setMediaHandler(MediaHandler handler) { m_media = std::move(handler); }
    // The only origin media may be granted to: that of the address or base address the owner
    // loaded (a page that navigates elsewhere gets nothing).
    void setOwnOrigin(const QUrl &url);
    QUrl ownOrigin() const { return m_origin; }

    static bool sameOrigin(const QUrl &a, const QUrl &b);

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override;

private:
    void onFeaturePermissionRequested(const QUrl &securityOrigin, Feature feature);

    bool m_allowMedia = false;
    QUrl m_origin;
    NavigationHandler m_navigation;
    MediaHandler m_media;
};
