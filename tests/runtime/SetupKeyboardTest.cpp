// The setup window with the keyboard alone: Tab reaches each card a click would press.
#include "SetupTestFixture.h"

#include "support/TabWalk.h"

#include <QPushButton>

namespace {

class SetupKeyboardTest : public SetupFixture {
protected:
    void SetUp() override
    {
        SetupFixture::SetUp();
        make();
    }
};

} // namespace

TEST_F(SetupKeyboardTest, TabReachesEveryPermissionCardAndTheLocationCard)
{
    controller->show();
    drainMainQueue();
    QWidget *window = controller->window.data();
    ASSERT_TRUE(window);
    const QList<QWidget *> stops = TabWalk::stops(window);
    const QStringList names = TabWalk::names(stops);
    for (const QString &card : {QStringLiteral("Accessibility"), QStringLiteral("Microphone"), QStringLiteral("Camera"),
                                QStringLiteral("Screen Recording"), QStringLiteral("Automation"), QStringLiteral("Calendar"),
                                QStringLiteral("Location")}) {
        const auto reached = std::find_if(stops.begin(), stops.end(), [&](QWidget *w) {
            // The button that covers the card, not one inside it.
            return qobject_cast<QPushButton *>(w) && w->parentWidget() && w->parentWidget()->objectName() == card
                && w->geometry() == w->parentWidget()->rect();
        });
        EXPECT_NE(reached, stops.end()) << card.toStdString() << " not reached by Tab; reached: "
                                        << names.join(" → ").toStdString();
    }
}

// Tab goes through the setup page as it reads: the permission rows from the top of each card down
// (a list's first entry stands at the bottom of its card), and no step goes back up the page.
TEST_F(SetupKeyboardTest, TabGoesThroughThePageInReadingOrder)
{
    controller->show();
    drainMainQueue();
    QWidget *window = controller->window.data();
    ASSERT_TRUE(window);
    auto *area = window->findChild<QScrollArea *>();
    ASSERT_TRUE(area && area->widget());
    const QList<QWidget *> stops = TabWalk::stops(window);
    QStringList rows;
    for (QWidget *w : stops) {
        QWidget *row = w->parentWidget();
        if (qobject_cast<QPushButton *>(w) && row && w->geometry() == row->rect() && row->objectName() != "Location")
            rows << row->objectName();
    }
    EXPECT_EQ(rows.join(" → ").toStdString(), "Screen Recording → Camera → Microphone → Accessibility → Calendar → Automation");
    const QStringList against = TabWalk::againstReadingOrder(stops, area->widget());
    EXPECT_TRUE(against.isEmpty()) << against.join("; ").toStdString() << "\nwalk: " << TabWalk::names(stops).join(" → ").toStdString();
}
