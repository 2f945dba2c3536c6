#include "calls/CallsAssistRig.h"

#include "calls/CallOutbox.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QTemporaryDir>

namespace {

class PostCall : public CallsAssistRig {
protected:
    void SetUp() override
    {
        CallsAssistRig::SetUp();
        // The turns are put in by hand: no capture.
        system.setAvailable(false);
    }
    // The tab whose call records go through an outbox of the test's own.
    void makeView()
    {
        records = &outbox;
        CallsAssistRig::makeView();
    }
    CallOutbox outbox{QString()};
    // An incoming call from Ana (device_ana), answered in the tab. Once a test: a later poll may
    // still be on its way when the next call is announced.
    void answerAna()
    {
        room = QString("room-ana-%1").arg(++calls);
        backend.incomingCall(room, "device_ana", "Ana");
        clock.advance(CallService::pollInterval);
        ASSERT_TRUE(waitUntil([&] {
            drainMainQueue();
            return view->currentIncomingCall.has_value();
        }));
        backend.callIncomingReply(FakeReply::json({{"hasIncoming", false}}));
        view->answerCallClicked();
        ASSERT_TRUE(waitUntil([&] { return view->isInCall; }));
        drainMainQueue();
    }
    QString room;
    int calls = 0;
    int historyRequests() const { return int(backend.requestsUnder("/calls/history/").size()); }
};

} // namespace

TEST_F(PostCall, AnEmptyTranscriptSendsNothing)
{
    makeView();
    call();
    clock.advance(12);
    view->endCallClicked();
    // Every exchange the end sent has ended: a summary request would be among them.
    ASSERT_TRUE(clock.waitForExchanges());
    EXPECT_TRUE(backend.callTranscripts().isEmpty());
    EXPECT_TRUE(notifications.shown.isEmpty());
    EXPECT_TRUE(callsLog().contains("Post-call: no transcript to summarize"));
}

TEST_F(PostCall, TheRequestCarriesTheCallAndBothSidesMoods)
{
    struct Case {
        QString storedName;
        std::optional<QString> token;
        QString userName;
    } cases[] = {
        {{}, std::nullopt, "User"},
        {"Zed", "id-token-1", "Zed"},
    };
    makeView();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.userName.toStdString());
        backend.peer().clearRequests();
        defaults.set("vesk_user_name", c.storedName);
        accountToken = c.token;
        call("Ana");
        RellumoService::shared().appendTurn("You", "Hello Ana");
        RellumoService::shared().appendTurn("Other", "Hi 👋🏽 there");
        for (int i = 0; i < 4; ++i)
            BehavioralProfileManager::shared().updateSimple(RLAudioChannel::system, "EMOTION_HAPPY", "INTENT_GREETING");
        BehavioralProfileManager::shared().waitForPendingChanges();
        const BehavioralProfile user = BehavioralProfileManager::shared().userProfile();
        const BehavioralProfile other = BehavioralProfileManager::shared().systemProfile();
        // The feedback loop's exchanges finish on the way, so none of them times out.
        EXPECT_TRUE(clock.advanceSettled(42));
        view->endCallClicked();
        ASSERT_TRUE(waitUntil([&] { return backend.callTranscripts().size() == 1; }));
        const CapturedRequest request = backend.callTranscripts().first();
        const QJsonObject body = request.json();
        EXPECT_EQ(body.keys(), QStringList({"callerName", "duration", "generateSummary", "otherEmotion", "otherMood",
                                   "roomName", "transcript", "userEmotion", "userId", "userMood", "userName"}));
        EXPECT_EQ(body.value("roomName").toString(), "room-1");
        EXPECT_EQ(body.value("callerName").toString(), "Ana");
        EXPECT_EQ(body.value("userName").toString(), c.userName);
        EXPECT_EQ(body.value("duration"), QJsonValue(42));
        EXPECT_EQ(body.value("userId").toString(), kUser);
        EXPECT_EQ(body.value("transcript").toString(), "[You] Hello Ana\n[Other] Hi 👋🏽 there");
        EXPECT_EQ(body.value("userMood").toString(), user.moodTag());
        EXPECT_EQ(body.value("otherMood").toString(), other.moodTag());
        EXPECT_EQ(body.value("userEmotion").toString(), rawValue(user.dominantEmotion()));
        EXPECT_EQ(body.value("otherEmotion").toString(), "HAPPY");
        EXPECT_EQ(body.value("generateSummary"), QJsonValue(true));
        EXPECT_EQ(request.header("Authorization"), c.token ? "Bearer " + c.token->toUtf8() : QByteArray());
        // Characters as the user sees them: the waving hand with its skin tone counts once.
        EXPECT_TRUE(callsLog().contains("Post-call summary requested (42s, 34 chars)"));
        // Neither the transcript nor the summary goes to the log.
        for (const QString &line : callsLog())
            EXPECT_FALSE(line.contains("Hello Ana")) << line.toStdString();
        ASSERT_TRUE(waitUntil([&] {
            drainMainQueue();
            return notifications.shown.size() == 1;
        }));
        notifications.shown.clear();
        clock.advance(CallService::settleDelay + 3.0);
        drainMainQueue();
    }
}

