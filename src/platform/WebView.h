#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>

class QWidget;

// An embedded web page: the sign-in page and the video-call page. The implementation lives in a
// module loaded at first use (WebViewFactory); a view made without it shows why in its widget.
class WebView : public QObject {
    Q_OBJECT
public:
    enum class NavigationType { link, typed, formSubmitted, backForward, reload, redirect, other };
    enum class NavigationDecision { allow, cancel };
    // Why a navigation of the main frame failed.
    enum class FailureKind { cancelled, cannotFindHost, cannotConnect, timedOut, other };

    struct Navigation {
        QUrl url;
        NavigationType type = NavigationType::other;
        bool isMainFrame = true;
    };
    // Asked on the main thread for every navigation, server redirects included.
    using NavigationPolicy = std::function<NavigationDecision(const Navigation &)>;

    struct Options {
        // Cookies and site data kept between runs (the sign-in page); otherwise nothing is stored.
        bool persistentStorage = false;
        // Microphone and camera granted when the page's own origin asks (the call page).
        bool allowMediaCapture = false;
        // Requests of the page for an address listed here are sent to the address it maps to
        // instead (a page's script served from a local server).
        QHash<QUrl, QUrl> requestRedirects{};
        // The page takes the keyboard (Tab stops in it, a click focuses it). A page that is only
        // watched (a call's video) takes none: Tab passes it by and the keys stay where they were.
        // Only for a page without a control of its own: whatever it would offer the keys must
        // stand outside it as well (the call's buttons and status sit in the bar below it).
        bool takesFocus = true;
    };

    using QObject::QObject;
    ~WebView() override = default;

    // False when the web module could not be loaded; the widget then shows the reason.
    virtual bool isAvailable() const = 0;
    virtual QString unavailableReason() const { return {}; }
    // The view to place in a window; owned by this object until reparented.
    virtual QWidget *widget() = 0;

    virtual void load(const QUrl &url, int timeoutMs = 0) = 0;
    // The page's origin is that of `baseUrl`.
    virtual void loadHtml(const QString &html, const QUrl &baseUrl) = 0;
    virtual void stop() = 0;
    // Runs a short script in the page; its result and errors are ignored.
    virtual void runScript(const QString &script) = 0;
    virtual void setNavigationPolicy(NavigationPolicy policy) = 0;

    virtual QUrl url() const = 0;
    virtual QString title() const = 0;

signals:
    // `error` is empty on success; a cancelled navigation reports `cancelled`.
    void loadFinished(bool ok, const QString &error, bool cancelled);
    void navigationRequested(const QUrl &url, bool allowed);
    // A failed navigation, besides loadFinished: `provisional` when it failed before the page
    // was reached (no host, no connection, no answer in time).
    void navigationFailed(WebView::FailureKind kind, const QString &description, bool provisional);
    void titleChanged(const QString &title);
    // A media request was answered: granted only for the page's own origin.
    void mediaRequested(const QUrl &origin, bool granted);
    // A message the page's script sent with `window.quovell.post(text)`; only a page of the
    // origin this view loaded is heard.
    void pageMessage(const QString &message);
};
