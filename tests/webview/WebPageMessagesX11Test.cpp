#include "webview/WebPageMessages.h"
#include "support/TestUtil.h"

#include <QSignalSpy>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineView>
#include <gtest/gtest.h>

#include <optional>

namespace {

const int kBound = 30000;

// Runs at document creation before the page's bridge: takes the channel's transport away until the
// page calls releaseTransport(), as when the transport reaches a new document late.
const char *const kLateTransport = R"JS(
(function () {
  if (!window.qt || !qt.webChannelTransport) return;
  var held = window.qt;
  delete window.qt;
  window.releaseTransport = function () { window.qt = held; };
})();
)JS";

class LatePage {
public:
    LatePage() : profile(new QWebEngineProfile), page(new QWebEnginePage(profile.get()))
    {
        QWebEngineScript late;
        late.setName(QStringLiteral("late-transport"));
        late.setInjectionPoint(QWebEngineScript::DocumentCreation);
        late.setWorldId(QWebEngineScript::MainWorld);
        late.setSourceCode(QString::fromUtf8(kLateTransport));
        page->scripts().insert(late);
        new WebPageMessages(page.get(), [] { return true; }, [this](const QString &m) { heard << m; });
        view.setPage(page.get());
        view.resize(400, 300);
        view.show();
    }
    ~LatePage()
    {
        view.setPage(nullptr);
        page.reset();
    }

    std::optional<QVariant> eval(const QString &script)
    {
        std::optional<QVariant> out;
        page->runJavaScript(script, [&out](const QVariant &v) { out = v; });
        if (!waitUntil([&] { return out.has_value(); }, kBound))
            return std::nullopt;
        return out;
    }

    std::unique_ptr<QWebEngineProfile> profile;
    std::unique_ptr<QWebEnginePage> page;
    QWebEngineView view;
    QStringList heard;
};

} // namespace

// A message the page posts while the channel's transport is not there yet reaches the program, in
// order with later ones, once the transport turns up: however late, after the page has loaded.
TEST(WebPageMessagesX11, MessagesPostedBeforeTheTransportArrivesGoOutWhenItDoes)
{
    LatePage late;
    QSignalSpy finished(late.page.get(), &QWebEnginePage::loadFinished);
    late.page->setHtml(QStringLiteral("<html><body><script>window.quovell.post('join-failed:early');</script>"
                                      "</body></html>"),
                       QUrl(QStringLiteral("https://call.example/")));
    ASSERT_TRUE(waitUntil([&] { return !finished.isEmpty(); }, kBound));
    ASSERT_TRUE(finished.first().first().toBool());
    // The transport really was held back: the bridge could not have connected on its own.
    ASSERT_EQ(late.eval(QStringLiteral("typeof window.releaseTransport")), QVariant(QStringLiteral("function")));
    ASSERT_EQ(late.eval(QStringLiteral("typeof window.qt")), QVariant(QStringLiteral("undefined")));
    ASSERT_EQ(late.eval(QStringLiteral("window.quovell.post('second'); 1")), QVariant(1));
    EXPECT_TRUE(late.heard.isEmpty());

    // Well after the page's load and its DOMContentLoaded.
    ASSERT_TRUE(late.eval(QStringLiteral("setTimeout(window.releaseTransport, 500); 1")).has_value());
    ASSERT_TRUE(waitUntil([&] { return late.heard.size() >= 2; }, kBound)) << late.heard.join('|').toStdString();
    EXPECT_EQ(late.heard, (QStringList{"join-failed:early", "second"}));
}
