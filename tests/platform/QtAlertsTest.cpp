/*
 * Checks alert dialogs as real widgets, first how they are laid out, then what a modal run
 * returns. The layout test shows the dialogs made by dialogFor, finds their labels by text and
 * lets LayoutCheck list the faults. The modal test blocks in runModalWithCheckboxes until a button
 * is clicked, so a timer started beforehand has to act from inside the dialog's event loop.
 */
#include "platform/QtAlerts.h"
#include "support/LayoutCheck.h"
#include "support/TestUtil.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

struct AlertCase {
    const char *name;
    AlertRequest request;
    bool titleShortened = false; // a word wider than any dialog on the screen
};

// Without further arguments the alert has one OK button and no checkboxes. The style is a warning
// in every case, so it plays no part in the differences.
AlertRequest request(const QString &title, const QString &text, const QStringList &buttons = {"OK"},
                     const QStringList &checkboxes = {})
{
    AlertRequest r;
    r.title = title;
    r.text = text;
    r.buttons = buttons;
    r.checkboxes = checkboxes;
    r.style = AlertRequest::Style::warning;
    return r;
}

// The label showing the text, whole or shortened with the whole text in its tooltip.
QLabel *labelShowing(QWidget *window, const QString &text)
{
    // Hidden labels are skipped, so the dialog must be visible before this is called.
    for (QLabel *label : window->findChildren<QLabel *>())
        if (label->isVisible() && (label->text() == text || label->toolTip() == text))
            return label;
    return nullptr;
}

TEST(QtAlertsTest, TheTitleIsTheDialogsBoldTextAndEveryAlertFitsTheScreen)
{
    const QString longTitle = "Failed to save the note to your Google Drive workspace folder before the meeting";
    // 132 characters without a space: word wrap finds no place to break it, while the long title
    // above can wrap and stays whole.
    const QString longWord = QString("Unreachable_") + QString(120, QChar('x'));
    const QList<AlertCase> cases = {
        {"short", request("Missing fields", "Please enter recipient and subject.")},
        {"short title, long text",
         request("Start Docker Desktop",
                 "Docker Desktop needs to be running for speech recognition.\n\nPlease start Docker Desktop and "
                 "wait for the whale icon to appear in your menu bar.",
                 {"Open Docker", "Later"})},
        {"long title", request(longTitle, "Could not write the file.", {"Try Again", "Cancel"})},
        {"one long word", request(longWord, "The address is unreachable."), true},
        {"long title, checkboxes",
         request(longTitle, "Choose what to keep.", {"Save", "Cancel"},
                 {"Keep the recording", "Keep a copy of the transcript in the workspace folder"})},
    };
    for (const AlertCase &c : cases) {
        SCOPED_TRACE(c.name);
        const std::unique_ptr<QMessageBox> box = QtAlerts::dialogFor(c.request);
        box->show();
        ASSERT_TRUE(waitUntil([&] { return box->isVisible(); }));

        // The title belongs in the dialog's label, so the window title must not repeat it.
        EXPECT_NE(box->windowTitle().toStdString(), c.request.title.toStdString());
        QLabel *title = labelShowing(box.get(), c.request.title);
        ASSERT_NE(title, nullptr);
        EXPECT_TRUE(title->font().bold());
        // U+2026 is the ellipsis. A shortened title is still found above because its tooltip holds
        // the whole text.
        EXPECT_EQ(title->text().endsWith(QChar(0x2026)), c.titleShortened) << title->text().toStdString();
        QLabel *text = labelShowing(box.get(), c.request.text);
        ASSERT_NE(text, nullptr);
        EXPECT_FALSE(text->font().bold());
        // Both positions are mapped to the dialog, as each label's own coordinates are relative to
        // its parent. The smaller y is the higher label.
        EXPECT_LT(title->mapTo(box.get(), QPoint(0, 0)).y(), text->mapTo(box.get(), QPoint(0, 0)).y());
        EXPECT_EQ(box->findChildren<QCheckBox *>().size(), c.request.checkboxes.size());

        const QStringList faults = LayoutCheck::faults(box.get());
        EXPECT_TRUE(faults.isEmpty()) << faults.join('\n').toStdString();
        box->close();
    }
}

TEST(QtAlertsTest, TheModalRunReportsTheClickedButtonAndTheTicks)
{
    QtAlerts alerts;
    const AlertRequest r = request("Keep the session?", "The call has ended.", {"Keep", "Discard", "Later"},
                                   {"Recording", "Transcript"});
    // Acts on the dialog once its modal run has shown it.
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        // No modal widget is up yet: the timer tries again 5 ms later.
        if (!box)
            return;
        // Stopped before the click, so no later tick acts on the dialog a second time.
        poll.stop();
        box->findChildren<QCheckBox *>().at(1)->setChecked(true);
        // The button is found by its text, so the order in which the box lists its buttons does
        // not matter.
        for (QAbstractButton *button : box->buttons())
            if (button->text() == "Discard")
                button->click();
    });
    poll.start();
    QList<bool> ticks;
    // The result is the button's index in the request: Discard is 1 among Keep, Discard and Later.
    // The ticks follow the checkboxes' order, so ticking the second gives false, true.
    EXPECT_EQ(alerts.runModalWithCheckboxes(r, &ticks), 1);
    EXPECT_EQ(ticks, (QList<bool>{false, true}));
}

} // namespace
