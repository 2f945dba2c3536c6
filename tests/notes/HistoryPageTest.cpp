#include "design/HistoryEntryView.h"
#include "design/LoadFailureNotice.h"
#include "mainwindow/pages/HistoryPage.h"
#include "mainwindow/pages/SettingsPage.h"
#include "notes/DictationHistory.h"
#include "notes/HistoryView.h"
#include "notes/StatsService.h"
#include "support/FakeBackend.h"
#include "support/FakePageContext.h"
#include "support/Gate.h"
#include "support/FakeScheduler.h"
#include "support/TestUtil.h"
#include "NotesTestUtil.h"

#include <QJsonArray>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <gtest/gtest.h>

#include <functional>

namespace {
// The texts of the list's labels on screen.
QStringList shownTexts(HistoryView *view)
{
    QStringList out;
    for (QLabel *l : view->historyContainer->findChildren<QLabel *>())
        if (l->isVisibleTo(view) && !l->text().isEmpty())
            out << l->text();
    return out;
}

QStringList cardTexts(HistoryPage &page)
{
    QStringList out;
    for (auto *card : page.historyContentView->historyContainer->findChildren<HistoryEntryView *>()) {
        if (auto *body = card->findChild<QLabel *>("cardBody"))
            out << body->text();
    }
    out.sort();
    return out;
}
} // namespace

// The application's one history feeds the tab: a dictation made before the tab is first built is
// listed when it is shown, and each showing merges the backend's items in.
TEST(HistoryPage, ListsDictationsMadeBeforeItWasBuiltAndMergesTheBackendsItemsOnShow)
{
    FreshCacheFolder cache;
    FakeBackend backend;
    FakePageContext context;
    DictationHistory &history = DictationHistory::shared();
    history.clear();
    HistoryPage page(context);
    SettingsPage settings(context);
    page.resize(900, 700);

    history.addHistoryEntry("email", "write bob", "Dear Bob", "Mail");
    page.ensureBuilt();
    drainMainQueue();
    ASSERT_TRUE(page.historyContentView);
    EXPECT_EQ(cardTexts(page), (QStringList{"Dear Bob"}));

    // Later dictations appear at once.
    history.addHistoryEntry("plain", "note", "Buy milk", "Notes");
    drainMainQueue();
    EXPECT_EQ(cardTexts(page), (QStringList{"Buy milk", "Dear Bob"}));

    backend.historyItems(QJsonArray{QJsonObject{{"timestamp", "2024-01-02T09:00:00Z"}, {"mode", "chat"},
                                                {"processedText", "From the backend"}, {"appName", "Slack"}}});
    page.refreshOnShow();
    ASSERT_TRUE(waitUntil([&] { return cardTexts(page).size() == 3; }, 20000));
    EXPECT_EQ(cardTexts(page), (QStringList{"Buy milk", "Dear Bob", "From the backend"}));
    ASSERT_EQ(backend.historyRequests().size(), 1);
    EXPECT_EQ(backend.historyRequests().first().query.queryItemValue("limit"), "50");

    // 1.5 s after a dictation the settings tab asks for the figures again (real clock here).
    ASSERT_TRUE(waitUntil([&] { return backend.statsRequests().size() >= 1; }, 20000));
    history.clear();
}

// Until the first fetch has answered, the tab says it is loading: a silent backend is no empty
// history.
TEST(HistoryPage, TheFirstFetchShowsItIsLoadingNotThatThereIsNoHistory)
{
    FreshCacheFolder cache;
    FakeBackend backend;
    FakePageContext context;
    DictationHistory &history = DictationHistory::shared();
    history.clear();
    auto gate = std::make_shared<Gate>();
    backend.peer().routePrefix("GET", "/history/", [gate](const CapturedRequest &) {
        gate->wait();
        return FakeReply::json({{"history", QJsonArray{}}});
    });
    HistoryPage page(context);
    page.resize(900, 700);
    page.show();
    page.ensureBuilt();
    HistoryView *view = page.historyContentView;
    ASSERT_TRUE(view);
    page.refreshOnShow();
    ASSERT_TRUE(waitUntil([&] { return !backend.historyRequests().isEmpty(); }));
    ASSERT_TRUE(waitUntil([&] { drainMainQueue(); return shownTexts(view).contains("Loading history…"); }))
        << shownTexts(view).join('|').toStdString();
    EXPECT_FALSE(shownTexts(view).contains("No transcriptions yet"));
    EXPECT_FALSE(view->loadFailureNotice->isVisibleTo(view));

    // The answer lists nothing: now the history is empty.
    gate->open();
    ASSERT_TRUE(waitUntil([&] { drainMainQueue(); return shownTexts(view).contains("No transcriptions yet"); }))
        << shownTexts(view).join('|').toStdString();
    EXPECT_FALSE(shownTexts(view).contains("Loading history…"));
    history.clear();
}

