#include "core/UserDefaults.h"
#include "core/UserPreferences.h"
#include "design/DesignColors.h"
#include "design/FlippedView.h"
#include "personalisation/ModesView.h"
#include "platform/GeminiKeyManager.h"
#include "support/FakeAgent.h"
#include "support/FakeAlerts.h"
#include "support/FakeClipboard.h"
#include "support/FakeKeyStore.h"
#include "support/FakeScheduler.h"
#include "support/Gate.h"
#include "support/LayoutCheck.h"
#include "support/TabWalk.h"
#include "support/TestUtil.h"

#include <QApplication>
#include <QDir>
#include <QFontMetricsF>
#include <QGraphicsOpacityEffect>
#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSlider>
#include <QTextCursor>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace {

// Holds one view and the surroundings it reads from. The destructor deletes the view first, while
// the defaults are still installed. Qt takes a deleted child off its parent's list, so the window
// does not delete it a second time.
struct ModesRig {
    UserDefaults defaults;
    FakeAlerts alerts;
    FakeClipboard clipboard;
    // Tests push this clock forward by hand, so the 1.5 s of a toast cost no real waiting.
    std::shared_ptr<FakeScheduler> clock = std::make_shared<FakeScheduler>();
    QWidget window;
    ModesView *view = nullptr;

    ModesRig()
    {
        // The defaults must be in place before the view exists, because rebuild fills the cards
        // from the stored preferences.
        UserDefaults::setStandard(&defaults);
        window.resize(1000, 800);
        view = new ModesView(&window);
        view->resize(1000, 800);
        // The view has its size by now, and the cards are laid out for that size.
        view->rebuild();
    }
    ~ModesRig()
    {
        delete view;
        Scheduler::setShared(nullptr);
        UserDefaults::setStandard(nullptr);
    }
    QPushButton *button(const QString &name) const { return view->findChild<QPushButton *>(name); }
    // Voice modes are keyed by their bare id, in-call modes by the id with a prefix, as in
    // rellumo_meeting. An unknown key gives null.
    QPlainTextEdit *editor(const QString &key) const { return view->modeTextViews.value(key); }
    QSlider *slider(const QString &mode) const { return view->modeSliders.value(mode); }
    // Takes the bare id for both kinds of mode, so sales_call and not rellumo_sales_call. A
    // missing card also gives false, so a false result alone does not prove that the card is
    // there.
    bool hasBadge(const QString &id) const
    {
        auto *card = view->findChild<QWidget *>("card_" + id);
        return card && card->findChild<QLabel *>("customBadge");
    }
    // The Save button's object name is the same key as its editor's. The method is called directly
    // with that button, so this works while the window is hidden.
    void save(const QString &key) { view->saveModePrompt(button(key)); }
};

} // namespace

TEST(ModesView, WithNothingStoredShowsTheBuiltInValuesWithoutBadges)
{
    ModesRig rig;
    EXPECT_EQ(rig.view->modeTextViews.size(), 10);
    EXPECT_EQ(rig.view->modeSliders.size(), 8);
    // Pins the height of the whole page at the rig's size of 1000 by 800, so a card that is added
    // or grows shows up here.
    EXPECT_EQ(rig.view->documentView->height(), 2560);
    for (const auto &row : ModesView::voiceModes()) {
        EXPECT_FALSE(rig.hasBadge(row.id)) << row.id.toStdString();
        EXPECT_EQ(rig.editor(row.id)->toPlainText(), UserPreferences::defaultModePrompts().value(row.id));
        EXPECT_EQ(rig.view->modeTemperatureLabels.value(row.id)->text(),
                  QString::asprintf("%.1f", UserPreferences::defaultModeTemperatures().value(row.id)));
    }
    // The loop above compares with the defaults table, where a lacking entry would read as 0.0
    // too. These three are held to the literal text instead.
    for (const QString id : {"dictation", "search", "command"})
        EXPECT_EQ(rig.view->modeTemperatureLabels.value(id)->text(), "0.0");
    for (const auto &row : ModesView::rellumoModes()) {
        EXPECT_FALSE(rig.hasBadge(row.id));
        EXPECT_EQ(rig.editor("rellumo_" + row.id)->toPlainText(), UserPreferences::defaultRellumoPrompts().value(row.id));
    }
    EXPECT_FALSE(rig.view->findChild<QWidget *>("card_ide_assist"));
}

