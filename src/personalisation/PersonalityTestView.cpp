/*
 * Runs the spoken test: shows one question at a time, records or skips its answer, and hands the
 * collected answers to the delegate at the end. A recording passes from startRecording to
 * recordingStartAnswered, then through stopRecording to recordingStopped, which stores the answer
 * and moves on after a second. The flags for start pending, recording, stop pending and advancing
 * mark these stages, and the button handlers check them so that a press at the wrong moment does
 * nothing. m_currentQuestionIndex grows by one with each stored answer. Callbacks from the
 * recorder and the timers hold a QPointer, because they can arrive after the view is gone.
 */
#include "personalisation/PersonalityTestView.h"

#include "design/DesignColors.h"
#include "design/DesignTypography.h"
#include "design/Geometry.h"
#include "design/HoverButton.h"
#include "design/Layer.h"
#include "design/PlainLabel.h"
#include "personalisation/PersonalityQuestion.h"
#include "personalisation/PersonalityTestDelegate.h"
#include "recording/AudioRecorder.h"

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace {

QLabel *makeLabel(QWidget *parent, const QString &text, const QFont &font, const QColor &color)
{
    return makePlainLabel(parent, text, font, color, Qt::AlignCenter);
}

void setTextColor(QLabel *label, const QColor &color)
{
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, color);
    label->setPalette(p);
}

QColor blend(const QColor &c, const QColor &towards, float fraction)
{
    const QColor a = c.toRgb();
    const QColor b = towards.toRgb();
    return QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * fraction, a.greenF() + (b.greenF() - a.greenF()) * fraction,
                            a.blueF() + (b.blueF() - a.blueF()) * fraction);
}

void setBackground(QWidget *w, const QColor &color)
{
    Layer::ensure(w)->setBackgroundColor(color);
}

} // namespace

PersonalityTestView::PersonalityTestView(const QSize &size, QWidget *parent)
    : QWidget(parent), m_audioRecorder(std::make_shared<AudioRecorder>())
{
    resize(size);
    m_audioRecorder->setPcmOnlyMode(false);
    setupUI();
}

// Cancels both timers and stops a recording that is running or still starting, so that the
// recorder does not go on without a view. A stop already under way needs no second request, hence
// no test of m_stopPending.
PersonalityTestView::~PersonalityTestView()
{
    if (m_recordingTimer)
        m_recordingTimer->invalidate();
    if (m_advanceTimer)
        m_advanceTimer->invalidate();
    if (m_isRecording || m_startPending)
        m_audioRecorder->stopRecording({});
}

// finishTest reports only while both pointers are set, so passing a null lifetime means that no
// answers are delivered.
void PersonalityTestView::setDelegate(PersonalityTestDelegate *delegate, QObject *lifetime)
{
    m_delegate = delegate;
    m_delegateLifetime = lifetime;
}

// The sine varies the factor between 0.4 and 1.0, so neighbouring bars differ at the same level.
// Level 0 gives 4 for each bar; level 0.5 at index 0 gives about 11.6. For levels from 0 to 1 the
// height stays within 36 and fits the 40 high waveform view.
qreal PersonalityTestView::barHeight(float level, int index)
{
    return (0.7 + 0.3 * std::sin(8.0 * level + 0.5 * index)) * level * 32 + 4;
}

