// The running program on a private desktop session answering into a GTK 3 text view: where a
// second answer lands when the first is still landing or never comes, and what the user is told
// when the assistant's answer breaks off. Every peer is faked on loopback.
#include "support/AnswerSession.h"
#include "support/AtspiFind.h"
#include "support/Gate.h"
#include "support/SpokenAnswerFixture.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QThread>

#include <atomic>
#include <memory>

namespace {

// The program with a focused GTK text view in front; the agent answers the voice requests with
// `replies` in turn (the connection warm-up gets an empty stream).
class VoiceAnswers : public SpokenAnswerFixture {
protected:
    // The main window's status line, found once while it reads ready; after that only its name is
    // read, which keeps up with a status shown for three seconds even on a loaded machine, where
    // one walk of the program's whole tree can take longer than that.
    AtspiAccessible *statusLine = nullptr;
    // The names changed from then on, each read as the change was heard: the change itself carries
    // no text, and the event loop hears it while the test waits for anything else.
    std::unique_ptr<atspifind::EventLog> nameChanges;

    void start(const QList<FakeReply> &replies)
    {
        ASSERT_NO_FATAL_FAILURE(startProgram(replies));
        statusLine = atspifind::waitFor(
            rig->appPid(),
            [](AtspiAccessible *a) {
                return atspifind::nameOf(a).contains(QString::fromUtf8("Ready — Hold")) && atspifind::roleOf(a) == "label";
            },
            EndToEndRig::scaled(20000));
        ASSERT_NE(statusLine, nullptr) << "no status line reads ready\n" << rig->diagnostics().toStdString();
        nameChanges = std::make_unique<atspifind::EventLog>(QStringList{QStringLiteral("object:property-change:accessible-name")});
        ASSERT_NO_FATAL_FAILURE(startField());
    }

    void TearDown() override
    {
        if (statusLine)
            g_object_unref(statusLine);
        if (rig) {
            EXPECT_EQ(rig->quitApp(), 0) << rig->diagnostics().toStdString();
        }
    }


    // What the program told the user, one status line a line.
    QString outcomes()
    {
        QStringList lines;
        for (const QString &line : rig->appLog().split(u'\n'))
            if (line.startsWith(QString::fromUtf8("📣 ")))
                lines << line;
        return lines.join(u'\n');
    }

    // The main window's status line shows exactly this text, now or when it changed to it after the
    // `since`-th name change heard: a status shows for three seconds, which a test waiting for the
    // field on a busy machine may let pass before it looks at the line.
    bool shows(const QString &text, int timeoutMs = 20000, qsizetype since = 0)
    {
        const auto toText = [&](const atspifind::EventLog::Heard &h) { return h.role == "label" && h.name == text; };
        QElapsedTimer t;
        t.start();
        for (;;) {
            if (nameChanges->waitFor(toText, 50, since) || atspifind::nameOf(statusLine) == text)
                return true;
            if (t.elapsed() > EndToEndRig::scaled(timeoutMs))
                return false;
        }
    }
};

} // namespace

