/*
 * Drives the personality page through its states (intro, test, processing, error, result) against
 * a scripted backend and fake audio input, and checks texts, stored values, requests and layout.
 * Tests of the page build a PageRig, which installs its own defaults and empties the shared
 * service caches, then script the backend's replies before calling ensureBuilt or a show method.
 * Answers arrive asynchronously, so a test waits with waitUntil for a visible change and only then
 * reads the rest. Two tests need no rig: they call static members of the result view directly. The
 * last two tests also write screenshots when an environment variable names a folder.
 */
#include "core/UserDefaults.h"
#include "core/UserPreferences.h"
#include "design/DesignColors.h"
#include "design/ElidingLabel.h"
#include "design/HoverButton.h"
#include "design/RadarChartView.h"
#include "mainwindow/pages/PersonalityPage.h"
#include "personalisation/ArchetypeService.h"
#include "personalisation/PersonalityIntroView.h"
#include "personalisation/PersonalityResultView.h"
#include "personalisation/PersonalityStatusView.h"
#include "personalisation/PersonalityTestView.h"
#include "personalisation/VoiceProfileService.h"
#include "support/FakeAudioInputs.h"
#include "support/FakeBackend.h"
#include "support/FakePageContext.h"
#include "support/FakeScheduler.h"
#include "support/LayoutCheck.h"
#include "support/TestUtil.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollBar>
#include <QTextEdit>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>

namespace {

// Owns one page and the fakes it runs on. The page is declared last, so its members are built
// after the fakes, and the destructor takes it down first. Only one rig should live at a time,
// because the standard defaults and the two service caches are shared by the whole process.
struct PageRig {
    UserDefaults defaults;
    FakeBackend backend;
    FakeAudioInputs inputs;
    FakePageContext context;
    std::unique_ptr<PersonalityPage> page;

