/*
 * Checks the Settings page against fake web views, alerts, key store and backend: its layout to
 * the pixel, the account card, the Google card with its scope boxes, and how it fills a resized
 * window. The fixture puts a page in a plain parent widget; tests change the shared auth services
 * or the context's defaults, build or refresh the page, click its buttons, then read labels,
 * geometry and captured requests. The Firebase service outlives a test, so the fixture signs out
 * before and after. Replies come through the event loop, so tests wait for one before checking its
 * result.
 */
#include "accounts/FirebaseAuthService.h"
#include "accounts/GoogleAuthService.h"
#include "core/Config.h"
#include "core/DeviceIdManager.h"
#include "core/Iso8601.h"
#include "core/UserDefaults.h"
#include "core/UserPreferences.h"
#include "design/DesignColors.h"
#include "design/ElidingLabel.h"
#include "design/HoverButton.h"
#include "design/ImageView.h"
#include "design/SidebarLogoView.h"
#include "design/Layer.h"
#include "design/Symbols.h"
#include "mainwindow/pages/SettingsPage.h"
#include "notes/NotesTestUtil.h"
#include "platform/KeychainHelper.h"
#include "platform/WebViewFactory.h"
#include "research/SpinnerView.h"
#include "support/FakeAlerts.h"
#include "support/FakeBackend.h"
#include "support/FakeKeyStore.h"
#include "support/FakePageContext.h"
#include "support/FakeScheduler.h"
#include "support/FakeWebView.h"
#include "support/LayoutCheck.h"
#include "support/TestUtil.h"

#include <QCheckBox>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimeZone>
#include <QUrlQuery>
#include <gtest/gtest.h>

#include <functional>

namespace {

// Scopes are kept as full URLs: the linked account's list, the map of checkboxes and the update
// request use this same form, so the tests can compare them directly.
const QString kCalendar = QStringLiteral("https://www.googleapis.com/auth/calendar");
const QString kGmail = QStringLiteral("https://www.googleapis.com/auth/gmail.modify");
const QString kDrive = QStringLiteral("https://www.googleapis.com/auth/drive.readonly");

// The fakes are members and so exist before SetUp() touches the shared services. The page is a
// child of mainContent but is deleted by hand in TearDown(), while the services and defaults it
// uses are still in place.
class SettingsPageTest : public ::testing::Test {
protected:
    // The first wait lets storage work left by an earlier test finish before the sign-out, and the
    // second lets the sign-out's own work finish, so neither can land in the middle of the test.
    // The key cache is reset first, or keys read in an earlier test could hide the contents of
    // this test's store.
    void SetUp() override
    {
        UserDefaults::setStandard(&standard);
        KeychainHelper::shared().resetCache();
        FirebaseAuthService::shared().waitForStorage();
        FirebaseAuthService::shared().signOut();
        FirebaseAuthService::shared().waitForStorage();
        // The maker notes the web views it creates in this list, which is how a test learns that a
        // sign-in window was opened and what it loaded.
        WebViewFactory::setMaker(FakeWebView::maker(&made));
        backend.setAccountToken("id-token-1");
        context.shownTab = "Settings";
        mainContent.resize(800, 700);
        page = new SettingsPage(context);
        page->setParent(&mainContent);
        page->resize(800, 700);
    }
    // Order matters here: completions still waiting run while the page exists, then the user is
    // signed out, then the page goes. The queue is drained after the delete so that calls posted
    // earlier run before the maker and the standard defaults are taken away.
    void TearDown() override
    {
        runCompletions();
        FirebaseAuthService::shared().signOut();
        FirebaseAuthService::shared().waitForStorage();
        delete page;
        drainMainQueue();
        WebViewFactory::setMaker({});
        UserDefaults::setStandard(nullptr);
    }

    // Sets the user straight into the service, without a sign-in window or a request. The ID token
    // is the one SetUp() gave the backend as its account token.
    void signIn()
    {
        User user;
        user.localId = "uid-1";
        user.email = "ada@example.com";
        user.idToken = "id-token-1";
        user.refreshToken = "refresh-1";
        user.expiresIn = "3600";
        FirebaseAuthService::shared().setCurrentUser(user);
    }
    // Links a Google account without a request. The scopes are stored just as given, duplicates
    // included, which some tests rely on. A page that is already built needs setupSettingsView()
    // afterwards to show the change.
    void link(const QStringList &scopes = {kCalendar})
    {
        GoogleAccount account;
        account.email = "ada@gmail.com";
        account.linkedAt = QDateTime::currentDateTimeUtc();
        account.enabledScopes = scopes;
        GoogleAuthService::shared().setLinkedAccount(account);
    }
    // Follows the order of a visit to the tab: the first call creates the views if they don't
    // exist yet, the second brings their contents up to date. Calling it again must keep the same
    // widgets.
    void build()
    {
        page->ensureBuilt();
        page->refreshOnShow();
    }
    int pageHeight() const { return page->settingsScrollContainer->height(); }
    // The labels come back in the order they were added to the container, and the layout test
    // compares them by index, so a section head created out of order fails there even if it stands
    // in the right place.
    QList<QLabel *> heads() const
    {
        return page->settingsScrollContainer->findChildren<QLabel *>("sectionHead", Qt::FindDirectChildrenOnly);
    }
    QWidget *child(const char *name) const { return page->settingsScrollContainer->findChild<QWidget *>(name); }
    // A widget without a layer gives an invalid colour, which equals none of the expected ones, so
    // the comparison fails instead of crashing.
    static QColor background(QWidget *w) { return Layer::of(w) ? Layer::of(w)->backgroundColor() : QColor(); }
    // QLabel::text() isn't virtual, so an eliding label has to be asked through its own type; the
    // full address is what the tests compare, not a shortened one.
    QString emailLine() const
    {
        if (auto *eliding = qobject_cast<ElidingLabel *>(page->googleAccountEmailLabel.data()))
            return eliding->text();
        return page->googleAccountEmailLabel->text();
    }
    // Does nothing unless the environment names a folder. With it set, save("settings-linked")
    // writes settings-linked.png there, showing the whole container and not just the part scrolled
    // into view.
    void save(const QString &name)
    {
        const QString dir = qEnvironmentVariable("QUOVELL_SCREENSHOT_DIR");
        if (!dir.isEmpty())
            page->settingsScrollContainer->grab().save(dir + "/" + name + ".png");
    }
    // Every view of every card lies inside its card.
    void expectInsideCards()
    {
        // Direct children of the container count as cards, and the search inside each goes down to
        // every depth. Positions are mapped to the card first, since a nested widget's own
        // geometry is relative to its parent. A row 28 high at 230 in a card of 250 would end at
        // 258 and fail.
        for (QWidget *card : page->settingsScrollContainer->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
            for (QWidget *inner : card->findChildren<QWidget *>()) {
                // isVisibleTo() ignores whether the page itself is on screen, so the check works
                // although most tests don't show the window; only views hidden inside the card are
                // skipped.
                if (!inner->isVisibleTo(card))
                    continue;
                const QRect r(inner->mapTo(card, QPoint(0, 0)), inner->size());
                EXPECT_TRUE(card->rect().contains(r))
                    << card->objectName().toStdString() << " holds " << inner->objectName().toStdString() << " at "
                    << r.y() << "+" << r.height() << " beyond " << card->height();
            }
        }
    }