TEST(ModesView, SaveStoresTrimmedPromptAndUnroundedCreativity)
{
    // A row names a card, the edits made before saving, and what must be stored and shown
    // afterwards. Slider positions are thousandths: 440 is stored as 0.44 and shown as 0.4.
    // Position 305 is stored as 0.305 and shown as 0.3, but gets no badge because it lies within
    // 0.01 of the default.
    struct Case {
        const char *name;
        QString key;
        // To empty a prompt a row must type blanks, such as a space, a newline and a space, which
        // trimming reduces to an empty stored prompt.
        QString typed;                 // empty: leave the editor alone
        std::optional<int> slider;     // thousandths
        QString storedPrompt;
        // Left unset for the in-call card, which stores a prompt but no creativity.
        std::optional<double> storedTemperature;
        QString label;
        bool badge;
    } cases[] = {
        {"unchanged card", "email", {}, std::nullopt, UserPreferences::defaultModePrompts().value("email"), 0.3, "0.3", false},
        {"slider at 0.44", "chat", {}, 440, UserPreferences::defaultModePrompts().value("chat"), 0.44, "0.4", true},
        {"within 0.01 of the default", "notes", {}, 305, UserPreferences::defaultModePrompts().value("notes"), 0.305, "0.3", false},
        {"trimmed prompt", "draw", "  Paint it.\n\n", std::nullopt, "Paint it.", 0.9, "0.9", true},
        {"emptied prompt", "search", " \n ", std::nullopt, "", 0.0, "0.0", true},
        {"in-call card", "rellumo_meeting", "Take notes.\n", std::nullopt, "Take notes.", std::nullopt, {}, true},
    };
    for (const Case &c : cases) {
        // A new rig for each row keeps one row's stored values from giving another row its badge.
        ModesRig rig;
        if (!c.typed.isEmpty())
            rig.editor(c.key)->setPlainText(c.typed);
        if (c.slider) {
            rig.slider(c.key)->setValue(*c.slider);
            // The label must follow the slider as it moves, before anything is saved.
            EXPECT_EQ(rig.view->modeTemperatureLabels.value(c.key)->text(), c.label) << c.name;
        }
        rig.save(c.key);
        const bool inCall = c.key.startsWith("rellumo_");
        // The prefix is 8 characters long, so rellumo_meeting becomes meeting. Editors and Save
        // buttons go by the full key, while stored prompts, badges and toasts go by the bare id.
        const QString id = inCall ? c.key.mid(8) : c.key;
        if (inCall) {
            EXPECT_EQ(UserPreferences::shared().rellumoPrompts().value(id), c.storedPrompt) << c.name;
            // In-call prompts have a store of their own. Saving one must not even create the two
            // voice mode entries.
            EXPECT_FALSE(rig.defaults.contains(UserPreferences::modeTemperaturesKey)) << c.name;
            EXPECT_FALSE(rig.defaults.contains(UserPreferences::customPromptsKey)) << c.name;
        } else {
            EXPECT_EQ(UserPreferences::shared().customPrompts().value(id), c.storedPrompt) << c.name;
            // Stops a voice row that lacks an expected temperature before the optional is
            // dereferenced below.
            ASSERT_TRUE(c.storedTemperature);
            EXPECT_DOUBLE_EQ(UserPreferences::shared().modeTemperatures().value(id), *c.storedTemperature) << c.name;
            EXPECT_EQ(rig.view->modeTemperatureLabels.value(id)->text(), c.label) << c.name;
        }
        // The page was built anew from what is stored.
        EXPECT_EQ(rig.editor(c.key)->toPlainText(), c.storedPrompt) << c.name;
        // The emptied prompt earns a badge as well: an empty text differs from the built-in one
        // and counts as a customisation.
        EXPECT_EQ(rig.hasBadge(id), c.badge) << c.name;
        auto *toast = rig.window.findChild<QLabel *>("toastText");
        ASSERT_TRUE(toast) << c.name;
        EXPECT_EQ(toast->text(), id + " saved!");
    }
}

// Saving one card rebuilds the page from storage, which would wipe what was typed elsewhere unless
// the view carries those edits over. The test leaves a voice prompt, a slider and an in-call
// prompt unsaved, then saves a fourth card.
TEST(ModesView, SaveKeepsUnsavedEditsOfOtherCards)
{
    ModesRig rig;
    rig.editor("chat")->setPlainText("Unsaved chat prompt");
    rig.slider("compose")->setValue(120);
    rig.editor("rellumo_sales_call")->setPlainText("Unsaved sales prompt");
    rig.editor("email")->setPlainText("Saved email prompt");
    rig.save("email");

    // The editors and sliders are fetched again here, since the save has replaced the ones that
    // were edited.
    EXPECT_EQ(rig.editor("chat")->toPlainText(), "Unsaved chat prompt");
    EXPECT_EQ(rig.slider("compose")->value(), 120);
    // Position 120 means 0.12, shown with one decimal as 0.1.
    EXPECT_EQ(rig.view->modeTemperatureLabels.value("compose")->text(), "0.1");
    EXPECT_EQ(rig.editor("rellumo_sales_call")->toPlainText(), "Unsaved sales prompt");
    // Still unsaved: nothing stored, no badge.
    EXPECT_EQ(UserPreferences::shared().customPrompts().value("chat"), UserPreferences::defaultModePrompts().value("chat"));
    // Still the built-in 0.8, although the slider on the page stands at 0.12.
    EXPECT_DOUBLE_EQ(UserPreferences::shared().modeTemperatures().value("compose"), 0.8);
    // The saved card is a voice mode, so the in-call store must not have come into being.
    EXPECT_FALSE(rig.defaults.contains(UserPreferences::rellumoPromptsKey));
    EXPECT_FALSE(rig.hasBadge("chat"));
    EXPECT_FALSE(rig.hasBadge("compose"));
    EXPECT_FALSE(rig.hasBadge("sales_call"));
    EXPECT_TRUE(rig.hasBadge("email"));
}

