// The running program driven with the keyboard as a user without a mouse drives it, its focus read
// on the desktop's accessibility bus as a screen reader reads it: keys are XTest presses that go to
// the active window, what they did is what the bus reports.
#include "core/Config.h"
#include "core/UserDefaults.h"
#include "support/X11Sync.h"
#include "support/AtspiFind.h"
#include "support/EndToEndPaths.h"
#include "support/EndToEndRig.h"
#include "support/TestUtil.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/keysym.h>

using namespace atspifind;

namespace {

// Lower-case letters typed one by one.
void typeLetters(const QString &letters)
{
    for (const QChar c : letters)
        pressKey(XStringToKeysym(QString(c).toLatin1().constData()));
}

QString shownFocusName(qint64 pid)
{
    Found focus{focusedIn(pid)};
    return focus.element ? nameOf(focus.element) : QStringLiteral("<none on screen>");
}

const QStringList kSidebarRows = {"Home", "Research", "Rellumo", "Calls", "Calendar", "Notes", "History",
                                  "Personality", "Terminal", "Logs"};

// The program started with every sidebar row (the developer rows too), its window in front.
class KeyboardReach : public ::testing::Test {
protected:
    void SetUp() override
    {
        QString why;
        ASSERT_TRUE(rig.prepareProfile(QStringLiteral("AIza-keyboard-reach"), &why)) << why.toStdString();
        {
            UserDefaults defaults(rig.userDefaultsPath());
            defaults.setBool("pref_debugMode", true);
            beforeStart(defaults);
        }
        ASSERT_TRUE(rig.startApp(&why)) << why.toStdString();
        ASSERT_TRUE(rig.waitUntilAppReady()) << rig.diagnostics().toStdString();
        atspifind::connect();
        pid = rig.appPid();
        ASSERT_TRUE(waitUntil([&] { return rig.isAppFront(); }, EndToEndRig::scaled(10000)))
            << "the main window never came to the front";
    }
    void TearDown() override { EXPECT_EQ(rig.quitApp(), 0) << rig.diagnostics().toStdString(); }
    // The profile and peers made ready for the test before the program starts.
    virtual void beforeStart(UserDefaults &) {}

