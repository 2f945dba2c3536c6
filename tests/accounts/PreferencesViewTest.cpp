/*
 * Drives the preferences page through its own controls and checks what is stored, posted, printed
 * and drawn as a result. A page test sets stored values and fake devices or voices, has the page
 * built, finds a control by its preference key and then reads the defaults, the recorded
 * notifications or the widget tree. One long test walks the catalogue and holds the page to it,
 * row by row. The later tests show the page, resize it and look for faults in the layout, and one
 * test without a page covers the quoting of the autostart command.
 */
#include "accounts/PreferenceSlider.h"
#include "accounts/PreferencesCatalogue.h"
#include "accounts/SegmentedControl.h"
#include "design/HoverRowView.h"
#include "platform/GeminiKeyManager.h"
#include "platform/KeychainHelper.h"
#include "platform/TriggerKey.h"
#include "platform/XdgLaunchAtLogin.h"
#include "accounts/PreferencesTestRig.h"
#include "support/LayoutCheck.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

namespace {

// Adds two look-ups to the rig that work on the widget tree itself, so they tell where a control
// really sits and can be compared with what the catalogue says.
class PreferencesViewTest : public ::testing::Test {
protected:
    PreferencesTestRig rig;

    // The section header above a control's row in its panel.
    static QString sectionOf(QWidget *control, QWidget *panel)
    {
        // A control may lie several widgets deep in its row, so this climbs until it reaches the
        // widget that is a direct child of the panel.
        QWidget *row = control;
        while (row && row->parentWidget() != panel)
            row = row->parentWidget();
        QString section;
        auto *layout = static_cast<QVBoxLayout *>(panel->layout());
        // Headers and rows are siblings in one vertical layout, so the last header passed before
        // the row names its section. mid(8) drops the eight characters of "section:". A row above
        // the first header gives an empty text.
        for (int i = 0; i < layout->count(); ++i) {
            QWidget *w = layout->itemAt(i)->widget();
            if (w && w->objectName().startsWith("section:"))
                section = w->objectName().mid(8);
            if (w == row)
                return section;
        }
        return {};
    }
    static QString panelOf(PreferencesView &view, QWidget *control)
    {
        // isAncestorOf looks at any depth, so the control need not be a direct child of the panel.
        // Empty text means that no panel holds it.
        for (auto it = view.settingsPanels.begin(); it != view.settingsPanels.end(); ++it)
            if (it.value()->isAncestorOf(control))
                return it.key();
        return {};
    }
};

// What changing each control writes and posts.
struct Change {
    QString key;
    QVariant stored;         // invalid: nothing written to the defaults
    int storedType;
    bool posts;
};

} // namespace

