#include "design/AccessibleControls.h"
#include "design/FocusMark.h"
#include "design/HoverCardView.h"
#include "design/HoverRowView.h"
#include "design/KeyboardPress.h"
#include "PointerEvents.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>

namespace {

struct PressKey {
    const char *name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
};
const PressKey kPressKeys[] = {
    {"Space", Qt::Key_Space, Qt::NoModifier},
    {"Return", Qt::Key_Return, Qt::NoModifier},
    {"Enter", Qt::Key_Enter, Qt::KeypadModifier},
};

// A field, the control under test and a field after it, in a window that has the keyboard.
struct Form {
    HostWindow host;
    QLineEdit *before = new QLineEdit(&host.window);
    QWidget *control = nullptr;
    QLineEdit *after = nullptr;

    explicit Form(QWidget *c)
        : control(c)
    {
        control->setParent(&host.window);
        control->setGeometry(0, 40, 200, 40);
        after = new QLineEdit(&host.window);
        after->move(0, 100);
        control->show();
        before->show();
        after->show();
        before->setFocus(Qt::OtherFocusReason);
    }
};

} // namespace

// Our drawn rows and cards with an action are Tab stops with a focus ring and are pressed by Space,
// Return and Enter; without an action Tab passes them by.
TEST(KeyboardPress, ClickableDrawnControlsAreTabStopsPressedByTheKeys)
{
    using Make = std::function<QWidget *(std::function<void()>)>;
    const std::pair<const char *, Make> kinds[] = {
        {"row", [](std::function<void()> action) {
             auto *row = new HoverRowView;
             row->onClick = std::move(action);
             return static_cast<QWidget *>(row);
         }},
        {"card", [](std::function<void()> action) {
             auto *card = new HoverCardView;
             card->onClick = std::move(action);
             return static_cast<QWidget *>(card);
         }},
    };
    for (const auto &[kind, make] : kinds) {
        for (const PressKey &key : kPressKeys) {
            SCOPED_TRACE(std::string(kind) + " " + key.name);
            int clicks = 0;
            Form form(make([&] { ++clicks; }));
            QTest::keyClick(form.before, Qt::Key_Tab);
            ASSERT_EQ(QApplication::focusWidget(), form.control);
            FocusMark *mark = FocusMark::of(form.control);
            ASSERT_TRUE(mark);
            EXPECT_TRUE(mark->isVisible());
            EXPECT_EQ(mark->geometry(), form.control->rect());
            QTest::keyClick(form.control, key.key, key.modifiers);
            EXPECT_EQ(clicks, 1);
            // Leaving takes the ring away; Shift+Tab comes back to the control.
            QTest::keyClick(form.control, Qt::Key_Tab);
            EXPECT_EQ(QApplication::focusWidget(), form.after);
            EXPECT_FALSE(mark->isVisible());
            QTest::keyClick(form.after, Qt::Key_Backtab, Qt::ShiftModifier);
            EXPECT_EQ(QApplication::focusWidget(), form.control);
        }
        SCOPED_TRACE(std::string(kind) + " without an action");
        Form form(make(nullptr));
        QTest::keyClick(form.before, Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), form.after);
    }
}

// A click gives a row the focus without the ring, as on the rest of the desktop; so does a program's
// move of the focus until the keyboard has moved it in the window.
TEST(KeyboardPress, TheRingShowsOnlyOnceTheKeyboardIsInUse)
{
    auto *row = new HoverRowView;
    row->onClick = [] {};
    Form form(row);
    const auto ringShows = [&] { return FocusMark::of(row) && FocusMark::of(row)->isVisible(); };
    sendPress(row);
    row->setFocus(Qt::MouseFocusReason);
    sendRelease(row);
    ASSERT_TRUE(row->hasFocus());
    EXPECT_FALSE(ringShows());
    form.before->setFocus(Qt::MouseFocusReason);
    row->setFocus(Qt::OtherFocusReason);
    EXPECT_FALSE(ringShows());
    QTest::keyClick(row, Qt::Key_Tab);
    row->setFocus(Qt::OtherFocusReason);
    EXPECT_TRUE(ringShows());
}

// Return and Enter press the focused Qt button as Space does.
TEST(KeyboardPress, ReturnAndEnterPressTheFocusedButton)
{
    using Make = std::function<QAbstractButton *()>;
    const std::pair<const char *, Make> kinds[] = {
        {"push button", [] { return static_cast<QAbstractButton *>(new QPushButton(QStringLiteral("Save"))); }},
        {"tool button", [] { return static_cast<QAbstractButton *>(new QToolButton); }},
        {"check box", [] { return static_cast<QAbstractButton *>(new QCheckBox(QStringLiteral("Sounds"))); }},
    };
    for (const auto &[kind, make] : kinds) {
        for (const PressKey &key : kPressKeys) {
            SCOPED_TRACE(std::string(kind) + " " + key.name);
            QAbstractButton *button = make();
            button->setFocusPolicy(Qt::StrongFocus);
            Form form(button);
            int clicks = 0;
            QObject::connect(button, &QAbstractButton::clicked, [&] { ++clicks; });
            button->setFocus(Qt::TabFocusReason);
            QTest::keyClick(button, key.key, key.modifiers);
            EXPECT_EQ(clicks, 1);
        }
    }
    // A disabled button is not pressed, and Return with Ctrl is left to whoever wants it.
    auto *button = new QPushButton(QStringLiteral("Save"));
    Form form(button);
    int clicks = 0;
    QObject::connect(button, &QAbstractButton::clicked, [&] { ++clicks; });
    button->setFocus(Qt::TabFocusReason);
    QTest::keyClick(button, Qt::Key_Return, Qt::ControlModifier);
    button->setEnabled(false);
    QTest::keyClick(button, Qt::Key_Return);
    EXPECT_EQ(clicks, 0);
}

