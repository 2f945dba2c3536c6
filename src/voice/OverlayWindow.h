#pragma once

#include <QColor>
#include <QFontMetrics>
#include <QHash>
#include <QLabel>
#include <QList>
#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <functional>

class QAbstractButton;
class StreamingRequestManager;
class QPropertyAnimation;

// The small floating window in the bottom-left corner of the screen: the recording pill with its
// level bars while the trigger is held, and one pill per streamed answer still being worked on,
// each with a stop button while it runs. Frameless, above other windows, never takes the focus.
class OverlayWindow : public QWidget {
public:
    // What the overlay reads of the streaming requests.
    struct RequestSnapshot {
        QUuid id;
        QString displayName;
        QString status; // "Processing", "Streaming", "Complete", "Cancelled" or "Failed"
        // The part of the label that gives way first when it does not fit; when empty, the words
        // between the symbol and the last " - ".
        QString appName{};
        // Finished, but the answer is not where it was meant to go (it waits on the clipboard).
        bool warning = false;
    };
    struct RequestSource {
        std::function<QList<RequestSnapshot>()> getActiveRequests = [] { return QList<RequestSnapshot>(); };
        std::function<int()> activeRequestCount = [] { return 0; };
        std::function<void(const QUuid &)> cancelRequest = [](const QUuid &) {};
        std::function<void(std::function<void()>)> setOnRequestsChange = [](std::function<void()>) {};
    };
    // The streaming manager of the application.
    static RequestSource defaultRequestSource();
    // The overlay's view of one streaming manager, which must outlive the overlay.
    static RequestSource requestSource(StreamingRequestManager &manager);

    OverlayWindow();
    explicit OverlayWindow(RequestSource source);

    void showRecording();
    void hideOverlay();
    // Ends the recording look where it stands once the press's request exists.
    void endRecordingInPlace();
    // The recording pill of a press that ended and waits for its insertion target: still shown,
    // without the pulse, reading "Processing...".
    void showProcessing();
    // The recording pill of a press whose microphone went away: still shown, without the pulse,
    // its dot and bars grey, reading "Microphone lost".
    void showInputLost();
    void updateAudioLevel(float level);
    void updateStreamingRequestsUI();
    void resizeToFitContent();
    void stopStreamingRequest(QAbstractButton *sender);

    QWidget *createStreamingRequestViewFromSnapshot(const QUuid &id, const QString &displayName, const QString &status);
    QWidget *createStreamingRequestViewFromSnapshot(const RequestSnapshot &snapshot);
    void updateStreamingRequestViewFromSnapshot(QWidget *pill, const QUuid &id, const QString &displayName,
                                                const QString &status);
    void updateStreamingRequestViewFromSnapshot(QWidget *pill, const RequestSnapshot &snapshot);
    // A warning (a finished answer left on the clipboard) has a colour of its own.
    static QColor colorForStatus(const QString &status, bool warning = false);
    // A request's label as it fits the pill. When it is too long the application's name is
    // shortened, then left out; then the status loses what follows its last number. The symbol,
    // the status word and its count stay readable; "…" marks what was cut, never inside a grapheme.
    static QString pillLabelText(const QString &displayName, const QString &appName, const QFontMetrics &metrics,
                                 int width);
    // Room of a pill's label: a finished pill has no stop button, and its label takes that room too.
    static int labelWidth(const QString &status);

    // Views and state, for tests.
    bool isRecordingActive = false;
    QLabel *statusLabel = nullptr;
    QList<QWidget *> waveBars;
    QWidget *bgView = nullptr;
    QWidget *pulseView = nullptr;
    QHash<QUuid, QPointer<QWidget>> streamingViews;
    QWidget *content() const { return m_content; }
    // Duration of the "pulse" animation on a view, or 0 when it has none.
    static double pulseDuration(QWidget *view);
    static QRect visibleFrame();

private:
    void setupUI();
    void setupStreamingRequestsObserver();
    void startPulseAnimation();
    void moveToCorner();
    void updateShape();
    static void addPulse(QWidget *view, double duration);
    // The label's room, its text as it fits and its whole text.
    static void setLabel(QLabel *label, const RequestSnapshot &snapshot);
    static void removePulse(QWidget *view);

    RequestSource m_source;
    QWidget *m_content = nullptr;
};
