#include "CountingPages.h"

#include "accounts/FirebaseAuthService.h"
#include "core/UserDefaults.h"
#include "design/DesignColors.h"
#include "design/ElidingLabel.h"
#include "design/HoverButton.h"
#include "design/HoverRowView.h"
#include "calls/CallOutbox.h"
#include "calls/CallRecorder.h"
#include "calls/CallsView.h"
#include "mainwindow/MainWindowController.h"
#include "mainwindow/PlaceholderPage.h"
#include "calls/EmbeddedVideoCallView.h"
#include "core/Logger.h"
#include "mainwindow/pages/CallsPage.h"
#include "mainwindow/pages/HomePage.h"
#include "mainwindow/pages/PersonalityPage.h"
#include "mainwindow/pages/SettingsPage.h"
#include "core/UserPreferences.h"
#include "platform/KeychainHelper.h"
#include "platform/WebViewFactory.h"
#include "support/FakeAacWriter.h"
#include "support/FakeAgent.h"
#include "support/AccessibleTree.h"
#include "support/FakeBackend.h"
#include "support/FakeSpeechService.h"
#include "support/FakeAudioInputs.h"
#include "support/FakeCalendarStore.h"
#include "support/FakeIdentityService.h"
#include "support/FakeKeyStore.h"
#include "support/FakeScheduler.h"
#include "support/FakeWebView.h"
#include "support/TestUtil.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <thread>

namespace {

// The shell over counted pages, with the signed-in account set by the test.
class CountedShell : public MainWindowController {
public:
    CountedShell(CalendarService &calendar, HookTally &tally) : MainWindowController(calendar, countingTabs(tally)) {}
    std::optional<QString> email;
    std::optional<QString> signedInEmail() const override { return email; }
};

class MainWindowControllerTest : public ::testing::Test {
protected:
    void SetUp() override { UserDefaults::setStandard(&defaults); }
    void TearDown() override
    {
        controller.reset();
        // The pages' fetches read the preferences when they end: let them end first.
        EXPECT_TRUE(clock.waitForExchanges());
        UserDefaults::setStandard(nullptr);
    }

    CountedShell &make()
    {
        controller = std::make_unique<CountedShell>(calendar.service, calls);
        controller->setup();
        drainMainQueue();
        return *controller;
    }

    // The tab views that are not hidden.
    QStringList shownTabs() const
    {
        QStringList shown;
        for (const char *t : {"Home", "Research", "Terminal", "Logs", "Rellumo", "History", "Calendar", "Notes",
                                 "Calls", "Modes", "Settings", "Personality", "Preferences"}) {
            if (QWidget *v = controller->viewForTab(t); v && !v->isHidden())
                shown << t;
        }
        return shown;
    }

    int count(const QString &hook) const { return calls.value(hook); }

