/*
 * These tests check how the prompt editor and the view that opens it share state: which prompt an
 * editor shows, what Save, Cancel and Escape do to the stored prompts, and how a running capture
 * limits editing. Prompts and the chosen use case are kept in a UserDefaults object owned by the
 * fixture, so each test starts with its own store. Closing an editor finishes on the main queue,
 * so tests drain it before they check that the editor has gone. The last two tests look at sizes,
 * pictures and placement.
 */
#include "core/UserDefaults.h"
#include "core/UserPreferences.h"
#include "design/DesignColors.h"
#include "incall/RellumoAudioEngine.h"
#include "incall/RellumoChatView.h"
#include "incall/RellumoPromptEditor.h"
#include "incall/RellumoSessionManager.h"
#include "incall/RellumoView.h"
#include "support/FakeAlerts.h"
#include "support/FakeAudioInputs.h"
#include "support/FakeBackend.h"
#include "support/FakeCompanionPanel.h"
#include "support/FakeScheduler.h"
#include "support/FakeSystemAudioCapture.h"
#include "support/TestUtil.h"

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include <functional>

#include <gtest/gtest.h>

namespace {

// The fakes are declared before the engine and so exist by the time it is built. The view comes
// last, since it is given the engine.
class RellumoPromptEditorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Has to come before the view is made, so that whatever the view reads at its start comes
        // from the test's own store.
        UserDefaults::setStandard(&defaults);
        view = std::make_unique<RellumoView>(engine);
    }
    void TearDown() override
    {
        // The order matters: the view goes first, then work it may have left on the queue runs
        // while the test's defaults are still installed, and then they are taken out.
        view.reset();
        drainMainQueue();
        UserDefaults::setStandard(nullptr);
    }
    // Gives an empty string both for a key that isn't there and for an empty prompt.
    // hasStoredPrompts tells whether anything was written at all.
    QString stored(const QString &key) { return UserPreferences::shared().rellumoPrompts().value(key); }
    bool hasStoredPrompts() { return defaults.contains(UserPreferences::rellumoPromptsKey); }

    UserDefaults defaults;
    FakeScheduler clock;
    FakeBackend backend;
    FakeAlerts alerts;
    FakeAudioInputs mics;
    FakeSystemAudioCapture system;
    std::shared_ptr<RellumoAudioEngine> engine = std::make_shared<RellumoAudioEngine>();
    std::unique_ptr<RellumoView> view;
};

TEST_F(RellumoPromptEditorTest, AlertDuringCaptureOpensNothing)
{
    view->startCapture();
    // Capture doesn't have to be running when startCapture returns, so the test waits before it
    // tries to edit.
    ASSERT_TRUE(waitUntil([&] { return view->isCapturing(); }));
    view->editPromptClicked();
    ASSERT_EQ(alerts.shown.size(), 1);
    EXPECT_EQ(alerts.shown.first().title, "Cannot Edit Prompt During Active Session");
    EXPECT_EQ(alerts.shown.first().text, "Please stop the current capture session before editing the prompt.");
    EXPECT_FALSE(view->lastPromptEditor());
    view->stopCapture();
}

TEST_F(RellumoPromptEditorTest, StoredEmptyPromptShowsTheDefault)
{
    // An empty stored prompt counts as none when the editor opens: it shows the default for
    // sales_call, the use case the view starts with.
    UserPreferences::shared().setRellumoPrompts({{"sales_call", ""}});
    view->editPromptClicked();
    RellumoPromptEditor *editor = view->lastPromptEditor();
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->windowTitle(), "Edit Rellumo Prompt");
    EXPECT_EQ(editor->size(), QSize(750, 550));
    EXPECT_EQ(editor->textView()->toPlainText(), UserPreferences::defaultRellumoPrompts().value("sales_call"));
    EXPECT_EQ(editor->descriptionLabel()->text(),
              "This prompt guides the AI assistant during sales calls. Customize it to match your needs.");
    editor->close();
}

