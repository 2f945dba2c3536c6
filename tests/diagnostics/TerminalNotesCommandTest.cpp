/*
 * Checks the terminal's notes command from the request it sends to the text it prints. A test
 * loads a reply into FakeBackend, then hands runCommand() a line and a piece of the text that the
 * reply should produce, because the answer arrives after the command returns. The cases cover
 * limits, filters, compact rows, verbose boxes, a single note, JSON and odd replies. A reply has
 * to be set before the command that fetches it.
 */
#include "TerminalTestUtil.h"

#include "core/DeviceIdManager.h"
#include "research/ResearchTestUtil.h"
#include "support/FakeBackend.h"

#include <QJsonArray>
#include <QRegularExpression>

#include <memory>

using Theme = TerminalView::Theme;

namespace {

// Ids, titles and contents carry the number i from 1 upwards, so a test can tell which notes a
// limit let through.
QJsonArray notes(int n)
{
    QJsonArray a;
    for (int i = 1; i <= n; ++i)
        a.append(QJsonObject{{"id", QString("n%1").arg(i)}, {"title", QString("Note %1").arg(i)},
            {"content", QString("content %1").arg(i)}, {"created_at", "2026-03-01T10:20:30Z"}});
    return a;
}

} // namespace

TEST(TerminalNotesCommand, ListsWithLimitsTipsAndTheTokenWhileSignedIn)
{
    FakeBackend backend;
    TerminalView t(nullptr, testSettings());
    // The tip appears when fewer rows are shown than were found. The default limit is 10 and -a
    // stops at 100, so 120 notes still give the tip. A negative -n counts as 0.
    const struct {
        int notes;
        QString line;
        int rows;
        bool tip;
    } cases[] = {
        {3, "notes", 3, false},
        {15, "notes", 10, true},
        {15, "notes list -a", 15, false},
        {120, "notes -a", 100, true},
        {5, "notes -n 0", 0, true},
        {5, "notes -n -5", 0, true},
        {5, "notes -n 2", 2, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        backend.notesList(notes(c.notes));
        const QString out = runCommand(t, c.line, " (showing ");
        EXPECT_TRUE(out.startsWith("\n📝 VOICE NOTES\n" + terminalRule + "\nFetching notes...\n"));
        EXPECT_TRUE(out.contains(QString("\n📊 Found %1 notes (showing %2)\n\n").arg(c.notes).arg(c.rows)));
        // Row numbers have at least two digits and reach three at #100, hence the open upper
        // bound. The multiline option lets ^ match at each line, not just at the start of the
        // output.
        EXPECT_EQ(out.count(QRegularExpression("^#\\d{2,} Note", QRegularExpression::MultilineOption)), c.rows);
        EXPECT_EQ(out.contains("\n💡 Use '-a' to show all notes, '-v' for details\n"), c.tip);
    }
    // last() on an empty list is undefined, so the test stops here if no request was recorded.
    ASSERT_FALSE(backend.notesRequests().isEmpty());
    EXPECT_EQ(backend.notesRequests().last().path, "/notes/" + DeviceIdManager::shared().deviceId());
    EXPECT_TRUE(backend.notesRequests().last().header("Authorization").isEmpty());

    // Signing in adds the token to the request, but the path still names the device, not the
    // account. The sign-in is held by this object until the test ends.
    SignedIn account("local-7", "tok-notes");
    runCommand(t, "notes", "(showing");
    EXPECT_EQ(backend.notesRequests().last().header("Authorization"), "Bearer tok-notes");
    EXPECT_EQ(backend.notesRequests().last().path, "/notes/" + DeviceIdManager::shared().deviceId());
}

TEST(TerminalNotesCommand, CompactRowsCutTitlesAndPreviews)
{
    FakeBackend backend;
    TerminalView t(nullptr, testSettings());
    // 60 characters to a reader but 61 UTF-16 units, because the emoji takes two. It must pass the
    // 60 character preview limit uncut; one more "x" brings the dots.
    const QString sixty = QString(59, u'p') + "😀";
    const QString forty = QString(40, u't');
    // The fields fall back in different ways. A title that is not a string becomes "Untitled".
    // processed_note is used when content is missing, with line feeds turned into spaces, but
    // content that is present and empty still wins.
    backend.notesList(QJsonArray{
        QJsonObject{{"id", "a"}, {"title", forty}, {"content", sixty}, {"created_at", "2026-03-01T10:20:30Z"}},
        QJsonObject{{"id", "b"}, {"title", "Short"}, {"content", sixty + "x"}},
        QJsonObject{{"id", "c"}, {"title", 7}, {"processed_note", "line one\nline two\nline three"}},
        QJsonObject{{"id", "d"}, {"title", "Empty"}, {"content", ""}, {"processed_note", "never shown"}},
    });
    const QString out = runCommand(t, "notes", "(showing");
    // Titles are cut or padded to 30 characters so that the dates line up; a cut title gets no
    // dots. The date is the day part of created_at and is left out when there is none.
    EXPECT_TRUE(out.contains("#01 " + QString(30, u't') + " 2026-03-01\n    " + sixty + "\n")) << out.toStdString();
    EXPECT_TRUE(out.contains("#02 Short" + QString(25, u' ') + "\n    " + sixty + "...\n"));
    EXPECT_TRUE(out.contains("#03 Untitled" + QString(22, u' ') + "\n    line one line two line three\n"));
    EXPECT_TRUE(out.contains("#04 Empty" + QString(25, u' ') + "\n    \n"));
    EXPECT_FALSE(out.contains("never shown"));
    EXPECT_EQ(colourOf(t, "#01"), Theme::accentYellow());
    EXPECT_EQ(colourOf(t, "Short"), Theme::accentGreen());
    EXPECT_EQ(colourOf(t, " 2026-03-01"), Theme::textMuted());
    EXPECT_EQ(colourOf(t, "line one"), Theme::textSecondary());
}

TEST(TerminalNotesCommand, VerboseBoxes)
{
    FakeBackend backend;
    TerminalView t(nullptr, testSettings());
    // Two lines more than the ten that a box shows.
    QStringList twelve;
    for (int i = 1; i <= 12; ++i)
        twelve << QString("c%1").arg(i);
    const QString forty = QString(40, u't');
    // The second and third notes test missing and odd fields: an empty category still prints its
    // line, a number as category does not, and a note without an id has no bracket after its
    // number.
    backend.notesList(QJsonArray{
        QJsonObject{{"id", "abcde"}, {"title", forty}, {"category", "work"}, {"created_at", "2026-03-01T10:20:30.123Z"},
            {"raw_transcript", "um hello"}, {"content", twelve.join('\n')}},
        QJsonObject{{"id", "0123456789"}, {"category", ""}, {"content", "one"}},
        QJsonObject{{"category", 3}, {"content", ""}},
    });
    // Box 3 is the last one, so once its heading is there the earlier boxes have been printed too.
    const QString out = runCommand(t, "notes -v", "┌─ Note #3");
    EXPECT_TRUE(out.contains("\n📝 VOICE NOTES [verbose]\n"));
    // Dots follow the id even when it is shorter than the eight characters shown. The time stops
    // at the seconds, without ".123Z".
    EXPECT_TRUE(out.contains("┌─ Note #1 [abcde...]\n│ 📌 " + forty + "\n│ 🏷️  Category: work\n"
                             "│ 📅 2026-03-01T10:20:30\n│ 🎤 Raw transcript:\n│   \"um hello\"\n│ 📄 Content:\n"
                             "│   c1\n│   c2\n│   c3\n│   c4\n│   c5\n│   c6\n│   c7\n│   c8\n│   c9\n│   c10\n"
                             "│   ... (2 more lines)\n" + terminalBoxClosing))
        << out.toStdString();
    EXPECT_TRUE(out.contains("┌─ Note #2 [01234567...]\n│ 📌 Untitled\n│ 🏷️  Category: \n│ 📄 Content:\n│   one\n"));
    EXPECT_TRUE(out.contains("┌─ Note #3 \n│ 📌 Untitled\n│ 📄 Content:\n│   \n" + terminalBoxClosing));
    EXPECT_EQ(colourOf(t, "Category: work"), Theme::accentPurple());
    EXPECT_EQ(colourOf(t, "... (2 more lines)"), Theme::textMuted());
    EXPECT_EQ(colourOf(t, "[abcde...]"), Theme::textMuted());
}

TEST(TerminalNotesCommand, ShowFindsTheExactIdAfterTheFilter)
{
    FakeBackend backend;
    TerminalView t(nullptr, testSettings());
    backend.notesList(QJsonArray{
        QJsonObject{{"id", "Note-AbC"}, {"title", "Groceries"}, {"content", "milk\neggs"}, {"raw_transcript", "milk and eggs"},
            {"created_at", "2026-03-01T10:20:30.123Z"}, {"category", "home"}},
        QJsonObject{{"id", "plain"}, {"content", "no title here"}},
    });
    // The single note view prints created_at exactly as received and leaves out the category,
    // although this note has one.
    const QString detail = "\n📌 Groceries\n" + QString(41, QChar(0x2500)) + "\n📅 Created: 2026-03-01T10:20:30.123Z\n"
        "\n🎤 Original transcript:\n\"milk and eggs\"\n\n📄 Content:\nmilk\neggs\n";
    const struct {
        QString line;
        QString printed;
        bool listed;
    } cases[] = {
        {"notes show Note-AbC", detail, false},
        {"notes SHOW Note-AbC -j -n 0", detail, false},
        {"notes show note-abc", "Note not found: note-abc\n", false},
        {"notes show Note-Ab", "Note not found: Note-Ab\n", false},
        {"notes show Note-AbC --filter eggs", detail, false},
        {"notes show Note-AbC --filter title", "Note not found: Note-AbC\n", false},
        {"notes show plain --filter TITLE", "\n📌 Untitled\n", false},
        {"notes show", "Found 2 notes", true},
        {"notes whatever", "Found 2 notes", true},
        {"notes --filter untitled", "No notes found\n", false},
        {"notes --filter MILK", "Found 1 notes (showing 1)", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        const QString out = runCommand(t, c.line, c.printed);
        EXPECT_EQ(out.contains("(showing"), c.listed);
        EXPECT_FALSE(out.contains("🏷️"));
    }
    runCommand(t, "notes show Nope", "Note not found: ");
    EXPECT_EQ(colourOf(t, "Note not found: "), Theme::accentRed());
}

TEST(TerminalNotesCommand, ReplyVariants)
{
    FakeBackend backend;
    TerminalView t(nullptr, testSettings());
    const QString none = "No notes found\n💡 Create notes using voice commands in Notes mode\n";
    // What counts is whether the body is a JSON object, not the status: a 500 with an object reads
    // as having no notes, as do a wrong type under "notes" and elements that are not objects. A
    // bare null, an empty body or an HTML page is an invalid response. With no notes, -j prints
    // the same message instead of an array.
    const struct {
        FakeReply reply;
        QString line;
        QString printed;
        QColor colour;
    } cases[] = {
        {FakeReply::json({{"error", "boom"}}, 500), "notes", none, Theme::textMuted()},
        {FakeReply::json({}), "notes", none, Theme::textMuted()},
        {FakeReply::json({{"notes", "nope"}}), "notes -v", none, Theme::textMuted()},
        {FakeReply::json({{"notes", QJsonArray{1, 2}}}), "notes", none, Theme::textMuted()},
        {FakeReply::json({{"notes", QJsonArray{}}}), "notes -j", none, Theme::textMuted()},
        {FakeReply::text("null", 200, "application/json"), "notes", "❌ Invalid response from server\n", Theme::accentRed()},
        {FakeReply::text("", 200), "notes", "❌ Invalid response from server\n", Theme::accentRed()},
        {FakeBackend::htmlErrorPage(502), "notes show x", "❌ Invalid response from server\n", Theme::accentRed()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.printed.toStdString());
        backend.notesReply(c.reply);
        const QString out = runCommand(t, c.line, c.printed);
        // The first ten characters are enough to find the message, and trimming keeps the line end
        // out of the search.
        EXPECT_EQ(colourOf(t, c.printed.trimmed().left(10)), c.colour);
        EXPECT_FALSE(out.contains("Found"));
    }

    backend.notesList(notes(4));
    // The closing bracket on its own line marks the end of the array. The limit applies to JSON
    // too and takes the first two of the four notes.
    const QString out = runCommand(t, "notes -j -n 2", "\n]\n");
    EXPECT_FALSE(out.contains("Found"));
    EXPECT_TRUE(out.contains("\"content\" : \"content 2\""));
    EXPECT_FALSE(out.contains("content 3"));
    EXPECT_TRUE(out.contains("\"created_at\" : \"2026-03-01T10:20:30Z\""));
}