    UserDefaults standard;
    FakeKeyStore store;
    FakeBackend backend;
    FakeAlerts alerts;
    FakePageContext context;
    // Guarded pointers, because the code under test may destroy a web view while the list still
    // holds it.
    QList<QPointer<FakeWebView>> made;
    QWidget mainContent;
    SettingsPage *page = nullptr;
};

} // namespace

TEST_F(SettingsPageTest, ThePageIsBuiltOnceAndRefreshedOnEveryShow)
{
    build();
    // Kept as guarded pointers so that a rebuild shows up: the old widgets would be gone and the
    // comparisons after the second build would fail.
    QPointer<QWidget> root = page->settingsContentView;
    QPointer<QLineEdit> field = page->settingsNameField;
    ASSERT_TRUE(root);
    EXPECT_EQ(root->objectName(), "SettingsContentView");
    EXPECT_TRUE(root->isVisible() || !page->isVisible());
    EXPECT_EQ(field->text(), "");
    EXPECT_EQ(field->placeholderText(), "Your name");
    EXPECT_EQ(page->settingsPersonalityStatusLabel->text(), "No personality profile yet");

    // These are written behind the page's back, so the second build() has to read them again for
    // the field and the status label to change.
    context.defaults.setString(UserPreferences::userNameKey, "Ada");
    context.defaults.setString("vesk_user_personality", "Warm and direct.");
    context.shownTab = "Home";
    context.shownTab = "Settings";
    build();
    EXPECT_EQ(page->settingsContentView.data(), root.data());
    EXPECT_EQ(page->settingsNameField.data(), field.data());
    EXPECT_EQ(field->text(), "Ada");
    EXPECT_EQ(page->settingsPersonalityStatusLabel->text(), "Personality profile active");

    // The name field stores what is typed.
    field->setText("Grace");
    // The handler is called by hand because setText() does not emit textEdited as typing does.
    page->settingsNameChanged();
    EXPECT_EQ(context.defaults.stringForKey(UserPreferences::userNameKey), "Grace");
}

// No logo picture ships: the header shows the drawn logo the sidebar shows, never an empty spot.
TEST_F(SettingsPageTest, TheHeaderShowsTheSidebarsLogo)
{
    build();
    auto *logo = page->findChild<ImageView *>("settingsLogo");
    ASSERT_TRUE(logo);
    EXPECT_EQ(logo->size(), QSize(36, 36));
    // Both pictures start out fully transparent and are rendered without the window background, so
    // alpha above zero means the logo itself was painted there.
    QImage shown(logo->size(), QImage::Format_ARGB32);
    shown.fill(Qt::transparent);
    logo->render(&shown, QPoint(), QRegion(), QWidget::DrawChildren);
    SidebarLogoView sidebar;
    sidebar.show(); // lays out the picture inside its margins
    QImage corner(sidebar.logoImageView()->size(), QImage::Format_ARGB32);
    corner.fill(Qt::transparent);
    sidebar.logoImageView()->render(&corner, QPoint(), QRegion(), QWidget::DrawChildren);
    // The sidebar's logo has its own size, so it is scaled to the header's 36 by 36 before the two
    // can be compared pixel by pixel.
    corner = corner.scaled(shown.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    int painted = 0, differing = 0;
    for (int y = 0; y < shown.height(); ++y) {
        for (int x = 0; x < shown.width(); ++x) {
            const QColor a = shown.pixelColor(x, y), b = corner.pixelColor(x, y);
            painted += a.alpha() > 0;
            // The addition binds tighter than the comparison, so a pixel counts once when its four
            // channel differences sum to more than 96. Being 20 off in each channel gives 80 and
            // passes; 30 off gives 120 and counts as different.
            differing += std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue())
                    + std::abs(a.alpha() - b.alpha()) > 96;
        }
    }
    // Of 1296 pixels more than 1166 must be painted, so an empty or mostly empty logo can't pass
    // merely by matching another empty one. The limit for differences is 144, about one pixel all
    // round the edge.
    EXPECT_GT(painted, 36 * 36 * 9 / 10);
    // Only the edges of the scaled copy may differ.
    EXPECT_LT(differing, 36 * 4) << differing << " pixels differ from the sidebar's logo";
}