// Saves one voice prompt and one in-call prompt, then runs the reset twice, first cancelled and
// then confirmed. The first run must change nothing; the second clears the voice modes and leaves
// the in-call prompt alone.
TEST(ModesView, ResetRemovesOnlyTheVoiceModesValuesAndOnlyWhenConfirmed)
{
    ModesRig rig;
    rig.editor("email")->setPlainText("Mine");
    rig.save("email");
    rig.editor("rellumo_sales_call")->setPlainText("Close the deal.");
    rig.save("rellumo_sales_call");
    const QVariant prompts = rig.defaults.object(UserPreferences::customPromptsKey);
    // Without a valid value here the comparison after Cancel could match two absent entries and
    // prove nothing.
    ASSERT_TRUE(prompts.isValid());

    // An answer is the index of a button in the order the alert lists them: 0 is Reset All, 1 is
    // Cancel.
    rig.alerts.answers = {1}; // Cancel
    rig.view->resetAllPrompts();
    ASSERT_EQ(rig.alerts.shown.size(), 1);
    const AlertRequest &alert = rig.alerts.shown.first();
    EXPECT_EQ(alert.title, "Reset All Settings?");
    EXPECT_EQ(alert.text, "This will reset all mode prompts and creativity levels to their default values. "
                          "This cannot be undone.");
    EXPECT_EQ(alert.buttons, (QStringList{"Reset All", "Cancel"}));
    EXPECT_EQ(alert.style, AlertRequest::Style::warning);
    EXPECT_EQ(rig.defaults.object(UserPreferences::customPromptsKey), prompts);
    EXPECT_TRUE(rig.hasBadge("email"));

    // Chat now has words that were never stored, while email has a stored prompt. The confirmed
    // reset puts email back to its built-in text but leaves the typed chat words standing, still
    // without a badge.
    rig.editor("chat")->setPlainText("Typed, not saved");
    rig.alerts.answers = {0}; // Reset All
    rig.view->resetAllPrompts();
    EXPECT_EQ(rig.editor("chat")->toPlainText(), "Typed, not saved");
    EXPECT_FALSE(rig.hasBadge("chat"));
    // The stored entries are removed, not overwritten with the defaults, so the preferences fall
    // back to the built-in values by themselves.
    EXPECT_FALSE(rig.defaults.contains(UserPreferences::customPromptsKey));
    EXPECT_FALSE(rig.defaults.contains(UserPreferences::modeTemperaturesKey));
    EXPECT_EQ(rig.editor("email")->toPlainText(), UserPreferences::defaultModePrompts().value("email"));
    EXPECT_FALSE(rig.hasBadge("email"));
    EXPECT_EQ(UserPreferences::shared().rellumoPrompts().value("sales_call"), "Close the deal.");
    EXPECT_EQ(rig.editor("rellumo_sales_call")->toPlainText(), "Close the deal.");
    EXPECT_TRUE(rig.hasBadge("sales_call"));
}

// Drawn on screen: visible, and its part of the window's picture is more than one flat colour.
bool painted(QWidget &window, QWidget *widget)
{
    // A widget also counts as invisible while one of its parents is hidden, so the window must
    // have been shown first.
    if (!widget || !widget->isVisible())
        return false;
    // Takes the picture from the window, at the widget's place in it, so whatever lies over the
    // widget is drawn too.
    const QImage image = window.grab(QRect(widget->mapTo(&window, QPoint()), widget->size())).toImage();
    // The corner pixel is the yardstick: one pixel that differs from it is enough, and a uniform
    // area runs through both loops to the false at the end.
    const QRgb first = image.pixel(0, 0);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != first)
                return true;
    return false;
}

// Qt leaves widgets that are added to a window already on screen hidden until they are shown. A
// rebuild that forgot to show its new cards would pass the tests with a hidden window, but not
// this one.
TEST(ModesView, SaveAndResetShowTheNewStateAtOnce)
{
    ModesRig rig;
    rig.window.show();
    drainMainQueue();
    ASSERT_TRUE(painted(rig.window, rig.view->findChild<QWidget *>("card_email")));

    rig.editor("email")->setPlainText("Mine");
    // The main loop is not drained between this click and the checks, so the new card must be
    // visible as soon as the click returns.
    rig.button("email")->click();
    auto *badge = rig.view->findChild<QWidget *>("card_email")->findChild<QLabel *>("customBadge");
    ASSERT_TRUE(badge);
    EXPECT_TRUE(badge->isVisible());
    EXPECT_TRUE(painted(rig.window, rig.view->findChild<QWidget *>("card_email")));
    EXPECT_TRUE(painted(rig.window, rig.button("resetAllButton")));

    rig.alerts.answers = {0}; // Reset All
    rig.button("resetAllButton")->click();
    // The reset must have asked exactly once before it went ahead.
    ASSERT_EQ(rig.alerts.shown.size(), 1);
    EXPECT_FALSE(rig.hasBadge("email"));
    EXPECT_TRUE(painted(rig.window, rig.view->findChild<QWidget *>("card_email")));
    // The prompt box is checked apart from its card, whose title or border alone would make the
    // card count as painted.
    EXPECT_TRUE(painted(rig.window, rig.editor("email")));
}

