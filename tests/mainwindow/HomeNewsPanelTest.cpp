#include "calendar/AIPersonaService.h"
#include "design/DesignColors.h"
#include "mainwindow/ClickableRowView.h"
#include "mainwindow/home/DynamicPanelSlot.h"
#include "mainwindow/pages/HomePage.h"
#include "support/FakeAgent.h"
#include "support/FakeBackend.h"
#include "support/Gate.h"
#include "support/FakeAudioPlayer.h"
#include "support/FakeHttpPeer.h"
#include "support/FakePageContext.h"
#include "support/FakeScheduler.h"
#include "support/TestUtil.h"
#include "voice/AudioPlayerService.h"

#include <QAbstractAnimation>
#include <QAbstractButton>
#include <QPropertyAnimation>
#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QJsonArray>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QTest>

#include <gtest/gtest.h>

namespace {

const QByteArray kNewsWav = "RIFF....WAVEfmt news";

QList<DynamicPanelItem> rows(int n, const std::optional<QString> &thumb = std::nullopt)
{
    QList<DynamicPanelItem> out;
    for (int i = 0; i < n; ++i)
        out.append({"📰", QString("Headline %1").arg(i), "Wire · Tap to read", thumb, [] {}});
    return out;
}

QStringList texts(const FakePageContext &context)
{
    QStringList out;
    for (const auto &s : context.statuses)
        out << s.first;
    return out;
}

void settle(QWidget *panel)
{
    // Tweens run on the wall clock; a loaded machine may need a while.
    waitUntil([panel] { return panel->findChildren<QAbstractAnimation *>().isEmpty(); }, 10000);
}

QImage picture(QWidget *page, const QString &name)
{
    QImage image(page->size(), QImage::Format_ARGB32);
    image.fill(DesignColors::bgSoft());
    page->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    const QString dir = qEnvironmentVariable("QUOVELL_SCREENSHOT_DIR");
    if (!dir.isEmpty() && QDir().mkpath(dir))
        image.save(dir + "/home-" + name + ".png");
    return image;
}

QByteArray photo(const QColor &color)
{
    QImage image(240, 160, QImage::Format_RGB32);
    image.fill(color);
    QPainter p(&image);
    p.fillRect(60, 40, 120, 80, Qt::white);
    p.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

class HomeNewsPanelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        AudioPlayerService::shared().stopAndClear();
        // The greeting's phrase is chosen at random: a fixed one keeps the layout the same on every run.
        savedGreeting = AIPersonaService::shared().currentPersona.greeting;
        AIPersonaService::shared().currentPersona.greeting = [this](const QString &, int) { return greeting; };
        build(1200, 800);
    }
    void TearDown() override
    {
        page.reset();
        drainMainQueue();
        AIPersonaService::shared().currentPersona.greeting = savedGreeting;
        AudioPlayerService::shared().stopAndClear();
    }
    void build(int w, int h)
    {
        page.reset();
        page = std::make_unique<HomePage>(context);
        page->resize(w, h);
        page->show();
        page->ensureBuilt();
        // The launch refresh's news request answers with no list: the cache stays empty.
        ASSERT_TRUE(waitUntil([&] { return !agent.streamRequests().isEmpty() && !page->isNewsCacheLoading; }));
        clock.advance(0.5);
        drainMainQueue();
        agent.peer().clearRequests();
        context.statuses.clear();
    }
    QWidget *panel() const { return context.slot->dynamicContentPanel; }
    // The panel hangs 16 under the calendar card, at most maxHeight high and 16 above the bottom.
    void expectUnderTheCard(int maxHeight)
    {
        ASSERT_TRUE(panel());
        const int cardBottom = page->homeCalendarCard->geometry().bottom() + 1;
        EXPECT_EQ(panel()->y(), cardBottom + 16);
        EXPECT_EQ(panel()->height(), std::min(page->height() - cardBottom - 32, maxHeight));
    }

    QString greeting = QStringLiteral("Good morning, Ada");
    std::function<QString(const QString &, int)> savedGreeting;
    FakeScheduler clock{QDateTime(QDate(2026, 1, 5), QTime(9, 0), Qt::LocalTime)};
    FakeAgent agent;
    FakeAudioPlayer::Factory players;
    FakePageContext context;
    std::unique_ptr<HomePage> page;
};

