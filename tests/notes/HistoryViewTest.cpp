/*
 * Drives a history list through its widgets and checks what it shows: search, day groups, card
 * text, expansion, scrolling and layout. Tab holds a fake clock, a history and a view on it;
 * adding an entry first moves the clock to the entry's time, then hands the text to the history,
 * and the view redraws from the main queue. A test therefore drains that queue before it reads the
 * widgets, and looks cards up again afterwards, since a redraw may replace them. Delayed scrolling
 * runs on the fake clock, so tests can stop just before and just after its delay.
 */
#include "design/HistoryEntryView.h"
#include "notes/DictationHistory.h"
#include "notes/HistoryLabels.h"
#include "notes/HistoryView.h"
#include "support/FakeScheduler.h"
#include "support/LayoutCheck.h"
#include "support/TestUtil.h"

#include <QAbstractButton>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

#include <ctime>
#include <functional>

namespace {

// Pins the local time zone for one test.
class PinnedZone {
public:
    explicit PinnedZone(const char *zone)
    {
        // Read before TZ is overwritten, so that the destructor can put the old value back; the
        // environment belongs to the whole process, not to one test.
        m_previous = qgetenv("TZ");
        qputenv("TZ", zone);
        // The C library keeps the zone it read last; tzset() makes it read TZ again.
        tzset();
    }
    ~PinnedZone()
    {
        // qgetenv() gives an empty array both for an unset and for an empty TZ, so either one ends
        // as unset.
        if (m_previous.isEmpty())
            qunsetenv("TZ");
        else
            qputenv("TZ", m_previous);
        tzset();
    }

private:
    QByteArray m_previous;
};

QDateTime local(int day, int h, int m)
{
    // Qt::LocalTime ties the time to the zone in force, so a PinnedZone has to be set up before
    // this is called.
    return QDateTime(QDate(2025, 3, day), QTime(h, m), Qt::LocalTime);
}

// One history tab under test. Member order matters: the clock is set first, and the view is
// destroyed before the history it was built on and before the clock.
struct Tab {
    explicit Tab(const QDateTime &start) : clock(start)
    {
        view = std::make_unique<HistoryView>(history);
        view->resize(900, 700);
        view->show();
        // Runs the first draw, so that a test starts from a finished list.
        drainMainQueue();
    }
    void add(const QDateTime &when, const QString &output, const QString &mode = QStringLiteral("email"),
             const QString &app = QStringLiteral("Mail"), const QString &input = QStringLiteral("said"))
    {
        // addHistoryEntry() is given no time, so the clock must stand at the entry's time first.
        // From 9:00 to 9:01 the difference is 60000 ms, which makes a step of 60.0 s.
        clock.advance(double(clock.now().msecsTo(when)) / 1000.0);
        history.addHistoryEntry(mode, input, output, app);
    }
    void draw() { drainMainQueue(); }
    QList<HistoryEntryView *> cards() const
    {
        // findChildren() goes by child order, not by place on screen, hence the sort by y below.
        auto list = view->historyContainer->findChildren<HistoryEntryView *>(Qt::FindDirectChildrenOnly);
        // Top to bottom on screen.
        std::sort(list.begin(), list.end(), [](auto *a, auto *b) { return a->y() < b->y(); });
        return list;
    }
    QStringList texts() const
    {
        // Hidden and empty labels are left out, so a test sees what a user could read.
        QStringList out;
        for (QLabel *l : view->historyContainer->findChildren<QLabel *>())
            if (l->isVisibleTo(view.get()) && !l->text().isEmpty())
                out << l->text();
        return out;
    }
    QLabel *body(HistoryEntryView *card) const { return card->findChild<QLabel *>("cardBody"); }
    void search(const QString &text)
    {
        // setText() does not send returnPressed, so the signal is emitted by hand; the drain then
        // lets the filtered list be drawn.
        view->searchField->setText(text);
        emit view->searchField->returnPressed();
        drainMainQueue();
    }

    FakeScheduler clock;
    DictationHistory history;
    std::unique_ptr<HistoryView> view;
};

} // namespace

