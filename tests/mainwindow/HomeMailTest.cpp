/*
 * Drives the home page's mail features against fakes: the access check and message fetch, the
 * popup and its retries, the compose and reply sheet, the spoken summary, contact suggestions, and
 * the token and encoding of requests. The fixture builds the page with mail checks held back,
 * clears what building left behind, and then lets checks run. A test usually sets a reply for a
 * route, calls the page, and waits for a visible effect before it asserts. Backend answers are
 * awaited in real time while retries and deadlines follow the virtual clock, so an answer must be
 * in before the clock is advanced.
 */
#include "accounts/FirebaseAuthService.h"
#include "core/DeviceIdManager.h"
#include "design/DesignColors.h"
#include "mainwindow/ClickableRowView.h"
#include "accounts/ContactsClient.h"
#include "mainwindow/home/DynamicPanelSlot.h"
#include "mainwindow/home/EmailComposeDialog.h"
#include "mainwindow/home/GmailMessage.h"
#include "mainwindow/home/GmailStatusReply.h"
#include "mainwindow/pages/HomePage.h"
#include "support/FakeAlerts.h"
#include "support/FakeBackend.h"
#include "support/FakePageContext.h"
#include "support/FakeScheduler.h"
#include "support/FakeSpeechSynthesizer.h"
#include "support/FakeWorkspace.h"
#include "support/TestUtil.h"

#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QScrollArea>
#include <QTextEdit>

#include <gtest/gtest.h>

#include <iostream>

namespace {

using Route = FakeBackend::MailRoute;

// Starts no dashboard jobs; the mail check runs only once the test allows it.
class MailHomePage : public HomePage {
public:
    using HomePage::HomePage;
    // Stays false while SetUp() builds the page, so a check started by building is swallowed.
    bool live = false;
    // Counts the checks passed on to the base class; a call made while live is false leaves it
    // unchanged.
    int checks = 0;
    void startAllBackgroundCaches() override {}
    void checkGmailAccessAndLoadEmails() override
    {
        if (!live)
            return;
        ++checks;
        HomePage::checkGmailAccessAndLoadEmails();
    }
};

// Ids and texts are derived from the index, so a test can state what it expects: message(1) has id
// "m1", thread "t1" and subject "Subject 1".
QJsonObject message(int i, bool unread = false)
{
    return {{"id", QStringLiteral("m%1").arg(i)},
            {"threadId", QStringLiteral("t%1").arg(i)},
            {"fromName", QStringLiteral("Sender %1").arg(i)},
            {"from", QStringLiteral("s%1@example.com").arg(i)},
            {"subject", QStringLiteral("Subject %1").arg(i)},
            {"isUnread", unread}};
}

// Even indexes are unread: messages(3) gives unread, read, unread, so the first two cards show
// both states.
QJsonArray messages(int n)
{
    QJsonArray out;
    for (int i = 0; i < n; ++i)
        out << message(i, i % 2 == 0);
    return out;
}

// The JSON breaks off in the middle and the connection closes early. The status test expects this
// to be logged as a failed check, not as an invalid response.
FakeReply dropped()
{
    FakeReply reply = FakeReply::text("{\"hasAc", 200, "application/json");
    reply.closeEarly = true;
    return reply;
}

// What the tests read from one drawn row. The view points at the live widget inside the panel, so
// it is good only as long as that row exists.
struct PanelRow {
    QString icon;
    QString title;
    QString subtitle;
    ClickableRowView *view = nullptr;
};

// Finds the rows by object name. A null panel gives an empty list, so a closed panel and a panel
// without rows look the same here; panelTitle() tells them apart.
QList<PanelRow> panelRows(QWidget *panel)
{
    QList<PanelRow> out;
    if (!panel)
        return out;
    for (auto *row : panel->findChildren<ClickableRowView *>("rich-content-row")) {
        PanelRow r;
        // The pointers are used directly, so each row must hold a tile and the tile a label.
        r.icon = row->findChild<QWidget *>("rich-row-tile")->findChild<QLabel *>()->text();
        // Title and subtitle are read from the tooltips, not from the text the labels display, so
        // the expected strings in the tests are tooltip strings.
        r.title = row->findChild<QLabel *>("rich-row-title")->toolTip();
        r.subtitle = row->findChild<QLabel *>("rich-row-subtitle")->toolTip();
        r.view = row;
        out << r;
    }
    return out;
}

// Gives an empty string when the panel or its title label is missing, so a comparison with an
// expected title fails instead of dereferencing null.
QString panelTitle(QWidget *panel)
{
    auto *title = panel ? panel->findChild<QLabel *>("dynamic-content-title") : nullptr;
    return title ? title->text() : QString();
}

class HomeMailTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The reply sheet formats dates in the default locale and a test compares the result as
        // text ("Jan 5, 2026, "), so the locale must not depend on the machine.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        page = std::make_unique<MailHomePage>(context);
        page->resize(1200, 800);
        page->ensureBuilt();
        drainMainQueue();
        // The order matters: the page is built and its queued work is run while checks are still
        // held back. Statuses and requests are cleared afterwards, so that each test counts from
        // zero.
        page->live = true;
        context.statuses.clear();
        backend.peer().clearRequests();
    }
    void TearDown() override
    {
        // The sheets are children of the main window, which belongs to the context and outlives
        // the page. They are deleted while the page still exists. findChildren() returns its own
        // list, so deleting inside the loop does not disturb the iteration.
        for (auto *dialog : context.mainWindow->findChildren<EmailComposeDialog *>())
            delete dialog;
        page.reset();
        // Runs what is still queued now, so that it does not run in the middle of the next test.
        drainMainQueue();
    }
    QWidget *panel() const { return context.slot->dynamicContentPanel; }
    // Counts what the fake has recorded for a route since the last peer().clearRequests(). Without
    // a clear the number keeps growing through a test, so some tests compare with an earlier
    // count.
    int count(Route route) const { return int(backend.mailRequests(route).size()); }
    // A card view of 300×160 put where the card drawing looks for it.
    QWidget *addCard()
    {
        // The fixture owns the card and the page is only given its address. cardRows() and
        // hasPrompt() dereference card, so a test must call addCard() before it uses them.
        card = std::make_unique<QWidget>();
        card->resize(300, 160);
        page->gmailContainer = card.get();
        return card.get();
    }
    // Takes direct children only, so a widget of the same name nested deeper is not counted as a
    // row.
    QList<QWidget *> cardRows() const
    {
        QList<QWidget *> out;
        for (auto *w : card->findChildren<QWidget *>("gmail-email-card", Qt::FindDirectChildrenOnly))
            out << w;
        return out;
    }
    // The prompt is drawn once a check has ended without messages to fetch, so tests use it as the
    // sign that the status reply has been handled.
    bool hasPrompt() const { return card->findChild<QWidget *>("gmail-connect-prompt", Qt::FindDirectChildrenOnly); }
    // Fills the cache along the real path: a status reply with access, then the messages request
    // that follows from it. This also leaves hasGmailAccess true and one request on each of the
    // two routes.
    void cacheMessages(const QJsonArray &list)
    {
        backend.mailReply(Route::status, FakeReply::json({{"hasAccess", true}, {"unreadCount", 1}}));
        backend.mailReply(Route::messages, FakeReply::json({{"messages", list}}));
        page->checkGmailAccessAndLoadEmails();
        // The size test alone would pass at once for an empty list and an empty cache, so an empty
        // list is made to fail. A failing ASSERT leaves this helper but not the test that called
        // it.
        ASSERT_TRUE(waitUntil([&] { return page->cachedEmails.size() == list.size() && !list.isEmpty(); }));
    }
    // Without a message this opens the sheet for a new mail, with one the reply sheet. Queued work
    // is run before the fields are read.
    EmailComposeDialog *openSheet(const std::optional<QVariantMap> &replyTo = std::nullopt)
    {
        EmailComposeDialog *dialog = page->showComposeEmailPanel(replyTo);
        drainMainQueue();
        return dialog;
    }
    QStringList statusTexts() const
    {
        QStringList out;
        for (const auto &s : context.statuses)
            out << s.first;
        return out;
    }

    // Members are destroyed in reverse order, so the fakes the page works with are declared before
    // it and remain until it is gone.
    FakeScheduler clock;
    FakeBackend backend;
    FakeAlerts alerts;
    FakeWorkspace workspace;
    FakeSpeechSynthesizer::Recorder speech;
    FakePageContext context;
    std::unique_ptr<MailHomePage> page;
    std::unique_ptr<QWidget> card;
};

