/*
 * Checks how the setup window's controller turns permission, key, Docker and location state into
 * rows, labels and the Continue button, and what its buttons store or open. Each test puts the
 * fakes from the shared fixture into a state, has the controller read it through show(), a
 * refresh, a click or the fake clock, and then looks at widgets, stored defaults and the fakes'
 * records. Widgets exist once show() has built the page, and a later show() builds them anew, so
 * widget pointers are taken from the controller after it. Results that come from worker threads or
 * queued calls need waitUntil() or drainMainQueue() before they are checked.
 */
#include "SetupTestFixture.h"

#include "calendar/CalendarService.h"
#include "design/ElidingLabel.h"
#include "design/Layer.h"
#include "design/Symbols.h"
#include "runtime/SetupTheme.h"
#include "runtime/SetupViews.h"
#include "runtime/SetupWindow.h"
#include "platform/GeminiKeyManager.h"
#include "platform/KeychainHelper.h"
#include "support/FakeKeyStore.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QScrollArea>
#include <QTest>

namespace {

// One row of the gate table: the state of everything the Continue button looks at, then the title
// and enabled state expected from it. The flags are given by position in the table, so a new field
// must be added at the same place in every row.
struct GateCase {
    const char *name;
    bool dockerHealthy;
    bool installing;
    bool key;
    bool localLLM;
    bool accessibility;
    bool microphone;
    bool screen;
    bool camera;
    QString title;
    bool enabled;
};

// Finds the button that takes a row's clicks by its "tag" property, 202. A button without that
// property reads as 0 and is passed over; a row without such a button gives null, which callers
// that assert on it report as a failure.
QPushButton *rowButton(QWidget *row)
{
    // Direct children only: a button nested deeper in the row is not the row's own click target.
    for (QPushButton *b : row->findChildren<QPushButton *>(Qt::FindDirectChildrenOnly))
        if (b->property("tag").toInt() == 202)
            return b;
    return nullptr;
}

// Maps a row's title to the topic at the end of the settings address, so "Screen Recording" gives
// "Privacy_ScreenCapture". A title that is not in the table gives an empty string.
QString privacyTopicOf(const QString &row)
{
    static const QHash<QString, QString> topics{{"Microphone", "Privacy_Microphone"}, {"Camera", "Privacy_Camera"},
        {"Screen Recording", "Privacy_ScreenCapture"}, {"Automation", "Privacy_Automation"},
        {"Accessibility", "Privacy_Accessibility"}, {"Calendar", "Privacy_Calendars"}};
    return topics.value(row);
}

} // namespace

// Gives each test a controller over the fixture's default settings, with no window shown yet. A
// test that needs other services or a fresh controller replaces it in its own body.
class SetupWindowControllerTest : public SetupFixture {
protected:
    void SetUp() override
    {
        // The base set-up comes first: it installs the test's defaults and fills in the settings
        // that make() hands to the service.
        SetupFixture::SetUp();
        make();
    }

    // Rows carry their title as object name, so the title is enough to find one at any depth of
    // the page. The lookup is done at each call, which keeps it right after show() has rebuilt the
    // page.
    QWidget *row(const QString &title) { return controller->pageView()->findChild<QWidget *>(title); }
};

// The gate waits for Docker, a key or the local model, accessibility, microphone and screen
// recording, and names what is lacking in that order. In "ai and screen", Docker, accessibility
// and the microphone are there but key, local model and screen recording are not, so the title is
// "Need: AI Key/LLM, Screen Recording" and the button is disabled.
TEST_F(SetupWindowControllerTest, ContinueButtonFollowsTheGate)
{
    const QString all = "Need: Docker, AI Key/LLM, Accessibility, Microphone, Screen Recording";
    const GateCase cases[] = {
        {"nothing", false, false, false, false, false, false, false, false, all, false},
        {"installing", false, true, false, false, false, false, false, false,
            "Need: Docker (installing…), AI Key/LLM, Accessibility, Microphone, Screen Recording", false},
        {"everything", true, false, true, false, true, true, true, true, "Get Started →", true},
        {"camera is not required", true, false, true, false, true, true, true, false, "Get Started →", true},
        {"local model instead of key", true, false, false, true, true, true, true, false, "Get Started →", true},
        {"microphone only", true, false, true, false, true, false, true, true, "Need: Microphone", false},
        {"docker installing only", false, true, true, false, true, true, true, true, "Need: Docker (installing…)", false},
        {"ai and screen", true, false, false, false, true, true, false, true, "Need: AI Key/LLM, Screen Recording", false},
        {"accessibility", true, false, true, false, false, true, true, true, "Need: Accessibility", false},
    };
    // One window serves all the cases, so each case sets every input again; one left out would
    // keep its value from the case before.
    controller->show();
    for (const GateCase &c : cases) {
        SCOPED_TRACE(c.name);
        // The Docker flags are set on the controller itself, which stands for the outcome of a
        // health check or an installation without running one.
        controller->isDockerHealthy = c.dockerHealthy;
        controller->isInstallingDocker = c.installing;
        storedKey = c.key ? "AIzaKEY" : "";
        // Off is tested as a missing flag here; a stored false has its own test below.
        if (c.localLLM)
            defaults.setBool("pref_useLocalLLM", true);
        else
            defaults.removeObject("pref_useLocalLLM");
        auto st = [](bool on) { return on ? PermissionStatus::authorized : PermissionStatus::denied; };
        permissions.set(PermissionKind::accessibility, st(c.accessibility));
        permissions.set(PermissionKind::microphone, st(c.microphone));
        permissions.set(PermissionKind::screenRecording, st(c.screen));
        permissions.set(PermissionKind::camera, st(c.camera));
        // Nothing above tells the controller of a change, so the refresh is what makes it read the
        // new state and redraw the button.
        controller->refreshSetupStatus();

        // A title wider than the button ends with "…" and is whole in the tooltip.
        QPushButton *button = controller->continueButton;
        // The tooltip is filled only when the title was cut. Without one the button's text must be
        // the whole title; with one, the text less its last character, the "…", must be the
        // beginning of the title.
        const QString shown = button->text();
        EXPECT_EQ(button->toolTip().isEmpty() ? shown : button->toolTip(), c.title);
        if (!button->toolTip().isEmpty()) {
            EXPECT_TRUE(shown.endsWith(QChar(0x2026)) && c.title.startsWith(shown.chopped(1))) << shown.toStdString();
        }
        // Measured in the button's own font, because the font size differs between the enabled and
        // the disabled state.
        EXPECT_LE(QFontMetrics(button->font()).horizontalAdvance(shown), button->width());
        EXPECT_EQ(button->accessibleName(), c.title);
        EXPECT_EQ(button->isEnabled(), c.enabled);
        EXPECT_EQ(controller->isSetupReady(), c.enabled);
        EXPECT_EQ(Layer::of(button)->backgroundColor(), c.enabled ? SetupTheme::accent : SetupTheme::disabled);
        EXPECT_EQ(button->font(), SetupViews::systemFont(c.enabled ? 15 : 13, QFont::DemiBold));
        // The colour keeps its alpha as an integer, so 0.85 does not come back exactly and a small
        // tolerance is needed.
        EXPECT_NEAR(buttonColor(button).alphaF(), c.enabled ? 1.0 : 0.85, 0.005);
        // The warning under the key field depends on the key and the local model alone, whatever
        // else the gate is still waiting for.
        EXPECT_EQ(controller->aiValidationLabel->text().isEmpty(), c.key || c.localLLM);
    }
}

