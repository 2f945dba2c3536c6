// The in-call windows driven through the desktop's accessibility bus, as a screen reader user
// drives them: each press is an AT-SPI action on the element the bus lists, and what it did is
// checked where a click's effect shows (the panel shown, the request sent, the window opened).
// GLib before Qt's headers.
#include <glib.h>

#include "core/UserDefaults.h"
#include "incall/BehavioralProfileDetailWindow.h"
#include "incall/BehavioralProfileManager.h"
#include "incall/BehavioralProfileView.h"
#include "incall/RellumoAudioEngine.h"
#include "incall/RellumoContextPanel.h"
#include "incall/RellumoSessionFiles.h"
#include "incall/RellumoSessionHistory.h"
#include "incall/RellumoSessionManager.h"
#include "incall/RellumoView.h"
#include "support/AtspiFind.h"
#include "support/FakeAlerts.h"
#include "support/FakeAudioInputs.h"
#include "support/FakeBackend.h"
#include "support/FakeCompanionPanel.h"
#include "support/FakeFilePicker.h"
#include "support/FakeScheduler.h"
#include "support/FakeSystemAudioCapture.h"
#include "support/TestUtil.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace atspifind;

namespace {

qint64 ownPid()
{
    return QCoreApplication::applicationPid();
}

// The element of this process that matches, done by the action of that name through the bus;
// what went wrong, or nothing.
QString pressOnBus(const Match &match, const QString &action)
{
    QString failure;
    asReader([&] {
        connect();
        Found found{waitFor(ownPid(), match, 15000)};
        if (!found.element) {
            failure = QStringLiteral("not on the bus");
            // What is there, for the failure's message.
            QStringList shown;
            Found none{findInApp(ownPid(), [&](AtspiAccessible *a) {
                if (isShowing(a) && !nameOf(a).isEmpty())
                    shown << QStringLiteral("%1 \"%2\"").arg(roleOf(a), nameOf(a));
                return false;
            })};
            failure += QStringLiteral("; showing: ") + shown.join(QStringLiteral(", "));
            return;
        }
        if (!doAction(found.element, action))
            failure = QStringLiteral("a %1 without \"%2\" (its actions: %3)")
                          .arg(roleOf(found.element), action, actionNames(found.element).join(QStringLiteral(", ")));
    });
    return failure;
}

// A showing push button whose name holds that text.
Match buttonNaming(const QString &text)
{
    return [text](AtspiAccessible *a) {
        return roleOf(a) == QLatin1String("push button") && nameOf(a).contains(text) && isShowing(a);
    };
}

class InCallPressesX11 : public ::testing::Test {
protected:
    void SetUp() override { UserDefaults::setStandard(&defaults); }
    void TearDown() override
    {
        drainMainQueue();
        UserDefaults::setStandard(nullptr);
    }

    UserDefaults defaults;
    FakeBackend backend;
};

// The in-call screen with its sheets, over the fake backend.
class RellumoSheetsPressesX11 : public InCallPressesX11 {
protected:
    void SetUp() override
    {
        InCallPressesX11::SetUp();
        view = std::make_unique<RellumoView>(engine);
        view->setContextPanel(panel);
        drainMainQueue();
    }
    void TearDown() override
    {
        view.reset();
        InCallPressesX11::TearDown();
    }

    FakeScheduler clock;
    FakeFilePicker picker;
    FakeAlerts alerts;
    FakeAudioInputs mics;
    FakeSystemAudioCapture system;
    std::shared_ptr<FakeCompanionPanel> panel = std::make_shared<FakeCompanionPanel>();
    std::shared_ptr<RellumoAudioEngine> engine = std::make_shared<RellumoAudioEngine>();
    std::unique_ptr<RellumoView> view;
};

} // namespace

// "Feedback | Contacts" toggled by a screen reader switches the panel as a click does.
TEST_F(InCallPressesX11, ContextPanelSegmentsSwitchThePanel)
{
    RellumoContextPanel contextPanel;
    contextPanel.resize(300, 600);
    contextPanel.show();
    const QString hint = QStringLiteral("Type a name or email above to search and select a contact for Gmail context.");
    const auto showsHint = [&] {
        for (QWidget *row : contextPanel.contentRows()) {
            const QList<QLabel *> labels = row->findChildren<QLabel *>() << qobject_cast<QLabel *>(row);
            for (QLabel *label : labels)
                if (label && label->text() == hint)
                    return true;
        }
        return false;
    };
    ASSERT_EQ(contextPanel.segment(), 0);
    ASSERT_FALSE(showsHint());
    // Twice there and back: a segment pressed again acts again.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        const QString failure = pressOnBus(named(QStringLiteral("Contacts")), QStringLiteral("Toggle"));
        ASSERT_TRUE(failure.isEmpty()) << "Contacts: " << failure.toStdString();
        EXPECT_TRUE(waitUntil([&] { return contextPanel.segment() == 1 && showsHint(); }, 10000))
            << "the panel stayed on Feedback (segment " << contextPanel.segment() << ")";
        ASSERT_TRUE(pressOnBus(named(QStringLiteral("Feedback")), QStringLiteral("Toggle")).isEmpty());
        EXPECT_TRUE(waitUntil([&] { return contextPanel.segment() == 0 && !showsHint(); }, 10000))
            << "the panel stayed on Contacts";
    }
}