// Creates the widgets once for the current size. The question list must not be empty, as its first
// entry is read here. updateQuestionDisplay has to come last, because it writes to the labels, the
// dots and the record button.
void PersonalityTestView::setupUI()
{
    const qreal W = width();
    const qreal H = height();
    m_height = H;
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    const auto &questions = PersonalityQuestion::allQuestions();
    const int n = int(questions.size());

    progressView = new QWidget(this);
    progressView->setObjectName("progressView");
    progressView->setGeometry(flipFrame(0, H - 40, W, 30, H));
    // Each dot takes a step of 50. With five questions and W = 500, x0 is 140: the first dot
    // covers 140 to 152, its connector 156 to 186, and the next dot starts at 190, which leaves
    // gaps of 4 on both sides.
    const qreal x0 = (W - 50.0 * n) / 2 + 15;
    for (int i = 0; i < n; ++i) {
        auto *dot = new QWidget(progressView);
        dot->setObjectName(QStringLiteral("dot_%1").arg(i + 1));
        dot->setGeometry(flipFrame(x0 + 50 * i, 10, 12, 12, 30));
        Layer *layer = Layer::ensure(dot);
        layer->setCornerRadius(6);
        layer->setBackgroundColor(i == 0 ? DesignColors::primary() : DesignColors::stroke());
        progressDots << dot;
        if (i < n - 1) {
            auto *connector = new QWidget(progressView);
            connector->setGeometry(flipFrame(x0 + 50 * i + 16, 15, 30, 2, 30));
            setBackground(connector, DesignColors::stroke());
        }
    }

    emojiLabel = makeLabel(this, questions.first().emoji, DesignTypography::systemFont(48), DesignColors::textDark());
    emojiLabel->setGeometry(flipFrame(0, H - 120, W, 60, H));
    progressLabel = makeLabel(this, QStringLiteral("Question 1 of %1").arg(n),
                              DesignTypography::systemFont(12, QFont::Medium), DesignColors::textMuted());
    progressLabel->setObjectName("progressLabel");
    progressLabel->setProperty("tag", progressLabelTag);
    progressLabel->setGeometry(flipFrame(0, H - 160, W, 18, H));
    questionLabel = makeLabel(this, questions.first().question, DesignTypography::systemFont(24, QFont::DemiBold),
                              DesignColors::textDark());
    questionLabel->setGeometry(flipFrame(20, H - 195, W - 40, 32, H));
    hintLabel = makeLabel(this, questions.first().hint, DesignTypography::systemFont(14), DesignColors::textMuted());
    hintLabel->setGeometry(flipFrame(20, H - 225, W - 40, 20, H));
    // updateQuestionDisplay animates the opacity of these effects, so they must be in place before
    // its first call.
    for (QLabel *label : {emojiLabel.data(), questionLabel.data(), hintLabel.data()}) {
        auto *fade = new QGraphicsOpacityEffect(label);
        fade->setOpacity(1.0);
        label->setGraphicsEffect(fade);
    }

    QFont timerFont = DesignTypography::systemFont(48, QFont::Light);
    timerFont.setStyleHint(QFont::Monospace);
    timerLabel = makeLabel(this, QStringLiteral("0:20"), timerFont, DesignColors::textDark());
    timerLabel->setGeometry(flipFrame(0, H - 285, W, 60, H));

    waveformView = new QWidget(this);
    waveformView->setObjectName("waveformView");
    waveformView->setGeometry(flipFrame((W - 200) / 2, H - 335, 200, 40, H));
    for (int i = 0; i < barCount; ++i) {
        auto *bar = new QWidget(waveformView);
        bar->setGeometry(flipFrame(14 * i, 15, 4, 10, 40));
        Layer *layer = Layer::ensure(bar);
        layer->setBackgroundColor(DesignColors::stroke());
        layer->setCornerRadius(2);
        waveBars << bar;
    }

    const QColor primary = DesignColors::primary();
    recordButton = new HoverButton(this);
    recordButton->setObjectName("recordButton");
    recordButton->setGeometry(flipFrame((W - 200) / 2, H - 395, 200, 50, H));
    recordButton->normalBackgroundColor = primary;
    recordButton->hoverBackgroundColor = blend(primary, Qt::white, 0.15f);
    recordButton->pressedBackgroundColor = blend(primary, Qt::black, 0.2f);
    recordButton->hoverScale = 1.03;
    recordButton->pressedScale = 0.96;
    recordButton->layer()->setBackgroundColor(primary);
    recordButton->layer()->setCornerRadius(25);
    recordButton->layer()->setShadowColor(primary);
    recordButton->layer()->setShadowOpacity(0.35);
    recordButton->layer()->setShadowOffset(flipOffset(QPointF(0, 3)));
    recordButton->layer()->setShadowRadius(8);
    recordButton->setCursor(Qt::PointingHandCursor);
    updateRecordButtonTitle(QStringLiteral("🎤 Start Recording"));
    connect(recordButton, &QPushButton::clicked, this, &PersonalityTestView::recordButtonClicked);

    skipButton = new HoverButton(QStringLiteral("Skip Question"), this);
    skipButton->setObjectName("skipButton");
    skipButton->setGeometry(flipFrame((W - 100) / 2, H - 445, 100, 30, H));
    skipButton->normalBackgroundColor = Qt::transparent;
    skipButton->hoverBackgroundColor = QColor::fromRgbF(0.95f, 0.95f, 0.95f);
    skipButton->pressedBackgroundColor = QColor::fromRgbF(0.90f, 0.90f, 0.90f);
    skipButton->hoverScale = 1.02;
    skipButton->pressedScale = 0.97;
    skipButton->layer()->setCornerRadius(6);
    skipButton->setFont(DesignTypography::systemFont(12));
    skipButton->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; color: %1; }")
                                  .arg(DesignColors::textMuted().name()));
    skipButton->setCursor(Qt::PointingHandCursor);
    connect(skipButton, &QPushButton::clicked, this, &PersonalityTestView::skipButtonClicked);

    statusLabel = makeLabel(this, QString(), DesignTypography::systemFont(12), DesignColors::textMuted());
    statusLabel->setObjectName("statusLabel");
    statusLabel->setGeometry(flipFrame(20, H - 485, W - 40, 18, H));

    updateQuestionDisplay();
}

