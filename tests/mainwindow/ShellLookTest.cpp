/*
 * Checks the look of the main window's shell: where sidebar rows, user row, greeting, status line
 * and user menu sit, which colours and font sizes they take, and how long texts are cut. Each test
 * builds a real controller through the fixture's make(), on a fake clock and calendar, then reads
 * the widgets back by object name or through the controller's own pointers. Settings the window
 * must be built with are written to the fixture's defaults before make(). A window resize is
 * followed by draining the main queue before the result is read.
 */
#include "mainwindow/MainWindowController.h"

#include "core/UserDefaults.h"
#include "design/DesignColors.h"
#include "design/DesignTypography.h"
#include "design/ElidingLabel.h"
#include "design/HoverRowView.h"
#include "design/Layer.h"
#include "design/UserMenu.h"
#include "mainwindow/pages/HomePage.h"
#include "support/FakeCalendarStore.h"
#include "support/FakeScheduler.h"
#include "support/TestUtil.h"

#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

class ShellLookTest : public ::testing::Test {
protected:
    void SetUp() override { UserDefaults::setStandard(&defaults); }
    void TearDown() override
    {
        // The controller goes first, while the standard defaults it was built under are still
        // installed; clearing the pointer first would leave its destructor without them.
        controller.reset();
        UserDefaults::setStandard(nullptr);
    }

    // May be called more than once in a test. The new controller is constructed before the
    // assignment destroys the old one, so for a moment both exist, and references or widget
    // pointers taken from an earlier call dangle afterwards.
    MainWindowController &make(QSize size = QSize(1200, 800))
    {
        controller = std::make_unique<MainWindowController>(calendar.service);
        controller->setup();
        controller->window->move(0, 0);
        controller->window->resize(size);
        controller->showWindow();
        drainMainQueue();
        return *controller;
    }

    // Needs make() to have run, and returns null when the sidebar has no label of that name.
    QLabel *sidebarLabel(const QString &name) const { return controller->sidebarView->findChild<QLabel *>(name); }

    UserDefaults defaults;
    FakeScheduler clock;
    FakeCalendar calendar;
    // Declared last so that it is destroyed first, before the calendar, clock and defaults it
    // depends on.
    std::unique_ptr<MainWindowController> controller;
};

// Vertical middle of a child, in its parent's coordinates (twice, so half pixels stay exact).
int doubledMiddle(const QWidget *w)
{
    // An 18-point icon centred in a 38-point row sits at y 10, which gives 2 * 10 + 18 = 38. A
    // centred child therefore yields its parent's height, and tests can compare the two directly.
    return 2 * w->y() + w->height();
}

TEST_F(ShellLookTest, RowIconAndTitleStayCentredWhateverTheRowHeight)
{
    defaults.setBool("pref_debugMode", true);
    auto &c = make();
    // Goes below and above the usual 38 and ends there again, so the children must follow the row
    // both ways and the frame check after the loop sees the normal height.
    for (const int height : {38, 30, 44, 64, 38}) {
        for (const auto &[row, title] : c.navItems) {
            row->resize(row->width(), height);
            auto *icon = row->findChild<QLabel *>(title + "-icon");
            auto *label = row->findChild<QLabel *>(title + "-title");
            // The name is the same in each row, so the search has to start at the row and not at
            // the sidebar.
            auto *bar = row->findChild<QWidget *>("indicator");
            ASSERT_TRUE(icon && label && bar) << title.toStdString();
            // Centred to the pixel: an odd leftover may put the extra pixel below.
            EXPECT_NEAR(doubledMiddle(icon), height, 1) << title.toStdString() << " at " << height;
            EXPECT_NEAR(doubledMiddle(label), height, 1) << title.toStdString() << " at " << height;
            EXPECT_NEAR(doubledMiddle(bar), height, 1) << title.toStdString() << " at " << height;
            // Left edge and size are fixed whatever the height. The icon's own y is passed back in
            // because the centring check has already covered it.
            EXPECT_EQ(icon->geometry(), QRect(14, icon->y(), 18, 18));
            // The title fits in its frame in the selected (wider, semibold) face too.
            const QFontMetrics bold(DesignTypography::systemFont(13, QFont::DemiBold));
            EXPECT_LE(bold.horizontalAdvance(title), label->width()) << title.toStdString();
            EXPECT_LE(bold.height(), label->height()) << title.toStdString();
        }
    }
    // At the Part's 38 points the row's own frame is unchanged by the layout.
    EXPECT_EQ(c.navItems[0].first->geometry(), QRect(15, 0, 150, 38));
}