// With no key stored, the local model flag alone decides. The text "true" does not count, and
// neither does a stored false; it takes a boolean true. No window is needed, as hasValidAI() reads
// the stored values.
TEST_F(SetupWindowControllerTest, LocalModelFlagMustBeStoredAsBoolean)
{
    defaults.setString("pref_useLocalLLM", "true");
    EXPECT_FALSE(controller->hasValidAI());
    defaults.setBool("pref_useLocalLLM", false);
    EXPECT_FALSE(controller->hasValidAI());
    defaults.setBool("pref_useLocalLLM", true);
    EXPECT_TRUE(controller->hasValidAI());
}

// Follows one click on Continue from start to end: the name is stored trimmed, the completed flag
// and the machine id are written, the window closes, the timer goes and the callback runs once.
TEST_F(SetupWindowControllerTest, ContinueStoresProfileClosesAndHandsOverOnce)
{
    grantRequired();
    permissions.set(PermissionKind::location, PermissionStatus::authorized);
    storedKey = "AIzaKEY";
    controller->isDockerHealthy = true;
    int completed = 0;
    // The checks inside the callback fix the order: by the time the next part of the program takes
    // over, the completed flag is already stored and the window is off the screen.
    controller->onSetupComplete = [&] {
        ++completed;
        EXPECT_TRUE(defaults.boolForKey("vesk_setup_completed"));
        EXPECT_FALSE(controller->window->isVisible());
    };
    controller->show();
    // Set again after show(), so that the refresh below finds Docker healthy whatever opening the
    // window did to the flag.
    controller->isDockerHealthy = true;
    controller->nameTextField->setText("  Ada Lovelace \n");
    controller->refreshSetupStatus();
    ASSERT_TRUE(controller->continueButton->isEnabled());
    controller->continueButton->click();

    EXPECT_EQ(completed, 1);
    EXPECT_EQ(defaults.stringForKey("vesk_user_name"), "Ada Lovelace");
    EXPECT_EQ(defaults.typeOf("vesk_setup_completed"), UserDefaults::Type::Bool);
    EXPECT_EQ(defaults.stringForKey("vesk_setup_machine_id"), "machine-1234");
    // Location is authorised and no place is stored, so Continue asks for the place on its way
    // out.
    EXPECT_EQ(locationRequests, 1);
    EXPECT_FALSE(controller->refreshTimer);
    EXPECT_FALSE(controller->window->isVisible());
}

// Continue looks up the place when location is authorised and the stored place is empty. A place
// already there is kept, and a permission that is denied or undecided is not brought up at this
// point.
TEST_F(SetupWindowControllerTest, ContinueTopsUpLocationOnlyWhenAuthorisedAndMissing)
{
    struct Case {
        int status;
        QString stored;
        int requests;
    };
    const Case cases[] = {
        {PermissionStatus::authorized, "", 1},
        {PermissionStatus::authorized, "Vienna, Austria", 0},
        {PermissionStatus::denied, "", 0},
        {PermissionStatus::notDetermined, "", 0},
    };
    storedKey = "AIzaKEY";
    for (const Case &c : cases) {
        // The counter belongs to the fixture and runs on through the cases, so it starts again at
        // zero for each.
        locationRequests = 0;
        permissions.set(PermissionKind::location, c.status);
        defaults.setString("vesk_user_location", c.stored);
        // Continue closes the window, so every case opens it again.
        controller->show();
        controller->nameTextField->setText("   ");
        // Called directly, so the button's enabled state plays no part and the test need not
        // satisfy the whole gate. The stored key is still needed, since without a language model
        // Continue stops at a warning.
        controller->continueClicked();
        EXPECT_EQ(locationRequests, c.requests) << c.status << " " << c.stored.toStdString();
        EXPECT_EQ(defaults.stringForKey("vesk_user_name"), "");
        // A name of blanks is stored as an empty string. The type check tells that apart from a
        // name that was never written, which would read as empty too.
        EXPECT_EQ(defaults.typeOf("vesk_user_name"), UserDefaults::Type::String);
    }
}

// Neither a key nor the local model is set, so Continue shows one warning and stops before it
// stores anything. The window stays open and its timer keeps running, so the user can go on and
// supply what is missing.
TEST_F(SetupWindowControllerTest, ContinueWithoutLanguageModelOnlyWarns)
{
    int completed = 0;
    controller->onSetupComplete = [&] { ++completed; };
    controller->show();
    controller->nameTextField->setText("Ada");
    controller->continueClicked();

    ASSERT_EQ(alerts.shown.size(), 1);
    EXPECT_EQ(alerts.shown[0].title, "AI Configuration Required");
    EXPECT_EQ(alerts.shown[0].text, "Please provide a Gemini API key or enable Local LLM to use Quovell.");
    EXPECT_EQ(alerts.shown[0].style, AlertRequest::Style::warning);
    EXPECT_EQ(alerts.shown[0].buttons, QStringList{"OK"});
    EXPECT_EQ(completed, 0);
    // Not even the name is kept, which shows that the check for a language model comes before the
    // first write.
    EXPECT_FALSE(defaults.contains("vesk_user_name"));
    EXPECT_FALSE(defaults.contains("vesk_setup_completed"));
    EXPECT_FALSE(defaults.contains("vesk_setup_machine_id"));
    EXPECT_TRUE(controller->window->isVisible());
    EXPECT_TRUE(controller->refreshTimer && controller->refreshTimer->isValid());
}