TEST_F(PostCall, TheReplyDecidesWhatTheUserIsShown)
{
    struct Case {
        const char *name;
        FakeReply reply;
        int seconds;
        std::optional<QString> body; // the notification's; none: no notification
        bool summarised;
        // The start of the tab's status when the backend did not take the transcript (kept on this
        // machine).
        QString kept = {};
    } cases[] = {
        {"empty summary", FakeReply::json({{"summary", ""}}), 42, "Duration: 00:42", false},
        {"no summary", FakeReply::json({{"success", true}}), 42, "Duration: 00:42", false},
        {"summary not text", FakeReply::json({{"summary", 7}}), 42, "Duration: 00:42", false},
        {"summary", FakeReply::json({{"summary", "They agreed to meet."}}), 3725,
            "Duration: 1:02:05\nThey agreed to meet.", true},
        {"summary with an error status", FakeReply::json({{"summary", "Short call."}}, 500), 59, std::nullopt, false,
            "⏳ The call transcript with Ana is not saved yet: The backend could not take it (HTTP 500)"},
        // A reply the backend never gives: the transcript may have arrived, or not.
        {"not an object", FakeReply::json({}), 42, std::nullopt, false,
            "⚠️ The call transcript with Ana may not be saved: The backend's reply could not be read as a saved record "
            "(HTTP 200, not a JSON object)"},
        {"connection reset", FakeReply::json({{"summary", "lost"}}), 42, std::nullopt, false,
            "⚠️ The call transcript with Ana may not be saved: The backend's reply was lost"},
    };
    cases[5].reply.body = "[\"summary\"]";
    cases[6].reply.closeEarly = true;
    makeView();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        backend.peer().clearRequests();
        notifications.shown.clear();
        Logger::shared().clear();
        LiveFeedbackWindow::shared().clear();
        const QString widgetBefore = LiveFeedbackWindow::shared().summaryLabel()->text();
        backend.callTranscriptReply(c.reply);
        call("Ana");
        RellumoService::shared().appendTurn("Other", "Shall we meet on Monday?");
        // An hour's call in one step: stepping through it would queue every poll and feedback
        // round of the hour ahead of the post-call request.
        ASSERT_TRUE(clock.waitForExchanges());
        clock.stall(c.seconds);
        view->endCallClicked();
        // A dropped connection may be tried again by the HTTP client.
        ASSERT_TRUE(waitUntil([&] { return backend.callTranscripts().size() >= 1; }));
        // Leaving the room reloads the history once by itself (a saved summary's reload may come
        // before this looks).
        ASSERT_TRUE(waitUntil([&] { return historyRequests() >= 1; }));
        const int historyBefore = 1;
        if (c.body) {
            ASSERT_TRUE(waitUntil([&] {
                drainMainQueue();
                return notifications.shown.size() == 1;
            }));
        } else {
            ASSERT_TRUE(backend.peer().waitForExchanges(1, "/calls/transcript"));
            EXPECT_TRUE(notifications.shown.isEmpty());
        }
        if (c.body) {
            const UserNotifications::Request &shown = notifications.shown.first();
            EXPECT_EQ(shown.title, "📞 Call Ended — Ana");
            EXPECT_EQ(shown.body, *c.body);
            EXPECT_EQ(shown.categoryIdentifier, "POST_CALL_SUMMARY");
            EXPECT_TRUE(shown.sound);
            EXPECT_EQ(shown.userInfo, (QVariantMap{{"callerName", "Ana"}, {"callerId", "Ana"}}));
            EXPECT_TRUE(shown.identifier.startsWith("post-call-"));
        }
        if (c.summarised) {
            const QString summary = c.body->section('\n', 1);
            EXPECT_EQ(view->statusLabel->text(), "📋 Call summary saved");
            EXPECT_EQ(LiveFeedbackWindow::shared().summaryLabel()->text(), "📋 Call with Ana ended");
            EXPECT_EQ(LiveFeedbackWindow::shared().summaryLabel()->textFormat(), Qt::PlainText);
            EXPECT_EQ(LiveFeedbackWindow::shared().suggestionTexts(), QStringList{summary});
            EXPECT_TRUE(waitUntil([&] { return historyRequests() == historyBefore + 1; }));
            EXPECT_TRUE(callsLog().contains("Post-call summary received: " + summary));
        } else {
            ASSERT_TRUE(backend.peer().waitForExchanges(1, "/calls/transcript"));
            drainMainQueue();
            if (c.kept.isEmpty())
                EXPECT_EQ(view->statusLabel->text(), "Call ended (" + CallsView::formatDuration(c.seconds) + ")");
            else
                EXPECT_TRUE(view->statusLabel->text().startsWith(c.kept)) << view->statusLabel->text().toStdString();
            EXPECT_EQ(LiveFeedbackWindow::shared().summaryLabel()->text(), widgetBefore);
            EXPECT_EQ(historyRequests(), historyBefore);
        }
        // What the backend did not take stays on this machine, transcript and all.
        const QList<CallOutbox::Entry> kept = outbox.keptEntries();
        ASSERT_EQ(kept.size(), c.kept.isEmpty() ? 0 : 1);
        if (!kept.isEmpty()) {
            EXPECT_EQ(kept[0].path, "/calls/transcript");
            EXPECT_EQ(kept[0].body.value("transcript").toString(), "[Other] Shall we meet on Monday?");
        }
        const QRegularExpression failure("^Post-call summary request failed: .+");
        EXPECT_EQ(callsLog().indexOf(failure) >= 0, !c.kept.isEmpty());
        outbox.clear();
        clock.advance(CallService::settleDelay + 3.0);
        drainMainQueue();
    }
}

