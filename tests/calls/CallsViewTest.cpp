/*
 * Drives the Calls tab's view against a fake backend, a clock moved by hand and fake web views,
 * and checks what the user reads, what the backend is asked and what the call's page is given.
 * Fixture tests build the services and the view first, wait for the opening requests to end, and
 * then act through the view's handlers or buttons. Work posted to the main queue shows after a
 * drain and timers run when the clock is advanced, so the order of drain, advance and check
 * carries meaning. A claim that something was not sent is made after the outstanding exchanges
 * have ended. The static helpers for grouping, card heights, badges and durations are tested
 * without a view, and the later tests check layout, focus order and scrolling.
 */
#include "calls/CallsView.h"

#include "CallsViewRig.h"
#include "calls/CallService.h"
#include "calls/PresenceService.h"
#include "core/Logger.h"
#include "core/NotificationCenter.h"
#include "core/UserDefaults.h"
#include "core/UserLocale.h"
#include "core/NetworkSession.h"
#include "design/ElidingLabel.h"
#include "design/FlippedView.h"
#include "design/HoverButton.h"
#include "design/HoverRowView.h"
#include "design/Layer.h"
#include "design/Symbols.h"
#include "platform/WebViewFactory.h"
#include "support/AccessibleTree.h"
#include "support/FakeAttention.h"
#include "support/FakeBackend.h"
#include "support/FakeClipboard.h"
#include "support/LayoutCheck.h"
#include "support/FakeScheduler.h"
#include "support/FakeUserNotifications.h"
#include "support/FakeWebView.h"
#include "support/FakeWindowSystem.h"
#include "support/Gate.h"
#include "support/LayoutCheck.h"
#include "support/TabWalk.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QDir>
#include <QJsonArray>
#include <QPushButton>
#include <QScrollBar>

#include <ctime>

namespace {

QJsonObject contact(const QString &name, const QString &email)
{
    QJsonObject c;
    if (!name.isNull())
        c.insert("name", name);
    if (!email.isNull())
        c.insert("email", email);
    return c;
}

// Adds the fakes that the view itself needs to the rig's backend and services. They are members,
// so they exist before SetUp() runs and outlive TearDown(), where the rig destroys the view; a
// view therefore does not outlast the clock or clipboard it was tested with.
class CallsViewTest : public CallsViewRig {
protected:
    // With false the rig builds the view with in-call assistance off and leaves the shared
    // assistant objects alone, both at the start and when cleaning up.
    CallsViewTest() : CallsViewRig(false) {}

    FakeScheduler clock;
    FakeAttention attention;
    FakeClipboard clipboard;
    // A QPointer turns null when its object is deleted, so a web view destroyed together with its
    // tab reads as null here and not as a stale address.
    QList<QPointer<FakeWebView>> webViews;

    // The maker has to be in place before a view is built, so that the web view a call opens is a
    // fake one and is listed in webViews. The default search reply is an empty list; a test that
    // wants hits sets its own route.
    void SetUp() override
    {
        CallsViewRig::SetUp();
        WebViewFactory::setMaker(FakeWebView::maker(&webViews));
        backend.peer().routePrefix("GET", "/contacts/search", FakeReply::json({{"contacts", QJsonArray{}}}));
    }
    // The rig goes first because it destroys the view. The maker is taken out afterwards since it
    // holds the address of webViews, a member of this fixture that would be gone by the next test.
    void TearDown() override
    {
        CallsViewRig::TearDown();
        WebViewFactory::setMaker({});
    }
    // Hides the rig's makeView(size) with a fixed 900 × 640 and also waits for the replies to the
    // first two requests, so cachedContacts can be read straight after it. Replies meant for those
    // requests must be set beforehand. A failed ASSERT in here leaves this helper alone; the
    // calling test still runs on.
    void makeView()
    {
        CallsViewRig::makeView(QSize(900, 640));
        ASSERT_TRUE(startExchangesDone());
    }
    // Lets every exchange sent so far end and the tab hear of it: after that, a request the
    // tab did not send by then was never sent.
    void settle() { ASSERT_TRUE(clock.waitForExchanges()); }
    // The newest web view, or null if none was made yet or it has been deleted. A tab that makes
    // its web view with the first call gives null before that, which is why the start test asserts
    // web() before using it.
    FakeWebView *web() const { return webViews.isEmpty() ? nullptr : webViews.last().data(); }
    // The label's whole text, even where the header has room for just a part of it; what is drawn
    // comes from shownText().
    QString status() const { return view->statusLabel->text(); }
    // Starts a call to bob and waits until the tab is in it.
    void callBob(bool audioOnly = false)
    {
        // Goes through the same handlers as the buttons, with the room and token requests answered
        // by the fake backend. The last drain matters: the service's own status change is posted
        // to the main queue, and without the drain it could arrive later and overwrite a status
        // the test is checking.
        view->recipientField->setText("bob");
        audioOnly ? view->audioCallClicked() : view->videoCallClicked();
        ASSERT_TRUE(waitUntil([&] { return view->isInCall; }));
        drainMainQueue();
    }
    // The messages logged under the source "Calls", oldest first as the logger lists them. The rig
    // clears the logger in SetUp(), so entries of earlier tests are not among them.
    QStringList callsLog() const
    {
        QStringList out;
        for (const LogEntry &e : Logger::shared().getEntries())
            if (e.source == "Calls")
                out << e.message;
        return out;
    }
    // Names in the dropdown, in the order of the content's children. The search is limited to
    // direct children so that a nested widget with the same object name is not counted as a row.
    QStringList rowNames() const
    {
        QStringList out;
        for (auto *row : view->contactSearchContent->findChildren<QWidget *>("contactRow", Qt::FindDirectChildrenOnly)) {
            auto *name = row->findChild<QLabel *>("contactName");
            // QLabel::text() is not virtual, so the static type decides which function runs; the
            // cast makes the name be read through the eliding label that the row really holds.
            out << static_cast<ElidingLabel *>(name)->text();
        }
        return out;
    }
};

} // namespace

// A recipient of nothing but white space counts as empty, tabs and newlines included, so the three
// texts must behave alike: a warning, a shake and no request.
TEST_F(CallsViewTest, AnEmptyRecipientShakesTheFieldAndSendsNothing)
{
    makeView();
    for (const QString text : {"", "   ", " \n\t "}) {
        view->recipientField->setText(text);
        view->videoCallClicked();
        EXPECT_EQ(status(), "⚠️ Enter a contact to call");
        ASSERT_TRUE(Layer::of(view->recipientField));
        EXPECT_TRUE(Layer::of(view->recipientField)->animation("shake"));
        // Ends the shake before the next text is tried. Left running, it would satisfy the
        // animation check of the following round even if that round had started none.
        Layer::of(view->recipientField)->finishAnimations();
    }
    // The count of zero below proves something only after this: a request still on its way would
    // be missed.
    settle();
    EXPECT_TRUE(backend.callRequests("initiate").isEmpty());
    // A start that really goes out disables both call buttons, as the next test shows; here the
    // attempt stopped before that.
    EXPECT_TRUE(view->audioCallButton->isEnabled());
}

// The blanks around "  bob " are stripped for the status line and for the request alike. The
// status text and the disabled buttons are checked before the event loop gets a turn, so they must
// be set by the click itself and not by a reply.
TEST_F(CallsViewTest, AStartedCallJoinsTheRoomAndTheStatusHandlerHasTheLastWord)
{
    makeView();
    view->recipientField->setText("  bob ");
    view->videoCallClicked();
    EXPECT_EQ(status(), "📞 Calling bob…");
    EXPECT_FALSE(view->audioCallButton->isEnabled());
    EXPECT_FALSE(view->videoCallButton->isEnabled());
    ASSERT_TRUE(waitUntil([&] { return view->isInCall; }));
    drainMainQueue();
    // The completion joined the room first; the status handler's "connecting" came after it.
    EXPECT_EQ(status(), "🔗 Connecting…");
    // No user name is stored in this test's settings, and "User" is what goes out in its place;
    // the following test stores one.
    EXPECT_EQ(backend.callRequests("initiate").value(0).json().value("callerName"), "User");
    EXPECT_EQ(backend.callRequests("initiate").value(0).json().value("recipientId"), "bob");
    ASSERT_TRUE(web());
    EXPECT_TRUE(web()->options().allowMediaCapture);
    ASSERT_EQ(web()->loads().size(), 1);
    EXPECT_EQ(web()->loads()[0].url, QUrl("https://localhost/"));
    // The page receives its token, room and mode as constants written into its HTML. token-1 and
    // room-1 are what the fake backend hands out by default, so finding them shows that the
    // replies reached the page. The quotes are part of the match, so room-1 cannot be mistaken for
    // a longer name such as room-10.
    EXPECT_TRUE(web()->loads()[0].html.contains("const token = 'token-1';"));
    EXPECT_TRUE(web()->loads()[0].html.contains("const roomName = 'room-1';"));
    EXPECT_TRUE(web()->loads()[0].html.contains("const audioOnly = false;"));
    EXPECT_TRUE(view->videoContainer->isVisible());
    EXPECT_FALSE(view->mainContent->isVisible());
    EXPECT_FALSE(view->endCallButton->isHidden());
    EXPECT_TRUE(view->audioCallButton->isHidden());
    // The page may not wander off.
    EXPECT_FALSE(web()->navigate(QUrl("https://example.com/")));

    // Starting again while in the call only logs.
    view->startCall();
    // The second startCall() returns at once and leaves this line in the log. The settle() that
    // follows gives a wrongly sent second request time to show up before the requests are counted.
    EXPECT_EQ(callsLog().last(), "Already in a call, ignoring startCall");
    settle();
    EXPECT_EQ(backend.callRequests("initiate").size(), 1);
}

