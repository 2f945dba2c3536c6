/*
 * Tests LogsView against the process-wide Logger: filters, row heights, layout, scrolling,
 * clearing, export and keyboard focus. The view fills its rows through refreshes that finish
 * later, so the tests wait until the rows are there or no refresh is pending before they read the
 * entries or the table. Because the logger is shared, each test empties it first, directly or
 * through logMixed. The export test puts fakes in place of the file dialog and the alerts.
 */
#include "diagnostics/LogsTableModel.h"
#include "diagnostics/LogsView.h"

#include "support/FakeAlerts.h"
#include "support/FakeFilePicker.h"
#include "support/LayoutCheck.h"
#include "support/TestUtil.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyleOptionViewItem>
#include <QTableView>
#include <QTest>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Replaces the log with five entries: one debug, two info, one warning and one error. The filter
// table and the export's count of 5 rely on exactly these, so a change here has to be carried over
// to both.
void logMixed()
{
    Logger &log = Logger::shared();
    log.clear();
    log.log("Net", LogLevel::debug, "socket opened");
    log.log("Agent", LogLevel::info, "request sent");
    log.log("Speech", LogLevel::warning, "slow reply");
    log.log("App", LogLevel::error, "Error: disk full");
    log.log("App", LogLevel::info, "all fine");
}

QStringList messages(const LogsView &v)
{
    QStringList m;
    for (const LogEntry &e : v.filteredEntries())
        m << e.message;
    return m;
}

// Runs action and waits until every refresh it started has swapped in its rows.
bool refreshed(LogsView &v, const std::function<void()> &action)
{
    // The spy has to be connected before action runs, or a refresh that ends inside it would be
    // missed. A count above 0 shows that one has finished; pendingRefreshes alone could be 0
    // because none had started.
    QSignalSpy spy(&v, &LogsView::refreshed);
    action();
    return waitUntil([&] { return spy.count() > 0 && v.pendingRefreshes() == 0; });
}

} // namespace

TEST(LogsView, LevelAndTextFilters)
{
    logMixed();
    LogsView v;
    struct Case {
        int level;
        QString text;
        QStringList shown;
    };
    // Level is the index in the level box. 0 and 1 give the same rows because debug is the lowest
    // level; each further step drops one level, so 3 keeps warnings and errors.
    const Case cases[] = {
        {0, "", {"socket opened", "request sent", "slow reply", "Error: disk full", "all fine"}},
        {1, "", {"socket opened", "request sent", "slow reply", "Error: disk full", "all fine"}},
        {2, "", {"request sent", "slow reply", "Error: disk full", "all fine"}},
        {3, "", {"slow reply", "Error: disk full"}},
        {4, "", {"Error: disk full"}},
        // The formatted line holds the level's name.
        {0, "warn", {"slow reply"}},
        {0, "Error", {"Error: disk full"}},
        {0, "error", {"Error: disk full"}},
        {0, "AGENT", {"request sent"}},
        {3, "a", {"slow reply", "Error: disk full"}},
    };
    // The text is looked for in the formatted line, ignoring case. At level 3, "a" finds the slow
    // reply through WARN, as neither its message nor its source Speech has that letter, and finds
    // the error through its source App.
    for (const Case &c : cases) {
        ASSERT_TRUE(refreshed(v, [&] {
            v.filterField()->setText(c.text);
            v.levelFilter()->setCurrentIndex(c.level);
            // The first case leaves both controls as they were, so this direct call is what makes
            // sure there is a refresh to wait for.
            v.filterChanged();
        }));
        EXPECT_EQ(messages(v), c.shown) << c.level << " " << c.text.toStdString();
    }
    // An index outside the box gives no minimum level, the same as no level filter.
    EXPECT_EQ(LogsView::minimumLevel(-1), std::nullopt);
    EXPECT_EQ(LogsView::minimumLevel(7), std::nullopt);
}