TEST_F(SettingsPageTest, StrayRootsAreRemovedOnEveryBuild)
{
    // One stray sits in the page's parent and the other in the page itself, both with the root's
    // object name. The rebuild has to find them in either place and still leave its own new root
    // alive.
    QPointer<QWidget> besideThePage = new QWidget(&mainContent);
    besideThePage->setObjectName("SettingsContentView");
    build();
    QPointer<QWidget> inThePage = new QWidget(page);
    inThePage->setObjectName("SettingsContentView");
    page->setupSettingsView();
    // The pointers are checked after the queue has run, so a deletion put off to the event loop
    // counts too.
    drainMainQueue();
    EXPECT_TRUE(besideThePage.isNull());
    EXPECT_TRUE(inThePage.isNull());
    EXPECT_FALSE(page->settingsContentView.isNull());
}

TEST_F(SettingsPageTest, SectionsHeadsAndCardsStandWhereTheyBelong)
{
    context.defaults.setString("vesk_user_city", "Lisbon");
    build();
    // The height with no Google account linked. Linking makes the Google card grow from 80 to 250,
    // and the page grows by the same 170, to 1059.
    EXPECT_EQ(pageHeight(), 889);
    const QList<std::tuple<QString, int>> expectedHeads{{"YOUR PROFILE", 70}, {"QUOVELL ACCOUNT", 227},
        {"PERSONALIZATION", 367}, {"USAGE STATISTICS", 462}, {"GOOGLE ACCOUNT", 642}, {"ABOUT", 762}};
    const QList<QLabel *> shown = heads();
    ASSERT_EQ(shown.size(), expectedHeads.size());
    for (int i = 0; i < shown.size(); ++i) {
        EXPECT_EQ(shown.at(i)->text(), std::get<0>(expectedHeads.at(i)));
        EXPECT_EQ(shown.at(i)->geometry(), QRect(30, std::get<1>(expectedHeads.at(i)), 200, 16));
    }
    // Frames are in the container's coordinates and measured from the top. The device label, for
    // example, starts 15 below the account card: 252 + 70 + 15 = 337.
    const QList<std::tuple<const char *, QRect>> cards{{"profileCard", {30, 92, 460, 120}},
        {"accountCard", {30, 252, 460, 70}}, {"personalityCard", {30, 392, 460, 55}},
        {"settingsModeHistogramView", {30, 487, 460, 145}}, {"googleAccountCard", {30, 667, 460, 80}},
        {"aboutCard", {30, 784, 460, 70}}, {"deviceIdLabel", {30, 337, 460, 14}}};
    for (const auto &[name, frame] : cards) {
        ASSERT_NE(child(name), nullptr) << name;
        EXPECT_EQ(child(name)->geometry(), frame) << name;
    }
    EXPECT_EQ(static_cast<QLabel *>(child("deviceIdLabel"))->text(), "Device ID: " + DeviceIdManager::shared().deviceId());
    EXPECT_EQ(page->settingsNameField->geometry(), QRect(110, 16, 330, 22));
    EXPECT_EQ(static_cast<QLabel *>(child("settingsLocationLabel"))->text(), "Lisbon");
    // With no time zone stored the label falls back to the system's; the second half of the test
    // stores one, which then takes its place.
    EXPECT_EQ(static_cast<QLabel *>(child("settingsTimezoneLabel"))->text(), QString::fromUtf8(QTimeZone::systemTimeZoneId()));
    expectInsideCards();
    save("settings-unlinked");

    context.defaults.setString(UserPreferences::userTimezoneKey, "Pacific/Auckland");
    context.defaults.removeObject("vesk_user_city");
    link(QStringList{kCalendar, kDrive});
    // The page is rebuilt without refreshOnShow(), so the rebuild alone must pick up the new link,
    // the stored zone and the missing city.
    page->setupSettingsView();
    EXPECT_EQ(pageHeight(), 1059);
    EXPECT_EQ(child("googleAccountCard")->geometry(), QRect(30, 667, 460, 250));
    EXPECT_EQ(static_cast<QLabel *>(child("settingsTimezoneLabel"))->text(), "Pacific/Auckland");
    EXPECT_EQ(static_cast<QLabel *>(child("settingsLocationLabel"))->text(), "Not set");
    expectInsideCards();
    save("settings-linked");
}