// ---- Access check and messages ----

TEST_F(HomeMailTest, AccessCheckRepliesDecideAccessTheLogAndTheMessagesRequest)
{
    // before is the access flag set ahead of the check, after the flag expected once it is
    // answered. A readable reply without a true hasAccess clears the flag, as in true, false. A
    // dropped or invalid reply leaves it alone: true stays true and false stays false.
    struct Case {
        const char *name;
        FakeReply reply;
        bool before;
        bool after;
        bool fetches;
        QString log;
    };
    FakeReply noBody = FakeReply::text("", 200);
    // The status code is not consulted: 500 with hasAccess true still leads to the messages
    // request. The logged count is 0 both when unreadCount is absent and when it is the text "4",
    // so it has to be a JSON number.
    const QList<Case> cases{
        {"access and 7 unread", FakeReply::json({{"hasAccess", true}, {"unreadCount", 7}}), false, true, true,
         "📧 Gmail access: true, unread: 7"},
        {"status 500 with access still counts", FakeReply::json({{"hasAccess", true}}, 500), false, true, true,
         "📧 Gmail access: true, unread: 0"},
        {"unread count alone is no access", FakeReply::json({{"unreadCount", 3}}), true, false, false,
         "📧 Gmail access: false, unread: 3"},
        {"access as text is no access", FakeReply::json({{"hasAccess", "true"}, {"unreadCount", "4"}}), true, false, false,
         "📧 Gmail access: false, unread: 0"},
        {"transport failure", dropped(), true, true, false, "❌ Gmail status check failed: "},
        {"list body", FakeReply::text("[1, 2]", 200, "application/json"), true, true, false,
         "❌ Gmail status: Invalid response"},
        {"empty body", noBody, false, false, false, "❌ Gmail status: Invalid response"},
    };
    addCard();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        backend.peer().clearRequests();
        page->hasGmailAccess = c.before;
        // Removes what the previous case drew, so that an old prompt or old loading rows cannot
        // satisfy the checks below.
        qDeleteAll(card->findChildren<QWidget *>(Qt::FindDirectChildrenOnly));
        backend.mailReply(Route::status, c.reply);
        ::testing::internal::CaptureStdout();
        page->checkGmailAccessAndLoadEmails();
        // Three loading rows at once.
        EXPECT_EQ(card->findChildren<QWidget *>("gmail-shimmer", Qt::FindDirectChildrenOnly).size(), 3);
        // The sign that the reply was handled differs by case: with access it is the messages
        // request, otherwise the connect prompt. The prompt is expected even after a failed check
        // that leaves hasGmailAccess true.
        const bool answered = waitUntil([&] { return c.fetches ? count(Route::messages) == 1 : hasPrompt(); });
        drainMainQueue();
        // The capture is ended before the first ASSERT, because a failing ASSERT returns from the
        // test and would leave stdout captured for the next one.
        const std::string out = ::testing::internal::GetCapturedStdout();
        ASSERT_TRUE(answered);
        EXPECT_EQ(page->hasGmailAccess, c.after);
        // The text is searched for inside the output, so for a transport failure only the part
        // before the error's own wording has to match.
        EXPECT_NE(out.find(c.log.toStdString()), std::string::npos) << out;
        EXPECT_NE(out.find("📧 Checking Gmail access for device: " + DeviceIdManager::shared().deviceId().toStdString()),
                  std::string::npos);
        if (c.fetches) {
            const QJsonObject body = backend.mailRequests(Route::messages).first().json();
            // Whole objects are compared, so an additional field in the request would fail as
            // well.
            EXPECT_EQ(body, (QJsonObject{{"device_user_id", DeviceIdManager::shared().deviceId()},
                                         {"max_results", 3},
                                         {"query", "in:inbox"}}));
        } else {
            EXPECT_EQ(count(Route::messages), 0);
        }
    }
}

