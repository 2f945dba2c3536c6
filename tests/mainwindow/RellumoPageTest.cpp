// The Rellumo tab as the shell builds it, on its real parts (screen, context panel, floating
// feedback window, session manager, feedback service) against the fake backend.
#include "core/DeviceIdManager.h"
#include "core/Logger.h"
#include "core/UserDefaults.h"
#include "incall/LiveFeedbackWindow.h"
#include "incall/RellumoChatView.h"
#include "incall/RellumoContextPanel.h"
#include "incall/RellumoDocumentCache.h"
#include "incall/RellumoService.h"
#include "incall/RellumoSessionHistory.h"
#include "incall/RellumoSessionManager.h"
#include "incall/RellumoView.h"
#include "mainwindow/MainWindowController.h"
#include "mainwindow/ShellPageContext.h"
#include "mainwindow/TabTable.h"
#include "mainwindow/pages/RellumoPage.h"
#include "support/FakeAudioInputs.h"
#include "support/FakeBackend.h"
#include "support/FakeCalendarStore.h"
#include "support/FakeScheduler.h"
#include "support/FakeSpeechService.h"
#include "support/FakeSystemAudioCapture.h"
#include "support/TestUtil.h"

#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace {

// Holds the live-context replies back until released (the peer's thread waits, the test's doesn't).
class ReplyGate {
public:
    // Replies that reach pass() from now on wait there; one that is already through is not held
    // back.
    void close()
    {
        std::lock_guard lock(m_mutex);
        m_open = false;
    }
    void open()
    {
        {
            std::lock_guard lock(m_mutex);
            m_open = true;
        }
        // Sent after the lock is released, so a woken thread can take the mutex at once. Several
        // replies may be waiting, hence all are woken.
        m_cv.notify_all();
    }
    void pass()
    {
        std::unique_lock lock(m_mutex);
        // The condition is checked before sleeping and after each wake-up, so an open gate lets
        // the caller straight through and a spurious wake-up does not.
        m_cv.wait(lock, [this] { return m_open; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    // Open from the start, so tests that don't touch the gate get their replies without delay.
    bool m_open = true;
};

// Collects the labels at any depth below the root, hidden ones too: finding a text here means that
// it exists, not that it can be seen.
QStringList labelTexts(QWidget *root)
{
    QStringList out;
    for (QLabel *label : root->findChildren<QLabel *>())
        out << label->text();
    return out;
}

// Builds the page through the tab table's own factory and gives the tests the view and panel
// inside it. A test typically calls startCapture(), feeds words with say(), moves the fake clock
// with nextRequest() and then waits for replyShown(), because the reply arrives later than the
// request.
class RellumoPageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        UserDefaults::setStandard(&defaults);
        // The log is shared by the whole process; emptied here, readReplies() counts from zero in
        // each test.
        Logger::shared().clear();
        // The device id is percent-encoded because it forms part of the path; a space in it would
        // become %20.
        const QString frequent = "/contacts/frequent/" +
                                 QString::fromLatin1(QUrl::toPercentEncoding(DeviceIdManager::shared().deviceId()));
        backend.peer().route("GET", frequent,
                             FakeReply::json({{"contacts", QJsonArray{QJsonObject{{"name", "Ann Lee"},
                                                                                  {"email", "ann@x.io"}},
                                                                      QJsonObject{{"name", "Bo Park"},
                                                                                  {"email", "bo@x.io"}}}}}));
        // Each live-context reply names the request it answers and repeats the pins it was sent.
        backend.liveContextReply([this](const CapturedRequest &request) {
            // The number is taken before the gate, so a held reply already has its own and the
            // next request gets the one after it. The handler runs on the peer's thread, which is
            // why the counter is atomic.
            const int n = ++answered;
            gate.pass();
            return FakeReply::json({{"success", true},
                                    {"feedbackSummary", QString("Reply %1: ask about their budget").arg(n)},
                                    {"suggestions", QJsonArray{"Mention the Q3 quote"}},
                                    {"pinnedItems", request.json().value("pinnedItems")}});
        });
        const TabSpec *row = TabTable::find(TabTable::standard(), "Rellumo");
        // A fatal failure in SetUp keeps the test body from running, so the tests can use view and
        // panel without checking them again.
        ASSERT_TRUE(row);
        page.reset(row->factory(context));
        page->resize(1100, 700);
        page->ensureBuilt();
        view = static_cast<RellumoPage *>(page.get())->rellumoView();
        ASSERT_TRUE(view);
        panel = view->findChild<RellumoContextPanel *>();
        ASSERT_TRUE(panel);
        // The contacts come over the fake backend. Waiting for both lets a test type into the
        // picker straight away.
        ASSERT_TRUE(waitUntil([&] { return panel->cachedContacts().size() == 2; }));
    }
    void TearDown() override
    {
        // Must come first: a test that failed with the gate closed may have left the peer's thread
        // waiting in pass().
        gate.open();
        // The page goes before the shared window and service are put back, so it is no longer
        // there to use them. Both outlive the test and would carry their state into the next one.
        page.reset();
        LiveFeedbackWindow::shared().dismiss();
        RellumoService::shared().reset();
        drainMainQueue();
        UserDefaults::setStandard(nullptr);
    }

    void startCapture()
    {
        // The click only begins the start; capturing and the session id are waited for in turn. A
        // failed ASSERT here leaves this helper only, and the calling test goes on.
        view->startButton()->click();
        ASSERT_TRUE(waitUntil([&] { return view->isCapturing(); }));
        ASSERT_TRUE(waitUntil([&] { return view->sessionManager().currentSessionId().has_value(); }));
    }
    void say(const QString &text, RLAudioChannel channel = RLAudioChannel::microphone)
    {
        // Calls the view's transcription callback directly, so words arrive without any audio or
        // recogniser; the null stands for the transcriber.
        view->transcriberDidTranscribe(nullptr, text, channel, RLTranscriptionMetadata{});
    }
    // Runs the clock to the next live-context request and returns its body.
    QJsonObject nextRequest(double seconds)
    {
        // Counted before the clock moves, so the new request sits at this index: with 2 requests
        // so far, it waits for 3 and reads index 2. If none comes, value() yields a default
        // request and avoids an access out of range.
        const int before = int(backend.liveContextRequests().size());
        clock.advance(seconds);
        EXPECT_TRUE(backend.peer().waitForRequests(before + 1, "/memory/live-context"));
        return backend.liveContextRequests().value(before).json();
    }
    // Live-context replies the screen has read (each leaves its keys in the log).
    int readReplies() const
    {
        int n = 0;
        // Tied to the wording of the log line: if that prefix changes, the count stays 0 and the
        // waits on it run out.
        for (const LogEntry &e : Logger::shared().getEntries())
            n += e.message.startsWith("Response keys: ") ? 1 : 0;
        return n;
    }
    bool replyShown(int n)
    {
        // The number is the one the fixture's handler gave the request, so this tells which
        // request's reply is on show.
        return panel->liveFeedbackSummary() == QString("Reply %1: ask about their budget").arg(n);
    }
    QVariantList panelPins() const
    {
        // Wraps each map in a QVariant so that the list can be compared with a JSON array's
        // toVariantList().
        QVariantList out;
        for (const QVariantMap &item : panel->pinnedItems())
            out << item;
        return out;
    }

    // Members are built in this order and destroyed in reverse. The shell needs the calendar's
    // service and the context needs the shell, so each stands after what it uses.
    UserDefaults defaults;
    FakeScheduler clock;
    FakeBackend backend;
    FakeSpeechService speech;
    FakeAudioInputs mics;
    FakeSystemAudioCapture system;
    FakeCalendar calendar;
    MainWindowController shell{calendar.service};
    ShellPageContext context{shell};
    ReplyGate gate;
    std::atomic<int> answered{0};
    std::unique_ptr<TabPage> page;
    RellumoView *view = nullptr;
    RellumoContextPanel *panel = nullptr;
};

} // namespace

