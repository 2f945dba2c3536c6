// What a screen reader reads on every tab: each control it can move to or press has a name, taken
// from what the screen shows on or beside it, no two of a page's pressable controls share one, and
// none is a text cut with "…" where the whole text is known.
#include "ProgramWindow.h"

#include "calls/CallsView.h"
#include "core/UserDefaults.h"
#include "mainwindow/MainWindowController.h"
#include "mainwindow/TabTable.h"
#include "mainwindow/pages/CallsPage.h"
#include "mainwindow/pages/TabPage.h"
#include "support/AccessibleTree.h"
#include "support/FakeCalendarStore.h"
#include "support/FakePageContext.h"
#include "support/FakeScheduler.h"
#include "support/TabWalk.h"
#include "support/TestUtil.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSlider>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

class AccessibleNamesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        UserDefaults::setStandard(&defaults);
        // Terminal and Logs show in debug mode.
        defaults.setBool("pref_debugMode", true);
    }
    void TearDown() override
    {
        page.reset();
        drainMainQueue();
        EXPECT_TRUE(clock.waitForExchanges());
        UserDefaults::setStandard(nullptr);
    }

    TabPage &open(const QString &title)
    {
        const TabSpec *tab = TabTable::find(TabTable::standard(), title);
        page.reset(tab->factory(context));
        page->resize(1200, 800);
        page->show();
        page->ensureBuilt();
        page->refreshOnShow();
        drainMainQueue();
        return *page;
    }

    // The window as the program builds it, shown on each tab in turn; `look` is given the tab's title.
    void onEveryTabOfTheWindow(const std::function<void(MainWindowController &, const QString &)> &look)
    {
        FakeCalendar calendar;
        MainWindowController window{calendar.service};
        buildAsTheProgramDoes(window, QSize(1200, 800));
        for (const TabSpec &tab : TabTable::standard()) {
            SCOPED_TRACE(tab.title.toStdString());
            window.switchToView(tab.title);
            clock.advance(0.2);
            drainMainQueue();
            look(window, tab.title);
        }
    }

    // What the screen reader reads for the page's control of that class and object name.
    template <class Control>
    QString nameOf(const QString &objectName)
    {
        auto *control = page->findChild<Control *>(objectName);
        return control ? AccessibleTree::nameOf(control) : QStringLiteral("<no %1>").arg(objectName);
    }

    UserDefaults defaults;
    FakeScheduler clock;
    FakePageContext context;
    std::unique_ptr<TabPage> page;
};

std::string lines(const QStringList &list)
{
    return list.join(QLatin1Char('\n')).toStdString();
}

// Calls as it is with others online: two users, one whose name is longer than its card.
void showUsersOnline(TabPage *page)
{
    auto *calls = dynamic_cast<CallsPage *>(page);
    if (!calls || !calls->callsContentView)
        return;
    OnlineUser long_, short_;
    long_.deviceId = QStringLiteral("device-a");
    long_.userId = QStringLiteral("user-a");
    long_.userName = QStringLiteral("Alexandra Konstantinopoulou-Papadimitriou");
    short_.deviceId = QStringLiteral("device-b");
    short_.userId = QStringLiteral("user-b");
    short_.userName = QStringLiteral("Bo");
    calls->callsContentView->updateOnlineUsers({long_, short_});
    drainMainQueue();
}

} // namespace

// Every tab, as it first shows: no control without a name, no name on two pressable controls.
TEST_F(AccessibleNamesTest, EveryControlOfEveryTabHasANameOfItsOwn)
{
    int looked = 0;
    for (const TabSpec &tab : TabTable::standard()) {
        SCOPED_TRACE(tab.title.toStdString());
        open(tab.title);
        showUsersOnline(page.get());
        const QList<AccessibleTree::Control> controls = AccessibleTree::controls(page.get());
        looked += int(controls.size());
        EXPECT_TRUE(AccessibleTree::unnamed(controls).isEmpty()) << "unnamed:\n" << lines(AccessibleTree::unnamed(controls));
        EXPECT_TRUE(AccessibleTree::sharedNames(controls).isEmpty()) << "shared:\n" << lines(AccessibleTree::sharedNames(controls));
        EXPECT_TRUE(AccessibleTree::cutNames(page.get()).isEmpty()) << "cut:\n" << lines(AccessibleTree::cutNames(page.get()));
    }
    EXPECT_GE(looked, 100);
}