TEST(ModesView, TheToastShowsItsPillBehindItsWhiteText)
{
    ModesRig rig;
    rig.save("email");
    auto *pill = rig.window.findChild<QWidget *>("toast");
    ASSERT_TRUE(pill);
    auto *fade = qobject_cast<QGraphicsOpacityEffect *>(pill->graphicsEffect());
    ASSERT_TRUE(fade);
    // Sets full opacity by hand so that the picture does not depend on how far the fade-in has
    // come.
    fade->setOpacity(1.0);
    const QImage picture = rig.window.grab().toImage();
    // Left of the check mark, inside the rounded ends: the pill's own colour, not the page's.
    const QColor seen = picture.pixelColor(pill->mapTo(&rig.window, QPoint(10, pill->height() / 2)));
    const QColor pillColour = DesignColors::primary();
    // Adds up the differences in red, green and blue and allows 12 in total: 4 off in each channel
    // still passes, 5 off in each does not.
    EXPECT_LE(std::abs(seen.red() - pillColour.red()) + std::abs(seen.green() - pillColour.green())
                  + std::abs(seen.blue() - pillColour.blue()), 12)
        << seen.name().toStdString();
}

namespace {
// The toasts on the window at full opacity.
int toastsFullyShown(ModesRig &rig)
{
    int shown = 0;
    // A pill without an opacity effect is not counted, nor is one still fading in or already
    // fading out.
    for (QWidget *pill : rig.window.findChildren<QWidget *>("toast"))
        if (auto *fade = qobject_cast<QGraphicsOpacityEffect *>(pill->graphicsEffect()); fade && fade->opacity() >= 1.0)
            ++shown;
    return shown;
}
} // namespace

// Two saves in a row must give two toasts side by side in time, the later one not replacing the
// earlier, and both must be gone after their 1.5 s.
TEST(ModesView, ToastsStackAndLeaveAfterTheirTime)
{
    ModesRig rig;
    rig.save("email");
    rig.save("rellumo_sales_call");
    QList<QLabel *> texts = rig.window.findChildren<QLabel *>("toastText");
    ASSERT_EQ(texts.size(), 2);
    QStringList shown;
    for (QLabel *t : texts)
        shown << t->text();
    // Sorted because the order in which the window lists its children does not matter here.
    shown.sort();
    EXPECT_EQ(shown, (QStringList{"email saved!", "sales_call saved!"}));
    auto *pill = rig.window.findChild<QWidget *>("toast");
    // Pins the first toast found: centred, as (1000 - 200) / 2 is 400, with its lower edge 20
    // above the window's bottom, which puts its top at 740.
    EXPECT_EQ(pill->geometry(), QRect(400, 800 - 20 - 40, 200, 40));
    // The clock may move only after both toasts are fully shown, because their time on screen is
    // counted from that moment.
    ASSERT_TRUE(waitUntil([&] { return toastsFullyShown(rig) == 2; }));
    rig.clock->advance(1.5);
    ASSERT_TRUE(waitUntil([&] {
        // A widget handed to deleteLater stays among the window's children until this event is
        // handled, so the poll delivers it by hand.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return rig.window.findChildren<QWidget *>("toast").isEmpty();
    }));
}

// The 1.5 s on screen count from when the toast is fully shown: time the main loop spent
// elsewhere before its fade-in ran (a long build of the page, a busy machine) takes none of them.
TEST(ModesView, AToastStaysItsTimeAfterTheMainLoopWasHeldUp)
{
    ModesRig rig;
    rig.save("email");
    // 1.6 s pass before the loop runs again.
    rig.clock->advance(1.6);
    // These 1.6 s exceed a toast's whole 1.5 s. If the time were counted from the save, the toast
    // would be on its way out and never reach full opacity.
    ASSERT_TRUE(waitUntil([&] { return toastsFullyShown(rig) == 1; })) << "the toast left before it was fully shown";
    // 1.4 of the 1.5 s: the toast must still be there.
    rig.clock->advance(1.4);
    // Gives a fade-out that started too early the chance to lower the opacity before the toast is
    // counted.
    drainMainQueue();
    EXPECT_EQ(toastsFullyShown(rig), 1);
    // Completes the 1.5 s, since 1.4 and 0.1 have now passed from full opacity on.
    rig.clock->advance(0.1);
    ASSERT_TRUE(waitUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return rig.window.findChildren<QWidget *>("toast").isEmpty();
    }));
}

