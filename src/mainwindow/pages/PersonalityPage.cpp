/*
 * Switches the Personality tab between intro, voice test, processing, error and result pages,
 * which are all children of one container. personalityTestView holds the test and
 * personalityResultView whichever other page is shown, so a switch clears the old page before it
 * builds the next. A finished test is uploaded, and its outcome is stored before the result page
 * appears. Usage figures, archetype and voice profile arrive later, through callbacks that check
 * guarded pointers because their page may have been replaced.
 */
#include "mainwindow/pages/PersonalityPage.h"

#include "core/Dispatch.h"
#include "core/UserDefaults.h"
#include "core/UserPreferences.h"
#include "design/FocusKeeper.h"
#include "design/HoverButton.h"
#include "notes/StatsService.h"
#include "personalisation/ArchetypeService.h"
#include "personalisation/PersonalityIntroView.h"
#include "personalisation/PersonalityQuestion.h"
#include "personalisation/PersonalityResultView.h"
#include "personalisation/PersonalityService.h"
#include "personalisation/PersonalityStatusView.h"
#include "personalisation/PersonalityTestView.h"
#include "personalisation/VoiceProfileService.h"
#include "recording/AudioRecorder.h"
#include "accounts/VoiceIdentity.h"

#include <QLabel>
#include <QPushButton>

#include <algorithm>
#include <cstdio>

PersonalityPage::PersonalityPage(PageContext &context) : TabPage(context, "Personality") {}

PersonalityPage::~PersonalityPage() = default;

void PersonalityPage::build()
{
    setupPersonalityView();
}

QSize PersonalityPage::pageSize() const
{
    const QSize s = personalityContentView ? personalityContentView->size() : size();
    // QSize::isEmpty() is true if either side is zero or less, so 0 by 500 also gives 900 by 700.
    // Pages built before the first layout thus get a usable size.
    return s.isEmpty() ? QSize(900, 700) : s;
}

void PersonalityPage::resizeEvent(QResizeEvent *event)
{
    TabPage::resizeEvent(event);
    if (personalityContentView)
        personalityContentView->resize(size());
    // The pointer may also hold the intro or a status page. The cast lets only a result page
    // follow the resize; the others keep the size they were created with.
    if (personalityResultView && qobject_cast<PersonalityResultView *>(personalityResultView.data()))
        personalityResultView->resize(size());
}

void PersonalityPage::setupPersonalityView()
{
    auto *container = new QWidget;
    container->setObjectName("personalityContentView");
    container->resize(size().isEmpty() ? QSize(900, 700) : size());
    setBody(container);
    // Has to be set before a page is chosen, because the show methods return at once without a
    // container.
    personalityContentView = container;
    if (UserPreferences::shared().hasPersonality())
        showPersonalityResult();
    else
        showPersonalityIntro();
}

// Hides and detaches the page now but leaves its deletion to the event loop, because this is also
// reached from clicks on the page's own buttons, such as Start or Try again, whose signal is still
// being delivered.
void PersonalityPage::dropResultView()
{
    if (personalityResultView) {
        personalityResultView->hide();
        personalityResultView->deleteLater();
        personalityResultView->setParent(nullptr);
    }
    personalityResultView = nullptr;
}

void PersonalityPage::showPersonalityIntro()
{
    if (!personalityContentView)
        return;
    // The page that takes the place of the one shown takes its focus too.
    const FocusKeeper keeper(personalityContentView);
    // An abandoned test takes its recordings with it.
    if (personalityTestView) {
        personalityTestView->hide();
        personalityTestView->deleteLater();
        personalityTestView = nullptr;
    }
    dropResultView();
    isShowingTest = false;
    auto *intro = new PersonalityIntroView(pageSize(), personalityContentView);
    connect(intro->startButton.data(), &QPushButton::clicked, this, [this] { startPersonalityTest(); });
    intro->show();
    personalityResultView = intro;
}

void PersonalityPage::startPersonalityTest()
{
    if (!personalityContentView)
        return;
    const FocusKeeper keeper(personalityContentView);
    dropResultView();
    // While this is set, refreshPersonalityView leaves the page alone, so coming back to the tab
    // doesn't throw away a test in progress. It stays set through the processing and error pages
    // and is cleared by the intro and the result.
    isShowingTest = true;
    if (personalityTestView) {
        personalityTestView->hide();
        personalityTestView->deleteLater();
    }
    auto *test = new PersonalityTestView(pageSize(), personalityContentView);
    test->setDelegate(this, this);
    test->show();
    personalityTestView = test;
}