// Every edit of the key field goes to the key store straight away, an emptied field included, and
// the warning and the button follow without waiting for the timer.
TEST_F(SetupWindowControllerTest, KeyIsSavedOnEveryEditAndPaste)
{
    storedKey = "AIzaOLD";
    controller->show();
    QLineEdit *key = controller->geminiKeyTextField;
    EXPECT_EQ(key->text(), "AIzaOLD");
    EXPECT_EQ(key->objectName(), "pref_geminiApiKey");
    EXPECT_FALSE(key->displayText().contains("AIzaOLD")); // masked on screen

    // Selecting everything first makes the typed text replace the old key instead of adding to it.
    key->selectAll();
    QTest::keyClicks(key, " AIza1 ");
    // The controller hands over the text as typed, blanks included. The trimming seen in the next
    // check is done by the fixture's save function, and the field keeps what the user typed.
    EXPECT_EQ(savedKeys.last(), " AIza1 ");
    EXPECT_EQ(storedKey, "AIza1");
    EXPECT_EQ(key->text(), " AIza1 ");
    EXPECT_TRUE(controller->aiValidationLabel->text().isEmpty());

    key->selectAll();
    QTest::keyClick(key, Qt::Key_Backspace);
    // Clearing the field saves an empty key, so the old one does not stay behind in the store and
    // the gate closes again.
    EXPECT_EQ(storedKey, "");
    EXPECT_EQ(controller->aiValidationLabel->text(), "⚠ Provide a Gemini API key or enable Local LLM to continue");
    EXPECT_EQ(textColor(controller->aiValidationLabel), SetupTheme::errorRed);
    EXPECT_TRUE(controller->continueButton->text().contains("AI Key/LLM"));

    // The name is stored by Continue only.
    const int saves = savedKeys.size();
    QTest::keyClicks(controller->nameTextField, "Ada");
    // The end of editing is reported for the name field here, and that must not save the key a
    // second time.
    controller->controlTextDidEndEditing(controller->nameTextField);
    EXPECT_EQ(savedKeys.size(), saves);

    // A clipboard with nothing but white space is ignored: no save takes place and the key in the
    // field is not wiped.
    clipboard.setText("  \n ");
    controller->pasteGeminiKey();
    EXPECT_EQ(savedKeys.size(), saves);

    // Pasting trims before it fills the field, unlike typing. The count goes up by exactly one, so
    // filling the field and saving the key must not each cause a save.
    clipboard.setText("\n AIzaPASTED  ");
    controller->pasteGeminiKey();
    EXPECT_EQ(key->text(), "AIzaPASTED");
    EXPECT_EQ(storedKey, "AIzaPASTED");
    EXPECT_EQ(savedKeys.size(), saves + 1);
    EXPECT_TRUE(controller->aiValidationLabel->text().isEmpty());
}

// A click on the switch is stored as a boolean, the type hasValidAI() asks for, and the warning
// under the key field goes at once without a refresh.
TEST_F(SetupWindowControllerTest, LocalModelSwitchIsStoredAndCountsAtOnce)
{
    controller->show();
    QCheckBox *toggle = controller->useLocalLLMSwitch;
    EXPECT_FALSE(toggle->isChecked());
    toggle->click();
    EXPECT_EQ(defaults.typeOf("pref_useLocalLLM"), UserDefaults::Type::Bool);
    EXPECT_TRUE(defaults.boolForKey("pref_useLocalLLM"));
    EXPECT_TRUE(controller->hasValidAI());
    EXPECT_TRUE(controller->aiValidationLabel->text().isEmpty());
    toggle->click();
    EXPECT_FALSE(defaults.boolForKey("pref_useLocalLLM"));
    EXPECT_FALSE(controller->hasValidAI());

    defaults.setBool("pref_useLocalLLM", true);
    controller->show();
    // Read from the controller again, because show() has rebuilt the views and the earlier pointer
    // belongs to the old page. The new switch takes its state from the stored flag.
    EXPECT_TRUE(controller->useLocalLLMSwitch->isChecked());
}