TEST_F(HomeNewsPanelTest, CachedRowsWithAudioAreShownAndSpoken)
{
    page->cachedNewsPanelItems = rows(6);
    page->cachedNewsAudioData = kNewsWav;
    const int playersBefore = players.created();
    page->showLatestNews();
    ASSERT_TRUE(panel());
    EXPECT_EQ(context.slot->dynamicContentTitle->text(), "Latest News");
    EXPECT_EQ(panel()->findChildren<ClickableRowView *>("rich-content-row").size(), 6);
    EXPECT_FALSE(panel()->findChild<QWidget *>("dynamic-content-count"));
    ASSERT_TRUE(context.slot->dynamicContentCloseButton);
    EXPECT_EQ(texts(context), (QStringList{"📰 6 headlines", "🔊 Speaking news..."}));
    EXPECT_EQ(context.statuses[0].second, DesignColors::primary());
    ASSERT_EQ(players.created(), playersBefore + 1);
    EXPECT_EQ(players.record(playersBefore).data, kNewsWav);
    players.current()->finish();
    drainMainQueue();
    EXPECT_EQ(texts(context).last(), "Ready — hold Right Ctrl to speak");
    // Showing does not use the cache up.
    EXPECT_EQ(page->cachedNewsPanelItems.size(), 6);
    EXPECT_EQ(page->cachedNewsAudioData, kNewsWav);
    EXPECT_TRUE(agent.streamRequests().isEmpty());

    // Rows 78 apart from the top of the document; a seventh row is never shown.
    page->cachedNewsPanelItems = rows(7);
    page->cachedNewsAudioData.reset();
    page->showLatestNews();
    clock.advance(0.3);
    const auto shown = panel()->findChildren<ClickableRowView *>("rich-content-row");
    ASSERT_EQ(shown.size(), 6);
    EXPECT_EQ(shown[1]->y() - shown[0]->y(), 78);
    EXPECT_EQ(shown[0]->y(), 8);
    // The panel of the earlier click faded and went; the close button closes the new one.
    drainMainQueue();
    EXPECT_EQ(page->homeContentView->findChildren<QWidget *>("dynamic-content-panel").size(), 1);
    context.slot->dynamicContentCloseButton->click();
    clock.advance(0.3);
    drainMainQueue();
    EXPECT_FALSE(context.slot->dynamicContentVisible);
}

TEST_F(HomeNewsPanelTest, RowsWithoutAudioAreShownSilently)
{
    page->cachedNewsPanelItems = rows(3);
    page->showLatestNews();
    EXPECT_EQ(texts(context), (QStringList{"📰 3 headlines"}));
    EXPECT_EQ(players.created(), 0);
    ASSERT_TRUE(panel());
    EXPECT_EQ(panel()->findChildren<ClickableRowView *>("rich-content-row").size(), 3);
}

TEST_F(HomeNewsPanelTest, EmptyCacheShowsThePlaceholderUntilTheAgentAnswers)
{
    QJsonArray items;
    for (int i = 0; i < 4; ++i)
        items.append(QJsonObject{{"title", QString("Fresh %1").arg(i)}, {"source", "Wire"}});
    FakeReply reply = FakeReply::text(
        FakeAgent::eventStream({{{"news_items", items}, {"audio", QString(kNewsWav.toBase64())}}}));
    agent.streamReply(reply.withDelay(0.3));
    page->showLatestNews();
    EXPECT_EQ(texts(context), (QStringList{"📰 Fetching latest news..."}));
    EXPECT_EQ(context.statuses[0].second, DesignColors::blue());
    ASSERT_TRUE(panel());
    EXPECT_EQ(panel()->objectName(), "news-placeholder-panel");
    EXPECT_EQ(panel()->findChildren<QWidget *>("news-placeholder-row").size(), 4);
    EXPECT_FALSE(context.slot->dynamicContentCloseButton);
    ASSERT_TRUE(waitUntil([&] { return !page->isNewsCacheLoading; }));
    drainMainQueue();
    EXPECT_EQ(page->cachedNewsPanelItems.size(), 4);
    EXPECT_EQ(panel()->objectName(), "news-placeholder-panel");  // until the next check

    clock.advance(2);
    ASSERT_TRUE(panel());
    EXPECT_EQ(panel()->objectName(), "dynamic-content-panel");
    EXPECT_EQ(context.slot->dynamicContentTitle->text(), "Latest News");
    EXPECT_EQ(texts(context).mid(1), (QStringList{"📰 4 headlines", "🔊 Speaking news..."}));
    ASSERT_EQ(players.created(), 1);
    EXPECT_EQ(players.record(0).data, kNewsWav);
    // That chain has ended: no status later.
    clock.advance(40);
    EXPECT_FALSE(texts(context).contains("⚠️ News unavailable — try again later"));
    EXPECT_EQ(agent.streamRequests().size(), 1);
}