TEST_F(RellumoPromptEditorTest, SwitchingDiscardsEditsAndCancelStoresNothing)
{
    RellumoPromptEditor *editor = view->showPromptEditor();
    editor->textView()->setPlainText("my sales edit");
    // Index 1 is the meeting use case. Switching loads that prompt and drops the unsaved sales
    // text without storing it.
    editor->modeSelectorChanged(1);
    EXPECT_EQ(editor->selectedUseCase(), RLRellumoUseCase::meeting);
    EXPECT_EQ(editor->textView()->toPlainText(), UserPreferences::defaultRellumoPrompts().value("meeting"));
    EXPECT_TRUE(editor->descriptionLabel()->text().contains("during meetings."));
    // Reset changes the text in the editor alone; with the cancel after it, still nothing has been
    // written.
    editor->resetPrompt();
    editor->cancelPromptEdit();
    drainMainQueue();
    EXPECT_FALSE(hasStoredPrompts());
    EXPECT_EQ(view->rellumoUseCase(), RLRellumoUseCase::salesCall);
}

// Escape closes the editor as Cancel does, from whichever of its controls has the keys: the edit
// is not stored and the use case stays.
TEST_F(RellumoPromptEditorTest, EscapeClosesItFromEachOfItsControls)
{
    // The controls belong to an editor that is made anew in each round, so the table holds
    // functions that find them instead of pointers.
    const struct {
        const char *control;
        std::function<QWidget *(RellumoPromptEditor *)> find;
    } cases[] = {
        {"prompt", [](RellumoPromptEditor *e) -> QWidget * { return e->textView(); }},
        {"use case", [](RellumoPromptEditor *e) -> QWidget * { return e->modePopUp(); }},
        {"Save", [](RellumoPromptEditor *e) -> QWidget * {
             for (QPushButton *b : e->findChildren<QPushButton *>())
                 if (b->text() == QLatin1String("Save"))
                     return b;
             // The assertion on the control stops the test here if no button reads "Save".
             return nullptr;
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.control);
        // QPointer turns null when the editor is deleted, so the check after the drain sees that
        // it is gone and not just hidden.
        QPointer<RellumoPromptEditor> editor = view->showPromptEditor();
        // Another use case and changed text give Escape something to lose; without them, storing
        // nothing would prove little.
        editor->modeSelectorChanged(1);
        editor->textView()->setPlainText("an edit");
        QWidget *control = c.find(editor);
        ASSERT_TRUE(control);
        QTest::keyClick(control, Qt::Key_Escape);
        drainMainQueue();
        EXPECT_FALSE(editor) << "still open";
        EXPECT_FALSE(hasStoredPrompts());
        EXPECT_EQ(view->rellumoUseCase(), RLRellumoUseCase::salesCall);
    }
}

// Saving does two things: it stores the text under the editor's use case and makes that use case
// the view's own. The session manager, the mode button, the status line and the stored setting
// must all follow.
TEST_F(RellumoPromptEditorTest, SaveOfMeetingSwitchesTheScreen)
{
    RellumoPromptEditor *editor = view->showPromptEditor();
    editor->modeSelectorChanged(1);
    editor->textView()->setPlainText("Meeting notes please");
    editor->savePrompt();
    drainMainQueue();
    EXPECT_EQ(stored("meeting"), "Meeting notes please");
    EXPECT_EQ(view->rellumoUseCase(), RLRellumoUseCase::meeting);
    EXPECT_EQ(view->sessionManager().useCase(), RLRellumoUseCase::meeting);
    EXPECT_EQ(view->modeSelectorButton()->text(), "📝 Meeting");
    EXPECT_EQ(view->statusText(), "Mode: Meeting");
    EXPECT_EQ(defaults.stringForKey(RellumoView::useCaseKey), "meeting");
    EXPECT_FALSE(view->lastPromptEditor());

    // An empty save is stored as it is; the editor shows the default again.
    RellumoPromptEditor *second = view->showPromptEditor();
    // This editor opens on meeting, the use case the save above switched to.
    second->textView()->clear();
    second->savePrompt();
    // The key held text a moment ago, so an empty result shows that the old prompt is gone.
    EXPECT_EQ(stored("meeting"), "");
    EXPECT_EQ(view->showPromptEditor()->textView()->toPlainText(),
              UserPreferences::defaultRellumoPrompts().value("meeting"));
}

// An editor opened before the capture stays open during it, but can no longer change its use case.
// Saving still works, with the use case chosen beforehand.
TEST_F(RellumoPromptEditorTest, SnapBackDuringCaptureAndEditorsKeepTheirOwnState)
{
    RellumoPromptEditor *first = view->showPromptEditor();
    RellumoPromptEditor *second = view->showPromptEditor();
    // Done before the capture starts, while switching is still allowed. It must not move the first
    // editor, which shows that the selection belongs to the editor and not to the view.
    second->modeSelectorChanged(1);
    EXPECT_EQ(first->selectedUseCase(), RLRellumoUseCase::salesCall);
    view->startCapture();
    ASSERT_TRUE(waitUntil([&] { return view->isCapturing(); }));
    // Moves the box as a user would, then calls the handler with the new index. During capture the
    // box has to return to 0 so that it agrees with the unchanged use case.
    first->modePopUp()->setCurrentIndex(1);
    first->modeSelectorChanged(1);
    EXPECT_EQ(first->modePopUp()->currentIndex(), 0);
    EXPECT_EQ(first->selectedUseCase(), RLRellumoUseCase::salesCall);
    second->savePrompt(); // still stores and switches
    EXPECT_EQ(view->rellumoUseCase(), RLRellumoUseCase::meeting);
    view->stopCapture();
    first->close();
}

TEST_F(RellumoPromptEditorTest, Pictures)
{
    const QString dir = qEnvironmentVariable("QUOVELL_SCREENSHOT_DIR");
    auto panel = std::make_shared<FakeCompanionPanel>();
    view->resize(1100, 700);
    auto *companion = new QLabel("AI Companion");
    view->setCompanionContent(companion);
    RellumoChatView *chat = view->chatView();
    view->show();
    chat->addSystemNotice("[Microphone started]");
    // A fixed date and time keep the pictures from changing with the hour of the run.
    const QDateTime t(QDate(2026, 1, 5), QTime(9, 0));
    chat->addMessage({"a", t, "Hi, thanks for joining. Shall we look at the Q3 numbers first?", RLAudioChannel::system,
                      "S1 2.1s GENDER_FEMALE EMOTION_HAPPY [QUESTION]", 1, false});
    chat->addMessage({"b", t.addSecs(4), "Sure, the pipeline grew 12% over last quarter.", RLAudioChannel::microphone,
                      "S1 1.8s MALE NEUTRAL", 1, false});
    chat->addMessage({"c", t.addSecs(9), "That is great — what about churn?", RLAudioChannel::system, "", 1, false});
    drainMainQueue();
    const QImage tab = view->grab().toImage();
    // grab() returns device pixels: at a ratio of 2 the 1100 by 700 view gives an image of 2200 by
    // 1400.
    EXPECT_EQ(tab.size(), QSize(1100, 700) * view->devicePixelRatio());
    // The companion column and the profile card form a 300-wide right column, the card tall enough
    // for both profile rings and their captions.
    EXPECT_EQ(view->companionColumn()->width(), 300);
    EXPECT_EQ(view->profileCard()->height(), 190);
    // With 300 of the 1100 taken by the right column, at most 800 are left for the chat.
    EXPECT_GT(view->chatView()->width(), 700);
    RellumoPromptEditor *editor = view->showPromptEditor();
    drainMainQueue();
    const QImage editorImage = editor->grab().toImage();
    // Files are written when the variable names a folder that exists or can be made; the size
    // checks above run either way.
    if (!dir.isEmpty() && QDir().mkpath(dir)) {
        tab.save(dir + "/rellumo-tab.png");
        editorImage.save(dir + "/rellumo-prompt-editor.png");
    }
    editor->close();
}

} // namespace

TEST_F(RellumoPromptEditorTest, OpensInTheMiddleOfTheScreensFreeArea)
{
    // The tab sits far from the middle: the editor is still centred on the screen.
    view->move(0, 0);
    view->resize(900, 600);
    view->show();
    RellumoPromptEditor *editor = view->showPromptEditor();
    ASSERT_TRUE(editor);
    ASSERT_TRUE(waitUntil([&] { return editor->isVisible(); }));
    // The available area leaves out space that the desktop keeps for itself, such as a task bar,
    // so its middle can differ from that of the whole screen.
    const QRect free = editor->screen()->availableGeometry();
    const QPoint middle = editor->geometry().center();
    // One pixel of slack, because QRect::center rounds to whole pixels: a width of 750 from 0
    // covers 0 to 749, and its centre is given as 374, not 374.5.
    EXPECT_LE(std::abs(middle.x() - free.center().x()), 1) << middle.x() << " vs " << free.center().x();
    EXPECT_LE(std::abs(middle.y() - free.center().y()), 1) << middle.y() << " vs " << free.center().y();
    EXPECT_TRUE(free.contains(editor->geometry()));
    editor->close();
}
