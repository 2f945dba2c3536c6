/*
 * Runs the real web module against a display: pages are loaded into a shown window, and the
 * results are read from signals, the page title and the pixels on screen. Local HTTP peers play
 * the sign-in provider, the callback and a foreign site, so no outside server is needed. Signals
 * arrive while the waits turn the event loop, so each spy is attached before the load it watches.
 * Pages report back by setting their title, which the tests poll.
 */
#include "platform/WebViewFactory.h"

#include "support/FakeHttpPeer.h"
#include "support/TestUtil.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QSignalSpy>
#include <QUrlQuery>
#include <QVBoxLayout>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

// A window holding one web view, as the sign-in and call windows do.
struct PageWindow {
    // The window takes the view's widget into a layout without margins, so the page fills it and
    // the middle pixel belongs to the page. It is shown at once because the pixel check reads the
    // screen.
    explicit PageWindow(const WebView::Options &options = {})
        : view(WebViewFactory::create(options))
    {
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(view->widget());
        window.resize(400, 300);
        window.show();
    }
    ~PageWindow()
    {
        // The view's widget belongs to the window: the window goes first.
        window.hide();
    }
    // Counts the loads finished since the spy was made or last cleared, failed and cancelled ones
    // included; callers check the outcome themselves.
    bool waitForLoad(QSignalSpy &finished, int count = 1) { return waitUntil([&] { return finished.count() >= count; }, 30000); }

    QWidget window;
    std::unique_ptr<WebView> view;
};

// Takes the pixel from the screen rather than from the widget, so it proves that the page was
// really drawn. A failed grab gives 0, whose green is 0, so the caller's wait simply tries again.
QRgb centrePixel(QWidget &window)
{
    const QImage image = window.screen()->grabWindow(window.winId()).toImage();
    return image.isNull() ? 0 : image.pixel(image.width() / 2, image.height() / 2);
}

TEST(WebViewX11, ModuleLoadsAtFirstUseAndShowsAPage)
{
    // Started before the window is built, so the printed time covers opening the module as well as
    // making the view.
    QElapsedTimer clock;
    clock.start();
    PageWindow page;
    ASSERT_TRUE(page.view->isAvailable()) << WebViewFactory::loadError().toStdString();
    ASSERT_TRUE(WebViewFactory::isModuleLoaded());
    std::printf("web module opened and first view made in %lld ms\n", clock.elapsed());

    QSignalSpy finished(page.view.get(), &WebView::loadFinished);
    QSignalSpy titles(page.view.get(), &WebView::titleChanged);
    // The background #00c800 has red 0 and green 200, which meets the limits below (green over
    // 150, red under 60). A blank white window has green 255 but also red 255, so it does not
    // pass.
    page.view->loadHtml("<html><head><title>Quovell page</title></head>"
                        "<body style='margin:0;background:#00c800'></body></html>",
        QUrl("https://localhost/"));
    ASSERT_TRUE(page.waitForLoad(finished));
    EXPECT_TRUE(finished.at(0).at(0).toBool()) << finished.at(0).at(1).toString().toStdString();
    EXPECT_EQ(page.view->title(), "Quovell page");
    // The page is on screen: the window's middle has the page's colour.
    EXPECT_TRUE(waitUntil([&] { return qGreen(centrePixel(page.window)) > 150 && qRed(centrePixel(page.window)) < 60; }, 10000))
        << std::hex << centrePixel(page.window);

    page.view->runScript("document.title = 'Changed by script';");
    // The last title is compared, not the first, because the page's original title may have been
    // signalled before the script changed it.
    ASSERT_TRUE(waitUntil([&] { return !titles.isEmpty() && titles.last().at(0).toString() == "Changed by script"; }, 10000));
    EXPECT_EQ(page.view->title(), "Changed by script");
}