TEST_F(SettingsPageTest, SignedInTheAccountButtonUnlinksSignsOutAndTurnsIntoLink)
{
    signIn();
    build();
    EXPECT_EQ(page->quovellAccountButton->text(), "Unlink");
    EXPECT_EQ(background(page->quovellAccountButton), DesignColors::textMuted());
    EXPECT_EQ(page->quovellAccountStatusLabel->text(), "ada@example.com");
    EXPECT_EQ(static_cast<QLabel *>(child("accountTitle"))->text(), "Account Linked");
    EXPECT_EQ(page->quovellAccountButton->hoverScale, 1.02);
    EXPECT_EQ(page->quovellAccountButton->pressedScale, 0.97);

    // The sign-out and the new labels are checked right after the click, before the backend's
    // reply is waited for: the card doesn't depend on the unlink request succeeding.
    page->quovellAccountButton->click();
    EXPECT_FALSE(FirebaseAuthService::shared().isLoggedIn());
    EXPECT_EQ(page->quovellAccountStatusLabel->text(), "Sync your data across devices");
    EXPECT_EQ(page->quovellAccountButton->text(), "Link");
    EXPECT_EQ(background(page->quovellAccountButton), DesignColors::primary());
    // The card's title says what the state is now.
    EXPECT_EQ(static_cast<QLabel *>(child("accountTitle"))->text(), "Link Quovell Account");
    EXPECT_EQ(static_cast<QLabel *>(child("accountIcon"))->text(), "👤");
    ASSERT_TRUE(backend.peer().waitForRequests(1, "/unlink-quovell-account"));
    const CapturedRequest unlink = backend.accountUnlinks().first();
    EXPECT_EQ(unlink.json(), (QJsonObject{{"device_user_id", DeviceIdManager::shared().deviceId()}}));
    // The user is already signed out by now, yet the request carries their token, so the token has
    // to be taken before the sign-out clears it.
    EXPECT_EQ(unlink.header("Authorization"), "Bearer id-token-1");
    EXPECT_EQ(context.logins, 0);

    // Signed out, the button only asks for a sign-in.
    page->quovellAccountButton->click();
    EXPECT_EQ(context.logins, 1);
    drainMainQueue();
    // The count is still the one from the first click: the queue has run, and the signed-out click
    // added neither an unlink nor a link.
    EXPECT_EQ(backend.accountUnlinks().size(), 1);
    EXPECT_TRUE(backend.accountLinks().isEmpty());
}

// The account card follows a sign-in or a sign-out made anywhere else (the sign-in window, the
// user menu), with no refresh of the page.
TEST_F(SettingsPageTest, TheAccountCardFollowsEverySignInAndSignOut)
{
    build();
    // The labels are looked up by name on each call, so these helpers stay valid even if the card
    // is built again in between.
    const auto title = [this] { return static_cast<QLabel *>(child("accountTitle"))->text(); };
    const auto icon = [this] { return static_cast<QLabel *>(child("accountIcon"))->text(); };
    EXPECT_EQ(page->quovellAccountButton->text(), "Link");
    signIn();
    EXPECT_EQ(page->quovellAccountButton->text(), "Unlink");
    EXPECT_EQ(page->quovellAccountStatusLabel->text(), "ada@example.com");
    EXPECT_EQ(title(), "Account Linked");
    EXPECT_EQ(icon(), "🔗");
    FirebaseAuthService::shared().signOut();
    EXPECT_EQ(page->quovellAccountButton->text(), "Link");
    EXPECT_EQ(page->quovellAccountStatusLabel->text(), "Sync your data across devices");
    EXPECT_EQ(title(), "Link Quovell Account");
    EXPECT_EQ(icon(), "👤");
    // A sign-out made elsewhere changes the card but doesn't unlink the device; that request
    // belongs to the card's own button.
    EXPECT_TRUE(backend.accountUnlinks().isEmpty());
}

TEST_F(SettingsPageTest, TheDeviceLinkGoesOnlyForASignedInUserWithItsToken)
{
    build();
    // Nobody is signed in yet, so this call must send nothing. Were it to send a request, the
    // count of exactly one below would be wrong.
    page->linkQuovellAccountToDevice();
    signIn();
    // The outcome of the link is printed and not shown on the page, so the captured output is what
    // tells the test that a reply has been handled.
    StdoutCapture out;
    page->linkQuovellAccountToDevice();
    ASSERT_TRUE(backend.peer().waitForRequests(1, "/link-quovell-account"));
    ASSERT_EQ(backend.accountLinks().size(), 1);
    const CapturedRequest request = backend.accountLinks().first();
    const QJsonObject body = request.json();
    EXPECT_EQ(body.value("device_user_id").toString(), DeviceIdManager::shared().deviceId());
    EXPECT_EQ(body.value("firebase_uid").toString(), "uid-1");
    EXPECT_EQ(body.value("email").toString(), "ada@example.com");
    EXPECT_TRUE(QRegularExpression("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ$").match(body.value("linked_at").toString()).hasMatch())
        << body.value("linked_at").toString().toStdString();
    // The pattern above checks only the shape and would accept a month of 99, so the app's parser
    // has to accept the value as well.
    EXPECT_TRUE(Iso8601::parseWithoutFraction(body.value("linked_at").toString()).has_value());
    EXPECT_EQ(body.size(), 4);
    EXPECT_EQ(request.header("Authorization"), "Bearer id-token-1");
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    // The first answer is read before the backend's next answer changes.
    ASSERT_TRUE(waitUntil([&] { return out.sofar().contains("✅ Quovell account linked"); }));

    backend.setAccountLinkStatus(500);
    page->linkQuovellAccountToDevice();
    ASSERT_TRUE(backend.peer().waitForRequests(2, "/link-quovell-account"));
    ASSERT_TRUE(waitUntil([&] { return out.sofar().contains("❌ Failed to link Quovell account"); }));
    const QString printed = out.text();
    EXPECT_TRUE(printed.contains("✅ Quovell account linked to device: " + DeviceIdManager::shared().deviceId())) << printed.toStdString();
    EXPECT_TRUE(printed.contains("❌ Failed to link Quovell account: HTTP 500")) << printed.toStdString();
    // The failed second attempt must not have printed a success line too.
    EXPECT_EQ(printed.count("✅ Quovell account linked"), 1);
}