// Takes all six rows through undecided, denied and granted together. Undecided and denied look the
// same in a row; only a granted permission changes the icon, the text and the colour.
TEST_F(SetupWindowControllerTest, PermissionRowsShowEachState)
{
    // The icon and label are named by pointers to controller members, so each check reads the
    // controller's present widget. The optional flag picks the wording: "Skip" and "Optional"
    // instead of "Enable" and "Required". Camera is worded like the required rows, although the
    // gate does not wait for it.
    struct Row {
        QString title;
        PermissionKind kind;
        bool optional;
        QPointer<QLabel> SetupWindowController::*icon;
        QPointer<QLabel> SetupWindowController::*label;
    };
    const Row rows[] = {
        {"Accessibility", PermissionKind::accessibility, false, &SetupWindowController::accessibilityStatusIcon,
            &SetupWindowController::accessibilityStatusLabel},
        {"Microphone", PermissionKind::microphone, false, &SetupWindowController::microphoneStatusIcon,
            &SetupWindowController::microphoneStatusLabel},
        {"Camera", PermissionKind::camera, false, &SetupWindowController::cameraStatusIcon,
            &SetupWindowController::cameraStatusLabel},
        {"Screen Recording", PermissionKind::screenRecording, false, &SetupWindowController::screenRecordingStatusIcon,
            &SetupWindowController::screenRecordingStatusLabel},
        {"Automation", PermissionKind::automation, true, &SetupWindowController::automationStatusIcon,
            &SetupWindowController::automationStatusLabel},
        {"Calendar", PermissionKind::calendar, true, &SetupWindowController::calendarStatusIcon,
            &SetupWindowController::calendarStatusLabel},
    };
    controller->show();
    for (const int status : {PermissionStatus::notDetermined, PermissionStatus::denied, PermissionStatus::authorized}) {
        for (const Row &r : rows)
            permissions.set(r.kind, status);
        controller->refreshSetupStatus();
        // The window-system probe answers from a worker thread.
        ASSERT_TRUE(waitUntil([&] {
            // Row 4 is Automation, whose answer arrives later than the others. The wait depends on
            // that place in the table, so a row put in before it means changing the index.
            return Symbols::symbolName((*controller).*rows[4].icon)
                == (status == PermissionStatus::authorized ? "checkmark.circle.fill" : "circle");
        }));
        for (const Row &r : rows) {
            SCOPED_TRACE(r.title.toStdString() + " " + std::to_string(status));
            QLabel *icon = (*controller).*r.icon;
            QLabel *label = (*controller).*r.label;
            ASSERT_TRUE(icon && label);
            // The icon must sit in the row of its own title; a mix-up of two rows' icons would
            // pass the symbol checks, since all rows share one state here.
            EXPECT_EQ(icon->parentWidget(), row(r.title));
            const bool granted = status == PermissionStatus::authorized;
            // Granted comes first, so an optional row that is granted has the same colour as a
            // required one. For a denied Calendar row this gives the optional colour, for a denied
            // Microphone row the pending one.
            const QColor color = granted ? SetupTheme::granted : r.optional ? SetupTheme::optional_ : SetupTheme::pending;
            EXPECT_EQ(Symbols::symbolName(icon), granted ? "checkmark.circle.fill" : "circle");
            EXPECT_EQ(Symbols::symbolTint(icon), color);
            EXPECT_EQ(icon->accessibleDescription(), granted ? "Granted" : r.optional ? "Optional" : "Required");
            EXPECT_EQ(label->text(), granted ? "" : r.optional ? "Skip" : "Enable");
            EXPECT_EQ(textColor(label), color);
        }
        // The refresh also brings the calendar service's own access flag up to date, in both
        // directions.
        EXPECT_EQ(calendar.service.hasCalendarAccess, status == PermissionStatus::authorized);
    }
}

// What a click does depends on the row and its state. An undecided microphone or camera is asked
// for; a denied or restricted one leads to the settings page, and a granted microphone does
// neither. Accessibility, when denied, does both: it asks and opens the page.
TEST_F(SetupWindowControllerTest, RowActionsAskOpenOrRefresh)
{
    const QString prefix = "x-apple.systempreferences:com.apple.preference.security?";
    struct Case {
        QString row;
        PermissionKind kind;
        int status;
        QStringList requests;
        QStringList panes;
    };
    const Case cases[] = {
        {"Microphone", PermissionKind::microphone, PermissionStatus::denied, {}, {"Privacy_Microphone"}},
        {"Microphone", PermissionKind::microphone, PermissionStatus::restricted, {}, {"Privacy_Microphone"}},
        {"Microphone", PermissionKind::microphone, PermissionStatus::authorized, {}, {}},
        {"Microphone", PermissionKind::microphone, PermissionStatus::notDetermined, {"microphone"}, {}},
        {"Camera", PermissionKind::camera, PermissionStatus::denied, {}, {"Privacy_Camera"}},
        {"Camera", PermissionKind::camera, PermissionStatus::notDetermined, {"camera"}, {}},
        {"Accessibility", PermissionKind::accessibility, PermissionStatus::denied, {"accessibility"}, {"Privacy_Accessibility"}},
        // Granted: the desktop's page, as for every other row.
        {"Accessibility", PermissionKind::accessibility, PermissionStatus::authorized, {}, {"Privacy_Accessibility"}},
        {"Screen Recording", PermissionKind::screenRecording, PermissionStatus::denied, {}, {"Privacy_ScreenCapture"}},
        {"Automation", PermissionKind::automation, PermissionStatus::denied, {}, {"Privacy_Automation"}},
    };
    controller->show();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.row.toStdString() + " " + std::to_string(c.status));
        // A new fake for each case, so its list of requests starts empty and holds just what this
        // click caused. It has to exist before the click, as the click's requests are read from
        // it.
        FakePermissions fresh;
        fresh.set(c.kind, c.status);
        // The record of opened pages is shared by all the cases and would otherwise still hold the
        // previous one.
        panes.opened.clear();
        QPushButton *hit = rowButton(row(c.row));
        ASSERT_TRUE(hit);
        // The row-wide button lies above the row's other views.
        EXPECT_EQ(hit, row(c.row)->childAt(row(c.row)->width() - 40, 20));
        hit->click();
        EXPECT_EQ(fresh.requests(), c.requests);
        // The table holds the topic alone; the full address is the prefix with the topic behind
        // it, in the same order as the clicks opened them.
        QStringList expected;
        for (const QString &p : c.panes)
            expected << prefix + p;
        EXPECT_EQ(panes.opened, expected);
    }
}

