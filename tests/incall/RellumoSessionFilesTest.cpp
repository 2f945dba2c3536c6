/*
 * Exercises the files window, the Drive picker and the session history of one RellumoView against
 * fake pickers, alerts and a fake backend. A local pick travels from a queued picker answer to the
 * session manager's list and from there to the window's rows and the view's label. For Drive and
 * history the reply is set first, then the window is opened, which sends the request, and the test
 * waits until the answer is on screen. History loads can overlap, so earlier ones are waited out
 * before the reply is changed. Static helpers that format sizes, icons and card texts are checked
 * in tables without a window.
 */
#include "core/Logger.h"
#include "core/UserDefaults.h"
#include "design/ElidingLabel.h"
#include "design/DesignColors.h"
#include "design/LoadFailureNotice.h"
#include "incall/RellumoAudioEngine.h"
#include "incall/RellumoBackendClient.h"
#include "incall/RellumoChatView.h"
#include "incall/RellumoSessionFiles.h"
#include "incall/RellumoSessionHistory.h"
#include "incall/RellumoSessionManager.h"
#include "incall/RellumoView.h"
#include "support/FakeAlerts.h"
#include "support/FakeAudioInputs.h"
#include "support/FakeBackend.h"
#include "support/FakeCompanionPanel.h"
#include "support/FakeFilePicker.h"
#include "support/FakeScheduler.h"
#include "support/FakeSystemAudioCapture.h"
#include "support/AccessibleTree.h"
#include "support/LayoutCheck.h"
#include "support/TestUtil.h"

#include <QAccessible>
#include <QDir>
#include <QGuiApplication>
#include <QJsonArray>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace {

// The fakes are members, so they exist before SetUp creates the view that uses them. The view is a
// pointer because it has to be created after the defaults are installed and destroyed before they
// are withdrawn.
class RellumoSessionFilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        UserDefaults::setStandard(&defaults);
        Logger::shared().clear();
        view = std::make_unique<RellumoView>(engine);
        view->setContextPanel(panel);
        // Runs the work the view queued while it was being built, so that a test begins with a
        // settled view.
        drainMainQueue();
    }
    void TearDown() override
    {
        // The view goes first, and what it left in the queue runs while the test's defaults are
        // still the standard ones.
        view.reset();
        drainMainQueue();
        UserDefaults::setStandard(nullptr);
    }
    // Creates a file of the given size in the temporary folder and returns its full path. The size
    // counts, because the rows show it: the default gives "10 bytes".
    QString file(const QString &name, int bytes = 10)
    {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(bytes, 'x'));
        return f.fileName();
    }
    RellumoSessionFiles &files() { return view->sessionFiles(); }
    RellumoSessionHistory &history() { return view->sessionHistory(); }
    // Opens the history on the backend's empty answer and waits until that load has ended, so an
    // answer changed afterwards is the next load's.
    void showEmptyHistory()
    {
        view->showSessionHistory();
        // The number of widgets alone would not do, since the list also holds a single widget
        // while a load is still out; the object name tells the finished empty list apart.
        ASSERT_TRUE(waitUntil([&] { return history().cards().size() == 1 && history().cards()[0]->objectName() == "history-empty"; }));
        // Both loads end: the view's own at its start and the one the window asked for. The first
        // answer alone shows the list; the other, still on its way, would land on a later window.
        ASSERT_TRUE(backend.peer().waitForExchangesUnder(2, QStringLiteral("/rellumo/sessions/")));
        // The exchanges have ended on the backend's side; the queue is run so that the view has
        // handled both answers too.
        drainMainQueue();
    }
    // The whole text of a row's label, also where the row shows it shortened.
    QString rowText(QWidget *row, const char *name)
    {
        // The row must contain a label of that name, as the pointer is used without a check.
        // QLabel::text() is not virtual, so the cast is needed to call the eliding label's own
        // text().
        QLabel *label = row->findChild<QLabel *>(name);
        auto *eliding = qobject_cast<ElidingLabel *>(label);
        return eliding ? eliding->text() : label->text();
    }
    // Opens the Drive picker against the given reply and waits until the request is answered.
    void openDrive(const FakeReply &reply)
    {
        // Opening the picker sends the request, so the reply has to be in place before that.
        backend.driveFilesReply(reply);
        // Some tests open the picker several times; counting from here waits for this opening's
        // request and not for an earlier one.
        const int before = backend.peer().requestCount("/drive/files");
        files().showDriveFilePicker();
        ASSERT_TRUE(backend.peer().waitForRequests(before + 1, "/drive/files"));
        // A request that has reached the backend is not yet an answer on screen. The wait ends
        // when there are rows, or when the status line says something other than that it is
        // loading.
        ASSERT_TRUE(waitUntil([&] {
            return !files().driveRows().isEmpty() ||
                   (files().driveStatusLabel() && !files().driveStatusLabel()->text().startsWith("Loading"));
        }));
    }

    UserDefaults defaults;
    QTemporaryDir dir;
    FakeScheduler clock;
    FakeBackend backend;
    FakeFilePicker picker;
    FakeAlerts alerts;
    FakeAudioInputs mics;
    FakeSystemAudioCapture system;
    std::shared_ptr<FakeCompanionPanel> panel = std::make_shared<FakeCompanionPanel>();
    std::shared_ptr<RellumoAudioEngine> engine = std::make_shared<RellumoAudioEngine>();
    std::unique_ptr<RellumoView> view;
};