TEST_F(RellumoPageTest, PanelChoicesReachTheBackendAndItsAnswersReachPanelAndWidget)
{
    QTemporaryDir dir;
    QList<QUrl> files;
    for (const char *name : {"brief.txt", "pricing.md", "notes.txt", "terms.txt"}) {
        // The file is closed when f leaves the loop body, so its contents are on disk before the
        // page reads them. The folder lives until the test ends.
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray("Contents of ") + name);
        files << QUrl::fromLocalFile(f.fileName());
    }
    view->sessionManager().addLocalFiles(files);

    // Every source on through the panel's menu.
    QAction *selectAll = nullptr;
    // The entry is found by its visible text, so renaming it in the menu makes the assertion below
    // fail.
    for (QAction *a : panel->contextSourcesMenu()->actions())
        if (a->text() == "Select All")
            selectAll = a;
    ASSERT_TRUE(selectAll);
    selectAll->trigger();
    EXPECT_TRUE(panel->contextSourcesButton()->text().startsWith("All sources"));

    // A contact chosen in the picker is asked about, and the answer is drawn in the panel.
    backend.contactContextReply(FakeReply::json(
        {{"success", true},
         {"memoryItems", QJsonArray{QJsonObject{{"title", "Met Ann at the expo"}, {"detail", "Wants a pilot"}}}},
         {"emails", QJsonArray{QJsonObject{{"subject", "Quote for Q3"}, {"snippet", "Attached the quote"}}}}}));
    // Of the two contacts from SetUp, "ann" fits only Ann Lee, and Return takes her. The reply is
    // set up beforehand because choosing a contact sends the request.
    panel->searchField()->setFocus();
    QTest::keyClicks(panel->searchField(), "ann");
    QTest::keyClick(panel->searchField(), Qt::Key_Return);
    ASSERT_TRUE(panel->selectedContact().has_value());
    ASSERT_TRUE(backend.peer().waitForRequests(1, "/memory/contact-context"));
    const CapturedRequest asked = backend.peer().requests("/memory/contact-context").first();
    // Fully decoded, so the "@" and the space in the name compare as plain text however the URL
    // wrote them.
    EXPECT_EQ(asked.query.queryItemValue("email", QUrl::FullyDecoded), "ann@x.io");
    EXPECT_EQ(asked.query.queryItemValue("name", QUrl::FullyDecoded), "Ann Lee");
    ASSERT_TRUE(waitUntil([&] {
        const QStringList texts = labelTexts(panel->stackView());
        return texts.contains("Met Ann at the expo") && texts.contains("Quote for Q3");
    }));

    // Capture: the widget listens, then shows the feedback the cycle brings.
    LiveFeedbackWindow &widget = LiveFeedbackWindow::shared();
    // The window is shared by the process; hidden first, its being visible afterwards is the work
    // of the capture.
    widget.dismiss();
    startCapture();
    EXPECT_TRUE(widget.isVisible());
    EXPECT_TRUE(widget.thinkingIndicator()->isVisibleTo(&widget));
    say("We would like to hear the price of the whole package");

    QJsonObject body = nextRequest(RellumoView::firstRefreshDelay);
    // Whole objects are compared, so a missing or an extra filter fails as well as a wrong value.
    EXPECT_EQ(body["filters"].toObject(),
              (QJsonObject{{"docs", true}, {"memories", true}, {"notes", true}, {"history", true}, {"emails", true}}));
    EXPECT_EQ(body["contact_email"], "ann@x.io");
    ASSERT_TRUE(waitUntil([&] { return replyShown(1); }));
    // There is no second wait: once the panel shows the reply, the floating window must have it
    // too.
    EXPECT_EQ(widget.summaryLabel()->text(), "Reply 1: ask about their budget");
    EXPECT_TRUE(widget.summaryLabel()->isVisibleTo(&widget));
    EXPECT_EQ(widget.suggestionTexts(), QStringList({"Mention the Q3 quote"}));
    EXPECT_TRUE(widget.isVisible());
    EXPECT_TRUE(labelTexts(panel->stackView()).contains("Reply 1: ask about their budget"));

    // The attached files are read on the first cycle and go out from then on.
    ASSERT_TRUE(waitUntil([&] {
        // A file also counts as not loading before its load begins, so this wait has meaning only
        // after the first cycle has started the reads.
        for (const RLAttachedFile &f : view->sessionManager().attachedFiles())
            if (view->documentCache().isLoading(f.id))
                return false;
        return true;
    }));
    // The clock already stands at the first delay after the start, so the difference brings it to
    // one full interval: the regular cycle is measured from the start of the capture, not from the
    // first refresh.
    body = nextRequest(RellumoView::refreshInterval - RellumoView::firstRefreshDelay);
    QStringList names;
    for (const QJsonValue &d : body["documents"].toArray())
        names << d.toObject()["name"].toString() + "=" + d.toObject()["content"].toString();
    // Name and content are joined so that one comparison covers both, along with the order in
    // which the files were added.
    EXPECT_EQ(names, QStringList({"brief.txt=Contents of brief.txt", "pricing.md=Contents of pricing.md",
                                  "notes.txt=Contents of notes.txt", "terms.txt=Contents of terms.txt"}));
}