    // The name of the focused element once it is `name`, else whatever it is after the bound.
    std::string focusBecomes(const QString &name, int ms = 5000)
    {
        QString now;
        waitUntil([&] {
            now = shownFocusName(pid);
            return now == name;
        }, EndToEndRig::scaled(ms));
        return now.toStdString();
    }
    // Tab (or Shift+Tab) pressed until the element named `name` has the focus; false when it never
    // does within the presses given.
    bool tabTo(const QString &name, bool forward = true, int presses = 120)
    {
        return tabUntil([&](const QString &now) { return now == name; }, forward, presses) == name;
    }
    // The page of a sidebar row opened by the keys: Tab to the row, then Return.
    bool openByKeys(const QString &row, const Match &shown)
    {
        if (!tabTo(row)) {
            ADD_FAILURE() << "Tab never reached the row " << row.toStdString();
            return false;
        }
        pressKey(XK_Return);
        Found page{waitFor(pid, shown, EndToEndRig::scaled(5000))};
        if (!page.element)
            ADD_FAILURE() << "Return on the row " << row.toStdString() << " did not open its page";
        return page.element != nullptr;
    }
    static bool isUserRow(AtspiAccessible *a)
    {
        return roleOf(a) == QLatin1String("push button") && nameOf(a).contains(QLatin1String("Quovell v"));
    }
    // Tab (or Shift+Tab) pressed until the focused element's name passes; that name, else whatever
    // has the focus after the presses given.
    QString tabUntil(const std::function<bool(const QString &)> &passes, bool forward = true, int presses = 120)
    {
        QString now = shownFocusName(pid);
        for (int i = 0; i < presses && !passes(now); ++i) {
            pressKey(XK_Tab, !forward);
            const QString before = now;
            waitUntil([&] {
                now = shownFocusName(pid);
                return now != before;
            }, EndToEndRig::scaled(2000));
        }
        return now;
    }
    // Modes, chosen in the user menu (the second row) with the keys or with clicks.
    bool openModes(bool byClicks)
    {
        Found userRow{waitFor(pid, isUserRow)};
        if (!userRow.element)
            return false;
        const Match shown = named(QStringLiteral("Email prompt"));
        if (!byClicks) {
            Found prompt{chooseInMenu(pid, userRow.element, 2, shown)};
            return prompt.element != nullptr;
        }
        // The menu's rows are Settings, Modes and Preferences, one as tall as the next: Modes is
        // at its middle.
        for (int attempt = 0; attempt < 4; ++attempt) {
            const QList<QRect> before = popupFrames();
            if (!clickCentre(userRow.element))
                return false;
            QRect menu;
            waitUntil([&] {
                for (const QRect &frame : popupFrames()) {
                    if (!before.contains(frame))
                        menu = frame;
                }
                return !menu.isEmpty();
            }, EndToEndRig::scaled(5000));
            if (menu.isEmpty() || !clickAt(menu.center()))
                continue;
            Found prompt{waitFor(pid, shown, EndToEndRig::scaled(5000))};
            if (prompt.element)
                return true;
        }
        return false;
    }
    // Who the backend says is online from now on, and how often the program has asked.
    static QJsonObject user(const QString &id, const QString &name)
    {
        return QJsonObject{{"deviceId", id}, {"userId", id}, {"userName", name}, {"lastSeen", 1}};
    }
    void online(const QJsonArray &users)
    {
        rig.backend.peer().routePrefix("GET", QStringLiteral("/presence/online"), FakeReply::json({{"users", users}}));
    }
    qsizetype fetches() { return rig.backend.requestsUnder(QStringLiteral("/presence/online")).size(); }
    // Whether the focused element lies inside the window on the screen.
    bool focusShows()
    {
        Found focus{focusedIn(pid)};
        // The main window, the application's child of its name.
        Found frame{findInApp(pid, [](AtspiAccessible *a) {
            return nameOf(a) == QLatin1String("Quovell") && roleOf(a) != QLatin1String("application");
        }, 1)};
        if (!focus.element || !frame.element)
            return false;
        const QRect where = extentsOf(focus.element);
        return !where.isEmpty() && extentsOf(frame.element).contains(where);
    }

