/*
 * A web view without an engine: loads and scripts are just recorded, and the test plays the page's
 * part by calling the methods that emit the signals. Loading sets the address at once but reports
 * no end until finishLoad() or fail() is called.
 */
#include "support/FakeWebView.h"

FakeWebView::FakeWebView(const Options &options, QObject *parent)
    : WebView(parent)
    , m_options(options)
{
}

FakeWebView::~FakeWebView()
{
    // A parent widget deletes its children itself, so just an unparented widget is deleted here;
    // the QPointer is null if it has already gone.
    if (m_widget && !m_widget->parent())
        delete m_widget;
}

QWidget *FakeWebView::widget()
{
    if (!m_widget) {
        m_widget = new QWidget;
        m_widget->setObjectName(QStringLiteral("fakeWebView"));
    }
    return m_widget;
}

void FakeWebView::load(const QUrl &url, int timeoutMs)
{
    m_loads << Load{url, {}, timeoutMs};
    m_url = url;
}

void FakeWebView::loadHtml(const QString &html, const QUrl &baseUrl)
{
    m_loads << Load{baseUrl, html, 0};
    m_url = baseUrl;
}

bool FakeWebView::navigate(const QUrl &url, NavigationType type)
{
    const bool allowed = !m_policy || m_policy({url, type, true}) == NavigationDecision::allow;
    // Emitted before m_url changes, so a slot that reads url() still gets the old address.
    emit navigationRequested(url, allowed);
    if (allowed)
        m_url = url;
    return allowed;
}

void FakeWebView::finishLoad(bool ok, const QString &error, bool cancelled)
{
    emit loadFinished(ok, error, cancelled);
}

void FakeWebView::setTitle(const QString &title)
{
    m_title = title;
    emit titleChanged(title);
}

std::function<std::unique_ptr<WebView>(const WebView::Options &)> FakeWebView::maker(QList<QPointer<FakeWebView>> *made)
{
    return [made](const Options &options) {
        auto view = std::make_unique<FakeWebView>(options);
        // The QPointer turns null once the view's owner destroys it; the list itself must outlive
        // the maker.
        made->append(view.get());
        return std::unique_ptr<WebView>(std::move(view));
    };
}

void FakeWebView::fail(FailureKind kind, const QString &description, bool provisional)
{
    emit navigationFailed(kind, description, provisional);
}