// Follows the attached files from none to the limit of five, comparing the window's count with the
// view's label. That label is empty without files, gives the name of a single file and only a
// number for several.
TEST_F(RellumoSessionFilesTest, WindowTextsAndLocalPicks)
{
    view->openSessionFiles();
    EXPECT_EQ(files().sessionFilesWindow()->windowTitle(), "Session Files");
    EXPECT_EQ(files().filesCountLabel()->text(), "0/5 attached • 0 used for context");
    // The empty window still has one row, a plain label with the hint, which is why the cast to
    // QLabel holds here. One row alone therefore does not mean that one file is attached.
    ASSERT_EQ(files().fileRows().size(), 1);
    EXPECT_EQ(static_cast<QLabel *>(files().fileRows().first())->text(),
              "No files attached.\nAdd up to 5 files from Local or Drive.");
    EXPECT_EQ(view->attachedFilesLabel()->text(), "");

    // One file: the line names it; switching it off counts 0 used.
    picker.fileAnswers << QStringList{file("a|b.txt")};
    files().showLocalFilePicker();
    // The pick is completed on the scheduler, so the fake clock has to move before the file can
    // appear.
    clock.advance(0.1);
    ASSERT_TRUE(waitUntil([&] { return view->sessionManager().attachedFiles().size() == 1; }));
    EXPECT_EQ(picker.shown.last().request.title, "Attach local files");
    EXPECT_EQ(picker.shown.last().request.parent, files().sessionFilesWindow());
    EXPECT_EQ(view->attachedFilesLabel()->text(), "📎 Attached: a|b.txt (1 used)");
    EXPECT_EQ(rowText(files().fileRows().first(), "file-name"), "a|b.txt");
    EXPECT_EQ(rowText(files().fileRows().first(), "file-size"), "10 bytes · Local");
    // Switching a file off keeps it attached: the count stays at 1 and only the number used drops
    // to 0.
    files().fileUseToggled(view->sessionManager().attachedFiles().first().id, false);
    EXPECT_EQ(view->attachedFilesLabel()->text(), "📎 Attached: a|b.txt (0 used)");
    EXPECT_EQ(files().filesCountLabel()->text(), "1/5 attached • 0 used for context");

    // 7 chosen with 3 attached: 2 added.
    picker.fileAnswers << QStringList{file("b.txt"), file("c.txt")};
    files().showLocalFilePicker();
    clock.advance(0.1);
    ASSERT_TRUE(waitUntil([&] { return view->sessionManager().attachedFiles().size() == 3; }));
    QStringList seven;
    for (int i = 0; i < 7; ++i)
        seven << file(QString("n%1.md").arg(i));
    picker.fileAnswers << seven;
    files().showLocalFilePicker();
    clock.advance(0.1);
    ASSERT_TRUE(waitUntil([&] { return view->sessionManager().attachedFiles().size() == 5; }));
    drainMainQueue();
    // Three files plus seven would make ten. The chosen ones are taken in order until five are
    // attached, so n0.md and n1.md get in and the other five are dropped.
    EXPECT_EQ(view->sessionManager().attachedFiles().last().name, "n1.md");
    // Four and not five, because the first file was switched off above and stays so while others
    // are added.
    EXPECT_EQ(view->attachedFilesLabel()->text(), "📎 Attached: 5 files (4 used)");
    EXPECT_EQ(files().fileRows().size(), 5);

    // Cancel changes nothing.
    files().showLocalFilePicker();
    // No answer is queued this time, which stands for a cancelled dialog. Clock and queue still
    // run, so a file attached late would be noticed.
    clock.advance(0.1);
    drainMainQueue();
    EXPECT_EQ(view->sessionManager().attachedFiles().size(), 5);
}

// A local file's id is its path, so the same file added twice gives two entries with one id. Both
// are kept, and an action on that id changes only the first match. Once the switched-off first
// entry is removed, the one that remains is still in use.
TEST_F(RellumoSessionFilesTest, TheSameFileTwiceActsOnTheFirstRow)
{
    const QString path = file("same.txt");
    view->sessionManager().addLocalFiles({QUrl::fromLocalFile(path), QUrl::fromLocalFile(path)});
    files().fileUseToggled(path, false);
    EXPECT_FALSE(view->sessionManager().attachedFiles()[0].useForContext);
    EXPECT_TRUE(view->sessionManager().attachedFiles()[1].useForContext);
    files().removeFileClicked(path);
    ASSERT_EQ(view->sessionManager().attachedFiles().size(), 1);
    EXPECT_TRUE(view->sessionManager().attachedFiles()[0].useForContext);
}