    UserDefaults defaults;
    FakeScheduler clock;
    HookTally calls;
    FakeCalendar calendar;
    std::unique_ptr<CountedShell> controller;
};

QStringList navTitles(const MainWindowController &c)
{
    QStringList titles;
    for (const auto &item : c.navItems)
        titles << item.second;
    return titles;
}

int separators(const MainWindowController &c)
{
    return int(c.sidebarView->findChildren<QWidget *>("sidebar-separator").size());
}

TEST_F(MainWindowControllerTest, SidebarRowsWithoutDeveloperMode)
{
    auto &c = make();
    EXPECT_EQ(navTitles(c),
              QStringList({"Home", "Research", "Rellumo", "Calls", "Calendar", "Notes", "History", "Personality"}));
    EXPECT_EQ(separators(c), 2);
}

TEST_F(MainWindowControllerTest, SidebarRowsInDeveloperModeEndWithTerminalAndLogs)
{
    defaults.setBool("pref_debugMode", true);
    auto &c = make();
    const QStringList titles = navTitles(c);
    ASSERT_EQ(titles.size(), 10);
    EXPECT_EQ(titles.mid(8), QStringList({"Terminal", "Logs"}));
    EXPECT_EQ(separators(c), 3);
}

TEST_F(MainWindowControllerTest, RowsAreStackedDownwardsFromTheTopOfTheirContainer)
{
    auto &c = make();
    // Tab rows 44 points apart, a separator takes 14.
    EXPECT_EQ(c.navItems[0].first->geometry(), QRect(15, 0, 150, 38));
    EXPECT_EQ(c.navItems[1].first->y(), 44);
    EXPECT_EQ(c.navItems[4].first->y(), 4 * 44 + 14);  // Calendar, after the first separator
}

TEST_F(MainWindowControllerTest, SetupBuildsOnlyHomeAndRellumoAndTheWindow)
{
    auto &c = make();
    ASSERT_TRUE(c.window);
    EXPECT_EQ(c.window->size(), QSize(1200, 800));
    EXPECT_EQ(c.window->minimumSize(), QSize(900, 650));
    EXPECT_EQ(c.window->windowTitle(), "Quovell");
    EXPECT_EQ(c.currentView, "Home");
    EXPECT_TRUE(c.viewForTab("Home"));
    EXPECT_TRUE(c.viewForTab("Rellumo"));
    for (const char *t : {"Research", "Notes", "Calls", "Calendar", "History", "Settings", "Personality", "Modes",
                             "Terminal", "Logs", "Preferences"})
        EXPECT_EQ(c.viewForTab(t), nullptr) << t;
    EXPECT_EQ(shownTabs(), QStringList({"Home"}));
    // Statistics twice at launch: once by setup, once by the refresh that updateAuthUI schedules.
    EXPECT_EQ(count("refreshStats"), 2);
    EXPECT_EQ(count("startAllBackgroundCaches"), 1);
}

TEST_F(MainWindowControllerTest, TabIsBuiltOnItsFirstShowOnlyAndRefreshedOnEveryShow)
{
    auto &c = make();
    c.switchToView("Notes");
    QPointer<QWidget> notes = c.viewForTab("Notes");
    ASSERT_TRUE(notes);
    EXPECT_EQ(count("setupNotesView"), 1);
    EXPECT_EQ(count("refreshNotes"), 2);  // one from the launch refresh, one from the show
    c.switchToView("Home");
    c.switchToView("Notes");
    EXPECT_EQ(count("setupNotesView"), 1);
    EXPECT_EQ(c.viewForTab("Notes"), notes);
    EXPECT_EQ(count("refreshNotes"), 3);
}

TEST_F(MainWindowControllerTest, EveryTabRunsItsRefreshOnShow)
{
    const QList<std::pair<QString, QString>> cases = {
        {"Settings", "refreshSettingsView"},   {"Personality", "refreshPersonalityView"},
        {"Research", "reloadResearchHistory"}, {"History", "fetchHistoryFromServer"},
        {"Notes", "refreshNotes"},             {"Calendar", "refreshCalendarEvents"},
        {"Calls", "reloadCallHistory"},        {"Terminal", "focusTerminal"},
        {"Home", "refreshHomeOnShow"},
    };
    auto &c = make();
    c.switchToView("Rellumo");
    for (const auto &[tab, hook] : cases) {
        const int before = count(hook);
        c.switchToView(tab);
        EXPECT_EQ(count(hook), before + 1) << tab.toStdString();
        EXPECT_NE(c.viewForTab(tab), nullptr) << tab.toStdString();
        c.switchToView("Rellumo");
        c.switchToView(tab);
        EXPECT_EQ(count(hook), before + 2) << tab.toStdString();
        c.switchToView("Rellumo");
    }
}

TEST_F(MainWindowControllerTest, SwitchingToTheShownTabDoesNothing)
{
    auto &c = make();
    const auto before = calls;
    c.switchToView("Home");
    EXPECT_EQ(calls, before);
    clock.advance(1);
    EXPECT_EQ(shownTabs(), QStringList({"Home"}));

    c.navigateToTab("HOME");
    drainMainQueue();
    EXPECT_EQ(calls, before);
    EXPECT_TRUE(c.window->isVisible());
}

TEST_F(MainWindowControllerTest, OnlyTheNewTabIsShownWhenTheTransitionEnds)
{
    auto &c = make();
    c.switchToView("Calls");
    EXPECT_EQ(c.currentView, "Calls");
    EXPECT_TRUE(shownTabs().contains("Calls"));
    clock.advance(0.2);
    EXPECT_EQ(shownTabs(), QStringList({"Calls"}));
    QWidget *calls = c.viewForTab("Calls");
    // The page lies below the date line's strip, which keeps as much room under the line as above it.
    const QRect dateLine = c.headerDateLabel->geometry();
    EXPECT_EQ(calls->geometry(), c.mainContent->rect().adjusted(0, dateLine.bottom() + 1 + dateLine.top(), 0, 0));
    EXPECT_EQ(calls->graphicsEffect(), nullptr);
    EXPECT_TRUE(calls->findChild<CallsView *>());
}

TEST_F(MainWindowControllerTest, SelectedRowIsRestyled)
{
    auto &c = make();
    c.switchToView("History");
    for (const auto &[row, title] : c.navItems) {
        auto *label = row->findChild<QLabel *>(title + "-title");
        ASSERT_TRUE(label);
        EXPECT_EQ(label->font().bold(), title == "History") << title.toStdString();
        // The resting colour follows the selection, so leaving a row with the pointer keeps its look.
        auto *hoverRow = qobject_cast<HoverRowView *>(row.data());
        ASSERT_TRUE(hoverRow);
        EXPECT_EQ(hoverRow->normalBackgroundColor(),
                  title == "History" ? SidebarRowColors::selected() : QColor(Qt::transparent))
            << title.toStdString();
    }
}

TEST_F(MainWindowControllerTest, RowClickSwitchesAndUnknownViewsAreIgnored)
{
    auto &c = make();
    c.navItemClicked(c.navItems[3].first);  // Calls
    EXPECT_EQ(c.currentView, "Calls");
    QWidget stranger;
    c.navItemClicked(&stranger);
    c.navItemClicked(nullptr);
    EXPECT_EQ(c.currentView, "Calls");
}

TEST_F(MainWindowControllerTest, UnknownTitleHidesEveryTab)
{
    auto &c = make();
    c.switchToView("Nowhere");
    EXPECT_EQ(c.currentView, "Nowhere");
    clock.advance(0.2);
    EXPECT_TRUE(shownTabs().isEmpty());
}

TEST_F(MainWindowControllerTest, ModesViewIsRebuiltOnEveryShow)
{
    auto &c = make();
    c.switchToView("Modes");
    EXPECT_EQ(count("createModesView"), 2);
    QPointer<QWidget> first = c.page<ModesPage>()->modesView;
    ASSERT_TRUE(first);
    EXPECT_EQ(first->parentWidget(), c.viewForTab("Modes"));
    EXPECT_FALSE(c.viewForTab("Modes")->isHidden());
    c.switchToView("Home");
    clock.advance(0.2);
    c.switchToView("Modes");
    EXPECT_EQ(count("createModesView"), 3);
    clock.advance(0.2);
    drainMainQueue();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(first);  // the earlier view is gone
    EXPECT_EQ(c.page<ModesPage>()->modesView->parentWidget(), c.viewForTab("Modes"));
    EXPECT_EQ(shownTabs(), QStringList({"Modes"}));
}

TEST_F(MainWindowControllerTest, LogsReloadOnlyAfterTheTransition)
{
    auto &c = make();
    c.switchToView("Logs");
    EXPECT_EQ(count("createLogsView"), 1);
    EXPECT_EQ(count("refreshLogs"), 0);
    clock.advance(0.19);
    EXPECT_EQ(count("refreshLogs"), 0);
    clock.advance(0.01);
    EXPECT_EQ(count("refreshLogs"), 1);
}

TEST_F(MainWindowControllerTest, SpokenNavigationSwitchesOnTheMainQueue)
{
    auto &c = make();
    c.navigateToTab("Calendar");
    EXPECT_EQ(c.currentView, "Home");  // scheduled, not run inline
    drainMainQueue();
    EXPECT_EQ(c.currentView, "Calendar");
    EXPECT_TRUE(c.window->isVisible());

    std::thread([&] { c.navigateToTab("preferences"); }).join();
    drainMainQueue();
    EXPECT_EQ(c.currentView, "Preferences");

    for (const char *ignored : {"Research", "history", "logs", ""}) {
        c.navigateToTab(ignored);
        drainMainQueue();
        EXPECT_EQ(c.currentView, "Preferences") << ignored;
    }
}

TEST_F(MainWindowControllerTest, CompactModeKeepsTheFirstSavedSize)
{
    auto &c = make();
    c.window->resize(1100, 750);
    c.setCompactMode(true);
    EXPECT_EQ(c.window->size(), QSize(980, 680));
    c.window->resize(1000, 700);
    c.setCompactMode(true);
    EXPECT_EQ(c.window->size(), QSize(980, 680));
    c.setCompactMode(false);
    EXPECT_EQ(c.window->size(), QSize(1100, 750));
}

TEST_F(MainWindowControllerTest, LeavingCompactModeNeverEnteredGivesTheDefaultSize)
{
    auto &c = make();
    c.window->resize(1000, 700);
    c.setCompactMode(false);
    EXPECT_EQ(c.window->size(), QSize(1200, 800));

    MainWindowController bare{calendar.service};  // no window: nothing happens
    bare.setCompactMode(true);
    bare.setSidebarVisible(false);
    EXPECT_FALSE(bare.nonCompactContentSize.has_value());
}

TEST_F(MainWindowControllerTest, HidingTheSidebarGivesTheContentTheFullWidth)
{
    auto &c = make();
    const int w = c.rootContentView->width();
    EXPECT_EQ(c.mainContent->geometry(), QRect(180, 0, w - 180, c.rootContentView->height()));
    c.setSidebarVisible(false);
    EXPECT_TRUE(c.sidebarView->isHidden());
    EXPECT_EQ(c.mainContent->geometry(), QRect(0, 0, w, c.rootContentView->height()));
    c.setSidebarVisible(true);
    EXPECT_EQ(c.mainContent->x(), 180);
    EXPECT_EQ(c.mainContent->width(), w - 180);
}

TEST_F(MainWindowControllerTest, WelcomeText)
{
    struct Case {
        QString name;
        std::optional<QString> email;
        QString expected;
    };
    const QList<Case> cases = {
        {"Ada", QString("someone@example.com"), "Welcome, Ada"},
        {"", QString("grace@example.com"), "Welcome, grace"},
        {"", QString("@example.com"), "Welcome, "},
        {"", QString("no-at-sign"), "Welcome, no-at-sign"},
        {"", std::nullopt, "Welcome, Guest"},
    };
    auto &c = make();
    for (const Case &k : cases) {
        defaults.setString("vesk_user_name", k.name);
        c.email = k.email;
        c.updateWelcomeMessage();
        EXPECT_EQ(c.page<HomePage>()->welcomeLabel->text(), k.expected) << k.expected.toStdString();
    }
}

TEST_F(MainWindowControllerTest, AuthUiLinksTheDeviceOnlyWhenSignedIn)
{
    auto &c = make();
    EXPECT_EQ(count("linkQuovellAccountToDevice"), 0);
    c.email = QString("a@b.c");
    c.updateAuthUI();
    EXPECT_EQ(count("linkQuovellAccountToDevice"), 0);  // runs later on the main queue
    drainMainQueue();
    EXPECT_EQ(count("linkQuovellAccountToDevice"), 1);
    EXPECT_EQ(count("updateQuovellAccountUI"), 2);
}

TEST_F(MainWindowControllerTest, AccountActionsRunTheMatchingCallback)
{
    auto &c = make();
    int logins = 0, logouts = 0;
    c.authButtonClicked();  // both callbacks empty: nothing
    c.userMenuSignOut();
    c.onLoginClicked = [&] { ++logins; };
    c.onLogoutClicked = [&] { ++logouts; };
    c.userMenuSignOut();
    c.authButtonClicked();
    EXPECT_EQ(logins, 1);
    EXPECT_EQ(logouts, 0);
    c.email = QString("a@b.c");
    c.authButtonClicked();
    c.userMenuSignOut();
    EXPECT_EQ(logouts, 2);
}

TEST_F(MainWindowControllerTest, UserRowShowsGuestWithoutAName)
{
    auto &c = make();
    EXPECT_EQ(c.sidebarView->findChild<QLabel *>("user-avatar-letter")->text(), "G");
    EXPECT_EQ(c.sidebarView->findChild<QLabel *>("user-name")->text(), "Guest");
    EXPECT_TRUE(c.authButton);
    EXPECT_EQ(c.authButton->parent(), nullptr);
}

TEST_F(MainWindowControllerTest, UserRowShowsTheNamesInitial)
{
    defaults.setString("vesk_user_name", "zoë");
    auto &c = make();
    EXPECT_EQ(c.sidebarView->findChild<QLabel *>("user-avatar-letter")->text(), "Z");
    EXPECT_EQ(c.sidebarView->findChild<QLabel *>("user-name")->text(), "zoë");
}

// Signed in, the row shows the account (the user's name, else its e-mail) instead of "Guest", and it
// follows signing in and out.
TEST_F(MainWindowControllerTest, UserRowShowsTheSignedInAccountAndFollowsSignInAndOut)
{
    auto &c = make();
    const auto row = [&] {
        return c.sidebarView->findChild<QLabel *>("user-avatar-letter")->text() + "|"
            + c.sidebarView->findChild<ElidingLabel *>("user-name")->text();
    };
    EXPECT_EQ(row(), "G|Guest");
    c.email = QString("ada@example.com");
    c.updateAuthUI();
    drainMainQueue();
    EXPECT_EQ(row(), "A|ada@example.com");
    c.email.reset();
    c.updateAuthUI();
    drainMainQueue();
    EXPECT_EQ(row(), "G|Guest");
    defaults.setString("vesk_user_name", "Grace");
    c.email = QString("ada@example.com");
    c.updateAuthUI();
    drainMainQueue();
    EXPECT_EQ(row(), "G|Grace");
}

// First-run setup: the window is built and hidden while the user types a name, then shown.
TEST_F(MainWindowControllerTest, ANameGivenWhileTheWindowWasHiddenShowsWhenItComesUp)
{
    controller = std::make_unique<CountedShell>(calendar.service, calls);
    std::function<void()> ready;
    controller->waitForAccount = [&ready](std::function<void()> r) { ready = std::move(r); };
    controller->setup();
    ready();
    drainMainQueue();
    auto &c = *controller;
    EXPECT_EQ(c.sidebarView->findChild<QLabel *>("user-name")->text(), "Guest");

    defaults.setString("vesk_user_name", "Ada Lovelace");
    c.showWindow();
    drainMainQueue();
    EXPECT_EQ(c.sidebarView->findChild<ElidingLabel *>("user-name")->text(), "Ada Lovelace");
    EXPECT_EQ(c.sidebarView->findChild<QLabel *>("user-avatar-letter")->text(), "A");
    auto *home = c.page<HomePage>();
    ASSERT_TRUE(home && home->welcomeLabel);
    EXPECT_TRUE(home->welcomeLabel->text().contains("Ada Lovelace")) << home->welcomeLabel->text().toStdString();
    EXPECT_FALSE(home->welcomeLabel->text().contains("Guest"));
}

// The account restore may take its time: the date line and the logo are there while it runs.
TEST_F(MainWindowControllerTest, TheDateLineAndLogoShowBeforeTheAccountIsKnown)
{
    controller = std::make_unique<CountedShell>(calendar.service, calls);
    controller->waitForAccount = [](std::function<void()>) {};
    controller->setup();
    auto &c = *controller;
    c.showWindow();
    drainMainQueue();
    ASSERT_TRUE(c.headerDateLabel);
    EXPECT_TRUE(c.headerDateLabel->isVisible());
    EXPECT_FALSE(c.headerDateLabel->text().isEmpty());
    ASSERT_TRUE(c.topLeftLogoView);
    EXPECT_TRUE(c.topLeftLogoView->isVisible());
    // The pages lie under the date line's strip.
    EXPECT_GE(c.pageForTab("Home")->y(), c.headerDateLabel->geometry().bottom());
}

TEST_F(MainWindowControllerTest, HeaderClockTicksEveryThirtySeconds)
{
    auto &c = make();
    ASSERT_TRUE(c.headerDateLabel);
    EXPECT_EQ(c.headerDateLabel->text(), QString::fromUtf8("Monday, January 5 · 9:00 AM"));
    c.headerDateLabel->setText("with weather");
    clock.advance(29);
    EXPECT_EQ(c.headerDateLabel->text(), "with weather");
    clock.advance(31);
    EXPECT_EQ(c.headerDateLabel->text(), QString::fromUtf8("Monday, January 5 · 9:01 AM"));
}

TEST_F(MainWindowControllerTest, LogoGoesHome)
{
    auto &c = make();
    ASSERT_TRUE(c.topLeftLogoView);
    EXPECT_EQ(c.topLeftLogoView->geometry(), QRect(66, 42, 48, 48));
    c.switchToView("Notes");
    c.goHomeFromLogo();
    EXPECT_EQ(c.currentView, "Home");
}

TEST_F(MainWindowControllerTest, AResearchTheAgentStartedIsPolledWithoutAStart)
{
    FakeAgent agent;
    agent.researchStatusReplies("r-9", {FakeReply::json({{"status", "running"}})});
    make();
    controller->followBackgroundResearch("r-9");
    EXPECT_EQ(controller->activeResearchJobId, std::optional<QString>("r-9"));
    drainMainQueue();
    EXPECT_EQ(controller->statusLabel->text(), "🔬 Researching in the background...");
    clock.advance(5);
    ASSERT_TRUE(agent.peer().waitForRequests(1, "/research/r-9/status"));
    drainMainQueue();
    EXPECT_TRUE(agent.researchStartRequests().isEmpty());
    EXPECT_EQ(controller->activeResearchJobId, std::optional<QString>("r-9"));
}

// The voice road's lines, as the application writes them, and Home's background research share
// the one status line: the research stays visible while it runs and failures stay readable.
TEST_F(MainWindowControllerTest, AVoiceRequestAndABackgroundResearchShareTheStatusLine)
{
    FakeAgent agent;
    agent.researchStatusReplies("r-7", {FakeReply::json({{"status", "running"}}),
                                        FakeReply::json({{"status", "complete"}, {"query", "Tides"}})});
    make();
    const QString researching = "🔬 Researching in the background...";
    const QString ready = "Ready — Hold Right Ctrl to record";
    const auto shown = [&] {
        drainMainQueue();
        return controller->statusText();
    };
    controller->followBackgroundResearch("r-7");
    EXPECT_EQ(shown(), researching);

    // A dictation: its own lines show, and the research comes back after them.
    controller->updateStatus("🔴 Recording...", DesignColors::red());
    EXPECT_EQ(shown(), "🔴 Recording...");
    EXPECT_EQ(controller->statusSymbol(), "waveform.circle.fill");
    controller->updateStatus("⏳ Processing... (1 stream)", DesignColors::blue());
    EXPECT_EQ(shown(), "⏳ Processing... (1 stream)");
    controller->updateStatus("✅ Done! Ready for next", DesignColors::primary());
    EXPECT_EQ(shown(), "✅ Done! Ready for next");
    clock.advance(2);
    controller->updateStatus(ready, DesignColors::primary());
    EXPECT_EQ(shown(), researching);
    clock.advance(1);
    EXPECT_EQ(shown(), researching);
    clock.advance(1.5);
    EXPECT_EQ(shown(), researching);
    EXPECT_EQ(controller->statusSymbol(), "mic.circle.fill");

    // A failed request: readable 1 s and 2.5 s later, past its ready line, then the research again.
    controller->updateStatus("❌ No audio recorded", DesignColors::red());
    controller->updateStatus(ready, DesignColors::primary());
    EXPECT_EQ(shown(), "❌ No audio recorded");
    clock.advance(1);
    EXPECT_EQ(shown(), "❌ No audio recorded");
    clock.advance(1.5);
    EXPECT_EQ(shown(), "❌ No audio recorded");
    clock.advance(1);
    EXPECT_EQ(shown(), researching);

    // The research ends: its line goes for good.
    ASSERT_TRUE(agent.peer().waitForRequests(1, "/research/r-7/status"));
    ASSERT_TRUE(waitUntil([&] { return controller->page<HomePage>()->researchStatusRequestsOut() == 0; }));
    clock.advance(3);
    ASSERT_TRUE(agent.peer().waitForRequests(2, "/research/r-7/status"));
    ASSERT_TRUE(waitUntil([&] { return controller->statusText() == "✅ Research ready — check Research tab"; }));
    controller->updateStatus(ready, DesignColors::primary());
    EXPECT_EQ(shown(), ready);
    clock.advance(10);
    EXPECT_EQ(shown(), ready);
}

TEST_F(MainWindowControllerTest, AStoredPersonalityReachesTheSettingsStatusLine)
{
    auto &c = make();
    auto *personality = c.page<PersonalityPage>();
    ASSERT_TRUE(personality && personality->personalityStatusChanged);
    // Before the Settings tab is built there is no line to update.
    defaults.setString(UserPreferences::userPersonalityKey, "Calm.");
    personality->personalityStatusChanged();
    c.switchToView("Settings");
    auto *settings = c.page<SettingsPage>();
    ASSERT_TRUE(settings->settingsPersonalityStatusLabel);
    EXPECT_EQ(settings->settingsPersonalityStatusLabel->text(), "Personality profile active");
    defaults.removeObject(UserPreferences::userPersonalityKey);
    personality->personalityStatusChanged();
    EXPECT_EQ(settings->settingsPersonalityStatusLabel->text(), "No personality profile yet");
}

TEST_F(MainWindowControllerTest, ASessionSavedByHomesSidePanelReachesTheResearchTab)
{
    make();
    auto *home = controller->page<HomePage>();
    ASSERT_TRUE(home);
    Logger::shared().clear();
    const int reloads = count("reloadResearchHistory");
    ResearchSession session;
    session.query = "How do tides work?";
    home->researchPanelDidComplete(session);
    EXPECT_EQ(count("reloadResearchHistory"), reloads + 1);
    QStringList lines;
    for (const LogEntry &e : Logger::shared().getEntries())
        lines << e.message;
    EXPECT_TRUE(lines.contains("✅ Research complete: How do tides work?")) << lines.join("\n").toStdString();
}

} // namespace

