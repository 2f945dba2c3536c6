/*
 * Runs the Notes page against fake peers and checks recording, transcription, saving, listing,
 * editing and the keeping of notes that could not be saved. The fixture installs its own defaults
 * and clipboard before it builds the page, and takes them away again only after the page is gone.
 * A test acts through the widgets, waits with waitUntil() for work done on other threads, then
 * drains the main queue before it reads the rows. Delays and time-outs of the page run on the fake
 * clock. Rows are looked up by id after each redraw, as the list may have made them anew.
 */
#include "core/UsageCounters.h"
#include "core/UserDefaults.h"
#include "design/DesignColors.h"
#include "design/FlippedView.h"
#include "design/Layer.h"
#include "design/LoadFailureNotice.h"
#include "design/NoteRowView.h"
#include "design/Symbols.h"
#include "mainwindow/pages/NotesPage.h"
#include "notes/NotesView.h"
#include "notes/PendingNotesStore.h"
#include "support/FakeAgent.h"
#include "support/FakeAlerts.h"
#include "support/FakeAudioDevices.h"
#include "support/FakeAudioInputs.h"
#include "support/FakeBackend.h"
#include "support/FakeClipboard.h"
#include "support/FakePageContext.h"
#include "support/FakeScheduler.h"
#include "support/FakeSpeechService.h"
#include "support/Gate.h"
#include "support/LayoutCheck.h"
#include "support/TabWalk.h"
#include "support/TestUtil.h"
#include "NotesTestUtil.h"

#include <QAbstractButton>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTcpServer>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QVariantAnimation>
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <vector>

namespace {

// Builds a note as the backend lists it. The default time is 27 hours before the fixture's clock,
// and notes that share it stay in the order given.
QJsonObject noteJson(const QString &id, const QString &content, const QString &createdAt = "2026-01-04T09:00:00Z")
{
    return QJsonObject{{"id", id}, {"content", content}, {"createdAt", createdAt}};
}

// A Notes page on fake peers, a fake sound card and a fake clock.
class NotesPageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Notes and recordings kept on disk by an earlier test would otherwise be read by the new
        // page.
        FreshCacheFolder::clear();
        // The defaults and the clipboard are set before the page exists, so that nothing it does
        // on being built can reach the real ones.
        UserDefaults::setStandard(&defaults);
        Clipboard::setShared(&clipboard);
        page = std::make_unique<NotesPage>(context);
        page->resize(900, 760);
        page->show();
        page->ensureBuilt();
        // The store works in the background: first its file work has to end, then the drain
        // delivers what it read to the page.
        PendingNotesStore::shared().waitIdle();
        drainMainQueue();
        view = page->notesContentView;
        ASSERT_TRUE(view);
    }
    void TearDown() override
    {
        // The page goes first, while the fakes it uses are still installed. The store is then left
        // to finish, so no write of this test lands after the folder is cleared.
        page.reset();
        PendingNotesStore::shared().waitIdle();
        drainMainQueue();
        // Both fakes are members of the fixture and about to be destroyed, so the shared pointers
        // must not keep naming them.
        Clipboard::setShared(nullptr);
        UserDefaults::setStandard(nullptr);
        FreshCacheFolder::clear();
    }

    // Fetches the notes and returns once the answer is drawn. A failed ASSERT in this helper
    // leaves the helper only; the calling test goes on.
    void refresh()
    {
        // Read before the fetch starts, or a rebuild that came quickly would already be counted
        // and the wait would miss it.
        const int before = view->rebuildCount();
        page->refreshNotes();
        // Answered, and drawn from the answer (not from the loading state before it).
        ASSERT_TRUE(waitUntil([&] { return view->rebuildCount() > before && !view->isLoadingList(); }));
        drainMainQueue();
    }
    // The rows that exist now, top to bottom. In a long list these are not all the notes, as rows
    // far out of reach have not been made.
    QList<NoteRowView *> rows() const
    {
        QList<NoteRowView *> out = view->notesContainer->findChildren<NoteRowView *>(Qt::FindDirectChildrenOnly);
        std::sort(out.begin(), out.end(), [](auto *a, auto *b) { return a->y() < b->y(); });
        return out;
    }
    QStringList rowIds() const
    {
        QStringList out;
        for (auto *r : rows())
            out << r->noteId;
        return out;
    }
    // Null for an unknown id, and also for a note whose row is out of reach. The pointer is good
    // until the next redraw, so tests ask again after one.
    NoteRowView *row(const QString &id) const
    {
        for (auto *r : rows())
            if (r->noteId == id)
                return r;
        return nullptr;
    }
    // Makes one recording through the buttons, with or without sound, and returns when the
    // recorder has answered. Transcribing and saving go on after that; waitForIdle() waits for
    // them.
    void record(bool withSound = true)
    {
        view->noteRecordButton->click();
        ASSERT_TRUE(view->isRecordingNote);
        // The recorder starts on its own queue.
        ASSERT_TRUE(waitUntil([&] { return inputs.runningEngine() != nullptr; }));
        // Fed after the engine is seen running, since before that there is nothing to take the
        // samples.
        if (withSound)
            inputs.feed(std::vector<float>(16000, 0.2f));
        view->noteRecordingIndicator->click();
        ASSERT_TRUE(waitUntil([&] { return view->recorderAnswersPending() == 0; }));
    }
    // Waits for the creation's result to reach the page.
    void waitForIdle()
    {
        drainMainQueue(); // the processing state is set on the next turn
        // The button is enabled both before and after processing, so without the drain above this
        // could pass before the work had begun.
        ASSERT_TRUE(waitUntil([&] { return view->noteRecordButton->isEnabled(); }));
        drainMainQueue();
    }
    // Saves a picture of the page for a person to look at, when the variable names a folder, and
    // creates that folder if needed. Without the variable it does nothing, so it never decides a
    // test.
    void picture(const QString &name)
    {
        const QString dir = qEnvironmentVariable("QUOVELL_SCREENSHOT_DIR");
        if (!dir.isEmpty() && QDir().mkpath(dir))
            page->grab().save(dir + "/notes-" + name + ".png");
    }

    // The fakes are declared before the context and the page, so they are built first and
    // destroyed last.
    UserDefaults defaults;
    FakeClipboard clipboard;
    FakeBackend backend;
    FakeSpeechService speech;
    FakeAgent agent;
    FakeAudioDevices devices;
    FakeAudioInputs inputs;
    FakeAlerts alerts;
    // Starts at noon UTC on 5 January 2026; the note dates in the tests are chosen around this
    // moment, such as one in February that lies ahead of it.
    FakeScheduler clock{QDateTime(QDate(2026, 1, 5), QTime(12, 0), Qt::UTC)};
    FakePageContext context;
    std::unique_ptr<NotesPage> page;
    // Turns null by itself when the page deletes the view, which one test uses to see that the
    // view is gone.
    QPointer<NotesView> view;
};

} // namespace