TEST_F(SettingsPageTest, TheGoogleCardFollowsTheOperationAndTheLink)
{
    // One row for each state of the card: first is the status line, second the line below it,
    // title the button's text, and height that of the whole card.
    struct Case {
        const char *name;
        SettingsPage::GoogleAuthOperation operation;
        bool linked;
        QString first, second, title;
        QColor colour;
        bool enabled;
        int height;
    };
    // QColor compares 16-bit channels, so the grey is made from the same fraction the page is
    // expected to use: 0.65 becomes 42598, while the nearest 8-bit value, 166, becomes 42662 and
    // would not be equal.
    const QColor grey = QColor::fromRgbF(0.65f, 0.65f, 0.65f);
    const QList<Case> cases{
        {"unlinked", SettingsPage::GoogleAuthOperation::none, false, "Connect Google", "Calendar, Gmail & more", "Connect",
            DesignColors::primary(), true, 80},
        {"linked", SettingsPage::GoogleAuthOperation::none, true, "Google Connected", "ada@gmail.com", "Disconnect", grey,
            true, 250},
        {"connecting", SettingsPage::GoogleAuthOperation::connecting, false, "Connecting to Google…",
            "A sign-in window should open. If it doesn’t, try again.", "Please wait", DesignColors::primary(), false, 80},
        {"disconnecting", SettingsPage::GoogleAuthOperation::disconnecting, true, "Disconnecting…",
            "Cleaning up account access…", "Please wait", grey, false, 250},
    };
    build();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The calendar scope is given twice on purpose. The boxes follow the configured services
        // and not the granted list, so there must still be five of them.
        if (c.linked)
            link({kCalendar, kCalendar, kGmail});
        else
            GoogleAuthService::shared().setLinkedAccount(std::nullopt);
        // The operation is set directly and the page rebuilt, which shows the busy states without
        // starting a request that could finish and change them.
        page->googleAuthOperation = c.operation;
        page->setupSettingsView();
        EXPECT_EQ(page->googleAccountStatusLabel->text(), c.first);
        EXPECT_EQ(emailLine(), c.second);
        EXPECT_EQ(page->googleAccountButton->text(), c.title);
        EXPECT_EQ(background(page->googleAccountButton), c.colour);
        EXPECT_EQ(page->googleAccountButton->isEnabled(), c.enabled);
        EXPECT_EQ(page->googleAccountCard->height(), c.height);
        auto *spinner = page->googleAccountCard->findChild<SpinnerView *>();
        // The spinner exists just while an operation runs. It is searched for inside the card, so
        // one left behind from the case before would be found and fail the idle cases.
        EXPECT_EQ(spinner != nullptr, c.operation != SettingsPage::GoogleAuthOperation::none);
        if (spinner) {
            EXPECT_TRUE(spinner->isAnimating());
        }
        EXPECT_EQ(page->googleScopeCheckboxes.size(), c.linked ? 5 : 0);
        expectInsideCards();
        save(QString("settings-google-") + c.name);
    }
    // The service rows follow the granted scopes.
    page->googleAuthOperation = SettingsPage::GoogleAuthOperation::none;
    // Two of the services are granted here, so the rows below must show both the ticked and the
    // unticked look.
    link({kCalendar, kDrive});
    page->setupSettingsView();
    const QList<GoogleScope> &scopes = Config::googleScopes();
    // The rows come back in the order they were created, which pairs row i with scope i of the
    // configuration.
    const QList<QWidget *> rows = page->googleAccountCard->findChildren<QWidget *>("googleScopeRow");
    ASSERT_EQ(rows.size(), scopes.size());
    for (int i = 0; i < scopes.size(); ++i) {
        SCOPED_TRACE(scopes.at(i).id.toStdString());
        const bool on = scopes.at(i).scope == kCalendar || scopes.at(i).scope == kDrive;
        auto *check = rows.at(i)->findChild<QCheckBox *>();
        EXPECT_EQ(check->isChecked(), on);
        auto *symbol = rows.at(i)->findChild<QLabel *>("googleScopeSymbol");
        EXPECT_EQ(Symbols::symbolName(symbol), SettingsPage::getScopeSymbol(scopes.at(i).id));
        EXPECT_EQ(Symbols::symbolTint(symbol), on ? SettingsPage::getScopeColor(scopes.at(i).id) : DesignColors::textMuted());
        // The rows are counted up from the card's bottom. For i = 0 the top is 250 - 130 - 28 =
        // 92, and each next row stands 30 lower; the fifth starts at 212 and ends at 240, still
        // inside the card.
        EXPECT_EQ(rows.at(i)->geometry(), QRect(16, 250 - (170 - 40 - 30 * i) - 28, 428, 28));
    }
    // An id with no entry of its own gets the general link symbol and the primary colour.
    EXPECT_EQ(SettingsPage::getScopeSymbol("other"), "link");
    EXPECT_EQ(SettingsPage::getScopeColor("other"), DesignColors::primary());
}

