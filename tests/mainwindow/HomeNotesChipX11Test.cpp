#include "core/UserDefaults.h"
#include "mainwindow/ClickableRowView.h"
#include "mainwindow/home/DynamicPanelSlot.h"
#include "mainwindow/pages/HomePage.h"
#include "mainwindow/pages/NotesPage.h"
#include "notes/NotesView.h"
#include "support/FakeAgent.h"
#include "support/FakeBackend.h"
#include "support/FakePageContext.h"
#include "support/FakeSpeechSynthesizer.h"
#include "support/TestUtil.h"
#include "support/WindowPictures.h"
#include "voice/AudioPlayerService.h"

#include <QAbstractButton>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Home without its background jobs, so the only speech is the chip's.
class ChipHomePage : public HomePage {
public:
    using HomePage::HomePage;
    void startAllBackgroundCaches() override {}
};

// Streams the session's PulseAudio server is playing.
QString sinkInputs()
{
    QProcess pactl;
    pactl.start("pactl", {"list", "short", "sink-inputs"});
    if (!pactl.waitForFinished(5000))
        return {};
    return QString::fromUtf8(pactl.readAllStandardOutput()).trimmed();
}

// The Notes tab loads three notes from the backend; a real click on the Notes chip shows them and
// speaks the sentence, through the system speech layer and then through speech-dispatcher.
TEST(HomeNotesChipX11Test, NotesLoadedByTheNotesTabAreShownAndSpoken)
{
    UserDefaults defaults;
    UserDefaults::setStandard(&defaults);
    FakeAgent agent;
    FakeBackend backend;
    backend.notesList(QJsonArray{
        QJsonObject{{"id", "a"}, {"content", "Dentist on Friday\ncall to confirm"}, {"createdAt", "2026-01-02T08:00:00Z"}},
        QJsonObject{{"id", "b"}, {"content", "Groceries\nmilk, eggs, bread"}, {"createdAt", "2026-01-04T18:00:00Z"}},
        QJsonObject{{"id", "c"}, {"content", "Book club\nchapter 4"}, {"createdAt", "2026-01-03T19:30:00Z"}},
    });
    FakePageContext context;
    AudioPlayerService::shared().stopAndClear();
    {
        NotesPage notes(context);
        notes.resize(900, 700);
        notes.ensureBuilt();
        notes.refreshOnShow();
        ASSERT_TRUE(waitUntil([&] {
            drainMainQueue();
            return context.voiceNotes.size() == 3;
        }));

        ChipHomePage page(context);
        page.setWindowTitle("Home");
        page.resize(1200, 800);
        page.show();
        page.ensureBuilt();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
        auto *chip = page.homeQuickActionsCard->findChild<QAbstractButton *>("chip-notes");
        ASSERT_TRUE(chip);
        ASSERT_TRUE(waitUntil([&] { return chip->isVisible(); }));
        {
            FakeSpeechSynthesizer::Recorder speech;
            QTest::mouseClick(chip, Qt::LeftButton);
            QWidget *panel = context.slot->dynamicContentPanel;
            ASSERT_TRUE(panel);
            EXPECT_EQ(context.slot->dynamicContentTitle->text(), "Recent Notes");
            EXPECT_EQ(panel->findChildren<ClickableRowView *>("rich-content-row").size(), 3);
            ASSERT_EQ(speech.utterances().size(), 1);
            EXPECT_EQ(speech.utterances()[0].text,
                      "You have 3 recent notes, including Groceries. I'm generating a smart summary for next time.");
            // Once faded in, the panel is white under the cards.
            ASSERT_TRUE(waitUntil([&] {
                drainMainQueue();
                const QImage image = screenshot(&page, "home-notes-chip");
                return near(image.pixelColor(panel->geometry().bottomLeft() + QPoint(40, -10)), Qt::white, 2);
            }));
            EXPECT_GE(panel->y(), page.homeCalendarCard->geometry().bottom());
        }
        // The system's own engine: the sentence becomes a stream on the session's sound server.
        ASSERT_TRUE(sinkInputs().isEmpty());
        QTest::mouseClick(chip, Qt::LeftButton);
        EXPECT_TRUE(waitUntil([] { return !sinkInputs().isEmpty(); }, 20000));
        // Spoken to the end before the page goes.
        EXPECT_TRUE(waitUntil([] { return sinkInputs().isEmpty(); }, 30000));
        drainMainQueue();
    }
    AudioPlayerService::shared().stopAndClear();
    UserDefaults::setStandard(nullptr);
}

} // namespace