TEST_F(HomeNewsPanelTest, NoAnswerGivesUpAfterThirtySecondsWithAClosableUnavailablePanel)
{
    agent.streamReply(FakeReply::hung());
    page->showLatestNews();
    page->showLatestNews();  // a second click while the first request is out sends nothing more
    ASSERT_TRUE(agent.peer().waitForRequests(1, "/process/stream"));
    clock.advance(29.9);
    EXPECT_FALSE(texts(context).contains("⚠️ News unavailable — try again later"));
    EXPECT_EQ(panel()->objectName(), "news-placeholder-panel");
    clock.advance(0.1);
    EXPECT_EQ(texts(context).last(), "⚠️ News unavailable — try again later");
    EXPECT_EQ(context.statuses.last().second, DesignColors::textMuted());
    // The placeholder has become a panel that says so and can be closed or retried.
    ASSERT_TRUE(panel());
    EXPECT_EQ(panel()->objectName(), "dynamic-content-panel");
    EXPECT_EQ(context.slot->dynamicContentTitle->text(), "News unavailable");
    EXPECT_EQ(panel()->findChildren<ClickableRowView *>("rich-content-row").size(), 1);
    ASSERT_TRUE(context.slot->dynamicContentCloseButton);
    // Still there for the user to read, even past a ready line.
    context.updateStatus("Ready — hold fn to speak", DesignColors::primary());
    clock.advance(1);
    EXPECT_EQ(context.shownStatus(), "⚠️ News unavailable — try again later");
    clock.advance(1.5);
    EXPECT_EQ(context.shownStatus(), "⚠️ News unavailable — try again later");
    EXPECT_EQ(context.slot->dynamicContentTitle->text(), "News unavailable");
    EXPECT_EQ(agent.streamRequests().size(), 1);
    context.slot->dynamicContentCloseButton->click();
    clock.advance(1);
    EXPECT_FALSE(context.slot->dynamicContentVisible);
    agent.peer().stop();
}

// The news request waits its whole minute for the agent: a reply that comes after 20 s of silence
// is shown, not cut at the session's shorter idle limit.
TEST_F(HomeNewsPanelTest, TheNewsRequestWaitsItsMinuteForAReply)
{
    QJsonArray items{QJsonObject{{"title", "Slow but fresh"}, {"source", "Wire"}}};
    auto gate = std::make_shared<Gate>();
    const QByteArray body = FakeAgent::eventStream({{{"news_items", items}}});
    agent.peer().route("POST", "/process/stream", [gate, body](const CapturedRequest &) {
        gate->wait();
        return FakeReply::text(body);
    });
    page->refreshNewsCache();
    ASSERT_TRUE(agent.peer().waitForRequests(1, "/process/stream"));
    clock.advance(20);
    ASSERT_TRUE(runCompletions());
    EXPECT_TRUE(page->isNewsCacheLoading) << "given up before the minute was out";
    gate->open();
    ASSERT_TRUE(waitUntil([&] { drainMainQueue(); return !page->isNewsCacheLoading; }));
    ASSERT_EQ(page->cachedNewsPanelItems.size(), 1);
    EXPECT_EQ(page->cachedNewsPanelItems.first().title, "Slow but fresh");
    EXPECT_EQ(agent.streamRequests().size(), 1);

    // Past the minute it does give up, with the reason.
    page->cachedNewsPanelItems.clear();
    agent.streamReply(FakeReply::hung());
    context.statuses.clear();
    page->refreshNewsCache();
    ASSERT_TRUE(agent.peer().waitForRequests(2, "/process/stream"));
    clock.advance(59);
    ASSERT_TRUE(runCompletions());
    EXPECT_TRUE(page->isNewsCacheLoading);
    clock.advance(1);
    ASSERT_TRUE(waitUntil([&] { drainMainQueue(); return !page->isNewsCacheLoading; }));
    agent.peer().stop();
}