// Text that is not a number counts as 0 bytes. Units step by 1000, not 1024: 999 stays in bytes,
// 1500 becomes 1.5 kB and 2000000 becomes 2.0 MB. Icon types are compared with their case, so
// "Application/PDF" gets the general icon and not the one for PDF.
TEST_F(RellumoSessionFilesTest, SizeAndIconTables)
{
    struct Size {
        const char *text;
        qint64 bytes;
        const char *shown;
    } sizes[] = {{"abc", 0, "0 bytes"}, {"1500", 1500, "1.5 kB"}, {"2000000", 2000000, "2.0 MB"}, {"999", 999, "999 bytes"}};
    for (const Size &s : sizes) {
        EXPECT_EQ(RellumoSessionFiles::sizeFromText(s.text), s.bytes) << s.text;
        EXPECT_EQ(RellumoSessionFiles::fileSizeText(s.bytes), s.shown) << s.text;
    }
    struct Icon {
        const char *mime;
        const char *icon;
    } icons[] = {{"application/vnd.google-apps.spreadsheet", "📊"},
                 {"application/vnd.google-apps.document", "📄"},
                 {"application/vnd.google-apps.presentation", "📽"},
                 {"application/pdf", "📕"},
                 {"image/png", "🖼"},
                 {"Application/PDF", "📁"},
                 {"text/plain", "📁"},
                 {"", "📁"}};
    for (const Icon &i : icons)
        EXPECT_EQ(RellumoSessionFiles::driveIcon(i.mime), QString::fromUtf8(i.icon)) << i.mime;
}

// Each kind of unusable answer has its own text. A refusal shows the backend's error, or "Unknown
// error" if it gave none; success without a file list means an empty Drive; valid JSON that is not
// an object is invalid; and an empty body counts as no response.
TEST_F(RellumoSessionFilesTest, DrivePickerOutcomes)
{
    struct Case {
        FakeReply reply;
        const char *text;
    } cases[] = {
        {FakeReply::json({{"success", false}}), "Error: Unknown error\nEnable Drive access in Settings."},
        {FakeReply::json({{"success", false}, {"error", "not linked"}}), "Error: not linked\nEnable Drive access in Settings."},
        {FakeReply::json({{"success", true}}), "No files found in your Drive."},
        {FakeReply::text("[1,2]", 200, "application/json"), "Invalid response."},
        {FakeReply::text("", 200, "application/json"), "No response from server."},
    };
    for (const Case &c : cases) {
        openDrive(c.reply);
        EXPECT_EQ(files().driveStatusLabel()->text(), c.text);
    }
    // Looks at the request behind the last case: it must carry the limit and the device id, while
    // the log may not show that id.
    const CapturedRequest request = backend.peer().requests("/drive/files").last();
    EXPECT_TRUE(request.target.endsWith("&limit=30"));
    EXPECT_TRUE(request.query.queryItemValue("device_user_id").startsWith("device_"));
    for (const LogEntry &e : Logger::shared().getEntries())
        EXPECT_FALSE(e.message.contains("device_")) << e.message.toStdString();
}

// The second entry lacks a name and a size, the third has a size that is no number. A missing size
// is shown as nothing, an unreadable one as "0 bytes".
TEST_F(RellumoSessionFilesTest, DriveRowsAttachAndTheLimit)
{
    const QJsonArray entries{
        QJsonObject{{"id", "d1"}, {"name", "Plan"}, {"mimeType", "application/vnd.google-apps.document"}, {"size", "1500"}},
        QJsonObject{{"id", "d2"}, {"mimeType", "application/pdf"}},
        QJsonObject{{"id", "d3"}, {"name", "Raw"}, {"size", "abc"}}};
    openDrive(FakeReply::json({{"success", true}, {"files", entries}}));
    const QList<QWidget *> rows = files().driveRows();
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rowText(rows[0], "drive-icon"), "📄");
    EXPECT_EQ(rowText(rows[0], "drive-size"), "1.5 kB");
    EXPECT_EQ(rowText(rows[1], "drive-name"), "Untitled");
    EXPECT_EQ(rowText(rows[1], "drive-size"), "");
    EXPECT_EQ(rowText(rows[2], "drive-size"), "0 bytes");
    EXPECT_EQ(files().drivePickerWindow()->findChild<QLabel *>("drive-footer")->text(), "3 files · Click to attach");

    // A successful pick does four things: it attaches the file under its Drive id, remembers the
    // type by that id, reports the name in the status line and closes the picker.
    files().driveFileSelected("d1", "Plan", "1500", "application/vnd.google-apps.document");
    EXPECT_EQ(view->sessionManager().attachedFiles().last().driveFileId, std::optional<QString>("d1"));
    EXPECT_EQ(view->sessionManager().fileMimeTypes().value("d1"), "application/vnd.google-apps.document");
    EXPECT_EQ(view->statusText(), "📎 Attached: Plan");
    EXPECT_FALSE(files().drivePickerWindow());

    // One file is attached already, so these four fill the list to its limit of five.
    for (int i = 0; i < 4; ++i)
        view->sessionManager().addDriveFile(QString("x%1").arg(i), "x", 1, "");
    openDrive(FakeReply::json({{"success", true}, {"files", entries}}));
    files().driveFileSelected("d2", "Untitled", "", "application/pdf");
    // A refused pick leaves the list as it was and the picker open, with the reason in red in the
    // view's status line.
    EXPECT_EQ(view->statusText(), "Maximum 5 files");
    EXPECT_EQ(view->statusColor(), RLTheme::accentRed());
    EXPECT_TRUE(files().drivePickerWindow());
    EXPECT_EQ(view->sessionManager().attachedFiles().size(), 5);
}