// The title comes from a heading near the top if there is one, else from the first line with text,
// without its marks. The heading on the second line wins over plain text above it, while the one
// on the fourth line is passed over. A bare "#" is no heading, and text without content gives
// "Untitled Note".
TEST(NotesTitle, MeaningfulTitles)
{
    // Text is cut to 55 characters plus "…". A first sentence may run longer: the 59 letters and a
    // full stop, 60 in all, are kept whole, but 61 letters and a full stop are cut to 55. "OK." is
    // too short to stand as a title, so that line is kept entire.
    const QString seventy(70, u'a');
    const QString sixty = QString(59, u'b') + ".";
    // 55 characters but 110 QChars: it must pass uncut, and one more emoji must bring the "…"
    // without splitting a pair.
    const QString emoji55 = QString("😀").repeated(55);
    struct Case {
        QString text;
        QString title;
    } cases[] = {
        {"", "Untitled Note"},
        {"  \n \n ", "Untitled Note"},
        {"# Shopping list\n- milk", "Shopping list"},
        {"#\n## Ideas for the trip", "Ideas for the trip"},
        {"## Hi\nmore", "Hi"},
        {"**Budget** review for Q3", "Budget review for Q3"},
        {"Call mom tomorrow. Then buy flowers", "Call mom tomorrow."},
        {"OK. fine", "OK. fine"},
        {"- item one\n- item two", "item one"},
        {seventy, QString(55, u'a') + "…"},
        {sixty + " and more", sixty},
        {QString(61, u'c') + ". tail", QString(55, u'c') + "…"},
        {QString(55, u'd'), QString(55, u'd')},
        {QString(56, u'd'), QString(55, u'd') + "…"},
        {emoji55, emoji55},
        {emoji55 + "😀", emoji55 + "…"},
        {"# " + emoji55 + "😀😀", emoji55 + "…"},
        {"plain\n# Late heading", "Late heading"},
        {"a\nb\nc\n# Fourth heading", "a"},
        {"**x**\n# Heading wins", "Heading wins"},
        {"<b>bold</b> text", "<b>bold</b> text"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(NotesView::extractMeaningfulTitle(c.text), c.title) << c.text.toStdString();
}

TEST(NotesSort, NewestFirstWithUnreadableDatesFirstAndStableTies)
{
    // The dated notes all lie before this moment, yet both unreadable dates sort ahead of them.
    const QDateTime now(QDate(2026, 1, 5), QTime(12, 0), Qt::UTC);
    const QList<VoiceNote> notes{{"two", "", {}, "2026-01-02T10:00:00.123Z", {}},
                                 {"three", "", {}, "2026-01-03T09:00:00Z", {}},
                                 {"bad", "", {}, "not a date", {}},
                                 {"three-again", "", {}, "2026-01-03T10:00:00+01:00", {}},
                                 {"bad-too", "", {}, "", {}}};
    QStringList ids;
    for (const VoiceNote &n : NotesView::sortedNewestFirst(notes, now))
        ids << n.id;
    // 10:00 at +01:00 is 09:00 UTC, the same instant as "three", so the two keep the order they
    // were given in; so do the two unreadable ones. Comparing the date texts instead would put
    // "three-again" first.
    EXPECT_EQ(ids, (QStringList{"bad", "bad-too", "three", "three-again", "two"}));
}

TEST_F(NotesPageTest, RecordCardStatesAndTheProcessingMicrophone)
{
    EXPECT_EQ(view->titleLabel->text(), "For quick thoughts you want to come back to");
    EXPECT_TRUE(view->noteRecordButton->isVisibleTo(page.get()));
    EXPECT_FALSE(view->noteRecordingIndicator->isVisibleTo(page.get()));
    EXPECT_EQ(Symbols::symbolName(view->noteRecordButton), "mic.fill");
    EXPECT_EQ(Symbols::symbolName(view->noteRecordingIndicator), "stop.fill");

    view->noteRecordButton->click();
    // The page shows recording at once, on the click; the engine starts later on the recorder's
    // queue.
    EXPECT_TRUE(view->isRecordingNote);
    EXPECT_FALSE(view->noteRecordButton->isVisibleTo(page.get()));
    EXPECT_TRUE(view->noteRecordingIndicator->isVisibleTo(page.get()));
    auto *pulse = view->noteRecordingIndicator->findChild<QVariantAnimation *>("pulse");
    ASSERT_TRUE(pulse);
    // A loop count of -1 repeats until the animation is stopped, and the middle key makes the
    // button swell to 1.15 times before it shrinks back.
    EXPECT_EQ(pulse->loopCount(), -1);
    EXPECT_DOUBLE_EQ(pulse->keyValueAt(0.5).toDouble(), 1.15);

    // The speech service does not answer: the page stays in processing.
    speech.replyWith(FakeReply::json({{"transcript", "x"}}).withDelay(-1));
    // The sound is fed only once the engine runs; a stop without sound would end in an alert and
    // send nothing to the speech service.
    ASSERT_TRUE(waitUntil([&] { return inputs.runningEngine() != nullptr; }));
    inputs.feed(std::vector<float>(8000, 0.2f));
    view->noteRecordingIndicator->click();
    // The recorder answers the stop from its own queue (after its start's answer, on a busy machine).
    ASSERT_TRUE(waitUntil([&] { return !view->noteRecordButton->isEnabled(); }));
    EXPECT_FALSE(view->isRecordingNote);
    EXPECT_TRUE(view->noteRecordButton->isVisibleTo(page.get()));
    EXPECT_FALSE(view->noteRecordButton->isEnabled());
    EXPECT_EQ(view->noteRecordButton->property("alphaValue").toDouble(), 0.5);
    view->noteRecordButton->click(); // disabled: nothing starts
    EXPECT_FALSE(view->isRecordingNote);

    // The request must have arrived before the clock moves, otherwise the step could pass before
    // there is a time-out to run out.
    ASSERT_TRUE(speech.peer().waitForRequests(1, "/transcribe/pcm"));
    clock.advance(30.5); // the speech service's time-out
    waitForIdle();
    EXPECT_EQ(view->noteRecordButton->property("alphaValue").toDouble(), 1.0);
    // One alert for the whole failure, with nothing to choose but "OK".
    ASSERT_EQ(alerts.shown.size(), 1);
    EXPECT_EQ(alerts.shown.first().title, "Failed to Create Note");
    EXPECT_EQ(alerts.shown.first().buttons, QStringList{"OK"});
    EXPECT_TRUE(view->notes.isEmpty());
    // The recording is not lost with the speech service: it waits to be transcribed.
    ASSERT_EQ(view->pendingNotes.size(), 1);
    EXPECT_TRUE(view->pendingNotes.first().awaitsTranscription());
}

// Colour distance, channel by channel.
int colourDistance(const QColor &a, const QColor &b)
{
    // The differences of red, green and blue are added up: 0 for equal colours, 765 for black
    // against white. (10, 20, 30) and (12, 20, 27) are 5 apart.
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
}

TEST_F(NotesPageTest, RoundRecordButtonsStayRoundUnderThePointer)
{
    // Outside the circle, at the button's corner, the card shows through; inside, the button's colour.
    const auto check = [&](QToolButton *button, const QColor &fill) {
        SCOPED_TRACE(button->objectName().toStdString());
        // Puts the button in its hover state without moving a real pointer; the attribute is taken
        // back after the check.
        button->setAttribute(Qt::WA_UnderMouse, true);
        button->update();
        const QImage picture = page->grab().toImage();
        // Two pixels in from the corner is inside the button's rectangle but outside its circle.
        // The next point lies three pixels left of the button, on the card, so the two must look
        // alike.
        const QColor corner = picture.pixelColor(button->mapTo(page.get(), QPoint(2, 2)));
        const QColor beside = picture.pixelColor(button->mapTo(page.get(), QPoint(-3, 2)));
        EXPECT_LE(colourDistance(corner, beside), 6) << corner.name().toStdString() << " " << beside.name().toStdString();
        // Six pixels in at half height, where the circle reaches almost to the edge, so this point
        // is filled.
        const QColor inside = picture.pixelColor(button->mapTo(page.get(), QPoint(6, button->height() / 2)));
        EXPECT_LE(colourDistance(inside, fill), 24) << inside.name().toStdString();
        button->setAttribute(Qt::WA_UnderMouse, false);
    };
    // The expected colour is read from the button's own layer, so a change of theme colour does
    // not break the check.
    check(qobject_cast<QToolButton *>(view->noteRecordButton.data()), Layer::of(view->noteRecordButton)->backgroundColor());
    view->noteRecordButton->click();
    ASSERT_TRUE(view->isRecordingNote);
    check(qobject_cast<QToolButton *>(view->noteRecordingIndicator.data()), DesignColors::red());
    // Stopped without sound: back to idle.
    view->noteRecordingIndicator->click();
    // The stop is answered later from the recorder's queue, so the page is left to settle before
    // its state is read.
    waitForIdle();
    EXPECT_FALSE(view->isRecordingNote);
}

TEST_F(NotesPageTest, ARecordingWithoutSoundAlertsAndStaysIdle)
{
    // Nothing is fed, so the stop finds an empty recording; the alert comes from that, and no
    // request reaches the speech service.
    record(false);
    drainMainQueue();
    ASSERT_EQ(alerts.shown.size(), 1);
    EXPECT_EQ(alerts.shown.first().title, "No Audio Recorded");
    EXPECT_EQ(alerts.shown.first().text, "Please try again and speak into the microphone.");
    EXPECT_EQ(alerts.shown.first().style, AlertRequest::Style::warning);
    EXPECT_TRUE(view->noteRecordButton->isEnabled());
    EXPECT_TRUE(speech.pcmRequests().isEmpty());

    // A recorder that cannot start goes back to idle without an alert.
    inputs.setStartError("busy");
    // The click still switches the card to recording first; the error arrives later and undoes it.
    // The alert count stays at the one from the recording above.
    view->noteRecordButton->click();
    // The recorder answers later; then the card goes back.
    EXPECT_TRUE(waitUntil([&] { return !view->isRecordingNote; }));
    EXPECT_TRUE(view->noteRecordButton->isVisibleTo(page.get()));
    EXPECT_FALSE(view->noteRecordingIndicator->isVisibleTo(page.get()));
    EXPECT_EQ(alerts.shown.size(), 1);
}

// The sound server does not answer the recorder: the page keeps answering, a stop pressed while the
// start waits makes the note from what the start recorded, and a start that fails puts the card
// back without an alert.
TEST_F(NotesPageTest, ARecordingWhoseStartHangs)
{
    speech.replyTranscript("late note");
    inputs.setSamplesAtStart(std::vector<float>(48000, 0.2f)); // 1 s at 48 kHz
    // Holds the start call inside the fake server, so that the recorder's thread is stuck while
    // the page's thread must stay free.
    inputs.holdServer();
    // Shows whether the main loop still turns; a page that waited for the recorder itself would
    // stop it.
    MainLoopTicker ticker;

    view->noteRecordButton->click();
    EXPECT_TRUE(view->isRecordingNote);
    // Once the call is waiting, the start is surely in progress, so the stop below is pressed
    // during it and not before.
    ASSERT_TRUE(waitUntil([&] { return inputs.callsWaiting() == 1; }));
    ASSERT_TRUE(ticker.keepsTurning());
    // The card goes back at once, although the recorder has not answered even the start yet.
    view->noteRecordingIndicator->click();
    EXPECT_FALSE(view->isRecordingNote);
    EXPECT_TRUE(view->noteRecordButton->isVisibleTo(page.get()));
    inputs.releaseServer();
    ASSERT_TRUE(waitUntil([&] { return view->recorderAnswersPending() == 0; }));
    ASSERT_TRUE(speech.peer().waitForRequests(1, "/transcribe/pcm"));
    // The stop must not lead to a second start; the samples come from the one that hung.
    EXPECT_EQ(inputs.starts(), 1);
    // Every third sample of the second the start recorded (11 whole buffers and 2944 frames), 16 bits each.
    const auto sent = FakeSpeechService::parts(speech.pcmRequests().value(0));
    // 48000 frames are 11 buffers of 4096 plus 2944. Every third sample is 1365 from a full buffer
    // and 981 from the rest, the remainders being dropped per buffer. That makes 15015 + 981 =
    // 15996 samples, or 31992 bytes, and not the 32000 that a single pass over the second would
    // give.
    EXPECT_EQ(sent.value("file").body.size(), (11 * 1365 + 981) * 2);
    // Other alerts are let pass here; what matters is that the recording was not taken for an
    // empty one.
    for (const AlertRequest &a : alerts.shown)
        EXPECT_NE(a.title, "No Audio Recorded");
    waitForIdle();

    // Counted here because the first half may have left alerts, and the failing start must add
    // none.
    const int alertsBefore = int(alerts.shown.size());
    inputs.setStartError("busy");
    inputs.holdServer();
    view->noteRecordButton->click();
    ASSERT_TRUE(waitUntil([&] { return inputs.callsWaiting() == 1; }));
    EXPECT_TRUE(view->isRecordingNote);
    inputs.releaseServer();
    ASSERT_TRUE(waitUntil([&] { return !view->isRecordingNote; }));
    EXPECT_TRUE(view->noteRecordButton->isVisibleTo(page.get()));
    EXPECT_FALSE(view->noteRecordingIndicator->isVisibleTo(page.get()));
    drainMainQueue();
    EXPECT_EQ(alerts.shown.size(), alertsBefore);
    // Still the one request from the first half: a recording that did not start sends nothing.
    EXPECT_EQ(speech.pcmRequests().size(), 1);
}

TEST_F(NotesPageTest, EmptyListThenACreatedNoteGoesFirst)
{
    refresh();
    auto *hint = view->notesContainer->findChild<QLabel *>("notesEmptyHint");
    auto *empty = view->notesContainer->findChild<QLabel *>("notesEmptyTitle");
    ASSERT_TRUE(hint && empty);
    EXPECT_EQ(hint->text(), "Tap the mic button above to create your first note");
    EXPECT_EQ(empty->text(), "Your thoughts live here 🧠");
    // The hint is placed above the title, so its y is the smaller one.
    EXPECT_LT(hint->y(), empty->y());
    EXPECT_EQ(view->notesContainer->height(), 100);
    picture("empty");

    backend.notesList(QJsonArray{noteJson("future", "# From tomorrow", "2026-02-01T00:00:00Z"),
                                 noteJson("old", "Old thought", "2025-12-01T00:00:00Z")});
    refresh();
    EXPECT_EQ(rowIds(), (QStringList{"future", "old"}));
    // By the spacing that the long-list test checks, two rows need 10 + 2 × 60 + 20 = 150, so the
    // container is kept taller than its rows.
    EXPECT_EQ(view->notesContainer->height(), 385);
    // The loaded list is what Home's notes chip reads, newest first.
    QStringList shared;
    for (const VoiceNote &n : context.notes())
        shared << n.id;
    EXPECT_EQ(shared, (QStringList{"future", "old"}));

    speech.replyTranscript("remember the keys");
    agent.processReply(FakeReply::json({{"success", true}, {"processed_text", "# Keys\n\nOn the hook."}}));
    record();
    waitForIdle();
    EXPECT_TRUE(alerts.shown.isEmpty());
    // The new note goes to the top without being sorted in, even ahead of "future", whose date is
    // later.
    EXPECT_EQ(rowIds(), (QStringList{"saved-1", "future", "old"}));
    EXPECT_EQ(row("saved-1")->findChild<QLabel *>("noteTitle")->text(), "Keys");
    // One saved note counts once in the usage figures.
    EXPECT_EQ(defaults.integerForKey(UsageCounters::totalNotesKey), 1);
    EXPECT_EQ(speech.pcmRequests().size(), 1);

    // The next refresh sorts it in by its time.
    backend.notesList(QJsonArray{noteJson("old", "Old thought", "2025-12-01T00:00:00Z"),
                                 noteJson("saved-1", "# Keys", "2026-01-05T09:00:00Z"),
                                 noteJson("future", "# From tomorrow", "2026-02-01T00:00:00Z")});
    refresh();
    // Now sorted by time: January falls between February and the December before.
    EXPECT_EQ(rowIds(), (QStringList{"future", "saved-1", "old"}));
}

TEST_F(NotesPageTest, AFailedSaveKeepsTheNoteWithRetryAndCopy)
{
    speech.replyTranscript("water the plants");
    agent.processReply(FakeReply::json({{"success", true}, {"processed_text", "# Plants\n\nWater them."}}));
    // This reply stays in place until it is replaced, so the first retry below fails in the same
    // way.
    backend.noteSaveReply(FakeReply::json({{"success", false}, {"error", "Backend down"}}, 503));
    record();
    waitForIdle();
    ASSERT_EQ(alerts.shown.size(), 1);
    EXPECT_EQ(alerts.shown.first().title, "Failed to Create Note");
    // The alert joins the HTTP status with the error text from the reply's body.
    EXPECT_EQ(alerts.shown.first().text, "HTTP 503: Backend down");
    ASSERT_EQ(view->pendingNotes.size(), 1);
    // A note that is not saved has no id from the backend, so its row goes by the local id, which
    // also has to survive a reload from disk.
    const QString localId = view->pendingNotes.first().localId;
    ASSERT_EQ(rowIds(), QStringList{localId});
    NoteRowView *pending = row(localId);
    picture("pending");
    EXPECT_EQ(pending->findChild<QLabel *>("notSavedMark")->text(), "Not saved");
    EXPECT_EQ(pending->findChild<QLabel *>("noteTitle")->text(), "Plants");

    // Kept on disk beside the cache, and read back by a new page.
    PendingNotesStore::shared().waitIdle();
    const QList<PendingNote> stored = PendingNotesStore::readFile();
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored.first().content, "# Plants\n\nWater them.");
    EXPECT_EQ(stored.first().transcript, "water the plants");
    {
        // A second view reads the same file as a restarted application would. It lives in this
        // block alone and is gone before the retries change the list.
        NotesView other;
        PendingNotesStore::shared().waitIdle();
        drainMainQueue();
        ASSERT_EQ(other.pendingNotes.size(), 1);
        EXPECT_EQ(other.pendingNotes.first().localId, localId);
    }

    pending->findChild<QPushButton *>("pendingCopyButton")->click();
    // The whole note is copied, heading marks included, not just the title on the row.
    EXPECT_EQ(clipboard.text(), QString("# Plants\n\nWater them."));

    // A retry that fails keeps it; one that succeeds replaces it by the saved note.
    pending->findChild<QPushButton *>("pendingRetryButton")->click();
    // The second alert marks the end of the failed retry; the note is checked after that.
    ASSERT_TRUE(waitUntil([&] { return alerts.shown.size() == 2; }));
    drainMainQueue();
    EXPECT_EQ(view->pendingNotes.size(), 1);
    backend.noteSaveReply(FakeReply::json(
        {{"success", true}, {"note", QJsonObject{{"id", "n-42"}, {"createdAt", "2026-01-05T11:00:00Z"}}}}));
    // Looked up again, as the failed retry may have redrawn the list and replaced the row held in
    // "pending".
    row(localId)->findChild<QPushButton *>("pendingRetryButton")->click();
    ASSERT_TRUE(waitUntil([&] { return view->pendingNotes.isEmpty(); }));
    drainMainQueue();
    EXPECT_EQ(rowIds(), QStringList{"n-42"});
    // The reply names an id and a time but no content, so the text has to come from the note that
    // was kept.
    EXPECT_EQ(view->notes.first().content, "# Plants\n\nWater them.");
    const QList<CapturedRequest> saves = backend.noteSaves();
    ASSERT_EQ(saves.size(), 3);
    // The first try and the last retry must send the same body; nothing may be lost on the way
    // through the kept list.
    EXPECT_EQ(saves.at(0).json(), saves.at(2).json());
    PendingNotesStore::shared().waitIdle();
    EXPECT_TRUE(PendingNotesStore::readFile().isEmpty());
    // The failed tries do not count, only the save that succeeded.
    EXPECT_EQ(defaults.integerForKey(UsageCounters::totalNotesKey), 1);
}

// Until the first load has answered, the list says it is loading: a silent backend is no empty
// notes list.
TEST_F(NotesPageTest, TheFirstLoadShowsItIsLoadingNotThatThereAreNoNotes)
{
    // Shared with the route's handler, which keeps its own reference and so does not depend on
    // this variable's lifetime.
    auto gate = std::make_shared<Gate>();
    backend.peer().routePrefix("GET", "/notes/", [gate](const CapturedRequest &) {
        gate->wait();
        return FakeReply::json({{"success", true}, {"notes", QJsonArray{}}});
    });
    auto emptyStateShown = [&] {
        // Either label is enough, so that neither half of the empty state can appear on its own
        // unnoticed.
        return view->notesContainer->findChild<QLabel *>("notesEmptyTitle") != nullptr
            || view->notesContainer->findChild<QLabel *>("notesEmptyHint") != nullptr;
    };
    page->refreshNotes();
    ASSERT_TRUE(waitUntil([&] { return !backend.notesRequests().isEmpty(); }));
    // Five seconds without an answer must change nothing: neither the empty state nor a failure
    // may take the place of the loading line.
    clock.advance(5);
    drainMainQueue();
    auto *loading = view->notesContainer->findChild<QLabel *>("notesLoading");
    ASSERT_TRUE(loading);
    EXPECT_TRUE(loading->isVisibleTo(page.get()));
    EXPECT_EQ(loading->text(), "Loading your notes…");
    EXPECT_FALSE(emptyStateShown());
    EXPECT_FALSE(view->loadFailureNotice->isVisibleTo(page.get()));

    // The answer lists nothing: now the list is empty.
    const int before = view->rebuildCount();
    // The rebuild count was read before the gate opens, so the rebuild from this answer cannot be
    // missed.
    gate->open();
    ASSERT_TRUE(waitUntil([&] { return view->rebuildCount() > before; }));
    drainMainQueue();
    EXPECT_TRUE(emptyStateShown());
    EXPECT_FALSE(view->notesContainer->findChild<QLabel *>("notesLoading"));
}

// A voice note recorded while the speech service is down or failing is kept as a "Not saved" row
// holding the recording; Retry transcribes it once the service answers, and saves it.
TEST_F(NotesPageTest, AVoiceNoteTheSpeechServiceCouldNotTranscribeIsKeptAndRetried)
{
    // Kept so that the address can be put back after the case that points the service elsewhere.
    const QByteArray serviceAddress = speech.peer().baseUrl().toString().toUtf8();
    const auto pointAtNothing = [] {
        // A port the system just handed out and took back: nothing listens there.
        QTcpServer probe;
        // Port 0 lets the system choose a free port, which is read before the probe closes.
        probe.listen(QHostAddress::LocalHost, 0);
        const quint16 port = probe.serverPort();
        probe.close();
        qputenv("QUOVELL_ASR_URL", QStringLiteral("http://127.0.0.1:%1").arg(port).toUtf8());
    };
    // The two ways to fail differ in what reaches the service: the failing one receives a request
    // and refuses it, the one that is down receives none.
    const struct {
        const char *name;
        std::function<void()> fail;
        QString says;
    } cases[] = {
        {"service failing", [&] { speech.replyWith(FakeBackend::serverError("model not loaded")); }, "model not loaded"},
        {"service down", pointAtNothing, "The speech service is not running"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared for each case, so that the count of one below is about this case alone.
        alerts.shown.clear();
        // The speech service's requests are not cleared between cases, so this marks where the
        // ones of this case begin.
        const int heard = int(speech.pcmRequests().size());
        c.fail();
        record();
        waitForIdle();
        ASSERT_EQ(alerts.shown.size(), 1);
        EXPECT_TRUE(alerts.shown.first().text.contains(c.says)) << alerts.shown.first().text.toStdString();
        EXPECT_TRUE(alerts.shown.first().text.contains("Your recording is kept")) << alerts.shown.first().text.toStdString();
        ASSERT_EQ(view->pendingNotes.size(), 1);
        // A copy, because the entry leaves the pending list when the retry succeeds and its file
        // name is needed after that.
        const PendingNote kept = view->pendingNotes.first();
        ASSERT_TRUE(kept.awaitsTranscription());
        NoteRowView *pending = row(kept.localId);
        ASSERT_TRUE(pending);
        EXPECT_EQ(pending->findChild<QLabel *>("notSavedMark")->text(), "Not saved");
        EXPECT_EQ(pending->findChild<QLabel *>("noteTitle")->text(), "🎙️ Voice note, not transcribed yet");
        // There is no text to copy before the recording has been transcribed.
        EXPECT_FALSE(pending->findChild<QPushButton *>("pendingCopyButton")->isVisibleTo(pending));
        EXPECT_TRUE(backend.noteSaves().isEmpty());
        // The recording is on disk beside the kept list, which names it.
        PendingNotesStore::shared().waitIdle();
        // The list holds a bare file name, which is joined to the store's audio folder here.
        const QString file = QDir(PendingNotesStore::audioFolder()).filePath(kept.audioFile);
        ASSERT_TRUE(QFile::exists(file)) << file.toStdString();
        ASSERT_EQ(PendingNotesStore::readFile().size(), 1);
        EXPECT_EQ(PendingNotesStore::readFile().first().audioFile, kept.audioFile);
        // Empty when the service was down, since nothing arrived there; the comparison of the
        // recordings is skipped in that case.
        const QList<CapturedRequest> firstTry = speech.pcmRequests().mid(heard);

        // The service answers again: Retry transcribes the same recording and saves the note.
        qputenv("QUOVELL_ASR_URL", serviceAddress);
        speech.replyTranscript("water the plants");
        agent.processReply(FakeReply::json({{"success", true}, {"processed_text", "# Plants\n\nWater them."}}));
        // Read before the click, so that exactly one new transcription can be demanded of the
        // retry.
        const int before = int(speech.pcmRequests().size());
        pending->findChild<QPushButton *>("pendingRetryButton")->click();
        ASSERT_TRUE(waitUntil([&] { return view->pendingNotes.isEmpty(); }));
        drainMainQueue();
        ASSERT_EQ(speech.pcmRequests().size(), before + 1);
        if (!firstTry.isEmpty()) {
            // Byte for byte the same sound as in the first try, so the copy on disk lost nothing.
            EXPECT_EQ(FakeSpeechService::parts(speech.pcmRequests().last()).value("file").body,
                      FakeSpeechService::parts(firstTry.first()).value("file").body);
        }
        ASSERT_EQ(backend.noteSaves().size(), 1);
        EXPECT_EQ(backend.noteSaves().last().json().value("transcript"), "water the plants");
        EXPECT_EQ(view->notes.first().content, "# Plants\n\nWater them.");
        // Saved: the kept list and the recording are gone.
        PendingNotesStore::shared().waitIdle();
        EXPECT_TRUE(PendingNotesStore::readFile().isEmpty());
        // The path was worked out before the retry; by now nothing names the file, so one left
        // behind would stay for good.
        EXPECT_FALSE(QFile::exists(file));
        view->notes.clear();
        // The next case expects no saves before its own retry, so the backend's record of requests
        // starts afresh.
        backend.peer().clearRequests();
    }
}

TEST_F(NotesPageTest, ExpandingCollapsingAndScrollingIntoView)
{
    // The newest note is short, then come eight of the same time, a very long one and the oldest
    // with markup, 11 in all. The long one therefore lies far down, where opening it calls for a
    // scroll.
    QJsonArray list{noteJson("short", "One short line.", "2026-01-05T11:00:00Z")};
    for (int i = 0; i < 8; ++i)
        list.append(noteJson(QString("n%1").arg(i), QString("Note %1").arg(i), "2026-01-03T00:00:00Z"));
    list.append(noteJson("long", QString("A very long line of text that wraps. ").repeated(80), "2026-01-01T00:00:00Z"));
    list.append(noteJson("<b>html</b>", "<b>bold</b> and <img src=x>", "2025-12-01T00:00:00Z"));
    backend.notesList(list);
    refresh();
    picture("mixed");
    ASSERT_EQ(rows().size(), 11);
    EXPECT_EQ(row("short")->height(), 52);

    row("short")->expandButton->click();
    drainMainQueue();
    // Opening adds 76 to the closed height of 52.
    EXPECT_EQ(row("short")->height(), 128);
    EXPECT_EQ(Symbols::symbolName(row("short")->expandButton), "chevron.up");
    EXPECT_EQ(row("short")->findChild<QPlainTextEdit *>("noteBody")->toPlainText(), "One short line.");
    picture("expanded");

    const int before = view->notesScrollView->verticalScrollBar()->value();
    row("long")->expandButton->click();
    drainMainQueue();
    // 368 in all: the closed row, the body at its cap of 300 and 16 more. Without the cap, 80
    // repeats of the sentence would make a far taller row.
    EXPECT_EQ(row("long")->height(), 52 + 300 + 16);
    EXPECT_EQ(row("long")->findChild<QWidget *>("noteBodyBox")->height(), 300);
    EXPECT_EQ(view->notesScrollView->verticalScrollBar()->value(), before); // not before 0.1 s
    clock.advance(0.1);
    drainMainQueue();
    QScrollBar *bar = view->notesScrollView->verticalScrollBar();
    const QRect r = row("long")->geometry();
    // The opened row must lie in view with 20 pixels to spare above, and by the next line also
    // below.
    EXPECT_LE(bar->value(), r.top() - 20);
    EXPECT_GE(bar->value() + view->notesScrollView->viewport()->height(), r.bottom() + 20);

    // Collapsing does not scroll.
    const int scrolled = bar->value();
    row("long")->expandButton->click();
    drainMainQueue();
    clock.advance(0.2);
    drainMainQueue();
    EXPECT_EQ(row("long")->height(), 52);
    // Closing shortens the list by 316, so the old position may lie beyond the new end. The bar is
    // then held at its maximum, which is no scroll of the page's own.
    EXPECT_EQ(bar->value(), std::min(scrolled, bar->maximum()));
    // Opening and closing the long note left this one open: several notes can be open at a time.
    EXPECT_TRUE(view->expandedNoteIds.contains("short"));

    // A click on the row outside its buttons toggles it too; peer text stays plain text.
    NoteRowView *html = row("<b>html</b>");
    auto *title = html->findChild<QLabel *>("noteTitle");
    // Shown letter by letter, tags included; as rich text the label would turn bold and try to
    // load an image.
    EXPECT_EQ(title->textFormat(), Qt::PlainText);
    EXPECT_EQ(title->text(), "<b>bold</b> and <img src=x>");
}

TEST_F(NotesPageTest, ALongListGetsItsRowsAsTheyScrollIntoReach)
{
    // 300 notes, one minute apart, newest first as listed.
    QJsonArray list;
    // An hour before the fixture's clock, so no note lies in the future; the last, 299 minutes
    // older, is from 06:01.
    const QDateTime newest(QDate(2026, 1, 5), QTime(11, 0), Qt::UTC);
    for (int i = 0; i < 300; ++i)
        list.append(noteJson(QString("n%1").arg(i), QString("# Note number %1\n\nbody").arg(i),
                             newest.addSecs(-60 * i).toString(Qt::ISODate)));
    backend.notesList(list);
    // 300 × 60 + 30 = 18030 high. The container has its full height at once, though few rows
    // exist, so the scroll bar is right from the start.
    refresh();
    // Each row 52 high with 8 between, 10 above the first and 20 below the last.
    EXPECT_EQ(view->notesContainer->height(), 10 + 300 * 60 + 20);
    // The number in the id is the note's place, so n150 must lie at 10 + 150 × 60 = 9010. An open
    // row may be taller but must not be moved. This holds only while no row above another is open,
    // and the test opens just the last.
    auto placedWhereTheListSays = [&] {
        for (NoteRowView *r : rows()) {
            const int i = r->noteId.mid(1).toInt();
            const int expanded = view->expandedNoteIds.contains(r->noteId) ? r->height() - 52 : 0;
            if (r->geometry() != QRect(10, 10 + i * 60, r->width(), 52 + expanded))
                return false;
        }
        return true;
    };
    ASSERT_FALSE(rows().isEmpty());
    EXPECT_EQ(rowIds().first(), "n0");
    EXPECT_FALSE(row("n299")); // far below: made once it comes into reach
    // Far fewer rows than notes; the bound is loose, as the exact number depends on the view's
    // height.
    EXPECT_LT(rows().size(), 100);
    EXPECT_TRUE(placedWhereTheListSays());

    QScrollBar *bar = view->notesScrollView->verticalScrollBar();
    bar->setValue(bar->maximum());
    // There is no drain before this: the rows must be made as the bar moves, or an empty stretch
    // would show.
    ASSERT_TRUE(row("n299"));
    // 10 pixels are left free on either side of the row, hence the 20 taken from the container's
    // width.
    EXPECT_EQ(row("n299")->geometry(), QRect(10, 10 + 299 * 60, view->notesContainer->width() - 20, 52));
    EXPECT_EQ(row("n299")->findChild<QLabel *>("noteTitle")->text(), "Note number 299");
    EXPECT_TRUE(placedWhereTheListSays());

    // Halfway down: the rows around the middle appear where the list puts them.
    bar->setValue(150 * 60);
    ASSERT_TRUE(row("n150"));
    EXPECT_EQ(row("n150")->y(), 10 + 150 * 60);
    EXPECT_TRUE(placedWhereTheListSays());

    // Expanding the last note: the list grows by its body and it is scrolled into view.
    bar->setValue(bar->maximum());
    row("n299")->expandButton->click();
    drainMainQueue();
    // The list grows by exactly what the row grew, 52 being its closed height.
    EXPECT_EQ(view->notesContainer->height(), 10 + 300 * 60 + 20 + row("n299")->height() - 52);
    EXPECT_GT(row("n299")->height(), 52);
    clock.advance(0.1);
    drainMainQueue();
    const QRect r = row("n299")->geometry();
    EXPECT_GE(bar->value() + view->notesScrollView->viewport()->height(), r.bottom() + 20);
    EXPECT_TRUE(placedWhereTheListSays());

    // Back at the top, a row far from the end is made again with its own note.
    bar->setValue(0);
    // A row in the wrong place or with another note's text would show here, after the list has
    // been to its end and back.
    ASSERT_TRUE(row("n1"));
    EXPECT_EQ(row("n1")->findChild<QLabel *>("noteTitle")->text(), "Note number 1");
}

// Tab reaches Record and each note's Expand and Edit; Return presses them as a click does.
TEST_F(NotesPageTest, RecordExpandAndEditAreReachedByTab)
{
    backend.notesList(QJsonArray{noteJson("n1", "# Groceries\n- milk"), noteJson("n2", "Other")});
    refresh();
    const QList<QWidget *> stops = TabWalk::stops(page.get());
    // Used in the messages only, to show the actual walk when a stop is missing.
    const std::string reached = TabWalk::names(stops).join(" → ").toStdString();
    EXPECT_TRUE(stops.contains(view->noteRecordButton)) << reached;
    for (const char *id : {"n1", "n2"}) {
        SCOPED_TRACE(id);
        EXPECT_TRUE(stops.contains(row(id)->expandButton)) << reached;
        EXPECT_TRUE(stops.contains(row(id)->findChild<QAbstractButton *>("noteEditButton"))) << reached;
    }
    QAbstractButton *expand = row("n1")->expandButton;
    expand->setFocus(Qt::TabFocusReason);
    QTest::keyClick(expand, Qt::Key_Return);
    drainMainQueue();
    // The row is asked for again, because opening it may have replaced both the row and the button
    // that had the focus.
    EXPECT_EQ(Symbols::symbolName(row("n1")->expandButton), "chevron.up");
}

// Tab goes through each note's row as it reads: Edit, then Expand right of it.
TEST_F(NotesPageTest, EachNoteIsTabbedLeftToRight)
{
    backend.notesList(QJsonArray{noteJson("n1", "# Groceries\n- milk"), noteJson("n2", "Other")});
    refresh();
    const QList<QWidget *> stops = TabWalk::stops(page.get());
    const std::string walk = TabWalk::names(stops).join(" → ").toStdString();
    for (const char *id : {"n1", "n2"}) {
        SCOPED_TRACE(id);
        const qsizetype edit = stops.indexOf(row(id)->findChild<QAbstractButton *>("noteEditButton"));
        const qsizetype expand = stops.indexOf(row(id)->expandButton.data());
        // indexOf() gives -1 for a missing button, and -1 + 1 would match an Expand button at
        // place 0, so this is ruled out first.
        ASSERT_GE(edit, 0) << walk;
        // Directly after it, with no other stop between the two.
        EXPECT_EQ(expand, edit + 1) << walk;
    }
    const QStringList against = TabWalk::againstReadingOrder(stops, page.get());
    EXPECT_TRUE(against.isEmpty()) << against.join("; ").toStdString();
}

// The notes fetched again while the wheel has scrolled the list away from the focused note leave
// the list where it is, and the focus on that note's control.
TEST_F(NotesPageTest, ARefreshLeavesTheListWhereTheWheelLeftIt)
{
    QJsonArray list;
    // All share one date, so they stay in the order listed and n3 is the fourth row.
    for (int i = 0; i < 300; ++i)
        list.append(noteJson(QString("n%1").arg(i), QString("# Note number %1").arg(i)));
    backend.notesList(list);
    refresh();
    // A widget gets the focus only in the active window; without this the check of hasFocus()
    // could fail on a machine that did not activate the page.
    QApplication::setActiveWindow(page.get());
    QAbstractButton *edit = row("n3")->findChild<QAbstractButton *>("noteEditButton");
    edit->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(edit->hasFocus());
    QScrollBar *bar = view->notesScrollView->verticalScrollBar();
    // Moves the bar straight to 9000, while the focused row lies at 10 + 3 × 60 = 190, far out of
    // view.
    bar->setValue(150 * 60);
    // Read back, as the bar limits the value to its range.
    const int scrolled = bar->value();

    refresh();
    // Giving the focus back to a row could bring that row into view; the list must not jump to it.
    EXPECT_EQ(bar->value(), scrolled) << "the refresh scrolled the list";
    QWidget *focused = QApplication::focusWidget();
    ASSERT_TRUE(focused);
    EXPECT_EQ(focused->objectName(), "noteEditButton");
    // The button lies two levels below its row, so the row is the parent of its parent.
    auto *focusedRow = qobject_cast<NoteRowView *>(focused->parentWidget() ? focused->parentWidget()->parentWidget() : nullptr);
    ASSERT_TRUE(focusedRow);
    EXPECT_EQ(focusedRow->noteId, "n3");
}

TEST_F(NotesPageTest, EditSheetSavesRefusesEmptyTextAndKeepsTextOnFailure)
{
    backend.notesList(QJsonArray{noteJson("n1", "# Groceries\n- milk"), noteJson("n2", "Other")});
    refresh();
    row("n1")->findChild<QAbstractButton *>("noteEditButton")->click();
    // Guarded, because closing the sheet may delete it.
    QPointer<QDialog> sheet = view->activeEditNoteSheet;
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->windowTitle(), "Edit Note");
    EXPECT_EQ(sheet->size(), QSize(560, 420));
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    auto *editor = sheet->findChild<QPlainTextEdit *>("edit_note_scroll");
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->toPlainText(), "# Groceries\n- milk");
    if (const QString dir = qEnvironmentVariable("QUOVELL_SCREENSHOT_DIR"); !dir.isEmpty())
        sheet->grab().save(dir + "/notes-sheet.png");

    // Spaces and line breaks alone count as empty: the sheet stays open and no request goes out.
    editor->setPlainText("  \n  ");
    sheet->findChild<QPushButton *>("editNoteSave")->click();
    ASSERT_EQ(alerts.shown.size(), 1);
    EXPECT_EQ(alerts.shown.first().title, "Note is empty");
    EXPECT_EQ(alerts.shown.first().text, "Please add some content before saving.");
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_TRUE(backend.noteUpdates().isEmpty());

    // This reply gives no error status of its own, only "success": false, and that alone must
    // count as a failure.
    backend.noteUpdateReply(FakeReply::json({{"success", false}, {"error", "Note locked"}}));
    editor->setPlainText("  Buy milk \n");
    sheet->findChild<QPushButton *>("editNoteSave")->click();
    ASSERT_TRUE(waitUntil([&] { return alerts.shown.size() == 2; }));
    EXPECT_EQ(alerts.shown.last().title, "Failed to save note");
    EXPECT_EQ(alerts.shown.last().text, "Note locked");
    EXPECT_TRUE(sheet && sheet->isVisible());
    // The editor keeps the text just as typed, while the request carries it without the spaces
    // around it.
    EXPECT_EQ(editor->toPlainText(), "  Buy milk \n");
    // The list keeps the old text until the backend has accepted the new one.
    EXPECT_EQ(view->notes.first().content, "# Groceries\n- milk");
    EXPECT_EQ(backend.noteUpdates().first().json().value("content"), "Buy milk");
    EXPECT_EQ(backend.noteUpdates().first().path, "/notes/n1");

    backend.noteUpdateReply(FakeReply::json(
        {{"success", true}, {"note", QJsonObject{{"id", "n1"}, {"content", "Buy milk"}, {"createdAt", "2026-01-04T09:00:00Z"}}}}));
    sheet->findChild<QPushButton *>("editNoteSave")->click();
    // The sheet may have been deleted or merely hidden by now; both count as closed.
    ASSERT_TRUE(waitUntil([&] { return !sheet || !sheet->isVisible(); }));
    drainMainQueue();
    EXPECT_FALSE(view->activeEditNoteSheet);
    EXPECT_EQ(view->notes.first().content, "Buy milk");
    EXPECT_EQ(row("n1")->findChild<QLabel *>("noteTitle")->text(), "Buy milk");

    // A second sheet replaces the first; cancel closes it without a request.
    row("n1")->findChild<QAbstractButton *>("noteEditButton")->click();
    // Held so that its closing can be seen, since the view names the new sheet from the next click
    // on.
    QPointer<QDialog> first = view->activeEditNoteSheet;
    row("n2")->findChild<QAbstractButton *>("noteEditButton")->click();
    drainMainQueue();
    EXPECT_TRUE(!first || !first->isVisible());
    ASSERT_TRUE(view->activeEditNoteSheet);
    // The sheet knows its note by this property, which shows that it belongs to the second row.
    EXPECT_EQ(view->activeEditNoteSheet->property("noteId").toString(), "n2");
    view->activeEditNoteSheet->findChild<QPushButton *>("editNoteCancel")->click();
    drainMainQueue();
    EXPECT_FALSE(view->activeEditNoteSheet);
    // The failed save and the one that succeeded. The empty text, the replaced sheet and the
    // cancelled one sent nothing.
    EXPECT_EQ(backend.noteUpdates().size(), 2);
}