// The second press goes down while the first answer is still being typed and is released after it
// landed: the second answer stands after the whole first one, not at the caret of its key-down.
TEST_F(VoiceAnswers, ASecondPressDuringAFloodLandsAfterTheWholeFirstAnswer)
{
    // 5,000 one-character chunks, written 100 at a time, so the first answer lands over a second
    // or more.
    QString first;
    QList<QByteArray> writes;
    QList<QJsonObject> events{{{"mode", "dictation"}}};
    for (int i = 0; i < 5000; ++i) {
        const QString c(QChar(char16_t(u'a' + i % 26)));
        first += c;
        events << QJsonObject{{"chunk", c}};
        if (events.size() == 100) {
            writes << FakeAgent::eventStream(events);
            events.clear();
        }
    }
    writes << FakeAgent::eventStream(events);
    FakeReply flood = FakeReply::events(writes);
    flood.chunkInterval = 0.03;
    const QString second = QStringLiteral(" SECOND ANSWER.");
    FakeReply answer = FakeReply::events({FakeAgent::eventStream({{{"mode", "dictation"}}, {{"chunk", second}}})});
    ASSERT_NO_FATAL_FAILURE(start({flood, answer}));

    ASSERT_NO_FATAL_FAILURE(press());
    ASSERT_TRUE(waitUntil([&] { return !fieldText().isEmpty(); }, EndToEndRig::scaled(20000)))
        << rig->diagnostics().toStdString();
    rig->trigger(true); // the second press, while the first answer lands
    const QString atKeyDown = fieldText();
    EXPECT_NE(atKeyDown, first) << "the first answer had landed before the second key-down";
    ASSERT_TRUE(waitUntil([&] { return rig->isOverlayVisible(); }, EndToEndRig::scaled(5000)));
    // Held until the first answer is whole in the field and its request has ended.
    ASSERT_TRUE(rig->waitForFieldText(first, 60000)) << rig->diagnostics().right(20000).toStdString();
    // The first request's outcome is printed once it has ended.
    ASSERT_TRUE(waitUntil([&] { return rig->appLog().contains(QString::fromUtf8("📣 ")); }, EndToEndRig::scaled(20000)))
        << rig->diagnostics().right(20000).toStdString();
    // The press under way keeps the status line; only what the line says from the release on tells
    // the second request's outcome.
    const QString done = QStringLiteral("✅ Done! Ready for next");
    const qsizetype beforeRelease = nameChanges->heard().size();
    ASSERT_TRUE(rig->playIntoMicrophone(speech));
    rig->trigger(false);

    EXPECT_TRUE(rig->waitForFieldText(first + second)) << "the field holds: " << fieldText().right(200).toStdString()
                                                       << "\n" << rig->diagnostics().right(20000).toStdString();
    EXPECT_EQ(voiceRequests->load(), 2);
    EXPECT_TRUE(shows(done, 20000, beforeRelease)) << outcomes().toStdString();
}

// The agent accepts the first request and never answers it. The second press's answer lands at once,
// long before the first one's 120 s time-out, and the first stays listed as processing.
TEST_F(VoiceAnswers, AHungRequestDoesNotHoldUpTheNextAnswer)
{
    const QString answer = QStringLiteral("Second answer, typed at once.");
    ASSERT_NO_FATAL_FAILURE(start({FakeReply::hung(),
        FakeReply::events({FakeAgent::eventStream({{{"mode", "dictation"}}, {{"chunk", answer}}})})}));

    ASSERT_NO_FATAL_FAILURE(press());
    ASSERT_TRUE(waitUntil([&] { return voiceRequests->load() == 1; }, EndToEndRig::scaled(20000)))
        << rig->diagnostics().toStdString();
    ASSERT_NO_FATAL_FAILURE(press());
    // Well within the hung stream's time-out, even with the waits scaled for a busy machine.
    ASSERT_TRUE(rig->waitForFieldText(answer, 30000)) << rig->diagnostics().right(20000).toStdString();
    EXPECT_EQ(voiceRequests->load(), 2);
    EXPECT_TRUE(shows(QStringLiteral("✅ Done! 1 stream active"))) << rig->diagnostics().right(20000).toStdString();
    // Nothing else was typed: the hung request has no text.
    for (const EndToEndRig::Change &c : rig->fieldChanges())
        EXPECT_TRUE(answer.startsWith(c.text)) << c.text.toStdString();
}