TEST(LogsView, RowHeightsAndCells)
{
    struct Case {
        QString message;
        int height;
    };
    // The heights fit 20 for each estimated line with a floor of 24. Without a newline a line
    // counts as 80 characters, so 240 gives 3 lines and 60. With a newline it counts as 50, so 99
    // letters and a newline give 2 lines and 40, while 100 letters alone stay at 24.
    const Case cases[] = {
        {QString(100, 'a'), 24},
        {QString(160, 'a'), 40},
        {QString(49, 'a') + "\n", 24},
        {QString(50, 'a') + "\n\n\n", 24},
        {QString(99, 'a') + "\n", 40},
        {QString(240, 'a'), 60},
        {"", 24},
    };
    for (const Case &c : cases)
        EXPECT_EQ(LogsView::rowHeight(c.message), c.height) << c.message.size();

    Logger::shared().clear();
    Logger::shared().log("Src", LogLevel::warning, QString(240, 'w'));
    LogsView v;
    ASSERT_TRUE(waitUntil([&] { return v.filteredEntries().size() == 1; }));
    // The same 240 characters as in the table, now measured on the row the view has laid out.
    EXPECT_EQ(v.tableView()->rowHeight(0), 60);
    EXPECT_TRUE(v.tableView()->horizontalHeader()->isHidden());
    const QAbstractItemModel *m = v.tableView()->model();
    EXPECT_EQ(m->columnCount(), 4);
    const QString time = m->index(0, 0).data().toString();
    // Hours, minutes and seconds with three digits of milliseconds.
    EXPECT_TRUE(QRegularExpression("^\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d$").match(time).hasMatch()) << time.toStdString();
    EXPECT_EQ(m->index(0, 1).data().toString(), "WARN");
    EXPECT_EQ(m->index(0, 1).data(Qt::ForegroundRole).value<QColor>(), LogsTableModel::levelColor(LogLevel::warning));
    EXPECT_EQ(m->index(0, 2).data().toString(), "Src");
    // The model has one row, so this index is invalid and its data is an empty QVariant.
    EXPECT_FALSE(m->index(5, 0).data().isValid());
}

// The page at the main window's default and smallest sizes, with messages longer than a row.
TEST(LogsView, HeaderAndCellsFitWideAndNarrowPages)
{
    Logger::shared().clear();
    Logger::shared().log("Research", LogLevel::error, "Failed to load history: Connection refused");
    Logger::shared().log("Modules", LogLevel::info,
                         "Module loaded from /usr/lib/x86_64-linux-gnu/quovell/modules/libquovell_speech.so " + QString(90, 'x'));
    LogsView v;
    ASSERT_TRUE(waitUntil([&] { return v.filteredEntries().size() == 2; }));
    struct Case {
        QSize size;
        bool wrapped;
    };
    // The header fits on one line at 1020 and has to wrap at 720.
    for (const Case &c : {Case{QSize(1020, 720), false}, Case{QSize(720, 534), true}}) {
        v.resize(c.size);
        v.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&v));
        EXPECT_EQ(v.headerWrapped(), c.wrapped) << c.size.width();
        const QStringList faults = LayoutCheck::faults(&v);
        EXPECT_TRUE(faults.isEmpty()) << c.size.width() << ":\n" << faults.join('\n').toStdString();
        // The time and the level show whole: their cells are as wide as the delegate asks.
        QTableView *table = v.tableView();
        for (int column : {0, 1}) {
            const QModelIndex index = table->model()->index(0, column);
            QStyleOptionViewItem option;
            // Gives the delegate the font and style of the table, so that its size hint is
            // measured as the table would measure it.
            option.initFrom(table->viewport());
            EXPECT_GE(table->columnWidth(column), table->itemDelegateForIndex(index)->sizeHint(option, index).width())
                << "column " << column;
        }
        // Row 1 holds the long path, which the cell may not show in full; the tooltip has to carry
        // all of it.
        EXPECT_EQ(table->model()->index(1, 3).data(Qt::ToolTipRole).toString(), v.filteredEntries().at(1).message);
        v.hide();
    }
}