    EndToEndRig rig{rigPaths()};
    qint64 pid = 0;
};

// A field clicked on one page, another sidebar row clicked: the page on screen takes the focus, and
// what is typed next never goes into the field left behind, which has the focus again when its page
// comes back. Choosing a page in the user menu (opened by a screen reader's press) with Return does
// the same, and Tab leaves a prompt of the Modes page instead of going into it.
TEST_F(KeyboardReach, TypingGoesToThePageOnScreenAndTabLeavesAPrompt)
{
    const auto openByClick = [&](const QString &row, const Match &shown) -> bool {
        Found rowButton{waitFor(pid, named(row, QStringLiteral("push button")))};
        if (!rowButton.element) {
            ADD_FAILURE() << "no push button named " << row.toStdString();
            return false;
        }
        // The first click may only bring the window forward; click again until the page shows.
        Found page;
        for (int attempt = 0; attempt < 4 && !page.element; ++attempt) {
            if (!clickCentre(rowButton.element)) {
                ADD_FAILURE() << "could not click " << row.toStdString();
                return false;
            }
            page.element = waitFor(pid, shown, 5000);
        }
        if (!page.element)
            ADD_FAILURE() << "the page of " << row.toStdString() << " did not show what was looked for";
        return page.element != nullptr;
    };
    // What has the focus once it is on screen and off the sidebar row just clicked (any row: none).
    const auto focusOffRow = [&](const QString &row) {
        QString focused;
        waitUntil([&] {
            focused = shownFocusName(pid);
            return focused != QLatin1String("<none on screen>") && (row.isEmpty() || focused != row);
        }, EndToEndRig::scaled(5000));
        return focused;
    };

    ASSERT_TRUE(openByClick(QStringLiteral("Research"), named(QStringLiteral("Research question"))));
    Found question{waitFor(pid, named(QStringLiteral("Research question")))};
    ASSERT_TRUE(question.element);
    ASSERT_TRUE(clickCentre(question.element));
    ASSERT_TRUE(waitUntil([&] { return isFocused(question.element); }, EndToEndRig::scaled(5000)));
    typeLetters(QStringLiteral("ab"));
    ASSERT_TRUE(waitUntil([&] { return textOf(question.element) == QLatin1String("ab"); }, EndToEndRig::scaled(5000)))
        << "typing did not reach the field on screen: \"" << textOf(question.element).toStdString() << "\"";

    ASSERT_TRUE(openByClick(QStringLiteral("Notes"), named(QStringLiteral("Record"), QStringLiteral("push button"))));
    const QString onNotes = focusOffRow(QStringLiteral("Notes"));
    EXPECT_FALSE(kSidebarRows.contains(onNotes) || onNotes == QLatin1String("<none on screen>"))
        << "the Notes page did not take the focus (it is on \"" << onNotes.toStdString() << "\")";
    typeLetters(QStringLiteral("qqq"));
    // Given time to arrive wherever they go.
    waitUntil([&] { return textOf(question.element) != QLatin1String("ab"); }, EndToEndRig::scaled(1500));
    EXPECT_EQ(textOf(question.element), QStringLiteral("ab")) << "typing went into the hidden Research page";

    // Back on Research the field has the focus again.
    ASSERT_TRUE(openByClick(QStringLiteral("Research"), named(QStringLiteral("Research question"))));
    EXPECT_TRUE(waitUntil([&] { return isFocused(question.element); }, EndToEndRig::scaled(5000)))
        << "the focus is on \"" << shownFocusName(pid).toStdString() << "\", not on the field it had";

    // Modes, from the user menu pressed through the bus and the keys: the focus goes onto the page.
    Found userRow{waitFor(pid, [](AtspiAccessible *a) {
        return roleOf(a) == QLatin1String("push button") && nameOf(a).contains(QLatin1String("Quovell v"));
    })};
    ASSERT_TRUE(userRow.element);
    // The second row of the menu is Modes.
    Found prompt{chooseInMenu(pid, userRow.element, 2, named(QStringLiteral("Email prompt")))};
    ASSERT_TRUE(prompt.element) << "the Modes page did not open";
    const QString onModes = focusOffRow(QString());
    EXPECT_NE(onModes, QStringLiteral("<none on screen>")) << "after Return in the user menu no control on screen has the focus";
    EXPECT_NE(onModes, QStringLiteral("Research question"));
    const QString askedBefore = textOf(question.element);
    typeLetters(QStringLiteral("zz"));
    waitUntil([&] { return textOf(question.element) != askedBefore; }, EndToEndRig::scaled(1500));
    EXPECT_EQ(textOf(question.element), askedBefore) << "typing went into the hidden Research page";

    ASSERT_TRUE(clickCentre(prompt.element));
    ASSERT_TRUE(waitUntil([&] { return isFocused(prompt.element); }, EndToEndRig::scaled(5000)));
    const QString promptText = textOf(prompt.element);
    ASSERT_FALSE(promptText.isEmpty());
    pressKey(XK_Tab);
    EXPECT_TRUE(waitUntil([&] { return !isFocused(prompt.element); }, EndToEndRig::scaled(5000)))
        << "Tab did not leave the prompt";
    EXPECT_EQ(textOf(prompt.element), promptText) << "Tab went into the prompt";
    EXPECT_NE(shownFocusName(pid), QStringLiteral("<none on screen>"));
    rig.screenshot(QStringLiteral("keyboard-modes-tab"), shotsDir());
}

// Tab and Shift+Tab reach every row of the sidebar and the user row; Return on a row opens its page
// and puts the focus on it.
TEST_F(KeyboardReach, TabReachesEverySidebarRowAndReturnOpensItsPage)
{
    QSet<QString> reached;
    bool userRowReached = false;
    const auto allReached = [&] {
        for (const QString &row : kSidebarRows) {
            if (!reached.contains(row))
                return false;
        }
        return userRowReached;
    };
    const auto note = [&](const QString &name) {
        if (name == QLatin1String("<none on screen>"))
            return;
        reached.insert(name);
        if (name.contains(QLatin1String("Quovell v")))
            userRowReached = true;
    };
    note(shownFocusName(pid));
    QStringList order;
    // Tab goes round the window; a focus that stays put, or a round that keeps coming back
    // without the rows, ends the walk.
    int unmoved = 0;
    QString current = shownFocusName(pid);
    for (int i = 0; i < 200 && !allReached() && unmoved < 3 && order.count(order.value(0)) < 3; ++i) {
        pressKey(XK_Tab);
        QString now;
        const bool moved = waitUntil([&] {
            now = shownFocusName(pid);
            return now != current;
        }, EndToEndRig::scaled(2000));
        unmoved = moved ? 0 : unmoved + 1;
        current = now;
        note(now);
        order.append(now);
    }
    ASSERT_TRUE(allReached()) << "Tab reached: " << order.join(" → ").toStdString();

    // Back to the Calendar row with Shift+Tab, then Return.
    QString focused = shownFocusName(pid);
    for (int i = 0; i < 40 && focused != QLatin1String("Calendar"); ++i) {
        pressKey(XK_Tab, true);
        const QString before = focused;
        waitUntil([&] {
            focused = shownFocusName(pid);
            return focused != before;
        }, EndToEndRig::scaled(2000));
    }
    ASSERT_EQ(focused, QStringLiteral("Calendar")) << "Shift+Tab did not go back to the Calendar row";
    pressKey(XK_Return);
    Found week{waitFor(pid, named(QStringLiteral("Week")), 10000)};
    EXPECT_TRUE(week.element) << "Return on the Calendar row did not open the Calendar page";
    QString onPage;
    EXPECT_TRUE(waitUntil([&] {
        onPage = shownFocusName(pid);
        return onPage != QLatin1String("Calendar") && onPage != QLatin1String("<none on screen>");
    }, EndToEndRig::scaled(5000))) << "the focus stayed on \"" << onPage.toStdString() << "\"";
    EXPECT_FALSE(kSidebarRows.contains(onPage)) << "the focus is on the row \"" << onPage.toStdString() << "\"";
    rig.screenshot(QStringLiteral("keyboard-calendar-return"), shotsDir());
}

// A page built anew when it shows has the focus on its own first control, whichever way it was
// opened: Modes from the user menu by the keys or by clicks, Personality from its row by Return or
// by a click after another row was pressed by the keys. The Notes page, come back to, keeps the
// control it had while its notes come back from the backend and its list is built again.
TEST_F(KeyboardReach, APageBuiltAnewWhenShownHasTheFocusOnItsOwnControl)
{
    rig.backend.notesList(QJsonArray{
        QJsonObject{{"id", "a"}, {"content", "Dentist on Friday"}, {"createdAt", "2026-01-02T08:00:00Z"}},
        QJsonObject{{"id", "b"}, {"content", "Groceries"}, {"createdAt", "2026-01-04T18:00:00Z"}},
    });
    const QString reset = QStringLiteral("Reset all to defaults");
    const QString start = QStringLiteral("✨ Start Personality Test");
    const QString edit = QStringLiteral("Edit");
    const Match home = named(QStringLiteral("Calendar"), QStringLiteral("label"));
    ASSERT_TRUE(openModes(false));
    EXPECT_EQ(focusBecomes(reset), reset.toStdString()) << "Modes from the user menu by the keys";
    ASSERT_TRUE(openByKeys(QStringLiteral("Home"), home));
    ASSERT_TRUE(openModes(true));
    EXPECT_EQ(focusBecomes(reset), reset.toStdString()) << "Modes from the user menu by clicks";

    ASSERT_TRUE(openByKeys(QStringLiteral("Personality"), named(start)));
    EXPECT_EQ(focusBecomes(start), start.toStdString()) << "Personality by Return on its row";
    ASSERT_TRUE(openByKeys(QStringLiteral("Home"), home));
    Found personality{waitFor(pid, named(QStringLiteral("Personality"), QStringLiteral("push button")))};
    ASSERT_TRUE(personality.element && clickCentre(personality.element));
    EXPECT_EQ(focusBecomes(start), start.toStdString()) << "Personality by a click after Home by the keys";

    ASSERT_TRUE(openByKeys(QStringLiteral("Notes"), named(edit, QStringLiteral("push button"))));
    ASSERT_TRUE(tabTo(edit));
    Found editButton{focusedIn(pid)};
    ASSERT_TRUE(editButton.element);
    const qsizetype fetches = rig.backend.requestsUnder(QStringLiteral("/notes/")).size();
    ASSERT_TRUE(openByKeys(QStringLiteral("Home"), home));
    ASSERT_TRUE(tabTo(QStringLiteral("Notes")));
    pressKey(XK_Return);
    // Its notes asked for again and its list built anew: the Edit button that had the focus is gone.
    ASSERT_TRUE(waitUntil([&] { return rig.backend.requestsUnder(QStringLiteral("/notes/")).size() > fetches; },
                          EndToEndRig::scaled(10000)));
    EXPECT_TRUE(waitUntil([&] { return !isShowing(editButton.element); }, EndToEndRig::scaled(10000)))
        << "the notes list was not built again";
    // Tab left the page from its last control, the last note's Expand (right of its Edit): the
    // page has it again.
    const QString expand = QStringLiteral("Expand");
    EXPECT_EQ(focusBecomes(expand), expand.toStdString()) << "Notes come back to";
    rig.screenshot(QStringLiteral("keyboard-notes-back"), shotsDir());
}

// Tab shows what it focuses: going round the window into the Modes page, whichever way it comes in,
// the page scrolls to the control it reaches.
TEST_F(KeyboardReach, TabScrollsThePageToTheControlItReaches)
{
    ASSERT_TRUE(openModes(false));
    const struct {
        const char *name;
        bool forward;
    } steps[] = {
        {"Save Meeting", true},           // down the page
        {"Reset all to defaults", true},  // round the window, in at the top
        {"Save Meeting", false},          // round the other way, in at the bottom
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.name);
        ASSERT_TRUE(tabTo(QString::fromUtf8(step.name), step.forward)) << "never reached";
        EXPECT_TRUE(waitUntil([&] { return focusShows(); }, EndToEndRig::scaled(3000)))
            << "the focused control is off the screen";
    }
    rig.screenshot(QStringLiteral("keyboard-modes-round"), shotsDir());
}