TEST(HistoryView, EmptyStateAndNoResults)
{
    Tab tab(local(5, 9, 0));
    EXPECT_TRUE(tab.texts().contains("No transcriptions yet"));
    EXPECT_TRUE(tab.texts().contains("Hold Right Ctrl to start your first voice command"));
    EXPECT_EQ(tab.view->historyContainer->height(), 450);
    EXPECT_EQ(tab.view->titleLabel->text(), "Your Voice History");
    EXPECT_EQ(tab.view->searchField->placeholderText(), "🔍 Search history...");

    tab.add(local(5, 9, 1), "Wrote the report", "email", "Mail");
    tab.draw();
    tab.search("ZEBRA");
    // The query is kept in lower case, and the message quotes it in that form.
    EXPECT_EQ(tab.view->historySearchQuery, "zebra");
    EXPECT_TRUE(tab.texts().contains("No results for \"zebra\"")) << tab.texts().join('|').toStdString();
    EXPECT_EQ(tab.view->historyContainer->height(), 450);
}

TEST(HistoryView, SearchMatchesModeTranscriptAndResultButNotTheApplication)
{
    Tab tab(local(5, 9, 0));
    tab.add(local(5, 9, 1), "lunch plans", "chat", "Mail", "talk to ann");
    tab.add(local(5, 9, 2), "Dear Bob", "email", "Slack", "write bob");
    tab.add(local(5, 9, 3), "notes", "plain", "Notes", "EMAIL later");
    tab.search("EMAIL");
    EXPECT_EQ(tab.view->historySearchQuery, "email");
    EXPECT_EQ(tab.cards().size(), 2); // the mode and the transcript match; "Mail" alone does not
    tab.search("mail");
    EXPECT_EQ(tab.cards().size(), 2); // mode "email" and transcript "EMAIL later"; the app "Mail" does not count
    // Found in the transcript "talk to ann" alone.
    tab.search("ann");
    EXPECT_EQ(tab.cards().size(), 1);
    // An empty query lifts the filter.
    tab.search("");
    EXPECT_EQ(tab.cards().size(), 3);
}

TEST(HistoryView, GroupsByLocalDayAcrossMidnight)
{
    // Pinned before the first local() call. In this zone, five hours behind UTC on these days,
    // 23:50 on the 4th and 0:05 on the 5th are 04:50 and 05:05 UTC on the same day, so grouping by
    // UTC would put both in one group.
    PinnedZone zone("America/New_York");
    Tab tab(local(2, 9, 0));
    tab.add(local(2, 10, 0), "two days ago");
    tab.add(local(3, 10, 0), "three");
    tab.add(local(4, 23, 50), "late yesterday");
    tab.add(local(5, 0, 5), "just after midnight");
    tab.draw();
    const QList<HistoryView::Group> groups = tab.view->groupEntriesByDate();
    QStringList titles;
    for (const auto &g : groups)
        titles << g.title;
    // The expected dates go through the default locale too, so the check does not depend on the
    // machine's language.
    EXPECT_EQ(titles, (QStringList{"Today", "Yesterday", QLocale().toString(QDate(2025, 3, 3), "MMMM d, yyyy"),
                                   QLocale().toString(QDate(2025, 3, 2), "MMMM d, yyyy")}));
    EXPECT_EQ(groups.first().entries.size(), 1);
    // Headers upper case; the first group lies lowest, its header below its cards.
    QLabel *today = nullptr;
    QLabel *older = nullptr;
    // Looking at direct children keeps the labels inside the cards out of the search for day
    // headers.
    for (QLabel *l : tab.view->historyContainer->findChildren<QLabel *>(Qt::FindDirectChildrenOnly)) {
        if (l->text() == "TODAY")
            today = l;
        if (l->text() == QLocale().toString(QDate(2025, 3, 2), "MMMM d, yyyy").toUpper())
            older = l;
    }
    ASSERT_TRUE(today && older);
    EXPECT_GT(today->y(), older->y());
    const QList<HistoryEntryView *> cards = tab.cards();
    EXPECT_EQ(tab.body(cards.last())->text(), "just after midnight");
    EXPECT_GT(today->y(), cards.last()->y());
}