TEST_F(NotesPageTest, SaveIsOffWhileASaveIsUnderWay)
{
    backend.notesList(QJsonArray{noteJson("n1", "Draft")});
    refresh();
    row("n1")->findChild<QAbstractButton *>("noteEditButton")->click();
    QPointer<QDialog> sheet = view->activeEditNoteSheet;
    ASSERT_TRUE(sheet);
    auto *save = sheet->findChild<QPushButton *>("editNoteSave");
    sheet->findChild<QPlainTextEdit *>("edit_note_scroll")->setPlainText("Changed");
    // The delay keeps the first save open while the button is pressed again.
    backend.noteUpdateReply(FakeReply::json({{"success", false}, {"error", "Note locked"}}).withDelay(0.3));
    save->click();
    EXPECT_FALSE(save->isEnabled());
    // click() on a disabled button does nothing, which is what holds these two back.
    save->click();
    save->click();
    ASSERT_TRUE(waitUntil([&] { return alerts.shown.size() == 1; }));
    EXPECT_TRUE(save->isEnabled()); // a failed save can be tried again
    EXPECT_EQ(backend.noteUpdates().size(), 1);

    // The next attempt is the second request, so nothing else was sent meanwhile.
    backend.noteUpdateReply(FakeReply::json(
        {{"success", true}, {"note", QJsonObject{{"id", "n1"}, {"content", "Changed"}, {"createdAt", "2026-01-04T09:00:00Z"}}}}));
    save->click();
    ASSERT_TRUE(waitUntil([&] { return !sheet || !sheet->isVisible(); }));
    // If the extra clicks had sent anything, even late, the count would now be above two.
    EXPECT_EQ(backend.noteUpdates().size(), 2);
    EXPECT_EQ(alerts.shown.size(), 1);
}