// A list built again under the focus keeps it: the Calls page's list of who is online, fetched
// every ten seconds, keeps the focus on the same person's call button whether it came back the same
// or with someone new before them, and Tab goes on from there to the button beside it.
TEST_F(KeyboardReach, TheOnlineListRefreshedUnderTheFocusKeepsIt)
{
    const QString grace = QStringLiteral("Audio call Grace Hopper");
    online({user("d-ada", "Ada Lovelace"), user("d-grace", "Grace Hopper")});
    ASSERT_TRUE(openByKeys(QStringLiteral("Calls"), named(grace, QStringLiteral("push button"))));
    ASSERT_TRUE(tabTo(grace));

    // The same people again.
    const qsizetype before = fetches();
    ASSERT_TRUE(waitUntil([&] { return fetches() > before; }, EndToEndRig::scaled(15000)));
    EXPECT_FALSE(waitUntil([&] { return shownFocusName(pid) != grace; }, EndToEndRig::scaled(2000)))
        << "the focus left for \"" << shownFocusName(pid).toStdString() << "\" when the same list came back";

    // Someone new before them: the cards are built anew.
    online({user("d-alan", "Alan Turing"), user("d-ada", "Ada Lovelace"), user("d-grace", "Grace Hopper")});
    Found alan{waitFor(pid, named(QStringLiteral("Audio call Alan Turing"), QStringLiteral("push button")),
                       EndToEndRig::scaled(15000))};
    ASSERT_TRUE(alan.element) << "the new list never showed";
    EXPECT_EQ(focusBecomes(grace), grace.toStdString());
    pressKey(XK_Tab);
    const QString graceVideo = QStringLiteral("Video call Grace Hopper");
    EXPECT_EQ(focusBecomes(graceVideo), graceVideo.toStdString());
    rig.screenshot(QStringLiteral("keyboard-online-list"), shotsDir());
}