TEST(HistoryView, CardTextCutsAndExpandButtonAtTheirBoundaries)
{
    struct Case {
        int length;
        bool ellipsis;
        bool button;
    };
    // Text over 100 characters is cut and the button comes with text over 120, so 101 to 120
    // characters are cut without a button.
    const Case cases[] = {{100, false, false}, {101, true, false}, {120, true, false}, {121, true, true}};
    for (const Case &c : cases) {
        Tab tab(local(5, 9, 0));
        // An emoji takes two QChars, so 100 of them have a size() of 200; a cut counted in QChars
        // would come too early.
        const QString text = QString("😀").repeated(c.length); // each one character
        tab.add(local(5, 9, 1), text);
        tab.draw();
        ASSERT_EQ(tab.cards().size(), 1);
        HistoryEntryView *card = tab.cards().first();
        EXPECT_EQ(card->height(), 85);
        EXPECT_EQ(tab.body(card)->text().endsWith("..."), c.ellipsis) << c.length;
        if (c.ellipsis) {
            EXPECT_EQ(tab.body(card)->text(), QString("😀").repeated(100) + "...");
        }
        EXPECT_EQ(card->expandButton != nullptr, c.button) << c.length;
        if (card->expandButton) {
            // The button carries the id of its card's entry, so a click can be matched to that
            // entry.
            EXPECT_EQ(card->expandButton->property("entryId").toUuid(), card->entryId);
        }
    }
}

TEST(HistoryView, CardsShowModeApplicationAndTheTranscriptWhenTheResultIsEmpty)
{
    Tab tab(local(5, 9, 0));
    // No result, an unknown mode and no application: the card falls back to the transcript and to
    // the plain label, and gets no application label, hence the count of one below.
    tab.add(local(5, 9, 1), "", "unknown_mode", "", "only the transcript");
    tab.add(local(5, 9, 2), "typed", "code", "Xcode");
    tab.draw();
    const QStringList texts = tab.texts();
    EXPECT_TRUE(texts.contains("only the transcript"));
    EXPECT_TRUE(texts.contains("📝 Plain"));
    EXPECT_TRUE(texts.contains("💻 Code"));
    EXPECT_TRUE(texts.contains("🔨 Xcode"));
    const QList<HistoryEntryView *> cards = tab.cards();
    EXPECT_EQ(cards.size(), 2);
    int appLabels = 0;
    for (auto *card : cards)
        appLabels += card->findChild<QLabel *>("appLabel") != nullptr;
    EXPECT_EQ(appLabels, 1);
    // Dictated text may hold markup, which a label that guesses its format could render.
    for (QLabel *l : tab.view->findChildren<QLabel *>())
        EXPECT_EQ(l->textFormat(), Qt::PlainText);
}