// The window as the program builds it, on every tab: the sidebar's rows and the page's controls
// together have no control without a name, no name on two controls that do different things (a
// page's button named after a tab is the sidebar's row to the ear), no name cut where it is whole.
TEST_F(AccessibleNamesTest, TheWindowOnEveryTabHasANameForEachControlOfItsOwn)
{
    int looked = 0;
    onEveryTabOfTheWindow([&](MainWindowController &window, const QString &title) {
        showUsersOnline(window.pageForTab(title));
        const QList<AccessibleTree::Control> controls = AccessibleTree::controls(window.window);
        looked += int(controls.size());
        EXPECT_TRUE(AccessibleTree::unnamed(controls).isEmpty()) << "unnamed:\n" << lines(AccessibleTree::unnamed(controls));
        EXPECT_TRUE(AccessibleTree::sharedNames(controls).isEmpty()) << "shared:\n" << lines(AccessibleTree::sharedNames(controls));
        EXPECT_TRUE(AccessibleTree::cutNames(window.window).isEmpty()) << "cut:\n" << lines(AccessibleTree::cutNames(window.window));
    });
    EXPECT_GE(looked, 150);
}

// The window on every tab, Tab pressed round it: no stop without a name or read as a bare pane (a
// scroll area of text to read is a panel named by what it holds), and at each the stop is the one
// element that says it has the focus (not a scroll area's viewport too, nor the current row of a
// list Tab has left).
TEST_F(AccessibleNamesTest, EveryTabStopOfTheWindowReadsAsWhatItIsAndAloneHoldsTheFocus)
{
    int looked = 0;
    onEveryTabOfTheWindow([&](MainWindowController &window, const QString &) {
        QStringList faults;
        for (QWidget *stop : TabWalk::stops(window.window)) {
            ++looked;
            faults << AccessibleTree::stopFaults(stop);
            stop->setFocus(Qt::TabFocusReason);
            const QStringList focused = AccessibleTree::focused(window.window);
            if (focused.size() != 1)
                faults << QStringLiteral("at %1: focused are %2").arg(AccessibleTree::nameOf(stop), focused.join(QStringLiteral("; ")));
        }
        faults.removeDuplicates();
        EXPECT_TRUE(faults.isEmpty()) << lines(faults);
    });
    EXPECT_GE(looked, 150);
}

// Each category of Preferences: its button is named by its title, and every control of its panel
// by the title of its row.
TEST_F(AccessibleNamesTest, PreferencesCategoriesAndSwitchesAreNamedByTheirTitles)
{
    open(QStringLiteral("Preferences"));
    QList<QAbstractButton *> categories;
    for (QAbstractButton *b : page->findChildren<QAbstractButton *>())
        if (b->parentWidget() && b->parentWidget()->objectName() == u"preferencesSidebar")
            categories << b;
    ASSERT_EQ(categories.size(), 6);
    int switches = 0;
    for (QAbstractButton *category : categories) {
        SCOPED_TRACE(category->objectName().toStdString());
        EXPECT_EQ(AccessibleTree::nameOf(category), category->objectName());
        category->click();
        drainMainQueue();
        const QList<AccessibleTree::Control> controls = AccessibleTree::controls(page.get());
        EXPECT_TRUE(AccessibleTree::unnamed(controls).isEmpty()) << "unnamed:\n" << lines(AccessibleTree::unnamed(controls));
        EXPECT_TRUE(AccessibleTree::sharedNames(controls).isEmpty()) << "shared:\n" << lines(AccessibleTree::sharedNames(controls));
        for (QCheckBox *toggle : page->findChildren<QCheckBox *>()) {
            if (!toggle->isVisibleTo(page.get()))
                continue;
            const QVariant title = toggle->parentWidget()->property("rowTitle");
            ASSERT_TRUE(title.isValid()) << toggle->objectName().toStdString();
            EXPECT_EQ(AccessibleTree::nameOf(toggle), title.toString()) << toggle->objectName().toStdString();
            ++switches;
        }
    }
    EXPECT_GE(switches, 10);
}