// The request body comes from static functions, so this test needs no view and installs its own
// defaults and key store.
TEST(ModesView, TestRequestBodyFollowsTheStoredSettings)
{
    UserDefaults defaults;
    UserDefaults::setStandard(&defaults);
    FakeKeyStore keys;
    // A row changes one setting and then looks at one key of the body.
    struct Case {
        const char *name;
        std::function<void()> setup;
        QString key;
        // Unset means that the key must be absent from the body. That differs from an empty value:
        // an endpoint stored as an empty string is still sent, as an empty string.
        std::optional<QJsonValue> expected;
    } cases[] = {
        {"no language-model key", [] {}, "gemini_api_key", std::nullopt},
        {"language-model key", [] { ASSERT_TRUE(GeminiKeyManager::shared().save("AIza-k")); }, "gemini_api_key", QJsonValue("AIza-k")},
        {"no endpoint", [] {}, "custom_llm_url", std::nullopt},
        {"empty endpoint string", [&] { defaults.setString("pref_llmEndpoint", ""); }, "custom_llm_url", QJsonValue("")},
        {"endpoint", [&] { defaults.setString("pref_llmEndpoint", "http://x"); }, "custom_llm_url", QJsonValue("http://x")},
        {"no local setting", [] {}, "use_local_llm", QJsonValue(false)},
        {"local setting not boolean", [&] { defaults.setString("pref_useLocalLLM", "yes"); }, "use_local_llm", QJsonValue(false)},
        {"local model on", [&] { defaults.setBool("pref_useLocalLLM", true); }, "use_local_llm", QJsonValue(true)},
    };
    for (const Case &c : cases) {
        // The rows share one set of defaults and one key store, so what an earlier row stored is
        // cleared before the next setup runs.
        defaults.removeObject("pref_llmEndpoint");
        defaults.removeObject("pref_useLocalLLM");
        // Saving a null string leaves no key stored, which the rows after the one with a key rely
        // on.
        GeminiKeyManager::shared().save(QString());
        c.setup();
        const QJsonObject body = ModesView::testRequestBody("draw", ModesView::testInput("draw"));
        EXPECT_EQ(body.value("transcript").toString(), "Hello, this is a test of the draw mode.");
        EXPECT_EQ(body.value("mode").toString(), "draw");
        EXPECT_FALSE(body.value("user_id").toString().isEmpty());
        // The body carries one identifier under both names.
        EXPECT_EQ(body.value("device_id"), body.value("user_id"));
        // The context is sent as a string that holds an empty JSON object. A real object would
        // give an empty text here and fail.
        EXPECT_EQ(body.value("app_context").toString(), "{}");
        if (c.expected)
            EXPECT_EQ(body.value(c.key), *c.expected) << c.name;
        else
            EXPECT_FALSE(body.contains(c.key)) << c.name;
    }
    GeminiKeyManager::shared().save(QString());
    EXPECT_EQ(ModesView::testInput("command"), "Open the terminal and run git status");
    // The defaults are a local of this test, so the shared pointer to them must be dropped before
    // they go out of scope.
    UserDefaults::setStandard(nullptr);
}

TEST(ModesView, ModeTestShowsTheAgentsOutputOrWhyNot)
{
    // Pairs a reply with the alert it must lead to. Text under processed_text is shown first; if
    // it is no string, as with 3, the transcript is shown instead, here raw. With neither, the
    // test reports that no response came. An error status wins over any text in the reply, and its
    // error message follows the status code if there is one.
    struct Case {
        const char *name;
        FakeReply reply;
        QString title;
        QString text;
    } cases[] = {
        {"processed text", FakeReply::json({{"processed_text", "Hi team"}, {"transcript", "raw"}}), "Mode: email",
         "Input: Send a quick email to the team about the meeting time change to 3pm tomorrow\n\nOutput:\nHi team"},
        {"processed text not text", FakeReply::json({{"processed_text", 3}, {"transcript", "raw"}}), "Mode: email",
         "Input: Send a quick email to the team about the meeting time change to 3pm tomorrow\n\nOutput:\nraw"},
        {"neither key", FakeReply::json({{"result", "x"}}), "Test Failed", "No response from server"},
        {"not JSON", FakeReply::text("<html>", 200, "text/html"), "Test Failed", "No response from server"},
        {"error status with error text", FakeReply::json({{"processed_text", "x"}, {"error", "model down"}}, 500),
         "Test Failed", "HTTP 500: model down"},
        {"error status without error text", FakeReply::json({{"processed_text", "x"}}, 503), "Test Failed", "HTTP 503"},
    };
    for (const Case &c : cases) {
        ModesRig rig;
        FakeAgent agent;
        agent.processReply(c.reply);
        QPushButton *test = rig.button("test_email");
        rig.view->testModePrompt(test);
        // The call returns before the reply is in. Until then the button is disabled and shows the
        // hourglass, which prevents a second press.
        EXPECT_FALSE(test->isEnabled());
        EXPECT_EQ(test->text(), "⏳...");
        ASSERT_TRUE(waitUntil([&] { return !rig.alerts.shown.isEmpty(); })) << c.name;
        // Checked as soon as the alert is recorded, so the button must be free again by then.
        EXPECT_TRUE(test->isEnabled());
        EXPECT_EQ(test->text(), "▶ Test");
        EXPECT_EQ(rig.alerts.shown.first().title, c.title) << c.name;
        EXPECT_EQ(rig.alerts.shown.first().text, c.text) << c.name;
        const CapturedRequest sent = agent.processRequests().first();
        EXPECT_EQ(sent.json().value("mode").toString(), "email");
        EXPECT_EQ(sent.header("Content-Type"), "application/json");
    }
    // A refused connection reports the transport error.
    ModesRig rig;
    {
        FakeAgent agent;
        // With the peer stopped nothing accepts the connection, so the request fails before there
        // is any HTTP status to report.
        agent.peer().stop();
        rig.view->testModePrompt(rig.button("test_chat"));
        ASSERT_TRUE(waitUntil([&] { return !rig.alerts.shown.isEmpty(); }));
    }
    EXPECT_EQ(rig.alerts.shown.first().title, "Test Failed");
    // The wording of a transport error comes from below the view, so the test asks for some text
    // other than the message for an unusable reply.
    EXPECT_FALSE(rig.alerts.shown.first().text.isEmpty());
    EXPECT_NE(rig.alerts.shown.first().text, "No response from server");
}