// The title falls back in steps: its own text, then the contact's name, then the number of
// segments (2 + 1 = 3), then a fixed text. Blank titles and instructions left in brackets, such as
// "<max 6 words>", count as missing, and so do summaries like "about 18 words". A contact with
// only an address does not give a title.
TEST(RellumoSessionHistoryCard, Texts)
{
    struct Case {
        QJsonObject session;
        const char *title;
        const char *contact;
        const char *metaStart;
        const char *summary;
    } cases[] = {
        {{{"title", "<max 6 words>"}, {"contactName", "Ann"}}, "Session with Ann", "Ann", "🕒   •  —", ""},
        {{{"title", "  "}, {"systemAudioCount", 2}, {"microphoneCount", 1}}, "Live Session (3 segments)",
         "No contact selected", "🕒   •  —", ""},
        {{{"title", "[your title]"}}, "Rellumo Session", "No contact selected", "🕒 ", ""},
        {{{"title", "  Q3 review  "}, {"contactName", "Ann"}, {"contactEmail", "ann@x.com"},
          {"summary", " Went well. "}, {"totalDurationMs", 61500}},
         "Q3 review", "Ann  <ann@x.com>", "🕒   •  61s", "Went well."},
        {{{"contactEmail", "bo@x.com"}, {"summary", "about 18 words"}, {"totalDurationMs", 999}}, "Rellumo Session",
         "bo@x.com", "🕒   •  —", ""},
        {{{"summary", "[your summary]"}, {"totalDurationMs", 3600000}, {"startTime", "2026-01-05T09:00:00.500Z"}},
         "Rellumo Session", "No contact selected", "🕒   •  3600s", ""},
    };
    // Durations are cut to whole seconds: 61500 ms gives 61s, while 999 ms gives none and shows a
    // dash. In the last case the start time has fractions of a second, and the place of the date
    // stays blank.
    for (const Case &c : cases) {
        EXPECT_EQ(RellumoSessionHistory::cardTitle(c.session), c.title);
        EXPECT_EQ(RellumoSessionHistory::contactLine(c.session), c.contact);
        EXPECT_TRUE(RellumoSessionHistory::metaLine(c.session).startsWith(c.metaStart))
            << RellumoSessionHistory::metaLine(c.session).toStdString();
        EXPECT_EQ(RellumoSessionHistory::shownSummary(c.session), c.summary);
    }
    // With a start time in whole seconds the date is filled in. Only its presence is checked, not
    // its wording; the rest of the line is compared exactly, with a dash for the missing duration.
    const QString dated = RellumoSessionHistory::metaLine({{"startTime", "2026-01-05T09:00:00Z"}, {"transcriptCount", 4},
                                                            {"systemAudioCount", 3}, {"microphoneCount", 1}});
    EXPECT_FALSE(dated.startsWith("🕒   •"));
    EXPECT_TRUE(dated.endsWith("  •  —  •  4 seg  •  🖥 3  🎙 1")) << dated.toStdString();
}

// Both windows go through the same checks, so the table holds functions that open a window and
// return it; each is opened only when its turn comes.
TEST_F(RellumoSessionFilesTest, FilesAndHistoryWindowsOpenCentredOnTheScreen)
{
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const std::pair<const char *, std::function<QWidget *()>> windows[] = {
        {"files", [&] { view->openSessionFiles(); return files().sessionFilesWindow(); }},
        {"history", [&] { view->showSessionHistory(); return history().window(); }},
    };
    for (const auto &[name, open] : windows) {
        SCOPED_TRACE(name);
        QWidget *w = open();
        ASSERT_TRUE(w);
        // Up to two pixels are allowed, because the centre of a window or screen with an even
        // width or height is rounded.
        EXPECT_LE((w->geometry().center() - area.center()).manhattanLength(), 2);
        EXPECT_EQ(LayoutCheck::offScreen(w, {area, {}}), QStringList());
    }
    // The history's fetch is answered before the window goes.
    ASSERT_TRUE(waitUntil([&] { return history().cards().size() == 1; }));
}

