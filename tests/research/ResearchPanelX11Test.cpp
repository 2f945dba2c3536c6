/*
 * Runs one research from query to saved result in a shown window and checks both the drawn pixels
 * and the panel's state. The fake agent streams scripted events, the panel turns them into steps
 * and a summary card, the fake backend takes the save, and the delegate's list of finished
 * sessions tells the test when to go on.
 */
#include "research/ResearchPanelView.h"
#include "research/SpinnerView.h"
#include "support/FakeAgent.h"
#include "support/FakeBackend.h"
#include "support/TestUtil.h"
#include "support/WindowPictures.h"

#include <QJsonArray>
#include <QLabel>
#include <QTest>
#include <gtest/gtest.h>

namespace {
class HostOwner : public ResearchPanelDelegate {
public:
    void researchPanelDidComplete(const ResearchSession &session) override { completed << session; }
    void hideResearchPanel() override { ++hides; }
    QList<ResearchSession> completed;
    int hides = 0;
};
} // namespace

// A host window shows the panel running a research against the fake agent and backend, on the
// real clock, as the X server draws it.
TEST(ResearchPanelX11, HostWindowRunsAResearch)
{
    FakeAgent agent;
    FakeBackend backend;
    agent.researchEvents({{{"step_type", "searching"}, {"title", "Searching the web"}, {"detail", "tides moon"}},
                          {{"step_type", "reading"}, {"title", "Reading NOAA"}, {"url", "https://oceanservice.noaa.gov"}},
                          {{"step_type", "analyzing"}, {"title", "Comparing sources"}},
                          {{"summary", "The Moon's pull raises two bulges of water; the Earth turns under them."},
                           {"sources", QJsonArray{QJsonObject{{"title", "NOAA"}, {"url", "https://oceanservice.noaa.gov"}}}}}},
                         5, 0.002);
    HostOwner owner;
    QWidget host;
    host.setWindowTitle("Research panel host");
    host.setFixedSize(700, 520);
    QPalette pal = host.palette();
    pal.setColor(QPalette::Window, QColor(240, 245, 243));
    host.setPalette(pal);
    host.setAutoFillBackground(true);
    // The host owns the panel and deletes it. The delegate is declared before the host and so
    // destroyed after it, which keeps the pointer given to the panel valid during teardown.
    auto *panel = new ResearchPanelView(&host);
    panel->setGeometry(100, 60, 500, 400);
    panel->setDelegate(&owner);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));

    panel->startResearch(QStringLiteral("How do tides work?"));
    ASSERT_TRUE(waitUntil([&] { return !owner.completed.isEmpty(); }));
    QImage done;
    // Completion can be reported before the card is painted, so the picture is retaken until the
    // card's colour shows. The last picture stays in done for the pixel checks below.
    ASSERT_TRUE(waitUntil([&] {
        done = screenshot(&host, "research-panel-x11-done");
        return panel->summaryCard() && near(colourAt(done, &host, panel->summaryCard(), {66, -75}), QColor(242, 247, 255));
    }));
    // The dark header strip, the white body and the query line.
    EXPECT_TRUE(near(done.pixelColor(panel->mapTo(&host, QPoint(250, 5))), QColor(38, 38, 46)))
        << done.pixelColor(panel->mapTo(&host, QPoint(250, 5))).name().toStdString();
    // Panel points must be mapped to the host: with the panel at (100, 60), (250, 130) is host
    // pixel (350, 190).
    EXPECT_TRUE(near(done.pixelColor(panel->mapTo(&host, QPoint(250, 130))), Qt::white));
    // Only three scripted events carry a step_type, so the fourth step is not from this script.
    EXPECT_EQ(panel->steps().size(), 4); // the summary event is no step
    EXPECT_EQ(panel->statusLabel()->text(), QStringLiteral("Research complete"));
    EXPECT_EQ(backend.researchSaves().size(), 1);
    EXPECT_EQ(owner.completed[0].summary, panel->finalSummary());
    host.close();
}