TEST_F(PreferencesViewTest, EveryCatalogueRowShowsItsDefaultStoresItsTypeAndPostsOrNot)
{
    // Gives the voice menu more than "Default", so that picking its last entry below is a real
    // change.
    rig.speech.setVoiceNames({"english", "german"});
    PreferencesView &view = rig.build();
    const QList<PreferenceSetting> &settings = PreferencesCatalogue::settings();
    // Pins the size of the catalogue, so a row that is added or dropped fails here and not
    // unnoticed.
    ASSERT_EQ(settings.size(), 40);

    for (const PreferenceSetting &s : settings) {
        SCOPED_TRACE(s.key.toStdString());
        QWidget *w = view.control(s.key);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(panelOf(view, w), s.category);
        EXPECT_EQ(sectionOf(w, view.settingsPanels.value(s.category)), s.section);
        switch (s.control) {
        case PreferenceControl::toggle: EXPECT_TRUE(qobject_cast<QCheckBox *>(w)); break;
        case PreferenceControl::dropdown: EXPECT_TRUE(qobject_cast<QComboBox *>(w)); break;
        case PreferenceControl::slider: EXPECT_TRUE(qobject_cast<PreferenceSlider *>(w)); break;
        case PreferenceControl::segmented: EXPECT_TRUE(qobject_cast<SegmentedControl *>(w)); break;
        case PreferenceControl::textField:
        case PreferenceControl::secureField:
            ASSERT_TRUE(qobject_cast<QLineEdit *>(w));
            // Both text kinds are line edits, so the echo mode is what tells the secret field from
            // the plain one.
            EXPECT_EQ(static_cast<QLineEdit *>(w)->echoMode() == QLineEdit::Password,
                s.control == PreferenceControl::secureField);
            break;
        }
        // First build with nothing stored: the catalogue's default.
        EXPECT_EQ(view.controlValue(s.key), s.defaultValue);

        // Posts from earlier rows are dropped here, because the counts below must belong to this
        // row alone.
        rig.posted.clear();
        QVariant expected;
        switch (s.control) {
        case PreferenceControl::toggle:
            static_cast<QCheckBox *>(w)->click();
            expected = !s.defaultValue.toBool();
            break;
        case PreferenceControl::dropdown: {
            auto *popup = static_cast<QComboBox *>(w);
            popup->setCurrentIndex(popup->count() - 1);
            // QComboBox emits activated only when the user chooses an entry, not on
            // setCurrentIndex, so the signal is sent by hand to act as that choice.
            emit popup->activated(popup->count() - 1);
            expected = popup->currentText();
            break;
        }
        case PreferenceControl::slider:
            // A quarter of the way through the slider's range: a range from 0 to 100 would give
            // 25. The same expression gives the value expected in the defaults.
            static_cast<PreferenceSlider *>(w)->setDoubleValue(s.minimum + 0.25 * (s.maximum - s.minimum));
            expected = s.minimum + 0.25 * (s.maximum - s.minimum);
            break;
        case PreferenceControl::segmented:
            static_cast<SegmentedControl *>(w)->setSelectedSegment(1);
            expected = 1;
            break;
        case PreferenceControl::textField:
        case PreferenceControl::secureField:
            // A single key is a single edit, so exactly one notification may follow. In a plain
            // text field that starts out empty the stored text is then "k".
            QTest::keyClicks(w, "k");
            expected = QString("k");
            break;
        }
        // Controls with one of these four effects still store their value but must not post a
        // change.
        const bool direct = s.effect == PreferenceEffect::launchAtLogin || s.effect == PreferenceEffect::dockIcon
            || s.effect == PreferenceEffect::alwaysOnTop || s.effect == PreferenceEffect::windowOpacity;
        const QList<Notification> changes = rig.changesPosted();
        // The secret must not reach the defaults, and its notification names the key without the
        // value. The loop moves on here because the checks below expect a stored value.
        if (s.control == PreferenceControl::secureField) {
            EXPECT_FALSE(rig.defaults.contains(s.key));
            ASSERT_EQ(changes.size(), 1);
            EXPECT_EQ(changes[0].userInfo, (QVariantMap{{"key", s.key}}));
            continue;
        }
        const QVariant stored = rig.defaults.object(s.key);
        EXPECT_TRUE(rig.defaults.contains(s.key));
        // Whole numbers are compared as long long, so the width in which the defaults hand them
        // back does not matter.
        if (expected.typeId() == QMetaType::Int)
            EXPECT_EQ(stored.toLongLong(), expected.toLongLong());
        else
            EXPECT_EQ(stored, expected);
        if (direct) {
            EXPECT_TRUE(changes.isEmpty());
        } else {
            ASSERT_EQ(changes.size(), 1);
            EXPECT_EQ(changes[0].userInfo.value("key"), s.key);
            const QVariant value = changes[0].userInfo.value("value");
            // The type is checked on its own because QVariant compares numbers by value: 1 and 1.0
            // count as equal, so the next check would not notice a changed type.
            EXPECT_EQ(value.typeId(), expected.typeId());
            EXPECT_EQ(value, expected);
        }
    }
}