TEST_F(NotesPageTest, APageGoneBeforeTheRepliesArriveIsLeftAlone)
{
    backend.notesList(QJsonArray{noteJson("n1", "Keep")});
    refresh();
    speech.replyTranscript("late note");
    // Both replies wait long enough for the page to be destroyed first, so their completions find
    // it gone.
    backend.noteSaveReply(FakeReply::json({{"success", true}, {"note", QJsonObject{{"id", "late"}}}}).withDelay(0.3));
    backend.noteUpdateReply(FakeReply::json({{"success", true}, {"note", QJsonObject{{"id", "n1"}}}}).withDelay(0.3));
    record();
    row("n1")->findChild<QAbstractButton *>("noteEditButton")->click();
    view->activeEditNoteSheet->findChild<QPlainTextEdit *>("edit_note_scroll")->setPlainText("changed");
    view->activeEditNoteSheet->findChild<QPushButton *>("editNoteSave")->click();
    page->refreshNotes();
    // The recorded note has now got through transcription to the save, so this request is really
    // open when the page goes.
    ASSERT_TRUE(backend.peer().waitForRequests(1, "/notes/save"));
    page.reset();
    // The page deleted its view along with itself, so a completion that still used it would touch
    // freed memory.
    EXPECT_FALSE(view);
    // The late replies have come and their completions have run.
    ASSERT_TRUE(backend.peer().waitForExchanges(1, "/notes/save"));
    ASSERT_TRUE(backend.peer().waitForExchanges(1, "/notes/n1"));
    // The fake alerts outlive the page, so one raised by a late reply would be seen here.
    EXPECT_TRUE(alerts.shown.isEmpty());
}