TEST_F(MainWindowControllerTest, ACallTheCallsTabIsAskedToShowRunsOnHome)
{
    QList<QPointer<FakeWebView>> webViews;
    WebViewFactory::setMaker(FakeWebView::maker(&webViews));
    auto writers = FakeAacWriter::install();
    FakeAudioInputs microphone;
    auto &c = make();
    c.switchToView("Calls");
    auto *calls = c.page<CallsPage>();
    ASSERT_TRUE(calls->showVideoCallOverlay);
    ASSERT_TRUE(calls->hideVideoCallOverlay);
    calls->showVideoCallOverlay("tok", "room-h", "Hal");
    drainMainQueue();
    EXPECT_EQ(c.currentView, "Home");
    auto *home = c.page<HomePage>();
    ASSERT_TRUE(home->embeddedVideoCallView);
    EXPECT_EQ(home->embeddedVideoCallView->parentWidget(), home->homeContentView.data());
    EXPECT_EQ(home->embeddedVideoCallView->roomName, "room-h");
    EXPECT_EQ(writers->count(), 1);
    // The recording of a call held on Home goes to the Calls tab's transcriber.
    EXPECT_TRUE(home->transcribeCallRecording);
    calls->hideVideoCallOverlay();
    EXPECT_FALSE(home->embeddedVideoCallView->isVisible());
    controller.reset();
    drainMainQueue();
    // The call's recording was never transcribed (no speech service here): the next start would
    // take it up as one an earlier run left.
    FakeAacWriter::removeRecordings();
    FakeAacWriter::uninstall();
    WebViewFactory::setMaker({});
}