TEST_F(PreferencesViewTest, RegistersExactlyTheTwentySevenDefaults)
{
    // Building is what registers the defaults; the page it returns is not needed here.
    rig.build();
    const QVariantMap registered = PreferencesCatalogue::registeredDefaults();
    // The loop below walks only the expected entries, so this count is what catches an extra
    // default.
    EXPECT_EQ(registered.size(), 27);
    const QVariantMap expected{{"pref_showInMenuBar", true}, {"pref_showDockIcon", true}, {"pref_playSounds", true},
        {"pref_noiseCancellation", true}, {"pref_autoDetectEnd", true}, {"pref_showLiveTranscription", true},
        {"pref_autoPunctuate", true}, {"pref_showSidebar", true}, {"pref_useSystemFont", true},
        {"pref_showEmoji", true}, {"pref_saveHistory", true}, {"pref_sendCrashReports", true},
        {"pref_useLocalASR", true}, {"pref_useLocalLLM", false}, {"pref_primaryLanguage", "English"},
        {"pref_dateFormat", "MM/DD/YYYY"}, {"pref_timeFormat", "12-hour"}, {"pref_voiceStyle", "Default"},
        {"pref_accentColor", "Green"}, {"pref_fontSize", "Medium"}, {"pref_modelQuality", "Balanced"},
        {"pref_inputSensitivity", 50.0}, {"pref_speechRate", 1.0}, {"pref_voiceVolume", 80.0},
        {"pref_windowOpacity", 100.0}, {"pref_contextWindow", 4000.0}, {"pref_appearance", 0}};
    for (auto it = expected.begin(); it != expected.end(); ++it) {
        SCOPED_TRACE(it.key().toStdString());
        EXPECT_EQ(rig.defaults.object(it.key()), it.value());
        // A slider's 50.0 registered as a whole number would pass the check above and fail here.
        EXPECT_EQ(rig.defaults.object(it.key()).typeId(), it.value().typeId());
        EXPECT_FALSE(rig.defaults.contains(it.key())); // registered, not stored
    }
}

TEST_F(PreferencesViewTest, SliderLabelsShowTheirFormWhileTheExactValueIsStored)
{
    PreferencesView &view = rig.build();
    struct Case {
        const char *key;
        double value;
        const char *label;
    };
    // These are the labels before any move: the rate has one decimal, the percentages and the
    // token count have none.
    const Case startCases[] = {{"pref_speechRate", 1.0, "1.0x"}, {"pref_inputSensitivity", 50, "50%"},
        {"pref_voiceVolume", 80, "80%"}, {"pref_windowOpacity", 100, "100%"}, {"pref_contextWindow", 4000, "4000 tokens"}};
    // A slider's label is found under the slider's own key with "_label" added.
    for (const Case &c : startCases)
        EXPECT_EQ(view.controlValue(QString(c.key) + "_label").toString(), c.label) << c.key;

    // Only the rate is rounded: 1.26 shows as 1.3x. The other labels cut the fraction off, so
    // 2500.7 shows 2500, 33.9 shows 33% and 75.5 shows 75%. The defaults keep the full value in
    // each case.
    const Case moves[] = {{"pref_speechRate", 1.26, "1.3x"}, {"pref_contextWindow", 2500.7, "2500 tokens"},
        {"pref_voiceVolume", 33.9, "33%"}, {"pref_windowOpacity", 75.5, "75%"}};
    for (const Case &c : moves) {
        static_cast<PreferenceSlider *>(view.control(c.key))->setDoubleValue(c.value);
        EXPECT_DOUBLE_EQ(rig.defaults.doubleForKey(c.key), c.value) << c.key;
        EXPECT_EQ(view.controlValue(QString(c.key) + "_label").toString(), c.label) << c.key;
    }
}

TEST_F(PreferencesViewTest, StoredValuesOfTheWrongTypeShowTheDefault)
{
    // The first four values have a type their control cannot use. The switch, the slider and the
    // segmented control then show true, 1.0 and 0, their registered defaults, while the menu does
    // not go back to "Medium". The last two have the right type: the stored true is shown as it
    // is, and "Teal" is text that matches no entry.
    rig.defaults.setString("pref_playSounds", "yes");
    rig.defaults.setString("pref_speechRate", "fast");
    rig.defaults.setBool("pref_fontSize", true);
    rig.defaults.setString("pref_appearance", "dark");
    rig.defaults.setBool("pref_compactMode", true);
    rig.defaults.setString("pref_accentColor", "Teal");
    PreferencesView &view = rig.build();
    EXPECT_EQ(view.controlValue("pref_playSounds"), true);
    EXPECT_EQ(view.controlValue("pref_speechRate"), 1.0);
    EXPECT_EQ(view.controlValue("pref_fontSize"), "Small"); // not text: the first option
    EXPECT_EQ(view.controlValue("pref_appearance"), 0);
    EXPECT_EQ(view.controlValue("pref_compactMode"), true);
    EXPECT_FALSE(view.controlValue("pref_accentColor").isValid()); // no option matches
}

