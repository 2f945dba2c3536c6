/*
 * Checks the usage figures and the two-column chart of modes and applications. Entries built by
 * item go through countItems, whose two tallies feed drawModeHistogram; rowNames and labels then
 * read the drawn widgets back by object name, position and text. The last test draws three times
 * into one area, so each drawing also has to clear away the one before. Widgets are created, so a
 * QApplication has to exist.
 */
#include "notes/UsageStatistics.h"

#include <QDir>
#include <QLabel>
#include <QWidget>
#include <gtest/gtest.h>

namespace {
// An undefined value leaves the key out, while a null value is stored as null, so both kinds of
// absence can be tested.
QJsonObject item(const QJsonValue &mode, const QJsonValue &app = QJsonValue::Undefined)
{
    QJsonObject o;
    if (!mode.isUndefined())
        o.insert("mode", mode);
    if (!app.isUndefined())
        o.insert("appName", app);
    return o;
}

// Row names of the drawn area, by column: left column then right, each from the title upwards.
QStringList rowNames(QWidget *area, bool rightColumn)
{
    // A row belongs to the right column when its x lies beyond half the width, which is 280 in an
    // area 560 wide.
    QList<QWidget *> rows;
    for (QWidget *w : area->findChildren<QWidget *>("statRow", Qt::FindDirectChildrenOnly))
        if ((w->x() > area->width() / 2) == rightColumn)
            rows << w;
    // y grows downwards, so sorting by falling y puts the lowest row first, the one next to the
    // title.
    std::sort(rows.begin(), rows.end(), [](QWidget *a, QWidget *b) { return a->y() > b->y(); });
    QStringList out;
    for (QWidget *r : rows)
        out << r->findChild<QLabel *>("statName")->text() + "=" + r->findChild<QLabel *>("statCount")->text();
    return out;
}

QStringList labels(QWidget *area)
{
    QStringList out;
    for (QLabel *l : area->findChildren<QLabel *>())
        if (!l->text().isEmpty())
            out << l->text();
    return out;
}
} // namespace

TEST(UsageStatistics, FigureTexts)
{
    struct Case {
        qint64 value;
        const char *streak;
        const char *words;
    };
    // 999 is the last count written in full. 1050 is 1.05 thousand and rounds up to 1.1k; the
    // streak is never shortened.
    const Case cases[] = {{0, "0 days", "0"}, {1, "1 day", "1"}, {2, "2 days", "2"}, {999, "999 days", "999"},
                          {1000, "1000 days", "1.0k"}, {15400, "15400 days", "15.4k"}, {1050, "1050 days", "1.1k"}};
    for (const Case &c : cases) {
        EXPECT_EQ(UsageStatistics::streakText(c.value), c.streak);
        EXPECT_EQ(UsageStatistics::wordsText(c.value), c.words);
    }
}

TEST(UsageStatistics, CountsModesAndNonEmptyApplications)
{
    // Mode and application are counted independently: the entry with mode 5 still adds to Slack,
    // which makes 2. An empty mode counts as a mode of its own, but an empty application name is
    // dropped, as are numbers, nulls and missing keys.
    const auto [modes, apps] = UsageStatistics::countItems({
        item("email", "Mail"), item("email", ""), item("", 3), item(5, "Slack"), item(QJsonValue::Undefined, "Slack"),
        item(QJsonValue::Null, QJsonValue::Null)});
    EXPECT_EQ(modes, (UsageStatistics::Counts{{"email", 2}, {"", 1}}));
    EXPECT_EQ(apps, (UsageStatistics::Counts{{"Mail", 1}, {"Slack", 2}}));
}

TEST(UsageStatistics, TopFourLargestFirst)
{
    const auto top = UsageStatistics::topEntries({{"a", 9}, {"b", 7}, {"c", 7}, {"d", 3}, {"e", 1}});
    ASSERT_EQ(top.size(), 4);
    EXPECT_EQ(top[0], (std::pair<QString, qint64>{"a", 9}));
    // b and c tie at 7, so only their counts are checked and the order between them stays open.
    EXPECT_EQ(top[1].second, 7);
    EXPECT_EQ(top[2].second, 7);
    EXPECT_EQ(top[3], (std::pair<QString, qint64>{"d", 3}));
    EXPECT_EQ(UsageStatistics::topEntries({{"x", 1}}).size(), 1);
}