// The blocks share one view and build on each other, from empty windows to full ones. The long
// names and texts are there to push rows and labels past their width, where overlaps and cut text
// would show.
TEST_F(RellumoSessionFilesTest, FilesDriveAndHistoryWindowsAreLaidOutEmptyAndFull)
{
    const QString longName = "Quarterly business review with the regional sales leadership team - final draft v12 (2).pdf";
    // The ASSERT leaves only the lambda, so after a missing window the following blocks still run.
    auto expectLaidOut = [](QWidget *w) {
        ASSERT_TRUE(w);
        const QStringList faults = LayoutCheck::faults(w);
        EXPECT_TRUE(faults.isEmpty()) << faults.join('\n').toStdString();
    };
    {
        SCOPED_TRACE("files, empty");
        view->openSessionFiles();
        drainMainQueue();
        expectLaidOut(files().sessionFilesWindow());
    }
    {
        SCOPED_TRACE("files, full with long names");
        view->sessionManager().addLocalFiles({QUrl::fromLocalFile(file(longName, 120000)),
                                              QUrl::fromLocalFile(file("a.txt"))});
        view->sessionManager().addDriveFile("d1", longName, 2500000, "application/vnd.google-apps.document");
        view->sessionManager().addDriveFile("d2", "Roadmap", 2500, "application/pdf");
        // With the two local files and two Drive files before it, this fills the list to five. Its
        // name has no spaces, so it cannot be broken into lines at a word.
        view->sessionManager().addDriveFile("d3", QString(120, QChar('w')), 25, "");
        view->openSessionFiles();
        drainMainQueue();
        expectLaidOut(files().sessionFilesWindow());
    }
    {
        SCOPED_TRACE("drive, failure");
        openDrive(FakeReply::json({{"success", false}, {"error", "The Google account linked to this device no longer grants "
                                                                  "access to Drive; sign in again in Settings"}}));
        drainMainQueue();
        expectLaidOut(files().drivePickerWindow());
    }
    {
        SCOPED_TRACE("drive, long names");
        QJsonArray entries;
        for (int i = 0; i < 12; ++i)
            entries << QJsonObject{{"id", QString("x%1").arg(i)}, {"name", QString("%1 %2").arg(longName).arg(i)},
                                   {"mimeType", "application/vnd.google-apps.spreadsheet"}, {"size", "48000000"}};
        openDrive(FakeReply::json({{"success", true}, {"files", entries}}));
        drainMainQueue();
        expectLaidOut(files().drivePickerWindow());
    }
    {
        SCOPED_TRACE("history, empty");
        // A fatal failure inside the helper returns only from the helper; the macro makes it end
        // this test as well.
        ASSERT_NO_FATAL_FAILURE(showEmptyHistory());
        expectLaidOut(history().window());
    }
    {
        SCOPED_TRACE("history, long titles");
        const QString longSummary = "We walked through the whole pricing proposal line by line, agreed on the discount "
                                    "for the second year, and the customer asked for a written follow-up with the legal "
                                    "terms, the rollout plan for all three regions and a named contact for support.";
        QJsonArray sessions{
            QJsonObject{{"id", "s1"}, {"title", "Pricing negotiation with the procurement department of Konstantinopoulou Holdings"},
                        {"contactName", "Alexandra Konstantinopoulou-Wolfeschlegelsteinhausenbergerdorff"},
                        {"contactEmail", "alexandra.konstantinopoulou@procurement.konstantinopoulou-holdings.example.com"},
                        {"summary", longSummary}, {"startTime", "2026-01-05T09:00:00Z"}, {"totalDurationMs", 3600000},
                        {"transcriptCount", 1200}, {"systemAudioCount", 700}, {"microphoneCount", 500},
                        {"postSessionReport", QJsonObject{{"summary", "x"}}}},
            QJsonObject{{"id", "s2"}, {"title", QString(90, QChar('T'))}}};
        backend.rellumoHistoryReply(FakeReply::json({{"sessions", sessions}}));
        view->showSessionHistory();
        // Two sessions and the footer make three widgets.
        ASSERT_TRUE(waitUntil([&] { return history().cards().size() == 3; }));
        drainMainQueue();
        expectLaidOut(history().window());
    }
}

// Lists three sessions with different fields filled in. The button to email a report depends on
// the postSessionReport key being there: the first session has it with a null value and gets the
// button, the second lacks it and does not.
TEST_F(RellumoSessionFilesTest, HistoryWindowCardsAndReportButton)
{
    ASSERT_NO_FATAL_FAILURE(showEmptyHistory());
    QJsonArray sessions{QJsonObject{{"id", "s1"}, {"title", "Pricing call"}, {"postSessionReport", QJsonValue::Null}},
                        QJsonObject{{"id", "s2"}, {"contactName", "<b>Ann</b>"}},
                        QJsonObject{{"id", "s3"}, {"summary", "Short and sweet: agreed on the Q3 plan and a follow-up call."},
                                    {"startTime", "2026-01-05T09:00:00Z"}, {"totalDurationMs", 61500},
                                    {"transcriptCount", 12}, {"systemAudioCount", 7}, {"microphoneCount", 5}}};
    backend.rellumoHistoryReply(FakeReply::json({{"sessions", sessions}}));
    view->showSessionHistory();
    // Three session cards and the footer below them.
    ASSERT_TRUE(waitUntil([&] { return history().cards().size() == 4; }));
    EXPECT_EQ(history().cards()[3]->objectName(), "history-footer");
    // The button's object name is "email_" followed by the session id, the same form that
    // emailSessionReport takes apart.
    EXPECT_TRUE(history().cards()[0]->findChild<QPushButton *>("email_s1"));
    EXPECT_FALSE(history().cards()[1]->findChild<QPushButton *>());
    auto *title = history().cards()[1]->findChild<ElidingLabel *>("card-title");
    ASSERT_TRUE(title);
    // The contact's name comes from the backend and may contain markup. It has to appear letter
    // for letter, so the label must be set to plain text and not left to detect a format.
    EXPECT_EQ(title->text(), "Session with <b>Ann</b>");
    EXPECT_EQ(title->textFormat(), Qt::PlainText);

    drainMainQueue();
    EXPECT_TRUE(history().cards()[0]->isVisible());
    // The picture is written only if the variable names a folder that exists or can be created;
    // otherwise the test ends with its checks.
    const QString dir = qEnvironmentVariable("QUOVELL_SCREENSHOT_DIR");
    if (!dir.isEmpty() && QDir().mkpath(dir))
        history().window()->grab().save(dir + "/rellumo-history.png");
}