TEST(ModesView, CopyOutputCopiesAllOfALongOutput)
{
    ModesRig rig;
    FakeAgent agent;
    // 580 characters in two letters, so that a cut at 500 can be seen: the alert keeps the 480 a
    // and the first 20 b, while the clipboard must get the other 80 b as well.
    const QString longText = QString(480, 'a') + QString(100, 'b');
    agent.processReply(FakeReply::json({{"processed_text", longText}}));
    // Index 1 is the second button, Copy Output.
    rig.alerts.answers = {1};
    rig.view->testModePrompt(rig.button("test_notes"));
    ASSERT_TRUE(waitUntil([&] { return !rig.alerts.shown.isEmpty(); }));
    EXPECT_EQ(rig.alerts.shown.first().buttons, (QStringList{"OK", "Copy Output"}));
    // Comparing the end of the text also shows that nothing follows the 500 characters.
    EXPECT_TRUE(rig.alerts.shown.first().text.endsWith("\n\nOutput:\n" + longText.left(500)));
    EXPECT_EQ(rig.clipboard.text(), longText);
}

TEST(ModesView, TestsRunningAtOnceReenableOnlyTheirOwnButtons)
{
    ModesRig rig;
    FakeAgent agent;
    // The reply is chosen by the mode in the request. Email is answered after 0.2 s, which leaves
    // time for both requests to be under way, and chat has no answer yet when the email alert
    // appears.
    agent.peer().route("POST", "/process", [](const CapturedRequest &r) {
        FakeReply reply = FakeReply::json({{"processed_text", r.json().value("mode").toString()}});
        return r.json().value("mode") == "chat" ? reply.withDelay(-1) : reply.withDelay(0.2);
    });
    // Chat starts first but is still waiting when email ends. A view that remembered just one
    // running button would free the wrong one or both.
    rig.view->testModePrompt(rig.button("test_chat"));
    rig.view->testModePrompt(rig.button("test_email"));
    ASSERT_TRUE(waitUntil([&] { return !rig.alerts.shown.isEmpty(); }));
    EXPECT_EQ(rig.alerts.shown.first().title, "Mode: email");
    EXPECT_TRUE(rig.button("test_email")->isEnabled());
    EXPECT_FALSE(rig.button("test_chat")->isEnabled());
    EXPECT_EQ(rig.button("test_chat")->text(), "⏳...");
    // A button that was never pressed must not be touched by either run.
    EXPECT_TRUE(rig.button("test_search")->isEnabled());
}

// Draws the page once with its defaults and once with two customised cards. The pictures are
// written to disk if the environment variable names a directory; otherwise the drawing and badge
// checks still run.
TEST(ModesView, Pictures)
{
    const QString dir = qEnvironmentVariable("QUOVELL_SCREENSHOT_DIR");
    for (const bool customised : {false, true}) {
        ModesRig rig;
        if (customised) {
            rig.editor("chat")->setPlainText("Answer like a pirate.");
            rig.save("chat");
            // 900 means a creativity of 0.9, well away from the default of 0.3, so email gets its
            // badge from the slider alone.
            rig.slider("email")->setValue(900);
            rig.save("email");
        }
        rig.window.show();
        drainMainQueue();
        const QImage image = rig.window.grab().toImage();
        EXPECT_FALSE(image.isNull());
        EXPECT_EQ(rig.hasBadge("chat"), customised);
        EXPECT_EQ(rig.hasBadge("email"), customised);
        // mkpath creates the directory if needed and also succeeds when it exists already.
        if (!dir.isEmpty() && QDir().mkpath(dir))
            image.save(dir + (customised ? "/modes-customised.png" : "/modes-defaults.png"));
    }
}

namespace {
// The toast floats over the cards for a moment.
LayoutCheck::Options modesLayoutOptions()
{
    LayoutCheck::Options options;
    options.overlays << LayoutCheck::Overlay{QString(), "toast", "floats over the page until it fades"};
    return options;
}

QStringList modesLayoutFaults(ModesRig &rig, QSize size)
{
    // The view is a plain child without a layout around it, so it does not follow the window and
    // has to be resized as well.
    rig.window.resize(size);
    rig.view->resize(size);
    // Lets pending relayout work finish before the page is measured.
    drainMainQueue();
    return LayoutCheck::faults(&rig.window, modesLayoutOptions());
}
} // namespace

TEST(ModesView, EveryStateFitsAtBothPageSizes)
{
    struct State {
        const char *name;
        std::function<void(ModesRig &, FakeAgent &)> enter;
    };
    // The states run in this order on one rig and build on each other: the chat badge from the
    // second is still on the page while the toast and the running test are checked.
    const QList<State> states = {
        {"default", [](ModesRig &, FakeAgent &) {}},
        {"custom badge",
         [](ModesRig &rig, FakeAgent &) {
             rig.editor("chat")->setPlainText("Answer like a pirate.");
             rig.save("chat");
             rig.clock->advance(2); // the toast has gone
             QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
         }},
        {"saved toast", [](ModesRig &rig, FakeAgent &) { rig.save("rellumo_sales_call"); }},
        {"test running",
         [](ModesRig &rig, FakeAgent &agent) {
             // The delay keeps the answer away, so the button is still in its waiting state when
             // the layout is checked.
             agent.processReply(FakeReply::json({{"processed_text", "x"}}).withDelay(-1));
             rig.view->testModePrompt(rig.button("test_email"));
         }},
    };
    for (const QSize size : {QSize(1020, 770), QSize(720, 620)}) {
        // One rig serves a whole page size. The rebuild below is needed because the rig first laid
        // the page out for 1000 by 800.
        ModesRig rig;
        FakeAgent agent;
        rig.window.resize(size);
        rig.view->resize(size);
        rig.view->rebuild();
        rig.window.show();
        for (const State &state : states) {
            state.enter(rig, agent);
            const QStringList faults = modesLayoutFaults(rig, size);
            EXPECT_TRUE(faults.isEmpty()) << state.name << " at " << size.width() << "×" << size.height() << ":\n"
                                          << faults.join('\n').toStdString();
        }
    }
}