// Ctrl+Tab and Ctrl+Shift+Tab leave a text editor that keeps Tab for itself.
TEST(KeyboardPress, CtrlTabLeavesATextEditor)
{
    auto *editor = new QPlainTextEdit;
    editor->setPlainText(QStringLiteral("Clean up the text"));
    Form form(editor);
    editor->setFocus(Qt::MouseFocusReason);
    QTest::keyClick(editor, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), editor);
    editor->setPlainText(QStringLiteral("Clean up the text"));
    QTest::keyClick(editor, Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(QApplication::focusWidget(), form.after);
    editor->setFocus(Qt::MouseFocusReason);
    QTest::keyClick(editor, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), form.before);
    EXPECT_EQ(editor->toPlainText(), QStringLiteral("Clean up the text"));
}

// An area that scrolls controls is no Tab stop of its own, yet the keyboard still scrolls it: Tab
// brings the focused control into view, and the Page keys pressed on a control in it, which the
// control leaves, scroll the area down to the text past its last control.
TEST(KeyboardPress, AnAreaOfControlsScrollsWithThePageKeysFromTheControlInIt)
{
    QScrollArea area;
    AccessibleControls::scrollsItsControls(&area);
    auto *content = new QWidget;
    content->resize(300, 2000);
    auto *first = new QPushButton(QStringLiteral("First"), content);
    first->setGeometry(10, 10, 100, 30);
    auto *row = new HoverRowView(content);
    row->setGeometry(10, 60, 200, 40);
    row->onClick = [] {};
    new QLabel(QStringLiteral("Text below every control"), content);
    area.setWidget(content);
    area.resize(320, 200);
    area.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&area));
    EXPECT_FALSE(area.focusPolicy() & Qt::TabFocus);
    EXPECT_TRUE(row->focusPolicy() & Qt::TabFocus);

    row->setFocus(Qt::TabFocusReason);
    QScrollBar *bar = area.verticalScrollBar();
    ASSERT_EQ(bar->value(), 0);
    for (int i = 0; i < 20; ++i)
        QTest::keyClick(row, Qt::Key_PageDown);
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_GT(bar->maximum(), 0);
    QTest::keyClick(row, Qt::Key_PageUp);
    EXPECT_LT(bar->value(), bar->maximum());
    EXPECT_EQ(QApplication::focusWidget(), row);
}

// A control the keys or a screen reader focus is scrolled into view, whichever way the focus came
// into its area: Tab from the control before the area, Shift+Tab from the one after it, a focus
// given by name. A click focuses what already shows and scrolls nothing.
TEST(KeyboardPress, AControlTheKeysFocusIsScrolledIntoView)
{
    HostWindow host;
    host.window.resize(400, 320);
    auto *before = new QLineEdit(&host.window);
    before->setGeometry(0, 0, 200, 24);
    auto *area = new QScrollArea(&host.window);
    AccessibleControls::scrollsItsControls(area);
    auto *content = new QWidget;
    content->resize(300, 2000);
    auto *top = new QPushButton(QStringLiteral("Top"), content);
    top->setGeometry(10, 10, 100, 30);
    auto *bottom = new QPushButton(QStringLiteral("Bottom"), content);
    bottom->setGeometry(10, 1900, 100, 30);
    area->setWidget(content);
    area->setGeometry(0, 30, 320, 200);
    auto *after = new QLineEdit(&host.window);
    after->setGeometry(0, 240, 200, 24);
    for (QWidget *w : {static_cast<QWidget *>(before), static_cast<QWidget *>(area), static_cast<QWidget *>(after)})
        w->show();
    QScrollBar *bar = area->verticalScrollBar();
    const auto shows = [area](QWidget *w) {
        return area->viewport()->rect().contains(QRect(w->mapTo(area->viewport(), QPoint()), w->size()));
    };

    struct Case {
        const char *what;
        std::function<void()> focus;
        QWidget *focused;
        int startAt; // the scroll bar's value before
        bool scrolls;
    };
    const QList<Case> cases = {
        {"Tab from before", [&] { QTest::keyClick(before, Qt::Key_Tab); }, top, 1800, true},
        {"Shift+Tab from after", [&] { QTest::keyClick(after, Qt::Key_Backtab); }, bottom, 0, true},
        {"focus by name", [&] { bottom->setFocus(Qt::OtherFocusReason); }, bottom, 0, true},
        {"a click", [&] { bottom->setFocus(Qt::MouseFocusReason); }, bottom, 0, false},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        (k.focused == top ? before : after)->setFocus(Qt::OtherFocusReason);
        bar->setValue(std::min(k.startAt, bar->maximum()));
        ASSERT_FALSE(shows(k.focused));
        k.focus();
        ASSERT_EQ(QApplication::focusWidget(), k.focused);
        EXPECT_EQ(shows(k.focused), k.scrolls) << "scrolled to " << bar->value();
    }
}
