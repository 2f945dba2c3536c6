/*
 * Drives a Qt WebEngine view and page and turns the engine's callbacks into WebView's signals. The
 * constructor wires navigation, media, message and loading callbacks to this object; load and
 * loadHtml then set the page's own origin, against which capture requests and page messages are
 * checked, before handing over the content. The end of a load is reported from onLoadingChanged or
 * from the timer. A window that takes the view may delete it, so the page is checked before use.
 */
#include "webview/WebEngineWebView.h"

#include "webview/WebEnginePage.h"
#include "webview/WebEngineRequestRedirector.h"
#include "webview/WebPageMessages.h"

#include <QChildEvent>
#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>
#include <QWebEngineLoadingInfo>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>

namespace {
// Cookies and site data kept between runs, in the application's data folder.
QWebEngineProfile *persistentProfile()
{
    // The application object owns the profile; the pointer turns null when it is deleted, so a
    // later call makes a new one instead of using a dangling one.
    static QPointer<QWebEngineProfile> profile;
    if (!profile) {
        profile = new QWebEngineProfile(QStringLiteral("Quovell"), QCoreApplication::instance());
        const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
        profile->setPersistentStoragePath(dir + QStringLiteral("/WebEngine/Storage"));
        profile->setCachePath(QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/WebEngine"));
        profile->setPersistentCookiesPolicy(QWebEngineProfile::AllowPersistentCookies);
    }
    return profile;
}

// Nothing written to disk.
QWebEngineProfile *privateProfile()
{
    // Shared by the views without persistent storage, so they see each other's session cookies
    // while the program runs.
    static QPointer<QWebEngineProfile> profile;
    if (!profile)
        profile = new QWebEngineProfile(QCoreApplication::instance());
    return profile;
}
} // namespace

WebEngineWebView::WebEngineWebView(const Options &options, QObject *parent)
    : WebView(parent)
{
    m_view = new QWebEngineView;
    // As a child of the view the page is deleted with it, while the profile belongs to the
    // application and outlives both.
    m_page = new WebEnginePage(options.persistentStorage ? persistentProfile() : privateProfile(),
        options.allowMediaCapture, m_view);
    QWebEngineSettings *settings = m_page->settings();
    settings->setAttribute(QWebEngineSettings::JavascriptEnabled, true);
    settings->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, false);
    settings->setAttribute(QWebEngineSettings::ScreenCaptureEnabled, false);
    m_view->setPage(m_page);
    if (!options.takesFocus) {
        // The view hands its focus to the widget that draws the page, made with the first page.
        m_view->setFocusPolicy(Qt::NoFocus);
        settings->setAttribute(QWebEngineSettings::FocusOnNavigationEnabled, false);
        // Lets eventFilter strip the focus policy from child widgets too; the view's own policy
        // does not cover them.
        m_view->installEventFilter(this);
    }
    if (!options.requestRedirects.isEmpty())
        m_page->setUrlRequestInterceptor(new WebEngineRequestRedirector(options.requestRedirects, m_page));

    // With no policy set, navigation is allowed. The policy is read at each request, so it can be
    // changed later, and the signal follows the decision for refused navigations too.
    m_page->setNavigationHandler([this](const Navigation &navigation) {
        const bool allowed = !m_policy || m_policy(navigation) == NavigationDecision::allow;
        emit navigationRequested(navigation.url, allowed);
        return allowed;
    });
    m_page->setMediaHandler([this](const QUrl &origin, bool granted) { emit mediaRequested(origin, granted); });
    // The check below holds the page weakly, so it answers false once the page is gone.
    QPointer<WebEnginePage> page = m_page;
    new WebPageMessages(
        m_page,
        [page] {
            // Our own HTML shows as a data: address; anything else must come from the loaded origin.
            return page
                && (page->url().scheme() == QLatin1String("data")
                    || WebEnginePage::sameOrigin(page->url(), page->ownOrigin()));
        },
        [this](const QString &message) { emit pageMessage(message); });
    connect(m_page, &QWebEnginePage::loadingChanged, this, &WebEngineWebView::onLoadingChanged);
    connect(m_page, &QWebEnginePage::titleChanged, this, &WebView::titleChanged);

    m_timeout.setSingleShot(true);
    connect(&m_timeout, &QTimer::timeout, this, [this] {
        // A load that has already ended, or a deleted page, leaves nothing to time out.
        if (!m_loading || !m_page)
            return;
        m_loading = false;
        m_page->triggerAction(QWebEnginePage::Stop);
        emit loadFinished(false, QStringLiteral("The page did not load in time."), false);
        emit navigationFailed(FailureKind::timedOut, QStringLiteral("The page did not load in time."), true);
    });
}

WebEngineWebView::~WebEngineWebView()
{
    // A view placed in a window can outlive this object, and both handlers capture this, so they
    // are emptied here. The pointer is null if the window deleted the view first.
    if (m_page) {
        m_page->setNavigationHandler({});
        m_page->setMediaHandler({});
        disconnect(m_page, nullptr, this, nullptr);
    }
    // A view not placed in a window is ours.
    if (m_view && !m_view->parent())
        delete m_view;
}