TEST_F(HomeMailTest, EightMessagesAreAllCachedFiveShownThreeDrawnAndKeptAfterAccessIsLost)
{
    addCard();
    cacheMessages(messages(8));
    ASSERT_TRUE(waitUntil([&] { return cardRows().size() == 3; }));
    EXPECT_EQ(page->gmailEmailCards.size(), 3);
    EXPECT_EQ(cardRows().first()->property("identifier").toString(), "m0");
    EXPECT_TRUE(cardRows().first()->findChild<QWidget *>("reply_m0"));
    EXPECT_TRUE(cardRows().first()->findChild<QWidget *>("gmail-unread-dot"));
    // messages() marks odd indexes as read, so the second card must have no dot.
    EXPECT_FALSE(cardRows().at(1)->findChild<QWidget *>("gmail-unread-dot"));

    page->showGmailPopup();
    EXPECT_EQ(panelTitle(panel()), "Gmail");
    QList<PanelRow> rows = panelRows(panel());
    ASSERT_EQ(rows.size(), 5);
    EXPECT_EQ(rows[0].title, "Subject 0");
    // The fifth row is message 4, so the popup takes the first five in the order received.
    EXPECT_EQ(rows[4].subtitle, "Sender 4");

    // A later check without access keeps the messages.
    backend.mailReply(Route::status, FakeReply::json({{"hasAccess", false}}));
    page->checkGmailAccessAndLoadEmails();
    ASSERT_TRUE(waitUntil([&] { return !page->hasGmailAccess; }));
    EXPECT_EQ(page->cachedEmails.size(), 8);
    page->showGmailPopup();
    EXPECT_EQ(panelRows(panel()).size(), 5);

    // A messages reply without a list of objects changes nothing.
    backend.mailReply(Route::status, FakeReply::json({{"hasAccess", true}}));
    // One entry that is not an object rejects the whole reply. If message(1) were taken and "x"
    // skipped, the cache would not still hold 8 messages below.
    backend.mailReply(Route::messages, FakeReply::json({{"messages", QJsonArray{message(1), "x"}}}));
    page->checkGmailAccessAndLoadEmails();
    // The first exchange on this route was made by cacheMessages(), so the second is the reply
    // with the bad list.
    ASSERT_TRUE(backend.waitForMailExchanges(Route::messages, 2));
    EXPECT_EQ(page->cachedEmails.size(), 8);
}

TEST_F(HomeMailTest, PopupRowsFallBackForSenderSubjectAndUnreadAndOpenTheWebMailPage)
{
    // The fallbacks go by whether a text is present, not by whether it is empty. The second
    // message has no fromName and shows its from address, while the third has an empty fromName
    // and shows an empty sender although from is set. The fourth has a number for fromName and no
    // from, which ends at "Unknown". Subjects follow the same rule, and the text "true" for
    // isUnread does not count as unread.
    const QJsonArray list{
        QJsonObject{{"id", "a/1 x"}, {"fromName", "Ann"}, {"from", "ann@x.example"}, {"subject", "Hi"}, {"isUnread", true}},
        QJsonObject{{"id", "b"}, {"from", "bob@x.example"}, {"isUnread", "true"}},
        QJsonObject{{"fromName", ""}, {"from", "cy@x.example"}, {"subject", ""}},
        QJsonObject{{"id", 42}, {"fromName", 7}},
    };
    cacheMessages(list);
    page->showGmailPopup();
    const QList<PanelRow> rows = panelRows(panel());
    ASSERT_EQ(rows.size(), 4);
    const QStringList icons{rows[0].icon, rows[1].icon, rows[2].icon, rows[3].icon};
    EXPECT_EQ(icons, (QStringList{"🔵", "✉️", "✉️", "✉️"}));
    EXPECT_EQ(rows[0].subtitle, "Ann");
    EXPECT_EQ(rows[1].subtitle, "bob@x.example");
    EXPECT_EQ(rows[2].subtitle, "");
    EXPECT_EQ(rows[3].subtitle, "Unknown");
    EXPECT_EQ(rows[1].title, "(No subject)");
    EXPECT_EQ(rows[2].title, "");
    // Rows without a text id have no action.
    EXPECT_TRUE(rows[0].view->action);
    EXPECT_FALSE(rows[2].view->action);
    EXPECT_FALSE(rows[3].view->action);

    rows[0].view->action();
    ASSERT_EQ(workspace.calls.size(), 1);
    EXPECT_EQ(workspace.calls[0], "openURL(" + GmailMessage::webURL("a/1 x").toString() + ")");
    // The fully encoded form shows the escapes: the slash in the id becomes %2F and the space %20,
    // so the id stays one piece at the end of the address.
    EXPECT_EQ(GmailMessage::webURL("a/1 x").toString(QUrl::FullyEncoded),
              "https://mail.google.com/mail/u/0/#inbox/a%2F1%20x");
    EXPECT_EQ(GmailMessage::webURL("b").toString(), "https://mail.google.com/mail/u/0/#inbox/b");
}

// ---- The popup's retries, in virtual time ----

TEST_F(HomeMailTest, PopupWithoutAccessRetriesEveryTwoSecondsThenOffersTheConnectRow)
{
    // The virtual clock also runs the requests' deadlines: each check is answered (the card
    // shows the connect prompt again) before the clock moves on.
    addCard();
    page->showGmailPopup();
    page->showGmailPopup(); // a second popup starts no second chain
    // Both popups report that they are loading, but just one check has run, because the second
    // call finds the chain already going.
    ASSERT_EQ(context.statuses.size(), 2);
    EXPECT_EQ(context.statuses[0].first, "📧 Loading emails...");
    EXPECT_EQ(context.statuses[0].second, DesignColors::blue());
    EXPECT_EQ(page->checks, 1);
    ASSERT_TRUE(waitUntil([&] { return hasPrompt(); }));
    // The popup itself made check 1, so tick 1 makes check 2 and the loop ends when checks equals
    // gmailPopupRetries. With a limit of 3, for example, ticks 1 and 2 would make checks 2 and 3.
    // The tick after the loop makes no further check and gives up instead.
    for (int tick = 1; tick < HomePage::gmailPopupRetries; ++tick) {
        clock.advance(2);
        EXPECT_EQ(page->checks, tick + 1);
        EXPECT_EQ(context.statuses.last().first, "📧 Loading emails...");
        ASSERT_TRUE(waitUntil([&] { return hasPrompt(); })) << tick;
    }
    EXPECT_EQ(count(Route::status), HomePage::gmailPopupRetries);
    EXPECT_TRUE(page->isGmailRetryRunning());
    // The panel opens only with an outcome, so there is none while the chain is still trying.
    EXPECT_EQ(panel(), nullptr);
    clock.advance(2);
    EXPECT_FALSE(page->isGmailRetryRunning());
    EXPECT_EQ(page->checks, HomePage::gmailPopupRetries);
    EXPECT_EQ(context.statuses.last().first, "Connect Gmail to see emails");
    EXPECT_EQ(context.statuses.last().second, DesignColors::textMuted());
    EXPECT_EQ(panelTitle(panel()), "Gmail");
    const QList<PanelRow> rows = panelRows(panel());
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].icon, "✉️");
    EXPECT_EQ(rows[0].title, "Connect Gmail to see emails");
    EXPECT_EQ(rows[0].subtitle, "Connect");
    // The connect row leads to the settings page; the context records the navigation instead of
    // performing it.
    rows[0].view->action();
    EXPECT_EQ(context.navigations, QStringList{"Settings"});
    // Nothing more is asked.
    clock.advance(10);
    EXPECT_EQ(page->checks, HomePage::gmailPopupRetries);
}