TEST_F(RellumoPageTest, ContactOfARestoredSessionIsShownAndAskedAbout)
{
    // Both replies are in place before the session is loaded, since loading it leads on to the
    // contact request without further input.
    backend.rellumoSessionReply(FakeReply::json(
        {{"session", QJsonObject{{"contactEmail", "bo@x.io"}, {"contactName", "Bo Park"}}}}));
    backend.contactContextReply(FakeReply::json(
        {{"success", true}, {"memoryItems", QJsonArray{QJsonObject{{"title", "Bo prefers mornings"}}}}}));
    view->sessionHistory().loadSession("past-1");
    // The session's reply is read on this thread: the loop runs while waiting.
    ASSERT_TRUE(waitUntil([&] { return backend.peer().requestCount("/memory/contact-context") == 1; }));
    EXPECT_EQ(backend.peer().requests("/memory/contact-context").first().query.queryItemValue("email",
                                                                                            QUrl::FullyDecoded),
              "bo@x.io");
    ASSERT_TRUE(waitUntil([&] { return labelTexts(panel->stackView()).contains("Bo prefers mornings"); }));
    EXPECT_EQ(panel->headerLabel()->text(), "AI Companion · Bo Park");
}

TEST_F(RellumoPageTest, PanelPinsAreThePinsTheNextRequestSends)
{
    startCapture();
    say("Please keep the delivery date in mind");
    // The line just said is the only message, so first() is the one pinned. The panel shows the
    // pin at once, before any request has gone out.
    view->chatView()->pinMessageFromMenu(view->chatView()->messages().first().id);
    ASSERT_EQ(panel->pinnedItems().size(), 1);

    // The request carrying the pin is answered only after a new capture has started.
    gate.close();
    // Returns as soon as the request has reached the peer, while its reply is still held at the
    // gate; that leaves time to stop and start again.
    QJsonObject body = nextRequest(RellumoView::firstRefreshDelay);
    EXPECT_EQ(body["pinnedItems"].toArray().size(), 1);
    view->stopButton()->click();
    startCapture();
    // The new capture begins without pins even though the held reply still carries the old one.
    EXPECT_TRUE(panel->pinnedItems().isEmpty());
    gate.open();
    // Its reply belongs to the capture that was stopped: it is dropped, and no pin comes back.
    ASSERT_TRUE(waitUntil([&] { return answered == 1; }));
    drainMainQueue();
    EXPECT_FALSE(replyShown(1));
    EXPECT_TRUE(panel->pinnedItems().isEmpty());

    body = nextRequest(RellumoView::firstRefreshDelay);
    EXPECT_EQ(body["pinnedItems"].toArray(), QJsonArray());
    // Number 2, because the dropped reply has used up number 1.
    ASSERT_TRUE(waitUntil([&] { return replyShown(2); }));
    EXPECT_EQ(panelPins(), body["pinnedItems"].toArray().toVariantList());

    // Words from the system audio channel can be pinned like those from the microphone; the
    // message's text travels as the pin's "detail".
    say("And the invoice address", RLAudioChannel::system);
    view->chatView()->pinMessageFromMenu(view->chatView()->messages().last().id);
    body = nextRequest(RellumoView::refreshInterval - RellumoView::firstRefreshDelay);
    ASSERT_EQ(body["pinnedItems"].toArray().size(), 1);
    EXPECT_EQ(body["pinnedItems"].toArray().first().toObject()["detail"], "And the invoice address");
    ASSERT_TRUE(waitUntil([&] { return replyShown(3); }));
    // The backend repeats the pins it was sent, so after the reply the panel must hold the same
    // list as the request, field by field.
    EXPECT_EQ(panelPins(), body["pinnedItems"].toArray().toVariantList());
}