QWidget *WebEngineWebView::widget()
{
    // Null once a window that took the view has deleted it. Giving the view a parent hands over
    // its ownership.
    return m_view;
}

bool WebEngineWebView::eventFilter(QObject *watched, QEvent *event)
{
    // Only for a view that takes no focus: the widget the engine draws the page in takes none either.
    if (watched == m_view && event->type() == QEvent::ChildPolished) {
        // By the time it is polished the child is fully constructed, unlike when it is added, so
        // its type can be tested and the cast holds.
        QObject *child = static_cast<QChildEvent *>(event)->child();
        if (child->isWidgetType())
            static_cast<QWidget *>(child)->setFocusPolicy(Qt::NoFocus);
    }
    return WebView::eventFilter(watched, event);
}

void WebEngineWebView::load(const QUrl &url, int timeoutMs)
{
    if (!m_page)
        return;
    // Set before loading, so that the new page's first messages and capture requests are judged
    // against its own origin.
    m_page->setOwnOrigin(url);
    m_loading = true;
    // A positive limit restarts the timer and drops whatever time was left from an earlier load.
    if (timeoutMs > 0)
        m_timeout.start(timeoutMs);
    m_page->load(url);
}

void WebEngineWebView::loadHtml(const QString &html, const QUrl &baseUrl)
{
    if (!m_page)
        return;
    m_page->setOwnOrigin(baseUrl);
    m_loading = true;
    // HTML given directly has no time limit, and one left from an earlier load must not cut it
    // short.
    m_timeout.stop();
    // Qt turns the HTML into a percent-encoded data: address, so content above 2 MB does not load.
    m_page->setHtml(html, baseUrl);
}

void WebEngineWebView::stop()
{
    m_timeout.stop();
    if (m_page)
        m_page->triggerAction(QWebEnginePage::Stop);
}

void WebEngineWebView::runScript(const QString &script)
{
    // Returns before the script has run, and the script's result is dropped.
    if (m_page)
        m_page->runJavaScript(script);
}

QUrl WebEngineWebView::url() const
{
    return m_page ? m_page->url() : QUrl();
}

QString WebEngineWebView::title() const
{
    return m_page ? m_page->title() : QString();
}

void WebEngineWebView::onLoadingChanged(const QWebEngineLoadingInfo &info)
{
    // Returns before m_loading is cleared and the timer stopped; otherwise the start of a load
    // would switch off its own time limit.
    if (info.status() == QWebEngineLoadingInfo::LoadStartedStatus)
        return;
    m_loading = false;
    m_timeout.stop();
    // Each end emits loadFinished first, and those other than success add navigationFailed with
    // the reason.
    switch (info.status()) {
    case QWebEngineLoadingInfo::LoadSucceededStatus:
        emit loadFinished(true, {}, false);
        break;
    case QWebEngineLoadingInfo::LoadStoppedStatus:
        emit loadFinished(false, info.errorString(), true);
        emit navigationFailed(FailureKind::cancelled, info.errorString(), false);
        break;
    default: {
        // net::ERR_ABORTED: a navigation the policy cancelled or a newer one replaced.
        const bool cancelled = info.errorDomain() == QWebEngineLoadingInfo::InternalErrorDomain && info.errorCode() == -3;
        emit loadFinished(false, info.errorString(), cancelled);
        // Chromium's net errors: -105 name not resolved, -102 connection refused, -7 timed out.
        FailureKind kind = FailureKind::other;
        // Both domain and code must fit: -102 from the connection domain gives cannotConnect, but
        // the same code from the DNS domain stays other.
        if (cancelled)
            kind = FailureKind::cancelled;
        else if ((info.errorDomain() == QWebEngineLoadingInfo::ConnectionErrorDomain
                     || info.errorDomain() == QWebEngineLoadingInfo::DnsErrorDomain)
            && info.errorCode() == -105)
            kind = FailureKind::cannotFindHost;
        else if (info.errorDomain() == QWebEngineLoadingInfo::ConnectionErrorDomain
            && (info.errorCode() == -102 || info.errorCode() == -104 || info.errorCode() == -109))
            kind = FailureKind::cannotConnect;
        else if (info.errorDomain() == QWebEngineLoadingInfo::ConnectionErrorDomain && info.errorCode() == -7)
            kind = FailureKind::timedOut;
        // True for failures in reaching the server or checking its certificate, before it could
        // answer; a cancelled load, being in the internal domain, gives false.
        const bool provisional = info.errorDomain() == QWebEngineLoadingInfo::ConnectionErrorDomain
            || info.errorDomain() == QWebEngineLoadingInfo::CertificateErrorDomain
            || info.errorDomain() == QWebEngineLoadingInfo::DnsErrorDomain;
        emit navigationFailed(kind, info.errorString(), provisional);
        break;
    }
    }
}