// Choosing Modes in the user menu while Modes shows puts the keys on the page's control, as
// opening it does, instead of leaving them on the user row the menu came from.
TEST_F(KeyboardReach, ModesChosenAgainWhileShownTakesTheKeys)
{
    const QString reset = QStringLiteral("Reset all to defaults");
    ASSERT_TRUE(openModes(false));
    ASSERT_EQ(focusBecomes(reset), reset.toStdString());
    Found userRow{waitFor(pid, isUserRow)};
    ASSERT_TRUE(userRow.element);
    ASSERT_TRUE(tabTo(nameOf(userRow.element), false)) << "Shift+Tab never reached the user row";
    Found focused{chooseInMenu(pid, userRow.element, 2, [&](AtspiAccessible *a) {
        return nameOf(a) == reset && isFocused(a);
    })};
    EXPECT_TRUE(focused.element) << "after Modes was chosen the focus is on \"" << shownFocusName(pid).toStdString() << "\"";
    rig.screenshot(QStringLiteral("keyboard-modes-again"), shotsDir());
}

// The Calls page reads from the top: who is online before the call history drawn under it, also
// after the online list was built anew. When the last person online leaves, the focus goes on to
// the history on the same page, never to a sidebar row.
TEST_F(KeyboardReach, TheCallsPageReadsTopDownAndKeepsTheFocusWhenNobodyIsOnline)
{
    rig.backend.callHistoryReply(FakeReply::json({{"calls", QJsonArray{QJsonObject{
        {"id", "c1"}, {"roomName", "room-1"}, {"callerId", "device_bob"}, {"callerName", "Bob"},
        {"recipientId", "device_me"}, {"status", "ended"}, {"direction", "incoming"},
        {"createdAt", "2026-01-05T08:00:00Z"}}}}}));
    online({user("d-ada", "Ada Lovelace")});
    const QString callBack = QStringLiteral("Call back Bob");
    ASSERT_TRUE(openByKeys(QStringLiteral("Calls"), named(callBack, QStringLiteral("push button"))));
    Found ada{waitFor(pid, named(QStringLiteral("Audio call Ada Lovelace"), QStringLiteral("push button")),
                      EndToEndRig::scaled(15000))};
    ASSERT_TRUE(ada.element) << "the online list never showed";
    // Someone new online: the cards are built anew.
    online({user("d-grace", "Grace Hopper"), user("d-ada", "Ada Lovelace")});
    Found grace{waitFor(pid, named(QStringLiteral("Audio call Grace Hopper"), QStringLiteral("push button")),
                        EndToEndRig::scaled(15000))};
    ASSERT_TRUE(grace.element) << "the new list never showed";

    ASSERT_TRUE(tabTo(QStringLiteral("Refresh")));
    QStringList walk;
    for (int i = 0; i < 5; ++i) {
        const QString from = shownFocusName(pid);
        pressKey(XK_Tab);
        QString now;
        waitUntil([&] {
            now = shownFocusName(pid);
            return now != from;
        }, EndToEndRig::scaled(2000));
        walk << now;
    }
    EXPECT_EQ(walk.join(" → ").toStdString(),
              "Audio call Grace Hopper → Video call Grace Hopper → Audio call Ada Lovelace → Video call Ada Lovelace → "
              "Call back Bob");

    // Everybody leaves while the focus is on a card.
    ASSERT_TRUE(tabTo(QStringLiteral("Video call Ada Lovelace"), false));
    const qsizetype beforeLeaving = fetches();
    online({});
    ASSERT_TRUE(waitUntil([&] { return fetches() > beforeLeaving; }, EndToEndRig::scaled(15000)));
    EXPECT_TRUE(waitUntil([&] { return !isShowing(grace.element); }, EndToEndRig::scaled(10000)));
    EXPECT_EQ(focusBecomes(callBack), callBack.toStdString());
    rig.screenshot(QStringLiteral("keyboard-calls-nobody-online"), shotsDir());
}