// A call held on Home ends while the backend cannot be reached: its transcript is kept, Home and
// the Calls tab say it is not saved yet, and once the backend answers it goes, once, and both say
// it is saved.
TEST_F(MainWindowControllerTest, ACallTranscriptTheBackendCouldNotTakeIsSaidOnHomeUntilItIsSaved)
{
    FakeBackend backend;
    FakeSpeechService speech;
    speech.replyTranscript("We agreed on Friday.");
    CallOutbox::shared().clear();
    backend.setReachable(false);
    auto &c = make();
    c.switchToView("Calls");
    ASSERT_TRUE(c.page<CallsPage>());
    c.switchToView("Home");
    auto *home = c.page<HomePage>();
    ASSERT_TRUE(home->transcribeCallRecording);
    QTemporaryDir dir;
    const QString recording = dir.filePath("call.m4a");
    QFile file(recording);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray("\0\0\0\x18" "ftypM4A \0\0\0\0M4A mp42", 24) + QByteArray(2000, '\x11'));
    file.close();
    const auto shows = [&](const QString &text) {
        for (QWidget *w : home->findChildren<QWidget *>()) {
            auto *label = qobject_cast<QLabel *>(w);
            if (w->isVisibleTo(home) && ((label && label->text() == text) || w->toolTip() == text))
                return true;
        }
        return false;
    };
    home->transcribeCallRecording(recording, "room-h", "Hal", 42);
    ASSERT_TRUE(waitUntil([&] {
        drainMainQueue();
        return shows("The call transcript with Hal is not saved yet");
    }));
    EXPECT_TRUE(shows("Not saved yet"));
    // The notice lists the record as soon as it is kept: the first try is over only once the
    // backend was found unreachable (a busy machine may still be connecting).
    ASSERT_TRUE(waitUntil([&] {
        drainMainQueue();
        const auto entries = CallOutbox::shared().entries();
        return !entries.isEmpty() && entries.first().cause == QLatin1String("unreachable");
    }));
    EXPECT_TRUE(backend.callTranscripts().isEmpty());
    // The Calls tab's line says the same, as the outbox has it.
    CallsView *callsView = c.page<CallsPage>()->callsContentView;
    ASSERT_TRUE(callsView);
    EXPECT_TRUE(callsView->statusLabel->text().startsWith("⏳ The call transcript with Hal is not saved yet"))
        << callsView->statusLabel->text().toStdString();

    backend.setReachable(true);
    clock.advance(CallOutbox::retryInterval);
    ASSERT_TRUE(waitUntil([&] {
        drainMainQueue();
        return shows("The call transcript with Hal is saved");
    }));
    EXPECT_EQ(callsView->statusLabel->text(), "✅ The call transcript with Hal is saved");
    for (int tick = 0; tick < 3; ++tick) {
        clock.advance(CallOutbox::retryInterval);
        ASSERT_TRUE(clock.waitForExchanges());
        drainMainQueue();
    }
    // Only this call's record counts: a recording an earlier test or run left in the folder is sent too.
    QList<QJsonObject> records;
    for (const auto &request : backend.callTranscripts()) {
        if (request.json().value("audioPath").toString() == recording)
            records << request.json();
    }
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records.first().value("transcript").toString(), "We agreed on Friday.");
    EXPECT_TRUE(CallOutbox::shared().entries().isEmpty());
    EXPECT_FALSE(callsView->statusLabel->text().contains("not saved")) << callsView->statusLabel->text().toStdString();
    controller.reset();
    drainMainQueue();
    CallOutbox::shared().clear();
}