TEST_F(PreferencesViewTest, CategoriesShowOnePanelAndAnUnknownTitleHidesAll)
{
    PreferencesView &view = rig.build();
    ASSERT_EQ(view.categoryButtons.size(), 6);
    EXPECT_EQ(view.currentCategory, "General");
    for (QAbstractButton *b : view.categoryButtons) {
        view.categoryClicked(b);
        // A category button's object name equals the key of its panel, which is how the two are
        // matched here.
        for (auto it = view.settingsPanels.begin(); it != view.settingsPanels.end(); ++it)
            EXPECT_EQ(!it.value()->isHidden(), it.key() == b->objectName()) << it.key().toStdString();
        for (QAbstractButton *other : view.categoryButtons)
            EXPECT_EQ(other->property("selected").toBool(), other == b);
    }
    // An unknown title is not ignored: the panel shown last must go as well, and no button may
    // stay marked.
    view.showCategory("Nowhere");
    for (QWidget *panel : view.settingsPanels)
        EXPECT_TRUE(panel->isHidden());
    for (QAbstractButton *b : view.categoryButtons)
        EXPECT_FALSE(b->property("selected").toBool());
}

TEST_F(PreferencesViewTest, DeviceAndVoiceListsComeFromTheSystem)
{
    QStringList installed;
    // Twelve voices are two more than the menu takes: "Default" and the first ten make 11 entries.
    // Each word gets a capital, so "voice number 1" is listed as "Voice Number 1".
    for (int i = 1; i <= 12; ++i)
        installed << QString("voice number %1").arg(i);
    rig.speech.setVoiceNames(installed);
    PreferencesView &view = rig.build();
    auto items = [&](const QString &key) {
        QStringList out;
        auto *popup = static_cast<QComboBox *>(view.control(key));
        for (int i = 0; i < popup->count(); ++i)
            out << popup->itemText(i);
        return out;
    };
    // The names come from the rig's three devices, and the headset is in both lists because it
    // records and plays.
    EXPECT_EQ(items("pref_inputDevice"), (QStringList{"Default", "USB Mic", "Headset"}));
    EXPECT_EQ(items("pref_outputDevice"), (QStringList{"Default", "Desk Speakers", "Headset"}));
    const QStringList voices = items("pref_voiceStyle");
    ASSERT_EQ(voices.size(), 11);
    EXPECT_EQ(voices[1], "Voice Number 1");
    EXPECT_EQ(voices[10], "Voice Number 10");
}

TEST_F(PreferencesViewTest, DeviceMenusAreFilledWhenTheListReadOffTheMainThreadArrives)
{
    rig.defaults.setString("pref_inputDevice", "Headset");
    // The page is made directly because rig.build() settles the background work, which would hide
    // the state before the device list arrives.
    rig.view = std::make_unique<PreferencesView>(rig.defaults, NetworkSession::shared());
    auto *input = static_cast<QComboBox *>(rig.view->control("pref_inputDevice"));
    auto *output = static_cast<QComboBox *>(rig.view->control("pref_outputDevice"));
    // Nothing has come back yet: the menus hold only "Default".
    EXPECT_EQ(input->count(), 1);
    EXPECT_EQ(output->count(), 1);
    EXPECT_EQ(output->currentText(), "Default");
    rig.settle();
    ASSERT_TRUE(waitUntil([&] { return input->count() == 3 && output->count() == 3; }));
    EXPECT_GE(rig.devices.deviceListReads(), 1);
    // Reading the list on the main thread would hold up the page for as long as it takes, so no
    // read may be counted there.
    EXPECT_EQ(rig.devices.mainThreadDeviceListReads(), 0);
    // The stored choice is shown once its device is listed; filling the menu posts nothing.
    EXPECT_EQ(input->currentText(), "Headset");
    EXPECT_EQ(output->currentText(), "Default");
    EXPECT_TRUE(rig.changesPosted().isEmpty());
}