TEST_F(HomeNewsPanelTest, LateNewsLeavesAPanelTheUserOpenedMeanwhile)
{
    QJsonArray items{QJsonObject{{"title", "Fresh"}, {"source", "Wire"}}};
    agent.streamReply(FakeReply::text(FakeAgent::eventStream(
                                          {{{"news_items", items}, {"audio", QString(kNewsWav.toBase64())}}}))
                          .withDelay(0.3));
    page->showLatestNews();
    const DynamicPanelItem notesRow{"📝", "Plan the week", "today", std::nullopt, {}};
    page->showRichDynamicPanel("Recent Notes", {notesRow});
    ASSERT_TRUE(waitUntil([&] { return !page->isNewsCacheLoading; }));
    drainMainQueue();
    ASSERT_EQ(page->cachedNewsPanelItems.size(), 1);
    clock.advance(40);
    EXPECT_EQ(context.slot->dynamicContentTitle->text(), "Recent Notes");
    EXPECT_EQ(players.created(), 0);
    // The next click shows the news that came in.
    page->showLatestNews();
    EXPECT_EQ(context.slot->dynamicContentTitle->text(), "Latest News");
}

TEST_F(HomeNewsPanelTest, GeometryFollowsTheColumnAndTheCalendarCard)
{
    const struct {
        int width, panelWidth, x;
    } cases[] = {{700, 604, 48}, {1200, 900, 150}, {560, 520, 24}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.width);
        build(c.width, 800);
        page->cachedNewsPanelItems = rows(2);
        page->showLatestNews();
        ASSERT_TRUE(panel());
        clock.advance(0.3);  // risen into place
        settle(panel());
        EXPECT_EQ(panel()->width(), c.panelWidth);
        EXPECT_EQ(panel()->x(), c.x);
        // Top edge 16 under the card, height to 16 above the bottom, at most 480.
        const int cardBottom = page->homeCalendarCard->geometry().bottom() + 1;
        EXPECT_EQ(panel()->y(), cardBottom + 16);
        EXPECT_EQ(panel()->height(), std::min(800 - cardBottom - 32, 480));
        page->showNewsShimmerPanel();
        EXPECT_EQ(panel()->width(), c.panelWidth);
        EXPECT_EQ(panel()->x(), c.x);
    }

    // Without the calendar card the top edge is at 184 from the bottom.
    build(1200, 800);
    delete page->homeCalendarCard.data();
    page->cachedNewsPanelItems = rows(2);
    page->showLatestNews();
    ASSERT_TRUE(panel());
    clock.advance(0.3);
    settle(panel());
    EXPECT_EQ(panel()->y(), 800 - 184);
    EXPECT_EQ(panel()->height(), 168);

    // Two rows in a tall panel: the document fills the scroll view and the rows sit at its top.
    build(1200, 1400);
    page->cachedNewsPanelItems = rows(2);
    page->showLatestNews();
    ASSERT_TRUE(panel());
    EXPECT_EQ(panel()->height(), 480);
    auto *scroll = panel()->findChild<QScrollArea *>("dynamic-content-scroll");
    ASSERT_TRUE(scroll);
    EXPECT_EQ(scroll->widget()->height(), 480 - 52);
    const auto shown = panel()->findChildren<ClickableRowView *>("rich-content-row");
    ASSERT_EQ(shown.size(), 2);
    EXPECT_EQ(shown[0]->y(), 8);
    EXPECT_EQ(shown[1]->y(), 86);

    // The placeholder is as tall as the room under the cards (its cap is far above any window).
    page->showNewsShimmerPanel();
    // The card may still be rising in (on the fake clock): the panel hangs under the place where it
    // comes to rest.
    clock.advance(1);
    drainMainQueue();
    const int cardBottom = page->homeCalendarCard->geometry().bottom() + 1;
    EXPECT_EQ(panel()->height(), 1400 - cardBottom - 32);
}