// Swells the dot to 1.3 and back once a second, without end, until stopPulse or the deletion of
// the dot. The check for a running pulse matters: with two of them on one dot, stopPulse would
// find and end only one.
void PersonalityTestView::startPulse(QWidget *dot)
{
    if (isPulsing(dot))
        return;
    auto *pulse = new QVariantAnimation(dot);
    pulse->setObjectName("pulse");
    pulse->setDuration(1000);
    pulse->setKeyValueAt(0, 1.0);
    pulse->setKeyValueAt(0.5, 1.3);
    pulse->setKeyValueAt(1, 1.0);
    pulse->setLoopCount(-1);
    QPointer<QWidget> target(dot);
    connect(pulse, &QVariantAnimation::valueChanged, dot, [target](const QVariant &v) {
        if (target)
            Layer::ensure(target)->setScale(v.toReal());
    });
    pulse->start(QAbstractAnimation::DeleteWhenStopped);
}

void PersonalityTestView::stopPulse(QWidget *dot)
{
    if (auto *pulse = dot->findChild<QVariantAnimation *>("pulse", Qt::FindDirectChildrenOnly)) {
        pulse->stop();
        // DeleteWhenStopped would remove the animation only once the event loop runs again.
        // Deleting it now means that a following findChild no longer meets it.
        delete pulse;
    }
    // The pulse can stop in mid-swell, for example at 1.2, so the size is put back by hand.
    Layer::ensure(dot)->setScale(1.0);
}

bool PersonalityTestView::isPulsing(const QWidget *dot)
{
    auto *pulse = dot->findChild<QVariantAnimation *>("pulse", Qt::FindDirectChildrenOnly);
    return pulse && pulse->state() == QAbstractAnimation::Running;
}

// Shows the question at m_currentQuestionIndex: dots up to it are coloured, the texts fade over,
// and the timer, record button and status return to their idle state. Past the last question it
// ends the test instead.
void PersonalityTestView::updateQuestionDisplay()
{
    const auto &questions = PersonalityQuestion::allQuestions();
    const int c = m_currentQuestionIndex;
    if (c >= questions.size()) {
        finishTest();
        return;
    }
    for (int i = 0; i < progressDots.size(); ++i) {
        QWidget *dot = progressDots.at(i);
        if (i <= c) {
            setBackground(dot, DesignColors::primary());
            if (i == c)
                startPulse(dot);
        } else {
            setBackground(dot, DesignColors::stroke());
            stopPulse(dot);
        }
    }
    progressLabel->setText(QStringLiteral("Question %1 of %2").arg(c + 1).arg(questions.size()));

    // A copy, since the handler below runs 300 ms later and must show the question this fade was
    // started for, whatever the index is by then.
    const PersonalityQuestion question = questions.at(c);
    auto *fadeOut = new QParallelAnimationGroup(this);
    for (QLabel *label : {emojiLabel.data(), questionLabel.data(), hintLabel.data()}) {
        // No start value is set, so the fade begins at the opacity the label has at that moment.
        auto *a = new QPropertyAnimation(label->graphicsEffect(), "opacity");
        a->setDuration(300);
        a->setEndValue(0.0);
        fadeOut->addAnimation(a);
    }
    QPointer<PersonalityTestView> self(this);
    // The texts change while the labels are invisible; then they fade in again, so the whole
    // change takes about 600 ms.
    connect(fadeOut, &QAbstractAnimation::finished, this, [self, question] {
        if (!self)
            return;
        self->emojiLabel->setText(question.emoji);
        self->questionLabel->setText(question.question);
        self->hintLabel->setText(question.hint);
        auto *fadeIn = new QParallelAnimationGroup(self);
        for (QLabel *label : {self->emojiLabel.data(), self->questionLabel.data(), self->hintLabel.data()}) {
            auto *a = new QPropertyAnimation(label->graphicsEffect(), "opacity");
            a->setDuration(300);
            a->setEndValue(1.0);
            fadeIn->addAnimation(a);
        }
        fadeIn->start(QAbstractAnimation::DeleteWhenStopped);
    });
    fadeOut->start(QAbstractAnimation::DeleteWhenStopped);

    setTimerText(QStringLiteral("0:20"), DesignColors::textDark());
    updateRecordButtonTitle(QStringLiteral("🎤 Start Recording"));
    setRecordBackground(DesignColors::primary());
    recordButton->setEnabled(true);
    setStatus(QString(), DesignColors::textMuted());
}