// The history never stays on "Loading sessions…": a backend that does not answer in time, or
// answers without a list of sessions, is told in the list, with a Retry that asks again.
TEST_F(RellumoSessionFilesTest, HistoryThatCannotBeLoadedSaysWhyAndRetries)
{
    ASSERT_NO_FATAL_FAILURE(showEmptyHistory());
    const QString path = "/rellumo/sessions/" + RellumoBackendClient::pathSegment(view->sessionManager().deviceId());
    // Gives the list as object names, which tell at once whether it shows cards, a footer, the
    // empty text or a failure.
    const auto names = [&] {
        QStringList out;
        for (QWidget *w : history().cards())
            out << w->objectName();
        return out;
    };
    // The view's own load at its start may still be answering: every load so far ends first, so
    // that no earlier answer fills the windows below.
    ASSERT_TRUE(waitUntil([&] {
        return backend.peer().endedExchangesUnder("/rellumo/sessions/") >= backend.peer().requestCount(path);
    }));
    drainMainQueue();
    struct Case {
        const char *name;
        FakeReply reply;
        QString reason;
    };
    // Two answers without usable sessions, an HTTP error and a backend that never replies, written
    // as a negative delay. The last reason ends in an open bracket because what follows depends on
    // the network error.
    const Case cases[] = {
        {"no list", FakeReply::json({{"success", true}}), "the backend's answer held no list of sessions"},
        {"a list of other things", FakeReply::json({{"sessions", QJsonArray{1, 2}}}),
            "the backend's answer held no list of sessions"},
        {"an error page", FakeBackend::htmlErrorPage(503), "the backend answered HTTP 503"},
        {"no answer", FakeReply::json({{"sessions", QJsonArray{}}}).withDelay(-1), "the backend could not be reached ("},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        backend.rellumoHistoryReply(c.reply);
        // Counted before the window opens, so that asked + 1 is this load and asked + 2 the one
        // started by Retry.
        const int asked = backend.peer().requestCount(path);
        view->showSessionHistory();
        ASSERT_TRUE(backend.peer().waitForRequests(asked + 1, path));
        if (c.reply.delay < 0) {
            // While the answer is out the list holds a single widget, and the wait goes on until
            // the clock is moved.
            EXPECT_EQ(history().cards().size(), 1);
            // The wait is bounded: its time passes, and the list says so.
            ASSERT_TRUE(clock.advanceOnceStarted(RellumoSessionManager::historyTimeout));
        }
        LoadFailureNotice *notice = nullptr;
        // The list is read again on every try, because its widgets change when the load ends. The
        // cast gives null for anything but a failure notice, so the loading text does not satisfy
        // the wait.
        ASSERT_TRUE(waitUntil([&] {
            const QList<QWidget *> shown = history().cards();
            notice = shown.size() == 1 ? qobject_cast<LoadFailureNotice *>(shown[0]) : nullptr;
            return notice != nullptr;
        })) << "still: " << names().join(',').toStdString();
        // Only the beginning is compared, since the reason for an unreachable backend goes on with
        // details that are not fixed.
        EXPECT_TRUE(notice->text().startsWith("⚠️ Couldn't load sessions: " + c.reason)) << notice->text().toStdString();
        EXPECT_EQ(notice->retryButton->text(), "Retry");
        EXPECT_TRUE(notice->retryButton->isEnabled());

        // Retry asks again, and what the backend then gives is listed.
        backend.rellumoHistoryReply(FakeReply::json({{"sessions", QJsonArray{}}}));
        // The click is handled at once, so the changed button text can be checked before the
        // backend has answered.
        notice->retryButton->click();
        EXPECT_EQ(notice->retryButton->text(), "Retrying…");
        ASSERT_TRUE(backend.peer().waitForRequests(asked + 2, path));
        // The round ends with an empty list, which the next case needs: with sessions kept from
        // before, its failure would be shown above their cards and not as the only widget.
        ASSERT_TRUE(waitUntil([&] { return names() == QStringList{"history-empty"}; })) << names().join(',').toStdString();
    }

    // Sessions kept from an earlier load stay listed under a note that they could not be refreshed.
    backend.rellumoHistoryReply(FakeReply::json({{"sessions", QJsonArray{QJsonObject{{"id", "s1"}, {"title", "Call"}}}}}));
    view->showSessionHistory();
    ASSERT_TRUE(waitUntil([&] { return names() == QStringList{"session-card", "history-footer"}; }));
    drainMainQueue();
    // This answer is a failure as well, but now a session is kept from the load before, so the
    // notice is placed on top and the card and footer stay.
    backend.rellumoHistoryReply(FakeReply::json({{"success", false}}));
    view->showSessionHistory();
    ASSERT_TRUE(waitUntil([&] { return names() == QStringList{"history-failure", "session-card", "history-footer"}; }))
        << names().join(',').toStdString();
    auto *stale = qobject_cast<LoadFailureNotice *>(history().cards()[0]);
    ASSERT_TRUE(stale);
    EXPECT_EQ(stale->text(), "⚠️ Showing saved sessions: couldn't refresh (the backend's answer held no list of sessions)");
}

