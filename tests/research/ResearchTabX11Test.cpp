// The running program on a desktop session: its Research tab asks the (fake) agent a question,
// shows the answer and lists the saved session in its history. The window is driven as a person
// or a screen reader would: the tab clicked through XTest, the question set and sent through AT-SPI.
#include "support/AtspiFind.h"
#include "support/EndToEndPaths.h"
#include "support/EndToEndRig.h"
#include "support/TestUtil.h"

#include <QDir>
#include <QJsonArray>
#include <QTest>

#include <gtest/gtest.h>

using namespace atspifind;

TEST(ResearchTab, RunsAQuestionAgainstTheAgentAndListsTheSavedSession)
{
    EndToEndRig rig(rigPaths());
    QString why;
    ASSERT_TRUE(rig.prepareProfile(QStringLiteral("AIza-research-tab-key"), &why)) << why.toStdString();
    rig.backend.keepResearchSessions();
    rig.agent.researchEvents({
        {{"step_type", "thinking"}, {"title", "Understanding the question"}},
        {{"step_type", "searching"}, {"title", "Searching for tides"}},
        {{"step_type", "summarizing"}, {"title", "Summarizing"}, {"summary", "Tides follow the Moon's pull."},
         {"sources", QJsonArray{QJsonObject{{"title", "NOAA"}, {"url", "https://oceanservice.noaa.gov/tides"}}}}},
    }, 40, 0.05);
    ASSERT_TRUE(rig.startApp(&why)) << why.toStdString();
    ASSERT_TRUE(rig.waitUntilAppReady()) << rig.diagnostics().toStdString();
    atspifind::connect();
    const qint64 pid = rig.appPid();

    // The sidebar's Research row.
    Found tab{waitFor(pid, named(QStringLiteral("Research"), QStringLiteral("label")))};
    ASSERT_TRUE(tab.element) << rig.diagnostics().toStdString();
    // The first click may only bring the window forward; click again until the tab shows.
    Found field;
    for (int attempt = 0; attempt < 4 && !field.element; ++attempt) {
        ASSERT_TRUE(clickCentre(tab.element));
        field.element = waitFor(pid, named(QStringLiteral("Research question")), 5000);
    }
    if (!field.element)
        rig.screenshot(QStringLiteral("research-tab-not-open"), shotsDir());
    ASSERT_TRUE(field.element) << "the Research tab did not open\n" << rig.diagnostics().toStdString();
    AtspiEditableText *editable = atspi_accessible_get_editable_text_iface(field.element);
    ASSERT_TRUE(editable);
    const QByteArray question = QByteArrayLiteral("How do tides work?");
    EXPECT_TRUE(atspi_editable_text_set_text_contents(editable, question.constData(), nullptr));
    g_object_unref(editable);

    Found send{waitFor(pid, named(QStringLiteral("Send"), QStringLiteral("push button")))};
    ASSERT_TRUE(send.element);
    AtspiAction *action = atspi_accessible_get_action_iface(send.element);
    ASSERT_TRUE(action);
    EXPECT_TRUE(atspi_action_do_action(action, 0, nullptr));
    g_object_unref(action);

    // The agent got the page's question, the answer was saved and the history lists it.
    ASSERT_TRUE(waitUntil([&] { return rig.agent.researchRequests().size() == 1; }, 20000))
        << rig.diagnostics().toStdString();
    const QJsonObject sent = rig.agent.researchRequests()[0].json();
    EXPECT_EQ(sent.value("query"), "How do tides work?");
    EXPECT_EQ(sent.value("max_sources"), 8);
    ASSERT_TRUE(waitUntil([&] { return rig.backend.researchSaves().size() == 1; }, 20000))
        << rig.diagnostics().toStdString();
    EXPECT_EQ(rig.backend.researchSaves()[0].json().value("summary"), "Tides follow the Moon's pull.");
    Found listed{waitFor(pid, named(QStringLiteral("How do tides work?"), QStringLiteral("push button")))};
    EXPECT_TRUE(listed.element) << "the saved session is not in the history\n" << rig.diagnostics().toStdString();
    Found answer{waitFor(pid, named(QStringLiteral("Tides follow the Moon's pull.")))};
    EXPECT_TRUE(answer.element);
    rig.screenshot(QStringLiteral("research-tab"), shotsDir());
    EXPECT_EQ(rig.quitApp(), 0);
}