TEST_F(ShellLookTest, RowsAndUserRowDoNotOverlapAtTheSmallestWindow)
{
    defaults.setBool("pref_debugMode", true);
    auto &c = make(QSize(900, 650));
    // Shrinks back to the smallest size after growing, so a user row that only follows the window
    // downwards would be caught.
    for (const QSize size : {QSize(900, 650), QSize(1200, 800), QSize(900, 650)}) {
        c.window->resize(size);
        drainMainQueue();
        // The user row's expected y is counted from the window height, which holds only while the
        // sidebar spans all of it. At 650 that y is 650 - 16 - 52 = 582, at 800 it is 732.
        ASSERT_EQ(c.sidebarView->height(), size.height());
        QWidget *userRow = c.sidebarView->findChild<QWidget *>("user-row");
        ASSERT_TRUE(userRow);
        // 16 points above the sidebar's bottom, 12 in from either side.
        EXPECT_EQ(userRow->geometry(), QRect(12, size.height() - 16 - 52, 156, 52));
        // With the developer tabs on, the list is at its longest, so its last row comes closest to
        // the user row. It is mapped to the sidebar's coordinates to make the two positions
        // comparable.
        QWidget *last = c.navItems.last().first;
        const QRect lastRow(last->mapTo(c.sidebarView, QPoint(0, 0)), last->size());
        EXPECT_LT(lastRow.bottom(), userRow->y()) << size.height();
        // The user row's labels stay inside it and apart.
        QLabel *name = sidebarLabel("user-name");
        QLabel *version = sidebarLabel("user-version");
        ASSERT_TRUE(name && version);
        // QRect::bottom() is the last pixel row inside the rectangle, so a label reaching the very
        // edge of the 52-point row has bottom 51.
        EXPECT_LE(version->geometry().bottom(), userRow->height() - 1);
        EXPECT_GT(version->y(), name->geometry().bottom());
    }
}

TEST_F(ShellLookTest, SelectedRowRestsDarkerThanAHoveredRowAndHoverFollowsTheSelection)
{
    // The selected rest, its hover, the hover of an unselected row and the press are four colours.
    const QList<QColor> colours = {SidebarRowColors::selected(), SidebarRowColors::selectedHover(),
                                   SidebarRowColors::hover(), SidebarRowColors::pressed()};
    for (int i = 0; i < colours.size(); ++i)
        for (int j = i + 1; j < colours.size(); ++j)
            EXPECT_NE(colours[i], colours[j]) << i << " " << j;
    EXPECT_LT(SidebarRowColors::selected().lightnessF(), SidebarRowColors::hover().lightnessF());

    auto &c = make();
    // Each switch has to repaint two rows, the one selected now and the one selected before, so
    // all rows are checked every time.
    for (const char *shown : {"Home", "History", "Calls"}) {
        c.switchToView(shown);
        // Timed work due within 0.2 seconds of the switch runs here, before the check below that
        // the layer has reached the row's resting colour.
        clock.advance(0.2);
        for (const auto &[row, title] : c.navItems) {
            auto *r = qobject_cast<HoverRowView *>(row.data());
            ASSERT_TRUE(r);
            const bool selected = title == shown;
            EXPECT_EQ(r->normalBackgroundColor(), selected ? SidebarRowColors::selected() : QColor(Qt::transparent))
                << shown << " " << title.toStdString();
            // The hover colour depends on the selection too: left at the unselected value, the
            // selected row would turn lighter under the pointer.
            EXPECT_EQ(r->hoverBackgroundColor,
                      selected ? SidebarRowColors::selectedHover() : SidebarRowColors::hover())
                << shown << " " << title.toStdString();
            EXPECT_EQ(r->pressedBackgroundColor, SidebarRowColors::pressed());
            // The row's property only says which colour it should rest in; the layer holds the one
            // in use, so both must agree.
            EXPECT_EQ(Layer::of(r)->backgroundColor(), r->normalBackgroundColor()) << title.toStdString();
        }
    }
}