// A fetch that fails is not an empty history: the tab says why with Retry, and entries it already
// lists stay under one line saying they could not be refreshed.
TEST(HistoryPage, AFailedFetchSaysWhyNotThatThereIsNoHistoryAndRetryRecovers)
{
    FakeScheduler clock;
    const auto cases = FakeBackend::loadFailures(
        [](FakeBackend &b, FakeReply reply) { b.historyReply(std::move(reply)); }, QStringLiteral("history store offline"),
        StatsService::historyTimeout);
    FakeBackend backend;
    FakePageContext context;
    DictationHistory &history = DictationHistory::shared();
    HistoryPage page(context);
    page.resize(900, 700);
    page.show();
    page.ensureBuilt();
    HistoryView *view = page.historyContentView;
    ASSERT_TRUE(view);
    // A route that never answers is given up at the request's time-out.
    const auto refreshThrough = [&](const FakeBackend::LoadFailure &c) {
        const int asked = int(backend.historyRequests().size());
        page.refreshOnShow();
        if (c.silence > 0) {
            ASSERT_TRUE(waitUntil([&] { return int(backend.historyRequests().size()) > asked; }));
            ASSERT_TRUE(clock.advanceOnceStarted(c.silence));
        }
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        FreshCacheFolder cache;
        history.clear();
        backend.setReachable(true);
        c.fail(backend);
        refreshThrough(c);
        ASSERT_TRUE(waitUntil([&] { drainMainQueue(); return view->loadFailureNotice->isVisibleTo(view); }, 20000));
        drainMainQueue();
        EXPECT_TRUE(view->loadFailureNotice->text().startsWith("⚠️ Couldn't load history: " + c.reason))
            << view->loadFailureNotice->text().toStdString();
        EXPECT_FALSE(shownTexts(view).contains("No transcriptions yet"));
        EXPECT_TRUE(view->historyContainer->findChildren<HistoryEntryView *>().isEmpty());
        EXPECT_TRUE(view->loadFailureNotice->retryButton->isVisibleTo(view));

        // Retry with the backend answering: its items, and the notice gone.
        backend.setReachable(true);
        backend.historyItems(QJsonArray{QJsonObject{{"timestamp", "2024-01-02T09:00:00Z"}, {"mode", "chat"},
                                                    {"processedText", "From the backend"}, {"appName", "Slack"}}});
        view->loadFailureNotice->retryButton->click();
        ASSERT_TRUE(waitUntil([&] { drainMainQueue(); return cardTexts(page) == QStringList{"From the backend"}; }, 20000));
        EXPECT_FALSE(view->loadFailureNotice->isVisibleTo(view));

        // Failing again: the entries stay, under one line.
        c.fail(backend);
        refreshThrough(c);
        ASSERT_TRUE(waitUntil([&] { drainMainQueue(); return view->loadFailureNotice->isVisibleTo(view); }, 20000));
        EXPECT_EQ(cardTexts(page), QStringList{"From the backend"});
        EXPECT_TRUE(view->loadFailureNotice->text().startsWith("⚠️ Showing saved history: couldn't refresh (" + c.reason))
            << view->loadFailureNotice->text().toStdString();
        EXPECT_LE(view->loadFailureNotice->geometry().bottom(), view->historyScrollView->geometry().top());
    }
    // An answer that lists nothing is the empty state.
    backend.setReachable(true);
    history.clear();
    backend.historyItems(QJsonArray{});
    const int ended = backend.peer().endedExchangesUnder(QStringLiteral("/history/"));
    page.refreshOnShow();
    ASSERT_TRUE(backend.peer().waitForExchangesUnder(ended + 1, QStringLiteral("/history/")));
    drainMainQueue();
    EXPECT_TRUE(shownTexts(view).contains("No transcriptions yet"));
    EXPECT_FALSE(view->loadFailureNotice->isVisibleTo(view));
    history.clear();
}