TEST_F(SettingsPageTest, TheScopeSheetCancelsOrConnectsAndSuccessRefreshesEverything)
{
    // Stands in for real time, so work the page puts off runs when the test advances the clock and
    // not before.
    FakeScheduler clock;
    build();
    // Cancel: nothing happens.
    alerts.answers = {1};
    // An answer is the index of the button in the alert's order, so 1 is "Cancel" here and 0 is
    // "Connect".
    page->googleAccountButton->click();
    ASSERT_EQ(alerts.shown.size(), 1);
    const AlertRequest sheet = alerts.shown.first();
    EXPECT_EQ(sheet.title, "Connect Google Account");
    EXPECT_EQ(sheet.text, "Select which Google services you'd like to connect:");
    EXPECT_EQ(sheet.buttons, (QStringList{"Connect", "Cancel"}));
    ASSERT_EQ(sheet.checkboxes.size(), 5);
    EXPECT_EQ(sheet.checkboxes.first(), "Calendar - View and edit your calendars");
    drainMainQueue();
    EXPECT_TRUE(made.isEmpty());
    EXPECT_EQ(page->googleAuthOperation, SettingsPage::GoogleAuthOperation::none);

    // Connect with nothing ticked: the base scopes alone.
    alerts.answers = {0};
    // The page turns busy within the click itself, while the web view is looked for after the
    // queue has run. That is why the label and the disabled button are checked before the drain.
    page->googleAccountButton->click();
    EXPECT_EQ(page->googleAuthOperation, SettingsPage::GoogleAuthOperation::connecting);
    EXPECT_EQ(page->googleAccountStatusLabel->text(), "Connecting to Google…");
    EXPECT_FALSE(page->googleAccountButton->isEnabled());
    save("settings-connecting");
    drainMainQueue();
    ASSERT_EQ(made.size(), 1);
    EXPECT_EQ(QUrlQuery(made.first()->loads().first().url).queryItemValue("scope", QUrl::FullyDecoded), "openid email profile");

    // A click meanwhile does nothing.
    page->googleAccountButtonClicked();
    // The handler was called directly because click() does nothing on a disabled button; the
    // handler itself has to refuse while an operation runs. The count stays at the two sheets
    // already shown.
    EXPECT_EQ(alerts.shown.size(), 2);

    // Plays the browser's return to the app. The state has to be the one the service made for this
    // sign-in, so it is read from the service and not written out.
    made.first()->navigate(QUrl("http://localhost:9876/google-callback?code=abc&state=" + GoogleAuthService::shared().pendingState()));
    ASSERT_TRUE(waitUntil([&] { return page->googleAuthOperation == SettingsPage::GoogleAuthOperation::none; }));
    drainMainQueue();
    ASSERT_FALSE(context.statuses.isEmpty());
    EXPECT_EQ(context.statuses.last().first, "✅ Connected: " + FakeBackend::googleEmail);
    EXPECT_EQ(context.statuses.last().second, DesignColors::primary());
    EXPECT_EQ(page->googleAccountStatusLabel->text(), "Google Connected");
    EXPECT_EQ(pageHeight(), 1059);
    EXPECT_EQ(context.calendarRefreshes, 1);
    EXPECT_EQ(context.windowRaises, 1);
    // The window is raised once when the sign-in ends and once more 0.1 seconds later; the second
    // raise waits for the fake clock.
    clock.advance(0.1);
    drainMainQueue();
    EXPECT_EQ(context.windowRaises, 2);
    EXPECT_EQ(alerts.shown.size(), 2);
}

TEST_F(SettingsPageTest, ASignInFailureIsShownInAnAlert)
{
    build();
    // The first answer presses "Connect" on the sheet, the second closes the failure alert that
    // follows.
    alerts.answers = {0, 0};
    // Ticks go by position among the sheet's boxes. The first and the fourth are set, which must
    // add calendar and drive after the three base scopes, in that order.
    alerts.ticks = {{true, false, false, true, false}};
    page->googleAccountButton->click();
    drainMainQueue();
    ASSERT_EQ(made.size(), 1);
    const QString scope = QUrlQuery(made.first()->loads().first().url).queryItemValue("scope", QUrl::FullyDecoded);
    EXPECT_EQ(scope, "openid email profile " + kCalendar + " " + kDrive);
    // Closing the window before any callback arrives is what makes this sign-in fail.
    GoogleAuthService::shared().authWindow()->close();
    drainMainQueue();
    EXPECT_EQ(page->googleAuthOperation, SettingsPage::GoogleAuthOperation::none);
    ASSERT_EQ(alerts.shown.size(), 2);
    EXPECT_EQ(alerts.shown.last().title, "Google Connection Failed");
    EXPECT_EQ(alerts.shown.last().text, "Sign-in cancelled");
    EXPECT_EQ(alerts.shown.last().buttons, QStringList{"OK"});
    EXPECT_EQ(page->googleAccountStatusLabel->text(), "Connect Google");
    EXPECT_TRUE(page->googleAccountButton->isEnabled());
    EXPECT_EQ(context.windowRaises, 1);
    EXPECT_EQ(context.calendarRefreshes, 0);
}

TEST_F(SettingsPageTest, ServiceTogglesSendTheWholeListAndAFailureFlipsTheBoxBack)
{
    // The calendar scope stands in the list twice, so the test can tell removing one copy from
    // removing them all.
    link({kCalendar, kGmail, kCalendar});
    build();
    QCheckBox *calendar = static_cast<QCheckBox *>(page->googleScopeCheckboxes.value(kCalendar).data());
    QCheckBox *drive = static_cast<QCheckBox *>(page->googleScopeCheckboxes.value(kDrive).data());
    ASSERT_TRUE(calendar && drive);

    // Ticking a granted scope (the box was off after a failure) sends the list unchanged.
    calendar->setChecked(false);
    // The box was set off in code, so this click ticks it. The scope is already in the list, and
    // the request must hold the three entries as they were, with no fourth added.
    calendar->click();
    ASSERT_TRUE(backend.peer().waitForRequests(1, "/google/update-scopes"));
    EXPECT_EQ(backend.googleScopeUpdates().last().json().value("scopes").toArray(), (QJsonArray{kCalendar, kGmail, kCalendar}));
    // Its reply is handled before the next toggle, as a user's clicks would be.
    ASSERT_TRUE(backend.peer().waitForExchanges(1, "/google/update-scopes"));

    // Unticking removes every copy.
    calendar->click();
    // From calendar, gmail, calendar only gmail is left. Had one copy stayed, the service would
    // still be granted although its box is off.
    ASSERT_TRUE(backend.peer().waitForRequests(2, "/google/update-scopes"));
    EXPECT_EQ(backend.googleScopeUpdates().last().json().value("scopes").toArray(), (QJsonArray{kGmail}));
    // The stored account is waited for because it changes when the reply has been handled; the
    // next toggle builds its list from it.
    ASSERT_TRUE(waitUntil([] { return GoogleAuthService::shared().linkedAccount()->enabledScopes == QStringList{kGmail}; }));

    // A failed update flips the box back and tells the user.
    backend.googleUpdateScopesReply(FakeReply::json({{"error", "nope"}}, 500));
    // The box stays ticked until the reply comes, and the status 500 then turns it off again. The
    // stored scopes keep their old value throughout, so box and account agree at the end.
    drive->click();
    EXPECT_TRUE(drive->isChecked());
    ASSERT_TRUE(waitUntil([&] { return !drive->isChecked(); }));
    ASSERT_EQ(alerts.shown.size(), 1);
    EXPECT_EQ(alerts.shown.first().title, "Google Connection Failed");
    EXPECT_EQ(GoogleAuthService::shared().linkedAccount()->enabledScopes, QStringList{kGmail});
}

