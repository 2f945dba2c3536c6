/*
 * Tests how TerminalOutput puts coloured text into a text view: control characters become escapes,
 * long text goes in by pieces from the event loop, long lines are broken, and old lines are
 * dropped behind a notice. Most tests use a bare Output with small limits so that these edges are
 * reached quickly; two go through a TerminalView and a shell command. Text that is still waiting
 * shows up as isPending(), so a test has to let the event loop run before it reads a large append.
 */
#include "TerminalTestUtil.h"

#include "diagnostics/TerminalOutput.h"

#include <QMetaObject>
#include <QTextBlock>
#include <QPlainTextEdit>
#include <gtest/gtest.h>

using Theme = TerminalView::Theme;

namespace {

// A bare output on a text view of its own.
struct Output {
    // Declared before out, which is given its address, and so destroyed after it.
    QPlainTextEdit view;
    TerminalOutput out;
    explicit Output(TerminalOutput::Limits limits)
        : out(&view, QFont(), limits)
    {
    }
    QString text() const { return view.toPlainText(); }
    // Lengths are in UTF-16 units, one entry per block, and a block left empty by a final line
    // feed counts as 0.
    QList<qsizetype> blockLengths() const
    {
        QList<qsizetype> lengths;
        for (QTextBlock b = view.document()->begin(); b.isValid(); b = b.next())
            lengths << b.text().size();
        return lengths;
    }
};

TerminalOutput::Limits limits(qint64 scrollback, qsizetype piece, qsizetype line)
{
    TerminalOutput::Limits l;
    l.scrollbackChars = scrollback;
    l.pieceChars = piece;
    l.lineChars = line;
    l.turnBudgetMs = 0; // one piece per turn of the event loop
    return l;
}

} // namespace