// The user row, the Settings card and Home's greeting show one account, and follow each sign-in and
// sign-out wherever it came from: Settings' Unlink, or a sign-in the identity service answered.
TEST_F(MainWindowControllerTest, EveryViewOfTheAccountFollowsEachSignInAndSignOut)
{
    FakeKeyStore keys;
    KeychainHelper::shared().resetCache();
    FakeBackend backend;
    FakeIdentityService identity;
    const auto user = User::fromJson(
        FakeIdentityService::userJson("legacy@example.com", "uid-legacy", "legacy-token", "legacy-refresh"));
    ASSERT_TRUE(user);
    FirebaseAuthService::shared().setCurrentUser(*user);
    FirebaseAuthService::shared().waitForStorage();
    // The shell as the program makes it: the account it shows is the program's.
    auto shell = std::make_unique<MainWindowController>(calendar.service, countingTabs(calls));
    shell->setup();
    drainMainQueue();
    auto *row = shell->sidebarView->findChild<QWidget *>("user-row");
    ASSERT_TRUE(row);
    const auto rowName = [row] { return row->findChild<ElidingLabel *>("user-name")->text(); };
    const auto rowLetter = [row] { return row->findChild<QLabel *>("user-avatar-letter")->text(); };
    auto *home = shell->page<HomePage>();
    ASSERT_TRUE(home && home->welcomeLabel);
    EXPECT_EQ(rowName(), "legacy@example.com");
    EXPECT_EQ(home->welcomeLabel->text(), "Welcome, legacy");

    shell->switchToView("Settings");
    auto *settings = shell->page<SettingsPage>();
    ASSERT_TRUE(settings->quovellAccountButton);
    EXPECT_EQ(settings->quovellAccountButton->text(), "Unlink");
    settings->quovellAccountButton->click();
    EXPECT_FALSE(FirebaseAuthService::shared().isLoggedIn());
    EXPECT_EQ(rowName(), "Guest");
    EXPECT_EQ(rowLetter(), "G");
    EXPECT_EQ(home->welcomeLabel->text(), "Welcome, Guest");
    EXPECT_EQ(settings->quovellAccountButton->text(), "Link");
    EXPECT_EQ(settings->quovellAccountStatusLabel->text(), "Sync your data across devices");

    // Signed in by the identity service's reply, off the main thread, with nothing else said.
    FirebaseAuthService::shared().signIn("ada@example.com", "secret", [](const FirebaseAuthService::Result &) {});
    ASSERT_TRUE(waitUntil([&] {
        drainMainQueue();
        return rowName() == "ada@example.com";
    }));
    EXPECT_EQ(rowLetter(), "A");
    EXPECT_EQ(home->welcomeLabel->text(), "Welcome, ada");
    EXPECT_EQ(settings->quovellAccountButton->text(), "Unlink");
    EXPECT_EQ(settings->quovellAccountStatusLabel->text(), "ada@example.com");

    shell.reset();
    drainMainQueue();
    FirebaseAuthService::shared().signOut();
    FirebaseAuthService::shared().waitForStorage();
}

