// The running program on a desktop session: its Notes tab records a note through the session's
// microphone, the (fake) speech service, agent and backend make and store it, the list shows it and
// the edit sheet changes it. Driven as a person or a screen reader would: clicks through XTest,
// text through AT-SPI.
#include "support/AtspiFind.h"
#include "support/EndToEndPaths.h"
#include "support/EndToEndRig.h"
#include "support/TestUtil.h"

#include <QDir>
#include <QJsonArray>
#include <QTest>

#include <gtest/gtest.h>

using namespace atspifind;

// Each click waits for the effect of the one before, either a widget in the accessibility tree or
// a request at a fake peer, so a failed assertion names the stage that stalled. The canned
// transcript and agent reply are set before the program starts, because nothing else would answer
// it.
TEST(NotesTab, DictatesANoteShowsItAndEditsIt)
{
    EndToEndRig rig(rigPaths());
    QString why;
    ASSERT_TRUE(rig.prepareProfile(QStringLiteral("AIza-notes-tab-key"), &why)) << why.toStdString();
    rig.speech.replyTranscript(QStringLiteral("buy oat milk and bread"));
    rig.agent.processReply(FakeReply::json({{"success", true}, {"processed_text", "# Oat milk run\n\n- oat milk\n- bread"}}));
    const QString speech = rig.makeSpeech(QStringLiteral("Buy oat milk and bread"));
    ASSERT_FALSE(speech.isEmpty());
    ASSERT_TRUE(rig.startApp(&why)) << why.toStdString();
    ASSERT_TRUE(rig.waitUntilAppReady()) << rig.diagnostics().toStdString();
    atspifind::connect();
    const qint64 pid = rig.appPid();

    Found tab{waitFor(pid, named(QStringLiteral("Notes"), QStringLiteral("label")))};
    ASSERT_TRUE(tab.element) << rig.diagnostics().toStdString();
    Found record;
    // Clicks the tab up to four times and gives the Record button 5000 after each click; the loop
    // ends as soon as the button is found, so a first click that came to nothing does not fail the
    // test.
    for (int attempt = 0; attempt < 4 && !record.element; ++attempt) {
        ASSERT_TRUE(clickCentre(tab.element));
        record.element = waitFor(pid, named(QStringLiteral("Record"), QStringLiteral("push button")), 5000);
    }
    // Taken before the assertion, because a failed ASSERT leaves the test at once.
    if (!record.element)
        rig.screenshot(QStringLiteral("notes-tab-not-open"), shotsDir());
    ASSERT_TRUE(record.element) << "the Notes tab did not open\n" << rig.diagnostics().toStdString();
    // Opening the tab has to ask the backend for the notes. More than one request is accepted, as
    // only the first load matters here.
    ASSERT_TRUE(waitUntil([&] { return rig.backend.notesRequests().size() >= 1; }, 20000));

    ASSERT_TRUE(clickCentre(record.element));
    // The Stop button is the sign that recording is on. The speech is played only after it shows,
    // or its beginning could be lost.
    Found stop{waitFor(pid, named(QStringLiteral("Stop"), QStringLiteral("push button")))};
    ASSERT_TRUE(stop.element) << rig.diagnostics().toStdString();
    ASSERT_TRUE(rig.playIntoMicrophone(speech));
    ASSERT_TRUE(clickCentre(stop.element));

    // The save is the last step of the chain from speech service through agent to backend, so once
    // it is there the earlier requests can be counted without further waits.
    ASSERT_TRUE(waitUntil([&] { return rig.backend.noteSaves().size() == 1; }, 30000)) << rig.diagnostics().toStdString();
    ASSERT_EQ(rig.speech.pcmRequests().size(), 1);
    // A lower bound only: the length of the recording depends on when the two clicks land.
    EXPECT_GT(rig.speech.pcmRequests()[0].part("file")->content.size(), 16000);
    int notesRequests = 0; // the program's warm-up may ask the agent too
    for (const CapturedRequest &r : rig.agent.processRequests())
        notesRequests += r.json().value("mode") == QStringLiteral("notes") ? 1 : 0;
    EXPECT_EQ(notesRequests, 1);
    // The stored text is the agent's, not the transcript, and the list then shows its heading
    // without the "# ".
    EXPECT_EQ(rig.backend.noteSaves()[0].json().value("content"), "# Oat milk run\n\n- oat milk\n- bread");
    Found title{waitFor(pid, named(QStringLiteral("Oat milk run"), QStringLiteral("label")))};
    ASSERT_TRUE(title.element) << "the created note is not listed\n" << rig.diagnostics().toStdString();

    Found edit{waitFor(pid, named(QStringLiteral("Edit"), QStringLiteral("push button")))};
    ASSERT_TRUE(edit.element);
    ASSERT_TRUE(clickCentre(edit.element));
    Found editor{waitFor(pid, named(QStringLiteral("Note text")))};
    ASSERT_TRUE(editor.element) << "the edit sheet did not open\n" << rig.diagnostics().toStdString();
    // The interface getters hand over a reference, which is why this one and the action below are
    // released with g_object_unref.
    AtspiEditableText *editable = atspi_accessible_get_editable_text_iface(editor.element);
    ASSERT_TRUE(editable);
    const QByteArray changed = QByteArrayLiteral("# Oat milk run\n\n- oat milk\n- rye bread");
    EXPECT_TRUE(atspi_editable_text_set_text_contents(editable, changed.constData(), nullptr));
    g_object_unref(editable);
    Found save{waitFor(pid, named(QStringLiteral("Save"), QStringLiteral("push button")))};
    ASSERT_TRUE(save.element);
    AtspiAction *action = atspi_accessible_get_action_iface(save.element);
    ASSERT_TRUE(action);
    // Action 0 of the button is run through AT-SPI, so saving does not depend on where the sheet
    // puts the button.
    EXPECT_TRUE(atspi_action_do_action(action, 0, nullptr));
    g_object_unref(action);

    ASSERT_TRUE(waitUntil([&] { return rig.backend.noteUpdates().size() == 1; }, 20000)) << rig.diagnostics().toStdString();
    // The edit has to reach the note already saved, not make a second one.
    EXPECT_EQ(rig.backend.noteUpdates()[0].path, "/notes/saved-1");
    EXPECT_EQ(rig.backend.noteUpdates()[0].json().value("content"), QString::fromUtf8(changed));
    rig.screenshot(QStringLiteral("notes-tab"), shotsDir());
    EXPECT_EQ(rig.quitApp(), 0) << rig.diagnostics().toStdString();
}