// A denied row is clicked on several desktops. Where the desktop has a page for it, that program
// is started and the caption stays as it was; where it has none, nothing is started and the
// caption says what the permission needs.
TEST_F(SetupWindowControllerTest, ARowWithoutADesktopPageSaysWhatToDoInsteadOfOpeningThisWindowAgain)
{
    // Captions carry the tag 203. The fallback text makes a missing caption show up as a readable
    // mismatch in the check.
    const auto caption = [this](const QString &title) {
        for (auto *l : row(title)->findChildren<QLabel *>(Qt::FindDirectChildrenOnly))
            if (l->property("tag").toInt() == 203)
                return l->text();
        return QStringLiteral("no caption");
    };
    // The launch list holds the program's name and the page given to it as argument. The test puts
    // the fake desktop's program directory in front of the name.
    struct Case {
        QByteArray desktop;
        QString row;
        PermissionKind kind;
        QStringList launch; // empty: no page on this desktop
        QString caption;
    };
    const Case cases[] = {
        {"GNOME", "Microphone", PermissionKind::microphone, {"gnome-control-center", "microphone"}, "Voice recording & commands"},
        {"KDE", "Microphone", PermissionKind::microphone, {"systemsettings", "kcm_pulseaudio"}, "Voice recording & commands"},
        {"KDE", "Camera", PermissionKind::camera, {}, "Connect a camera"},
        {"XFCE", "Screen Recording", PermissionKind::screenRecording, {}, "Needs the sound server's monitor"},
        {"GNOME", "Automation", PermissionKind::automation, {}, "Needs a window manager (EWMH)"},
    };
    int setupWindowShown = 0;
    // Counts any attempt to open the setup window itself, which would be no help to someone
    // already looking at it.
    SettingsPaneOpener::setSetupWindowOpener([&](const QString &) { ++setupWindowShown; });
    for (const Case &c : cases) {
        SCOPED_TRACE(c.desktop.toStdString() + " " + c.row.toStdString());
        // Lives for one turn of the loop, so each case sees its own desktop with both settings
        // programs present. A missing launch therefore means the desktop has no page for the row,
        // not that the program is absent.
        FakeSettingsDesktop desktop(c.desktop, {"gnome-control-center", "systemsettings"});
        permissions.set(c.kind, PermissionStatus::denied);
        // Shown again for each case, so that the rows are built anew and a hint from an earlier
        // case cannot be taken for this one's.
        controller->show();
        panes.launches.clear();
        rowButton(row(c.row))->click();
        // The address is recorded whether or not the desktop has a page for it; the list of
        // launches is what tells the two apart.
        EXPECT_EQ(panes.opened.last(), "x-apple.systempreferences:com.apple.preference.security?" + privacyTopicOf(c.row));
        if (c.launch.isEmpty())
            EXPECT_TRUE(panes.launches.isEmpty());
        else
            EXPECT_EQ(panes.launches, (QList<QStringList>{QStringList{desktop.bin() + "/" + c.launch[0], c.launch[1]}}));
        EXPECT_EQ(caption(c.row), c.caption);
    }
    // An attempt to open the setup window may still be waiting in the queue, so the queue is
    // emptied before the count is checked.
    drainMainQueue();
    EXPECT_EQ(setupWindowShown, 0);
    // The opener is set for the whole program and the lambda refers to a local counter, so it must
    // be taken back before the test returns.
    SettingsPaneOpener::setSetupWindowOpener({});
}

// On each desktop, every granted row clicked: none says it needs something, and the accessibility
// row leads to the desktop's accessibility page where it has one.
TEST_F(SetupWindowControllerTest, GrantedRowsShowNoNeedAndAccessibilityOpensTheDesktopsPage)
{
    // Returns the label rather than its text, because the colour is checked too: a hint has the
    // optional colour, an ordinary caption the caption colour.
    const auto caption = [this](const QString &title) -> QLabel * {
        for (auto *l : row(title)->findChildren<QLabel *>(Qt::FindDirectChildrenOnly))
            if (l->property("tag").toInt() == 203)
                return l;
        return nullptr;
    };
    const QStringList rows{"Accessibility", "Microphone", "Camera", "Screen Recording", "Automation"};
    // Collects the hint text of every row in the list, so that a granted row can be checked
    // against all of them and not just its own.
    QStringList needs;
    for (const QString &r : rows)
        needs << SetupWindowController::permissionHint(privacyTopicOf(r));
    struct Case {
        QByteArray desktop;
        QStringList accessibilityLaunch; // empty: no page on this desktop
    };
    const Case cases[] = {
        {"GNOME", {"gnome-control-center", "universal-access"}},
        {"ubuntu:GNOME", {"gnome-control-center", "universal-access"}},
        {"KDE", {"systemsettings", "kcm_access"}},
        {"XFCE", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.desktop.toStdString());
        FakeSettingsDesktop desktop(c.desktop, {"gnome-control-center", "systemsettings"});
        // Built after the desktop is in place, so the new controller sees this case's desktop from
        // the start.
        make();
        // First a row that is not granted says what it needs; granting it takes that back.
        permissions.set(PermissionKind::automation, PermissionStatus::denied);
        controller->show();
        // The automation state comes from a worker thread. The click has to wait for it, since the
        // caption it leaves depends on the row not being granted.
        ASSERT_TRUE(waitUntil([&] { return controller->automationStatusLabel->text() == "Skip"; }));
        rowButton(row("Automation"))->click();
        EXPECT_EQ(caption("Automation")->text(), "Needs a window manager (EWMH)");
        EXPECT_EQ(textColor(caption("Automation")), SetupTheme::optional_);

        permissions.grantAll();
        // This refresh is what must take the hint back: both the text and the colour return to the
        // row's ordinary caption, without another click.
        controller->refreshSetupStatus();
        ASSERT_TRUE(waitUntil([&] { return controller->automationStatusLabel->text().isEmpty(); }));
        EXPECT_EQ(caption("Automation")->text(), "App detection");
        EXPECT_EQ(textColor(caption("Automation")), SetupTheme::textCaption);

        // Clears what the Automation click left behind, so that the first entries recorded below
        // come from the Accessibility row, which is clicked first.
        panes.launches.clear();
        panes.opened.clear();
        for (const QString &r : rows) {
            SCOPED_TRACE(r.toStdString());
            rowButton(row(r))->click();
            // A refresh and an emptied queue after each click, so that a hint brought up late by
            // either would be seen by the checks below.
            controller->refreshSetupStatus();
            drainMainQueue();
            EXPECT_EQ(Symbols::symbolName(SetupViews::taggedChild<QLabel>(row(r), 200)), "checkmark.circle.fill");
            EXPECT_FALSE(needs.contains(caption(r)->text())) << caption(r)->text().toStdString();
            EXPECT_NE(textColor(caption(r)), SetupTheme::optional_);
        }
        EXPECT_EQ(panes.opened.first(), "x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility");
        // Clicking a granted row may open a page but must not ask for the permission again.
        EXPECT_TRUE(permissions.requests().isEmpty()) << permissions.requests().join(',').toStdString();
        // Without an accessibility page the caption tells the user that the permission is already
        // on; with one, the page opens and the caption keeps its ordinary text.
        if (c.accessibilityLaunch.isEmpty()) {
            EXPECT_FALSE(panes.launches.contains(QStringList{desktop.bin() + "/gnome-control-center", "universal-access"}));
            EXPECT_EQ(caption("Accessibility")->text(), "Assistive technologies are on");
        } else {
            // Asserted, not just expected, because first() on an empty list is not allowed.
            ASSERT_FALSE(panes.launches.isEmpty());
            EXPECT_EQ(panes.launches.first(),
                (QStringList{desktop.bin() + "/" + c.accessibilityLaunch[0], c.accessibilityLaunch[1]}));
            EXPECT_EQ(caption("Accessibility")->text(), "Keyboard shortcuts & text paste");
        }
        // Automation has no page anywhere: its granted row says where its answer comes from.
        EXPECT_EQ(caption("Automation")->text(), "From the window manager (EWMH)");
        expectLaidOut();
        // The controller goes while this case's fake desktop still exists, and the queue is
        // emptied so that nothing left over runs into the next case.
        controller.reset();
        drainMainQueue();
    }
}