TEST_F(NotesPageTest, EveryStateFitsAtBothPageSizes)
{
    const QString longWords = QString("The quarterly planning meeting moved to the large room on the third floor. ").repeated(12);
    // 120 wide letters without a space: there is no place to break the line, so it has to be cut
    // or broken within the word.
    const QString unbroken = QString("W").repeated(120);
    QJsonArray list{noteJson("long-title", "# " + QString("A heading that goes on and on about the garden shed ").repeated(4)
                                               + "\n\n" + longWords,
                             "2026-01-05T11:00:00Z"),
                    noteJson("unbroken", unbroken + "\n" + unbroken, "2026-01-04T11:00:00Z"),
                    noteJson("plain", longWords, "2025-11-04T11:00:00Z")};
    for (int i = 0; i < 6; ++i)
        list.append(noteJson(QString("n%1").arg(i), QString("Note %1").arg(i), "2025-10-03T00:00:00Z"));
    struct State {
        const char *name;
        std::function<void()> enter;
    };
    // The states build on each other and must keep this order: "expanded" needs the rows of
    // "loaded", and "not saved" ends the recording that "recording" began.
    const QList<State> states = {
        {"empty", [&] { refresh(); }},
        {"loaded",
         [&] {
             backend.notesList(list);
             refresh();
         }},
        {"expanded",
         [&] {
             row("long-title")->expandButton->click();
             row("unbroken")->expandButton->click();
             drainMainQueue();
         }},
        {"recording", [&] { view->noteRecordButton->click(); }},
        {"not saved",
         [&] {
             speech.replyTranscript("water the plants");
             agent.processReply(FakeReply::json(
                 {{"success", true}, {"processed_text", "# " + QString("Water the plants on the balcony ").repeated(5)}}));
             backend.noteSaveReply(FakeReply::json({{"success", false}, {"error", "Backend down"}}, 503));
             // The size changes of the state before may have run while the recorder was still
             // starting, so the engine is waited for before sound is fed.
             ASSERT_TRUE(waitUntil([&] { return inputs.runningEngine() != nullptr; }));
             inputs.feed(std::vector<float>(16000, 0.2f));
             view->noteRecordingIndicator->click();
             waitForIdle();
         }},
        {"edit sheet",
         [&] {
             row("long-title")->findChild<QAbstractButton *>("noteEditButton")->click();
             drainMainQueue();
         }},
    };
    for (const State &state : states) {
        state.enter();
        // The state is entered once and then resized in place, so this also covers a window that
        // changes size while something is open.
        for (const QSize size : {QSize(1020, 770), QSize(720, 620)}) {
            page->resize(size);
            drainMainQueue();
            QStringList faults = LayoutCheck::faults(page.get());
            // The sheet is a window of its own, so it is checked apart from the page.
            if (QDialog *sheet = view->activeEditNoteSheet)
                faults << LayoutCheck::faults(sheet);
            EXPECT_TRUE(faults.isEmpty()) << state.name << " at " << size.width() << "×" << size.height() << ":\n"
                                          << faults.join('\n').toStdString();
            picture(QString("layout-%1-%2").arg(size.width()).arg(state.name));
        }
    }
    if (view->activeEditNoteSheet)
        view->activeEditNoteSheet->findChild<QPushButton *>("editNoteCancel")->click();
}