TEST_F(HomeMailTest, MessagesCachedDuringTheRetriesAreShownAtTheNextTry)
{
    page->showGmailPopup();
    clock.advance(2);
    EXPECT_EQ(page->checks, 2);
    // Writes to the cache directly, without a messages reply, so the coming tick is the first
    // moment at which the chain can notice the mails.
    for (const QJsonValue &v : messages(2))
        page->cachedEmails << v.toObject().toVariantMap();
    // This tick finds the cache filled, so it opens the panel and ends the chain without a third
    // check.
    clock.advance(2);
    EXPECT_FALSE(page->isGmailRetryRunning());
    EXPECT_EQ(page->checks, 2);
    EXPECT_EQ(panelTitle(panel()), "Gmail");
    EXPECT_EQ(panelRows(panel()).size(), 2);
    // A new popup with a filled cache asks nothing.
    page->showGmailPopup();
    EXPECT_EQ(page->checks, 2);
}

// The status line follows the list: once the mails the popup waited for are there (on the card at
// once, in the panel at the next try), it counts them instead of still saying they are loading.
TEST_F(HomeMailTest, TheStatusLineFollowsTheMailsThePopupWaitedFor)
{
    addCard();
    backend.mailReply(Route::status, FakeReply::json({{"hasAccess", true}, {"unreadCount", 1}}));
    backend.mailReply(Route::messages, FakeReply::json({{"messages", messages(3)}}));
    page->showGmailPopup();
    EXPECT_EQ(context.statuses.last().first, "📧 Loading emails...");
    // The clock has not moved since the popup, so the count in the status line below comes from
    // the arrival of the list and not from a retry tick.
    ASSERT_TRUE(waitUntil([&] { return cardRows().size() == 3; }));
    drainMainQueue();
    EXPECT_EQ(context.statuses.last().first, "📧 3 recent emails") << statusTexts().join(" | ").toStdString();
    EXPECT_EQ(context.statuses.last().second, DesignColors::primary());
    clock.advance(2);
    EXPECT_FALSE(page->isGmailRetryRunning());
    EXPECT_EQ(panelRows(panel()).size(), 3);
    EXPECT_EQ(context.statuses.last().first, "📧 3 recent emails") << statusTexts().join(" | ").toStdString();
    // Nothing says they are loading after they were shown.
    const QStringList texts = statusTexts();
    // The last loading line stands directly before the first count, which shows that none was
    // added after the mails had arrived, not even by the tick that opened the panel.
    EXPECT_EQ(texts.lastIndexOf("📧 Loading emails..."), texts.indexOf("📧 3 recent emails") - 1);
    // A popup from the cache counts them too.
    page->cachedEmails.removeLast();
    // One of the three mails was just removed from the cache, so a count of 2 shows that the line
    // is made from the cache as it is now.
    page->showGmailPopup();
    EXPECT_EQ(context.statuses.last().first, "📧 2 recent emails");
}

TEST_F(HomeMailTest, AChainsOutcomeLeavesAPanelTheUserOpenedMeanwhile)
{
    const DynamicPanelItem notesRow{"📝", "Plan the week", "today", std::nullopt, {}};
    for (const bool messagesArrive : {true, false}) {
        SCOPED_TRACE(messagesArrive ? "late messages" : "give-up");
        // The first pass leaves two messages behind, and a filled cache would open the panel at
        // once instead of starting a chain.
        page->cachedEmails.clear();
        page->showGmailPopup();
        clock.advance(2);
        // Stands for the user opening another panel in the middle of the chain, after its first
        // tick.
        page->showRichDynamicPanel("Recent Notes", {notesRow});
        if (messagesArrive)
            for (const QJsonValue &v : messages(2))
                page->cachedEmails << v.toObject().toVariantMap();
        // One tick has passed already, so counting starts at 2, and ticks up to gmailPopupRetries
        // are as many as the chain needs to give up. With messages in the cache the chain ends at
        // the next tick, and the second condition stops the loop there.
        for (int tick = 2; tick <= HomePage::gmailPopupRetries && page->isGmailRetryRunning(); ++tick)
            clock.advance(2);
        EXPECT_FALSE(page->isGmailRetryRunning());
        EXPECT_EQ(panelTitle(panel()), "Recent Notes");
        // Giving up still changes the status line; only the panel is left to the user.
        if (!messagesArrive) {
            EXPECT_EQ(context.statuses.last().first, "Connect Gmail to see emails");
        }
    }
}

// ---- The sheet ----