// The cards' entrance (a 12 px rise over 0.3 s) runs on the program's clock: a panel laid out under
// the calendar card lands in the same place on a quick machine and on a slow one.
TEST_F(HomeNewsPanelTest, TheCardsRiseOnTheProgramsClockAndThePanelHangsWhereTheyRest)
{
    page.reset();
    page = std::make_unique<HomePage>(context);
    page->resize(1200, 1400);
    page->show();
    page->ensureBuilt();
    ASSERT_TRUE(waitUntil([&] { return !agent.streamRequests().isEmpty() && !page->isNewsCacheLoading; }));
    QWidget *card = page->homeCalendarCard;
    ASSERT_TRUE(card);
    const int restY = card->y();
    clock.advance(0.1);  // the calendar card's entrance starts
    EXPECT_EQ(card->y(), restY + 12);
    // Nothing moves it on the wall clock: while the program's clock stands still, it stays.
    drainMainQueue();
    for (const auto *move : card->findChildren<QPropertyAnimation *>())
        EXPECT_FALSE(move->targetObject() == card && move->state() == QAbstractAnimation::Running)
            << move->propertyName().constData() << " of the card runs on the wall clock";
    EXPECT_EQ(card->y(), restY + 12);

    page->cachedNewsPanelItems = rows(2);
    page->showLatestNews();
    ASSERT_TRUE(panel());
    clock.advance(0.5);
    EXPECT_EQ(card->y(), restY);
    const int cardBottom = card->geometry().bottom() + 1;
    EXPECT_EQ(panel()->y(), cardBottom + 16);
    EXPECT_EQ(panel()->height(), 480);
    page->showNewsShimmerPanel();
    clock.advance(1);
    EXPECT_EQ(panel()->height(), 1400 - cardBottom - 32);
}

TEST_F(HomeNewsPanelTest, EveryPanelFollowsAGreetingThatGrowsToTwoLinesAndBack)
{
    const QString twoLines = "Good morning, Ada. The sun is up over the hills and your whole day is still ahead";
    const std::function<void()> panels[] = {
        [&] {
            page->cachedNewsPanelItems = rows(6);
            page->showLatestNews();
        },
        [&] { page->showNewsShimmerPanel(); },
        [&] { page->showRichDynamicPanel("Recent Notes", rows(3)); },
    };
    const int caps[] = {480, 4336, 440};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        greeting = "Good morning, Ada";
        page->updateWelcomeMessage();
        page->refreshHomeView();
        panels[i]();
        clock.advance(1);
        settle(panel());
        const int oneLineTop = page->homeCalendarCard->y();
        expectUnderTheCard(caps[i]);

        // The greeting grows to two lines when the page is refreshed: the cards move down, the
        // panel follows them and keeps its distance to the bottom.
        greeting = twoLines;
        page->refreshHomeView();
        drainMainQueue();
        clock.advance(1);
        settle(panel());
        ASSERT_GT(page->homeCalendarCard->y(), oneLineTop);
        expectUnderTheCard(caps[i]);

        greeting = "Hi";
        page->refreshHomeView();
        drainMainQueue();
        clock.advance(1);
        settle(panel());
        EXPECT_EQ(page->homeCalendarCard->y(), oneLineTop);
        expectUnderTheCard(caps[i]);
        page->hideDynamicPanel();
        clock.advance(1);
        drainMainQueue();
    }
}

TEST_F(HomeNewsPanelTest, Pictures)
{
    context.defaults.setString("vesk_user_name", "Ada Lovelace");
    build(1200, 800);
    page->showNewsShimmerPanel();
    clock.advance(0.3);
    waitUntil([&] { return page->findChildren<QAbstractAnimation *>().isEmpty(); });
    const QImage placeholder = picture(page.get(), "news-placeholder");
    const QRect frame = panel()->geometry();
    EXPECT_EQ(placeholder.pixelColor(frame.right() - 6, frame.center().y()), QColor(Qt::white));
    const QWidget *row = panel()->findChildren<QWidget *>("news-placeholder-row").value(0);
    ASSERT_TRUE(row);
    EXPECT_NE(placeholder.pixelColor(frame.topLeft() + row->geometry().topLeft() + QPoint(row->width() - 10, 30)),
              QColor(Qt::white));

    FakeHttpPeer images;
    images.route("GET", "/a.png", FakeReply::text(photo(QColor(40, 110, 200)), 200, "image/png"));
    images.route("GET", "/b.png", FakeReply::text(photo(QColor(220, 120, 30)), 200, "image/png"));
    page->cachedNewsPanelItems = {
        {"📰", "Markets rally as central bank holds rates steady for the third month running",
         "Reuters · Tap to read", images.url("/a.png").toString(), [] {}},
        {"📰", "New battery chemistry doubles the range of city buses", "The Verge · Tap to read",
         images.url("/b.png").toString(), [] {}},
        {"📰", "Local team wins the cup after extra time", "BBC Sport", std::nullopt, {}},
    };
    page->showLatestNews();
    clock.advance(0.3);
    const auto thumbs = panel()->findChildren<QLabel *>("rich-row-thumbnail");
    ASSERT_EQ(thumbs.size(), 2);
    ASSERT_TRUE(waitUntil([&] { return !thumbs[0]->pixmap().isNull() && !thumbs[1]->pixmap().isNull(); }));
    drainMainQueue();
    waitUntil([&] { return page->findChildren<QAbstractAnimation *>().isEmpty(); });
    const QImage news = picture(page.get(), "news-panel");
    const QRect newsFrame = panel()->geometry();
    EXPECT_EQ(newsFrame.top(), page->homeCalendarCard->geometry().bottom() + 17);
    EXPECT_EQ(news.pixelColor(newsFrame.center() + QPoint(300, 120)), QColor(Qt::white));
}

} // namespace