// The flag in the body decides, not the HTTP status: success true counts as sent even with status
// 500. After a refusal the button gets its first title back and can be pressed again, and an alert
// gives the reason.
TEST_F(RellumoSessionFilesTest, ReportReplies)
{
    struct Case {
        FakeReply reply;
        const char *title;
        const char *alert; // empty: none
    } cases[] = {
        {FakeReply::json({{"success", false}}), "📧 Email Report", "Unknown error"},
        {FakeReply::json({{"success", false}, {"error", "no report yet"}}), "📧 Email Report", "no report yet"},
        {FakeReply::json({{"success", true}}, 500), "✅ Sent", ""},
    };
    for (const Case &c : cases) {
        // Alerts of the previous case would otherwise be counted again.
        alerts.shown.clear();
        backend.rellumoDeliverReply(c.reply);
        QPushButton button;
        history().emailSessionReport("email_a/b", &button);
        // Set before the reply arrives, so a second press is not possible while the request is
        // out.
        EXPECT_EQ(button.text(), "Sending...");
        EXPECT_FALSE(button.isEnabled());
        // The button is a local variable, so the wait also keeps it alive until the reply has been
        // applied to it.
        ASSERT_TRUE(waitUntil([&] { return button.isEnabled(); }));
        EXPECT_EQ(button.text(), c.title);
        // Looks at the first character: the empty text in the table means that no alert is
        // expected.
        if (*c.alert) {
            ASSERT_EQ(alerts.shown.size(), 1);
            EXPECT_EQ(alerts.shown.first().title, "Email Failed");
            EXPECT_EQ(alerts.shown.first().text, c.alert);
        } else {
            EXPECT_TRUE(alerts.shown.isEmpty());
        }
    }
    const CapturedRequest sent = backend.requestsUnder("/rellumo/session/").last();
    // The id "a/b" is what is left of the button's name after "email_". Its slash is escaped, so
    // that it stays a single part of the path.
    EXPECT_EQ(sent.target, "/rellumo/session/a%2Fb/deliver");
    EXPECT_EQ(sent.json()["channel"], "email");
    EXPECT_TRUE(sent.json()["device_user_id"].toString().startsWith("device_"));
    history().emailSessionReport("s1", nullptr); // no "email_" prefix: nothing
}

TEST_F(RellumoSessionFilesTest, RestoreReattachesOnlyRecordedLocalFiles)
{
    const QString kept = file("kept.txt", 7);
    const QString missing = dir.filePath("missing.txt");
    const QString foreign = file("foreign.txt");
    // The local paths are stored under the session's id, so the id here has to be the one loaded
    // below.
    RellumoSessionFiles::recordLocalPaths("s9", {RLAttachedFile{kept, "kept.txt", QUrl::fromLocalFile(kept), 7},
                                                 RLAttachedFile{missing, "missing.txt", QUrl::fromLocalFile(missing), 1}});
    const QJsonArray attached{
        QJsonObject{{"id", kept}, {"name", "kept.txt"}, {"source", "local"}, {"useForContext", false}},
        QJsonObject{{"id", missing}, {"name", "missing.txt"}, {"source", "local"}},
        QJsonObject{{"id", foreign}, {"name", "foreign.txt"}},
        QJsonObject{{"id", "d1"}, {"name", "A"}, {"source", "drive"}, {"size", 5}},
        QJsonObject{{"id", "d2"}, {"name", "B"}, {"source", "drive"}, {"driveFileId", "g2"}},
        QJsonObject{{"id", "d3"}, {"source", "drive"}}};
    backend.rellumoSessionReply(FakeReply::json(
        {{"session", QJsonObject{{"useCase", "meeting"}, {"contactEmail", "ann@x.com"}, {"attachedFiles", attached},
                                 {"feedbackSnapshot", QJsonObject{{"feedbackSummary", "Good"}}}}}}));
    backend.rellumoTranscriptsReply(FakeReply::json({{"transcripts", QJsonArray{QJsonObject{{"text", "hi"}}}}}));
    // An older message is put in first to show that loading empties the chat at once, before the
    // backend has answered.
    view->chatView()->addMessage({"old", QDateTime::currentDateTime(), "old", RLAudioChannel::system, "", 1, false});
    history().loadSession("s9");
    EXPECT_EQ(view->statusText(), "Loading session...");
    EXPECT_TRUE(view->chatView()->messages().isEmpty());
    ASSERT_TRUE(waitUntil([&] { return view->statusText() == "Session loaded (1 segments)" ||
                                       view->statusText().startsWith("Session loaded —"); }));
    // The transcript is waited for separately, as the status text alone does not show that the
    // chat has been filled.
    ASSERT_TRUE(waitUntil([&] { return view->chatView()->messages().size() == 1; }));
    const auto &files = view->sessionManager().attachedFiles();
    ASSERT_EQ(files.size(), 4);
    EXPECT_EQ(files[0].id, kept);
    // The stored choice is kept: this file was recorded as not used for context and comes back
    // that way.
    EXPECT_FALSE(files[0].useForContext);
    // Without a driveFileId the entry's own id is used, here d1; the next entry has one, g2, and
    // that takes precedence. The last has no name and is listed as "Unknown".
    EXPECT_EQ(files[1].driveFileId, std::optional<QString>("d1"));
    EXPECT_EQ(files[2].driveFileId, std::optional<QString>("g2"));
    EXPECT_EQ(files[3].name, "Unknown");
    EXPECT_EQ(view->rellumoUseCase(), RLRellumoUseCase::meeting);
    EXPECT_EQ(view->modeSelectorButton()->text(), "📝 Meeting");
    // The session holds an address but no contact name, so the address appears in both places.
    EXPECT_TRUE(panel->calls.contains("selectContact:ann@x.com:ann@x.com"));
    ASSERT_FALSE(panel->liveContext.isEmpty());
    EXPECT_EQ(panel->liveContext.last()["feedbackSummary"], "Good");
    EXPECT_EQ(backend.rellumoUpdates().size(), 0); // restoring writes nothing
    EXPECT_EQ(backend.requestsUnder("/rellumo/session/").first().target, "/rellumo/session/s9");
}