void PersonalityTestView::updateRecordButtonTitle(const QString &title)
{
    recordButton->setText(title);
    recordButton->setFont(DesignTypography::systemFont(16, QFont::DemiBold));
    recordButton->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; color: white; }"));
}

void PersonalityTestView::setTimerText(const QString &text, const QColor &color)
{
    timerLabel->setText(text);
    setTextColor(timerLabel, color);
}

void PersonalityTestView::setStatus(const QString &text, const QColor &color)
{
    statusLabel->setText(text);
    setTextColor(statusLabel, color);
}

// Changes the button's stored normal colour together with the colour on its layer, so that the two
// agree.
void PersonalityTestView::setRecordBackground(const QColor &color)
{
    recordButton->normalBackgroundColor = color;
    recordButton->layer()->setBackgroundColor(color);
}

void PersonalityTestView::recordButtonClicked()
{
    if (m_advancing)
        return;
    // A press while the recorder is still starting or stopping makes no second recording.
    if (m_startPending || m_stopPending)
        return;
    if (m_isRecording)
        stopRecording();
    else
        startRecording();
}

void PersonalityTestView::startRecording()
{
    QPointer<PersonalityTestView> self(this);
    m_audioRecorder->setOnAudioLevel([self](float level) {
        if (self)
            self->updateWaveform(level);
    });
    // The recorder answers on the main queue, once the sound server has.
    m_startPending = true;
    m_audioRecorder->startRecording([self](const std::optional<ServiceError> &error) {
        if (self)
            self->recordingStartAnswered(error);
    });
}

// Only a successful start sets m_isRecording and changes the page. After an error the question and
// its buttons stay as they were, so the user can press record again or skip.
void PersonalityTestView::recordingStartAnswered(const std::optional<ServiceError> &error)
{
    m_startPending = false;
    if (error) {
        m_audioRecorder->setOnAudioLevel({});
        setStatus(QStringLiteral("Recording failed: ") + error->description, DesignColors::red());
        return;
    }
    QPointer<PersonalityTestView> self(this);
    m_isRecording = true;
    m_recordingSeconds = 0;
    updateRecordButtonTitle(QStringLiteral("⏹ Stop Recording"));
    setRecordBackground(DesignColors::red());
    // Skip returns with resetRecordingUI, after a failed recording or for the next question.
    skipButton->hide();
    setStatus(QStringLiteral("Recording..."), DesignColors::red());
    for (QWidget *bar : std::as_const(waveBars))
        setBackground(bar, DesignColors::primary());
    m_recordingTimer = Scheduler::shared().every(1.0, [self] {
        if (self)
            self->updateTimer();
    });
}

// Runs once a second while recording. The text turns red for the last five seconds: 6 left gives
// "0:06" in the dark colour, 5 left "0:05" in red. The minute is fixed at "0:", so the limit must
// stay below 60 seconds. On reaching the limit the recording stops as if the button had been
// pressed.
void PersonalityTestView::updateTimer()
{
    ++m_recordingSeconds;
    const int remaining = maxRecordingSeconds - m_recordingSeconds;
    setTimerText(QStringLiteral("0:") + QString::asprintf("%02d", std::max(remaining, 0)),
                 remaining < 6 ? DesignColors::red() : DesignColors::textDark());
    if (m_recordingSeconds >= maxRecordingSeconds)
        stopRecording();
}

void PersonalityTestView::updateWaveform(float level)
{
    for (int i = 0; i < waveBars.size(); ++i) {
        const qreal h = barHeight(level, i);
        QWidget *bar = waveBars.at(i);
        // Each bar is centred on 20, the middle of the 40 high view, so it grows equally up and
        // down: a height of 12 covers 14 to 26.
        bar->setGeometry(flipRect(bar->x(), 20 - h / 2, bar->width(), h, 40).toRect());
        bar->setProperty("barHeight", h);
    }
}