TEST(UsageStatistics, ColumnNames)
{
    EXPECT_EQ(UsageStatistics::modeEmoji("email"), "📧");
    EXPECT_EQ(UsageStatistics::modeName("email"), "Email");
    // An unknown mode gets the general emoji and its own key as name, each word with one capital
    // and the rest in lower case.
    EXPECT_EQ(UsageStatistics::modeEmoji("voice memo"), "📄");
    EXPECT_EQ(UsageStatistics::modeName("voice memo"), "Voice Memo");
    EXPECT_EQ(UsageStatistics::modeName("mEETING notes"), "Meeting Notes");
    // Twelve characters fit; with thirteen, the first ten are kept and "..." is added.
    EXPECT_EQ(UsageStatistics::appName("Twelve chars"), "Twelve chars");
    EXPECT_EQ(UsageStatistics::appName("Thirteen char"), "Thirteen c...");
}

TEST(UsageStatistics, ChartsDrawFullOneColumnAndEmpty)
{
    const QString dir = qEnvironmentVariable("QUOVELL_SCREENSHOT_DIR");
    QWidget area;
    area.resize(560, 145);
    // Five modes and five applications, one more than a column shows. Mail and Slack both reach 2,
    // so the first row on the right is checked by count alone.
    auto [modes, apps] = UsageStatistics::countItems({item("email", "Mail"), item("email", "Mail"), item("email", "Google Chrome"),
        item("code", "Visual Studio Code"), item("voice memo", "A very long application"), item("chat", "Slack"),
        item("notes", "Slack")});
    UsageStatistics::drawModeHistogram(&area, modes, apps);
    QStringList left = rowNames(&area, false);
    ASSERT_EQ(left.size(), 4);
    EXPECT_EQ(left.first(), "📧 Email=3");
    QStringList right = rowNames(&area, true);
    ASSERT_EQ(right.size(), 4);
    EXPECT_EQ(right.first().section('=', 1), "2");
    EXPECT_TRUE(labels(&area).contains("BY MODE"));
    EXPECT_TRUE(labels(&area).contains("BY APP"));
    // Titles at the bottom; the highest count nearest the title.
    for (QLabel *l : area.findChildren<QLabel *>(Qt::FindDirectChildrenOnly))
        if (l->text() == "BY MODE") {
            // QRect::bottom() is top + height - 1, so 144 is the last pixel row of an area 145
            // high.
            EXPECT_EQ(l->geometry().bottom(), 144);
        }
    if (!dir.isEmpty())
        area.grab().save(dir + "/usage-full.png");

    // Drawn over the full chart: three rows on the left and none on the right show that the old
    // rows are gone.
    UsageStatistics::drawModeHistogram(&area, {{"email", 3}, {"code", 1}, {"voice memo", 1}}, {});
    left = rowNames(&area, false);
    EXPECT_EQ(left.size(), 3);
    EXPECT_EQ(left.first(), "📧 Email=3");
    EXPECT_TRUE(left.contains("📄 Voice Memo=1"));
    EXPECT_TRUE(rowNames(&area, true).isEmpty());
    EXPECT_FALSE(labels(&area).contains("BY APP"));
    if (!dir.isEmpty())
        area.grab().save(dir + "/usage-one-column.png");

    // Without any counts the hint texts take the place of titles and rows.
    UsageStatistics::drawModeHistogram(&area, {}, {});
    EXPECT_TRUE(labels(&area).contains("No usage data yet"));
    EXPECT_TRUE(labels(&area).contains("Hold Right Ctrl to start transcribing"));
    EXPECT_TRUE(area.findChildren<QWidget *>("statRow").isEmpty());
    if (!dir.isEmpty())
        area.grab().save(dir + "/usage-empty.png");
}