// A page switched to takes the keyboard focus, on the control it had last or its first; the page
// left keeps none, so what is typed next never reaches it.
TEST_F(MainWindowControllerTest, TheShownPageTakesTheFocusAndThePageLeftKeepsNone)
{
    auto &c = make();
    c.window->resize(1200, 800);
    c.window->show();
    QApplication::setActiveWindow(c.window);
    ASSERT_TRUE(c.window->isActiveWindow());
    c.switchToView("Research");
    clock.advance(0.2);
    auto *field = c.viewForTab("Research")->findChild<QLineEdit *>("researchInput");
    ASSERT_TRUE(field);
    field->setFocus(Qt::MouseFocusReason);
    QTest::keyClicks(field, "ab");
    ASSERT_EQ(field->text(), "ab");

    c.switchToView("Notes");
    QWidget *focused = QApplication::focusWidget();
    ASSERT_TRUE(focused);
    EXPECT_TRUE(c.viewForTab("Notes")->isAncestorOf(focused))
        << "the focus is on " << focused->metaObject()->className() << " " << focused->objectName().toStdString();
    QTest::keyClicks(focused, "qqq");
    EXPECT_EQ(field->text(), "ab");
    clock.advance(0.2);

    c.switchToView("Research");
    EXPECT_EQ(QApplication::focusWidget(), field);
}