TEST(LogsView, FollowsTheEndOnlyAsItShould)
{
    Logger::shared().clear();
    LogsView v;
    v.resize(900, 300);
    v.show();
    // Logs n rows and waits for the refresh, so the scroll bar's range is up to date when this
    // returns. The total matters below: it goes 30, 35, 75, 85, 95, 105.
    auto add = [&](int n) {
        for (int i = 0; i < n; ++i)
            Logger::shared().log("Fill", LogLevel::info, QString("row %1").arg(i));
        EXPECT_TRUE(refreshed(v, [&] { v.refreshLogs(); }));
    };
    QScrollBar *bar = v.tableView()->verticalScrollBar();
    // Under 50 rows: always to the end.
    add(30);
    EXPECT_EQ(bar->value(), bar->maximum());
    bar->setValue(0);
    add(5);
    // At 35 rows the view jumps to the end even though the bar was at the top.
    EXPECT_EQ(bar->value(), bar->maximum());
    // 50 rows or more: only when the end was in view.
    add(40);
    EXPECT_EQ(bar->value(), bar->maximum());
    bar->setValue(0);
    add(10);
    EXPECT_EQ(bar->value(), 0);
    // 40 short of the maximum still counts as having the end in view, so the next rows are
    // followed.
    bar->setValue(bar->maximum() - 40);
    add(10);
    EXPECT_EQ(bar->value(), bar->maximum());
    // Auto-scroll off: the position never changes.
    v.autoScrollButton()->setChecked(false);
    EXPECT_FALSE(v.isAutoScrolling());
    bar->setValue(0);
    add(10);
    EXPECT_EQ(bar->value(), 0);
}

TEST(LogsView, ClearEmptiesIt)
{
    logMixed();
    LogsView v;
    v.filterField()->setText("fine");
    ASSERT_TRUE(refreshed(v, [&] { v.filterChanged(); }));
    EXPECT_EQ(v.filteredEntries().size(), 1);
    v.clearButton()->click();
    ASSERT_TRUE(waitUntil([&] { return v.filteredEntries().isEmpty(); }));
    // Clearing empties the logger itself, including the four entries that the filter had hidden.
    EXPECT_TRUE(Logger::shared().getEntries().isEmpty());
}

TEST(LogsView, ExportWritesEveryEntryAndReportsFailure)
{
    logMixed();
    FakeFilePicker picker;
    FakeAlerts alerts;
    QTemporaryDir dir;
    LogsView v;
    // No entry passes this filter, since "all fine" is only an info entry. The export still has to
    // write all five, so it takes them from the logger and not from the table.
    v.filterField()->setText("fine");
    v.levelFilter()->setCurrentIndex(4);
    const QString path = dir.filePath("out.txt");
    // Queued before the click, because the save dialog takes its answer from this list.
    picker.answers << path;
    {
        QSignalSpy done(&v, &LogsView::exported);
        v.exportButton()->click();
        ASSERT_TRUE(waitUntil([&] { return done.count() == 1; }));
        EXPECT_TRUE(done.at(0).at(0).toBool());
    }
    ASSERT_EQ(picker.shown.size(), 1);
    EXPECT_TRUE(picker.shown.at(0).saving);
    EXPECT_EQ(picker.shown.at(0).request.suggestedName, "quovell-logs-" + QDate::currentDate().toString("yyyy-MM-dd") + ".txt");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    QStringList expected;
    for (const LogEntry &e : Logger::shared().getEntries())
        expected << e.formatted();
    // Entries are separated by newlines and not ended by them, so the last line has none.
    EXPECT_EQ(text, expected.join('\n'));
    EXPECT_EQ(expected.size(), 5);
    EXPECT_FALSE(text.endsWith('\n'));
    EXPECT_TRUE(alerts.shown.isEmpty());

    // Cancel writes nothing; a folder that does not exist is reported with the file's name.
    v.exportButton()->click();
    // Lets whatever the cancelled export posted run before the next answer is queued.
    drainMainQueue();
    picker.answers << dir.filePath("missing/folder/x.txt");
    {
        QSignalSpy done(&v, &LogsView::exported);
        v.exportButton()->click();
        ASSERT_TRUE(waitUntil([&] { return done.count() == 1; }));
        // The parent folder is missing, so the file cannot be opened and the signal carries false.
        EXPECT_FALSE(done.at(0).at(0).toBool());
    }
    // Exactly one alert, so the cancelled export before it raised none.
    ASSERT_EQ(alerts.shown.size(), 1);
    EXPECT_TRUE(alerts.shown.at(0).text.contains("x.txt"));

    // An empty log gives an empty file.
    Logger::shared().clear();
    picker.answers << dir.filePath("empty.txt");
    QSignalSpy done(&v, &LogsView::exported);
    v.exportButton()->click();
    ASSERT_TRUE(waitUntil([&] { return done.count() == 1; }));
    EXPECT_EQ(QFile(dir.filePath("empty.txt")).size(), 0);
    // Needed beside the size check, because QFile also reports a size of 0 for a file that does
    // not exist.
    EXPECT_TRUE(QFile::exists(dir.filePath("empty.txt")));
}