// The counterpart of the "User" default above: a name stored under vesk_user_name is sent as
// callerName.
TEST_F(CallsViewTest, TheStoredUserNameIsTheCallerName)
{
    defaults.setString("vesk_user_name", "Ann");
    makeView();
    callBob();
    EXPECT_EQ(backend.callRequests("initiate").value(0).json().value("callerName"), "Ann");
}

// The backend turns the start down at once. Two later events could wipe the reason from the status
// line, the service's return to idle after 1 s and the no-answer limit of 30 s, so the clock is
// taken past both: 1 + 1.5 + 31 = 33.5 s.
TEST_F(CallsViewTest, AFailedStartShowsTheErrorAndNoNoAnswerFollows)
{
    makeView();
    backend.callInitiateReply(FakeReply::json({{"error", "busy"}}));
    view->recipientField->setText("bob");
    view->audioCallClicked();
    const QString failure = "❌ Call failed: busy";
    ASSERT_TRUE(waitUntil([&] { return status() == failure; }));
    EXPECT_TRUE(view->audioCallButton->isEnabled());
    EXPECT_FALSE(view->isInCall);
    // The service is idle again after a second; the reason stays for the user to read.
    clock.advance(1);
    drainMainQueue();
    EXPECT_EQ(service->callStatus(), CallStatus::idle);
    EXPECT_EQ(status(), failure);
    // Past the idle moment by another 1.5 s, so a delayed reset of the status line would show here
    // if one had been scheduled.
    clock.advance(1.5);
    drainMainQueue();
    EXPECT_EQ(status(), failure);
    EXPECT_TRUE(clock.advanceSettled(31)); // each poll on the way is answered before the next
    settle();
    EXPECT_EQ(status(), failure);
    // There was no room to end, and a no-answer timer that survived the failure would have had its
    // chance by now.
    EXPECT_TRUE(backend.callRequests("end").isEmpty());
    // The next call action replaces it.
    backend.callInitiateReply(FakeReply::json({{"roomName", "room-1"}}));
    // The field still holds "bob" from the first try, so no text is set again. The old failure has
    // to give way the moment the click is handled.
    view->audioCallClicked();
    EXPECT_EQ(status(), "📞 Calling bob…");
}

// Here the room is granted and the token is refused, so the failure comes after a first success.
// The tab gets the reason through the service's lastFailure(), which is checked next to the status
// line.
TEST_F(CallsViewTest, ATokenFailureAnnouncedByTheServiceShowsItsReason)
{
    makeView();
    backend.callTokenReply(FakeReply::json({{"error", "room closed"}}));
    view->recipientField->setText("bob");
    view->videoCallClicked();
    const QString failure = "❌ Call failed: room closed";
    ASSERT_TRUE(waitUntil([&] { return status() == failure; }));
    // value_or keeps the comparison defined when no failure was recorded: an empty description
    // then fails the check where dereferencing an empty optional would be undefined.
    ASSERT_EQ(service->lastFailure().value_or(CallError{}).description, "room closed");
    // The steps add up to 7.5 s and the first of them ends exactly at the service's return to
    // idle. After each one the reason must still be on the line.
    for (const double step : {1.0, 1.5, 5.0}) {
        clock.advance(step);
        drainMainQueue();
        EXPECT_EQ(status(), failure);
    }
    // Copying the device id puts its own notice on the status line for 2 s. What comes back
    // afterwards is the failure that stood there before, not the ready text that
    // CopyDeviceIdPutsItOnTheClipboard sees when there was no failure.
    view->copyDeviceId();
    clock.advance(2);
    drainMainQueue();
    EXPECT_EQ(status(), failure);
}

// The page reports through text messages: one starting with "join-failed:" ends the call and the
// rest of it is the reason, while "hello" is ignored. Ending the call and leaving its page are two
// separate steps here, so the test checks the state between them as well as after Leave.
TEST_F(CallsViewTest, AJoinThePageReportsFailedEndsTheCallAndOffersLeave)
{
    makeView();
    callBob();
    clock.advance(3);
    EXPECT_EQ(view->callTimerLabel->text(), "00:03");
    // Other messages of the page change nothing.
    web()->postFromPage("hello");
    EXPECT_TRUE(view->leaveButton->isHidden());
    web()->postFromPage("join-failed:Twilio is not defined");
    const QString failure = "❌ Call failed: Twilio is not defined";
    // Read without a drain: the message is handled within postFromPage(), and the status is
    // already set when that returns.
    EXPECT_EQ(status(), failure);
    // The page stays with its error and offers Leave in place of the call controls.
    EXPECT_TRUE(view->videoContainer->isVisible());
    EXPECT_FALSE(view->leaveButton->isHidden());
    EXPECT_TRUE(view->muteButton->isHidden());
    EXPECT_TRUE(view->endCallOverlayBtn->isHidden());
    EXPECT_TRUE(view->callTimerLabel->isHidden());
    // The call is over: the backend is told, the timer stops, the status stays readable.
    ASSERT_TRUE(backend.peer().waitForRequests(1, "/calls/end"));
    // 7.5 s more on the clock. A timer still running would move the label on from 00:03, and the
    // service's return to idle after the first second must neither close the page nor replace the
    // reason.
    for (const double step : {1.0, 1.5, 5.0}) {
        clock.advance(step);
        drainMainQueue();
        EXPECT_EQ(status(), failure);
        EXPECT_EQ(view->callTimerLabel->text(), "00:03");
        EXPECT_TRUE(view->videoContainer->isVisible());
    }
    EXPECT_EQ(service->callStatus(), CallStatus::idle);
    view->leaveButton->click();
    EXPECT_FALSE(view->isInCall);
    EXPECT_TRUE(view->mainContent->isVisible());
    // Leave brings back the main content but not the ready text, so the user can still read why
    // the call failed, also 5 s later.
    EXPECT_EQ(status(), failure);
    clock.advance(5);
    drainMainQueue();
    EXPECT_EQ(status(), failure);
    // A second report after leaving is nothing.
    web()->postFromPage("join-failed:again");
    EXPECT_EQ(status(), failure);
    // The next call has its controls back.
    callBob();
    // The failure swapped the call controls for Leave in a view that is used again, so the next
    // call has to swap them back.
    EXPECT_TRUE(view->leaveButton->isHidden());
    EXPECT_FALSE(view->muteButton->isHidden());
    EXPECT_FALSE(view->callTimerLabel->isHidden());
}

// The row says why, in the reply's words where it has some.
TEST_F(CallsViewTest, AHistoryThatCannotBeLoadedEndsThePlaceholdersWithRetry)
{
    // Each case gives a reply and the beginning of the reason the error row must show. Only a
    // beginning is compared, because "the reply could not be read (" is followed by a parser's
    // message that the test does not pin down. `silent` marks the case whose reply does not come
    // at all and which ends by time-out.
    const struct {
        const char *name;
        FakeReply reply;
        QString reason;
        bool silent = false;
    } cases[] = {
        {"server error", FakeReply::text("oops", 500), "HTTP 500: oops"},
        {"500 with a detail", FakeBackend::serverError("call history offline"), "HTTP 500: call history offline"},
        {"403 with an error", FakeReply::json({{"error", "not your calls"}}, 403), "HTTP 403: not your calls"},
        {"HTML page", FakeBackend::htmlErrorPage(502), "HTTP 502: Not Found"},
        {"undecodable", FakeBackend::undecodable(), "the reply could not be read ("},
        {"not decodable", FakeReply::json({{"calls", "nope"}}), "the reply could not be read ("},
        {"no answer", FakeReply::json({}).withDelay(-1), "the call service did not answer in time", true},
    };
    // One test runs through all the cases on the same backend, so its request list keeps growing.
    // The counts below are therefore compared with a number taken just before each action and not
    // with fixed values.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        backend.callHistoryReply(c.reply);
        makeView();
        // A new tab shows placeholder rows. They must be there first, or their absence after the
        // failure would prove nothing.
        ASSERT_FALSE(view->historyContainer->findChildren<QWidget *>("shimmerRow").isEmpty());
        const int asked = int(backend.requestsUnder("/calls/history/").size());
        view->refreshHistory();
        if (c.silent) {
            ASSERT_TRUE(waitUntil([&] { return int(backend.requestsUnder("/calls/history/").size()) > asked; }));
        }
        // The backend may see the request before the client has armed its time-out on a busy
        // machine: a silent one's time runs on while the test waits.
        ASSERT_TRUE(waitUntil([&] {
            // The wait polls this function, and in the silent case each poll moves the clock on by
            // a quarter of the idle limit. However late the client arms its time-out, about four
            // further polls reach it; a single jump made too early would be lost.
            if (c.silent)
                clock.advance(NetworkSession::idleTimeout / 4);
            return view->historyContainer->findChild<QWidget *>("historyErrorRow") != nullptr;
        }));
        EXPECT_TRUE(view->historyContainer->findChildren<QWidget *>("shimmerRow").isEmpty());
        const QString shown = view->historyContainer->findChild<QLabel *>("historyErrorText")->text();
        // The list shows one row in place of the placeholders, with the same opening words in all
        // cases and then the case's own reason, for example "HTTP 500: oops".
        EXPECT_TRUE(shown.startsWith("⚠️ Couldn't load your calls: " + c.reason)) << shown.toStdString();
        auto *retry = view->historyContainer->findChild<QPushButton *>("historyRetryButton");
        ASSERT_TRUE(retry);
        // Retry asks again; an empty history then shows the empty state.
        backend.callHistoryReply(FakeReply::json({{"calls", QJsonArray{}}}));
        // Taken just before the click, so that before + 1 below means exactly one new request from
        // Retry: neither none nor two.
        const int before = int(backend.requestsUnder("/calls/history/").size());
        retry->click();
        ASSERT_TRUE(waitUntil([&] { return view->historyEmptyView->isVisible(); }));
        EXPECT_EQ(backend.requestsUnder("/calls/history/").size(), before + 1);
        EXPECT_FALSE(view->historyContainer->findChild<QWidget *>("historyErrorRow"));
        EXPECT_TRUE(view->historyContainer->findChildren<QWidget *>("shimmerRow").isEmpty());
    }
}