// The agent sends the start of an event and ends its reply: the request fails, the status line
// names the assistant and the reason, and the request never reads "Done".
TEST_F(VoiceAnswers, AnAnswerThatBrokeOffReadsFailed)
{
    ASSERT_NO_FATAL_FAILURE(start({FakeReply::events(
        {FakeAgent::eventStream({{{"mode", "dictation"}}}), QByteArray("data: {\"chunk\": \"Hel")})}));
    ASSERT_NO_FATAL_FAILURE(press());
    EXPECT_TRUE(shows(QStringLiteral("❌ The assistant's answer broke off: connection closed")))
        << rig->diagnostics().right(20000).toStdString();
    // The request's pill read failed.
    EXPECT_TRUE(waitUntil([&] { return rig->appLog().contains(" - Failed (status: Failed)"); }, EndToEndRig::scaled(5000)))
        << rig->appLog().right(20000).toStdString();
    const QString log = rig->appLog();
    EXPECT_FALSE(log.contains(" - Done (")) << log.right(20000).toStdString();
    EXPECT_TRUE(fieldText().isEmpty()) << fieldText().toStdString();
    EXPECT_EQ(voiceRequests->load(), 1);
}

// The user presses the pill's Stop before a command's tags have come: none of them is carried out
// (no typed text, no copy over the user's clipboard), the status line says Stopped at the press,
// and nothing the stopped reply does afterwards says otherwise.
TEST_F(VoiceAnswers, AStopBeforeACommandsTagsCarriesOutNothingAndTheLineSaysSoAtOnce)
{
    auto rest = std::make_shared<Gate>();
    FakeReply command = FakeReply::events({FakeAgent::eventStream({{{"mode", "command"}}, {{"chunk", "Sure. "}}}),
        FakeAgent::eventStream({{{"chunk",
            R"([ACTION:type_text text="AFTER-STOP-TYPED"] [ACTION:clipboard text="AFTER-STOP-COPIED"])"}}})});
    command.beforeWrite = [rest](qsizetype write) {
        if (write > 0)
            rest->wait(std::chrono::seconds(120));
    };
    ASSERT_NO_FATAL_FAILURE(start({command}));
    const QString userCopy = QStringLiteral("USERCLIP-97");
    answersession::setClipboard(userCopy);

    ASSERT_NO_FATAL_FAILURE(press());
    atspifind::Found stop{
        atspifind::waitFor(rig->appPid(), atspifind::named(QStringLiteral("Stop")), EndToEndRig::scaled(20000))};
    ASSERT_TRUE(stop.element) << rig->diagnostics().right(20000).toStdString();
    const qsizetype atTheStop = nameChanges->heard().size();
    ASSERT_TRUE(atspifind::doAction(stop.element, QStringLiteral("Press")));
    // The line the program gives the Stop (it prints every line it gives an answer), while the
    // rest of the reply is still held back.
    const auto toldStopped = [&](int times) {
        return outcomes().count(QString::fromUtf8("📣 🛑 ")) >= times && outcomes().count("Stopped") >= times;
    };
    EXPECT_TRUE(waitUntil([&] { return toldStopped(1); }, EndToEndRig::scaled(10000))) << outcomes().toStdString();
    rest->open();
    // And once the stopped reply has ended.
    ASSERT_TRUE(waitUntil([&] { return toldStopped(2); }, EndToEndRig::scaled(30000)))
        << rig->appLog().right(20000).toStdString();
    EXPECT_EQ(outcomes().count(QString::fromUtf8("📣 ")), 2) << outcomes().toStdString();
    // Longer than a typed text or a copy takes to land.
    QThread::msleep(EndToEndRig::scaled(3000));
    EXPECT_FALSE(fieldText().contains("AFTER-STOP")) << fieldText().toStdString();
    EXPECT_EQ(answersession::clipboardText(), userCopy);
    for (const atspifind::EventLog::Heard &h : nameChanges->heard().mid(atTheStop)) {
        if (h.role != "label")
            continue;
        for (const char *otherwise : {"📝", "executed", "Carrying out", "Done"})
            EXPECT_FALSE(h.name.contains(QString::fromUtf8(otherwise))) << h.name.toStdString();
    }
}
