// Which element says it holds the keyboard focus, and as what it reads, through the widgets'
// accessibility interfaces: the road a screen reader's questions take.
#include "design/AccessibleControls.h"
#include "support/AccessibleTree.h"
#include "support/TestUtil.h"

#include <QAccessible>
#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStringListModel>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

// Controls that hand their focus on or show their content in a frame of their own: whichever has
// the focus, it alone says so, read by its role and name (a scroll area of text as a panel, its
// viewport and a button box silent).
TEST(AccessibleFocus, OnlyTheControlThatHasTheFocusSaysSo)
{
    QWidget window;
    auto *column = new QVBoxLayout(&window);
    auto *transcript = new QScrollArea(&window);
    AccessibleControls::scrollsText(transcript, QStringLiteral("Transcript"));
    transcript->setWidget(new QLabel(QStringLiteral("First line\nSecond line")));
    auto *prompt = new QPlainTextEdit(&window);
    prompt->setAccessibleName(QStringLiteral("Meeting prompt"));
    auto *buttons = new QDialogButtonBox(&window);
    QPushButton *ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    // As an alert's box hands its focus to its first button.
    buttons->setFocusProxy(ok);
    for (QWidget *w : {static_cast<QWidget *>(transcript), static_cast<QWidget *>(prompt), static_cast<QWidget *>(buttons)})
        column->addWidget(w);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(waitUntil([&] { return window.isActiveWindow(); }));

    const struct {
        QWidget *focus;
        const char *reads;
    } cases[] = {
        {transcript, "Pane \"Transcript\""},
        {prompt, "EditableText \"Meeting prompt\""},
        {buttons, "Button \"OK\""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.reads);
        c.focus->setFocus(Qt::TabFocusReason);
        const QStringList focused = AccessibleTree::focused(&window);
        ASSERT_EQ(focused.size(), 1) << focused.join("; ").toStdString();
        EXPECT_TRUE(focused.first().startsWith(QString::fromUtf8(c.reads))) << focused.first().toStdString();
    }
    // The frames that show the two areas' contents are called as their areas are.
    EXPECT_EQ(AccessibleTree::nameOf(transcript->viewport()), QStringLiteral("Transcript"));
    EXPECT_EQ(AccessibleTree::nameOf(prompt->viewport()), QStringLiteral("Meeting prompt"));
}

// A view that only shows something reads as one image of its name, with nothing inside it to read
// or focus, whatever it holds.
TEST(AccessibleFocus, AViewThatOnlyShowsIsOneImage)
{
    QWidget video;
    auto *inside = new QPushButton(QStringLiteral("Inside"), &video);
    inside->setFocusPolicy(Qt::StrongFocus);
    AccessibleControls::showsOnly(&video, QStringLiteral("Call video"));
    video.show();
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(&video);
    ASSERT_TRUE(iface);
    EXPECT_EQ(iface->role(), QAccessible::Graphic);
    EXPECT_EQ(iface->text(QAccessible::Name), QStringLiteral("Call video"));
    EXPECT_EQ(iface->childCount(), 0);
    EXPECT_FALSE(iface->state().focusable);
}

// A list Tab has left says of none of its items that it has the focus (Qt's items read it from the
// current index alone), and the focus back in the list is on the item it had, not on its first.
TEST(AccessibleFocus, AListLeftHasNoFocusedItemAndKeepsItsPlace)
{
    QWidget window;
    auto *column = new QVBoxLayout(&window);
    QStringListModel model({QStringLiteral("First"), QStringLiteral("Second"), QStringLiteral("Third")});
    auto *list = new QListView(&window);
    list->setAccessibleName(QStringLiteral("Entries"));
    list->setModel(&model);
    AccessibleControls::focusesItsItemOnlyWhileFocused(list);
    auto *after = new QPushButton(QStringLiteral("Export"), &window);
    column->addWidget(list);
    column->addWidget(after);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(waitUntil([&] { return window.isActiveWindow(); }));

    list->setFocus(Qt::TabFocusReason);
    list->setCurrentIndex(model.index(2, 0));
    after->setFocus(Qt::TabFocusReason);
    const QStringList away = AccessibleTree::focused(&window);
    ASSERT_EQ(away.size(), 1) << away.join("; ").toStdString();
    EXPECT_TRUE(away.first().startsWith(QLatin1String("Button \"Export\""))) << away.first().toStdString();

    list->setFocus(Qt::BacktabFocusReason);
    EXPECT_EQ(list->currentIndex().row(), 2);
    const QStringList back = AccessibleTree::focused(&window);
    ASSERT_EQ(back.size(), 1) << back.join("; ").toStdString();
    EXPECT_TRUE(back.first().startsWith(QLatin1String("List \"Entries\""))) << back.first().toStdString();
}