// A load that fails is not an empty list: the page says why, offers Retry, and keeps notes it had.
TEST_F(NotesPageTest, AFailedLoadSaysWhyNotThatThereAreNoNotesAndRetryRecovers)
{
    // Each case has a name, a way to make the backend fail, the reason expected in the notice and,
    // for a backend that stays silent, the time after which the load is given up.
    const auto cases = FakeBackend::loadFailures(
        [](FakeBackend &b, FakeReply reply) { b.notesReply(std::move(reply)); }, QStringLiteral("database unavailable"),
        NotesService::listTimeout);
    // Asked for at each use, so that the check reads the view's present notice.
    auto notice = [&] { return view->loadFailureNotice; };
    // A route that never answers is given up at the request's time-out.
    const auto refreshThrough = [&](const FakeBackend::LoadFailure &c) {
        const int before = view->rebuildCount();
        const int asked = int(backend.notesRequests().size());
        page->refreshNotes();
        if (c.silence > 0) {
            // The request must have arrived before the clock is moved on to its time-out. Cases
            // that fail at once skip this, as there is nothing to wait out.
            ASSERT_TRUE(waitUntil([&] { return int(backend.notesRequests().size()) > asked; }));
            ASSERT_TRUE(clock.advanceOnceStarted(c.silence));
        }
        ASSERT_TRUE(waitUntil([&] { return view->rebuildCount() > before && !view->isLoadingList(); }));
        drainMainQueue();
    };
    auto emptyStateShown = [&] {
        return view->notesContainer->findChild<QLabel *>("notesEmptyTitle") != nullptr
            || view->notesContainer->findChild<QLabel *>("notesEmptyHint") != nullptr;
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The case before left a note in the cache. If it stayed, the first failure would show
        // saved notes instead of the plain failure.
        FreshCacheFolder::clear();
        // A case may have made the backend unreachable, so each starts from one that can be
        // reached.
        backend.setReachable(true);
        c.fail(backend);
        refreshThrough(c);
        ASSERT_TRUE(notice());
        EXPECT_TRUE(notice()->isVisibleTo(page.get()));
        EXPECT_TRUE(notice()->text().startsWith("⚠️ Couldn't load notes: " + c.reason)) << notice()->text().toStdString();
        // The reason is kept to one line, or the notice would grow and push the list down.
        EXPECT_FALSE(notice()->text().contains('\n'));
        EXPECT_FALSE(emptyStateShown());
        EXPECT_TRUE(rows().isEmpty());
        EXPECT_TRUE(notice()->retryButton->isVisibleTo(page.get()));
        EXPECT_TRUE(LayoutCheck::faults(page.get()).isEmpty()) << LayoutCheck::faults(page.get()).join("\n").toStdString();

        // Retry once the backend answers: the notes, and the notice gone.
        backend.setReachable(true);
        backend.notesList(QJsonArray{noteJson("kept", "# Kept thought")});
        const int before = view->rebuildCount();
        notice()->retryButton->click();
        // Off while the new load runs, so that a second click cannot start another.
        EXPECT_FALSE(notice()->retryButton->isEnabled());
        ASSERT_TRUE(waitUntil([&] { return view->rebuildCount() > before; }));
        drainMainQueue();
        EXPECT_FALSE(notice()->isVisibleTo(page.get()));
        EXPECT_EQ(rowIds(), QStringList{"kept"});

        // Failing again with those notes cached: they stay, with one line above them.
        NotesCache::shared().waitIdle();
        // The cache has finished writing by now; the second failure relies on the note being there
        // to show.
        c.fail(backend);
        refreshThrough(c);
        EXPECT_EQ(rowIds(), QStringList{"kept"});
        EXPECT_TRUE(notice()->isVisibleTo(page.get()));
        EXPECT_TRUE(notice()->text().startsWith("⚠️ Showing saved notes: couldn't refresh (" + c.reason))
            << notice()->text().toStdString();
        EXPECT_TRUE(notice()->text().endsWith(")"));
        // The notice sits above the list, not over it.
        EXPECT_LE(notice()->geometry().bottom(), view->notesScrollView->geometry().top());
        EXPECT_TRUE(LayoutCheck::faults(page.get()).isEmpty()) << LayoutCheck::faults(page.get()).join("\n").toStdString();
    }
    picture("load-failed-with-saved-notes");
    backend.setReachable(true);
    // An answer that lists nothing is the empty state again.
    backend.notesList(QJsonArray{});
    // An empty answer must also replace the saved note, so that neither the old row nor the notice
    // remains.
    refresh();
    EXPECT_FALSE(notice()->isVisibleTo(page.get()));
    EXPECT_TRUE(emptyStateShown());
}