void PersonalityPage::showPersonalityResult()
{
    if (!personalityContentView)
        return;
    const FocusKeeper keeper(personalityContentView);
    if (personalityTestView) {
        personalityTestView->hide();
        personalityTestView->deleteLater();
        personalityTestView = nullptr;
    }
    dropResultView();
    isShowingTest = false;
    auto *result = new PersonalityResultView(pageSize(), personalityContentView);
    // Archetype callbacks read this member when they run, so they write to the result page shown
    // then, even if an earlier one asked.
    personalityArchetypeLabel = result->archetypeLabel;
    connect(result->retakeButton.data(), &QPushButton::clicked, this, [this] { retakePersonalityTest(); });

    // Guards this page's own bar rather than a member. If the page is deleted before the figures
    // arrive they are dropped, and the page that replaced it has sent its own request.
    QPointer<QWidget> bar = result->usageBar;
    StatsService::shared().fetchStats(VoiceIdentity::deviceId(), [bar](const UserStats &stats) {
        Dispatch::main([bar, stats] {
            if (bar)
                PersonalityResultView::applyStats(bar, stats);
        });
    });
    fetchAndDisplayVoiceProfile(result->voiceProfileBox);
    result->show();
    personalityResultView = result;
    // Without a stored archetype the line waits for the backend's.
    if (!ArchetypeService::storedArchetype())
        fetchAndDisplayArchetype();
}

// Leaves the stored personality in place, so a refresh while the intro is showing brings the old
// result back. Only a new successful test overwrites it.
void PersonalityPage::retakePersonalityTest()
{
    showPersonalityIntro();
}

void PersonalityPage::refreshPersonalityView()
{
    // Cleared even while a test is showing, so the next result page doesn't get a profile cached
    // before this refresh.
    VoiceProfileService::shared().clearCache();
    if (isShowingTest)
        return;
    if (UserPreferences::shared().hasPersonality())
        showPersonalityResult();
    else
        showPersonalityIntro();
}

void PersonalityPage::refreshOnShow()
{
    refreshPersonalityView();
}

// Sends the recorded answers for processing and shows the processing page meanwhile. The outcome
// leads either to the error page or to a stored personality and the result page.
void PersonalityPage::personalityTestDidComplete(const QList<PersonalityAnswer> &answers)
{
    QPointer<PersonalityPage> self(this);
    // Queued rather than called directly: showProcessingPage clears personalityTestView, which is
    // still needed further down to get the recorder.
    Dispatch::main([self] {
        if (self)
            self->showProcessingPage();
    });
    QList<PersonalityService::TestAnswer> uploads;
    for (const PersonalityAnswer &a : answers)
        uploads.append({a.questionId, a.audioURL, a.durationMs});
    QList<PersonalityService::TestQuestion> questions;
    // The whole question list is sent, whether or not a question has an answer; the ids link the
    // two lists.
    for (const PersonalityQuestion &q : PersonalityQuestion::allQuestions())
        questions.append({q.id, q.question, q.hint});
    // The recordings live in the recorder's folder; it is kept until the upload has ended.
    std::shared_ptr<AudioRecorder> recordings = personalityTestView ? personalityTestView->recorder() : nullptr;
    PersonalityService::shared().processPersonalityTest(
        uploads, questions, [self, recordings](const PersonalityService::Outcome &outcome) mutable {
            // The recorder reference is moved on, which is why the outer lambda is mutable, so
            // that the main-thread step can clean up and then let go of it.
            Dispatch::main([self, recordings = std::move(recordings), outcome]() mutable {
                // Comes before the outcome and the page are looked at, so the recordings are
                // cleaned up after success, after failure and when the page has gone.
                if (recordings)
                    recordings->cleanup();
                recordings.reset();
                if (const auto *error = std::get_if<ServiceError>(&outcome)) {
                    if (self)
                        self->showPersonalityError(*error);
                    return;
                }
                // Stored before the check on the page, so a result that arrives after the page has
                // closed is kept for the next time.
                UserDefaults &defaults = UserDefaults::standard();
                defaults.setString(UserPreferences::userPersonalityKey, std::get<QString>(outcome));
                defaults.setBool(UserPreferences::personalityTestCompletedKey, true);
                if (!self)
                    return;
                self->showPersonalityResult();
                if (self->personalityStatusChanged)
                    self->personalityStatusChanged();
            });
        });
}

void PersonalityPage::showProcessingPage()
{
    if (!personalityContentView)
        return;
    const FocusKeeper keeper(personalityContentView);
    // The test view can go while the upload runs, because the upload callback holds its own shared
    // reference to the recorder.
    if (personalityTestView) {
        personalityTestView->hide();
        personalityTestView->deleteLater();
        personalityTestView = nullptr;
    }
    dropResultView();
    auto *page = PersonalityStatusView::processing(pageSize(), personalityContentView);
    page->show();
    personalityResultView = page;
}

