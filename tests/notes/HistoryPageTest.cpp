#include "design/HistoryEntryView.h"
#include "design/LoadFailureNotice.h"
#include "mainwindow/pages/HistoryPage.h"
#include "mainwindow/pages/SettingsPage.h"
#include "notes/DictationHistory.h"
#include "notes/HistoryView.h"
#include "support/FakeBackend.h"
#include "support/FakePageContext.h"
#include "support/TestUtil.h"
#include "NotesTestUtil.h"

#include <QJsonArray>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <gtest/gtest.h>

#include <functional>

namespace {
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

// A fetch that fails is not an empty history: the tab says why with Retry, and entries it already
// lists stay under one line saying they could not be refreshed.
TEST(HistoryPage, AFailedFetchSaysWhyNotThatThereIsNoHistoryAndRetryRecovers)
{
    const auto cases = FakeBackend::loadFailures(
        [](FakeBackend &b, FakeReply reply) { b.historyReply(std::move(reply)); }, QStringLiteral("history store offline"));
    FakeBackend backend;
    FakePageContext context;
    DictationHistory &history = DictationHistory::shared();
    HistoryPage page(context);
    page.resize(900, 700);
    page.show();
    page.ensureBuilt();
    HistoryView *view = page.historyContentView;
    ASSERT_TRUE(view);
    auto shownTexts = [&] {
        QStringList out;
        for (QLabel *l : view->historyContainer->findChildren<QLabel *>())
            if (l->isVisibleTo(view) && !l->text().isEmpty())
                out << l->text();
        return out;
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        FreshCacheFolder cache;
        history.clear();
        backend.setReachable(true);
        c.fail(backend);
        page.refreshOnShow();
        ASSERT_TRUE(waitUntil([&] { drainMainQueue(); return view->loadFailureNotice->isVisibleTo(view); }, 20000));
        drainMainQueue();
        EXPECT_TRUE(view->loadFailureNotice->text().startsWith("⚠️ Couldn't load history: " + c.reason))
            << view->loadFailureNotice->text().toStdString();
        EXPECT_FALSE(shownTexts().contains("No transcriptions yet"));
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
        page.refreshOnShow();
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
    EXPECT_TRUE(shownTexts().contains("No transcriptions yet"));
    EXPECT_FALSE(view->loadFailureNotice->isVisibleTo(view));
    history.clear();
}