TEST_F(RellumoPageTest, AnsweredReplyOfALeftConversationIsNotShown)
{
    LiveFeedbackWindow &widget = LiveFeedbackWindow::shared();
    // A known text as a marker: if the late reply reached the window, the last check would find
    // other words there.
    widget.update("Earlier feedback", {});
    startCapture();
    say("Let us talk about the old contract");
    gate.close();
    // Called for its effect, which is to get a request on its way; the body is of no interest
    // here.
    nextRequest(RellumoView::firstRefreshDelay);
    view->newSessionClicked();
    gate.open();
    // Waits until the screen has read the reply, so its absence below means that it was discarded
    // and not merely late.
    ASSERT_TRUE(waitUntil([&] { return readReplies() == 1; }));
    drainMainQueue();
    EXPECT_TRUE(panel->liveFeedbackSummary().isEmpty());
    EXPECT_FALSE(labelTexts(panel->stackView()).join("\n").contains("Reply 1"));
    EXPECT_EQ(widget.summaryLabel()->text(), "Earlier feedback");
}

// A call's feedback loop is the call's: the tab's words never go out with it, and the tab never
// stops it.
TEST_F(RellumoPageTest, ACallsFeedbackLoopCarriesNoneOfTheTabsConversation)
{
    RellumoService &service = RellumoService::shared();
    // The tab and the call send to the same endpoint and are told apart by their speaker tags: the
    // call writes "[Other]" and "[You]", the tab "[YOU]". The comparison is case-sensitive.
    const auto callRequests = [&] {
        QList<QJsonObject> out;
        for (const CapturedRequest &r : backend.liveContextRequests())
            if (r.json()["transcript"].toString().contains("[Other]"))
                out << r.json();
        return out;
    };

    // A capture, then "+ New", then a call.
    startCapture();
    say("My private words from the capture");
    nextRequest(RellumoView::firstRefreshDelay);
    view->newSessionClicked();
    service.start();
    service.appendTurn("Other", "Hello, this is the caller speaking now");
    clock.advance(RellumoService::firstCycleDelay);
    ASSERT_TRUE(waitUntil([&] { return callRequests().size() == 1; }));
    // Compared as a whole, so any word left over from the capture would fail it.
    EXPECT_EQ(callRequests().first()["transcript"], "[Other] Hello, this is the caller speaking now");

    // A capture during the call: its cycles leave the call's conversation alone, and neither
    // Stop nor "+ New" stops the call's loop.
    startCapture();
    say("Words for the tab only");
    nextRequest(RellumoView::firstRefreshDelay);
    // The transcript belongs to the shared service. While a call runs it, the tab's cycle sends
    // its own request and leaves this text alone.
    EXPECT_EQ(service.conversationTranscript(), "[Other] Hello, this is the caller speaking now");
    view->stopButton()->click();
    EXPECT_TRUE(service.isRunning());
    view->newSessionClicked();
    EXPECT_TRUE(service.isRunning());
    service.appendTurn("You", "Thanks for calling");
    clock.advance(RellumoService::interval);
    ASSERT_TRUE(waitUntil([&] {
        // Looks through the call's requests for the wanted transcript, so it does not depend on
        // how many cycles have run by then.
        for (const QJsonObject &r : callRequests())
            if (r["transcript"] == "[Other] Hello, this is the caller speaking now\n[You] Thanks for calling")
                return true;
        return false;
    }));
    for (const QJsonObject &r : callRequests())
        EXPECT_FALSE(r["transcript"].toString().contains("[YOU]"));

    // After the call the tab's Stop empties what it handed over.
    service.reset();
    startCapture();
    say("Words after the call");
    nextRequest(RellumoView::firstRefreshDelay);
    EXPECT_EQ(service.conversationTranscript(), "[YOU] Words after the call");
    view->stopButton()->click();
    // Stop clears the words, pins and documents together, so a later call starts with none of the
    // tab's material.
    EXPECT_TRUE(service.conversationTranscript().isEmpty());
    EXPECT_TRUE(service.pinnedItems.isEmpty());
    EXPECT_TRUE(service.documentsPayload.isEmpty());
}