TEST_F(PreferencesViewTest, VoiceTestSpeaksWithTheStoredStyleRateAndVolume)
{
    // Each voice has an id that differs from its name, so passing the name on in place of the id
    // would show in the checks.
    rig.speech.setVoices({{"en-us", "english-us"}, {"de", "German"}, {"fr", "french"}});
    PreferencesView &view = rig.build();
    // This sample uses the registered defaults: style "Default" gives no voice id, the rate is
    // 1.0, and the volume of 80 percent is handed over as 80 / 100 = 0.8.
    view.button("Play Sample")->click();
    // The values go straight into the defaults and not through the controls, so they must be read
    // afresh for each sample. "GERMAN" finds "German" because the match ignores case.
    rig.defaults.setString("pref_voiceStyle", "GERMAN");
    rig.defaults.setDouble("pref_speechRate", 2.0);
    rig.defaults.setDouble("pref_voiceVolume", 40);
    view.testVoiceClicked();
    // No voice has this name. The sample is still spoken, with no voice id, and the new rate
    // applies.
    rig.defaults.setString("pref_voiceStyle", "Klingon");
    rig.defaults.setDouble("pref_speechRate", 0.5);
    view.testVoiceClicked();
    const QList<FakeSpeechSynthesizer::Utterance> spoken = rig.speech.utterances();
    ASSERT_EQ(spoken.size(), 3);
    EXPECT_EQ(spoken[0].text, PreferencesView::sampleSentence);
    EXPECT_EQ(spoken[0].voiceId, QString());
    EXPECT_DOUBLE_EQ(spoken[0].rate, 1.0);
    EXPECT_DOUBLE_EQ(spoken[0].volume, 0.8);
    // The style is matched on the voice's name; the synthesizer is given its id.
    EXPECT_EQ(spoken[1].voiceId, QString("de"));
    EXPECT_DOUBLE_EQ(spoken[1].rate, 2.0);
    EXPECT_DOUBLE_EQ(spoken[1].volume, 0.4);
    EXPECT_EQ(spoken[2].voiceId, QString());
    EXPECT_DOUBLE_EQ(spoken[2].rate, 0.5);
    // One synthesizer listed the voices when the page was built; every sample has one of its own.
    EXPECT_EQ(rig.speech.created(), 4);
}

TEST_F(PreferencesViewTest, KeyFieldGoesToTheKeyStoreAndNeverIntoDefaultsOrNotifications)
{
    PreferencesView &view = rig.build();
    auto *field = static_cast<QLineEdit *>(view.control("pref_geminiApiKey"));
    field->clear(); // whatever an earlier test left in the key store
    ::testing::internal::CaptureStdout();
    QTest::keyClicks(field, "AIzaSECRET");
    // Typing alone does not end an edit. The signal that Return or a loss of focus would send is
    // emitted here, so that the saved line is printed.
    emit field->editingFinished();
    // Key store writes finish apart from the typing, so the wait has to come before the capture
    // ends and before the store is read.
    PreferencesView::waitForKeyStoreWrites();
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(rig.keyStore.value(KeychainHelper::service, GeminiKeyManager::keychainKey), "AIzaSECRET");
    EXPECT_FALSE(rig.defaults.contains("pref_geminiApiKey"));
    const QList<Notification> changes = rig.changesPosted();
    // One post for each of the ten characters typed; ending the edit adds none.
    EXPECT_EQ(changes.size(), 10);
    for (const Notification &n : changes)
        EXPECT_EQ(n.userInfo, (QVariantMap{{"key", "pref_geminiApiKey"}}));
    EXPECT_NE(out.find("💾 Gemini key saved to the key store\n"), std::string::npos);
    EXPECT_EQ(out.find("SECRET"), std::string::npos);

    field->selectAll();
    // Emptying the field must remove the entry and not store an empty key. No editingFinished
    // follows this time, so the edit alone has to bring it about.
    QTest::keyClick(field, Qt::Key_Backspace);
    PreferencesView::waitForKeyStoreWrites();
    EXPECT_FALSE(rig.keyStore.contains(KeychainHelper::service, GeminiKeyManager::keychainKey));
}

TEST_F(PreferencesViewTest, EndpointFieldStoresAndAnnouncesEveryEditAndLogsTheEnd)
{
    PreferencesView &view = rig.build();
    auto *field = static_cast<QLineEdit *>(view.control("pref_llmEndpoint"));
    ::testing::internal::CaptureStdout();
    QTest::keyClicks(field, "abc");
    const QList<Notification> changes = rig.changesPosted();
    // Each keystroke stores and posts the text so far: "a", then "ab", then "abc".
    ASSERT_EQ(changes.size(), 3);
    EXPECT_EQ(changes[0].userInfo.value("value"), "a");
    EXPECT_EQ(changes[2].userInfo, (QVariantMap{{"key", "pref_llmEndpoint"}, {"value", "abc"}}));
    EXPECT_EQ(rig.defaults.stringForKey("pref_llmEndpoint"), "abc");
    emit field->editingFinished();
    const std::string out = ::testing::internal::GetCapturedStdout();
    // The line comes once, at the end of the edit, and names the key without its value. The
    // capture covers the typing too, so a line printed per keystroke would fail this check.
    EXPECT_EQ(out, "💾 Preference saved: pref_llmEndpoint\n");
    EXPECT_EQ(rig.changesPosted().size(), 3);
}

