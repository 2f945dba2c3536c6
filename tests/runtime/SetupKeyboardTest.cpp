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
