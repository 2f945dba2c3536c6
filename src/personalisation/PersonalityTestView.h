#pragma once

#include "core/Scheduler.h"
#include "personalisation/PersonalityAnswer.h"
#include "core/ServiceError.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include <memory>

class AudioRecorder;
class HoverButton;
class PersonalityTestDelegate;
class QLabel;

// The spoken personality test: five questions one at a time, each answered by a recording of at
// most 20 s or skipped; the answers go to the delegate after the last one. Recordings are WAV
// files in the view's own recorder's private folder, which goes away with the recorder.
class PersonalityTestView : public QWidget {
    Q_OBJECT

public:
    static constexpr int maxRecordingSeconds = 20;
    static constexpr int barCount = 15;
    static constexpr int progressLabelTag = 100;

    explicit PersonalityTestView(const QSize &size, QWidget *parent = nullptr);
    ~PersonalityTestView() override;

    // Held weakly through `lifetime` (the delegate's own object).
    void setDelegate(PersonalityTestDelegate *delegate, QObject *lifetime);
    // The recorder; whoever keeps it alive keeps the recordings.
    std::shared_ptr<AudioRecorder> recorder() const { return m_audioRecorder; }

    // A bar's height for a level: (0.7 + 0.3·sin(8L + 0.5i))·L·32 + 4.
    static qreal barHeight(float level, int index);

    // State, readable by tests.
    int currentQuestionIndex() const { return m_currentQuestionIndex; }
    const QList<PersonalityAnswer> &answers() const { return m_answers; }
    bool isRecording() const { return m_isRecording; }
    // The recorder has been asked to start or stop and has not answered yet.
    bool isRecorderBusy() const { return m_startPending || m_stopPending; }
    int recordingSeconds() const { return m_recordingSeconds; }

    QPointer<QWidget> progressView;
    QList<QWidget *> progressDots;
    QPointer<QLabel> questionLabel;
    QPointer<QLabel> hintLabel;
    QPointer<QLabel> emojiLabel;
    QPointer<QLabel> timerLabel;
    QPointer<QLabel> statusLabel;
    QPointer<QLabel> progressLabel;
    QPointer<HoverButton> recordButton;
    QPointer<HoverButton> skipButton;
    QPointer<QWidget> waveformView;
    QList<QWidget *> waveBars;

    void recordButtonClicked();
    void skipButtonClicked();
    void updateWaveform(float level);
    // The pulse on a dot (a running animation named "pulse"), or none.
    static bool isPulsing(const QWidget *dot);

private:
    void setupUI();
    void updateQuestionDisplay();
    void updateRecordButtonTitle(const QString &title);
    void startRecording();
    void updateTimer();
    void stopRecording();
    void recordingStartAnswered(const std::optional<ServiceError> &error);
    void recordingStopped(const std::optional<QString> &url);
    void resetRecordingUI();
    void finishTest();
    void setTimerText(const QString &text, const QColor &color);
    void setStatus(const QString &text, const QColor &color);
    void setRecordBackground(const QColor &color);
    void flattenBars();
    void startPulse(QWidget *dot);
    void stopPulse(QWidget *dot);

    qreal m_height = 0;
    PersonalityTestDelegate *m_delegate = nullptr;
    QPointer<QObject> m_delegateLifetime;
    int m_currentQuestionIndex = 0;
    QList<PersonalityAnswer> m_answers;
    std::shared_ptr<AudioRecorder> m_audioRecorder;
    bool m_isRecording = false;
    // The recorder has not answered a start or a stop yet.
    bool m_startPending = false;
    bool m_stopPending = false;
    bool m_advancing = false; // the pause after an answer
    Timer m_recordingTimer;
    Timer m_advanceTimer;
    int m_recordingSeconds = 0;
};