    // The order matters: the page is created after its defaults are the standard ones and the
    // caches are empty, so nothing from an earlier test can decide which view it opens with. The
    // view itself is not built until ensureBuilt, which leaves a test room to store values and
    // script replies first.
    PageRig()
    {
        UserDefaults::setStandard(&defaults);
        ArchetypeService::shared().clearCache();
        VoiceProfileService::shared().clearCache();
        page = std::make_unique<PersonalityPage>(context);
        page->resize(900, 700);
    }
    // Tears down in dependency order: wait for the backend, delete the page, flush deletions,
    // clear the caches, and detach the defaults last. The pointer given to setStandard refers to a
    // member, so it has to be withdrawn before that member is destroyed.
    ~PageRig()
    {
        // Answers still on their way land in this test, not in the shared caches of the next one.
        backend.peer().waitForExchanges(backend.peer().requestCount());
        page.reset();
        // Views dropped with deleteLater would otherwise stay alive until some later event loop,
        // past the fakes they were built on.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ArchetypeService::shared().clearCache();
        VoiceProfileService::shared().clearCache();
        UserDefaults::setStandard(nullptr);
    }
    // Gives the current view if it has type T, and null if another view or none is up. Tests use
    // it both to fetch a view and to ask which state the page is in.
    template <typename T> T *shown() const { return qobject_cast<T *>(page->personalityResultView.data()); }
    // Reads a figure from the bar by its object name, such as "personality-stat-words". It yields
    // an empty string when the result page is not up or the label is missing, so waitUntil can
    // poll it at any time. For an eliding label it goes through that class's own text(), which the
    // layout test compares with shownText(), the possibly shortened text.
    QString stat(const QString &key) const
    {
        auto *result = shown<PersonalityResultView>();
        if (!result)
            return {};
        auto *label = result->usageBar->findChild<QLabel *>("personality-stat-" + key);
        if (auto *eliding = qobject_cast<ElidingLabel *>(label))
            return eliding->text();
        return label ? label->text() : QString();
    }
    // Runs queued work first and deletions second, because the queued work may itself call
    // deleteLater. Draining events alone does not reliably carry out deferred deletes when no
    // event loop has been left, so they are sent explicitly.
    void settle()
    {
        drainMainQueue();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};

// Builds the body of a stats answer. The transcription count is a fixed 4, as no test here looks
// at it.
QJsonObject statsReply(qint64 words, qint64 wpm, qint64 streak)
{
    return {{"stats", QJsonObject{{"totalWords", words}, {"averageWPM", wpm}, {"streak", streak}, {"transcriptionCount", 4}}}};
}

} // namespace

// Pins the edges of the formatting. Only a streak of exactly 1 is singular, while one word still
// reads "1 words". Words switch to thousands with one decimal at 1000, so 999 stays plain, 1000
// gives "1.0k" and 12345 gives "12.3k"; streak and speed are never shortened in these cases.
TEST(PersonalityPage, UsageFigureTexts)
{
    const struct {
        qint64 n;
        const char *streak, *words, *speed;
    } cases[] = {
        {0, "🔥 0 days", "🚀 0 words", "🏆 0 WPM"},
        {1, "🔥 1 day", "🚀 1 words", "🏆 1 WPM"},
        {2, "🔥 2 days", "🚀 2 words", "🏆 2 WPM"},
        {999, "🔥 999 days", "🚀 999 words", "🏆 999 WPM"},
        {1000, "🔥 1000 days", "🚀 1.0k words", "🏆 1000 WPM"},
        {12345, "🔥 12345 days", "🚀 12.3k words", "🏆 12345 WPM"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(PersonalityResultView::streakText(c.n), QString::fromUtf8(c.streak));
        EXPECT_EQ(PersonalityResultView::wordsText(c.n), QString::fromUtf8(c.words));
        EXPECT_EQ(PersonalityResultView::speedText(c.n), QString::fromUtf8(c.speed));
    }
}

// Walks the whole successful path: intro, five questions, processing page, result. The upload's
// answer is held back so that the processing page can be examined before the result replaces it.
TEST(PersonalityPage, IntroTestProcessingResultAndTheRecordingsAreGoneAfterTheUpload)
{
    PageRig rig;
    auto clock = std::make_shared<FakeScheduler>();
    rig.backend.statsReply(FakeReply::json(statsReply(12345, 88, 1)));
    // The upload's answer waits until the processing page has been looked at.
    auto answer = std::make_shared<std::atomic<bool>>(false);
    // The handler holds its thread until the flag is set, for at most 3000 × 10 ms = 30 seconds.
    // It captures the flag's shared pointer by value, so the flag outlives this function if the
    // handler is still running.
    rig.backend.peer().route("POST", QStringLiteral("/personality-test"), [answer](const CapturedRequest &) {
        for (int i = 0; i < 3000 && !*answer; ++i)
            QThread::msleep(10);
        return FakeReply::json({{"success", true}, {"personality", "Direct <b>and</b> warm."}});
    });
    // Releases the handler when an ASSERT leaves the test early. Declared after the rig, the guard
    // runs before the rig's destructor, which would otherwise sit waiting for the held exchange.
    const auto release = qScopeGuard([answer] { *answer = true; });
    QStringList statusChanges; // the stored personality each time the status line is told
    // Reads the stored value at the moment of the call, so the later check also proves that the
    // personality is saved before the status line is told.
    rig.page->personalityStatusChanged = [&] {
        statusChanges << rig.defaults.stringForKey(UserPreferences::userPersonalityKey);
    };
    rig.page->ensureBuilt();
    auto *intro = rig.shown<PersonalityIntroView>();
    ASSERT_TRUE(intro);
    EXPECT_FALSE(rig.page->isShowingTest);
    intro->startButton->click();
    rig.settle();
    ASSERT_TRUE(rig.page->personalityTestView);
    EXPECT_TRUE(rig.page->isShowingTest);
    EXPECT_FALSE(rig.page->personalityResultView);

    PersonalityTestView *test = rig.page->personalityTestView;
    QStringList files;
    // Questions 0 and 2 are recorded and the other three skipped. Upload parts are numbered from
    // 1, so these must turn up as audio_1 and audio_3, with a gap at audio_2.
    for (int q = 0; q < 5; ++q) {
        if (q == 0 || q == 2) {
            test->recordButtonClicked();
            // Starting and stopping the recorder both finish later. Each must be over before the
            // next step, or the audio would be fed, or the answer read, too early.
            ASSERT_TRUE(waitUntil([&] { return !test->isRecorderBusy(); }));
            rig.inputs.feedConstant(0.2f, 1600);
            clock->advance(2.0);
            test->recordButtonClicked();
            ASSERT_TRUE(waitUntil([&] { return !test->isRecorderBusy(); }));
            files << *test->answers().last().audioURL;
            clock->advance(1.0);
        } else {
            test->skipButtonClicked();
        }
    }
    // All recordings must still exist while the upload is unanswered; the same list is checked
    // again after success, when the files must be gone.
    for (const QString &f : files)
        EXPECT_TRUE(QFile::exists(f));
    rig.settle();
    auto *processing = rig.shown<PersonalityStatusView>();
    ASSERT_TRUE(processing);
    EXPECT_FALSE(processing->isError());
    EXPECT_EQ(processing->titleLabel->text(), "Creating your personality profile...");
    EXPECT_TRUE(rig.page->isShowingTest);
    // Switching away and back leaves the processing page.
    rig.page->refreshPersonalityView();
    // Comparing pointers shows that the refresh kept the very same view instead of building an
    // equal one.
    EXPECT_EQ(rig.shown<PersonalityStatusView>(), processing);
    *answer = true;

    ASSERT_TRUE(waitUntil([&] { return rig.shown<PersonalityResultView>() != nullptr; }));
    EXPECT_FALSE(rig.page->isShowingTest);
    EXPECT_FALSE(rig.page->personalityTestView);
    EXPECT_EQ(rig.defaults.stringForKey(UserPreferences::userPersonalityKey), "Direct <b>and</b> warm.");
    EXPECT_TRUE(rig.defaults.boolForKey(UserPreferences::personalityTestCompletedKey));
    // Exactly one entry: the callback fired once over the whole run, and the text was already
    // stored by then.
    EXPECT_EQ(statusChanges, QStringList{"Direct <b>and</b> warm."});
    const auto uploads = rig.backend.requestsUnder("/personality-test");
    ASSERT_EQ(uploads.size(), 1);
    ASSERT_TRUE(uploads.first().part("audio_1"));
    ASSERT_TRUE(uploads.first().part("audio_3"));
    EXPECT_FALSE(uploads.first().part("audio_2"));
    for (const QString &f : files)
        EXPECT_FALSE(QFile::exists(f)) << f.toStdString();

    auto *result = rig.shown<PersonalityResultView>();
    // The reply contains markup on purpose. Had the view parsed it as rich text, the plain text
    // would come back without the tags, so equality shows that they are displayed literally.
    EXPECT_EQ(result->profileText->toPlainText(), "Direct <b>and</b> warm.");
    // The figures come from a separate request, so the result page can be up before they are.
    // Waiting for the words is enough for the other two, which the test expects to be filled in
    // the same step.
    ASSERT_TRUE(waitUntil([&] { return rig.stat("words") == "🚀 12.3k words"; }));
    EXPECT_EQ(rig.stat("streak"), "🔥 1 day");
    EXPECT_EQ(rig.stat("speed"), "🏆 88 WPM");
    Scheduler::setShared(nullptr);
}

// A reply whose body says success is false must end on the error page, with nothing stored and no
// status change. Skipping all five questions still leads to an upload, which makes this the
// shortest way there.
TEST(PersonalityPage, AFailedUploadEndsOnTheErrorPageAndTryAgainLeadsToTheIntro)
{
    PageRig rig;
    rig.backend.personalityTestReply(FakeReply::json({{"success", false}, {"error", "Audio too\nshort"}}));
    int statusChanges = 0;
    rig.page->personalityStatusChanged = [&] { ++statusChanges; };
    rig.page->ensureBuilt();
    rig.page->startPersonalityTest();
    for (int q = 0; q < 5; ++q)
        rig.page->personalityTestView->skipButtonClicked();
    ASSERT_TRUE(waitUntil([&] {
        auto *page = rig.shown<PersonalityStatusView>();
        return page && page->isError();
    }));
    auto *error = rig.shown<PersonalityStatusView>();
    EXPECT_EQ(error->titleLabel->text(), "Something went wrong");
    // The line break in the backend's message is turned into a space, so it reads as one line.
    EXPECT_EQ(error->messageLabel->text(), "Audio too short");
    // The error page still counts as part of the test. That is why the refresh below leaves it in
    // place instead of going back to the intro.
    EXPECT_TRUE(rig.page->isShowingTest);
    EXPECT_FALSE(rig.defaults.contains(UserPreferences::userPersonalityKey));
    EXPECT_EQ(statusChanges, 0);
    rig.page->refreshPersonalityView();
    EXPECT_EQ(rig.shown<PersonalityStatusView>(), error);
    // No personality has been stored, so trying again lands on the intro. The change of view needs
    // settle before it can be seen.
    error->tryAgainButton->click();
    rig.settle();
    EXPECT_TRUE(rig.shown<PersonalityIntroView>());
    EXPECT_FALSE(rig.page->isShowingTest);
}

// Covers two cases with one rig: a failed stats request, and an answer that belongs to a page
// already replaced. A stored personality is what makes ensureBuilt open the result page directly.
TEST(PersonalityPage, ResultShowsZerosWhenTheFiguresFailAndDropsAnEarlierPagesLateFigures)
{
    PageRig rig;
    rig.defaults.setString(UserPreferences::userPersonalityKey, "Calm.");
    rig.backend.statsReply(FakeReply::json({{"error", "down"}}, 500));
    rig.page->ensureBuilt();
    ASSERT_TRUE(rig.shown<PersonalityResultView>());
    // Read before the test lets events run, so the bar still shows its placeholder dash. Zeros
    // mean that the request has ended, even in failure.
    EXPECT_EQ(rig.stat("streak"), "🔥 —");
    ASSERT_TRUE(waitUntil([&] { return rig.stat("words") == "🚀 0 words"; }));
    EXPECT_EQ(rig.stat("streak"), "🔥 0 days");
    EXPECT_EQ(rig.stat("speed"), "🏆 0 WPM");

    // The first page's figures arrive late, after the second page is up.
    int served = 0;
    // The handler runs while the test thread polls the counter, so both sides take this lock.
    std::mutex m;
    rig.backend.peer().routePrefix("GET", "/user-stats/", [&](const CapturedRequest &) {
        // The first request gets 5000 words and a 5 day streak after 0.6 seconds, and later ones
        // get 7 words and 2 days at once. The first page's answer therefore arrives last and would
        // show as "5.0k words" if it reached the bar.
        std::lock_guard lock(m);
        return ++served == 1 ? FakeReply::json(statsReply(5000, 10, 5)).withDelay(0.6)
                             : FakeReply::json(statsReply(7, 1, 2));
    });
    rig.page->refreshPersonalityView();
    auto *first = rig.shown<PersonalityResultView>();
    // The first page's request is at the backend before the second page asks.
    ASSERT_TRUE(waitUntil([&] {
        std::lock_guard lock(m);
        return served == 1;
    }));
    rig.page->refreshPersonalityView();
    auto *second = rig.shown<PersonalityResultView>();
    ASSERT_NE(first, second);
    ASSERT_TRUE(waitUntil([&] { return rig.stat("words") == "🚀 7 words"; }));
    // The delayed reply has landed: the first figures, both pages' and the late one.
    ASSERT_TRUE(rig.backend.peer().waitForExchangesUnder(3, "/user-stats/"));
    {
        std::lock_guard lock(m);
        // Each refresh asked exactly once; a third request would make the order of the answers
        // meaningless.
        EXPECT_EQ(served, 2);
    }
    // The same text was already seen above. Reading it again after the late reply is the real
    // check that the old figures were dropped.
    EXPECT_EQ(rig.stat("words"), "🚀 7 words");
    EXPECT_EQ(rig.stat("streak"), "🔥 2 days");
}

// The bar and the card take the archetype from different places, so each block sets up its own mix
// of cache and storage in a fresh rig.
TEST(PersonalityPage, ArchetypeCellAndCardComeFromCacheAndStorage)
{
    // Nothing anywhere: the default in the bar, the "Analyzing" line, the profile title at 180.
    {
        PageRig rig;
        rig.defaults.setString(UserPreferences::userPersonalityKey, "Calm.");
        rig.page->ensureBuilt();
        auto *result = rig.shown<PersonalityResultView>();
        ASSERT_TRUE(result);
        const Archetype def = ArchetypeService::defaultArchetype();
        EXPECT_EQ(rig.stat("archetype"), def.emoji + " " + def.name);
        EXPECT_EQ(rig.page->personalityArchetypeLabel->text(), "🎭 Archetype: Analyzing your voice patterns...");
        // Without a stored archetype there is no card, and the profile title sits at 180. With a
        // card, as in the next block, it moves down by 55 to 235.
        EXPECT_EQ(result->voiceProfileTitleY, 180);
        EXPECT_FALSE(result->findChild<QWidget *>("archetypeCard"));
    }
    // A cached archetype and a different stored one: the bar shows the cache, the card storage.
    {
        PageRig rig;
        rig.defaults.setString(UserPreferences::userPersonalityKey, "Calm.");
        QJsonObject cachedJson = FakeBackend::archetypeJson("cached_one");
        cachedJson["name"] = "The Cached One";
        cachedJson["emoji"] = "🧊";
        rig.backend.classifyReply(FakeReply::json({{"success", true}, {"archetype", cachedJson}}));
        std::atomic<bool> done = false;
        // Classifying is what fills the service's cache. It has to finish before ensureBuilt,
        // since the bar is expected to show the cached name straight away.
        ArchetypeService::shared().classifyArchetype("device_x", [&](const ArchetypeService::Outcome &) { done = true; });
        ASSERT_TRUE(waitUntil([&] { return done.load(); }));
        Archetype stored = *Archetype::fromJson(FakeBackend::archetypeJson("stored_one"));
        // Markup in the name checks that the card's label shows it as typed; the plain text format
        // is asserted below as well.
        stored.name = "<i>Stored</i>";
        stored.traits = {"calm", "kind"};
        ArchetypeService::setStoredArchetype(stored);
        rig.page->ensureBuilt();
        auto *result = rig.shown<PersonalityResultView>();
        ASSERT_TRUE(result);
        EXPECT_EQ(rig.stat("archetype"), "🧊 The Cached One");
        ASSERT_TRUE(result->findChild<QWidget *>("archetypeCard"));
        EXPECT_EQ(rig.page->personalityArchetypeLabel->text(), stored.emoji + " <i>Stored</i>");
        EXPECT_EQ(rig.page->personalityArchetypeLabel->textFormat(), Qt::PlainText);
        EXPECT_EQ(result->findChild<QLabel *>("archetypeTraits")->text(), "calm • kind");
        EXPECT_EQ(result->voiceProfileTitleY, 235);

        // fetchAndDisplayArchetype writes the service's answer into the label on a later turn.
        rig.page->fetchAndDisplayArchetype();
        EXPECT_EQ(rig.page->personalityArchetypeLabel->text(), stored.emoji + " <i>Stored</i>");
        // The fetch is answered with the cached archetype, which replaces the stored one in the
        // label.
        ASSERT_TRUE(waitUntil([&] { return rig.page->personalityArchetypeLabel->text() == "🧊 The Cached One"; }));
    }
}

// Calls the static chart function on a bare widget, so neither a page nor a backend is involved.
TEST(PersonalityPage, VoiceProfileCharts)
{
    // Makes n points labelled p0, p1 and so on, rising by 0.05 from 0.2; ten points end at 0.65.
    const auto points = [](int n) {
        QList<ChartDataPoint> out;
        for (int i = 0; i < n; ++i)
            out << ChartDataPoint{QStringLiteral("p%1").arg(i), 0.2 + 0.05 * i};
        return out;
    };
    const auto profile = [&](qint64 samples, int emotion, int intent) {
        VoiceProfile p;
        p.sampleCount = samples;
        p.emotion = points(emotion);
        p.intent = points(intent);
        return p;
    };
    // The expected axes can be fewer than the points given: a chart takes at most 8, so ten
    // emotion points give 8 axes. Zero samples count as no profile, even with three points in each
    // list.
    struct Case {
        const char *name;
        std::optional<VoiceProfile> profile;
        int emotionAxes; // -1: no chart card; 0: "No data yet"
        int intentAxes;
        QString count;   // empty: the "start using" line instead
    } cases[] = {
        {"12 samples", profile(12, 3, 2), 3, 2, "12 voice samples analyzed"},
        {"1 sample", profile(1, 2, 2), 2, 2, "1 voice samples analyzed"},
        {"empty intent", profile(5, 4, 0), 4, 0, "5 voice samples analyzed"},
        {"10 points", profile(3, 10, 1), 8, 1, "3 voice samples analyzed"},
        {"no samples", profile(0, 3, 3), -1, -1, {}},
        {"no profile", std::nullopt, -1, -1, {}},
    };
    for (const Case &c : cases) {
        QWidget box;
        box.resize(600, 240);
        // Plays the part of the placeholder that the result page puts in its box; the function has
        // to remove it whatever the profile holds.
        auto *loading = new QLabel("📊 Loading voice profile...", &box);
        loading->setObjectName("loadingLabel");
        PersonalityResultView::displayVoiceProfileCharts(c.profile, &box);
        // Carries out pending deletions, so a child released with deleteLater is no longer found
        // by the lookups below.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_FALSE(box.findChild<QLabel *>("loadingLabel")) << c.name;
        auto *emotion = box.findChild<QWidget *>("chart_Emotion");
        auto *intent = box.findChild<QWidget *>("chart_Intent");
        if (c.emotionAxes < 0) {
            EXPECT_FALSE(emotion) << c.name;
            EXPECT_FALSE(intent) << c.name;
            ASSERT_TRUE(box.findChild<QLabel *>("emptyProfile")) << c.name;
            EXPECT_EQ(box.findChild<QLabel *>("emptyProfile")->text(), "🎤 Start using voice commands to build your profile");
            continue;
        }
        ASSERT_TRUE(emotion && intent) << c.name;
        // The two cards fill the 600 × 240 box: 10 + 285 + 10 + 285 + 10 across, and 220 high with
        // 10 above and below.
        EXPECT_EQ(emotion->geometry(), QRect(10, 10, 285, 220)) << c.name;
        EXPECT_EQ(intent->geometry(), QRect(305, 10, 285, 220)) << c.name;
        for (auto [card, axes] : {std::pair{emotion, c.emotionAxes}, std::pair{intent, c.intentAxes}}) {
            auto *chart = card->findChild<RadarChartView *>();
            // An empty list keeps its card but gets a line of text in place of the chart.
            if (axes == 0) {
                EXPECT_FALSE(chart) << c.name;
                ASSERT_TRUE(card->findChild<QLabel *>("noData")) << c.name;
                EXPECT_EQ(card->findChild<QLabel *>("noData")->text(), "No data yet");
                continue;
            }
            ASSERT_TRUE(chart) << c.name;
            EXPECT_EQ(chart->axisLabels.size(), axes) << c.name;
            ASSERT_EQ(chart->datasets.size(), 1);
            EXPECT_EQ(chart->datasets.first().values.size(), axes);
            // Together with the count, this shows that a list that is too long is cut at its end,
            // not at its start.
            EXPECT_EQ(chart->axisLabels.first(), "p0");
            EXPECT_FALSE(chart->showLegend);
            EXPECT_EQ(chart->datasets.first().label, "Profile");
        }
        // Every case that gets this far has emotion points, so the chart exists. The intent card
        // may have none, which is why it is not looked at here.
        EXPECT_EQ(emotion->findChild<RadarChartView *>()->datasets.first().color, DesignColors::logoEmerald());
        EXPECT_EQ(box.findChild<QLabel *>("sampleCount")->text(), c.count) << c.name;
    }
}

// Follows a profile from the backend into the page: the loading line is there at once, and the
// charts with their sample count replace it once the answer arrives.
TEST(PersonalityPage, ResultPageFetchesTheVoiceProfileIntoItsBox)
{
    PageRig rig;
    rig.defaults.setString(UserPreferences::userPersonalityKey, "Calm.");
    rig.backend.voiceProfileReply(FakeReply::json(
        {{"success", true},
         {"profile", QJsonObject{{"sampleCount", 12},
                                 {"emotion", QJsonArray{QJsonObject{{"label", "calm"}, {"value", 0.1}},
                                                        QJsonObject{{"label", "happy"}, {"value", 0.3}},
                                                        QJsonObject{{"label", "sad"}, {"value", 0.5}}}},
                                 {"intent", QJsonArray{QJsonObject{{"label", "ask"}, {"value", 0.2}},
                                                       QJsonObject{{"label", "tell"}, {"value", 0.4}}}}}}}));
    rig.page->ensureBuilt();
    auto *result = rig.shown<PersonalityResultView>();
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->voiceProfileBox->findChild<QLabel *>("loadingLabel"));
    ASSERT_TRUE(waitUntil([&] { return result->voiceProfileBox->findChild<QLabel *>("sampleCount") != nullptr; }));
    EXPECT_EQ(result->voiceProfileBox->findChild<QLabel *>("sampleCount")->text(), "12 voice samples analyzed");
    // A refresh drops the cache, so the next page asks again.
    const int before = rig.backend.requestsUnder("/voice-profile/").size();
    rig.page->refreshPersonalityView();
    ASSERT_TRUE(waitUntil([&] { return rig.backend.requestsUnder("/voice-profile/").size() == before + 1; }));
    // Its answer lands here, not in the shared cache of a later test.
    ASSERT_TRUE(rig.backend.peer().waitForExchangesUnder(before + 1, "/voice-profile/"));
}

// A failed fetch has to look different from an empty profile, give its reason and offer a retry
// that works without rebuilding the page.
TEST(PersonalityPage, FailedArchetypeAndProfileFetchesSayWhyAndRetry)
{
    PageRig rig;
    rig.defaults.setString(UserPreferences::userPersonalityKey, "Calm.");
    rig.backend.archetypeReply(FakeReply::text("down", 503));
    rig.backend.voiceProfileReply(FakeReply::text("down", 503));
    rig.page->ensureBuilt();
    auto *result = rig.shown<PersonalityResultView>();
    ASSERT_TRUE(result);
    // The same label is read again after the retry, so the test relies on it being reused. The
    // guarded pointer turns null if the label is deleted.
    QPointer<QLabel> line = rig.page->personalityArchetypeLabel;
    ASSERT_TRUE(waitUntil([&] { return line->text() != "🎭 Archetype: Analyzing your voice patterns..."; }));
    EXPECT_EQ(line->text(), "🎭 Archetype: couldn't load (status 503)");
    ASSERT_TRUE(waitUntil([&] { return result->voiceProfileBox->findChild<QLabel *>("profileFailure") != nullptr; }));
    EXPECT_EQ(result->voiceProfileBox->findChild<QLabel *>("profileFailure")->text(),
              "⚠️ Couldn't load your voice profile: status 503");
    EXPECT_FALSE(result->voiceProfileBox->findChild<QLabel *>("loadingLabel"));
    EXPECT_FALSE(result->voiceProfileBox->findChild<QLabel *>("emptyProfile"));

    // Retry asks again and shows what comes back.
    rig.backend.archetypeReply(FakeReply::json({{"success", true}, {"archetype", FakeBackend::archetypeJson()}}));
    // A successful answer with zero samples brings up the "start using" line, which must not
    // appear for a failure.
    rig.backend.voiceProfileReply(FakeReply::json({{"success", true}, {"profile", QJsonObject{{"sampleCount", 0}}}}));
    // Counted before the clicks, so that the checks below can demand exactly one new request for
    // each button.
    const int archetypeAsks = rig.backend.requestsUnder("/archetype/").size();
    const int profileAsks = rig.backend.requestsUnder("/voice-profile/").size();
    auto *retryArchetype = result->findChild<QPushButton *>("archetypeRetryButton");
    ASSERT_TRUE(retryArchetype);
    retryArchetype->click();
    result->voiceProfileBox->findChild<QPushButton *>("profileRetryButton")->click();
    const Archetype expected = *Archetype::fromJson(FakeBackend::archetypeJson());
    ASSERT_TRUE(waitUntil([&] { return line->text() == expected.emoji + " " + expected.name; })) << line->text().toStdString();
    ASSERT_TRUE(waitUntil([&] { return result->voiceProfileBox->findChild<QLabel *>("emptyProfile") != nullptr; }));
    EXPECT_EQ(rig.backend.requestsUnder("/archetype/").size(), archetypeAsks + 1);
    EXPECT_EQ(rig.backend.requestsUnder("/voice-profile/").size(), profileAsks + 1);
    EXPECT_FALSE(result->voiceProfileBox->findChild<QLabel *>("profileFailure"));
    // The retry button goes away by deferred deletion, so it may still be found until settle has
    // run.
    rig.settle();
    EXPECT_FALSE(result->findChild<QPushButton *>("archetypeRetryButton"));
}

// Renders the main states to images. Without the folder variable nothing is written, but each
// state is still drawn and must give a valid image.
TEST(PersonalityPage, Pictures)
{
    const QString dir = qEnvironmentVariable("QUOVELL_SCREENSHOT_DIR");
    PageRig rig;
    rig.page->ensureBuilt();
    rig.page->show();
    // Runs queued work before grabbing, so the picture shows the finished view.
    const auto save = [&](const QString &name) {
        drainMainQueue();
        const QImage image = rig.page->grab().toImage();
        EXPECT_FALSE(image.isNull());
        if (!dir.isEmpty() && QDir().mkpath(dir))
            image.save(dir + "/" + name + ".png");
    };
    ASSERT_TRUE(rig.shown<PersonalityIntroView>());
    save("personality-intro");
    rig.page->startPersonalityTest();
    rig.page->personalityTestView->recordButtonClicked();
    ASSERT_TRUE(waitUntil([&] { return !rig.page->personalityTestView->isRecorderBusy(); }));
    // Sets a level directly, so the waveform has something to draw without any audio being fed.
    rig.page->personalityTestView->updateWaveform(0.6f);
    save("personality-test-recording");
    rig.page->personalityTestView->recordButtonClicked();
    ASSERT_TRUE(waitUntil([&] { return !rig.page->personalityTestView->isRecorderBusy(); }));

    // Stored only now, because with a personality in place the page would have opened on the
    // result instead of the intro.
    rig.defaults.setString(UserPreferences::userPersonalityKey, "Direct and warm, prefers short answers.");
    rig.backend.voiceProfileReply(FakeReply::json(
        {{"success", true},
         {"profile", QJsonObject{{"sampleCount", 12},
                                 {"emotion", QJsonArray{QJsonObject{{"label", "calm"}, {"value", 0.1}},
                                                        QJsonObject{{"label", "happy"}, {"value", 0.3}},
                                                        QJsonObject{{"label", "curious"}, {"value", 0.2}},
                                                        QJsonObject{{"label", "sad"}, {"value", 0.5}}}},
                                 {"intent", QJsonArray{QJsonObject{{"label", "ask"}, {"value", 0.2}},
                                                       QJsonObject{{"label", "tell"}, {"value", 0.4}},
                                                       QJsonObject{{"label", "plan"}, {"value", 0.3}}}}}}}));
    rig.page->showPersonalityResult();
    auto *result = rig.shown<PersonalityResultView>();
    ASSERT_TRUE(waitUntil([&] { return result->voiceProfileBox->findChild<QLabel *>("sampleCount") != nullptr; }));
    save("personality-result");
    rig.page->startPersonalityTest();
    // Setting the reply after the test has started is early enough, as the upload goes out only
    // after the last question.
    rig.backend.personalityTestReply(FakeReply::json({{"success", false}, {"error", "The backend is busy"}}));
    for (int q = 0; q < 5; ++q)
        rig.page->personalityTestView->skipButtonClicked();
    ASSERT_TRUE(waitUntil([&] {
        auto *page = rig.shown<PersonalityStatusView>();
        return page && page->isError();
    }));
    save("personality-error");
}

// Runs the layout checker over every state of interest at a large and a small page size, using
// long names, long messages and large figures to strain the space.
TEST(PersonalityPage, EveryStateIsLaidOutAtBothPageSizes)
{
    // The tab's page in the main window at 1200 × 800 and at 900 × 650, less the sidebar and the date strip.
    const QSize sizes[] = {QSize(1020, 770), QSize(720, 620)};
    const QString longName = "The Thoughtful Communicator";
    const QJsonObject profile{{"sampleCount", 12},
        {"emotion", QJsonArray{QJsonObject{{"label", "calm"}, {"value", 0.1}}, QJsonObject{{"label", "happy"}, {"value", 0.3}},
                        QJsonObject{{"label", "sad"}, {"value", 0.5}}}},
        {"intent", QJsonArray{QJsonObject{{"label", "ask"}, {"value", 0.2}}, QJsonObject{{"label", "tell"}, {"value", 0.4}},
                       QJsonObject{{"label", "plan"}, {"value", 0.3}}}}};
    for (const QSize &size : sizes) {
        SCOPED_TRACE(QString("%1×%2").arg(size.width()).arg(size.height()).toStdString());
        PageRig rig;
        rig.backend.statsReply(FakeReply::json(statsReply(1234567, 1450, 365)));
        // Settles first, so that views waiting for deletion are not measured. A fault is reported
        // with EXPECT, which lets the remaining states run. Spaces in the state become dashes and
        // the width is added, giving names like personality-test-recording-1020.png, so the two
        // sizes do not overwrite each other.
        auto check = [&](const char *state) {
            rig.settle();
            const QStringList faults = LayoutCheck::faults(rig.page.get());
            const QString dir = qEnvironmentVariable("QUOVELL_SCREENSHOT_DIR");
            if (!dir.isEmpty() && QDir().mkpath(dir))
                rig.page->grab().save(QString("%1/personality-%2-%3.png").arg(dir, QString(state).replace(' ', '-')).arg(size.width()));
            EXPECT_TRUE(faults.isEmpty()) << state << ":\n" << faults.join('\n').toStdString();
        };
        // Replaces the size set by the rig, and does so before the view is built.
        rig.page->resize(size);
        rig.page->show();
        rig.page->ensureBuilt();
        ASSERT_TRUE(rig.shown<PersonalityIntroView>());
        check("intro");
        rig.page->startPersonalityTest();
        rig.page->personalityTestView->recordButtonClicked();
        ASSERT_TRUE(waitUntil([&] { return !rig.page->personalityTestView->isRecorderBusy(); }));
        rig.page->personalityTestView->updateWaveform(0.6f);
        check("test recording");
        rig.page->personalityTestView->recordButtonClicked();
        ASSERT_TRUE(waitUntil([&] { return !rig.page->personalityTestView->isRecorderBusy(); }));
        rig.page->personalityTestView->skipButtonClicked();
        check("test on the second question");
        rig.backend.personalityTestReply(FakeReply::json(
            {{"success", false}, {"error", "The backend is busy analysing other recordings; please try again in a few minutes"}}));
        // Starting again opens a new run at the first question, so five skips are needed to reach
        // the upload, whatever was answered before.
        rig.page->startPersonalityTest();
        for (int q = 0; q < 5; ++q)
            rig.page->personalityTestView->skipButtonClicked();
        ASSERT_TRUE(waitUntil([&] {
            auto *page = rig.shown<PersonalityStatusView>();
            return page && page->isError();
        }));
        check("test failed");

        // The archetype and the voice profile could not be loaded.
        rig.defaults.setString(UserPreferences::userPersonalityKey, "Direct and warm, prefers short answers.");
        rig.backend.archetypeReply(FakeReply::text("down", 503));
        rig.backend.voiceProfileReply(FakeReply::text("down", 503));
        rig.page->showPersonalityResult();
        auto *result = rig.shown<PersonalityResultView>();
        ASSERT_TRUE(result);
        // The archetype, the profile and the figures come from separate requests that can finish
        // in any order. All three must be in before the layout is measured.
        ASSERT_TRUE(waitUntil([&] { return result->findChild<QPushButton *>("archetypeRetryButton") != nullptr; }));
        ASSERT_TRUE(waitUntil([&] { return result->voiceProfileBox->findChild<QLabel *>("profileFailure") != nullptr; }));
        ASSERT_TRUE(waitUntil([&] { return rig.stat("words") == "🚀 1234.6k words"; }));
        check("archetype and profile errors");

        // Loaded, with a long archetype name cached for the bar and stored for the card.
        QJsonObject archetype = FakeBackend::archetypeJson("thoughtful");
        archetype["name"] = longName;
        archetype["emoji"] = "🤔";
        archetype["traits"] = QJsonArray{"reflective", "articulate", "patient listener", "asks before answering",
            "weighs both sides", "slow to anger", "keeps promises", "remembers names"};
        rig.backend.classifyReply(FakeReply::json({{"success", true}, {"archetype", archetype}}));
        std::atomic<bool> done = false;
        // Puts the long name in the cache for the bar; setStoredArchetype below does the same for
        // the card.
        ArchetypeService::shared().classifyArchetype("device_x", [&](const ArchetypeService::Outcome &) { done = true; });
        ASSERT_TRUE(waitUntil([&] { return done.load(); }));
        ArchetypeService::setStoredArchetype(*Archetype::fromJson(archetype));
        rig.backend.voiceProfileReply(FakeReply::json({{"success", true}, {"profile", profile}}));
        rig.page->showPersonalityResult();
        // The page has been built anew, so the view has to be fetched again; the earlier pointer
        // may refer to a deleted one.
        result = rig.shown<PersonalityResultView>();
        ASSERT_TRUE(result);
        ASSERT_TRUE(waitUntil([&] { return result->voiceProfileBox->findChild<QLabel *>("sampleCount") != nullptr; }));
        ASSERT_TRUE(waitUntil([&] { return rig.stat("words") == "🚀 1234.6k words"; }));
        EXPECT_EQ(rig.stat("archetype"), "🤔 " + longName);
        check("result");
        // The long name took the room the speed figure leaves; what is still cut is in the tooltip.
        auto *cell = result->usageBar->findChild<ElidingLabel *>("personality-stat-archetype");
        auto *speed = result->usageBar->findChild<QLabel *>("personality-stat-speed");
        // With four equal cells the last would begin at three quarters of the bar. Beginning
        // further left shows that it took over unused space.
        EXPECT_LT(cell->x(), 3 * result->usageBar->width() / 4);
        // QRect::right() is the last pixel inside the label, so adding 1 gives its true edge; the
        // 8 after that is the smallest gap allowed.
        EXPECT_GE(cell->x(), speed->geometry().right() + 1 + 8);
        // Whether the name is cut depends on the width and the fonts, so the ellipsis and the
        // tooltip are only required when it is.
        if (cell->shownText() != cell->text()) {
            EXPECT_TRUE(cell->shownText().endsWith(QChar(0x2026)));
            EXPECT_EQ(cell->toolTip(), cell->text());
        }
        // The checks so far saw the page scrolled to the top; this one measures it with its lower
        // end in view.
        result->verticalScrollBar()->setValue(result->verticalScrollBar()->maximum());
        check("result scrolled to its end");
        // Removes the stored archetype, so the next size starts without a card.
        ArchetypeService::setStoredArchetype(std::nullopt);
    }
}