void PersonalityPage::showPersonalityError(const ServiceError &error)
{
    if (!personalityContentView)
        return;
    const FocusKeeper keeper(personalityContentView);
    dropResultView();
    auto *page = PersonalityStatusView::error(pageSize(), error.description, personalityContentView);
    // The recordings have been cleaned up by now, so trying again leads back to the intro for a
    // new test instead of sending the old answers again.
    connect(page->tryAgainButton.data(), &QPushButton::clicked, this, [this] { retakePersonalityTest(); });
    page->show();
    personalityResultView = page;
}

void PersonalityPage::fetchAndDisplayArchetype()
{
    QPointer<PersonalityPage> self(this);
    ArchetypeService::shared().getArchetype(
        VoiceIdentity::deviceId(), [self](const Archetype &archetype, const QString &failure) {
            Dispatch::main([self, archetype, failure] {
                if (!self)
                    return;
                // A failure is shown only when no archetype is stored. Otherwise the archetype
                // handed over along with the failure is displayed.
                if (!failure.isEmpty() && !ArchetypeService::storedArchetype())
                    self->showArchetypeFailure(failure);
                else
                    self->updateArchetypeDisplay(archetype);
            });
        });
}

void PersonalityPage::showArchetypeFailure(const QString &reason)
{
    QPointer<PersonalityPage> self(this);
    // A later turn, as for a loaded archetype, so a page rebuilt by the same refresh gets it.
    Dispatch::main([self, reason] {
        if (!self || !self->personalityArchetypeLabel)
            return;
        QLabel *label = self->personalityArchetypeLabel;
        const QString text = QStringLiteral("🎭 Archetype: couldn't load (") + reason + QStringLiteral(")");
        label->setText(text);
        label->setToolTip(text);
        QWidget *doc = label->parentWidget();
        // Looked up by name among the direct children, so a repeated failure on the same page
        // reuses the button instead of stacking a second one on it.
        auto *retry = doc->findChild<QPushButton *>(QStringLiteral("archetypeRetryButton"), Qt::FindDirectChildrenOnly);
        if (!retry) {
            retry = new QPushButton(QStringLiteral("Retry"), doc);
            retry->setObjectName(QStringLiteral("archetypeRetryButton"));
            retry->setCursor(Qt::PointingHandCursor);
            connect(retry, &QPushButton::clicked, self, [self, retry] {
                // deleteLater, because the button is still delivering its own click; deleting it
                // here would destroy the sender in mid-signal.
                retry->deleteLater();
                if (!self || !self->personalityArchetypeLabel)
                    return;
                self->personalityArchetypeLabel->setText(
                    QStringLiteral("🎭 Archetype: Analyzing your voice patterns..."));
                self->personalityArchetypeLabel->setToolTip(QString());
                self->fetchAndDisplayArchetype();
            });
        }
        const QRect g = label->geometry();
        // Makes room for the button at the right. With a 900-wide parent the label becomes 740
        // wide and the button runs from 780 to 870. Below a width of 160 the label is held at 0
        // instead of going negative.
        label->setGeometry(g.x(), g.y(), std::max(0, doc->width() - 60 - 100), g.height());
        retry->setGeometry(doc->width() - 30 - 90, g.y() - 5, 90, 28);
        retry->show();
    });
}

void PersonalityPage::updateArchetypeDisplay(const Archetype &archetype)
{
    QPointer<PersonalityPage> self(this);
    // Written on a later turn, so a page built by the same refresh gets it.
    Dispatch::main([self, archetype] {
        if (self && self->personalityArchetypeLabel)
            self->personalityArchetypeLabel->setText(archetype.emoji + QStringLiteral(" ") + archetype.name);
    });
}

// Fills the given box once the profile arrives. Page and box are guarded separately, because the
// box goes with its result page while the tab page lives on.
void PersonalityPage::fetchAndDisplayVoiceProfile(QWidget *box)
{
    QPointer<PersonalityPage> self(this);
    QPointer<QWidget> target(box);
    VoiceProfileService::shared().fetchProfile(VoiceIdentity::deviceId(), false,
        VoiceProfileService::ReportingCompletion(
            [self, target](const std::optional<VoiceProfile> &profile, const QString &failure) {
                Dispatch::main([self, target, profile, failure] {
                    if (!self || !target)
                        return;
                    // No profile and no failure text is a valid answer, so the charts method gets
                    // the empty optional and no retry is offered. The retry button appears only
                    // when there is a failure text and no profile.
                    if (profile || failure.isEmpty()) {
                        PersonalityResultView::displayVoiceProfileCharts(profile, target);
                        return;
                    }
                    QPushButton *retry = PersonalityResultView::showVoiceProfileFailure(failure, target);
                    connect(retry, &QPushButton::clicked, self, [self, target] {
                        if (!self || !target)
                            return;
                        PersonalityResultView::showVoiceProfileLoading(target);
                        // Starts the whole fetch again for the same box, so a further failure
                        // offers a new retry button.
                        self->fetchAndDisplayVoiceProfile(target);
                    });
                });
            }));
}