// What assistive technology reaches from the widget, as "name | description" of every node it can
// see, depth first.
static QStringList accessibleTexts(QAccessibleInterface *node, int depth = 0)
{
    // Recursive: a node gives its own line first and then those of its children. A node with a
    // name and no description gives "Mute | ", with the separator still there, and one with
    // neither gives no line although its children are visited.
    QStringList out;
    // An invisible node ends its whole branch, so text inside a hidden container is not reported.
    // The null test also serves the recursion, where child(i) may return null, and the depth limit
    // stops a tree that leads back into itself.
    if (!node || !node->isValid() || depth > 60 || node->state().invisible)
        return out;
    const QString name = node->text(QAccessible::Name);
    const QString description = node->text(QAccessible::Description);
    if (!name.isEmpty() || !description.isEmpty())
        out << name + " | " + description;
    for (int i = 0; i < node->childCount(); ++i)
        out << accessibleTexts(node->child(i), depth + 1);
    return out;
}

// The empty history and the empty online list are read out, not only drawn.
TEST_F(CallsViewTest, TheEmptyListsAreInTheAccessibilityTree)
{
    makeView();
    view->refreshHistory();
    // The history and the online list are filled by separate requests, so either may be ready
    // first; the tree is read when both empty states are showing.
    ASSERT_TRUE(waitUntil([&] { return view->historyEmptyView->isVisible() && view->noUsersLabel->isVisible(); }));
    const QStringList texts = accessibleTexts(QAccessible::queryAccessibleInterface(view.get()));
    EXPECT_TRUE(texts.contains("No calls yet | Search a contact above to start your first call")) << texts.join("\n").toStdString();
    // Matched as a part of the line because its description is left open, and counted because a
    // text offered by two nodes would be read out twice.
    EXPECT_EQ(texts.filter("No other users online right now").size(), 1) << texts.join("\n").toStdString();
    // Placed where it is drawn: inside the history's visible area.
    const QRect shown(view->historyEmptyView->mapTo(view.get(), QPoint(0, 0)), view->historyEmptyView->size());
    // Both rectangles are mapped into the view's coordinates first. They belong to widgets with
    // different parents, so their own positions could not be compared.
    const QRect area(view->historyScroll->mapTo(view.get(), QPoint(0, 0)), view->historyScroll->size());
    EXPECT_TRUE(area.contains(shown)) << shown.x() << "," << shown.y() << " in " << area.x() << "," << area.y();
}

// The round buttons of a call are only symbols: each has a name a screen reader says, as the
// compact call view's have.
TEST_F(CallsViewTest, TheCallsRoundButtonsHaveAccessibleNames)
{
    makeView();
    callBob();
    const QStringList texts = accessibleTexts(QAccessible::queryAccessibleInterface(view.get()));
    QStringList names;
    // Cuts each line at the separator and keeps the name: "Mute | " becomes "Mute". Names are then
    // compared as a whole, so a longer one that merely contains "Camera" does not count.
    for (const QString &t : texts)
        names << t.section(" | ", 0, 0);
    // Exactly one node for each name: zero would mean a silent button, two a button that is
    // announced twice.
    for (const QString name : {"Mute", "End call", "Camera"})
        EXPECT_EQ(names.count(name), 1) << name.toStdString() << " in\n" << texts.join("\n").toStdString();
    EXPECT_EQ(view->muteButton->accessibleName(), "Mute");
    EXPECT_EQ(view->endCallOverlayBtn->accessibleName(), "End call");
    EXPECT_EQ(view->cameraButton->accessibleName(), "Camera");
}

// A start the backend does not answer within 30 s ends as "📵 No answer", which stays readable; the
// start's own request waits its 60 s, and a room that still comes is ended with "timeout" and not
// joined.
TEST_F(CallsViewTest, AStartWithoutReplyEndsAsNoAnswer)
{
    makeView();
    struct Case {
        const char *name;
        bool roomComes;
    } cases[] = {{"the backend never answers", false}, {"the room comes after the time-out", true}};
    // Both cases run the same 33 s with the same texts and differ in what becomes of the request:
    // one is left to reach its own limit, the other is answered long after the tab has given up.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each round counts from zero. Without this, waitForRequests(1) would be satisfied in the
        // second round by the start request of the first.
        backend.peer().clearRequests();
        // The route's handler keeps its own reference to the gate, so the gate stays valid for as
        // long as the backend may still run the handler, even after this round's variable is gone.
        auto gate = std::make_shared<Gate>();
        if (c.roomComes) {
            backend.peer().route("POST", "/calls/initiate", [gate](const CapturedRequest &) {
                gate->wait();
                return FakeReply::json({{"roomName", "room-late"}});
            });
        } else {
            // The negative delay stands for a reply that is not sent; the room name in it should
            // therefore not turn up anywhere.
            backend.peer().route("POST", "/calls/initiate", FakeReply::json({{"roomName", "never"}}).withDelay(-1));
        }
        view->recipientField->setText("bob");
        view->videoCallClicked();
        ASSERT_TRUE(backend.peer().waitForRequests(1, "/calls/initiate"));
        // A backend silent for longer than a short request's idle limit is still waited for.
        clock.advance(29.5);
        drainMainQueue();
        EXPECT_EQ(status(), "🔔 Ringing…");
        EXPECT_FALSE(view->videoCallButton->isEnabled());
        // 29.5 + 0.5 = 30 s, exactly the limit. The status is read without a drain, so the change
        // must happen while the clock is being advanced.
        clock.advance(0.5);
        EXPECT_EQ(status(), "📵 No answer");
        EXPECT_TRUE(view->videoCallButton->isEnabled());
        // The service's return to idle does not hide it.
        drainMainQueue();
        EXPECT_EQ(service->callStatus(), CallStatus::idle);
        EXPECT_EQ(status(), "📵 No answer");
        clock.advance(3);
        drainMainQueue();
        EXPECT_EQ(status(), "📵 No answer");
        if (c.roomComes) {
            // Lets the blocked handler answer with room-late when the tab has been showing "No
            // answer" for 3 s.
            gate->open();
            ASSERT_TRUE(waitUntil([&] {
                drainMainQueue();
                return !backend.callRequests("end").isEmpty();
            }));
            // Compares the whole body, so an additional field would fail too. The reason "timeout"
            // tells the backend why a room that it has just opened is given up at once.
            EXPECT_EQ(backend.callRequests("end").first().json(),
                (QJsonObject{{"userId", kUser}, {"roomName", "room-late"}, {"reason", "timeout"}}));
        } else {
            // The request's own limit: 60 s after it was sent.
            clock.advance(26.9);
            drainMainQueue();
            EXPECT_EQ(backend.peer().endedExchanges("/calls/initiate"), 0);
            // So far 29.5 + 0.5 + 3 + 26.9 = 59.9 s have passed and the request was still open.
            // Another 0.2 s makes 60.1 s, just past its limit, and the exchange has to end.
            clock.advance(0.2);
            ASSERT_TRUE(waitUntil([&] { return backend.peer().endedExchanges("/calls/initiate") == 1; }));
        }
        settle();
        EXPECT_FALSE(view->isInCall);
        EXPECT_TRUE(view->videoContainer->isHidden());
        // A room is joined with a token, so no token request means that no attempt to join was
        // made, in either case.
        EXPECT_TRUE(backend.callRequests("token").isEmpty());
        EXPECT_EQ(backend.callRequests("end").size(), c.roomComes ? 1 : 0);
        EXPECT_EQ(status(), "📵 No answer");
    }
    backend.peer().stop();
}

// 65 s is 1 min 5 s and reads "01:05"; 3725 s is 3600 + 2 × 60 + 5 and reads "1:02:05", with the
// hour not padded. The second case also shows that a second call starts its timer from 00:00 in
// the same view.
TEST_F(CallsViewTest, TheDurationIsShownAndTheEndKeepsItUntilTheServiceIsIdle)
{
    struct Case {
        double seconds;
        QString shown;
    };
    const Case cases[] = {{65, "01:05"}, {3725, "1:02:05"}};
    makeView();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.shown.toStdString());
        callBob();
        EXPECT_EQ(view->callTimerLabel->text(), "00:00");
        clock.advance(c.seconds);
        EXPECT_EQ(view->callTimerLabel->text(), c.shown);
        view->endCallClicked();
        EXPECT_EQ(status(), "Call ended (" + c.shown + ")");
        EXPECT_FALSE(view->videoContainer->isVisible());
        EXPECT_TRUE(view->mainContent->isVisible());
        // Ending the call replaces the page with an empty dark one, so the call's scripts do not
        // go on running in a web view that is merely hidden. The base address stays the same as
        // the call's.
        EXPECT_EQ(web()->loads().last().html, "<html><body style='background:#141414'></body></html>");
        EXPECT_EQ(web()->loads().last().url, QUrl("https://localhost/"));
        EXPECT_GE(web()->stops(), 1);
        drainMainQueue();
        // 0.75 s and then 0.25 s make up the second after which the service is idle again.
        // Stopping short of it shows that the duration stays up until then and is not replaced by
        // the service's "ended" status, which the drain before has delivered.
        clock.advance(0.75);
        drainMainQueue();
        EXPECT_EQ(status(), "Call ended (" + c.shown + ")");
        clock.advance(0.25);
        drainMainQueue();
        EXPECT_EQ(status(), "Ready to make calls");
        EXPECT_FALSE(view->audioCallButton->isHidden());
        EXPECT_TRUE(view->endCallButton->isHidden());
        // Waits for this round's end request to finish, so that it does not run into the next
        // call.
        settle();
    }
}