TEST(HistoryView, ExpandingGrowsTheCardWithinLimitsAndScrollsAfterATenthOfASecond)
{
    struct Case {
        int words;
        int minHeight;
        int maxHeight;
    };
    // Equal limits demand an exact height. 30 words make 150 characters, enough for the expand
    // button; 3000 words reach the cap of 360.
    const Case cases[] = {{30, 125, 125}, {3000, 360, 360}};
    for (const Case &c : cases) {
        Tab tab(local(5, 9, 0));
        // Twelve cards of 85 are already 1020 high in a view of 700, so there is room to scroll.
        for (int i = 0; i < 12; ++i)
            tab.add(local(5, 9, 1 + i), "short " + QString::number(i));
        tab.add(local(5, 8 + 2, 0), QStringLiteral("word ").repeated(c.words));
        tab.draw();
        // Scroll to the top so the newest card (at the bottom) is out of sight.
        tab.view->historyScrollView->verticalScrollBar()->setValue(0);
        HistoryEntryView *card = tab.cards().last();
        ASSERT_TRUE(card->expandButton);
        // The id outlives a redraw, which may replace the card; the pointer is cleared below and
        // found again by id.
        const QUuid id = card->entryId;
        card->expandButton->click();
        drainMainQueue();
        card = nullptr;
        for (auto *k : tab.cards())
            if (k->entryId == id)
                card = k;
        ASSERT_TRUE(card);
        EXPECT_GE(card->height(), c.minHeight) << c.words;
        EXPECT_LE(card->height(), c.maxHeight) << c.words;
        ASSERT_TRUE(card->findChild<QPlainTextEdit *>("cardText"));
        EXPECT_TRUE(card->findChild<QPlainTextEdit *>("cardText")->isReadOnly());
        QScrollBar *bar = tab.view->historyScrollView->verticalScrollBar();
        bar->setValue(0);
        // Short of the 0.1 s delay; the next step brings the total to 0.11 s, past it.
        tab.clock.advance(0.09);
        EXPECT_EQ(bar->value(), 0);
        tab.clock.advance(0.02);
        EXPECT_GT(bar->value(), 0) << c.words;
        // The card's top within the viewport, which may lie at most one pixel above the edge.
        const int top = card->y() - bar->value();
        EXPECT_GE(top, -1);

        // Collapsing redraws without scrolling.
        bar->setValue(0);
        card->expandButton->click();
        drainMainQueue();
        bar->setValue(0);
        // Twice the delay, so a scroll planned by the collapse would have run by now.
        tab.clock.advance(0.2);
        EXPECT_EQ(bar->value(), 0);
        EXPECT_EQ(tab.cards().last()->height(), 85);
    }
}

TEST(HistoryView, AppIconsAndTheModeTable)
{
    struct Case {
        const char *app;
        const char *emoji;
    };
    // Two of the names end in "code" apart from case but get different icons, and the empty name
    // gets the same icon as "Preview".
    const Case cases[] = {{"Xcode", "🔨"}, {"Visual Studio Code", "💻"}, {"Google Chrome", "🌐"},
                          {"Microsoft Edge", "🌐"}, {"Preview", "📱"}, {"Cursor", "⚡"}, {"Apple Mail", "📧"},
                          {"System", "⚙️"}, {"", "📱"}, {"Search Architect", "🌈"}};
    for (const Case &c : cases)
        EXPECT_EQ(HistoryLabels::getAppIcon(c.app), QString::fromUtf8(c.emoji)) << c.app;
    EXPECT_EQ(HistoryLabels::mode("plain")->name, "Plain Text");
    EXPECT_EQ(HistoryLabels::mode("doctor_notes")->emoji, "🏥");
    // A key the table does not hold gives no value, and "Email" with a capital is such a key.
    EXPECT_FALSE(HistoryLabels::mode("Email").has_value());
}

TEST(HistoryView, ADestroyedViewDropsLateRedrawsAndScrolls)
{
    FakeScheduler clock;
    DictationHistory history;
    auto view = std::make_unique<HistoryView>(history);
    history.addHistoryEntry("email", "x", QStringLiteral("long ").repeated(40), "Mail");
    drainMainQueue();
    auto cards = view->historyContainer->findChildren<HistoryEntryView *>();
    ASSERT_EQ(cards.size(), 1);
    cards.first()->expandButton->click();
    // Destroyed between the click and the drain, while the clock and the history live on. The
    // steps below would reach the dead view if it were still registered with either; the test
    // passes by getting through them.
    view.reset();
    drainMainQueue();
    clock.advance(0.2);
    history.addHistoryEntry("email", "x", "y", "Mail");
    drainMainQueue();
}