// The fake holds its answer back, so the time between asking and answering can be looked at: the
// row still says "Enable". Once the answer is given, the row changes without the clock being
// moved.
TEST_F(SetupWindowControllerTest, MicrophoneRequestRefreshesWhenAnswered)
{
    controller->show();
    permissions.holdAnswers = true;
    permissions.setRequestOutcome(PermissionKind::microphone, PermissionStatus::authorized);
    controller->requestMicrophonePermission();
    EXPECT_EQ(permissions.requests(), QStringList{"microphone"});
    EXPECT_EQ(controller->microphoneStatusLabel->text(), "Enable");
    permissions.answerPending();
    // The refresh need not happen inside the answer itself, so the test waits for the label.
    ASSERT_TRUE(waitUntil([&] { return controller->microphoneStatusLabel->text().isEmpty(); }));
}

// With access already granted, a click updates the calendar service at once, while the row follows
// one second later: still "Skip" after 0.9 seconds, empty after 0.1 more.
TEST_F(SetupWindowControllerTest, CalendarClickRefreshesOneSecondLater)
{
    controller->show();
    // The window's own timer also refreshes every second and would change the label at the same
    // moment, which would hide a missing calendar refresh.
    controller->refreshTimer->invalidate(); // only the calendar's own refresh may act here
    calendar.service.hasCalendarAccess = false;
    permissions.set(PermissionKind::calendar, PermissionStatus::authorized);
    controller->requestCalendarPermission();
    EXPECT_TRUE(calendar.service.hasCalendarAccess);
    EXPECT_EQ(controller->calendarStatusLabel->text(), "Skip");
    clock.advance(0.9);
    EXPECT_EQ(controller->calendarStatusLabel->text(), "Skip");
    clock.advance(0.1);
    EXPECT_EQ(controller->calendarStatusLabel->text(), "");

    permissions.set(PermissionKind::calendar, PermissionStatus::notDetermined);
    controller->requestCalendarPermission();
    // The list holds one entry, from the undecided click; the earlier click with access granted
    // asked for nothing.
    EXPECT_EQ(permissions.requests(), QStringList{"calendar"});
}

// Follows the location card through a failed lookup, a successful one, a rebuilt page and the
// permission states in which no lookup is started.
TEST_F(SetupWindowControllerTest, LocationCardAsksAndShowsTheStoredPlace)
{
    permissions.set(PermissionKind::location, PermissionStatus::authorized);
    controller->show();
    QPushButton *enable = controller->locationButton;
    ASSERT_TRUE(enable);
    EXPECT_EQ(enable->text(), "Enable");
    EXPECT_EQ(controller->locationDisplayLabel->text(), "Not set");
    EXPECT_EQ(textColor(controller->locationDisplayLabel), SetupTheme::textCaption);

    // No place found in time: the card says so (not only the log), and Enable asks again.
    controller->requestLocationPermission();
    EXPECT_EQ(locationRequests, 1);
    // The button is off while a lookup is open, so a second click cannot start another beside it.
    EXPECT_FALSE(enable->isEnabled());
    // The test plays the location service by calling the stored completion, with the place first
    // and the reason for failure second. An empty place with a reason is a failed lookup.
    locationCompletions.last()("", "No location could be found in time");
    ASSERT_TRUE(waitUntil([&] { return enable->isEnabled(); }));
    EXPECT_EQ(controller->locationDisplayLabel->text(), "No location could be found in time");
    EXPECT_EQ(textColor(controller->locationDisplayLabel), SetupTheme::pending);
    // After a failure the button must still be there, or the user could not try again.
    EXPECT_TRUE(enable->isVisibleTo(controller->window));

    controller->requestLocationPermission();
    EXPECT_EQ(locationRequests, 2);
    EXPECT_FALSE(enable->isEnabled());
    // The fixture's lookup only records the call and stores nothing, so the test writes the place
    // to the defaults before it completes the request.
    defaults.setString("vesk_user_location", "Vienna, Austria");
    locationCompletions.last()("Vienna, Austria", "");
    ASSERT_TRUE(waitUntil([&] { return enable->isEnabled(); }));
    EXPECT_EQ(controller->locationDisplayLabel->text(), "Vienna, Austria");
    EXPECT_EQ(textColor(controller->locationDisplayLabel), SetupTheme::textPrimary);

    // Rebuilt with a place stored: a check mark instead of the button; the card still asks.
    controller->show();
    // With a place stored the rebuilt card has no button, so the pointer is null and code that
    // uses it has to allow for that.
    EXPECT_FALSE(controller->locationButton);
    EXPECT_EQ(Symbols::symbolName(controller->locationStatusIcon), "checkmark.circle.fill");
    EXPECT_TRUE(controller->locationStatusIcon->isVisibleTo(controller->window));

    permissions.set(PermissionKind::location, PermissionStatus::denied);
    // Denied leads to the settings page and undecided asks for the permission. Neither starts a
    // lookup, so the count stays at 2.
    controller->requestLocationPermission();
    EXPECT_EQ(panes.opened.last(), "x-apple.systempreferences:com.apple.preference.security?Privacy_LocationServices");
    permissions.set(PermissionKind::location, PermissionStatus::notDetermined);
    controller->requestLocationPermission();
    EXPECT_EQ(permissions.requests().last(), "location");
    EXPECT_EQ(locationRequests, 2);
}