// The sign-in redirect: a server redirect and a script navigation to the loopback callback are
// handed to the policy, which cancels them; the callback address is never fetched.
TEST(WebViewX11, NavigationPolicyInterceptsTheCallback)
{
    FakeHttpPeer provider;
    FakeHttpPeer callback;
    // The slash in the code is percent-encoded on purpose: it must come through the redirect
    // unchanged and decode to "abc/1" only when the query is read.
    const QUrl target = callback.url("/callback?code=abc%2F1&state=x");
    provider.route("GET", "/authorize", FakeReply::text("", 302).withHeader("Location", target.toEncoded()));
    provider.route("GET", "/page", FakeReply::text("<html><title>Provider</title><body>sign in</body></html>", 200, "text/html"));

    PageWindow page;
    ASSERT_TRUE(page.view->isAvailable()) << WebViewFactory::loadError().toStdString();
    QList<WebView::Navigation> seen;
    // The policy records each navigation before deciding, so cancelled ones are in the list too.
    // It cancels whatever starts with the callback's base address and allows the rest.
    page.view->setNavigationPolicy([&](const WebView::Navigation &n) {
        seen << n;
        return n.url.toString().startsWith(callback.baseUrl().toString()) ? WebView::NavigationDecision::cancel
                                                                          : WebView::NavigationDecision::allow;
    });
    QSignalSpy requested(page.view.get(), &WebView::navigationRequested);
    QSignalSpy finished(page.view.get(), &WebView::loadFinished);

    page.view->load(provider.url("/authorize"), 60000);
    // One load gives two policy calls: first /authorize, then the redirect target taken from its
    // Location header.
    ASSERT_TRUE(waitUntil([&] { return seen.size() >= 2; }, 30000));
    EXPECT_EQ(seen.at(0).url, provider.url("/authorize"));
    EXPECT_EQ(seen.at(1).url, target);
    EXPECT_EQ(seen.at(1).type, WebView::NavigationType::redirect);
    EXPECT_TRUE(seen.at(1).isMainFrame);
    EXPECT_EQ(QUrlQuery(seen.at(1).url).queryItemValue("code", QUrl::FullyDecoded), "abc/1");
    ASSERT_TRUE(page.waitForLoad(finished));
    // The signal carries success, an error text and a cancelled flag, in that order. A cancelled
    // load is not a success, but the flag sets it apart from a real failure.
    EXPECT_FALSE(finished.at(0).at(0).toBool());
    EXPECT_TRUE(finished.at(0).at(2).toBool()) << "a cancelled navigation is reported as cancelled: "
                                                 << finished.at(0).at(1).toString().toStdString();
    ASSERT_GE(requested.size(), 2);
    // The second argument tells whether the navigation was allowed: true for the provider's
    // address, false for the callback.
    EXPECT_TRUE(requested.at(0).at(1).toBool());
    EXPECT_FALSE(requested.at(1).at(1).toBool());

    // A page that sends itself to the callback by script.
    finished.clear();
    page.view->load(provider.url("/page"));
    ASSERT_TRUE(page.waitForLoad(finished));
    EXPECT_TRUE(finished.last().at(0).toBool());
    // Loading the page may itself have added entries, so the wait below looks for growth beyond
    // this count.
    const int before = int(seen.size());
    page.view->runScript(QStringLiteral("location.href = '%1';").arg(callback.url("/callback?error=access_denied").toString()));
    ASSERT_TRUE(waitUntil([&] { return seen.size() > before; }, 15000));
    EXPECT_EQ(QUrlQuery(seen.last().url).queryItemValue("error"), "access_denied");
    // Work already queued is run first, so the checks below would notice a late title change. The
    // provider's page must still be showing, and the callback peer must have received nothing from
    // either attempt.
    drainMainQueue();
    EXPECT_EQ(page.view->title(), "Provider");
    EXPECT_TRUE(callback.requests().isEmpty());
}

// Microphone and camera: granted only when the view allows them and only to the origin the view
// loaded, never to a page it navigated to elsewhere.
TEST(WebViewX11, MediaOnlyForThePagesOwnOrigin)
{
    // The page asks for the microphone as soon as it loads. Both outcomes end up in the title, and
    // a granted stream is stopped at once.
    const QString askPage = "<html><body><script>"
                            "navigator.mediaDevices.getUserMedia({audio: true})"
                            ".then(s => { s.getTracks().forEach(t => t.stop()); document.title = 'granted'; },"
                            " e => { document.title = 'refused'; });"
                            "</script></body></html>";
    FakeHttpPeer elsewhere;
    elsewhere.route("GET", "/ask", FakeReply::text(askPage.toUtf8(), 200, "text/html"));
    struct Case {
        const char *name;
        bool allow;
        bool navigateAway;
        bool granted;
    };
    const QList<Case> cases{
        {"own origin, allowed", true, false, true},
        {"own origin, not allowed", false, false, false},
        {"page navigated elsewhere", true, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PageWindow page({.persistentStorage = false, .allowMediaCapture = c.allow});
        ASSERT_TRUE(page.view->isAvailable());
        QSignalSpy media(page.view.get(), &WebView::mediaRequested);
        QSignalSpy finished(page.view.get(), &WebView::loadFinished);
        // Browsers offer getUserMedia only to secure origins. This base address is one, and so is
        // the loopback address the foreign page is served from, so the request reaches the view in
        // every case.
        const QUrl base("https://localhost/");
        if (c.navigateAway) {
            // A first page fixes localhost as the view's own origin; the script then moves to the
            // peer at 127.0.0.1. Media is allowed for this view, so only the changed origin can
            // explain the refusal.
            page.view->loadHtml("<html><body>start</body></html>", base);
            ASSERT_TRUE(page.waitForLoad(finished));
            page.view->runScript(QStringLiteral("location.href = '%1';").arg(elsewhere.url("/ask").toString()));
        } else {
            page.view->loadHtml(askPage, base);
        }
        // The signal is expected for refusals as well; its arguments are the asking origin and
        // whether it was granted.
        ASSERT_TRUE(waitUntil([&] { return !media.isEmpty(); }, 30000));
        const QUrl origin = media.at(0).at(0).toUrl();
        EXPECT_EQ(origin.host(), c.navigateAway ? "127.0.0.1" : "localhost");
        EXPECT_EQ(media.at(0).at(1).toBool(), c.granted);
        const QString expected = c.granted ? "granted" : "refused";
        // The title is checked as well as the signal, so the decision must also have reached the
        // page's script.
        EXPECT_TRUE(waitUntil([&] { return page.view->title() == expected; }, 15000)) << page.view->title().toStdString();
    }
}

} // namespace