TEST_F(ShellLookTest, SidebarTextsKeepTheirSizesAtEveryTextSizeWhileTheStatusLineScales)
{
    struct Case {
        QString setting;
        // Expected factor for the status line alone: its 14 points become 12.88 at Small and 15.12
        // at Large, while the sidebar and date sizes are plain constants.
        qreal scale;
    };
    for (const Case &k : {Case{"Small", 0.92}, Case{"Medium", 1.0}, Case{"Large", 1.08}}) {
        // Written before make(), so each pass builds a fresh window under its own text size.
        defaults.setString("pref_fontSize", k.setting);
        auto &c = make();
        const auto points = [](const QWidget *w) { return DesignTypography::points(w->font()); };
        EXPECT_NEAR(points(sidebarLabel("Home-title")), 13, 0.01) << k.setting.toStdString();
        EXPECT_NEAR(points(sidebarLabel("Research-title")), 13, 0.01);
        EXPECT_NEAR(points(sidebarLabel("user-avatar-letter")), 13, 0.01);
        EXPECT_TRUE(sidebarLabel("user-avatar-letter")->font().bold());
        EXPECT_NEAR(points(sidebarLabel("user-name")), 12, 0.01);
        EXPECT_EQ(sidebarLabel("user-name")->font().weight(), QFont::DemiBold);
        EXPECT_NEAR(points(sidebarLabel("user-version")), 10, 0.01);
        EXPECT_NEAR(points(c.headerDateLabel), 12, 0.01);
        EXPECT_EQ(c.headerDateLabel->font().weight(), QFont::Medium);
        EXPECT_NEAR(points(c.statusLabel), 14 * k.scale, 0.01);
        // A bare button outside the window shows that setButtonTitle() itself sets text, font and
        // text colour, and that its 13 points ignore the setting.
        QPushButton button;
        c.setButtonTitle(&button, "Connect", DesignColors::blue());
        EXPECT_EQ(button.text(), "Connect");
        EXPECT_NEAR(points(&button), 13, 0.01);
        EXPECT_EQ(button.font().weight(), QFont::DemiBold);
        EXPECT_EQ(button.palette().color(QPalette::ButtonText), DesignColors::blue());
        // Selecting a tab restyles its row, a second chance for the text size setting to leak into
        // the title.
        c.switchToView("Notes");
        EXPECT_NEAR(points(sidebarLabel("Notes-title")), 13, 0.01) << "restyled";
    }
}