// A second show() must reuse the window but replace the timer and the views. It also reads the key
// and the name from storage again, so changes made in between appear in the fields.
TEST_F(SetupWindowControllerTest, ShowingAgainReusesOneWindowTimerAndSetOfViews)
{
    controller->show();
    QPointer<SetupWindow> first = controller->window;
    // This copy keeps hold of the first timer after the controller has moved on to another, so the
    // test can see that it was stopped. Left running, it would refresh the page beside the new
    // one.
    Timer firstTimer = controller->refreshTimer;
    EXPECT_EQ(first->windowTitle(), "Welcome to Quovell");
    EXPECT_EQ(first->size(), QSize(540, 780));
    // Equal minimum and maximum sizes mean that the user cannot resize the window.
    EXPECT_EQ(first->minimumSize(), first->maximumSize());

    storedKey = "AIzaAGAIN";
    defaults.setString("vesk_user_name", "Grace");
    controller->show();
    EXPECT_EQ(controller->dockerStatusLabel->text(), "Checking Docker...");
    EXPECT_EQ(controller->window, first);
    EXPECT_FALSE(firstTimer->isValid());
    EXPECT_TRUE(controller->refreshTimer->isValid());
    // One field for the key and one for the name. Four would mean that the old page was left in
    // place under the new one.
    EXPECT_EQ(first->findChildren<QLineEdit *>().size(), 2);
    EXPECT_EQ(first->findChildren<QScrollArea *>().size(), 1);
    EXPECT_EQ(controller->geminiKeyTextField->text(), "AIzaAGAIN");
    EXPECT_EQ(controller->nameTextField->text(), "Grace");
    // The page ends 40 below its last card (1062 with the Docker card at its full height).
    int lowest = 0;
    // For a whole-number rectangle, bottom() is the last row inside it, one less than the lower
    // edge. A card ending at 1022 has a bottom() of 1021; adding 1 gives 1022, and the page is
    // 1022 + 40 = 1062 high.
    for (QWidget *w : controller->pageView()->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        lowest = std::max(lowest, w->geometry().bottom() + 1);
    EXPECT_EQ(controller->pageView()->height(), lowest + 40);
}

// While the window is open, a changed permission shows up after one second on the fake clock.
// Closing the window ends that and does not count as finishing the setup: no callback runs and no
// completed flag is stored.
TEST_F(SetupWindowControllerTest, TimerRefreshesEverySecondAndStopsWhenClosed)
{
    int completed = 0;
    controller->onSetupComplete = [&] { ++completed; };
    controller->show();
    EXPECT_EQ(controller->microphoneStatusLabel->text(), "Enable");
    permissions.set(PermissionKind::microphone, PermissionStatus::authorized);
    clock.advance(1.0);
    EXPECT_EQ(controller->microphoneStatusLabel->text(), "");

    controller->window->close();
    EXPECT_FALSE(controller->refreshTimer);
    // The permission is taken away after closing and three seconds pass. The label keeps its old
    // text, which shows that no refresh ran.
    permissions.set(PermissionKind::microphone, PermissionStatus::denied);
    clock.advance(3.0);
    EXPECT_EQ(controller->microphoneStatusLabel->text(), "");
    EXPECT_EQ(completed, 0);
    EXPECT_FALSE(defaults.contains("vesk_setup_completed"));
}

// Positions are counted from the top of each card, so Screen Recording stands at 0 and
// Accessibility three row heights further down. The row at the top has no divider, as there is no
// row above it to part it from.
TEST_F(SetupWindowControllerTest, RowsRunBottomUpWithDividersBelowTheTopRow)
{
    controller->show();
    const QStringList required{"Screen Recording", "Camera", "Microphone", "Accessibility"};
    for (int i = 0; i < required.size(); ++i) {
        QWidget *r = row(required[i]);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->y(), i * SetupTheme::rowHeight) << required[i].toStdString();
        bool divider = false;
        // One child marked as divider is enough. Children without the property read as false and
        // change nothing.
        for (QWidget *child : r->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
            divider |= child->property("divider").toBool();
        EXPECT_EQ(divider, i != 0) << required[i].toStdString();
    }
    // The optional rows are in a card of their own, so their positions start again at 0.
    EXPECT_EQ(row("Calendar")->y(), 0);
    EXPECT_EQ(row("Automation")->y(), SetupTheme::rowHeight);
}

// The download runs in the background and tells its outcome through an alert, so the test waits up
// to ten seconds for one. The wording comes from the failure itself, so the text is only checked
// for not being empty.
TEST_F(SetupWindowControllerTest, DownloadButtonReportsInAnAlert)
{
    controller->show();
    // The container is not running: the model service fails and says why.
    controller->downloadLocalLLMModel();
    ASSERT_TRUE(waitUntil([&] { return !alerts.shown.isEmpty(); }, 10000));
    EXPECT_EQ(alerts.shown[0].title, "Download Failed");
    EXPECT_EQ(alerts.shown[0].style, AlertRequest::Style::warning);
    EXPECT_FALSE(alerts.shown[0].text.isEmpty());
}

// A key that cannot be stored does not count, even though it stands in the field: the gate keeps
// waiting for it and the reason is shown under the field until a later save succeeds.
TEST_F(SetupWindowControllerTest, AKeyTheKeyStoreRefusesShowsWhyUnderTheField)
{
    keyStoreError = "The name org.freedesktop.secrets was not provided by any .service files";
    // Everything else is in place: the key is the only thing the gate waits for.
    grantRequired();
    controller->show();
    controller->isDockerHealthy = true;
    QLineEdit *key = controller->geminiKeyTextField;
    ElidingLabel *why = controller->geminiKeyErrorLabel;
    ASSERT_NE(why, nullptr);
    EXPECT_FALSE(why->isVisibleTo(controller->window));
    QTest::keyClicks(key, "AIzaTYPED");
    EXPECT_EQ(storedKey, "");
    EXPECT_TRUE(why->isVisibleTo(controller->window));
    EXPECT_EQ(why->text(), "Could not store the key: " + keyStoreError);
    // The reason comes from outside the program, so it is shown as plain text and any markup in it
    // is not interpreted.
    EXPECT_EQ(why->textFormat(), Qt::PlainText);
    controller->refreshSetupStatus();
    EXPECT_EQ(controller->continueButton->text(), "Need: AI Key/LLM");
    EXPECT_FALSE(controller->continueButton->isEnabled());
    EXPECT_FALSE(controller->isSetupReady());
    // A refresh keeps the reason in view.
    EXPECT_TRUE(why->isVisibleTo(controller->window));

    // Once the key store works again the reason goes.
    keyStoreError.clear();
    // Moves the cursor to the end so that the new letter is appended. The whole field is saved at
    // each edit, so the store gets "AIzaTYPEDX", including the part it refused before.
    QTest::keyClick(key, Qt::Key_End);
    QTest::keyClicks(key, "X");
    EXPECT_EQ(storedKey, "AIzaTYPEDX");
    EXPECT_FALSE(why->isVisibleTo(controller->window));
    controller->refreshSetupStatus();
    EXPECT_TRUE(controller->continueButton->isEnabled());
}

// The setup window asks for the key at every refresh (each second) while it waits for one. Through
// the program's own key road (the key manager, the key store's helper), a key store that refuses
// is asked a handful of times over ten minutes, not twice a refresh; the key the user then types
// goes to the store at once.
TEST_F(SetupWindowControllerTest, AKeyStoreThatRefusesIsNotAskedAtEveryRefresh)
{
    // Reads and writes both fail at first, so no key can reach the controller and it goes on
    // looking for one.
    FakeKeyStore keys;
    keys.setFailReads(true);
    keys.setFailWrites(true);
    // The helper is shared by the whole program, so an answer remembered from an earlier test
    // would keep reads from reaching this fake.
    KeychainHelper::shared().resetCache();
    controller.reset();
    // Uses the program's real services instead of the fixture's stored key, since the limit on
    // reads lies in that path. Only the machine id is replaced.
    SetupServices live = SetupServices::defaults();
    live.machineId = [] { return QStringLiteral("machine-1234"); };
    controller = std::make_unique<SetupWindowController>(calendar.service, service.get(), live);
    grantRequired();
    controller->show();
    // Counts the reads from the fake's record of calls, leaving out writes and other entries.
    const auto reads = [&] { return int(keys.calls().filter(QRegularExpression("^read ")).size()); };
    // Moves the clock one second at a time, for 600 refreshes. Asking twice at each would make
    // 1200 reads; the limits below allow 2 to 8, so the store is asked again now and then but not
    // constantly.
    for (int second = 0; second < 600; ++second)
        clock.advance(1);
    EXPECT_GE(reads(), 2) << "asked again after a wait";
    EXPECT_LE(reads(), 8) << reads() << " reads in ten minutes";
    EXPECT_FALSE(controller->hasValidAI());
    EXPECT_TRUE(controller->getMissingParts().contains("AI Key/LLM"));

    // Writes work from here on while reads still fail. The typed key must therefore count without
    // being read back from the store.
    keys.setFailWrites(false);
    QTest::keyClicks(controller->geminiKeyTextField, "AIzaTYPED");
    EXPECT_EQ(keys.value(KeychainHelper::service, GeminiKeyManager::keychainKey), "AIzaTYPED");
    EXPECT_TRUE(controller->hasValidAI());
    EXPECT_FALSE(controller->getMissingParts().contains("AI Key/LLM"));
    // The controller goes first, so that it cannot ask for the key again after the cache is
    // cleared. Clearing the cache keeps the typed key out of later tests.
    controller.reset();
    KeychainHelper::shared().resetCache();
}

// The Docker card's states are laid out along their flows (SetupDockerFlowTest).
TEST_F(SetupWindowControllerTest, EveryStateOfThePageIsLaidOut)
{
    // Long on purpose: it does not fit the space under the key field as a short reason would, so
    // the layout check sees how the label copes.
    const QString longReason = "The name org.freedesktop.secrets was not provided by any .service files, and the "
                               "keyring daemon could not be started either";
    // A state is a name for the failure message and a function that brings the open window into
    // it.
    struct State {
        const char *name;
        std::function<void()> arrange;
    };
    const State states[] = {
        {"fresh", [] {}},
        {"everything granted", [this] {
             grantRequired();
             for (PermissionKind k : {PermissionKind::camera, PermissionKind::automation, PermissionKind::calendar})
                 permissions.set(k, PermissionStatus::authorized);
         }},
        {"everything denied", [this] {
             for (PermissionKind k : {PermissionKind::accessibility, PermissionKind::microphone, PermissionKind::camera,
                      PermissionKind::screenRecording, PermissionKind::automation, PermissionKind::calendar})
                 permissions.set(k, PermissionStatus::denied);
         }},
        {"key refused", [&] {
             // The reason is set before typing, because it is the refused save during typing that
             // brings it into view.
             keyStoreError = longReason;
             QTest::keyClicks(controller->geminiKeyTextField, "AIzaTYPED");
         }},
        {"long place", [this] {
             permissions.set(PermissionKind::location, PermissionStatus::authorized);
             defaults.setString("vesk_user_location", "Llanfairpwllgwyngyll, Isle of Anglesey, Wales, United Kingdom of Great Britain");
             // Redraws the card from the stored place, which was written after the page had been
             // built.
             controller->updateLocationDisplay();
         }},
        {"permission hints", [this] {
             // Brings up the hints directly, without a click or a desktop that lacks the page, so
             // that several captions are at their changed text together.
             for (const QString topic : {"Privacy_Microphone", "Privacy_ScreenCapture", "Privacy_Automation", "Privacy_Camera"})
                 controller->showPermissionHint(topic);
         }},
    };
    for (const State &s : states) {
        SCOPED_TRACE(s.name);
        // Each state gets a controller of its own, and the old one is gone and its queued work
        // done before the fakes are put back.
        controller.reset();
        drainMainQueue();
        // The fakes outlive the controller, so permissions, the key store's refusal and the stored
        // place are put back by hand. A new state that changes something else must have it put
        // back here too.
        for (PermissionKind k : {PermissionKind::accessibility, PermissionKind::microphone, PermissionKind::camera,
                 PermissionKind::screenRecording, PermissionKind::automation, PermissionKind::calendar})
            permissions.set(k, PermissionStatus::notDetermined);
        keyStoreError.clear();
        defaults.removeObject("vesk_user_location");
        make();
        controller->show();
        // Runs after show(), because some states type into fields or call methods that change the
        // built page. The refresh after it carries changed permissions into the rows.
        s.arrange();
        controller->refreshSetupStatus();
        drainMainQueue();
        // Scrolls through the whole page, so cards below the first screenful are checked in every
        // state as well.
        expectLaidOut();
    }
}