// A news request that has failed ends the wait at once, with why; only a request still running is
// waited for.
TEST_F(HomeNewsPanelTest, AFailedRequestEndsTheWaitAtOnceWithTheReason)
{
    QJsonArray items{QJsonObject{{"title", "Fresh"}, {"source", "Wire"}}};
    const FakeReply news = FakeReply::text(FakeAgent::eventStream({{{"news_items", items}}}));
    const struct {
        const char *name;
        std::function<void()> fail;
        QString reason;
    } cases[] = {
        {"HTTP 500", [&] { agent.streamReply(FakeReply::json({{"detail", "news feed down"}}, 500)); },
         "HTTP 500: news feed down"},
        {"HTTP 500 with an error", [&] { agent.streamReply(FakeReply::json({{"error", "no news key"}}, 500)); },
         "HTTP 500: no news key"},
        {"HTTP 403", [&] { agent.streamReply(FakeReply::json({{"error", "news not allowed"}}, 403)); },
         "HTTP 403: news not allowed"},
        {"HTML page", [&] { agent.streamReply(FakeBackend::htmlErrorPage(502)); }, "HTTP 502: Not Found"},
        {"undecodable", [&] { agent.streamReply(FakeBackend::undecodable()); }, "the reply held no headlines"},
        {"no headlines in the reply", [&] { agent.streamReply(FakeReply::text(FakeAgent::eventStream({{{"chunk", "Hi"}}}))); },
         "the reply held no headlines"},
        {"agent unreachable", [&] { agent.peer().stop(); }, "the assistant is not running (connection refused)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        context.statuses.clear();
        c.fail();
        page->showLatestNews();
        EXPECT_EQ(panel()->objectName(), "news-placeholder-panel");
        // Ends without the virtual clock moving: no 2 s check had to run.
        ASSERT_TRUE(waitUntil([&] { drainMainQueue(); return texts(context).size() == 2; }));
        EXPECT_TRUE(texts(context).last().startsWith("⚠️ News unavailable — try again later (" + c.reason))
            << texts(context).last().toStdString();
        ASSERT_TRUE(panel());
        EXPECT_EQ(context.slot->dynamicContentTitle->text(), "News unavailable");
        // Its one row is no headline: the panel counts nothing.
        EXPECT_FALSE(panel()->findChild<QWidget *>("dynamic-content-count"));
        const auto shown = panel()->findChildren<ClickableRowView *>("rich-content-row");
        ASSERT_EQ(shown.size(), 1);
        EXPECT_TRUE(shown[0]->findChild<QLabel *>("rich-row-title")->toolTip().startsWith("Couldn't load news: " + c.reason));
        // Nothing more comes of that wait.
        clock.advance(40);
        EXPECT_EQ(texts(context).size(), 2);
        EXPECT_EQ(context.slot->dynamicContentTitle->text(), "News unavailable");

        if (QByteArray(c.name) == "HTTP 500") {
            // The row tries again; with the agent answering, the news shows.
            agent.streamReply(news);
            shown[0]->action();
            ASSERT_TRUE(waitUntil([&] { drainMainQueue(); return !page->cachedNewsPanelItems.isEmpty(); }));
            clock.advance(2);
            EXPECT_EQ(context.slot->dynamicContentTitle->text(), "Latest News");
            page->cachedNewsPanelItems.clear();
        }
    }
}