TEST_F(ShellLookTest, LabelsAreAsTallAsTheirTextAtEveryTextSize)
{
    for (const char *setting : {"Small", "Medium", "Large"}) {
        defaults.setString("pref_fontSize", setting);
        // Long enough for two lines at every size, short enough not to need a third.
        defaults.setString("vesk_user_name", "Maximiliane Oberholzer");
        auto &c = make(QSize(900, 650));
        auto *home = c.page<HomePage>();
        ASSERT_TRUE(home && home->welcomeLabel);
        c.updateWelcomeMessage();
        drainMainQueue();

        QLabel *welcome = home->welcomeLabel;
        const QFontMetrics wm(welcome->font());
        // Guards the test's own premise: if the greeting fitted on one line, the height checks
        // below would pass without proving anything.
        ASSERT_GT(welcome->heightForWidth(welcome->width()), wm.height()) << "not two lines at " << setting;
        EXPECT_GE(welcome->height(), welcome->heightForWidth(welcome->width())) << setting;
        EXPECT_TRUE(welcome->toolTip().isEmpty());
        // The status row moves below the two lines.
        EXPECT_GT(c.statusRow->y(), welcome->geometry().bottom()) << setting;

        // The casts bring the pointers to one type, which the braced list needs for its elements.
        for (QLabel *label : {static_cast<QLabel *>(sidebarLabel("user-version")),
                              static_cast<QLabel *>(sidebarLabel("user-name")), c.headerDateLabel.data(),
                              static_cast<QLabel *>(c.statusLabel.data())}) {
            const QFontMetrics fm(label->font());
            EXPECT_GE(label->height(), fm.height()) << label->objectName().toStdString() << " at " << setting;
        }
        QLabel *version = sidebarLabel("user-version");
        EXPECT_LE(version->fontMetrics().horizontalAdvance("Quovell v1.0.0"), version->width());
        // Equality with shownText() proves that nothing was elided. The literal contains the
        // version, so it has to change along with the displayed one.
        EXPECT_EQ(static_cast<ElidingLabel *>(version)->shownText(), "Quovell v1.0.0");

        // A one-line greeting keeps the 50-point frame and the status row's place.
        defaults.setString("vesk_user_name", "Ada");
        c.updateWelcomeMessage();
        // Read without draining the queue: updateWelcomeMessage() has to resize the label and move
        // the status row before it returns. The same label was two lines tall just before, so this
        // also covers shrinking back.
        EXPECT_EQ(welcome->height(), 50) << setting;
        EXPECT_EQ(c.statusRow->y(), 104) << setting;
    }
}

TEST_F(ShellLookTest, GreetingOfMoreThanTwoLinesIsCutAtALineAndReadableInItsTooltip)
{
    // Twelve repeats are far more than two lines can hold at this width; trimmed() drops the blank
    // after the last one.
    defaults.setString("vesk_user_name", QString("Bartholomew ").repeated(12).trimmed());
    auto &c = make(QSize(900, 650));
    c.updateWelcomeMessage();
    QLabel *welcome = c.page<HomePage>()->welcomeLabel;
    const QFontMetrics fm(welcome->font());
    // Two whole lines of its font.
    const int twoLines = fm.boundingRect(QRect(0, 0, 4000, 4000), Qt::TextWordWrap, "A\nA").height();
    // Exact equality, since a few extra pixels would let the top of a third line show.
    EXPECT_EQ(welcome->height(), twoLines);
    // The label shows two lines, the second ending with "…"; the whole text is in the tooltip.
    const QStringList lines = c.page<HomePage>()->welcomeLabel->linesForWidth(welcome->width());
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines.last().endsWith(QChar(0x2026))) << lines.last().toStdString();
    EXPECT_EQ(welcome->toolTip(), welcome->text());
    // Text aligned to the top keeps both lines inside the frame; the mask leaves the horizontal
    // alignment out of the comparison.
    EXPECT_EQ(welcome->alignment() & Qt::AlignVertical_Mask, Qt::AlignTop);
    EXPECT_GT(c.statusRow->y(), welcome->geometry().bottom());
}

