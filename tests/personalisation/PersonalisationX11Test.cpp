// The Modes and Personality tabs in the main window on the desktop: a saved prompt reaches the next
// voice request, and the spoken test runs, uploads and ends on the result page.
#include "core/CapturedContext.h"
#include "core/UserDefaults.h"
#include "core/UserPreferences.h"
#include "design/HoverButton.h"
#include "mainwindow/MainWindowController.h"
#include "mainwindow/pages/ModesPage.h"
#include "mainwindow/pages/PersonalityPage.h"
#include "personalisation/ModesView.h"
#include "personalisation/PersonalityIntroView.h"
#include "personalisation/PersonalityResultView.h"
#include "personalisation/PersonalityTestView.h"
#include "support/FakeAgent.h"
#include "support/FakeAudioInputs.h"
#include "support/FakeBackend.h"
#include "support/FakeCalendarStore.h"
#include "support/FakeKeyStore.h"
#include "support/TestUtil.h"
#include "support/WindowPictures.h"
#include "voice/TranscriptionService.h"

#include <QFile>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <atomic>

namespace {

// Sends a real press and release, so the click passes through the button's own handling and a
// disabled button does not react.
void clickCentre(QWidget *w)
{
    QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
}

} // namespace

TEST(PersonalisationX11, ASavedModePromptGoesWithTheNextVoiceRequest)
{
    UserDefaults defaults;
    UserDefaults::setStandard(&defaults);
    FakeKeyStore keys;
    FakeAgent agent;
    FakeBackend backend;
    {
        // The inner block makes the window go away before the defaults are uninstalled at the end
        // of the test.
        FakeCalendar calendar;
        MainWindowController window{calendar.service};
        window.setup();
        window.window->resize(1200, 800);
        window.window->show();
        window.switchToView("Modes");
        // The tab's view can still be null right after the switch, so the poll checks that it
        // exists before asking whether it is visible.
        ASSERT_TRUE(waitUntil([&] { return window.viewForTab("Modes") && window.viewForTab("Modes")->isVisible(); }));
        auto *modes = qobject_cast<ModesView *>(window.page<ModesPage>()->modesView.data());
        ASSERT_TRUE(modes);
        QPlainTextEdit *editor = modes->modeTextViews.value("chat");
        ASSERT_TRUE(editor);
        editor->setFocus();
        // Ctrl+A selects the built-in prompt, and the first typed letter replaces it. Without this
        // the new words would be added to the old text.
        QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(editor, "Reply like a ship's captain.");
        auto *save = modes->findChild<QPushButton *>("chat");
        ASSERT_TRUE(save);
        clickCentre(save);
        // Read straight after the click with no wait, so saving must be finished when the click
        // returns.
        EXPECT_EQ(UserPreferences::shared().customPrompts().value("chat"), "Reply like a ship's captain.");
        drainMainQueue();
        screenshot(window.window, "personalisation-modes");

        // One closing event is the agent's whole stream, enough for the request to come to an end.
        agent.streamEvents({QJsonObject{{"type", "done"}, {"processed_text", "Aye"}}});
        TranscriptionService service;
        // The body is built after the save, and the saved prompt has to be found in what is sent
        // further down.
        const QJsonObject body = service.buildStaticRequestBody("chat", CapturedContext{});
        // The callback sets this flag through a reference while the test polls it.
        std::atomic<bool> done = false;
        service.processTranscriptStreamingFast("hello there", std::nullopt, std::nullopt, {}, "chat", CapturedContext{},
                                               body, service.buildStreamRequest(std::nullopt), {},
                                               [&](const TranscriptionService::Outcome &) { done = true; });
        // Home's background caches ask the agent too: find the voice request by its transcript.
        auto voiceRequest = [&] {
            for (const CapturedRequest &r : agent.streamRequests())
                if (r.json().value("transcript") == QJsonValue("hello there"))
                    return r.json();
            return QJsonObject();
        };
        // The lambda gives an empty object until the request with this transcript has arrived.
        ASSERT_TRUE(waitUntil([&] { return !voiceRequest().isEmpty(); }));
        const QJsonObject sent = voiceRequest();
        EXPECT_EQ(sent.value("custom_prompts").toObject().value("chat").toString(), "Reply like a ship's captain.");
        // Waits for the outcome because the callback refers to a local variable. The result is not
        // checked, as the test is about the request and not the reply.
        waitUntil([&] { return done.load(); });
    }
    UserDefaults::setStandard(nullptr);
}

