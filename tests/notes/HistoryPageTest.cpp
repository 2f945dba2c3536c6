#include "design/HistoryEntryView.h"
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
#include <gtest/gtest.h>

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
