#include "app/AppDelegate.h"
#include "app/LiveAppServices.h"
#include "app/LoadingOverlayView.h"
#include "platform/GeminiKeyManager.h"
#include "core/UserDefaults.h"
#include "platform/XTestSyntheticInput.h"
#include "runtime/SetupTheme.h"
#include "support/FakeAccessibility.h"
#include "support/FakeAlerts.h"
#include "support/FakeDocker.h"
#include "support/FakeHttpPeer.h"
#include "support/FakeKeyStore.h"
#include "support/FakeKeyTap.h"
#include "support/FakePermissions.h"
#include "support/FakeSettingsPaneOpener.h"
#include "support/FakeUserNotifications.h"
#include "support/TestUtil.h"
#include "support/WindowPictures.h"
#include "voice/OverlayWindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QThreadPool>
#include <QWidget>
#include <gtest/gtest.h>

#include <memory>

namespace {

QWidget *visibleWindow(const QString &title)
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->windowTitle() == title)
            return w;
    return nullptr;
}


QLabel *labelWithText(QWidget *root, const QString &text)
{
    for (QLabel *l : root->findChildren<QLabel *>())
        if (l->text() == text)
            return l;
    return nullptr;
}

} // namespace

// A first start of the application on an empty profile, with the real services bound by the
// application and the desktop's permissions, key store and alerts replaced by fakes that grant
// everything. The local services are a fake peer; docker is the fake command line.
TEST(SetupWindowX11, FreshProfileShowsSetupAndContinueLeadsToTheMainWindow)
{
    FakeDocker docker;
    docker.setState("container", "running");
    FakeHttpPeer peer;
    peer.route("GET", "/", FakeReply::text("ok"));
    peer.route("GET", "/health", FakeReply::json({{"status", "ok"}}));
    // The language-model warm-up goes through the agent.
    peer.route("POST", "/process", FakeReply::json({{"response", "OK"}}));
    // Every peer of the application is the fake one: nothing leaves the machine.
    for (const char *name : {"QUOVELL_ASR_URL", "QUOVELL_AGENT_URL", "QUOVELL_LLM_HEALTH_URL", "QUOVELL_BACKEND_URL",
             "QUOVELL_IDENTITY_URL", "QUOVELL_OAUTH_URL", "QUOVELL_GEOCODER_URL"})
        qputenv(name, peer.baseUrl().toString().toUtf8());
    qputenv("QUOVELL_DOCKER", docker.path().toUtf8());

    UserDefaults profile;
    UserDefaults::setStandard(&profile);
    FakeKeyStore keyStore;
    FakePermissions permissions;
    permissions.grantAll();
    FakeAccessibility accessibility;
    FakeAlerts alerts;
    FakeSettingsPaneOpener panes;
    FakeKeyTap keyTap;
    FakeUserNotifications notifications;
    XTestSyntheticInput pointer;

    // Output capture would move this test's own output into a log file.
    struct QuietLaunchChecks : LiveLaunchChecks {
        using LiveLaunchChecks::LiveLaunchChecks;
        void startOutputCapture() override {}
    } launch{accessibility};
    LiveAppServices live(notifications, accessibility);
    const AppServices services = live.services();
    auto delegate = std::make_unique<AppDelegate>(
        AppServices{services.windows, launch, services.local, services.voice, services.calls, services.notifications},
        &keyTap);
    delegate->applicationDidFinishLaunching();

    // The setup window comes up; the Docker card finds the local services answering.
    QWidget *setup = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (setup = visibleWindow("Welcome to Quovell")) != nullptr; }));
    EXPECT_EQ(visibleWindow("Quovell"), nullptr);
    EXPECT_EQ(setup->size(), QSize(SetupTheme::windowWidth, SetupTheme::windowHeight));
    ASSERT_TRUE(waitUntil([&] { return labelWithText(setup, "AI services running") != nullptr; }));
    auto *keyField = setup->findChild<QLineEdit *>("pref_geminiApiKey");
    ASSERT_NE(keyField, nullptr);
    QPushButton *cont = nullptr;
    for (QPushButton *b : setup->findChildren<QPushButton *>())
        if (b->text().startsWith("Need: ") || b->text().startsWith("Get Started"))
            cont = b;
    ASSERT_NE(cont, nullptr);
    // Only the language model is missing.
    ASSERT_TRUE(waitUntil([&] { return cont->text() == "Need: AI Key/LLM"; })) << cont->text().toStdString();
    EXPECT_FALSE(cont->isEnabled());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(setup));

    QImage before = screenshot(setup, "setup-window");
    EXPECT_TRUE(near(before.pixelColor(5, 300), SetupTheme::windowBg)) << before.pixelColor(5, 300).name().toStdString();
    EXPECT_TRUE(near(colourAt(before, setup, cont, {-150, 0}), SetupTheme::disabled))
        << colourAt(before, setup, cont, {-150, 0}).name().toStdString();
    EXPECT_TRUE(near(colourAt(before, setup, keyField, {60, 0}), SetupTheme::sectionBg))
        << colourAt(before, setup, keyField, {60, 0}).name().toStdString();
    // The local-model switch is drawn as a switch: off, a white knob at the left of a grey track.
    auto *localModel = setup->findChild<QCheckBox *>();
    ASSERT_NE(localModel, nullptr);
    EXPECT_FALSE(localModel->isChecked());
    EXPECT_TRUE(near(colourAt(before, setup, localModel, {-8, 0}), Qt::white));
    EXPECT_TRUE(near(colourAt(before, setup, localModel, {10, 0}), QColor::fromRgbF(0.82f, 0.82f, 0.84f)));

    // The permission cards, at the foot of the page.
    auto *page = setup->findChild<QScrollArea *>();
    ASSERT_NE(page, nullptr);
    page->verticalScrollBar()->setValue(page->verticalScrollBar()->maximum());
    QWidget *accessibilityRow = page->widget()->findChild<QWidget *>("Accessibility");
    ASSERT_NE(accessibilityRow, nullptr);
    ASSERT_FALSE(accessibilityRow->visibleRegion().isEmpty());
    QImage foot;
    ASSERT_TRUE(waitUntil([&] { return (foot = screenshot(setup, "setup-window-permissions")) != before; }));
    EXPECT_TRUE(near(colourAt(foot, setup, accessibilityRow, {-200, 0}), SetupTheme::cardBg));
    page->verticalScrollBar()->setValue(0);

    // A key typed into the key field is stored and opens the gate.
    keyField->setFocus();
    QTest::keyClicks(keyField, "AIzaSyTestKey0123456789");
    ASSERT_TRUE(waitUntil([&] { return cont->isEnabled(); }));
    EXPECT_EQ(cont->text(), "Get Started →");
    EXPECT_EQ(GeminiKeyManager::shared().apiKey(), "AIzaSyTestKey0123456789");
    ASSERT_TRUE(waitUntil([&] {
        return near(colourAt(screenshot(setup, "setup-window-ready"), setup, cont, {-150, 0}), SetupTheme::accent);
    }));

    // A real click on the button, where the X server puts it.
    const QPoint target = cont->mapToGlobal(cont->rect().center());
    ASSERT_EQ(QApplication::widgetAt(target), cont);
    ASSERT_TRUE(pointer.mouseButton(target, true));
    ASSERT_TRUE(pointer.mouseButton(target, false));

    QWidget *main = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (main = visibleWindow("Quovell")) != nullptr; }));
    EXPECT_FALSE(setup->isVisible());
    EXPECT_TRUE(profile.boolForKey("vesk_setup_completed"));
    EXPECT_FALSE(profile.stringForKey("vesk_setup_machine_id").isEmpty());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(main));
    EXPECT_EQ(screenshot(main, "main-window-starting").size(), main->size());
    // The local services answer, so the start-up overlay gives way to the home page.
    const QPointer<LoadingOverlayView> overlay = delegate->loadingOverlay();
    EXPECT_TRUE(overlay);
    ASSERT_TRUE(waitUntil([&] { return delegate->isAppReady() && (!overlay || !overlay->isVisible()); }, 60000));
    EXPECT_EQ(screenshot(main, "main-window").size(), main->size());

    delegate.reset();
    QThreadPool::globalInstance()->waitForDone(20000);
    drainMainQueue();
    UserDefaults::setStandard(nullptr);
}
