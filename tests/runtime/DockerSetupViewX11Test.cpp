#include "runtime/DockerASRService.h"
#include "runtime/DockerSetupView.h"

#include "support/FakeDocker.h"
#include "support/FakeHttpPeer.h"
#include "support/TestUtil.h"
#include "support/WindowPictures.h"

#include <QDir>
#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QThreadPool>
#include <gtest/gtest.h>

// The panel hosted in a window of its own, drawn by the X server: at rest and after a run that finds
// the local services already answering.
TEST(DockerSetupViewX11, PanelIsDrawnAsLaidOut)
{
    FakeDocker docker;
    docker.setState("container", "running");
    FakeHttpPeer peer;
    peer.route("GET", "/", FakeReply::text("ok"));
    peer.route("GET", "/health", FakeReply::json({{"status", "ok"}}));
    DockerSettings settings = DockerSettings::defaults();
    settings.dockerPaths = {docker.path()};
    settings.speechHealthURL = peer.url("/");
    settings.agentHealthURL = peer.url("/health");
    DockerASRHooks hooks;
    hooks.writeLine = [](const QString &) {};
    DockerASRService service(settings, hooks);

    QWidget host;
    host.setWindowTitle("Docker setup panel");
    host.setFixedSize(600, 640);
    auto *panel = new DockerSetupView(QRect(0, 0, 600, 640), &service, settings, &host);
    panel->llmURL = peer.url("/health");
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));

    const QImage rest = screenshot(&host, "docker-setup-panel");
    EXPECT_TRUE(near(rest.pixelColor(5, 5), DockerSetupView::background)) << rest.pixelColor(5, 5).name().toStdString();
    EXPECT_TRUE(near(colourAt(rest, &host, panel->continueButton, {-200, 0}), DockerSetupView::accent));
    EXPECT_TRUE(near(colourAt(rest, &host, panel->logTextView, {0, 40}), DockerSetupView::logBackground));
    // The status icon is a drawn glyph in the accent colour, not an empty square.
    const QRect icon = QRect(panel->statusIcon->mapTo(&host, QPoint()), panel->statusIcon->size());
    int tinted = 0;
    for (int y = icon.top(); y <= icon.bottom(); ++y)
        for (int x = icon.left(); x <= icon.right(); ++x)
            tinted += near(rest.pixelColor(x, y), DockerSetupView::accent, 20);
    EXPECT_GT(tinted, 20);
    EXPECT_LT(tinted, icon.width() * icon.height() * 8 / 10);

    panel->startSetup();
    ASSERT_TRUE(waitUntil([&] { return panel->setupComplete(); }));
    QImage done;
    // Drawn in its final state: the log filled in and the button back in the accent colour.
    ASSERT_TRUE(waitUntil([&] {
        done = screenshot(&host, "docker-setup-panel-done");
        return done != rest && near(colourAt(done, &host, panel->continueButton, {-200, 0}), DockerSetupView::accent);
    }));
    EXPECT_EQ(panel->continueButton->text(), "Continue");
    EXPECT_TRUE(panel->logTextView->toPlainText().contains("nothing to download"));
    // Row labels are wide enough for their whole text.
    for (QLabel *label : {panel->asrStatusLabel.data(), panel->agentStatusLabel.data(), panel->llmStatusLabel.data()})
        EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(label->text())) << label->text().toStdString();

    host.close();
    QThreadPool::globalInstance()->waitForDone(20000);
    drainMainQueue();
}
