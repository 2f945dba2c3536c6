/*
 * Renders the terminal and the logs view to images and checks them by pixel colour against what
 * the theme and the table model return. Each test fills its view, drains the main queue so that
 * posted updates have landed, and only then takes the picture. Single points are compared exactly
 * for backgrounds, while text colours are searched for over a whole area.
 */
#include "TerminalTestUtil.h"

#include "design/DesignColors.h"
#include "diagnostics/LogsTableModel.h"
#include "diagnostics/LogsView.h"
#include "support/TestUtil.h"

#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <gtest/gtest.h>

namespace {

// Set QUOVELL_SCREENSHOT_DIR to keep the pictures for a look.
QImage picture(QWidget &w, const QString &name)
{
    const QImage image = w.grab().toImage();
    const QString dir = qEnvironmentVariable("QUOVELL_SCREENSHOT_DIR");
    // mkpath also succeeds when the folder is already there; if it fails, the picture is not saved
    // but the checks still run.
    if (!dir.isEmpty() && QDir().mkpath(dir))
        image.save(dir + "/" + name + ".png");
    return image;
}

QColor at(const QImage &image, QWidget &root, QWidget *child, QPoint offset)
{
    // The image counts device pixels, the widgets logical ones. At a ratio of 2, a child at (10,
    // 20) with offset (4, 4) is read at (28, 48).
    return image.pixelColor(child->mapTo(&root, offset) * image.devicePixelRatio());
}

// Whether any pixel inside rect has roughly this colour.
bool shows(const QImage &image, const QRect &rect, const QColor &colour)
{
    // QRect's right and bottom are the last column and row inside it, hence <= in both loops.
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // Text edges blend into the background, so each channel may be off by up to 11: a red
            // of 200 accepts 189 to 211.
            if (std::abs(c.red() - colour.red()) < 12 && std::abs(c.green() - colour.green()) < 12
                && std::abs(c.blue() - colour.blue()) < 12)
                return true;
        }
    return false;
}

} // namespace

TEST(DiagnosticsRender, TerminalAfterHelpAndCommands)
{
    TerminalView t(nullptr, testSettings());
    t.resize(900, 700);
    t.show();
    // The unknown command goes last so that its error stands at the end of the output, the part
    // that is in view.
    for (const char *line : {"help", "stats -a", "config", "foo"}) {
        t.inputField()->setText(line);
        t.executeCommand();
    }
    drainMainQueue();
    const QImage image = picture(t, "terminal");
    using Theme = TerminalView::Theme;
    EXPECT_EQ(at(image, t, t.outputTextView()->viewport(), {4, 4}).rgb(), Theme::bgPrimary().rgb());
    EXPECT_EQ(at(image, t, t.clearButton()->parentWidget(), {4, 4}).rgb(), Theme::bgSecondary().rgb());
    EXPECT_EQ(at(image, t, t.inputField()->parentWidget(), {4, 30}).rgb(), Theme::bgInput().rgb());
    // The end of the output is in view: the unknown-command line in red.
    const QRect output(t.outputTextView()->mapTo(&t, QPoint(0, 0)), t.outputTextView()->viewport()->size());
    EXPECT_TRUE(shows(image, output, Theme::accentRed()));
    EXPECT_TRUE(t.inputField()->placeholderText() == "Type command...");
}

TEST(DiagnosticsRender, LogsViewWithMixedLevels)
{
    Logger &log = Logger::shared();
    // The logger is shared by the whole process; without this, entries from earlier tests would
    // upset the wait for exactly 5 rows.
    log.clear();
    log.log("Network", LogLevel::debug, "socket opened to 127.0.0.1:8765");
    log.log("Agent", LogLevel::info, "request sent for mode email");
    log.log("Speech", LogLevel::warning, "slow reply from the speech service (2.4 s)");
    log.log("App", LogLevel::error, "could not write the history file: disk full");
    log.log("App", LogLevel::info, QString("a long message that wraps ") + QString(150, 'x'));
    LogsView v;
    v.resize(1000, 400);
    v.show();
    // Both conditions count: the rows must have arrived, and no refresh may still be about to
    // replace them.
    ASSERT_TRUE(waitUntil([&] { return v.filteredEntries().size() == 5 && v.pendingRefreshes() == 0; }));
    drainMainQueue();
    const QImage image = picture(v, "logs");
    const QRect table(v.tableView()->mapTo(&v, QPoint(0, 0)), v.tableView()->size());
    for (LogLevel level : {LogLevel::debug, LogLevel::info, LogLevel::warning, LogLevel::error})
        EXPECT_TRUE(shows(image, table, LogsTableModel::levelColor(level))) << int(level);
    // Row 4 is the long message: 26 characters and 150 more make 176, which takes the taller row.
    EXPECT_EQ(v.tableView()->rowHeight(4), 40);
}