TEST_F(ShellLookTest, LongStatusIsElidedAndKeptWhole)
{
    auto &c = make(QSize(900, 650));
    const QString longText =
        QString("🔴 Recording… ") + QString("the quick brown fox jumps over the lazy dog ").repeated(6);
    c.updateStatus(longText, DesignColors::red());
    drainMainQueue();
    ElidingLabel *label = c.statusLabel;
    EXPECT_EQ(c.statusText(), longText);
    // Eliding touches only what is painted: text() and the controller's statusText() keep
    // returning the full string.
    EXPECT_EQ(label->text(), longText);
    const QString shown = label->shownText();
    EXPECT_TRUE(shown.endsWith(QString::fromUtf8("…"))) << shown.toStdString();
    // The ellipsis is a single QChar, so chopping one leaves the visible part, which must be an
    // unchanged beginning of the text.
    EXPECT_TRUE(longText.startsWith(shown.chopped(1)));
    EXPECT_LE(label->fontMetrics().horizontalAdvance(shown), label->contentsRect().width());
    EXPECT_EQ(label->toolTip(), longText);
    EXPECT_EQ(c.statusSymbol(), "waveform.circle.fill");

    // A wider window shows more of it.
    c.window->resize(1200, 800);
    drainMainQueue();
    EXPECT_GT(label->shownText().size(), shown.size());

    c.updateStatus("✅ Ready", DesignColors::green());
    drainMainQueue();
    // A short status after a long one must also clear the tooltip, or the old text would still pop
    // up over the new one.
    EXPECT_EQ(label->shownText(), QString::fromUtf8("✅ Ready"));
    EXPECT_TRUE(label->toolTip().isEmpty());
}

TEST_F(ShellLookTest, LongUserNameIsElidedWithItsWholeNameKept)
{
    const QString name = "Konstantinopolitanischer Dudelsackpfeifer";
    defaults.setString("vesk_user_name", name);
    make();
    auto *label = qobject_cast<ElidingLabel *>(sidebarLabel("user-name"));
    ASSERT_TRUE(label);
    EXPECT_EQ(label->text(), name);
    EXPECT_TRUE(label->shownText().endsWith(QString::fromUtf8("…")));
    // The cut text is measured in the label's own font, so an ellipsis that itself ran past the
    // edge would fail here.
    EXPECT_LE(label->fontMetrics().horizontalAdvance(label->shownText()), label->width());
    EXPECT_EQ(label->toolTip(), name);
}

TEST_F(ShellLookTest, UserMenuOpensAboveTheUserRowAndRunsItsItems)
{
    auto &c = make(QSize(900, 650));
    c.showUserMenu();
    UserMenu *menu = c.userMenu();
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->title(), "User Menu");
    ASSERT_EQ(menu->count(), 3);
    // Listed in menu order, and the position is also the index trigger() takes: 0 opens Settings,
    // 1 Modes and 2 Preferences.
    const QList<std::tuple<QString, QString, QString>> items = {
        {"Settings", "gearshape", "Ctrl+,"},
        {"Modes", "square.stack.3d.up", ""},
        {"Preferences", "slider.horizontal.3", ""},
    };
    for (int i = 0; i < 3; ++i) {
        const auto &[title, symbol, shortcut] = items[i];
        EXPECT_EQ(menu->itemTitle(i), title);
        EXPECT_EQ(menu->itemSymbol(i), symbol);
        EXPECT_EQ(menu->itemShortcutText(i), shortcut);
    }
    QWidget *userRow = c.sidebarView->findChild<QWidget *>("user-row");
    EXPECT_TRUE(menu->isVisible());
    // Its bottom-left corner 4 points right of and 4 above the row's top-left corner.
    const QPoint corner = userRow->mapToGlobal(QPoint(4, -4));
    EXPECT_EQ(menu->geometry().x(), corner.x());
    // y plus height is the edge just below the menu's last pixel row. QRect::bottom() would be one
    // less and miss the corner.
    EXPECT_EQ(menu->geometry().y() + menu->height(), corner.y());

    // Triggering an item both hides the menu and switches the view, so the menu has to be shown
    // again before the next item.
    menu->trigger(2);
    EXPECT_FALSE(menu->isVisible());
    EXPECT_EQ(c.currentView, "Preferences");
    // Shown again, it is the same menu.
    c.showUserMenu();
    EXPECT_EQ(c.userMenu(), menu);
    menu->trigger(0);
    EXPECT_EQ(c.currentView, "Settings");
    c.showUserMenu();
    menu->trigger(1);
    EXPECT_EQ(c.currentView, "Modes");
}

} // namespace