TEST(TerminalOutput, ShowsControlAndFormatCharactersAsEscapes)
{
    struct Case {
        QString text;
        QString shown;
    };
    const QString astralTag = QString::fromUcs4(U"\U000E0001");
    // Tab and line feed pass through because they lay out the text; a carriage return is escaped
    // even in front of a line feed.
    const Case cases[] = {
        {"plain text", "plain text"},
        {"tab\tand\nline feed", "tab\tand\nline feed"},
        {"evil\u202E", "evil\\u202E"},
        {"\x1b[31mred\x1b[0m", "\\u001B[31mred\\u001B[0m"},
        {"crlf\r\n", "crlf\\u000D\n"},
        {QString(QChar(0)) + "nul", "\\u0000nul"},
        {"next\u0085line", "next\\u0085line"},
        {"zero\u200Bwidth\uFEFF", "zero\\u200Bwidth\\uFEFF"},
        {"tag" + astralTag, "tag\\U000E0001"},
        // Not Cc or Cf: letters, marks, symbols, emoji and their selectors, a lone surrogate.
        {"é ü 日本 ⏱️ 😀", "é ü 日本 ⏱️ 😀"},
        {QString(QChar(0xD800)) + "x", QString(QChar(0xD800)) + "x"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TerminalOutput::escapeControls(c.text), c.shown) << c.shown.toStdString();
}

TEST(TerminalOutput, PeerTextInTheTerminalShowsItsControlCharacters)
{
    TerminalView t(nullptr, testSettings());
    // A right-to-left override would show "evil" as "live".
    const QString out = runCommand(t, "shell printf 'evil\\342\\200\\256 \\033[1m'", "evil");
    // The octal bytes 342 200 256 are U+202E in UTF-8 and 033 is the escape character, so both
    // bytes and decoding are covered, not just the escaping.
    EXPECT_EQ(out, "\nevil\\u202E \\u001B[1m\n");
}

TEST(TerminalOutput, LargeTextGoesInPiecesBetweenEvents)
{
    // The scroll-back is far larger than the text, so nothing is trimmed. With 1000 characters a
    // piece, 50000 need at least 50 pieces.
    Output o(limits(1 << 24, 1000, 100000));
    QString big;
    for (int i = 0; big.size() < 50000; ++i)
        big += QString("line %1\n").arg(i);
    o.out.append(big, Theme::textPrimary());
    o.out.append("after\n", Theme::accentRed());
    // The short second text has to queue behind the first, or "after" would appear ahead of it.
    // Nothing is inserted until the event loop turns.
    EXPECT_TRUE(o.out.isPending());
    EXPECT_TRUE(o.text().isEmpty());
    // Posted after the appends: it runs while pieces are still waiting.
    qsizetype seenByEvent = -1;
    QMetaObject::invokeMethod(&o.view, [&] { seenByEvent = o.text().size(); }, Qt::QueuedConnection);
    ASSERT_TRUE(waitUntil([&] { return !o.out.isPending(); }));
    // Still -1 would mean the event had to wait for the whole text, and the full size would mean
    // the text went in at one go.
    EXPECT_GE(seenByEvent, 0);
    EXPECT_LT(seenByEvent, big.size());
    EXPECT_EQ(o.text(), big + "after\n");
    // Each text keeps its colour.
    const QTextBlock last = o.view.document()->lastBlock().previous();
    EXPECT_EQ(last.text(), "after");
    EXPECT_EQ(last.begin().fragment().charFormat().foreground().color(), Theme::accentRed());

    // Clearing drops what still waits.
    o.out.append(big, Theme::textPrimary());
    o.out.clear();
    EXPECT_FALSE(o.out.isPending());
    // Gives a piece that was already scheduled the chance to run; clear() must have made it do
    // nothing.
    drainMainQueue();
    EXPECT_TRUE(o.text().isEmpty());
}

TEST(TerminalOutput, LongLinesGoOnInNewBlocks)
{
    Output o(limits(1 << 24, 1000, 100));
    o.out.append(QString(30, 'a'), Theme::textPrimary());
    o.out.append(QString(250, 'b') + "\nshort\n" + QString(100, 'c'), Theme::textPrimary());
    ASSERT_TRUE(waitUntil([&] { return !o.out.isPending(); }));
    // The line already held 30 characters when the next text arrived.
    EXPECT_EQ(o.blockLengths(), (QList<qsizetype>{100, 100, 80, 5, 100}));
    EXPECT_EQ(o.text().remove('\n'), QString(30, 'a') + QString(250, 'b') + "short" + QString(100, 'c'));

    // A surrogate pair is never split, also where a piece or a line ends.
    Output emoji(limits(1 << 24, 7, 9));
    QString faces;
    for (int i = 0; i < 40; ++i)
        faces += QString::fromUcs4(U"\U0001F600");
    emoji.out.append(faces, Theme::textPrimary());
    ASSERT_TRUE(waitUntil([&] { return !emoji.out.isPending(); }));
    const QString shown = emoji.text();
    EXPECT_EQ(QString(shown).remove('\n'), faces);
    for (const QString &line : shown.split('\n'))
        EXPECT_TRUE(line.size() % 2 == 0 && !line.isEmpty()) << line.size();
}

TEST(TerminalOutput, ScrollBackKeepsTheNewestLinesAndSaysHowManyWent)
{
    const qint64 scrollback = 10000;
    Output o(limits(scrollback, 1000, 1000));
    // Each line is exactly 100 characters: five digits, a space, 93 dots and the line feed. The
    // scroll-back of 10000 therefore holds about 100 lines.
    auto line = [](int i) { return QString("%1 ").arg(i, 5, 10, QChar('0')) + QString(93, '.') + '\n'; };
    const QString noticeStart = "… ";
    auto check = [&](int appended) {
        SCOPED_TRACE(appended);
        const QStringList shown = o.text().split('\n', Qt::SkipEmptyParts);
        ASSERT_GE(shown.size(), 2);
        // The allowance of 200 leaves room for the notice, which comes on top of the kept text.
        EXPECT_LE(o.view.document()->characterCount(), scrollback + 200);
        EXPECT_EQ(shown.filter(noticeStart).size(), 1);
        const QString notice = shown.first();
        ASSERT_TRUE(notice.startsWith(noticeStart)) << notice.toStdString();
        // The notice counts every line that went; the rest are the newest, in order.
        const int dropped = notice.mid(2).section(' ', 0, 0).toInt();
        EXPECT_EQ(notice, QString("… %1 older lines dropped: the terminal keeps the newest 10000 characters").arg(dropped));
        // The notice takes one of the shown lines. If 200 of 300 lines went, 100 lines and the
        // notice remain: 200 + 101 - 1 = 300.
        EXPECT_EQ(dropped + shown.size() - 1, appended);
        // Lines are numbered from 0, so the first one kept carries the same number as the count of
        // dropped lines.
        for (int i = 1; i < shown.size(); ++i)
            EXPECT_EQ(shown.at(i) + '\n', line(dropped + i - 1));
        EXPECT_EQ(colourOf(*o.view.document(), noticeStart), Theme::textMuted());
    };
    int appended = 0;
    for (; appended < 300; ++appended)
        o.out.append(line(appended), Theme::textPrimary());
    // Checked with no wait: short texts go in at once when nothing else is pending.
    check(appended);
    // One large append, inserted in pieces, trims as it goes.
    QString more;
    for (int i = 0; i < 500; ++i)
        more += line(appended++);
    o.out.append(more, Theme::textPrimary());
    ASSERT_TRUE(waitUntil([&] { return !o.out.isPending(); }));
    check(appended);

    // After a clear the count starts again.
    o.out.clear();
    for (int i = 0; i < 150; ++i)
        o.out.append(line(i), Theme::textPrimary());
    // A count carried over from before the clear would be hundreds too high for 150 lines.
    check(150);
}

TEST(TerminalOutput, MegabyteOfCommandOutputIsCappedAndBounded)
{
    TerminalView::Settings s = testSettings();
    s.scrollbackChars = 100000;
    TerminalView t(nullptr, s);
    clearOutput(t);
    // Prints nearly two million characters, far more than the scroll-back set above.
    t.processCommand("shell seq 1 300000");
    // Both conditions are needed: the command can finish while its last pieces are still waiting
    // to be inserted.
    ASSERT_TRUE(waitUntil([&] { return t.runningCommands() == 0 && !t.outputPending(); }, 60000));
    const QString out = outputOf(t);
    EXPECT_LE(t.outputTextView()->document()->characterCount(), 100000 + 200);
    EXPECT_TRUE(out.startsWith("… ")) << out.left(100).toStdString();
    // Two separate limits show here: the notice at the top comes from the scroll-back, and this
    // last line from the cap on what one command may print.
    EXPECT_TRUE(out.endsWith("\n… (output truncated)\n")) << out.right(100).toStdString();
}