TEST_F(SettingsPageTest, ADisconnectConfirmsAndAFailureKeepsTheCardLinked)
{
    link();
    build();
    alerts.answers = {1};
    // The first round answers "Cancel": the question is shown, but no unlink request may leave.
    page->googleAccountButton->click();
    ASSERT_EQ(alerts.shown.size(), 1);
    EXPECT_EQ(alerts.shown.first().title, "Disconnect Google Account?");
    EXPECT_EQ(alerts.shown.first().text, "This will remove access to Calendar, Gmail, and other Google services.");
    EXPECT_EQ(alerts.shown.first().buttons, (QStringList{"Disconnect", "Cancel"}));
    drainMainQueue();
    EXPECT_TRUE(backend.googleUnlinks().isEmpty());

    backend.googleUnlinkReply(FakeReply::json({{"error", "down"}}, 503));
    // Two answers are needed, one for the confirmation and one for the failure alert. With the
    // cancelled question before them that makes three alerts.
    alerts.answers = {0, 0};
    page->googleAccountButton->click();
    // The busy text is there right after the click; the outcome needs the backend's reply and is
    // waited for below.
    EXPECT_EQ(page->googleAccountStatusLabel->text(), "Disconnecting…");
    ASSERT_TRUE(waitUntil([&] { return page->googleAuthOperation == SettingsPage::GoogleAuthOperation::none; }));
    EXPECT_EQ(alerts.shown.size(), 3);
    EXPECT_EQ(alerts.shown.last().title, "Google Connection Failed");
    EXPECT_EQ(page->googleAccountStatusLabel->text(), "Google Connected");
    // The account is dropped only after the backend has agreed, so a 503 leaves it linked and the
    // user can try again.
    EXPECT_TRUE(GoogleAuthService::shared().linkedAccount().has_value());

    backend.googleUnlinkReply(FakeReply::json({{"success", true}}));
    alerts.answers = {0};
    page->googleAccountButton->click();
    ASSERT_TRUE(waitUntil([&] { return page->googleAuthOperation == SettingsPage::GoogleAuthOperation::none; }));
    EXPECT_EQ(page->googleAccountStatusLabel->text(), "Connect Google");
    EXPECT_EQ(pageHeight(), 889);
    // A successful disconnect adds its confirmation and nothing more: 3 + 1 = 4.
    EXPECT_EQ(alerts.shown.size(), 4);
}

TEST_F(SettingsPageTest, AnOperationEndedAwayFromTheTabIsShownOnTheNextVisit)
{
    link();
    build();
    alerts.answers = {0};
    page->googleAccountButton->click();
    EXPECT_EQ(page->googleAccountStatusLabel->text(), "Disconnecting…");
    // The tab is changed while the request is still under way, so its end finds another page on
    // show.
    context.shownTab = "Home";
    ASSERT_TRUE(waitUntil([&] { return page->googleAuthOperation == SettingsPage::GoogleAuthOperation::none; }));
    drainMainQueue();
    // The operation is over but the label still shows the old text: the page doesn't redraw itself
    // while another tab is shown, and the next refreshOnShow() has to catch up.
    EXPECT_EQ(page->googleAccountStatusLabel->text(), "Disconnecting…");
    context.shownTab = "Settings";
    page->refreshOnShow();
    EXPECT_EQ(page->googleAccountStatusLabel->text(), "Connect Google");
    EXPECT_TRUE(page->googleAccountButton->isEnabled());
}

TEST_F(SettingsPageTest, TheGoButtonOpensThePersonalityTab)
{
    build();
    auto *go = page->settingsScrollContainer->findChild<HoverButton *>("goToPersonalityButton");
    ASSERT_NE(go, nullptr);
    EXPECT_EQ(go->text(), "Go →");
    // The page doesn't switch tabs itself; it asks its context, which here just notes the request.
    go->click();
    EXPECT_EQ(context.navigations, QStringList{"Personality"});
}