TEST_F(HomeMailTest, ReplySheetPrefillsToSubjectQuoteAndThread)
{
    struct Case {
        const char *name;
        QJsonObject message;
        QString subject;
        QString quote;
        QString date;
        QString thread;
    };
    // The quote puts "> " before each line and takes the snippet ahead of bodyPreview; with
    // neither, a lone "> " remains. The test for an existing prefix is case-sensitive, so "RE:
    // Lunch" becomes "Re: RE: Lunch" while "Re: Lunch" is kept. A date with fractional seconds or
    // in free text is shown as it came, and a missing one leaves the line empty.
    const QList<Case> cases{
        {"plain subject", {{"id", "1"}, {"from", "a@x"}, {"fromName", "Ann"}, {"subject", "Hello"}, {"threadId", "t1"},
                           {"snippet", "one\ntwo\nthree"}, {"bodyPreview", "ignored"}},
         "Re: Hello", "> one\n> two\n> three", "", "t1"},
        {"already a reply", {{"id", "2"}, {"from", "b@x"}, {"subject", "Re: Lunch"}, {"bodyPreview", "later"}},
         "Re: Lunch", "> later", "", ""},
        {"capitals get the prefix", {{"id", "3"}, {"subject", "RE: Lunch"}}, "Re: RE: Lunch", "> ", "", ""},
        {"fractional seconds shown as received",
         {{"id", "4"}, {"subject", "S"}, {"date", "2026-01-05T09:30:00.250Z"}}, "Re: S", "> ",
         "2026-01-05T09:30:00.250Z", ""},
        {"unparsable date", {{"id", "5"}, {"date", "yesterday"}}, "Re: ", "> ", "yesterday", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EmailComposeDialog *dialog = openSheet(c.message.toVariantMap());
        ASSERT_TRUE(dialog);
        EXPECT_EQ(dialog->windowTitle(), "Reply");
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
        EXPECT_EQ(dialog->parentWidget(), context.mainWindow.get());
        EXPECT_EQ(dialog->height(), EmailComposeDialog::replyHeight);
        EXPECT_EQ(dialog->toField()->text(), c.message.value("from").toString());
        EXPECT_EQ(dialog->subjectField()->text(), c.subject);
        EXPECT_EQ(dialog->threadId(), c.thread);
        const QString text = dialog->messageView()->toPlainText();
        // The expected sender goes from fromName to from to "Unknown". "Ann" can be written out
        // because the first case is the only one with a fromName.
        const QString sender = c.message.contains("fromName") ? "Ann"
                             : c.message.contains("from")     ? c.message.value("from").toString()
                                                              : "Unknown";
        EXPECT_EQ(text, "\n\n\n\n———— Original Message ————\nFrom: " + sender + "\nDate: " + c.date + "\n\n" + c.quote);
        // The cursor stands before the four line breaks, so typing goes above the quoted message.
        EXPECT_EQ(dialog->messageView()->textCursor().position(), 0);
        EXPECT_TRUE(dialog->sendButton()->isDefault());
        dialog->cancelButton()->click();
        drainMainQueue();
    }
    // A strict date is shown in the locale, not as received.
    EmailComposeDialog *dialog = openSheet(QVariantMap{{"date", "2026-01-05T09:30:00Z"}});
    const QString text = dialog->messageView()->toPlainText();
    EXPECT_FALSE(text.contains("2026-01-05T09:30:00Z"));
    // The comparison stops after the day, so the form of the time behind it is left open.
    EXPECT_TRUE(text.contains("Date: Jan 5, 2026, ")) << text.toStdString();
}

TEST_F(HomeMailTest, ReplyButtonsFindTheCachedMessage)
{
    addCard();
    cacheMessages(messages(3));
    ASSERT_TRUE(waitUntil([&] { return cardRows().size() == 3; }));
    // The button's object name is "reply_" followed by the message id, so this is the button of
    // the second card.
    auto *reply = card->findChild<QAbstractButton *>("reply_m1");
    ASSERT_TRUE(reply);
    reply->click();
    auto dialogs = context.mainWindow->findChildren<EmailComposeDialog *>();
    ASSERT_EQ(dialogs.size(), 1);
    // The subject and thread are those of message(1), which shows that the message was looked up
    // by id and not taken from the top of the cache.
    EXPECT_EQ(dialogs[0]->subjectField()->text(), "Re: Subject 1");
    EXPECT_EQ(dialogs[0]->threadId(), "t1");
    // An unknown id opens nothing.
    QObject unknown;
    unknown.setProperty("identifier", "reply_nope");
    // The handler gets the clicked object as its argument, so a bare QObject with an identifier is
    // enough to call it. The one sheet counted below is the one opened above.
    page->replyEmailClicked(&unknown);
    EXPECT_EQ(context.mainWindow->findChildren<EmailComposeDialog *>().size(), 1);
}

TEST_F(HomeMailTest, SendingFromTheSheetClosesItOnlyOnSuccess)
{
    // Missing fields keep the sheet and send nothing.
    EmailComposeDialog *dialog = openSheet();
    EXPECT_EQ(dialog->windowTitle(), "Compose Email");
    EXPECT_EQ(dialog->height(), EmailComposeDialog::newHeight);
    dialog->toField()->setText("ann@x.example");
    // The recipient is filled in but the subject is still empty, and one missing field is enough
    // for the alert.
    dialog->sendButton()->click();
    ASSERT_EQ(alerts.shown.size(), 1);
    EXPECT_EQ(alerts.shown[0].title, "Missing fields");
    EXPECT_EQ(alerts.shown[0].text, "Please enter recipient and subject.");
    EXPECT_TRUE(dialog->isVisible());

    // A space counts as a subject; an empty message sends an empty body without a thread.
    dialog->subjectField()->setText(" ");
    // The sheet may be hidden or deleted when it closes. QPointer becomes null on deletion, so the
    // wait below covers both without touching a dead object.
    QPointer<EmailComposeDialog> watched(dialog);
    dialog->sendButton()->click();
    // Read right after the click, while the request is still open. A disabled button ignores
    // clicks, so the same mail cannot be sent twice from it.
    EXPECT_FALSE(dialog->sendButton()->isEnabled());
    EXPECT_EQ(dialog->sendButton()->text(), "Sending...");
    ASSERT_TRUE(waitUntil([&] { return !watched || !watched->isVisible(); }));
    EXPECT_EQ(context.statuses.last().first, "✅ Email sent to ann@x.example!");
    EXPECT_EQ(context.statuses.last().second, DesignColors::primary());
    // A count of one also shows that the earlier click without a subject sent nothing.
    ASSERT_EQ(count(Route::send), 1);
    // The whole object is compared, so a thread_id key would fail here even with an empty value.
    EXPECT_EQ(backend.mailRequests(Route::send)[0].json(),
              (QJsonObject{{"device_user_id", DeviceIdManager::shared().deviceId()},
                           {"to", "ann@x.example"},
                           {"subject", " "},
                           {"body", ""}}));
    EXPECT_EQ(alerts.shown.size(), 1);

    // A reply carries its thread; status 500 with success counts as sent, and the body is not logged.
    backend.mailReply(Route::send, FakeReply::json({{"success", true}, {"echo", "secret text"}}, 500));
    dialog = openSheet(QVariantMap{{"from", "bo@x.example"}, {"subject", "Q"}, {"threadId", "th-9"}});
    watched = dialog;
    ::testing::internal::CaptureStdout();
    dialog->sendButton()->click();
    const bool closed = waitUntil([&] { return !watched || !watched->isVisible(); });
    drainMainQueue();
    const std::string out = ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(closed);
    // The requests were not cleared after the first mail, so the reply is the second one on this
    // route.
    const QJsonObject sent = backend.mailRequests(Route::send)[1].json();
    EXPECT_EQ(sent.value("thread_id").toString(), "th-9");
    EXPECT_TRUE(sent.value("body").toString().startsWith("\n\n\n\n———— Original Message ————\nFrom: bo@x.example"));
    EXPECT_NE(out.find("📧 Sending email: to=bo@x.example, subject=Re: Q, deviceId="), std::string::npos);
    EXPECT_NE(out.find("📧 Email send response status: 500"), std::string::npos);
    EXPECT_EQ(out.find("secret text"), std::string::npos) << out;
}

TEST_F(HomeMailTest, EveryFailedSendKeepsTheSheetItsTextAndSend)
{
    // badAddress swaps the backend address for the length of one case. wait is the virtual time in
    // seconds to pass after the request has reached the fake, with 0 for none.
    struct Case {
        const char *name;
        FakeReply reply;
        QString log;
        bool badAddress = false;
        double wait = 0;
    };
    FakeReply silent = FakeReply::json({{"success", true}});
    // A delay of -1 is used for a reply that does not come, so this case ends when the clock
    // passes the request's deadline, not through the prepared success.
    silent.delay = -1;
    // The cases share one alert and differ in the log line. A JSON false is a refusal and logs the
    // error field, whereas the text "true" counts as unreadable and not as success.
    const QList<Case> cases{
        {"address", FakeReply::json({{"success", true}}), "❌ Invalid backend URL for email send", true},
        {"no answer within 30 s", silent, "❌ Network error sending email: ", false, 31},
        {"refused", FakeReply::json({{"success", false}, {"error", "quota"}}), "❌ Email send failed: quota"},
        {"unreadable", FakeReply::text("<html>", 502, "text/html"), "❌ Could not parse email send response"},
        {"success as text", FakeReply::json({{"success", "true"}}), "❌ Could not parse email send response"},
        {"empty", FakeReply::text("", 200), "❌ No data received from email send"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        alerts.shown.clear();
        backend.mailReply(Route::send, c.reply);
        // Kept so that it can be put back: the environment belongs to the whole process.
        const QByteArray url = qgetenv("QUOVELL_BACKEND_URL");
        if (c.badAddress)
            qputenv("QUOVELL_BACKEND_URL", "not a url");
        EmailComposeDialog *dialog = openSheet();
        dialog->toField()->setText("ann@x.example");
        dialog->subjectField()->setText("Plans");
        dialog->messageView()->setPlainText("Long text I typed");
        ::testing::internal::CaptureStdout();
        // Requests add up over the cases, so the wait below compares with the count before this
        // click.
        const int sends = count(Route::send);
        dialog->sendButton()->click();
        if (c.wait > 0) {
            // The deadline belongs to the request, so the request has to be out before the clock
            // is moved by 31 seconds; moved earlier, the time would pass without effect on it.
            ASSERT_TRUE(waitUntil([&] { return count(Route::send) == sends + 1; }));
            clock.advance(c.wait);
        }
        const bool alerted = waitUntil([&] { return !alerts.shown.isEmpty(); });
        drainMainQueue();
        const std::string out = ::testing::internal::GetCapturedStdout();
        // Restored before the ASSERT below, so that a failing case does not hand the bad address
        // to later tests.
        qputenv("QUOVELL_BACKEND_URL", url);
        ASSERT_TRUE(alerted);
        EXPECT_EQ(alerts.shown[0].title, "Failed to send");
        EXPECT_EQ(alerts.shown[0].text, "Could not send email. Make sure your Google account is connected with Gmail "
                                        "access in Settings, then try again.");
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_EQ(dialog->messageView()->toPlainText(), "Long text I typed");
        EXPECT_TRUE(dialog->sendButton()->isEnabled());
        EXPECT_EQ(dialog->sendButton()->text(), "Send");
        EXPECT_NE(out.find(c.log.toStdString()), std::string::npos) << out;
        // The statuses are not cleared between cases, so this covers the earlier failures too.
        EXPECT_FALSE(statusTexts().join("|").contains("✅"));
        QPointer<EmailComposeDialog> watched(dialog);
        dialog->cancelButton()->click();
        drainMainQueue();
        EXPECT_TRUE(!watched || !watched->isVisible());
    }
}

// ---- Summary ----

TEST_F(HomeMailTest, SummarySpeaksTheNotConnectedSentenceTheSummaryOrTheApology)
{
    // hasGmailAccess is still false here, so the sentence is spoken at once, with no request and
    // no status line.
    page->summarizeEmailsClicked();
    ASSERT_EQ(speech.utterances().size(), 1);
    EXPECT_EQ(speech.utterances()[0].text, "Gmail is not connected. Please connect your Gmail account in Settings.");
    EXPECT_EQ(count(Route::summary), 0);
    EXPECT_TRUE(context.statuses.isEmpty());

    // Set by hand, which spares this test the status check.
    page->hasGmailAccess = true;
    backend.mailReply(Route::summary, FakeReply::json({{"summary", "Two mails from Ann."}}));
    page->summarizeEmailsClicked();
    EXPECT_EQ(context.statuses.first().first, "🔊 Summarizing emails...");
    ASSERT_TRUE(waitUntil([&] { return speech.utterances().size() == 2; }));
    EXPECT_EQ(speech.utterances()[1].text, "Two mails from Ann.");
    EXPECT_EQ(context.statuses.last().first, "🔊 Reading emails...");
    EXPECT_EQ(backend.mailRequests(Route::summary)[0].json(),
              (QJsonObject{{"device_user_id", DeviceIdManager::shared().deviceId()}, {"count", 5}}));
    // The reading line gives way three seconds after it appeared: it is still there at 2.9 seconds
    // and replaced by 3.1.
    clock.advance(2.9);
    EXPECT_EQ(context.statuses.last().first, "🔊 Reading emails...");
    clock.advance(0.2);
    EXPECT_EQ(context.statuses.last().first, "Ready — hold Right Ctrl to speak");

    // A summary of the wrong type, an empty body and a broken connection all end in the same
    // apology and the same red status.
    for (const FakeReply &bad : {FakeReply::json({{"summary", 3}}), FakeReply::text("", 200), dropped()}) {
        backend.mailReply(Route::summary, bad);
        // Utterances add up over the loop, so each pass waits for one more than before.
        const int before = int(speech.utterances().size());
        page->summarizeEmailsClicked();
        ASSERT_TRUE(waitUntil([&] { return speech.utterances().size() == before + 1; }));
        EXPECT_EQ(speech.utterances().last().text, "Sorry, I couldn't fetch your email summary.");
        EXPECT_EQ(context.statuses.last().first, "❌ Failed to get email summary");
        EXPECT_EQ(context.statuses.last().second, DesignColors::red());
    }
}

// ---- Contacts ----

QJsonObject contact(const QString &name, const QString &email)
{
    return {{"name", name}, {"email", email}};
}

// Adds the contact side to the mail fixture: a sheet with a To field and the suggestion list that
// the page shows for it. It inherits the set-up and tear-down unchanged.
class HomeContactsTest : public HomeMailTest {
protected:
    // An absent or hidden list gives the same empty result as a list without rows, so an empty
    // expectation means that the user sees no suggestion.
    QStringList suggestionEmails() const
    {
        QStringList out;
        if (!page->contactSuggestionsView || page->contactSuggestionsView->isHidden())
            return out;
        for (auto *row : page->contactSuggestionsStack->findChildren<QWidget *>("contact-suggestion",
                                                                                Qt::FindDirectChildrenOnly))
            out << row->property("identifier").toString();
        return out;
    }
    // QLineEdit::setText() does not emit textEdited, so the page's handler is called by hand. The
    // sheet must be open, because dialog is used without a check.
    void type(const QString &text)
    {
        dialog->toField()->setText(text);
        page->composeToTextChanged(dialog->toField());
    }
    // Opening the sheet is what makes the page fetch the frequent contacts, so the reply has to be
    // set first. The wait compares sizes only.
    void openWithContacts(const QJsonArray &contacts)
    {
        backend.mailReply(Route::frequentContacts, FakeReply::json({{"contacts", contacts}}));
        dialog = openSheet();
        ASSERT_TRUE(waitUntil([&] { return page->cachedContacts.size() == contacts.size(); }));
    }
    // Null until openWithContacts() has run. The main window owns the sheet, and TearDown()
    // deletes it.
    EmailComposeDialog *dialog = nullptr;
};

TEST_F(HomeContactsTest, LocalMatchesIgnoreCaseAndShowAtMostFiveRows)
{
    const QJsonArray contacts{contact("Alice Martin", "alice@corp.example"), contact("bob", "BOB@corp.example"),
                              contact("Carol", "carol@home.example"),       contact("Dan", "dan@corp.example"),
                              contact("Eve", "eve@corp.example"),           contact("Fay", "fay@corp.example"),
                              contact("Gus", "gus@corp.example"),           contact("Hal", "hal@corp.example")};
    openWithContacts(contacts);
    EXPECT_EQ(suggestionEmails(), QStringList{});
    // The text is looked for in both name and address: "bob@" can match only an address. "CORP"
    // fits seven of the eight contacts, all but Carol, and the first five are shown in cache
    // order, which leaves out Gus and Hal.
    struct Case {
        QString text;
        QStringList emails;
    };
    // Checked as typed, before any search answers.
    const QList<Case> cases{
        {"ALICE", {"alice@corp.example"}},
        {"bob@", {"BOB@corp.example"}},
        {"HOME", {"carol@home.example"}},
        {"CORP", {"alice@corp.example", "BOB@corp.example", "dan@corp.example", "eve@corp.example", "fay@corp.example"}},
        {"zz", {}},
        {"", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        type(c.text);
        EXPECT_EQ(suggestionEmails(), c.emails);
        if (c.text == "CORP") {
            const auto names = page->contactSuggestionsStack->findChildren<QLabel *>("contact-suggestion-name");
            ASSERT_EQ(names.size(), 5);
            EXPECT_EQ(names[0]->text(), "Alice Martin");
        }
    }
    // Five of the six texts are long enough to be searched for, including "zz", which has no local
    // match. The empty text sends nothing.
    EXPECT_TRUE(waitUntil([&] { return count(Route::contactSearch) == 5; }));
    // With an empty cache a short text leaves the list as it was.
    page->cachedContacts.clear();
    // Puts a row on the list without typing, so that the next steps can show whether it is left
    // alone. This differs from a filled cache, where an empty text took the suggestions away.
    page->showContactSuggestions({ContactRecord::fromJson(contact("Kim", "kim@x.example"))});
    type("k");
    EXPECT_EQ(suggestionEmails(), QStringList{"kim@x.example"});
    type("");
    EXPECT_EQ(suggestionEmails(), QStringList{"kim@x.example"});
}

TEST_F(HomeContactsTest, SearchesFromTwoCharactersAndShowOnlyTheLatestAnswer)
{
    backend.mailReply(Route::contactSearch, [](const CapturedRequest &r) {
        const QString q = r.query.queryItemValue("query", QUrl::FullyDecoded);
        FakeReply reply = FakeReply::json({{"contacts", QJsonArray{contact("Found " + q, q + "@found.example")}}});
        if (q == "ol")
            reply.withDelay(0.5);
        return reply;
    });
    openWithContacts({contact("Olga", "olga@x.example"), contact("Oleg", "oleg@x.example")});
    // One character is matched against the cached contacts but not sent to the backend.
    type("O");
    EXPECT_EQ(suggestionEmails(), (QStringList{"olga@x.example", "oleg@x.example"}));
    drainMainQueue();
    EXPECT_EQ(count(Route::contactSearch), 0);
    type("Ol");
    // The local matches are shown first, and the answer of the search then replaces them instead
    // of being added to them.
    EXPECT_EQ(suggestionEmails(), (QStringList{"olga@x.example", "oleg@x.example"}));
    ASSERT_TRUE(waitUntil([&] { return suggestionEmails() == QStringList{"Ol@found.example"}; }));

    // "ol" answers late, after "ole": its answer is dropped.
    type("ol");
    type("ole");
    ASSERT_TRUE(waitUntil([&] { return suggestionEmails() == QStringList{"ole@found.example"}; }));
    ASSERT_TRUE(backend.waitForMailExchanges(Route::contactSearch, 3)); // the late one too
    EXPECT_EQ(suggestionEmails(), QStringList{"ole@found.example"});

    // A text with a space is one encoded value.
    type("ol m");
    ASSERT_TRUE(waitUntil([&] { return count(Route::contactSearch) == 4; }));
    const CapturedRequest search = backend.mailRequests(Route::contactSearch).last();
    // The target is the request as sent, before decoding, so it shows that the space went out as
    // %20.
    EXPECT_TRUE(search.target.endsWith("&query=ol%20m")) << search.target.toStdString();
    EXPECT_EQ(search.query.queryItemValue("device_user_id"), DeviceIdManager::shared().deviceId());
    EXPECT_EQ(search.query.queryItemValue("query", QUrl::FullyDecoded), "ol m");

    // A click replaces the whole To text and hides the list.
    ASSERT_TRUE(waitUntil([&] { return suggestionEmails() == QStringList{"ol m@found.example"}; }));
    auto *row = page->contactSuggestionsStack->findChild<QWidget *>("contact-suggestion");
    page->contactSuggestionClicked(row);
    EXPECT_EQ(dialog->toField()->text(), "ol m@found.example");
    EXPECT_TRUE(page->contactSuggestionsView->isHidden());
}

// ---- Authorization and encoding ----

TEST_F(HomeMailTest, EveryRequestCarriesTheTokenOnlyWhenSignedIn)
{
    // Sends something on each mail route and returns whether each route got exactly the expected
    // number of exchanges. It runs once signed in and once signed out, so it clears the recorded
    // requests first.
    const auto exercise = [&] {
        backend.peer().clearRequests();
        backend.mailReply(Route::status, FakeReply::json({{"hasAccess", true}}));
        backend.mailReply(Route::messages, FakeReply::json({{"messages", messages(1)}}));
        page->checkGmailAccessAndLoadEmails();
        // The status reply has not been waited for yet, and a summary without access would speak a
        // sentence instead of sending a request.
        page->hasGmailAccess = true;
        page->summarizeEmailsClicked();
        page->sendEmail("a@x", "s", "b", std::nullopt, [](bool) {});
        page->fetchContactsForAutocomplete();
        page->searchContacts("an");
        ContactsClient().fetchFrequent("device", [](auto) {});
        bool ended = true;
        // frequentContacts is expected twice: once from the page and once from the client called
        // directly. ended stands last in the condition, so each route is still waited for after an
        // earlier one has failed.
        for (const auto &[route, n] : {std::pair{Route::status, 1}, {Route::messages, 1}, {Route::summary, 1},
                 {Route::send, 1}, {Route::frequentContacts, 2}, {Route::contactSearch, 1}})
            ended = backend.waitForMailExchanges(route, n) && count(route) == n && ended;
        return ended;
    };
    User user;
    user.localId = "u1";
    user.idToken = "tok-1";
    user.email = "a@example.com";
    FirebaseAuthService::shared().setCurrentUser(user);
    backend.expectMailToken("tok-1");
    EXPECT_TRUE(exercise());
    EXPECT_EQ(backend.mailAuthorizationMismatches(), 0);
    // Reads the recorded headers as well, so the check does not rest on the fake's own mismatch
    // count alone.
    for (const CapturedRequest &r : backend.requestsUnder("/"))
        EXPECT_EQ(r.header("Authorization"), "Bearer tok-1") << r.path.toStdString();

    FirebaseAuthService::shared().signOut();
    // The empty token tells the fake to expect requests without authorization from here on.
    backend.expectMailToken(QString());
    EXPECT_TRUE(exercise());
    EXPECT_EQ(backend.mailAuthorizationMismatches(), 0);
    for (const CapturedRequest &r : backend.requestsUnder("/"))
        EXPECT_EQ(r.header("Authorization"), "") << r.path.toStdString();
    // The fake refuses a request without the expected token.
    FirebaseAuthService::shared().setCurrentUser(user);
    // The fake still expects no token from the signed-out part, while this request carries
    // "tok-1", which makes exactly one mismatch.
    ContactsClient().fetchFrequent("device", [](auto) {});
    EXPECT_TRUE(waitUntil([&] { return backend.mailAuthorizationMismatches() == 1; }));
    // The service is shared by the whole process, so the user must not stay signed in for later
    // tests.
    FirebaseAuthService::shared().signOut();
}

TEST(MailAddressesTest, IdsAreOneEncodedSegment)
{
    FakeBackend backend;
    const QString base = backend.peer().baseUrl().toString();
    // Unescaped, the slash in "dev/1 x" would split the id into two path segments; as %2F it stays
    // one.
    EXPECT_EQ(GmailStatusReply::url("dev/1 x").toString(QUrl::FullyEncoded), base + "/gmail/status/dev%2F1%20x");
    EXPECT_EQ(ContactsClient::frequentURL("dev/1 x").toString(QUrl::FullyEncoded), base + "/contacts/frequent/dev%2F1%20x");
    // These characters have a meaning of their own in a query: a bare & would start a new
    // parameter, and + is often read as a space. They go out as %26 and %2B, with = as %3D.
    EXPECT_EQ(ContactsClient::searchURL("d&1", "a+b=c d").toString(QUrl::FullyEncoded),
              base + "/contacts/search?device_user_id=d%261&query=a%2Bb%3Dc%20d");
    // A bare # inside the id is escaped to %23, so the only one left is the one that starts the
    // fragment.
    EXPECT_EQ(GmailMessage::webURL("x/y#z").toString(QUrl::FullyEncoded),
              "https://mail.google.com/mail/u/0/#inbox/x%2Fy%23z");
    // The real request's path is the same encoding of the device id.
    ContactsClient().fetchFrequent("dev/1 x", [](auto) {});
    ASSERT_TRUE(backend.peer().waitForRequests(1));
    // Compares the target the fake received, which covers the sending as well as the building of
    // the address.
    EXPECT_EQ(backend.peer().requests().first().target, "/contacts/frequent/dev%2F1%20x");
}

TEST(ContactRecordTest, RepliesAndMatches)
{
    EXPECT_FALSE(ContactRecord::listFromReply("[]"));
    EXPECT_FALSE(ContactRecord::listFromReply(R"({"contacts": {}})"));
    // As with the messages, one entry that is not an object rejects the whole list, not just that
    // entry.
    EXPECT_FALSE(ContactRecord::listFromReply(R"({"contacts": [{"name": "a"}, 3]})"));
    const auto list = ContactRecord::listFromReply(R"({"contacts": [{"name": 5, "email": "E@x", "phone": "1"}]})");
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 1);
    // A name that is not text becomes empty, and the contact is still kept for its address.
    EXPECT_EQ(list->at(0).name, "");
    EXPECT_EQ(list->at(0).email, "E@x");
    // The record keeps the received object too, so a value without a check of its own here, such
    // as the phone, stays reachable.
    EXPECT_EQ(list->at(0).object.value("phone").toString(), "1");
    EXPECT_EQ(ContactRecord::matching(*list, "e@").size(), 1);
    // Each string contains the empty string, so this case needs a rule of its own; it agrees with
    // the cleared To field, which shows no suggestions.
    EXPECT_TRUE(ContactRecord::matching(*list, "").isEmpty());
}

} // namespace