// An audio call starts with the camera off, hence the crossed-out symbol on orange before anything
// was pressed. Each toggle has to change two things together: the button's picture and the tracks
// in the page, the latter by a script that is the last one the web view was given.
TEST_F(CallsViewTest, MuteAndCameraButtonsFollowTheirStateAndSteerThePage)
{
    makeView();
    callBob(/*audioOnly*/ true);
    EXPECT_EQ(Symbols::symbolName(view->cameraButton), "video.slash.fill");
    EXPECT_EQ(view->cameraButton->property("backgroundColor").value<QColor>(), QColor(255, 149, 0));
    EXPECT_TRUE(web()->loads()[0].html.contains("const audioOnly = true;"));
    view->toggleMute();
    EXPECT_EQ(Symbols::symbolName(view->muteButton), "mic.slash.fill");
    EXPECT_TRUE(web()->scripts().last().contains("audioTracks"));
    // The page's tracks are told what to do in terms of sending: muted means enable(false), and
    // unmuting sends enable(true).
    EXPECT_TRUE(web()->scripts().last().contains("enable(false)"));
    view->toggleMute();
    EXPECT_EQ(Symbols::symbolName(view->muteButton), "mic.fill");
    EXPECT_EQ(view->muteButton->property("backgroundColor").value<QColor>(), QColor(142, 142, 147));
    EXPECT_TRUE(web()->scripts().last().contains("enable(true)"));
    view->toggleMute(); // leaves the next call unmuted all the same
    view->toggleCamera();
    EXPECT_EQ(Symbols::symbolName(view->cameraButton), "video.fill");
    EXPECT_TRUE(web()->scripts().last().contains("videoTracks"));
    EXPECT_TRUE(web()->scripts().last().contains("enable(true)"));

    view->endCallClicked();
    clock.advance(1);
    drainMainQueue();
    settle();
    // Both settings belong to one call. The last one ended muted, and began as audio only; this
    // one is a video call and must start with its camera on and its microphone open.
    callBob(/*audioOnly*/ false);
    EXPECT_EQ(Symbols::symbolName(view->cameraButton), "video.fill");
    EXPECT_EQ(Symbols::symbolName(view->muteButton), "mic.fill");
    EXPECT_FALSE(view->isMuted);
}

// The call's Mute and Camera tell a screen reader their state, as their pictures show it: Mute is
// checked while muted, Camera while it sends (an audio call starts with it off). Toggled through
// the screen reader they switch as a click does.
TEST_F(CallsViewTest, MuteAndCameraTellAScreenReaderTheirState)
{
    makeView();
    callBob(/*audioOnly*/ true);
    // Reads name and state in one string, such as "Mute not checked", so a button that loses
    // either of them fails the same comparison.
    const auto read = [](QPushButton *b) { return AccessibleTree::nameAndState(b); };
    // Toggles through the accessibility interface and not with click(), because the two could
    // reach different code. The drain lets the button's handler finish before its state is read.
    const auto toggle = [](QPushButton *b) {
        ASSERT_TRUE(AccessibleTree::toggle(b));
        drainMainQueue();
    };
    EXPECT_EQ(read(view->muteButton), "Mute not checked");
    EXPECT_EQ(read(view->cameraButton), "Camera not checked");
    toggle(view->muteButton);
    EXPECT_TRUE(view->isMuted);
    EXPECT_EQ(read(view->muteButton), "Mute checked");
    toggle(view->cameraButton);
    // The two buttons run opposite ways to their flags: Mute is checked when isMuted is true,
    // Camera when isCameraOff is false.
    EXPECT_FALSE(view->isCameraOff);
    EXPECT_EQ(Symbols::symbolName(view->cameraButton), "video.fill");
    EXPECT_EQ(read(view->cameraButton), "Camera checked");
    // Changed from the code and not from the button: the checked state must follow this way too,
    // or a screen reader would go on saying "checked".
    view->toggleMute();
    EXPECT_EQ(read(view->muteButton), "Mute not checked");
}

// Calls the status handler directly, so the texts can be checked for orders of states that a real
// service would not readily produce.
TEST_F(CallsViewTest, StatusesInAndOutOfACall)
{
    makeView();
    // A failure announced without a reason known still says what happened.
    view->handleCallStatusChange(CallStatus::failed);
    EXPECT_EQ(status(), "❌ Call failed: Unknown error");
    // The audio call decides the symbol in front of "Connected": a microphone here, and a film
    // camera further down once isAudioOnly is false.
    callBob(true);
    view->handleCallStatusChange(CallStatus::connected);
    EXPECT_EQ(status(), "🎙 Connected");
    clock.advance(7);
    view->handleCallStatusChange(CallStatus::failed);
    EXPECT_EQ(status(), "❌ Call failed: Unknown error");
    // A failure that arrives during a call also takes the tab out of it, so no separate end is
    // needed.
    EXPECT_FALSE(view->isInCall);
    view->handleCallStatusChange(CallStatus::ringing);
    EXPECT_EQ(status(), "🔔 Ringing…");
    view->isAudioOnly = false;
    view->handleCallStatusChange(CallStatus::connected);
    EXPECT_EQ(status(), "🎥 Connected");
}

// One view goes through the banner's cases in turn: nothing announced, a call during a call,
// declining, answering, and an answer that fails. Between them the clock is advanced far enough
// for the status line and the service to be at rest again.
TEST_F(CallsViewTest, IncomingCallsInTheTab)
{
    makeView();
    // Without an announced call the banner's buttons do nothing.
    view->answerCallClicked();
    view->declineCallClicked();
    // The two handlers above had no call to act on; after this wait, a request they might have
    // sent would be in the lists.
    settle();
    EXPECT_TRUE(backend.callRequests("answer").isEmpty());
    EXPECT_TRUE(backend.callRequests("end").isEmpty());

    callBob();
    view->showIncomingCall({"room-9", "device_c", "Cleo"});
    EXPECT_TRUE(view->incomingBanner->isVisible());
    EXPECT_TRUE(view->videoContainer->isVisible());
    EXPECT_EQ(view->incomingLabel->text(), "📞 Cleo is calling");
    // Over the running call.
    QWidget *top = view->childAt(view->incomingBanner->geometry().center());
    // childAt() gives the innermost visible widget at the point, which may be the banner itself or
    // a label or button on it. Both mean that nothing lies over the banner.
    EXPECT_TRUE(top == view->incomingBanner || view->incomingBanner->isAncestorOf(top));
    // Qt paints sibling widgets in the order of the children list, the last one on top. The index
    // must therefore be higher than that of the call's container, not merely different from it.
    EXPECT_GT(view->children().indexOf(view->incomingBanner), view->children().indexOf(view->videoContainer));
    view->endCallClicked();
    clock.advance(1);
    drainMainQueue();
    settle();

    view->showIncomingCall({"room-9", "device_c", "Cleo"});
    view->declineCallClicked();
    EXPECT_EQ(status(), "Call declined");
    EXPECT_FALSE(view->incomingBanner->isVisible());
    // "Call declined" is a passing notice: after 2 s the ready text is back.
    clock.advance(2);
    drainMainQueue();
    EXPECT_EQ(status(), "Ready to make calls");

    view->showIncomingCall({"room-10", "device_c", "Cleo"});
    // Set on purpose to the value that must not survive. An earlier audio call leaves this flag
    // behind, and an answered call is a video call whatever it was.
    view->isAudioOnly = true;
    view->answerCallClicked();
    EXPECT_EQ(status(), "🔗 Connecting…");
    EXPECT_FALSE(view->isAudioOnly);
    EXPECT_FALSE(view->currentIncomingCall);
    ASSERT_TRUE(waitUntil([&] { return view->isInCall; }));
    // Looks at the last request, since the list holds everything sent in this test. The room in it
    // must be that of the call just announced, room-10, not room-9 which was declined.
    EXPECT_EQ(backend.callRequests("answer").last().json().value("roomName"), "room-10");
    EXPECT_TRUE(web()->loads().last().html.contains("const roomName = 'room-10';"));

    // A failed answer shows the error and changes nothing else.
    view->endCallClicked();
    clock.advance(1);
    drainMainQueue();
    settle();
    // A token reply without a token makes the answer fail after the tab has already shown
    // "Connecting…". The error takes that text's place and the tab does not go into a call.
    backend.callTokenReply(FakeReply::json({}));
    view->showIncomingCall({"room-11", "device_c", "Cleo"});
    view->answerCallClicked();
    ASSERT_TRUE(waitUntil([&] { return status().startsWith("❌"); }));
    drainMainQueue();
    EXPECT_FALSE(view->isInCall);
}

// The long name is one that cannot be wrapped at many places, so a banner that grows with its text
// or lets it run under the buttons is caught by the layout check.
TEST_F(CallsViewTest, TheTabsIncomingBannerHoldsShortAndLongNames)
{
    makeView();
    for (const QString &name : {QString("Cleo"), QString("Alexandra Konstantinopoulou-Wolfeschlegelsteinhausenbergerdorff")}) {
        SCOPED_TRACE(name.toStdString());
        view->showIncomingCall({"room-9", "device_c", name});
        LayoutCheck::Options options;
        // Declares the banner as meant to overlap what is under it; without this the check would
        // report the overlap itself.
        options.overlays << LayoutCheck::Overlay{QString(), "incomingBanner", "the banner floats over the top of the tab"};
        const QStringList faults = LayoutCheck::faults(view.get(), options);
        EXPECT_TRUE(faults.isEmpty()) << faults.join('\n').toStdString();
        view->declineCallClicked();
        // Two seconds take the "Call declined" notice away, so the next name is laid out from the
        // same state as the first.
        clock.advance(2);
        drainMainQueue();
    }
}

