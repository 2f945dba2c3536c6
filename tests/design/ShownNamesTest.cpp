// The names a screen reader reads for controls that show no text of their own: taken from what
// shows beside or on them, read through the widgets' accessibility interfaces.
#include "design/AccessibleControls.h"
#include "design/HoverRowView.h"

#include <QAccessible>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QToolButton>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

QString nameOf(QWidget *w)
{
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(w);
    return iface ? iface->text(QAccessible::Name) : QStringLiteral("<no interface>");
}

} // namespace

// A field that shows only what it asks for is read by it, without the symbols and dots around it,
// also once the request changes; a name the code gave is kept.
TEST(ShownNames, FieldsAreReadByWhatTheyAskFor)
{
    QWidget window;
    auto *search = new QLineEdit(&window);
    search->setPlaceholderText(QStringLiteral("🔍 Search history..."));
    auto *command = new QPlainTextEdit(&window);
    command->setPlaceholderText(QStringLiteral("Type command…"));
    auto *named = new QLineEdit(&window);
    named->setPlaceholderText(QStringLiteral("Your name"));
    named->setAccessibleName(QStringLiteral("Full name"));
    window.show();
    EXPECT_EQ(nameOf(search), QStringLiteral("Search history"));
    EXPECT_EQ(nameOf(command), QStringLiteral("Type command"));
    EXPECT_EQ(nameOf(named), QStringLiteral("Full name"));

    search->hide();
    search->setPlaceholderText(QStringLiteral("Filter logs..."));
    search->show();
    EXPECT_EQ(nameOf(search), QStringLiteral("Filter logs"));
}

// A label beside a control names it, its "&" kept as shown; a buddy label names a field before
// what it asks for; a label gone names it no more.
TEST(ShownNames, ControlsAreReadByTheLabelBesideThem)
{
    QWidget window;
    auto *title = new QLabel(QStringLiteral("Voice & Audio"), &window);
    auto *toggle = new QCheckBox(&window);
    AccessibleControls::labelBy(toggle, title);
    auto *creativity = new QLabel(QStringLiteral("Creativity"), &window);
    auto *slider = new QSlider(Qt::Horizontal, &window);
    AccessibleControls::labelBy(slider, creativity);
    auto *caption = new QLabel(QStringLiteral("Your Name"), &window);
    auto *field = new QLineEdit(&window);
    field->setPlaceholderText(QStringLiteral("What should we call you?"));
    caption->setBuddy(field);
    window.show();
    EXPECT_EQ(title->text(), QStringLiteral("Voice & Audio"));
    EXPECT_EQ(nameOf(toggle), QStringLiteral("Voice & Audio"));
    EXPECT_EQ(nameOf(slider), QStringLiteral("Creativity"));
    EXPECT_EQ(nameOf(field), QStringLiteral("Your Name"));

    // A switch reads the label as it is now.
    title->setText(QStringLiteral("Sound"));
    EXPECT_EQ(nameOf(toggle), QStringLiteral("Sound"));
    toggle->setToolTip(QStringLiteral("Plays sounds"));
    delete title;
    EXPECT_EQ(nameOf(toggle), QStringLiteral("Plays sounds"));
}

// A button that shows only a symbol is read by its tool tip; one whose title is a label laid on
// it, by that title; a clickable view, by its labels, else its tool tip.
TEST(ShownNames, ButtonsAreReadByTheTextsOnThemOrTheirToolTip)
{
    QWidget window;
    auto *refresh = new QPushButton(&window);
    refresh->setToolTip(QStringLiteral("Refresh"));
    refresh->setAccessibleDescription(QStringLiteral("Refresh"));
    auto *tool = new QToolButton(&window);
    tool->setToolTip(QStringLiteral("More"));
    auto *category = new QPushButton(&window);
    auto *icon = new QLabel(category);
    icon->setPixmap(QPixmap(8, 8));
    auto *text = new QLabel(QStringLiteral("Voice & Audio"), category);
    auto *row = new HoverRowView(&window);
    row->onClick = [] {};
    row->setToolTip(QStringLiteral("Open"));
    window.show();
    EXPECT_EQ(nameOf(refresh), QStringLiteral("Refresh"));
    EXPECT_EQ(nameOf(tool), QStringLiteral("More"));
    EXPECT_EQ(nameOf(category), QStringLiteral("Voice & Audio"));
    EXPECT_EQ(nameOf(row), QStringLiteral("Open"));
    text->setText(QStringLiteral("Privacy"));
    EXPECT_EQ(nameOf(category), QStringLiteral("Privacy"));
    // A name of their own comes first.
    refresh->setAccessibleName(QStringLiteral("Refresh the list"));
    EXPECT_EQ(nameOf(refresh), QStringLiteral("Refresh the list"));
}