void PersonalityTestView::flattenBars()
{
    for (QWidget *bar : std::as_const(waveBars)) {
        setBackground(bar, DesignColors::stroke());
        bar->setGeometry(flipFrame(bar->x(), 15, bar->width(), 10, 40));
        bar->setProperty("barHeight", 10.0);
    }
}

// Reached from the button and from updateTimer. The timer is cancelled first, so no further tick
// can ask for a second stop while the recorder is finishing.
void PersonalityTestView::stopRecording()
{
    if (m_recordingTimer) {
        m_recordingTimer->invalidate();
        m_recordingTimer.reset();
    }
    m_isRecording = false;
    // Nothing more is pressed until the recording is handed over.
    m_stopPending = true;
    QPointer<PersonalityTestView> self(this);
    m_audioRecorder->stopRecording([self](const std::optional<QString> &url) {
        if (self)
            self->recordingStopped(url);
    });
}

void PersonalityTestView::recordingStopped(const std::optional<QString> &url)
{
    m_stopPending = false;
    // Without a file no answer is stored and the index stays, so the same question can be recorded
    // again or skipped. resetRecordingUI leaves the status label alone, so the message remains
    // visible.
    if (!url) {
        setStatus(QStringLiteral("No audio recorded"), DesignColors::red());
        resetRecordingUI();
        return;
    }
    flattenBars();
    setStatus(QStringLiteral("✓ Answer recorded"), DesignColors::primary());
    const PersonalityQuestion &question = PersonalityQuestion::allQuestions().at(m_currentQuestionIndex);
    // Must run before the index moves on, as the answer takes the id of the question still shown.
    m_answers.append(PersonalityAnswer{question.id, url, QString(), m_audioRecorder->audioDurationMs()});
    // No press may start a recording for this question during the pause.
    m_advancing = true;
    recordButton->setEnabled(false);
    QPointer<PersonalityTestView> self(this);
    // The pause keeps "✓ Answer recorded" on screen; updateQuestionDisplay would clear it at once.
    // The timer is kept in a member so that the destructor can cancel it.
    m_advanceTimer = Scheduler::shared().after(1.0, [self] {
        if (!self)
            return;
        self->m_advancing = false;
        self->m_currentQuestionIndex += 1;
        if (self->m_currentQuestionIndex < PersonalityQuestion::allQuestions().size()) {
            self->resetRecordingUI();
            self->updateQuestionDisplay();
        } else {
            self->finishTest();
        }
    });
}

// Puts the controls back to idle but touches neither the status text nor the enabled state of the
// buttons; updateQuestionDisplay handles those for the record button and the status.
void PersonalityTestView::resetRecordingUI()
{
    updateRecordButtonTitle(QStringLiteral("🎤 Start Recording"));
    setRecordBackground(DesignColors::primary());
    skipButton->show();
    setTimerText(QStringLiteral("0:20"), DesignColors::textDark());
    flattenBars();
}

// Stores an answer without a recording, so the list handed to the delegate still has an entry for
// the skipped question. Unlike a recorded answer, it moves on without a pause.
void PersonalityTestView::skipButtonClicked()
{
    if (m_isRecording || m_startPending || m_stopPending || m_advancing || m_currentQuestionIndex >= PersonalityQuestion::allQuestions().size())
        return;
    const PersonalityQuestion &question = PersonalityQuestion::allQuestions().at(m_currentQuestionIndex);
    m_answers.append(PersonalityAnswer{question.id, std::nullopt, QString(), 0});
    m_currentQuestionIndex += 1;
    if (m_currentQuestionIndex < PersonalityQuestion::allQuestions().size()) {
        resetRecordingUI();
        updateQuestionDisplay();
    } else {
        finishTest();
    }
}

// Ends the pulses, colours all dots and disables both buttons before reporting, so no press can
// add an answer to a list already handed over.
void PersonalityTestView::finishTest()
{
    for (QWidget *dot : std::as_const(progressDots)) {
        stopPulse(dot);
        setBackground(dot, DesignColors::primary());
    }
    recordButton->setEnabled(false);
    skipButton->setEnabled(false);
    if (m_delegate && m_delegateLifetime)
        m_delegate->personalityTestDidComplete(m_answers);
}