TEST_F(CallsViewTest, ContactSearch)
{
    // Five contacts chosen for sorting: mixed case, one without a name, one without anything, and
    // a name starting with a letter outside ASCII. With the twelve below the list has 17 entries,
    // which must all be kept.
    QJsonArray contacts{contact("bob", "bob@corp.example"), contact("Alice", "alice@corp.example"),
        contact(QString(), "nameless@corp.example"), contact(QString(), QString()), contact("Émile", "emile@else.example")};
    for (int i = 0; i < 12; ++i)
        contacts.append(contact(QString("Many %1").arg(i, 2, 10, QChar('0')), QString("many%1@bulk.example").arg(i)));
    backend.peer().routePrefix("GET", "/contacts/frequent/", FakeReply::json({{"contacts", contacts}}));
    makeView();
    ASSERT_EQ(view->cachedContacts.size(), 17);
    // Lower-cased names in code-point order; nameless ones first, the server's order kept.
    EXPECT_EQ(view->cachedContacts[0].value("email"), "nameless@corp.example");
    // The contact with neither field stands second because it came after the nameless one from the
    // server: equal keys keep their order. Its e-mail is Undefined, as the key was not sent.
    EXPECT_EQ(view->cachedContacts[1].value("email"), QJsonValue::Undefined);
    EXPECT_EQ(view->cachedContacts[2].value("name"), "Alice");
    EXPECT_EQ(view->cachedContacts[3].value("name"), "bob");
    // Sorted by code point and not by the language's rules, the lower-cased "émile" comes after
    // every name that starts with a plain letter, here even after "Many 11".
    EXPECT_EQ(view->cachedContacts.last().value("name"), "Émile");

    struct Case {
        QString typed;
        QStringList rows; // empty: hidden
        int height;
    };
    // One row gives 52 and three give 140, which fits 44 a row plus 8. Eight rows would need 360,
    // but the list stops at 200 and has to be scrolled. "many" matches twelve contacts and shows
    // the first eight. "corp.example" is found in the e-mail addresses, where the contact without
    // a name appears as "Unknown".
    const Case cases[] = {
        {"AL", {"Alice"}, 52},
        {"corp.example", {"Unknown", "Alice", "bob"}, 140},
        {"many", {"Many 00", "Many 01", "Many 02", "Many 03", "Many 04", "Many 05", "Many 06", "Many 07"}, 200},
        {"   ", {}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        view->recipientField->setText(c.typed);
        view->recipientTextChanged();
        EXPECT_EQ(view->contactSearchResults->isVisible(), !c.rows.isEmpty());
        // A hidden list may still hold the rows of the previous text, so its rows and height are
        // not compared.
        if (c.rows.isEmpty())
            continue;
        EXPECT_EQ(rowNames(), c.rows);
        EXPECT_EQ(view->contactSearchResults->height(), c.height);
    }
    // Each text was either blank or found among the contacts already loaded, and in both cases the
    // backend must not be asked.
    settle();
    EXPECT_TRUE(backend.requestsUnder("/contacts/search").isEmpty());

    // Choosing a row fills the name, else the e-mail, else nothing.
    view->recipientField->setText("corp");
    view->recipientTextChanged();
    // The rows are fetched once and clicked one after another. The first click hides the list, and
    // the later one still works because hiding does not delete the rows.
    auto rows = view->contactSearchContent->findChildren<HoverRowView *>("contactRow", Qt::FindDirectChildrenOnly);
    ASSERT_EQ(rows.size(), 3);
    // The initial is taken from the name that is displayed, so a contact without a name gets the
    // "U" of "Unknown".
    EXPECT_EQ(rows[0]->findChild<QLabel *>("contactInitial")->text(), "U");
    rows[0]->onClick();
    EXPECT_EQ(view->recipientField->text(), "nameless@corp.example");
    EXPECT_FALSE(view->contactSearchResults->isVisible());
    rows[1]->onClick();
    EXPECT_EQ(view->recipientField->text(), "Alice");
    view->showContactDropdown({QJsonObject{{"phone", "1"}}});
    view->contactSearchContent->findChildren<HoverRowView *>("contactRow", Qt::FindDirectChildrenOnly)[0]->onClick();
    // A contact with neither name nor e-mail clears the field, which held "Alice" from the click
    // before; leaving that would have the user call the wrong person.
    EXPECT_EQ(view->recipientField->text(), "");
}

TEST_F(CallsViewTest, SearchesTheBackendOncePerUncachedEditAndDropsStaleReplies)
{
    makeView();
    // The reply depends on the text searched for, so the requests may arrive in any order and each
    // still gets its own answer: "zz" nothing, "fail" an error, "slow" a result that comes 0.4 s
    // late and the rest a result named after the query.
    backend.peer().routePrefix("GET", "/contacts/search", [](const CapturedRequest &r) {
        const QString q = r.query.queryItemValue("query");
        if (q == "zz")
            return FakeReply::json({{"contacts", QJsonArray{}}});
        if (q == "fail")
            return FakeReply::text("oops", 500);
        FakeReply reply = FakeReply::json({{"contacts", QJsonArray{contact("Result " + q, QString())}}});
        if (q == "slow")
            reply.withDelay(0.4);
        return reply;
    });
    // Each use stands for one edit. Five texts are typed in this test and five requests are
    // counted at its end, so one edit must lead to one search, not more.
    auto type = [&](const QString &text) {
        view->recipientField->setText(text);
        view->recipientTextChanged();
    };
    type("qu");
    ASSERT_TRUE(waitUntil([&] { return view->contactSearchResults->isVisible(); }));
    EXPECT_EQ(rowNames(), QStringList{"Result qu"});
    const CapturedRequest search = *backend.peer().lastRequest("/contacts/search");
    EXPECT_EQ(search.query.queryItemValue("device_user_id"), kUser);
    // A failed reply leaves the rows.
    type("fail");
    // The rows do not change on a failure, so there is nothing on the screen to wait for; the end
    // of the second exchange, after the one for "qu", is waited for in its place.
    ASSERT_TRUE(backend.peer().waitForExchanges(2, "/contacts/search"));
    EXPECT_TRUE(view->contactSearchResults->isVisible());
    EXPECT_EQ(rowNames(), QStringList{"Result qu"});
    // An empty reply hides them.
    type("zz");
    ASSERT_TRUE(waitUntil([&] { return !view->contactSearchResults->isVisible(); }));
    // A late reply to an older query does not replace the newer one's.
    type("slow");
    type("fast");
    ASSERT_TRUE(waitUntil([&] { return rowNames() == QStringList{"Result fast"}; }));
    // Without waiting for the fifth exchange the next check would pass simply because the older
    // reply had not arrived yet. The five are qu, fail, zz, slow and fast.
    ASSERT_TRUE(backend.peer().waitForExchanges(5, "/contacts/search")); // the slow one too
    EXPECT_EQ(rowNames(), QStringList{"Result fast"});
    EXPECT_EQ(backend.requestsUnder("/contacts/search").size(), 5);
}

// The caller's id is preferred to the name, and the name is used when no id was sent. The cases
// build on each other: the last one carries a number where a text belongs, is ignored, and so
// leaves the device_b of the case before in the field.
TEST_F(CallsViewTest, CallBackRequestedFillsTheFieldAndFocusesIt)
{
    makeView();
    QApplication::setActiveWindow(view.get());
    struct Case {
        QVariantMap info;
        QString field;
    };
    const Case cases[] = {
        {{{"callerName", "Ann"}}, "Ann"},
        {{{"callerName", "Ann"}, {"callerId", "device_a"}}, "device_a"},
        {{{"callerId", "device_b"}}, "device_b"},
        {{{"callerName", 7}}, "device_b"}, // ignored
    };
    for (const Case &c : cases) {
        view->recipientField->clearFocus();
        NotificationCenter::defaultCenter().post("CallBackRequested", c.info);
        // Read right after the post, without a drain: the view is told within post().
        EXPECT_EQ(view->recipientField->text(), c.field);
    }
    EXPECT_TRUE(callsLog().contains("Pre-filled recipient for callback: device_a"));
    EXPECT_FALSE(view->isInCall);
    // The notification prepares a call and leaves dialling to the user, so no start request may
    // follow.
    settle();
    EXPECT_TRUE(backend.callRequests("initiate").isEmpty());
}

// The notice replaces the status for 2 s and then gives the earlier text back, here the ready one.
TEST_F(CallsViewTest, CopyDeviceIdPutsItOnTheClipboard)
{
    makeView();
    view->copyDeviceId();
    EXPECT_EQ(clipboard.text(), std::optional<QString>(kUser));
    EXPECT_EQ(status(), "✓ Device ID copied");
    clock.advance(2);
    EXPECT_EQ(status(), "Ready to make calls");
}

// Grabs the tab in three states and fails on an empty picture. The pictures are written to disk
// only when QUOVELL_SCREENSHOT_DIR is set, so an ordinary run leaves no files.
TEST_F(CallsViewTest, Renders)
{
    QJsonArray contacts{contact("Alice Martin", "alice@corp.example"), contact("Albert Ode", "albert@corp.example")};
    // Routed before the view is made, because the contacts are requested as soon as it is. Both
    // names begin with "al", so the dropdown below has two rows.
    backend.peer().routePrefix("GET", "/contacts/frequent/", FakeReply::json({{"contacts", contacts}}));
    makeView();
    const QString dir = qEnvironmentVariable("QUOVELL_SCREENSHOT_DIR");
    auto save = [&](const QString &name) {
        drainMainQueue();
        const QImage image = view->grab().toImage();
        EXPECT_FALSE(image.isNull());
        if (!dir.isEmpty() && QDir().mkpath(dir))
            image.save(dir + "/calls-" + name + ".png");
    };
    save("ready");
    view->recipientField->setText("al");
    view->recipientTextChanged();
    save("dropdown");
    view->hideContactDropdown();
    callBob();
    // Shown by hand, since this fixture has assistance switched off and the badge would otherwise
    // be missing from the picture.
    view->rellumoBadge->show();
    EXPECT_TRUE(clock.advanceSettled(65));
    view->showIncomingCall({"room-9", "device_c", "Cleo"});
    save("in-call");
}

namespace {

// A plain finished incoming call: no summary, transcript, moods or duration, so a test adds just
// what it is about. Every text is derived from the id, which makes caller and recipient of one
// record different and lets a mix-up of the two be noticed.
CallRecord historyRecord(const QString &id, const QString &createdAt)
{
    CallRecord r;
    r.id = id;
    r.roomName = "room-" + id;
    r.callerId = "device_caller0000000" + id;
    r.callerName = "Caller " + id;
    r.recipientId = "device_recipient0000" + id;
    r.status = "ended";
    r.direction = "incoming";
    r.createdAt = createdAt;
    return r;
}

// Reduces records to their ids, so that one comparison covers both which records are in a group
// and their order.
QStringList ids(const QList<CallRecord> &records)
{
    QStringList out;
    for (const CallRecord &r : records)
        out << r.id;
    return out;
}

} // namespace

TEST(CallsViewHistory, GroupsByLocalDay)
{
    // Groups go by local days, so the zone is fixed first; tzset() makes the C library read the
    // changed variable. In another zone "today-early", at midnight UTC, could fall on the day
    // before.
    qputenv("TZ", "UTC");
    tzset();
    const QDateTime now(QDate(2026, 1, 5), QTime(9, 0), Qt::UTC);
    // Each record is named after the edge it stands for, seen from 9:00 on 5 January. "23h" is
    // less than a day old but belongs to yesterday, because days are counted by the calendar. "6d"
    // and "7d" lie on either side of the week's limit.
    const QList<CallRecord> records = {
        historyRecord("today-late", "2026-01-05T08:59:00Z"),
        historyRecord("23h", "2026-01-04T10:00:00Z"),
        historyRecord("6d", "2025-12-30T09:00:00Z"),
        historyRecord("7d", "2025-12-29T09:00:00Z"),
        historyRecord("future", "2026-01-07T12:00:00Z"),
        historyRecord("fraction", "2026-01-05T08:00:00.250Z"),
        historyRecord("today-early", "2026-01-05T00:00:00Z"),
        historyRecord("offset", "2026-01-05T01:00:00+02:00"), // 23:00 UTC the day before
        historyRecord("garbage", "yesterday"),
    };
    const auto groups = CallsView::groupCallsByDate(records, now);
    ASSERT_EQ(groups.size(), 4);
    EXPECT_EQ(groups[0].title, "TODAY");
    EXPECT_EQ(ids(groups[0].records), (QStringList{"today-late", "fraction", "today-early"}));
    EXPECT_EQ(groups[1].title, "YESTERDAY");
    EXPECT_EQ(ids(groups[1].records), (QStringList{"23h", "offset"}));
    EXPECT_EQ(groups[2].title, "THIS WEEK");
    // "This week" reaches back six days and not to a Monday. A date in the future lands here as
    // well, and after "6d": records keep the order they came in and are not sorted by time.
    EXPECT_EQ(ids(groups[2].records), (QStringList{"6d", "future"}));
    EXPECT_EQ(groups[3].title, "EARLIER");
    // A time that cannot be read puts the record under EARLIER, so it is still listed and not
    // dropped.
    EXPECT_EQ(ids(groups[3].records), (QStringList{"7d", "garbage"}));
    // Empty groups have no title.
    const auto onlyEarlier = CallsView::groupCallsByDate({historyRecord("x", "bad")}, now);
    ASSERT_EQ(onlyEarlier.size(), 1);
    EXPECT_EQ(onlyEarlier[0].title, "EARLIER");
}

// The numbers add up from parts. A card is 60 high, or 68 with moods. Expanded with content, it
// grows by 24, plus 58 for a summary and 52 for a transcript: 60 + 24 + 58 + 52 = 194. Moods then
// count 32 and not 8, which gives 226. Without content, expanding changes nothing.
TEST(CallsViewHistory, CardHeights)
{
    struct Case {
        bool summary, transcript, moods, expanded;
        int height;
    };
    const Case cases[] = {
        {false, false, false, false, 60}, {false, false, true, false, 68}, {false, false, false, true, 60},
        {false, false, true, true, 68}, {true, false, false, false, 60}, {true, false, false, true, 142},
        {false, true, false, true, 136}, {true, true, false, true, 194}, {true, true, true, true, 226},
        {true, false, true, true, 174}, {false, true, true, true, 168}, {true, true, true, false, 68},
    };
    for (const Case &c : cases) {
        CallRecord r = historyRecord("h", "2026-01-05T08:00:00Z");
        if (c.summary)
            r.summary = "They agreed.";
        else
            r.summary = ""; // present but empty: no content
        if (c.transcript)
            r.transcript = "Hello there.";
        // An empty mood still counts as one, since the card grows to 68. That differs from the
        // summary above, where a present but empty text counts as no content.
        if (c.moods)
            r.otherMood = "";
        EXPECT_EQ(CallsView::historyCardHeight(r, c.expanded), c.height)
            << c.summary << c.transcript << c.moods << c.expanded;
    }
}

// The status is compared with its case: "answered" becomes "✓ Completed", while "Answered" is
// treated as unknown, shown with capitals at the start of its words and in grey. Emotions are more
// lenient: "Disgust" is recognised, and an unknown or absent one gives the blue dot.
TEST(CallsViewHistory, BadgesEmojiAndDurations)
{
    const std::pair<QString, QString> badges[] = {{"answered", "✓ Completed"}, {"ended", "✓ Completed"},
        {"declined", "✕ Declined"}, {"ringing", "⚠ Missed"}, {"timeout", "⚠ Missed"}, {"Answered", "Answered"},
        {"busy line", "Busy Line"}, {"", ""}};
    for (const auto &[status, text] : badges)
        EXPECT_EQ(CallsView::callStatusBadge(status).text, text) << status.toStdString();
    EXPECT_EQ(CallsView::callStatusBadge("Answered").color, QColor(142, 142, 147));
    EXPECT_EQ(CallsView::callStatusBadge("declined").color, QColor(255, 59, 48));
    EXPECT_EQ(CallsView::emojiForEmotion(std::nullopt), "🔵");
    EXPECT_EQ(CallsView::emojiForEmotion(QString("happy")), "😊");
    EXPECT_EQ(CallsView::emojiForEmotion(QString("Disgust")), "🤢");
    EXPECT_EQ(CallsView::emojiForEmotion(QString("bored")), "🔵");
    // 3599 s is the last value written with two parts, 59:59; from 3600 s on the hour is put in
    // front.
    const std::pair<qint64, QString> durations[] = {
        {0, "00:00"}, {59, "00:59"}, {65, "01:05"}, {307, "05:07"}, {3599, "59:59"}, {3600, "1:00:00"}, {3725, "1:02:05"}};
    for (const auto &[seconds, text] : durations)
        EXPECT_EQ(CallsView::formatDuration(seconds), text);
}

// Four records, one for each kind of card: moods without content, summary and long transcript, a
// transcript of exactly the limit, and a summary that is present but empty. A transcript may show
// 250 characters, so 250 and 251 are the two sides of that limit.
TEST_F(CallsViewTest, HistoryCardsExpandAndCallBackTheOtherPartysId)
{
    makeView();
    QList<CallRecord> records;
    CallRecord moods = historyRecord("moods", "2026-01-05T08:00:00Z");
    moods.otherMood = "calm";
    moods.otherEmotion = "happy";
    records << moods;
    CallRecord content = historyRecord("content", "2026-01-05T07:00:00Z");
    content.summary = "They agreed to meet.";
    content.transcript = QString(251, QChar('a'));
    content.direction = "outgoing";
    records << content;
    CallRecord exact = historyRecord("exact", "2026-01-05T06:00:00Z");
    exact.transcript = QString(250, QChar('b'));
    records << exact;
    CallRecord empty = historyRecord("empty", "2026-01-05T05:00:00Z");
    empty.summary = "";
    records << empty;
    // Set before updateHistory(), which lays the cards out according to it. "empty" is in the set
    // too, to show that being marked as expanded does not make a card without content grow.
    view->expandedCallIds = {"empty", "exact"};
    view->updateHistory(records);

    // Finds the card anew on each use by its callId property. A click on expand can rebuild the
    // list, and a pointer kept from before would then be stale.
    auto card = [&](const QString &id) -> QWidget * {
        for (QWidget *w : view->historyContainer->findChildren<QWidget *>("callHistoryCard"))
            if (w->property("callId").toString() == id)
                return w;
        return nullptr;
    };
    ASSERT_TRUE(card("moods") && card("content") && card("exact") && card("empty"));
    EXPECT_EQ(view->historyContainer->findChildren<QLabel *>("historyGroupTitle").size(), 1);
    // Only the other party's mood: its chip starts where the first would.
    const auto chips = card("moods")->findChildren<QWidget *>("moodChip");
    ASSERT_EQ(chips.size(), 1);
    // The user's own mood is missing here. The other party's chip must move up to the first place
    // and not leave a gap.
    EXPECT_EQ(chips[0]->x(), 34);
    EXPECT_EQ(card("moods")->height(), 68);
    // No content: no expand button and no growth, though its id is among the expanded.
    EXPECT_FALSE(card("empty")->findChild<QPushButton *>("expandButton"));
    EXPECT_EQ(card("empty")->height(), 60);
    // Collapsed with content: both marks.
    EXPECT_TRUE(card("content")->findChild<QLabel *>("summaryMark"));
    EXPECT_TRUE(card("content")->findChild<QLabel *>("transcriptMark"));
    // Exactly 250 characters are shown whole, without an ellipsis.
    EXPECT_EQ(card("exact")->findChild<QLabel *>("transcriptText")->text(), QString(250, QChar('b')));

    card("content")->findChild<QPushButton *>("expandButton")->click();
    ASSERT_TRUE(card("content"));
    // 194 is the expanded height for summary and transcript together, as in CardHeights; this card
    // has no moods.
    EXPECT_EQ(card("content")->height(), 194);
    // The 251st character is cut off and replaced by "…", so the text shown is again 251
    // characters long.
    EXPECT_EQ(card("content")->findChild<QLabel *>("transcriptText")->text(), QString(250, QChar('a')) + QChar(0x2026));
    EXPECT_EQ(card("content")->findChild<QLabel *>("summaryText")->text(), "They agreed to meet.");
    EXPECT_FALSE(card("content")->findChild<QLabel *>("summaryMark"));

    const QString dir = qEnvironmentVariable("QUOVELL_SCREENSHOT_DIR");
    if (!dir.isEmpty() && QDir().mkpath(dir))
        view->grab().save(dir + "/calls-history.png");

    // Call-back dials an identifier: the recipient of an outgoing call, the caller of an incoming one.
    card("content")->findChild<QPushButton *>("callBackButton")->click();
    // This record is an outgoing call, so the other party is its recipient; taking the caller
    // would have the user ring their own device. The incoming record at the end gives the caller.
    EXPECT_EQ(view->recipientField->text(), content.recipientId);
    EXPECT_FALSE(view->isAudioOnly);
    ASSERT_TRUE(waitUntil([&] { return view->isInCall; }));
    EXPECT_EQ(backend.callRequests("initiate").value(0).json().value("recipientId"), content.recipientId);
    EXPECT_EQ(CallsView::callBackTarget(moods), moods.callerId);
}

// The backend's creation time with milliseconds is a date like any other; a time it wrote in some
// other form is shown as it came, cut with "…" where the card has no room for it.
TEST_F(CallsViewTest, HistoryDatesAreParsedWithMillisecondsAndCutWithAnEllipsis)
{
    makeView();
    CallRecord millis = historyRecord("millis", "2025-03-01T09:30:00.250Z");
    // 90 s is written as "1m 30s" behind the date.
    millis.duration = 90;
    const QString longText = QStringLiteral("sometime on the first of March, in the morning, local time 📞📞");
    const CallRecord raw = historyRecord("raw", longText);
    view->updateHistory({millis, raw});
    auto dateOf = [&](const QString &id) -> ElidingLabel * {
        for (QWidget *w : view->historyContainer->findChildren<QWidget *>("callHistoryCard"))
            if (w->property("callId").toString() == id)
                return w->findChild<ElidingLabel *>("historyDate");
        return nullptr;
    };
    ASSERT_TRUE(dateOf("millis") && dateOf("raw"));
    const QDateTime when(QDate(2025, 3, 1), QTime(9, 30), Qt::UTC);
    // Computed with the same locale and local zone as the view uses, so the check does not depend
    // on the machine's settings.
    const QString expected = UserLocale::locale().toString(when.toLocalTime(), QLocale::ShortFormat) + " · 1m 30s";
    EXPECT_EQ(dateOf("millis")->text(), expected);
    EXPECT_EQ(dateOf("millis")->shownText(), expected);
    EXPECT_EQ(dateOf("raw")->text(), longText);
    const QString shown = dateOf("raw")->shownText();
    // What is left after removing the one ellipsis character must be a true beginning of the text,
    // and the whole must fit into the label's width. The pair of emoji at the end takes two UTF-16
    // units each, so a cut there must not be made by counting units.
    EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
    EXPECT_TRUE(longText.startsWith(shown.chopped(1))) << shown.toStdString();
    EXPECT_LE(dateOf("raw")->fontMetrics().horizontalAdvance(shown), dateOf("raw")->width());
}

// Ten cards of 130 with a gap of 10 make 10 × 140 = 1400, and card 3 starts at 3 × 140 = 420. More
// cards than fit are reached by scrolling, so the content has to be as wide as all of them
// together.
TEST_F(CallsViewTest, OnlineStripCardsCallTheirUser)
{
    makeView();
    QList<OnlineUser> users;
    for (int i = 0; i < 10; ++i) {
        OnlineUser u;
        u.deviceId = QString("device_%1").arg(i, 16, 10, QChar('0'));
        u.userId = "u" + QString::number(i);
        u.userName = "User " + QString::number(i);
        users << u;
    }
    view->updateOnlineUsers(users);
    EXPECT_EQ(view->onlineUsersContent->width(), 1400);
    EXPECT_FALSE(view->noUsersLabel->isVisible());
    const auto cards = view->onlineUsersContent->findChildren<QWidget *>("onlineUserCard");
    ASSERT_EQ(cards.size(), 10);
    EXPECT_EQ(cards[3]->geometry(), QRect(420, 5, 130, 80));
    const QString dir = qEnvironmentVariable("QUOVELL_SCREENSHOT_DIR");
    if (!dir.isEmpty() && QDir().mkpath(dir))
        view->grab().save(dir + "/calls-online.png");
    // The valid positions are 0 to 9, so 10 is the first one past the end. A list that shrank
    // between drawing and clicking could ask for such a position.
    view->quickVideoCall(10); // out of range: nothing
    EXPECT_EQ(status(), "Ready to make calls");
    cards[2]->findChild<QPushButton *>("quickAudio")->click();
    // The device id is what gets dialled, not the user id "u2" or the name on the card.
    EXPECT_EQ(view->recipientField->text(), users[2].deviceId);
    EXPECT_TRUE(view->isAudioOnly);
    ASSERT_TRUE(waitUntil([&] { return view->isInCall; }));
    view->updateOnlineUsers({});
    // The call has hidden the main content, and isVisible() would be false for anything inside it.
    // isHidden() asks for the label's own flag, which is what updateOnlineUsers() sets.
    EXPECT_TRUE(view->noUsersLabel->isHidden() == false);
}

// Rows laid out for a wide window are laid out again when it narrows, loaded or failed.
TEST_F(CallsViewTest, TheListsFollowAWindowThatNarrows)
{
    QList<CallRecord> records;
    for (int i = 0; i < 3; ++i) {
        CallRecord r = historyRecord(QString::number(i), "2026-01-05T08:00:00Z");
        r.callerName = "Maximiliane Oberhausen-Wittgenstein";
        r.summary = QString("They went through the quarterly plan line by line. ").repeated(3);
        records << r;
    }
    backend.callHistoryReply(FakeReply::text("oops", 500));
    // Uses the rig's version directly because the fixture's has a fixed size. The failing history
    // reply set above is kept for the second half of the test, where refreshHistory() meets it.
    CallsViewRig::makeView(QSize(1020, 770));
    ASSERT_TRUE(startExchangesDone());
    view->updateOnlineUsers({});
    view->expandedCallIds = {"0"};
    view->updateHistory(records);
    drainMainQueue();
    // Goes back to the wide size first each time, so the rows really are laid out wide before the
    // window narrows; otherwise the second state would already start narrow and prove nothing.
    auto narrowed = [&](const char *state) {
        view->resize(1020, 770);
        drainMainQueue();
        view->resize(720, 620);
        drainMainQueue();
        const QStringList faults = LayoutCheck::faults(view.get());
        EXPECT_TRUE(faults.isEmpty()) << state << ":\n" << faults.join('\n').toStdString();
        EXPECT_LE(view->historyContainer->width(), view->historyScroll->viewport()->width()) << state;
        // A maximum of 0 means there is nothing to scroll sideways, so no part is still as wide as
        // the old window.
        EXPECT_EQ(view->onlineUsersScroll->horizontalScrollBar()->maximum(), 0) << state;
    };
    narrowed("loaded");
    view->refreshHistory();
    ASSERT_TRUE(waitUntil([&] { return view->historyContainer->findChild<QWidget *>("historyErrorRow"); }));
    narrowed("history error");
}

// Tab goes through the tab as it is drawn, whichever list came first: who is online, then the
// call history, each card left to right. When the last person online leaves, the focus goes on to
// the history below, or with no history back to Refresh above the list: it stays on the tab.
TEST_F(CallsViewTest, TheListsAreTabbedAsDrawnAndAnEmptiedListKeepsTheFocus)
{
    makeView();
    ASSERT_TRUE(startExchangesDone());
    drainMainQueue();
    CallRecord bob = historyRecord("1", "2026-01-05T08:00:00Z");
    bob.callerName = "Bob";
    bob.summary = "Went through the plan.";
    // The history is filled before the online list, the reverse of how they are drawn. A tab order
    // that followed the creation of the buttons would come out wrong here.
    view->updateHistory({bob});
    OnlineUser grace;
    grace.deviceId = "device_0000000000000042";
    grace.userName = "Grace Hopper";
    view->updateOnlineUsers({grace});
    drainMainQueue();

    const QList<QWidget *> stops = TabWalk::stops(view.get());
    const QStringList names = TabWalk::names(stops);
    const std::string walk = names.join(" → ").toStdString();
    const qsizetype video = names.indexOf("Video call Grace Hopper");
    const qsizetype expand = names.indexOf("Expand");
    const qsizetype callBack = names.indexOf("Call back Bob");
    ASSERT_GE(video, 0) << walk;
    // The stops must follow each other without a gap: audio, video, expand, call back. value()
    // gives an empty string for a position outside the list, so a missing neighbour fails the
    // comparison and does not crash.
    EXPECT_EQ(names.value(video - 1), "Audio call Grace Hopper") << walk;
    EXPECT_EQ(expand, video + 1) << walk;
    EXPECT_EQ(callBack, expand + 1) << walk;
    const QStringList against = TabWalk::againstReadingOrder(stops, view.get());
    EXPECT_TRUE(against.isEmpty()) << against.join("; ").toStdString() << "\nwalk: " << walk;

    // The button is found by its tooltip inside the online section. The explicit cast in the last
    // return gives both returns the same type, which the lambda needs to deduce its own.
    const auto refresh = [&] {
        for (auto *b : view->onlineSection->findChildren<QPushButton *>())
            if (b->toolTip() == "Refresh")
                return b;
        return static_cast<QPushButton *>(nullptr);
    };
    ASSERT_TRUE(refresh());
    // Focus is put on a button that the next line removes. Qt alone would not necessarily leave it
    // on a useful widget, so the view has to choose the next stop itself.
    stops.at(video)->setFocus(Qt::TabFocusReason);
    view->updateOnlineUsers({});
    EXPECT_EQ(AccessibleTree::nameOf(QApplication::focusWidget()), "Expand");

    // With the history empty there is nothing below to go on to, and the other branch applies:
    // back up to Refresh.
    view->updateHistory({});
    view->updateOnlineUsers({grace});
    view->onlineUsersContent->findChild<QPushButton *>("quickAudio")->setFocus(Qt::TabFocusReason);
    view->updateOnlineUsers({});
    EXPECT_EQ(QApplication::focusWidget(), refresh());
}

TEST_F(CallsViewTest, EveryStateIsLaidOutAtBothPageSizes)
{
    // The tab's page in the main window at 1200 × 800 and at 900 × 650, less the sidebar and the date strip.
    const QSize sizes[] = {QSize(1020, 770), QSize(720, 620)};
    // Three users for three widths: a device id used as the name, a long name and a very short
    // one.
    QList<OnlineUser> users;
    for (const QString &name : {QString("device_8022361b31614085"), QString("Maximiliane Oberhausen-Wittgenstein"),
             QString("Bo")}) {
        OnlineUser u;
        u.deviceId = "device_" + QString::number(users.size());
        u.userId = "u" + QString::number(users.size());
        u.userName = name;
        users << u;
    }
    // Five records that mix what can make a card too full. Even ones have a long name and moods,
    // the first three have a summary and a transcript. So 0 and 2 carry everything, 1 content
    // without moods, 4 moods without content, and 3 neither. The statuses include two that the
    // badge does not know.
    QList<CallRecord> records;
    const char *statuses[] = {"missed-by-server", "answered", "declined", "timeout", "rejected because the line was busy"};
    for (int i = 0; i < 5; ++i) {
        CallRecord r = historyRecord(QString::number(i), "2026-01-05T08:00:00Z");
        r.callerName = i % 2 ? "Bo" : "Maximiliane Oberhausen-Wittgenstein of the Northern Office";
        r.status = statuses[i];
        r.duration = 3725;
        if (i % 2 == 0) {
            r.userMood = "relieved but a little tired";
            r.userEmotion = "happy";
            r.otherMood = "impatient and distracted by something";
            r.otherEmotion = "angry";
        }
        if (i < 3) {
            r.summary = QString("They went through the quarterly plan line by line and agreed to meet again. ").repeated(3);
            r.transcript = QString("Hello, can you hear me? Yes, loud and clear. ").repeated(10);
        }
        records << r;
    }
    // Checks the tab as it stands and, if asked for by the environment, saves its picture:
    // "history error" at a width of 720 becomes calls-history-error-720.png. The drain comes first
    // so that postponed layout work is done. Two floating parts are declared as overlays since
    // they are meant to cover what lies beneath.
    auto check = [&](const char *state) {
        drainMainQueue();
        LayoutCheck::Options options;
        options.overlays = {
            {QString(), "incomingBanner", "lies over the tab while a call rings"},
            {QString(), "contactSearchResults", "the dropdown lies over the sections under the card"},
        };
        const QStringList faults = LayoutCheck::faults(view.get(), options);
        const QString dir = qEnvironmentVariable("QUOVELL_SCREENSHOT_DIR");
        if (!dir.isEmpty() && QDir().mkpath(dir))
            view->grab().save(QString("%1/calls-%2-%3.png").arg(dir, QString(state).replace(' ', '-')).arg(view->width()));
        EXPECT_TRUE(faults.isEmpty()) << state << " at " << view->width() << "×" << view->height() << ":\n"
                                      << faults.join('\n').toStdString();
    };
    for (const QSize &size : sizes) {
        SCOPED_TRACE(QString("%1×%2").arg(size.width()).arg(size.height()).toStdString());
        // Set again for each size, so that the refresh further down fails in both rounds.
        backend.callHistoryReply(FakeReply::text("oops", 500));
        CallsViewRig::makeView(size);
        ASSERT_TRUE(startExchangesDone());
        view->updateOnlineUsers({});
        view->updateHistory({});
        check("empty");

        view->updateOnlineUsers(users);
        // Record 0 is expanded with moods and record 1 without, so both tall kinds of card are on
        // the page at once.
        view->expandedCallIds = {"0", "1"};
        view->updateHistory(records);
        check("loaded");
        // A device id keeps its telling end; the whole name is in the tooltip.
        auto *deviceName = view->onlineUsersContent->findChildren<ElidingLabel *>("onlineName").value(0);
        ASSERT_TRUE(deviceName);
        EXPECT_TRUE(deviceName->shownText().contains(QChar(0x2026)));
        // Ids differ at their end, so the cut is made before it: the last characters, 085, must
        // still be readable.
        EXPECT_TRUE(deviceName->shownText().endsWith("085")) << deviceName->shownText().toStdString();
        EXPECT_EQ(deviceName->toolTip(), "device_8022361b31614085");
        view->historyScroll->verticalScrollBar()->setValue(view->historyScroll->verticalScrollBar()->maximum());
        check("loaded, scrolled to its end");

        view->refreshHistory();
        ASSERT_TRUE(waitUntil([&] { return view->historyContainer->findChild<QWidget *>("historyErrorRow"); }));
        check("history error");
        {
            // Retry reads dark on light, not as a dark box under the list's transparent style.
            auto *retry = view->historyContainer->findChild<QPushButton *>("historyRetryButton");
            const QImage image = view->grab().toImage();
            // A point 6 pixels in from the button's left edge at half its height, which is
            // background and not text. It is mapped to the view and multiplied by the pixel ratio,
            // because the picture is measured in device pixels.
            const QPoint inside = retry->mapTo(view.get(), QPoint(6, retry->height() / 2)) * image.devicePixelRatio();
            // qGray() runs from 0 for black to 255 for white, so more than 160 is clearly a light
            // background.
            EXPECT_GT(qGray(image.pixel(inside)), 160);
        }

        view->showIncomingCall({"room-9", "device_c", "Maximiliane Oberhausen-Wittgenstein of the Northern Office"});
        check("incoming call");
        view->declineCallClicked();

        callBob();
        view->rellumoBadge->show();
        // 65 s puts a running time of 01:05 on the label, and the polls that fall due on the way
        // are answered.
        EXPECT_TRUE(clock.advanceSettled(65));
        check("in a call");
        view->showIncomingCall({"room-10", "device_c", "Cleo"});
        check("incoming during a call");
        view->declineCallClicked();
        // A longer message than in the other tests, to see that the error state still fits with
        // the narrow page.
        web()->postFromPage("join-failed:Twilio is not defined because the page could not load its script");
        check("join failed");
        view->leaveButton->click();
        check("after the call");
        // A failure whose reason is longer than the header's room.
        settle();
        callBob();
        web()->postFromPage("join-failed:the media server closed the connection while the page was still negotiating "
                            "its audio and video tracks with the other side");
        view->leaveButton->click();
        check("a long failure on the status line");
        // Whether the text has to be cut depends on the page's width, so the ellipsis and tooltip
        // are asked for only if it was. Where it is cut, the whole reason must be available in the
        // tooltip.
        if (view->statusLabel->shownText() != view->statusLabel->text()) {
            EXPECT_TRUE(view->statusLabel->shownText().endsWith(QChar(0x2026)));
            EXPECT_EQ(view->statusLabel->toolTip(), view->statusLabel->text());
        }
        settle();
    }
}

namespace {

// In the smallest window: placeholders and an empty history have nothing to scroll, and the first
// rows show from the top of the list, their group's title whole.
TEST_F(CallsViewTest, AnEmptyHistoryDoesNotScrollAndRowsOpenAtTheTop)
{
    // Eight cards of 60 are 480 high before titles and gaps, more than the list has room for in
    // this window, so the scroll bar is needed once they are in.
    QList<CallRecord> records;
    for (int i = 0; i < 8; ++i)
        records << historyRecord(QString::number(i), "2026-01-05T08:00:00Z");
    CallsViewRig::makeView(QSize(720, 620));
    ASSERT_TRUE(startExchangesDone());
    QScrollBar *bar = view->historyScroll->verticalScrollBar();
    for (const char *state : {"placeholders", "empty"}) {
        SCOPED_TRACE(state);
        if (QString(state) == "placeholders")
            view->showHistoryShimmer();
        else
            view->updateHistory({});
        drainMainQueue();
        EXPECT_EQ(bar->maximum(), 0);
        EXPECT_FALSE(bar->isVisible());
    }
    // Repeats the order of a real load, placeholders first and rows afterwards, because the change
    // from one to the other is where the scroll position could go wrong.
    view->showHistoryShimmer();
    drainMainQueue();
    view->updateHistory(records);
    drainMainQueue();
    EXPECT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), 0);
    auto *title = view->historyContainer->findChild<QLabel *>("historyGroupTitle");
    ASSERT_TRUE(title);
    EXPECT_EQ(title->text(), "TODAY");
    // Mapped into the viewport, a negative position would mean that the title's upper part is
    // scrolled out of sight.
    EXPECT_GE(title->mapTo(view->historyScroll->viewport(), QPoint(0, 0)).y(), 0);
    // Filled again while the user has scrolled, the list stays where it was.
    bar->setValue(bar->maximum());
    // The same records are put in again, so the content's height and the bar's maximum stay as
    // they were, and the user's position at the end can be kept exactly.
    view->updateHistory(records);
    drainMainQueue();
    EXPECT_EQ(bar->value(), bar->maximum());
}

} // namespace