// The panel's "← All Contacts" row is a button; pressed, it lets go of the contact as a click does.
TEST_F(InCallPressesX11, BackRowPressedClearsTheContact)
{
    RellumoContextPanel contextPanel;
    contextPanel.resize(300, 600);
    contextPanel.show();
    contextPanel.selectContact(QStringLiteral("ann@x.io"), QStringLiteral("Ann"));
    contextPanel.updateWithLiveContext({{"keywords", QStringList{"budget"}}});
    ASSERT_FALSE(contextPanel.contentRows().isEmpty());
    ASSERT_EQ(contextPanel.contentRows().first()->objectName(), QStringLiteral("backRow"));
    const QString failure = pressOnBus(buttonNaming(QStringLiteral("All Contacts")), QStringLiteral("Press"));
    ASSERT_TRUE(failure.isEmpty()) << "the back row: " << failure.toStdString();
    EXPECT_TRUE(waitUntil([&] { return !contextPanel.selectedContact().has_value(); }, 10000)) << "the contact stayed";
}

// A session card of the history, pressed through the bus, loads that session from the backend.
TEST_F(RellumoSheetsPressesX11, SessionCardPressedLoadsTheSession)
{
    backend.rellumoHistoryReply(FakeReply::json(
        {{"sessions", QJsonArray{QJsonObject{{"id", "s1"}, {"title", "Pricing call"}},
                                 QJsonObject{{"id", "s2"}, {"title", "Roadmap review"}}}}}));
    view->showSessionHistory();
    ASSERT_TRUE(waitUntil([&] { return view->sessionHistory().cards().size() == 3; }));
    drainMainQueue();
    const QString failure = pressOnBus(buttonNaming(QStringLiteral("Roadmap review")), QStringLiteral("Press"));
    ASSERT_TRUE(failure.isEmpty()) << "the session card: " << failure.toStdString();
    ASSERT_TRUE(waitUntil([&] { return !backend.requestsUnder(QStringLiteral("/rellumo/session/")).isEmpty(); }, 10000))
        << "no session asked for";
    EXPECT_EQ(backend.requestsUnder(QStringLiteral("/rellumo/session/")).first().target, QStringLiteral("/rellumo/session/s2"));
}

// A Drive file of the picker, pressed through the bus, is attached to the session.
TEST_F(RellumoSheetsPressesX11, DriveRowPressedAttachesTheFile)
{
    backend.driveFilesReply(FakeReply::json(
        {{"success", true},
         {"files", QJsonArray{QJsonObject{{"id", "d1"}, {"name", "Plan"}, {"mimeType", "application/pdf"}, {"size", "1500"}},
                              QJsonObject{{"id", "d2"}, {"name", "Budget"}, {"mimeType", "application/pdf"}, {"size", "90"}}}}}));
    view->sessionFiles().showDriveFilePicker();
    ASSERT_TRUE(waitUntil([&] { return view->sessionFiles().driveRows().size() == 2; }));
    drainMainQueue();
    const QString failure = pressOnBus(buttonNaming(QStringLiteral("Budget")), QStringLiteral("Press"));
    ASSERT_TRUE(failure.isEmpty()) << "the Drive row: " << failure.toStdString();
    ASSERT_TRUE(waitUntil([&] { return !view->sessionManager().attachedFiles().isEmpty(); }, 10000)) << "nothing attached";
    EXPECT_EQ(view->sessionManager().attachedFiles().last().driveFileId, std::optional<QString>(QStringLiteral("d2")));
}

// "Click to explore ›" on a side's mood ring, pressed through the bus, opens that side's profile.
TEST_F(InCallPressesX11, MoodRingPressedOpensTheProfile)
{
    BehavioralProfileManager manager;
    BehavioralProfileView card(manager);
    card.resize(260, 170);
    card.show();
    const QString failure = pressOnBus(
        [](AtspiAccessible *a) {
            return roleOf(a) == QLatin1String("push button") && nameOf(a).startsWith(QLatin1String("Other"))
                   && nameOf(a).contains(QLatin1String("Click to explore")) && isShowing(a);
        },
        QStringLiteral("Press"));
    ASSERT_TRUE(failure.isEmpty()) << "the mood ring: " << failure.toStdString();
    ASSERT_TRUE(waitUntil([&] { return card.detailWindow() != nullptr; }, 10000)) << "no profile opened";
    EXPECT_EQ(card.detailWindow()->profileTitle(), QStringLiteral("Other"));
    drainMainQueue();
}