TEST_F(PreferencesViewTest, ChangeLinesArePrintedExactly)
{
    PreferencesView &view = rig.build();
    ::testing::internal::CaptureStdout();
    // This preference is registered as true, so the click turns it off and the printed value is
    // false.
    static_cast<QCheckBox *>(view.control("pref_showInMenuBar"))->click();
    auto *popup = static_cast<QComboBox *>(view.control("pref_timeFormat"));
    popup->setCurrentIndex(1);
    emit popup->activated(1);
    static_cast<QCheckBox *>(view.control("pref_debugMode"))->click();
    static_cast<QCheckBox *>(view.control("pref_debugMode"))->click();
    static_cast<PreferenceSlider *>(view.control("pref_voiceVolume"))->setDoubleValue(10);
    // This is the whole output, so it also shows what is not printed: the developer switch writes
    // its own line in place of the usual one, and moving the slider writes nothing.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
        "💾 Preference changed: pref_showInMenuBar = false\n"
        "💾 Preference changed: pref_timeFormat = 24-hour\n"
        "🐛 Developer mode enabled — Terminal & Logs tabs visible\n"
        "🐛 Developer mode disabled — Terminal & Logs tabs hidden\n");
}

TEST_F(PreferencesViewTest, WindowLevelAndOpacityApplyToTheRealWindowWithoutNotification)
{
    PreferencesView &view = rig.build();
    view.show();
    // Qt hides a visible window when its flags change, so the page has to show itself again.
    // Visibility and geometry are compared with this state to make sure that it does so in the
    // same place.
    const QRect geometry = view.geometry();
    static_cast<QCheckBox *>(view.control("pref_alwaysOnTop"))->click();
    EXPECT_TRUE(view.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(view.isVisible());
    EXPECT_EQ(view.geometry(), geometry);
    static_cast<PreferenceSlider *>(view.control("pref_windowOpacity"))->setDoubleValue(60);
    // The slider counts in percent and the window in fractions, so 60 becomes 0.6. The tolerance
    // leaves room for Qt's rounding of the opacity.
    EXPECT_NEAR(view.windowOpacity(), 0.6, 0.01);
    EXPECT_EQ(view.controlValue("pref_windowOpacity_label"), "60%");
    static_cast<QCheckBox *>(view.control("pref_alwaysOnTop"))->click();
    EXPECT_FALSE(view.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(rig.changesPosted().isEmpty());
    EXPECT_EQ(rig.defaults.object("pref_alwaysOnTop"), false);
    EXPECT_EQ(rig.defaults.object("pref_windowOpacity"), 60.0);
}

TEST_F(PreferencesViewTest, LaunchAtLoginKeepsSwitchAndValueInStepWithTheAutostartEntry)
{
    PreferencesView &view = rig.build();
    auto *toggle = static_cast<QCheckBox *>(view.control("pref_launchAtLogin"));
    ::testing::internal::CaptureStdout();
    toggle->click();
    EXPECT_TRUE(rig.launchAtLogin.enabled);
    EXPECT_EQ(rig.defaults.object("pref_launchAtLogin"), true);

    // With a failure text set, the attempt to switch off fails. The click has already unticked the
    // box by then, so the page must tick it again, and the stored value and the autostart entry
    // must stay on.
    rig.launchAtLogin.failure = "read-only folder";
    toggle->click();
    EXPECT_TRUE(toggle->isChecked()); // restored
    EXPECT_EQ(rig.defaults.object("pref_launchAtLogin"), true);
    EXPECT_TRUE(rig.launchAtLogin.enabled);
    // One line for each click: putting the switch back after the failure must not count as another
    // change and try again.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
        "✅ Launch at login: true\n❌ Failed to set launch at login: read-only folder\n");
    EXPECT_TRUE(rig.changesPosted().isEmpty());
}

TEST_F(PreferencesViewTest, AppearanceSystemStoresTwoAppliesAndAnnounces)
{
    QList<int> applied;
    // The applier is set on the class and outlives the page, while the lambda refers to a local
    // list. It is therefore replaced with an empty one before the checks, where a failed assertion
    // could leave the test early.
    PreferencesView::setAppearanceApplier([&](int a) { applied << a; });
    PreferencesView &view = rig.build();
    static_cast<SegmentedControl *>(view.control("pref_appearance"))->setSelectedSegment(2);
    PreferencesView::setAppearanceApplier({});
    EXPECT_EQ(rig.defaults.integerForKey("pref_appearance"), 2);
    // The type matters because a value of another type under this key is not used: stored text
    // makes the control show 0.
    EXPECT_EQ(rig.defaults.typeOf("pref_appearance"), UserDefaults::Type::Int);
    EXPECT_EQ(applied, QList<int>{2});
    ASSERT_EQ(rig.changesPosted().size(), 1);
    EXPECT_EQ(rig.changesPosted()[0].userInfo.value("value"), 2);
}

TEST(XdgLaunchAtLoginTest, QuotesTheExecutableByTheDesktopEntryRules)
{
    // The entry has two layers of escaping. Quoting puts a backslash before a quote, dollar sign,
    // backtick or backslash, and the string value then doubles each backslash. One backslash in
    // the path thus becomes four, and $ becomes two backslashes and $; the C++ literals double
    // these once more. A percent sign is written twice because a single one starts a field code.
    // Spaces need nothing further inside the quotes.
    const struct {
        const char *path;
        const char *quoted;
    } cases[] = {
        {"/usr/bin/quovell", "\"/usr/bin/quovell\""},
        {"/opt/my app/quovell", "\"/opt/my app/quovell\""},
        {"/opt/a\"b/$x`y", "\"/opt/a\\\\\"b/\\\\$x\\\\`y\""},
        {"/opt/back\\slash", "\"/opt/back\\\\\\\\slash\""},
        {"/opt/100%/q", "\"/opt/100%%/q\""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(XdgLaunchAtLogin::quoteExecArgument(c.path), c.quoted) << c.path;
}

TEST_F(PreferencesViewTest, EveryCategoryDrawsItsPanelBesideTheList)
{
    PreferencesView &view = rig.build();
    view.resize(960, 720);
    view.show();
    // Pictures are saved only when this variable names a folder; the checks below run either way.
    const QString dir = qEnvironmentVariable("QUOVELL_SCREENSHOT_DIR");
    for (const auto &[title, symbol] : PreferencesCatalogue::categories()) {
        view.showCategory(title);
        rig.settle();
        const QImage picture = view.grab().toImage();
        // Spaces and ampersands in the title are replaced, which keeps them out of the file name.
        if (!dir.isEmpty())
            picture.save(dir + "/preferences-" + QString(title).replace(' ', '_').replace('&', 'n') + ".png");
        // The panel's first row card is white on the page's background, right of the list.
        QWidget *panel = view.settingsPanels.value(title);
        ASSERT_TRUE(panel->isVisible());
        // The picture is of the whole page, so the panel's place is worked out in the page's
        // coordinates before a pixel is looked up.
        const QRect area(panel->mapTo(&view, QPoint(0, 0)), panel->size());
        EXPECT_GE(area.left(), 200);
        EXPECT_LE(area.right(), view.width());
        // The picture has the screen's pixels, more than points on a scaled screen.
        const QColor card = picture.pixelColor(QPoint(area.left() + 4, area.top() + 30 + 12 + 18) * picture.devicePixelRatio());
        EXPECT_EQ(card, QColor(Qt::white)) << title.toStdString();
    }
}

TEST_F(PreferencesViewTest, ShortcutRowsNameTheTriggerKeyInTheDesktopsNotation)
{
    TriggerKey::setInUse("XF86Fn");
    PreferencesView &view = rig.build();
    // The trigger key is set on the class and would carry over into other tests, so it is cleared
    // as soon as the page is built. The rows must therefore have taken their text during the
    // build.
    TriggerKey::setInUse(QString());
    const auto shownFor = [&view](const QString &title) {
        for (auto *row : view.findChildren<HoverRowView *>())
            if (row->property("rowTitle").toString() == title) {
                QStringList texts;
                // Only labels directly in the row are read, and the title is left out, so what
                // remains is the shortcut text. An extra label would make the list longer and fail
                // the comparison.
                for (auto *l : row->findChildren<QLabel *>(QString(), Qt::FindDirectChildrenOnly))
                    if (l->text() != title)
                        texts << l->text();
                return texts;
            }
        // This text cannot equal an expected shortcut, so a missing row fails with a readable
        // message.
        return QStringList{"no row"};
    };
    struct Case {
        QString title;
        QString shown;
    };
    for (const Case &c : {Case{"Activate voice input", "Fn (Hold)"}, Case{"Toggle recording", "Ctrl+Shift+R"},
             Case{"Show/Hide window", "Ctrl+Shift+L"}})
        EXPECT_EQ(shownFor(c.title), QStringList{c.shown}) << c.title.toStdString();
}

// Every category at the page sizes of the default and the smallest window, at its top and scrolled to
// its end: no text cut without "…", nothing drawn over another.
// Shown at one page size and then the other, each category follows: its rows fill the page's
// width, a text field narrows in a narrow row rather than run past it.
TEST_F(PreferencesViewTest, EveryCategoryFollowsThePageBothWays)
{
    PreferencesView &view = rig.build();
    view.move(0, 0);
    view.show();
    // Both directions are tried because they fail differently: rows may stretch with a growing
    // page and still refuse to shrink with it.
    const struct {
        QSize from, to;
    } resizes[] = {{QSize(1020, 770), QSize(720, 620)}, {QSize(720, 620), QSize(1020, 770)}};
    for (const auto &r : resizes) {
        for (const auto &[title, symbol] : PreferencesCatalogue::categories()) {
            SCOPED_TRACE(QString("%1 from %2 to %3").arg(title).arg(r.from.width()).arg(r.to.width()).toStdString());
            view.resize(r.from);
            view.showCategory(title);
            rig.settle();
            // The frames are taken after settling at the first size; a layout still in motion
            // would give the comparison a wrong start.
            const LayoutCheck::Frames before = LayoutCheck::frames(&view);
            view.resize(r.to);
            rig.settle();
            // The first check looks at the new layout by itself, the second compares it with the
            // frames from before the resize. Their findings are joined so that one failure message
            // lists both.
            const QStringList faults = LayoutCheck::faults(&view) + LayoutCheck::notFollowing(&view, before);
            EXPECT_TRUE(faults.isEmpty()) << faults.join('\n').toStdString();
        }
    }
    // The endpoint field: 280 wide where its row has room, narrower inside a narrow row.
    view.showCategory("Integrations");
    for (const QSize size : {QSize(1020, 770), QSize(720, 620)}) {
        view.resize(size);
        rig.settle();
        auto *field = view.findChild<QLineEdit *>("pref_llmEndpoint");
        ASSERT_TRUE(field);
        QWidget *row = field->parentWidget();
        // The field must end at least 12 short of the row's right edge at both sizes.
        EXPECT_LE(field->geometry().right(), row->width() - 12) << size.width();
        // Two conditions are compared with each other: the field must be 280 wide at the large
        // size and must not be at the small one. A field of fixed width fails as surely as one
        // that is too narrow throughout.
        EXPECT_EQ(field->width() == 280, size.width() == 1020) << field->width();
    }
}

TEST_F(PreferencesViewTest, EveryCategoryIsLaidOutAtBothPageSizes)
{
    PreferencesView &view = rig.build();
    view.move(0, 0);
    view.show();
    for (const QSize size : {QSize(1020, 770), QSize(720, 620)}) {
        view.resize(size);
        for (const auto &[title, symbol] : PreferencesCatalogue::categories()) {
            // Each category is looked at twice, because rows below the visible part come into view
            // only after scrolling.
            for (const bool toEnd : {false, true}) {
                SCOPED_TRACE(title.toStdString());
                view.showCategory(title);
                rig.settle();
                // Every scroll area is moved, including those of hidden panels, so the visible one
                // need not be singled out. This comes after settling because a scroll bar's
                // maximum depends on the finished layout.
                for (QScrollArea *scroll : view.findChildren<QScrollArea *>())
                    scroll->verticalScrollBar()->setValue(toEnd ? scroll->verticalScrollBar()->maximum() : 0);
                const QStringList faults = LayoutCheck::faults(&view);
                EXPECT_TRUE(faults.isEmpty()) << title.toStdString() << (toEnd ? " at its end" : "") << " at "
                                              << size.width() << "×" << size.height() << ":\n"
                                              << faults.join('\n').toStdString();
            }
        }
    }
}