// The row around a Preferences switch is pressed, by a screen reader or the pointer, as the switch is.
TEST_F(AccessibleNamesTest, PreferencesSwitchRowPressesItsSwitch)
{
    open(QStringLiteral("Preferences"));
    auto *toggle = page->findChild<QCheckBox *>(QStringLiteral("pref_showEmoji"));
    ASSERT_TRUE(toggle);
    QWidget *row = toggle->parentWidget();
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(row);
    ASSERT_TRUE(iface && iface->actionInterface());
    ASSERT_TRUE(iface->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()))
        << iface->actionInterface()->actionNames().join(", ").toStdString();
    const bool before = toggle->isChecked();
    iface->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    drainMainQueue();
    EXPECT_NE(toggle->isChecked(), before);
    EXPECT_EQ(context.defaults.boolForKey("pref_showEmoji"), !before) << "the switch's own action did not run";
}

// Modes: every card's Save, Test, creativity and prompt are read with the card's mode.
TEST_F(AccessibleNamesTest, ModesControlsAreNamedByTheirMode)
{
    open(QStringLiteral("Modes"));
    EXPECT_EQ(nameOf<QAbstractButton>(QStringLiteral("email")), QStringLiteral("Save Email"));
    EXPECT_EQ(nameOf<QAbstractButton>(QStringLiteral("test_draw")), QStringLiteral("Test Image Prompt"));
    EXPECT_EQ(nameOf<QSlider>(QStringLiteral("chat")), QStringLiteral("Chat creativity"));
    EXPECT_EQ(nameOf<QPlainTextEdit>(QStringLiteral("prompt_command")), QStringLiteral("Command prompt"));
    int saves = 0, tests = 0, sliders = 0, prompts = 0;
    for (const AccessibleTree::Control &c : AccessibleTree::controls(page.get())) {
        saves += c.name.startsWith(QLatin1String("Save ")) && c.role == u"Button";
        tests += c.name.startsWith(QLatin1String("Test ")) && c.role == u"Button";
        sliders += c.name.endsWith(QLatin1String(" creativity"));
        prompts += c.name.endsWith(QLatin1String(" prompt"));
    }
    EXPECT_EQ(saves, 10);
    EXPECT_EQ(tests, 8);
    EXPECT_EQ(sliders, 8);
    EXPECT_EQ(prompts, 10);
}

// Fields that show only what they ask for, and buttons that show only a symbol, are read by it.
TEST_F(AccessibleNamesTest, FieldsAndSymbolButtonsAreReadByWhatTheyShow)
{
    struct Case {
        const char *tab;
        const char *what;
        std::function<QWidget *(TabPage &)> find;
        QString name;
    };
    const auto field = [](const char *placeholderStart) {
        return [placeholderStart](TabPage &p) -> QWidget * {
            for (QLineEdit *e : p.findChildren<QLineEdit *>())
                if (e->placeholderText().contains(QLatin1String(placeholderStart)))
                    return e;
            return nullptr;
        };
    };
    const auto tipped = [](const char *tip) {
        return [tip](TabPage &p) -> QWidget * {
            for (QAbstractButton *b : p.findChildren<QAbstractButton *>())
                if (b->toolTip() == QLatin1String(tip))
                    return b;
            return nullptr;
        };
    };
    const QList<Case> cases{
        {"Calls", "search", field("Search contacts"), QStringLiteral("Search contacts or enter ID")},
        {"Calls", "Online Now refresh", tipped("Refresh"), QStringLiteral("Refresh")},
        {"History", "search", field("Search history"), QStringLiteral("Search history")},
        {"Logs", "filter", field("Filter logs"), QStringLiteral("Filter logs")},
        {"Terminal", "input", field("Type command"), QStringLiteral("Type command")},
        {"Settings", "name", [](TabPage &p) -> QWidget * { return p.findChild<QLineEdit *>("settingsNameField"); },
            QStringLiteral("Name")},
        {"Rellumo", "contact field", field("Add contact for email context"), QStringLiteral("Add contact for email context")},
        {"Rellumo", "feedback switch", tipped("Rellumo feedback"), QStringLiteral("Rellumo feedback")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.tab) + ": " + c.what);
        open(QString::fromLatin1(c.tab));
        QWidget *control = c.find(*page);
        ASSERT_TRUE(control);
        EXPECT_EQ(AccessibleTree::nameOf(control), c.name);
    }
}