// Narrowing the window makes the view build its cards again. Unsaved text, focus, cursor, slider
// position and a test still waiting for its answer must all pass over to the new widgets.
TEST(ModesView, ANarrowerWindowLaysThePageOutAgainKeepingWhatWasTyped)
{
    ModesRig rig;
    FakeAgent agent;
    // Holds the answer back until the test opens it, so the relayout surely happens while the
    // request is under way.
    Gate answer;
    agent.peer().route("POST", "/process", [&answer](const CapturedRequest &) {
        answer.wait();
        return FakeReply::json({{"processed_text", "drawn"}});
    });
    const QSize wide(1020, 770), narrow(720, 620);
    rig.window.resize(wide);
    rig.view->resize(wide);
    rig.view->rebuild();
    rig.window.show();
    QApplication::setActiveWindow(&rig.window);
    // A widget has the focus in Qt's sense only inside the active window, so the focus check
    // further down would fail without this wait.
    ASSERT_TRUE(waitUntil([&] { return rig.window.isActiveWindow(); }));
    rig.editor("email")->setPlainText("Unsaved words.");
    rig.editor("email")->setFocus();
    QTextCursor cursor = rig.editor("email")->textCursor();
    // Position 7 lies right after the word Unsaved, neither at the start nor at the end, so a
    // cursor that was merely reset would be noticed.
    cursor.setPosition(7);
    rig.editor("email")->setTextCursor(cursor);
    rig.slider("chat")->setValue(800);
    rig.view->testModePrompt(rig.button("test_draw"));
    // The request must have arrived before the page shrinks; otherwise the test might not yet be
    // under way.
    ASSERT_TRUE(agent.peer().waitForRequests(1, "/process"));

    const QStringList faults = modesLayoutFaults(rig, narrow);
    EXPECT_TRUE(faults.isEmpty()) << faults.join('\n').toStdString();
    auto *card = rig.view->findChild<QWidget *>("card_email");
    ASSERT_TRUE(card);
    // Maps the card's right edge into the window's coordinates; it may reach 720 at most.
    EXPECT_LE(card->mapTo(&rig.window, QPoint(card->width(), 0)).x(), narrow.width());
    EXPECT_EQ(rig.editor("email")->toPlainText(), "Unsaved words.");
    EXPECT_TRUE(rig.editor("email")->hasFocus());
    EXPECT_EQ(rig.editor("email")->textCursor().position(), 7);
    EXPECT_EQ(rig.slider("chat")->value(), 800);
    EXPECT_EQ(rig.view->modeTemperatureLabels.value("chat")->text(), "0.8");
    // The test under way shows on the new button, and its answer frees that button.
    EXPECT_FALSE(rig.button("test_draw")->isEnabled());
    EXPECT_EQ(rig.button("test_draw")->text(), "⏳...");
    // Lets the waiting handler answer. By now the button that started the request has been
    // replaced.
    answer.open();
    ASSERT_TRUE(waitUntil([&] { return !rig.alerts.shown.isEmpty(); }));
    EXPECT_EQ(rig.alerts.shown.first().title, "Mode: draw");
    EXPECT_TRUE(rig.button("test_draw")->isEnabled());
    EXPECT_EQ(rig.button("test_draw")->text(), "▶ Test");
}

// Each prompt box shows whole lines of its prompt, the rest a scroll away, at both page sizes.
TEST(ModesView, PromptEditorsShowWholeLinesAndScrollTheRest)
{
    for (const QSize size : {QSize(1020, 770), QSize(720, 620)}) {
        ModesRig rig;
        rig.window.resize(size);
        rig.view->resize(size);
        rig.view->rebuild();
        rig.window.show();
        drainMainQueue();
        // An empty map would let the loop below pass without checking a single box.
        ASSERT_FALSE(rig.view->modeTextViews.isEmpty());
        for (auto it = rig.view->modeTextViews.cbegin(); it != rig.view->modeTextViews.cend(); ++it) {
            SCOPED_TRACE(it.key().toStdString());
            QPlainTextEdit *editor = it.value();
            // Twelve times 60 characters, 720 in all, so that the text overflows its box.
            editor->setPlainText(QString("A prompt long enough to need more lines than its box holds. ").repeated(12));
            const QFontMetricsF fm(editor->font());
            // Rounded up to whole pixels: an ascent of 11.2 and a descent of 3.1 would make a line
            // of 15.
            const int line = int(std::ceil(fm.ascent() + fm.descent()));
            // The document's margin stands above its first line only.
            const int text = editor->viewport()->height() - int(editor->document()->documentMargin());
            // Also keeps a collapsed box from passing the next check, since 0 leaves no remainder
            // either.
            EXPECT_GE(text, 2 * line) << "two lines at least";
            // With lines of 15 a text height of 45 shows three whole lines, while 50 would show a
            // 5 pixel strip of a fourth.
            EXPECT_EQ(text % line, 0) << text << " for lines of " << line;
            // A scroll range above 0 means that some of the text lies outside the box and can be
            // reached.
            EXPECT_GT(editor->verticalScrollBar()->maximum(), 0);
        }
        // The long texts have to be laid out and drawn before the picture is searched for cut
        // letters.
        drainMainQueue();
        const QStringList faults = LayoutCheck::paintedCuts(&rig.window);
        EXPECT_TRUE(faults.isEmpty()) << size.width() << ":\n" << faults.join('\n').toStdString();
    }
}

