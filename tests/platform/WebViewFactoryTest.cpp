#include "platform/WebViewFactory.h"
#include "platform/WebViewUnavailable.h"

#include "support/BrokenModules.h"
#include "support/FakeWebView.h"
#include "support/TestUtil.h"

#include <QFile>
#include <QLabel>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

// Restores where the factory looks and what it makes.
struct FactoryGuard {
    ~FactoryGuard()
    {
        WebViewFactory::setMaker({});
        WebViewFactory::setModulePaths({});
    }
};

// A module that is absent or is not one: the window that asked for a page still opens and says
// why, loads fail instead of hanging, and nothing crashes.
TEST(WebViewFactory, MissingOrBrokenModuleGivesAMessageInTheWindow)
{
    FactoryGuard guard;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const BrokenModule &c : brokenModules(dir, QStringLiteral("libquovell_webview.so"))) {
        SCOPED_TRACE(c.path.toStdString());
        WebViewFactory::setModulePaths({c.path});
        std::unique_ptr<WebView> view = WebViewFactory::create({});
        ASSERT_NE(view, nullptr);
        EXPECT_FALSE(view->isAvailable());
        EXPECT_FALSE(WebViewFactory::isModuleLoaded());
        EXPECT_TRUE(WebViewFactory::loadError().contains(c.inError)) << WebViewFactory::loadError().toStdString();

        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        layout->addWidget(view->widget());
        window.show();
        auto *label = window.findChild<QLabel *>("webViewUnavailable");
        ASSERT_NE(label, nullptr);
        EXPECT_TRUE(label->isVisible());
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
        EXPECT_TRUE(label->text().contains("web component of Quovell is missing")) << label->text().toStdString();
        EXPECT_TRUE(label->text().contains(c.path)) << label->text().toStdString();

        QSignalSpy finished(view.get(), &WebView::loadFinished);
        view->load(QUrl("https://example.invalid/"), 60000);
        view->runScript("document.title");
        ASSERT_TRUE(waitUntil([&] { return finished.count() == 1; }));
        EXPECT_FALSE(finished.at(0).at(0).toBool());
        EXPECT_FALSE(finished.at(0).at(1).toString().isEmpty());
        EXPECT_FALSE(finished.at(0).at(2).toBool());
        // The window owns the label now; the view goes first, the window after.
        view.reset();
        EXPECT_NE(window.findChild<QLabel *>("webViewUnavailable"), nullptr);
    }
}

TEST(WebViewFactory, MakerReplacesTheModule)
{
    FactoryGuard guard;
    WebViewFactory::setModulePaths({"/nonexistent/libquovell_webview.so"});
    QList<QPointer<FakeWebView>> made;
    WebViewFactory::setMaker(FakeWebView::maker(&made));
    std::unique_ptr<WebView> view = WebViewFactory::create({.persistentStorage = true, .allowMediaCapture = false});
    ASSERT_EQ(made.size(), 1);
    EXPECT_EQ(made.at(0), view.get());
    EXPECT_TRUE(made.at(0)->options().persistentStorage);
    // The module was never looked for.
    EXPECT_TRUE(WebViewFactory::loadError().isEmpty());

}

} // namespace
