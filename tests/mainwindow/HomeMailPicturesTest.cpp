/*
 * Renders the home page with its Gmail panel open, then the reply sheet, into images and checks
 * pixels and widget geometry in them. Three mails are put straight into the page's cache, so the
 * panel does not wait for a backend reply. Virtual time and the main queue are moved on until the
 * widgets have settled, and then each widget is drawn once. The fakes are built before the page
 * and therefore outlive it.
 */
#include "design/DesignColors.h"
#include "mainwindow/home/DynamicPanelSlot.h"
#include "mainwindow/home/EmailComposeDialog.h"
#include "mainwindow/pages/HomePage.h"
#include "support/FakeBackend.h"
#include "support/FakePageContext.h"
#include "support/FakeScheduler.h"
#include "support/TestUtil.h"

#include <QAbstractAnimation>
#include <QDir>
#include <QImage>
#include <QJsonArray>
#include <QLineEdit>
#include <QPushButton>
#include <QTextEdit>

#include <gtest/gtest.h>

namespace {

// The widget as Qt paints it offscreen; set QUOVELL_SCREENSHOT_DIR to keep the pictures.
QImage picture(QWidget *widget, const QString &name, const QColor &background)
{
    QImage image(widget->size(), QImage::Format_ARGB32);
    // A new QImage has uninitialised pixels and the flags below leave out DrawWindowBackground, so
    // this colour shows wherever no widget paints.
    image.fill(background);
    widget->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    const QString dir = qEnvironmentVariable("QUOVELL_SCREENSHOT_DIR");
    if (!dir.isEmpty() && QDir().mkpath(dir))
        image.save(dir + "/mail-" + name + ".png");
    return image;
}

class QuietHome : public HomePage {
public:
    using HomePage::HomePage;
    void startAllBackgroundCaches() override {}
};

TEST(HomeMailPicturesTest, GmailPanelOverHomeAndTheReplySheet)
{
    FakeScheduler clock(QDateTime(QDate(2026, 1, 5), QTime(9, 0), Qt::LocalTime));
    FakeBackend backend;
    FakePageContext context;
    QuietHome page(context);
    page.resize(1200, 800);
    page.show();
    page.ensureBuilt();
    clock.advance(2);
    drainMainQueue();
    const QList<QVariantMap> mails{
        {{"id", "m1"}, {"fromName", "Grace Hopper"}, {"subject", "Compiler review notes for Thursday"}, {"isUnread", true}},
        {{"id", "m2"}, {"from", "ops@example.com"}, {"subject", "Weekly uptime report"}},
        {{"id", "m3"}, {"fromName", "Ada"}, {"isUnread", true}},
    };
    page.cachedEmails = mails;
    page.showGmailPopup();
    clock.advance(1);
    // A running animation could still be changing the panel, so the picture waits until none is
    // left under the page.
    waitUntil([&] { return page.findChildren<QAbstractAnimation *>().isEmpty(); });
    QWidget *panel = context.slot->dynamicContentPanel;
    ASSERT_TRUE(panel);
    const QImage home = picture(&page, "panel", DesignColors::bgSoft());
    EXPECT_EQ(home.pixelColor(panel->geometry().bottomLeft() + QPoint(300, -12)), QColor(Qt::white));
    // QRect::bottom() is top + height - 1, so equality still lets the panel start on the card's
    // last pixel row.
    EXPECT_GE(panel->y(), page.homeCalendarCard->geometry().bottom());

    QVariantMap reply{{"from", "grace@example.com"}, {"fromName", "Grace Hopper"}, {"subject", "Compiler review"},
                      {"date", "2026-01-04T16:30:00Z"}, {"threadId", "t1"},
                      {"snippet", "Could you look at the parser changes?\nThey are on the branch.\nThanks!"}};
    EmailComposeDialog *dialog = page.showComposeEmailPanel(reply);
    drainMainQueue();
    const QImage sheet = picture(dialog, "reply", Qt::white);
    // The fields lie inside the sheet, in order down the page, and Send stands right of Cancel.
    EXPECT_LT(dialog->toField()->geometry().bottom(), dialog->subjectField()->geometry().top());
    EXPECT_LT(dialog->subjectField()->geometry().bottom(), dialog->messageView()->geometry().top());
    EXPECT_LT(dialog->messageView()->geometry().bottom(), dialog->sendButton()->geometry().top());
    EXPECT_GT(dialog->sendButton()->x(), dialog->cancelButton()->geometry().right());
    EXPECT_LE(dialog->sendButton()->geometry().right(), dialog->width());
    // Send is filled blue.
    const QColor send = sheet.pixelColor(dialog->sendButton()->geometry().center() + QPoint(-30, 0));
    // Bounds instead of an exact colour: blue above 200 with red below 60 passes, and green is not
    // checked.
    EXPECT_GT(send.blue(), 200);
    EXPECT_LT(send.red(), 60);
    // The sheet goes first, before the page and the context are destroyed at the end of the scope.
    delete dialog;
}

} // namespace
