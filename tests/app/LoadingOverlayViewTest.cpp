#include "app/LoadingOverlayView.h"
#include "design/AppLogoHelper.h"
#include "design/DesignColors.h"
#include "support/FakeScheduler.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <QIcon>
#include <QPointer>

namespace {

QColor textColor(QLabel *label)
{
    return label->palette().color(QPalette::WindowText);
}

struct OverlayFixture : ::testing::Test {
    FakeScheduler clock;
    QWidget window;
    QPointer<LoadingOverlayView> overlay;
    void SetUp() override
    {
        window.resize(1200, 800);
        overlay = new LoadingOverlayView(QRect(0, 0, 1200, 800), &window);
    }
};

} // namespace

TEST_F(OverlayFixture, StartsWithBareNamesAndAmberDots)
{
    const QStringList names{"RezazUZ", "Language Model", "Agent Server", "Cloud Sync"};
    for (int p = 0; p < 4; ++p) {
        EXPECT_EQ(overlay->label(p)->text(), names[p]);
        EXPECT_EQ(overlay->dot(p)->color(), LoadingOverlayView::pendingColor());
    }
    EXPECT_EQ(overlay->statusLabel()->text(), "Starting Quovell…");
    EXPECT_EQ(overlay->statusLabel()->textFormat(), Qt::PlainText);
}

TEST_F(OverlayFixture, IndicatorStatesFollowTheWarmupResults)
{
    overlay->updateServiceStatus(true, false, std::nullopt, true);
    drainMainQueue();
    struct Row {
        int p;
        QString text;
        QColor dot, label;
    };
    for (const Row &r : {Row{0, "RezazUZ ✓", LoadingOverlayView::systemGreen(), LoadingOverlayView::readyTextColor()},
             Row{1, "Language Model ✗", LoadingOverlayView::systemRed(), LoadingOverlayView::systemRed()},
             Row{2, "Agent Server…", LoadingOverlayView::pendingColor(), DesignColors::textMuted()},
             Row{3, "Cloud Sync ✓", LoadingOverlayView::systemGreen(), LoadingOverlayView::readyTextColor()}}) {
        EXPECT_EQ(overlay->label(r.p)->text(), r.text);
        EXPECT_EQ(overlay->dot(r.p)->color(), r.dot) << r.p;
        EXPECT_EQ(textColor(overlay->label(r.p)), r.label) << r.p;
    }
}

TEST_F(OverlayFixture, LanguageModelNameChangesAtTheNextUpdateOnly)
{
    overlay->llmServiceDisplayName = "Natural language service (Local)";
    EXPECT_EQ(overlay->label(1)->text(), "Language Model");
    overlay->updateServiceStatus(std::nullopt, true, std::nullopt, std::nullopt);
    drainMainQueue();
    EXPECT_EQ(overlay->label(1)->text(), "Natural language service (Local) ✓");
}

TEST_F(OverlayFixture, ViewsStayCentredAfterAResize)
{
    window.show();
    window.resize(1000, 700); // the overlay follows its superview
    drainMainQueue();
    ASSERT_EQ(overlay->size(), QSize(1000, 700));
    const int mx = 500, my = 350;
    // Lower edges: logo 60 points above the centre, status 24 above, card 70 below (y grows down here).
    EXPECT_EQ(overlay->logoImageView()->geometry(), QRect(mx - 48, my - 60 - 96, 96, 96));
    EXPECT_EQ(overlay->statusLabel()->geometry(), QRect(mx - 150, my - 24 - 22, 300, 22));
    EXPECT_EQ(overlay->progressContainer()->geometry(), QRect(mx - 190, my + 70 - 80, 380, 80));
    EXPECT_EQ(overlay->glowView()->geometry(), QRect(mx - 140, my - 20 - 280, 280, 280));
}

TEST_F(OverlayFixture, BreathesUntilTheRevealThenLeavesAfterItsPhases)
{
    clock.advance(0.4);
    EXPECT_NEAR(overlay->breathePhase(), 0.3, 1e-9);
    EXPECT_NE(overlay->logoImageView()->scale(), 1.0);

    int completions = 0;
    overlay->performRevealAnimation([&] {
        ++completions;
        EXPECT_EQ(overlay->parentWidget(), nullptr); // removed before the completion runs
    });
    EXPECT_EQ(overlay->statusLabel()->text(), "Ready");
    EXPECT_EQ(textColor(overlay->statusLabel()), LoadingOverlayView::readyTextColor());
    EXPECT_FALSE(overlay->isBreathing());
    const qreal phase = overlay->breathePhase();
    clock.advance(1.1);
    EXPECT_EQ(completions, 0);
    EXPECT_EQ(overlay->breathePhase(), phase);
    clock.advance(0.06);
    EXPECT_EQ(completions, 1);
    EXPECT_FALSE(window.children().contains(overlay.data()));
}