// A page that builds itself anew when shown (Modes, Personality), or whose list comes back from the
// backend while it has the focus (Notes coming back), has the focus on a control of its own once it
// is built, as a switch from a sidebar row by the keys leaves it: on its first control, or on the
// control it had, found again in the rebuilt list.
TEST_F(MainWindowControllerTest, APageBuiltAnewWhenShownHasTheFocusOnItsOwnControl)
{
    FakeBackend backend;
    backend.notesList(QJsonArray{
        QJsonObject{{"id", "a"}, {"content", "Dentist on Friday"}, {"createdAt", "2026-01-02T08:00:00Z"}},
        QJsonObject{{"id", "b"}, {"content", "Groceries"}, {"createdAt", "2026-01-04T18:00:00Z"}},
    });
    auto &c = make();
    c.window->resize(1280, 800);
    c.window->show();
    QApplication::setActiveWindow(c.window);
    ASSERT_TRUE(c.window->isActiveWindow());
    const auto row = [&c](const QString &title) -> QWidget * {
        for (const auto &item : c.navItems) {
            if (item.second == title)
                return item.first;
        }
        return c.navItems.first().first;
    };
    // Switched to from a sidebar row that has the focus, as Return on it does, until every fetch
    // the switch started has been answered and shown.
    const auto openByKeys = [&](const QString &tab) {
        row(tab)->setFocus(Qt::TabFocusReason);
        c.switchToView(tab);
        clock.advance(0.2);
        for (int turn = 0; turn < 3; ++turn) {
            EXPECT_TRUE(clock.waitForExchanges());
            drainMainQueue();
        }
    };
    const auto focusedName = [&c](const QString &tab) {
        QWidget *focused = QApplication::focusWidget();
        if (!focused)
            return QStringLiteral("<nothing>");
        const QString name = AccessibleTree::nameOf(focused);
        return c.viewForTab(tab)->isAncestorOf(focused) ? name : QStringLiteral("<outside the page> ") + name;
    };

    struct Case {
        QString tab;
        QString focused;
    };
    const QList<Case> cases = {
        {"Modes", "Reset all to defaults"},
        {"Personality", "✨ Start Personality Test"},
        {"Modes", "Reset all to defaults"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.tab.toStdString());
        openByKeys(k.tab);
        EXPECT_EQ(focusedName(k.tab).toStdString(), k.focused.toStdString());
        openByKeys("Home");
    }

    // Notes: a note's Edit button had the focus; back on the tab the notes are fetched again and
    // the list is rebuilt under it.
    openByKeys("Notes");
    auto *notes = c.viewForTab("Notes");
    QAbstractButton *edit = nullptr;
    for (auto *b : notes->findChildren<QAbstractButton *>()) {
        if (AccessibleTree::nameOf(b) == "Edit" && b->isVisible() && !edit)
            edit = b;
    }
    ASSERT_TRUE(edit);
    edit->setFocus(Qt::TabFocusReason);
    QPointer<QAbstractButton> before(edit);
    const qsizetype fetches = backend.requestsUnder("/notes/").size();
    openByKeys("Home");
    openByKeys("Notes");
    EXPECT_GT(backend.requestsUnder("/notes/").size(), fetches);
    EXPECT_EQ(focusedName("Notes").toStdString(), "Edit");
    EXPECT_FALSE(before) << "the list was not rebuilt";
}