TEST(HistoryView, Pictures)
{
    const QString dir = qEnvironmentVariable("QUOVELL_SCREENSHOT_DIR");
    Tab tab(local(2, 9, 0));
    tab.add(local(2, 10, 0), "Scheduled the dentist for Thursday", "calendar", "Calendar");
    tab.add(local(3, 11, 30), "git status", "command", "Terminal");
    tab.add(local(4, 14, 0), "Sounds good, see you there!", "chat", "Slack");
    tab.add(local(5, 8, 15), QStringLiteral("Dear team, here is the summary of today's planning meeting. ").repeated(6),
            "email", "Mail");
    tab.add(local(5, 8, 40), "🔊 It is 14 degrees and sunny.", "plain", "Voice Assistant");
    tab.draw();
    tab.cards().first()->isVisible();
    // The queue is drained after the loop, not in it, as a redraw could replace the cards that the
    // list still points to.
    for (auto *card : tab.cards())
        if (card->expandButton)
            card->expandButton->click();
    drainMainQueue();
    tab.view->show();
    drainMainQueue();
    const QImage image = tab.view->grab().toImage();
    EXPECT_FALSE(image.isNull());
    // Saved only when the variable names a folder, which must exist already, since nothing here
    // creates it.
    if (!dir.isEmpty())
        image.save(dir + "/history-tab.png");
    tab.view->hide();
}

TEST(HistoryViewLook, TheListHasNoBackgroundOfItsOwn)
{
    FakeScheduler clock(local(5, 9, 0));
    DictationHistory history;
    // The page behind the list shows a colour no palette gives.
    QWidget page;
    page.setObjectName("page");
    page.setAttribute(Qt::WA_StyledBackground);
    // The selector by object name keeps the colour to the page itself; the widgets inside do not
    // match it.
    page.setStyleSheet("#page { background: #ff00ff; }");
    page.resize(900, 700);
    // Owned by the page through its parent, and destroyed with it before the history declared
    // above.
    auto *view = new HistoryView(history, &page);
    view->resize(900, 700);
    page.show();
    drainMainQueue();
    QWidget *list = view->historyContainer;
    ASSERT_TRUE(list);
    const QImage picture = page.grab().toImage();
    const QPoint corner = list->mapTo(&page, QPoint(2, list->height() - 3));
    // The sampled point must be inside the viewport, or the picture would show something other
    // than the list there.
    ASSERT_TRUE(view->historyScrollView->viewport()->rect().contains(
        list->mapTo(view->historyScrollView->viewport(), QPoint(2, list->height() - 3))));
    EXPECT_EQ(picture.pixelColor(corner), QColor("#ff00ff"));
}

// The tab at the page sizes of the default and the smallest window, empty, with long entries and with a
// search that finds nothing: no text cut without "…", nothing drawn over another.
TEST(HistoryView, EveryStateIsLaidOutAtBothPageSizes)
{
    const QString longText = QString("Please send the quarterly report to the whole finance team before Friday ").repeated(5);
    const QString longApp = "Microsoft Visual Studio Code - Insiders Edition (Workspace)";
    const struct State {
        const char *name;
        std::function<void(Tab &)> build;
    } states[] = {
        {"empty", [](Tab &) {}},
        {"loaded",
         [&](Tab &tab) {
             // The sentence of 73 characters repeated five times gives 365; 110 of them are enough
             // to be cut but too few for an expand button.
             tab.add(local(4, 17, 0), longText.left(110), "email", longApp);
             tab.add(local(5, 8, 0), longText, "unknown_mode_with_a_long_name", longApp, longText);
             tab.add(local(5, 8, 30), "", "translate", "", longText.left(60));
             tab.add(local(5, 9, 0), longText, "code", "Xcode");
             tab.draw();
             // The newest long entry opened in full.
             tab.cards().last()->expandButton->click();
         }},
        {"no results",
         [&](Tab &tab) {
             tab.add(local(5, 9, 0), "Wrote the report");
             tab.draw();
             // The message for no results repeats the query, so a long one tests whether it fits
             // the narrow page.
             tab.search(longText.left(150));
         }},
    };
    for (const QSize size : {QSize(1020, 770), QSize(720, 620)}) {
        for (const State &state : states) {
            SCOPED_TRACE(state.name);
            // A new tab for each state and size, so neither entries nor a search carry over.
            Tab tab(local(5, 7, 0));
            tab.view->resize(size);
            state.build(tab);
            tab.draw();
            const QStringList faults = LayoutCheck::faults(tab.view.get());
            EXPECT_TRUE(faults.isEmpty()) << state.name << " at " << size.width() << "×" << size.height() << ":\n"
                                          << faults.join('\n').toStdString();
        }
    }
}
