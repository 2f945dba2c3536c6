#pragma once

#include <QColor>
#include <QDateTime>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class CallRecorder;
class CallService;
class ElidingLabel;
class QLabel;
class QPushButton;
class WebView;

// The compact call window placed on the Home screen: the call's compact page above a 56-point bar
// with the status and three round buttons (mute, end, camera); a status too long to stand beside
// the buttons gets a line of its own above them, 22 points more. While a call runs it records the
// user's microphone to an .m4a file for the post-call transcript. Main thread only.
class EmbeddedVideoCallView : public QWidget {
    Q_OBJECT
public:
    static constexpr int controlsHeight = 56;
    static constexpr int statusLineHeight = 22;
    static inline const QString blankPage = QStringLiteral("<html><body style='background:#1a1a1a'></body></html>");

    explicit EmbeddedVideoCallView(QWidget *parent = nullptr);
    // Tests: another call service than the shared one.
    explicit EmbeddedVideoCallView(CallService &calls, QWidget *parent = nullptr);
    ~EmbeddedVideoCallView() override;

    void startCall(const QString &token, const QString &roomName, const QString &callerName);
    void endCall();
    void startAudioRecording();
    void muteClicked();
    void cameraClicked();
    void endCallClicked();
    // The page could not join its room: recording and timing stop, the bar says why and the
    // end button leaves.
    void joinFailed(const QString &reason);
    QString statusText() const { return m_status; }

    WebView *webViewLayer() const { return webView.get(); }

    // Widgets.
    std::unique_ptr<WebView> webView;
    // Holds the page: to a screen reader one picture of the call, nothing inside.
    QWidget *videoArea = nullptr;
    QWidget *controlsBar = nullptr;
    ElidingLabel *statusLabel = nullptr;
    QPushButton *endCallButton = nullptr;
    QPushButton *muteButton = nullptr;
    QPushButton *cameraButton = nullptr;

    // State; what a call leaves stays until the next startCall.
    QString roomName;
    QString token;
    QString callerName;
    bool isMuted = false;
    bool isCameraOff = false;
    bool joinHasFailed = false;
    std::optional<QDateTime> callStartTime;
    std::unique_ptr<CallRecorder> audioRecorder;
    std::optional<QString> recordingURL;
    // Run when the call ends from this view: the recording's path (none without one) and seconds.
    std::function<void(const std::optional<QString> &, double)> onCallEnded;
    // Run once when the page could not join its room, with the reason shown in the bar.
    std::function<void(const QString &reason)> onJoinFailed;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void setupUI();
    QPushButton *createControlButton(const QString &icon, const QColor &color, int size);
    void styleControlButton(QPushButton *button, const QString &icon, const QColor &color, int size);
    // The end button as the red phone of a running call, or as Leave once the page could not join.
    void styleEndButton(bool leave);
    void layoutControls();
    void setStatus(const QString &text);
    void webViewFinished(bool ok, const QString &error, bool cancelled);

    CallService &m_calls;
    QString m_status;
};