// The two ends of each creativity slider's scale show their letters whole at every screen scale
// (this test runs again at 125 %): no ink touches the edges of the label's box, where it would be
// cut, and the right-aligned "Creative" still ends where the scale ends.
TEST(ModesView, ScaleLabelsShowTheirLettersWhole)
{
    ModesRig rig;
    rig.window.show();
    drainMainQueue();
    // Counts the labels found, so that renamed or missing labels cannot make the loop pass by
    // matching nothing.
    int seen = 0;
    for (QLabel *label : rig.view->findChildren<QLabel *>()) {
        if (label->text() != "Creative" && label->text() != "Precise")
            continue;
        SCOPED_TRACE(label->text().toStdString());
        ++seen;
        const QFontMetricsF fm(label->font());
        EXPECT_GE(label->contentsRect().width(), fm.horizontalAdvance(label->text()));
        // The grab has the screen's device pixels, so at 125 % the columns checked below are the
        // real edge columns and not scaled ones.
        const QImage ink = label->grab().toImage().convertToFormat(QImage::Format_ARGB32);
        ASSERT_FALSE(ink.isNull());
        // The label draws on the card's colour; its letters are much darker than the lightest pixel.
        int background = 0;
        // The lightest pixel stands for the background, which saves the test from knowing the
        // card's colour.
        for (int y = 0; y < ink.height(); ++y)
            for (int x = 0; x < ink.width(); ++x)
                background = std::max(background, ink.pixelColor(x, y).lightness());
        // A column has ink if one of its pixels is more than 60 darker than the background. With a
        // background of 250 that means below 190, so the faint rim of a smoothed letter does not
        // count.
        auto columnHasInk = [&ink, background](int x) {
            for (int y = 0; y < ink.height(); ++y) {
                if (ink.pixelColor(x, y).lightness() < background - 60)
                    return true;
            }
            return false;
        };
        EXPECT_FALSE(columnHasInk(0)) << "cut on the left at scale " << ink.devicePixelRatio();
        EXPECT_FALSE(columnHasInk(ink.width() - 1)) << "cut on the right at scale " << ink.devicePixelRatio();
        if (label->text() == "Creative") {
            // The label's parent is the card. Dropping the 5 characters of its card_ prefix leaves
            // the mode id that the sliders are keyed by.
            QSlider *slider = rig.view->modeSliders.value(label->parentWidget()->objectName().mid(5));
            ASSERT_TRUE(slider);
            // Both rectangles are relative to a parent, so this comparison needs the label and the
            // slider to lie in the same card.
            EXPECT_LE(label->geometry().right(), slider->geometry().right());
        }
    }
    // Eight sliders with two labels each.
    EXPECT_EQ(seen, 16);
}

// Tab goes through every prompt, slider, Test and Save button of the page: a prompt passes Tab on
// instead of taking it as text.
TEST(ModesView, TabGoesThroughEveryPromptAndTheControlsAfterIt)
{
    ModesRig rig;
    // The texts are noted before the walk, because a box that took Tab as input would have gained
    // a character by the end.
    QMap<QString, QString> texts;
    for (auto it = rig.view->modeTextViews.cbegin(); it != rig.view->modeTextViews.cend(); ++it)
        texts.insert(it.key(), it.value()->toPlainText());
    const QList<QWidget *> stops = TabWalk::stops(&rig.window);
    // The whole path is put into the failure messages, to show where the walk went when a stop is
    // missing.
    const std::string reached = TabWalk::names(stops).join(" → ").toStdString();
    for (auto it = rig.view->modeTextViews.cbegin(); it != rig.view->modeTextViews.cend(); ++it) {
        SCOPED_TRACE(it.key().toStdString());
        EXPECT_TRUE(stops.contains(it.value().data())) << reached;
        EXPECT_TRUE(stops.contains(rig.button(it.key()))) << "its Save button; " << reached;
        EXPECT_EQ(it.value()->toPlainText(), texts.value(it.key()));
    }
    // Sliders have a loop of their own because there are fewer of them than prompts: 8 against 10.
    for (auto it = rig.view->modeSliders.cbegin(); it != rig.view->modeSliders.cend(); ++it)
        EXPECT_TRUE(stops.contains(it.value().data())) << it.key().toStdString() << "; " << reached;
}