// The page at the sizes it has in the default and the smallest window: signed out, signed in and linked
// with long values, while connecting, and scrolled to its end; no text cut without "…", nothing drawn
// over another.
TEST_F(SettingsPageTest, EveryStateIsLaidOutAtBothPageSizes)
{
    const QString longMail = "alexandra.richardson-montgomery.the-third@engineering.example-corporation.com";
    // The states run in order and build on each other. "long values at the end" sets nothing and
    // so shows the values of the state before it, scrolled down, and the connecting state keeps
    // the long user while dropping the Google link.
    const struct State {
        const char *name;
        std::function<void()> set;
        bool toEnd;
    } states[] = {
        {"default", [] {}, false},
        {"long values",
         [&] {
             User user;
             user.localId = "uid-1";
             user.email = longMail;
             user.idToken = "id-token-1";
             user.refreshToken = "refresh-1";
             user.expiresIn = "3600";
             FirebaseAuthService::shared().setCurrentUser(user);
             GoogleAccount account;
             account.email = "g." + longMail;
             account.linkedAt = QDateTime::currentDateTimeUtc();
             account.enabledScopes = {kCalendar, kGmail, kDrive};
             GoogleAuthService::shared().setLinkedAccount(account);
             context.defaults.setString(UserPreferences::userNameKey,
                                        "Maximiliana Alexandra Richardson-Montgomery of Westfield and Kent");
             context.defaults.setString("vesk_user_city", "Llanfairpwllgwyngyllgogerychwyrndrobwllllantysiliogogogoch, Wales, United Kingdom");
             context.defaults.setString(UserPreferences::userTimezoneKey, "America/Argentina/ComodRivadavia");
         },
         false},
        {"long values at the end", [] {}, true},
        {"connecting",
         [&] {
             GoogleAuthService::shared().setLinkedAccount(std::nullopt);
             page->googleAuthOperation = SettingsPage::GoogleAuthOperation::connecting;
         },
         true},
        {"disconnecting",
         [&] {
             GoogleAccount account;
             account.email = "g." + longMail;
             account.linkedAt = QDateTime::currentDateTimeUtc();
             account.enabledScopes = {kCalendar};
             GoogleAuthService::shared().setLinkedAccount(account);
             page->googleAuthOperation = SettingsPage::GoogleAuthOperation::disconnecting;
         },
         true},
    };
    for (const QSize size : {QSize(1020, 770), QSize(720, 620)}) {
        mainContent.resize(size);
        page->resize(size);
        mainContent.move(0, 0);
        // The parent is shown here, unlike in most tests, so that the layout, the viewport and the
        // scroll range are those of a visible window.
        mainContent.show();
        for (const State &state : states) {
            SCOPED_TRACE(state.name);
            state.set();
            build();
            // The states change the operation and the link directly, so the page is rebuilt to
            // make sure its cards show them.
            page->setupSettingsView();
            drainMainQueue();
            auto *scroll = page->findChild<QScrollArea *>();
            ASSERT_TRUE(scroll);
            // The range is read after the queue has run, since the maximum follows from the height
            // of the rebuilt content.
            scroll->verticalScrollBar()->setValue(state.toEnd ? scroll->verticalScrollBar()->maximum() : 0);
            // A stored name longer than its field shows from its start.
            EXPECT_EQ(page->settingsNameField->cursorPosition(), 0);
            const QStringList faults = LayoutCheck::faults(&mainContent);
            EXPECT_TRUE(faults.isEmpty()) << state.name << " at " << size.width() << "×" << size.height() << ":\n"
                                          << faults.join('\n').toStdString();
        }
        // Without this the second size would begin with the disconnecting state and the long
        // values, and its "default" round would not show an empty, signed-out page.
        page->googleAuthOperation = SettingsPage::GoogleAuthOperation::none;
        FirebaseAuthService::shared().signOut();
        FirebaseAuthService::shared().waitForStorage();
        GoogleAuthService::shared().setLinkedAccount(std::nullopt);
        context.defaults.removeObject(UserPreferences::userNameKey);
        context.defaults.removeObject("vesk_user_city");
        context.defaults.removeObject(UserPreferences::userTimezoneKey);
    }
}

namespace {

// The page built at one width and shown at another, the window grown or shrunk since.
TEST_F(SettingsPageTest, TheWhitePageFollowsTheWidthItIsShownAt)
{
    // The pairs cover a window that grows, one that shrinks, and one that grows past both usual
    // sizes, from 720 to 1100 wide.
    const struct {
        QSize built, shown;
    } cases[] = {{QSize(720, 620), QSize(1020, 770)}, {QSize(1020, 770), QSize(720, 620)}, {QSize(720, 620), QSize(1100, 850)}};
    mainContent.move(0, 0);
    mainContent.show();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.built.width());
        mainContent.resize(c.built);
        page->resize(c.built);
        build();
        page->setupSettingsView();
        drainMainQueue();
        // The frames are noted before the resize, because the check at the end compares them with
        // the new ones to find views that stayed where they were.
        const LayoutCheck::Frames before = LayoutCheck::frames(page);
        mainContent.resize(c.shown);
        page->resize(c.shown);
        drainMainQueue();
        // The page isn't built again after the resize, so what is measured from here on is how the
        // existing views follow the new width.
        QScrollArea *scroll = page->settingsScrollView;
        ASSERT_TRUE(scroll);
        if (const QString dir = qEnvironmentVariable("QUOVELL_SCREENSHOT_DIR"); !dir.isEmpty())
            mainContent.grab().save(QString("%1/settings-%2-shown-at-%3.png").arg(dir).arg(c.built.width()).arg(c.shown.width()));
        // White to the view's right edge: no band of the window's grey beside it.
        EXPECT_EQ(page->settingsScrollContainer->width(), scroll->viewport()->width());
        // Two kinds of fault are joined in one list: bad layout at the new size, and views that
        // did not follow it. Both must be empty.
        const QStringList faults = LayoutCheck::faults(&mainContent) + LayoutCheck::notFollowing(&mainContent, before);
        EXPECT_TRUE(faults.isEmpty()) << faults.join('\n').toStdString();
    }
}

} // namespace