TEST(LogsView, EveryStateFitsAtBothPageSizes)
{
    struct State {
        const char *name;
        std::function<void(LogsView &)> enter;
    };
    // The states run in this order on one view, and each builds on the last: the filters work on
    // the rows that loaded has logged, and the final state keeps level 3 from the one before.
    const QList<State> states = {
        {"empty", [](LogsView &) { Logger::shared().clear(); }},
        {"loaded",
         [](LogsView &v) {
             // The action only writes to the logger; the refresh it waits for comes from the view
             // noticing the new entries. A failed ASSERT leaves just this lambda, so the layout
             // check still runs.
             ASSERT_TRUE(refreshed(v, [] {
                 logMixed();
                 Logger::shared().log("AVeryLongSourceNameForAModule", LogLevel::warning,
                                      "A long message " + QString("that goes on and on ").repeated(30));
                 // 321 characters without a space, so there is no word boundary at which the text
                 // could wrap.
                 Logger::shared().log("Paths", LogLevel::info, "/" + QString("unbroken").repeated(40));
             }));
         }},
        {"filtered",
         [](LogsView &v) {
             ASSERT_TRUE(refreshed(v, [&] {
                 v.filterField()->setText("on and on");
                 v.levelFilter()->setCurrentIndex(3);
                 v.filterChanged();
             }));
         }},
        {"filtered to nothing",
         [](LogsView &v) {
             ASSERT_TRUE(refreshed(v, [&] {
                 v.filterField()->setText("nothing matches this");
                 v.filterChanged();
             }));
         }},
    };
    for (const QSize size : {QSize(1020, 770), QSize(720, 620)}) {
        // Each size starts from an empty log and a new view, so no filter is carried over from the
        // size before.
        Logger::shared().clear();
        LogsView v;
        v.resize(size);
        v.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&v));
        for (const State &state : states) {
            state.enter(v);
            drainMainQueue();
            const QStringList faults = LayoutCheck::faults(&v);
            EXPECT_TRUE(faults.isEmpty()) << state.name << " at " << size.width() << "×" << size.height() << ":\n"
                                          << faults.join('\n').toStdString();
            if (const QString dir = qEnvironmentVariable("QUOVELL_SCREENSHOT_DIR"); !dir.isEmpty())
                v.grab().save(QString("%1/logs-%2-%3.png").arg(dir).arg(size.width()).arg(state.name));
        }
    }
}

// In the table the arrows move from row to row; Tab leaves it for the next control, Shift+Tab for
// the one before.
TEST(LogsView, TabLeavesTheTableAndTheArrowsMoveInIt)
{
    logMixed();
    QWidget window;
    // Qt's focus chain follows the order in which widgets are created, so the line edit made next
    // comes after the view's own controls. Both belong to window and are deleted with it.
    auto *v = new LogsView(&window);
    auto *after = new QLineEdit(&window);
    window.resize(900, 600);
    v->resize(900, 560);
    after->move(0, 570);
    ASSERT_TRUE(waitUntil([&] { return v->filteredEntries().size() >= 2; }));
    window.show();
    window.activateWindow();
    QApplication::setActiveWindow(&window);
    // Keyboard focus needs an active window; before that, QApplication::focusWidget() would not
    // report the table.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QTableView *table = v->tableView();
    table->setFocus(Qt::TabFocusReason);
    table->setCurrentIndex(table->model()->index(0, 0));
    QTest::keyClick(table, Qt::Key_Down);
    EXPECT_EQ(table->currentIndex().row(), 1);
    ASSERT_EQ(QApplication::focusWidget(), table);
    QTest::keyClick(table, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), after);
    table->setFocus(Qt::TabFocusReason);
    // Qt delivers Shift+Tab as Key_Backtab with the Shift modifier.
    QTest::keyClick(table, Qt::Key_Backtab, Qt::ShiftModifier);
    // Asks only that focus has left the table, without fixing which control comes before it.
    EXPECT_NE(QApplication::focusWidget(), table);
    // Back in the table, the arrows go on from the row they had reached.
    table->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(table->currentIndex().row(), 1);
    QTest::keyClick(table, Qt::Key_Down);
    EXPECT_EQ(table->currentIndex().row(), 2);
}