TEST(PersonalisationX11, ThePersonalityTabRunsTheSpokenTestAndShowsTheResult)
{
    UserDefaults defaults;
    UserDefaults::setStandard(&defaults);
    FakeKeyStore keys;
    FakeBackend backend;
    FakeAudioInputs inputs;
    // Set before the window exists, so the answer is ready when the recording is uploaded.
    backend.personalityTestReply(FakeReply::json({{"success", true}, {"personality", "Curious and quick."}}));
    {
        FakeCalendar calendar;
        MainWindowController window{calendar.service};
        window.setup();
        window.window->resize(1200, 800);
        window.window->show();
        window.switchToView("Personality");
        auto *page = window.page<PersonalityPage>();
        // One member holds the introduction at first and the result later, so the cast tells which
        // of the two is on the page.
        ASSERT_TRUE(waitUntil([&] { return qobject_cast<PersonalityIntroView *>(page->personalityResultView.data()); }));
        clickCentre(qobject_cast<PersonalityIntroView *>(page->personalityResultView.data())->startButton);
        ASSERT_TRUE(waitUntil([&] { return page->personalityTestView && page->personalityTestView->isVisible(); }));
        PersonalityTestView *test = page->personalityTestView;

        clickCentre(test->recordButton);
        // Recording need not have begun when the click returns, and sound must not be fed before
        // it has.
        ASSERT_TRUE(waitUntil([&] { return test->isRecording(); }));
        inputs.feedConstant(0.3f, 4800);
        // Sets a level by hand so that the picture shows a waveform.
        test->updateWaveform(0.5f);
        screenshot(window.window, "personalisation-test-recording");
        // The same button ends the recording, which becomes the first answer.
        clickCentre(test->recordButton);
        ASSERT_TRUE(waitUntil([&] { return test->answers().size() == 1; }));
        // The path is noted now, so the test can check later that the file has been removed.
        const QString file = *test->answers().first().audioURL;
        // The skips must wait for the second question, index 1, or the first would fall on the
        // question just answered.
        ASSERT_TRUE(waitUntil([&] { return test->currentQuestionIndex() == 1; }));
        // Skips indexes 1 to 4. With the recorded answer that makes five questions, and the last
        // skip ends the test.
        for (int q = 1; q < 5; ++q)
            clickCentre(test->skipButton);

        ASSERT_TRUE(waitUntil([&] { return qobject_cast<PersonalityResultView *>(page->personalityResultView.data()); }));
        auto *result = qobject_cast<PersonalityResultView *>(page->personalityResultView.data());
        EXPECT_EQ(result->profileText->toPlainText(), "Curious and quick.");
        const auto uploads = backend.requestsUnder("/personality-test");
        // The five questions lead to one upload, not one for each answer.
        ASSERT_EQ(uploads.size(), 1);
        ASSERT_TRUE(uploads.first().part("audio_1"));
        // The four skipped questions are not counted as audio.
        EXPECT_EQ(uploads.first().part("audio_count")->content, "1");
        // The recording must not stay on disk once the result is shown.
        EXPECT_FALSE(QFile::exists(file));
        drainMainQueue();
        screenshot(window.window, "personalisation-result");
    }
    // The window is gone by now, and the local defaults are about to follow.
    UserDefaults::setStandard(nullptr);
}