// A Google calendar linked, with one event now that has a meeting link; the desktop's opener is a
// fake that records what it is asked to open.
class CalendarByKeys : public KeyboardReach {
protected:
    void beforeStart(UserDefaults &defaults) override
    {
        QString scope;
        for (const GoogleScope &s : Config::googleScopes())
            if (s.id == QLatin1String("calendar"))
                scope = s.scope;
        const QJsonObject account{{"email", "me@example.com"}, {"linkedAt", 789000000.5}, {"enabledScopes", QJsonArray{scope}}};
        defaults.set("linkedGoogleAccount", QVariant(QJsonDocument(account).toJson(QJsonDocument::Compact)));
        const QDateTime now = QDateTime::currentDateTimeUtc();
        rig.backend.googleCalendarEvents({QJsonObject{
            {"id", "g1"}, {"summary", "Team sync"}, {"meetingLink", "https://meet.example.com/team-sync"},
            {"start", QJsonObject{{"dateTime", now.addSecs(-1800).toString(Qt::ISODate)}}},
            {"end", QJsonObject{{"dateTime", now.addSecs(1800).toString(Qt::ISODate)}}}}});
        QString why;
        ASSERT_TRUE(rig.addTool(QStringLiteral("xdg-open"), &why)) << why.toStdString();
    }
};