TEST_F(OverlayFixture, DismissFadesOutIn025Seconds)
{
    int completions = 0;
    overlay->dismiss([&] { ++completions; });
    clock.advance(0.24);
    EXPECT_EQ(completions, 0);
    clock.advance(0.02);
    EXPECT_EQ(completions, 1);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(overlay.isNull());
}

TEST_F(OverlayFixture, UpdatesAfterTheOverlayIsGoneAreDropped)
{
    overlay->updateStatus("late");
    overlay->updateServiceStatus(true, true, true, true);
    delete overlay.data();
    drainMainQueue(); // must not touch the deleted overlay
    SUCCEED();
}

TEST_F(OverlayFixture, ReleasedDuringTheRevealNeverCompletes)
{
    int completions = 0;
    overlay->performRevealAnimation([&] { ++completions; });
    clock.advance(0.2);
    delete overlay.data();
    clock.advance(2);
    EXPECT_EQ(completions, 0);
}

namespace {
QStringList g_warnings;
void recordWarning(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    // The offscreen platform's notices about what it cannot do (a window of another test fading
    // out) are not painting faults.
    if (message.startsWith(QLatin1String("This plugin does not support")))
        return;
    if (type != QtDebugMsg && type != QtInfoMsg)
        g_warnings << message;
}

// Share of pixels in the middle of a picture that differ from its corner colour.
double coverage(const QImage &image)
{
    const QRgb corner = image.pixel(0, 0);
    int differing = 0, total = 0;
    for (int y = image.height() / 4; y < image.height() * 3 / 4; ++y)
        for (int x = image.width() / 4; x < image.width() * 3 / 4; ++x, ++total)
            differing += image.pixel(x, y) != corner;
    return total ? double(differing) / total : 0;
}
} // namespace

TEST(LoadingOverlayLogo, ShowsALogoWithoutAShippedPictureOrIconTheme)
{
    FakeScheduler clock;
    const QString theme = QIcon::themeName();
    QIcon::setThemeName("no-such-theme");
    QWidget window;
    window.resize(1200, 800);
    auto *overlay = new LoadingOverlayView(QRect(0, 0, 1200, 800), &window);
    window.show();
    const QImage logo = overlay->logoImageView()->grab().toImage();
    QIcon::setThemeName(theme);
    EXPECT_GT(coverage(logo), 0.3);
}

TEST_F(OverlayFixture, FadingOutPaintsWithoutNestedEffects)
{
    window.show();
    g_warnings.clear();
    const auto previous = qInstallMessageHandler(recordWarning);
    // Both endings fade the whole view while its children still carry effects of their own.
    overlay->dismiss({});
    QCoreApplication::processEvents();
    const QImage during = window.grab().toImage();
    qInstallMessageHandler(previous);

    EXPECT_TRUE(g_warnings.isEmpty()) << g_warnings.join('\n').toStdString();
    // Still the overlay's light background, not a blank window, at the start of the fade.
    EXPECT_GT(qGray(during.pixel(5, 5)), 200);
}

// On a screen scaled to 125 % the logo's picture carries 1.25 pixels per point: it still fills the
// whole rounded tile, not the top-left part of a larger white square.
TEST(LoadingOverlayLogo, FillsItsTileOnAScaledScreen)
{
    for (const qreal ratio : {1.0, 1.25, 2.0}) {
        LogoImageView logo(AppLogoHelper::drawnLogo(96, ratio));
        logo.resize(96, 96);
        QImage image(QSize(96, 96) * ratio, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        image.fill(Qt::transparent);
        logo.render(&image);
        // Points near each edge of the tile, away from its rounded corners, in points.
        for (const QPoint at : {QPoint(6, 48), QPoint(90, 48), QPoint(48, 6), QPoint(48, 90)}) {
            const QColor seen = image.pixelColor(at * ratio);
            EXPECT_LT(qGray(seen.rgb()), 230) << "at " << ratio << "x, (" << at.x() << ", " << at.y()
                                               << ") is " << seen.name().toStdString();
        }
    }
}