TEST_F(PostCall, ANotificationThatCannotBeShownIsLogged)
{
    makeView();
    notifications.failWith = "not allowed";
    view->sendPostCallNotification("Bo", 5, QString());
    drainMainQueue();
    EXPECT_TRUE(callsLog().contains("Post-call notification error: not allowed"));
}

TEST_F(PostCall, AnAnsweredCallNamesTheCallerAndItsIdForACallBack)
{
    makeView();
    answerAna();
    RellumoService::shared().appendTurn("Other", "Call me back later.");
    EXPECT_TRUE(clock.advanceSettled(20));
    view->endCallClicked();
    ASSERT_TRUE(waitUntil([&] {
        drainMainQueue();
        return notifications.shown.size() == 1;
    }));
    // The service forgot the call as it ended; the tab still knows whom it was with.
    const QJsonObject body = backend.callTranscripts().value(0).json();
    EXPECT_EQ(body.value("roomName").toString(), room);
    EXPECT_EQ(body.value("callerName").toString(), "Ana");
    EXPECT_EQ(notifications.shown.first().title, "📞 Call Ended — Ana");
    EXPECT_EQ(notifications.shown.first().userInfo,
        (QVariantMap{{"callerName", "Ana"}, {"callerId", "device_ana"}}));
}

TEST_F(PostCall, AnOutgoingCallNamesTheDialledIdForACallBack)
{
    makeView();
    call("device_bob");
    RellumoService::shared().appendTurn("You", "Bye now");
    clock.advance(8);
    view->endCallClicked();
    ASSERT_TRUE(waitUntil([&] {
        drainMainQueue();
        return notifications.shown.size() == 1;
    }));
    const QJsonObject body = backend.callTranscripts().value(0).json();
    EXPECT_EQ(body.value("roomName").toString(), "room-1");
    EXPECT_EQ(body.value("callerName").toString(), "device_bob");
    EXPECT_EQ(notifications.shown.first().userInfo.value("callerId"), QVariant("device_bob"));
}

// The status line says what keeps the call's records, as the outbox has it, and keeps saying it
// while they wait instead of turning to "Ready".
TEST_F(PostCall, TheStatusLineTellsWhatKeepsTheRecords)
{
    struct Case {
        const char *name;
        FakeReply end, transcript;
        QString status; // its start
    } cases[] = {
        {"refused, waiting for Try again", FakeReply::json({{"success", true}}),
            FakeReply::json({{"detail", "Not Found"}}, 404),
            "⚠️ The call transcript with Ana was not saved: The backend refused it (HTTP 404: Not Found)"},
        {"behind an end the backend could not take", FakeReply::json({{"detail", "maintenance"}}, 503),
            FakeReply::json({{"success", true}}),
            "⏳ The end of the call with Ana is not saved yet: The backend could not take it (HTTP 503: maintenance)"},
    };
    makeView();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        backend.callEndReply(c.end);
        backend.callTranscriptReply(c.transcript);
        call("Ana");
        RellumoService::shared().appendTurn("Other", "Shall we meet on Monday?");
        ASSERT_TRUE(clock.waitForExchanges());
        clock.stall(30);
        view->endCallClicked();
        ASSERT_TRUE(waitUntil([&] {
            drainMainQueue();
            return view->statusLabel->text().startsWith(c.status);
        })) << view->statusLabel->text().toStdString();
        // The line the tab shows a few seconds after a call still tells of the records.
        clock.advance(3.5);
        drainMainQueue();
        EXPECT_TRUE(view->statusLabel->text().startsWith("⏳") || view->statusLabel->text().startsWith("⚠️"))
            << view->statusLabel->text().toStdString();
        EXPECT_FALSE(outbox.keptEntries().isEmpty());
        outbox.clear();
        backend.callEndReply(FakeReply::json({{"success", true}}));
        clock.advance(CallService::settleDelay + 3.0);
        drainMainQueue();
    }
}