// With the keyboard alone a user reaches today's event on the Calendar page, opens its details
// with Return (a dialog a screen reader finds by the event's name, its join button focused), joins
// the meeting (the link reaches the desktop's opener) and closes the details with Escape, the
// focus back on the event.
TEST_F(CalendarByKeys, AKeyboardUserOpensAnEventAndJoinsItsMeeting)
{
    ASSERT_TRUE(openByKeys(QStringLiteral("Calendar"), named(QStringLiteral("Week"))));
    const QString event = tabUntil([](const QString &name) { return name.startsWith(QLatin1String("Team sync, ")); }, true, 60);
    ASSERT_TRUE(event.startsWith(QLatin1String("Team sync, "))) << "Tab never reached the event; it stopped on " << event.toStdString();
    {
        Found block{focusedIn(pid)};
        ASSERT_TRUE(block.element);
        EXPECT_EQ(roleOf(block.element), QStringLiteral("push button"));
        EXPECT_TRUE(focusShows());
    }
    pressKey(XK_Return);
    Found dialog{waitFor(pid, named(QStringLiteral("Team sync"), QStringLiteral("dialog")), EndToEndRig::scaled(5000))};
    ASSERT_TRUE(dialog.element) << "no dialog named after the event; the focus is on " << shownFocusName(pid).toStdString();
    const QString join = QStringLiteral("🔗 Join meeting");
    EXPECT_EQ(focusBecomes(join), join.toStdString());
    pressKey(XK_Tab);
    EXPECT_FALSE(waitUntil([&] { return shownFocusName(pid) != join; }, EndToEndRig::scaled(1500)))
        << "Tab left the details for " << shownFocusName(pid).toStdString();
    pressKey(XK_Return);
    EXPECT_TRUE(waitUntil([&] { return !rig.toolCalls(QStringLiteral("xdg-open")).isEmpty(); }, EndToEndRig::scaled(5000)));
    EXPECT_EQ(rig.toolCalls(QStringLiteral("xdg-open")), QList<QStringList>{{QStringLiteral("https://meet.example.com/team-sync")}});
    rig.screenshot(QStringLiteral("keyboard-calendar-event"), shotsDir());

    pressKey(XK_Escape);
    EXPECT_TRUE(waitUntil([&] { return !isShowing(dialog.element); }, EndToEndRig::scaled(5000))) << "Escape left the details open";
    EXPECT_EQ(focusBecomes(event), event.toStdString());

    // Opened again, the details go when the pointer clicks beside them, as a popover's do.
    pressKey(XK_Return);
    Found again{waitFor(pid, named(QStringLiteral("Team sync"), QStringLiteral("dialog")), EndToEndRig::scaled(5000))};
    ASSERT_TRUE(again.element);
    Found today{waitFor(pid, named(QStringLiteral("Today"), QStringLiteral("push button")))};
    ASSERT_TRUE(today.element && clickCentre(today.element));
    EXPECT_TRUE(waitUntil([&] { return !isShowing(again.element); }, EndToEndRig::scaled(5000)))
        << "a click beside the details left them open";
}

} // namespace