// The answer arrives and is valid JSON but holds no session object, which has to end in the same
// visible failure as any other load that brings nothing.
TEST_F(RellumoSessionFilesTest, FailedRestoreIsShownInRed)
{
    backend.rellumoSessionReply(FakeReply::json({{"other", 1}}));
    history().loadSession("s1");
    ASSERT_TRUE(waitUntil([&] { return view->statusText() == "Failed to load session"; }));
    EXPECT_EQ(view->statusColor(), RLTheme::accentRed());
}

// Both windows are drawn into images on every run; only saving them depends on the variable. The
// files window is captured before the picker is opened.
TEST_F(RellumoSessionFilesTest, FilesWindowAndDrivePickerPictures)
{
    const QString out = qEnvironmentVariable("QUOVELL_SCREENSHOT_DIR");
    view->sessionManager().addLocalFiles({QUrl::fromLocalFile(file("Q3 plan.pdf", 120000))});
    view->sessionManager().addDriveFile("d1", "Roadmap", 2500000, "application/vnd.google-apps.document");
    view->openSessionFiles();
    drainMainQueue();
    EXPECT_EQ(files().fileRows().size(), 2);
    const QImage filesImage = files().sessionFilesWindow()->grab().toImage();
    openDrive(FakeReply::json(
        {{"success", true},
         {"files", QJsonArray{QJsonObject{{"id", "a"}, {"name", "Budget 2026"}, {"mimeType", "application/vnd.google-apps.spreadsheet"}, {"size", "48000"}},
                              QJsonObject{{"id", "b"}, {"name", "Kick-off deck"}, {"mimeType", "application/vnd.google-apps.presentation"}},
                              QJsonObject{{"id", "c"}, {"name", "Contract.pdf"}, {"mimeType", "application/pdf"}, {"size", "1200000"}}}}}));
    drainMainQueue();
    const QImage driveImage = files().drivePickerWindow()->grab().toImage();
    if (!out.isEmpty() && QDir().mkpath(out)) {
        filesImage.save(out + "/rellumo-files.png");
        driveImage.save(out + "/rellumo-drive.png");
    }
}

} // namespace

// The Session Files window as a screen reader reads it: each file's "use for context" box is named
// by the file, its state the box's, and its "✕" by the file it removes; no control goes unnamed and
// no two share a name.
TEST_F(RellumoSessionFilesTest, EachFilesBoxAndRemoveAreNamedByTheFile)
{
    view->openSessionFiles();
    // The first name is long enough to be shortened in its row, while the accessible name has to
    // remain complete.
    picker.fileAnswers << QStringList{file("quarterly report, final version with the appendices.pdf"), file("notes.md")};
    files().showLocalFilePicker();
    clock.advance(0.1);
    ASSERT_TRUE(waitUntil([&] { return view->sessionManager().attachedFiles().size() == 2; }));
    drainMainQueue();
    QWidget *window = files().sessionFilesWindow();
    ASSERT_TRUE(window);
    const QList<AccessibleTree::Control> controls = AccessibleTree::controls(window);
    EXPECT_TRUE(AccessibleTree::unnamed(controls).isEmpty()) << AccessibleTree::unnamed(controls).join('\n').toStdString();
    EXPECT_TRUE(AccessibleTree::sharedNames(controls).isEmpty()) << AccessibleTree::sharedNames(controls).join('\n').toStdString();
    EXPECT_TRUE(AccessibleTree::cutNames(window).isEmpty()) << AccessibleTree::cutNames(window).join('\n').toStdString();
    // Holds pointers into the list above, so that list must neither change nor go away while the
    // map is in use.
    QHash<QString, const AccessibleTree::Control *> byName;
    for (const AccessibleTree::Control &c : controls)
        byName.insert(c.name, &c);
    for (const char *name : {"quarterly report, final version with the appendices.pdf", "notes.md"}) {
        SCOPED_TRACE(name);
        const AccessibleTree::Control *box = byName.value(QString::fromUtf8(name));
        ASSERT_TRUE(box);
        EXPECT_EQ(box->role, QStringLiteral("CheckBox"));
        // A newly attached file is used for context from the start.
        EXPECT_TRUE(box->iface->state().checked);
        EXPECT_TRUE(byName.contains(QStringLiteral("Remove ") + QString::fromUtf8(name)));
    }
    files().fileUseToggled(view->sessionManager().attachedFiles().first().id, false);
    drainMainQueue();
    // The controls are read afresh and not taken from the map, because the rows may have been
    // rebuilt after the switch and the old entries would then describe widgets that are gone.
    const QList<AccessibleTree::Control> after = AccessibleTree::controls(files().sessionFilesWindow());
    const auto box = std::find_if(after.cbegin(), after.cend(), [](const AccessibleTree::Control &c) {
        return c.name == u"quarterly report, final version with the appendices.pdf";
    });
    // Checked before the iterator is used, since find_if gives the end if no control has that
    // name.
    ASSERT_NE(box, after.cend());
    EXPECT_FALSE(box->iface->state().checked);
}