// The status line is a view of the outbox: a record kept there is told until the backend has it,
// then the line says it is saved and comes back to rest.
TEST_F(PostCall, TheStatusLineFollowsTheRecordsUntilTheBackendHasThem)
{
    makeView();
    backend.callTranscriptReply(FakeReply::json({{"detail", "maintenance"}}, 503));
    call("Ana");
    RellumoService::shared().appendTurn("Other", "Shall we meet on Monday?");
    ASSERT_TRUE(clock.waitForExchanges());
    clock.stall(30);
    view->endCallClicked();
    ASSERT_TRUE(backend.peer().waitForExchanges(1, "/calls/transcript"));
    // The moment after the call is over: the line tells of the record.
    clock.advance(3.5);
    ASSERT_TRUE(clock.waitForExchanges());
    drainMainQueue();
    EXPECT_TRUE(view->statusLabel->text().startsWith("⏳ The call transcript with Ana is not saved yet"))
        << view->statusLabel->text().toStdString();

    backend.callTranscriptReply(FakeReply::json({{"success", true}}));
    clock.advance(CallOutbox::retryInterval);
    ASSERT_TRUE(waitUntil([&] {
        drainMainQueue();
        return outbox.entries().isEmpty();
    }));
    EXPECT_EQ(view->statusLabel->text(), "✅ The call transcript with Ana is saved");
    clock.advance(3.5);
    drainMainQueue();
    EXPECT_EQ(view->statusLabel->text(), "Ready to make calls");
}

// The backend hangs on the end of a call: "Ready" while it is on its way, then, once its reply is
// taken for lost, the line says it may not be saved, whatever the tab was doing meanwhile.
TEST_F(PostCall, ARecordLostWhileTheTabRestsIsToldOnItsLine)
{
    makeView();
    FakeReply hanging = FakeReply::json({{"success", true}});
    hanging.delay = -1;
    backend.callEndReply(hanging);
    call("Ana");
    ASSERT_TRUE(clock.waitForExchanges());
    view->endCallClicked();
    ASSERT_TRUE(backend.peer().waitForRequests(1, "/calls/end"));
    EXPECT_TRUE(clock.advanceOnceStarted(3.5));
    drainMainQueue();
    EXPECT_EQ(view->statusLabel->text(), "Ready to make calls");
    EXPECT_TRUE(clock.advanceOnceStarted(CallService::postTimeout));
    ASSERT_TRUE(waitUntil([&] {
        drainMainQueue();
        return !outbox.keptEntries().isEmpty();
    }));
    EXPECT_TRUE(view->statusLabel->text().startsWith("⚠️ The end of the call with Ana may not be saved"))
        << view->statusLabel->text().toStdString();
}

// A tab made after a restart tells at once of the records an earlier run left, whether the outbox
// read its file before the tab was made or after.
TEST_F(PostCall, ATabMadeAfterARestartTellsOfTheRecordsAnEarlierRunLeft)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("Calls/pending-call-records.json");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
    const auto entry = [](const char *id, const char *route, const char *state) {
        return QJsonObject{{"id", id}, {"path", route}, {"body", QJsonObject{{"roomName", "room-g"}}},
            {"callerName", "Grace"}, {"timeout", 60}, {"state", state}, {"reason", "The backend refused it"}};
    };
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(
        QJsonDocument(QJsonArray{entry("a", "/calls/end", "refused"), entry("b", "/calls/transcript", "unconfirmed")})
            .toJson());
    file.close();
    for (bool readFirst : {true, false}) {
        SCOPED_TRACE(readFirst ? "read before the tab" : "read after the tab");
        CallOutbox earlier(path);
        if (readFirst) {
            earlier.waitIdle();
            drainMainQueue();
            ASSERT_EQ(earlier.keptEntries().size(), 2);
        }
        records = &earlier;
        CallsAssistRig::makeView();
        ASSERT_TRUE(waitUntil([&] {
            drainMainQueue();
            return earlier.keptEntries().size() == 2;
        }));
        EXPECT_TRUE(view->statusLabel->text().startsWith("⚠️ The end of the call with Grace was not saved"))
            << view->statusLabel->text().toStdString();
        EXPECT_TRUE(view->statusLabel->text().endsWith("(and 1 more call records)"))
            << view->statusLabel->text().toStdString();
        view.reset();
        presence.reset();
        service.reset();
        records = nullptr;
    }
}
