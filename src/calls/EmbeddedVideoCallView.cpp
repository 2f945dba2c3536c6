/*
 * Shows a video call as a rounded card, with a web page for the pictures above a bar holding a
 * status and the mute, end and camera buttons, and records the call's audio to a file meanwhile.
 * startCall resets the state of the previous call, starts the recording and loads the page. Button
 * clicks change a flag and pass it to the page as a script, while the page reports a failed join
 * through its messages. A call then ends in one of two ways: endCall keeps the recording and hands
 * it to onCallEnded, and joinFailed discards it and leaves a single Leave button. The start time,
 * the recorder and the recording's path are shared by these steps, and every change of status or
 * size goes through layoutControls.
 */
#include "calls/EmbeddedVideoCallView.h"

#include "calls/CallRecorder.h"
#include "calls/CallService.h"
#include "calls/VideoCallPage.h"
#include "core/PrivateStorage.h"
#include "core/Scheduler.h"
#include "design/AccessibleControls.h"
#include "design/DesignTypography.h"
#include "design/ElidingLabel.h"
#include "design/Symbols.h"
#include "platform/WebView.h"
#include "platform/WebViewFactory.h"
#include "core/ConsoleLine.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>

#include <algorithm>

namespace {
const QColor kButtonGrey = QColor::fromRgbF(1, 1, 1, 0.3);
const QColor kSystemRed(255, 59, 48);
const QColor kSystemGrey(142, 142, 147);
const QColor kSystemOrange(255, 149, 0);
constexpr int kCornerRadius = 20;

// Writes a colour for a style sheet, with the alpha as a fraction from 0 to 1: the opaque red
// above becomes "rgba(255, 59, 48, 1)".
QString rgba(const QColor &c)
{
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alphaF());
}
} // namespace

EmbeddedVideoCallView::EmbeddedVideoCallView(QWidget *parent) : EmbeddedVideoCallView(CallService::shared(), parent) {}

EmbeddedVideoCallView::EmbeddedVideoCallView(CallService &calls, QWidget *parent)
    : QWidget(parent)
    , m_calls(calls)
{
    setupUI();
}

EmbeddedVideoCallView::~EmbeddedVideoCallView()
{
    // A recording still running is finished as it stands.
    audioRecorder.reset();
}

// Builds the widgets once. The bar must exist before the buttons, which are created as its
// children, and the first status comes last because setting it lays out the label, the buttons and
// the web page together.
void EmbeddedVideoCallView::setupUI()
{
    setObjectName(QStringLiteral("embedded-video-call"));
    setAttribute(Qt::WA_OpaquePaintEvent, false);

    WebView::Options options;
    options.allowMediaCapture = true;
    // The video is only watched: the page has no control (the pictures and a status pill, which the
    // bar's status says too), so the keys go from the page around it straight to the call's buttons.
    options.takesFocus = false;
    webView = WebViewFactory::create(options);
    // The page is ours: it goes nowhere else.
    webView->setNavigationPolicy(VideoCallPage::navigationDecision);
    videoArea = new QWidget(this);
    videoArea->setObjectName(QStringLiteral("call-video"));
    AccessibleControls::showsOnly(videoArea, QStringLiteral("Call video"));
    webView->widget()->setParent(videoArea);
    connect(webView.get(), &WebView::loadFinished, this, &EmbeddedVideoCallView::webViewFinished);
    // Only messages that joinFailure recognises have an effect; other messages from the page are
    // dropped.
    connect(webView.get(), &WebView::pageMessage, this, [this](const QString &message) {
        if (const std::optional<QString> reason = VideoCallPage::joinFailure(message))
            joinFailed(*reason);
    });

    controlsBar = new QWidget(this);
    controlsBar->setObjectName(QStringLiteral("controls-bar"));
    // A plain child widget paints no background of its own, so without this the palette colour set
    // below would not show.
    controlsBar->setAutoFillBackground(true);
    QPalette bar = controlsBar->palette();
    bar.setColor(QPalette::Window, QColor::fromRgbF(0.1, 0.1, 0.12));
    controlsBar->setPalette(bar);

    statusLabel = new ElidingLabel(controlsBar);
    statusLabel->setObjectName(QStringLiteral("call-status"));
    statusLabel->setFont(DesignTypography::systemFont(13, QFont::Medium));
    QPalette text = statusLabel->palette();
    text.setColor(QPalette::WindowText, QColor::fromRgbF(1, 1, 1, 0.9));
    statusLabel->setPalette(text);

    muteButton = createControlButton(QStringLiteral("mic.fill"), kButtonGrey, 36);
    muteButton->setObjectName(QStringLiteral("mute"));
    muteButton->setAccessibleName(QStringLiteral("Mute"));
    endCallButton = createControlButton(QStringLiteral("phone.down.fill"), kSystemRed, 40);
    endCallButton->setObjectName(QStringLiteral("end-call"));
    endCallButton->setAccessibleName(QStringLiteral("End call"));
    cameraButton = createControlButton(QStringLiteral("video.fill"), kButtonGrey, 36);
    cameraButton->setObjectName(QStringLiteral("camera"));
    cameraButton->setAccessibleName(QStringLiteral("Camera"));
    // The two switch something on or off: a screen reader says which (Mute checked while muted,
    // Camera checked while it sends), as the pictures on them show.
    muteButton->setCheckable(true);
    cameraButton->setCheckable(true);
    cameraButton->setChecked(true);
    connect(muteButton, &QPushButton::clicked, this, &EmbeddedVideoCallView::muteClicked);
    connect(endCallButton, &QPushButton::clicked, this, &EmbeddedVideoCallView::endCallClicked);
    connect(cameraButton, &QPushButton::clicked, this, &EmbeddedVideoCallView::cameraClicked);
    setStatus(QStringLiteral("Connecting..."));
}

QPushButton *EmbeddedVideoCallView::createControlButton(const QString &icon, const QColor &color, int size)
{
    auto *button = new QPushButton(controlsBar);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setFixedSize(size, size);
    styleControlButton(button, icon, color, size);
    return button;
}

// Half the size as radius makes the square button a circle, and the symbol takes two fifths of it:
// a 36 button gets radius 18 and a symbol of 14, a 40 button radius 20 and 16.
void EmbeddedVideoCallView::styleControlButton(QPushButton *button, const QString &icon, const QColor &color, int size)
{
    button->setStyleSheet(QStringLiteral("QPushButton { background: %1; border: none; border-radius: %2px; }")
                              .arg(rgba(color))
                              .arg(size / 2));
    // The style sheet holds the colour only as text; the property keeps it readable as a QColor.
    button->setProperty("backgroundColor", color);
    Symbols::apply(button, icon, int(size * 0.4), Qt::white);
}

// Switches the end button between the red phone and the word "Leave". Each branch sets text, size,
// picture and names again, so the button can go back and forth; callers lay out the bar
// afterwards, since the width changes.
void EmbeddedVideoCallView::styleEndButton(bool leave)
{
    if (!leave) {
        endCallButton->setText(QString());
        endCallButton->setFixedSize(40, 40);
        styleControlButton(endCallButton, QStringLiteral("phone.down.fill"), kSystemRed, 40);
        endCallButton->setToolTip(QStringLiteral("End call"));
        endCallButton->setAccessibleName(QStringLiteral("End call"));
        return;
    }
    // Nothing is left to hang up: a word in place of the phone.
    const QString text = QStringLiteral("Leave");
    // Setting an invalid QVariant removes a dynamic property, so no symbol name or tint stays
    // behind on a button that now shows a word.
    endCallButton->setProperty("symbolName", QVariant());
    endCallButton->setProperty("symbolTint", QVariant());
    endCallButton->setIcon(QIcon());
    endCallButton->setText(text);
    endCallButton->setFont(DesignTypography::systemFont(13, QFont::DemiBold));
    // The font has to be set before this, as the width is measured with it. The 32 added is the
    // style's padding of 16 on both sides: a word 45 wide gives 77, one 30 wide gives the minimum
    // of 72.
    endCallButton->setFixedSize(std::max(72, endCallButton->fontMetrics().horizontalAdvance(text) + 32), 32);
    endCallButton->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 16px; padding: 0 16px; }")
            .arg(rgba(kButtonGrey)));
    endCallButton->setProperty("backgroundColor", kButtonGrey);
    endCallButton->setToolTip(QStringLiteral("Leave"));
    endCallButton->setAccessibleName(QStringLiteral("Leave"));
}

// Places everything from the current size, the full status text and which buttons are hidden. It
// has to run again after a change to any of these.
void EmbeddedVideoCallView::layoutControls()
{
    const int w = width();
    const int h = height();
    // The buttons stand around the bar's middle; a status that needs more room pushes them right,
    // as far as the bar's end. A status that does not fit beside them even then takes a line of
    // its own above them, the bar's whole width, and is cut with "…" only beyond that. Left alone,
    // the end button stands by itself.
    const bool alone = muteButton->isHidden() && cameraButton->isHidden();
    // 144 is the three buttons with gaps of 16: 36 + 16 + 40 + 16 + 36. The test above uses
    // isHidden, which reports an explicit hide, so it also holds while the whole view is not on
    // screen.
    const int groupWidth = alone ? endCallButton->width() : 144;
    const int centred = w / 2 - groupWidth / 2;
    // The leftmost position at which the buttons leave the status whole: a margin of 16, the text,
    // 2 spare and a gap of 8. It measures m_status, not the label, whose shown text may be cut.
    const int wanted = 16 + statusLabel->fontMetrics().horizontalAdvance(m_status) + 2 + 8;
    // With a width of 400 and three buttons the limit is 400 - 16 - 144 = 240. A text 150 wide
    // wants 176 and stays beside the buttons; one 250 wide wants 276 and gets its own line.
    const bool ownLine = wanted > w - 16 - groupWidth;
    const int barHeight = controlsHeight + (ownLine ? statusLineHeight : 0);
    // In a view lower than the bar the video shrinks to nothing instead of getting a negative
    // height.
    videoArea->setGeometry(0, 0, w, std::max(0, h - barHeight));
    webView->widget()->setGeometry(videoArea->rect());
    controlsBar->setGeometry(0, std::max(0, h - barHeight), w, barHeight);
    // Bar frames from the bar's bottom edge: (x, y from the bottom, size).
    auto place = [barHeight](QWidget *widget, int x, int yFromBottom, int width, int height) {
        // Qt counts y downwards, so the distance from the bottom is turned round: in a bar 80
        // high, a button 36 high standing 10 above the bottom gets y = 34. The buttons thus keep
        // their place when the bar grows upwards for a status line.
        widget->setGeometry(x, barHeight - yFromBottom - height, width, height);
    };
    // At a width of 400 the centred group starts at 128. A wanted 176 pushes it right to 176, and
    // the label then gets 176 - 8 - 16 = 152, the 150 of text plus the spare 2. With its own line
    // the status no longer pushes, and the group returns to 128.
    const int left = ownLine ? centred : std::max(centred, wanted);
    if (ownLine)
        place(statusLabel, 16, controlsHeight - 6, std::max(0, w - 32), 20);
    else
        place(statusLabel, 16, 18, std::max(0, left - 8 - 16), 20);
    if (alone) {
        // The end button's height differs between its two looks, so it is centred by its actual
        // size within the button row, without the extra status line.
        place(endCallButton, left, (controlsHeight - endCallButton->height()) / 2, endCallButton->width(),
              endCallButton->height());
    } else {
        place(muteButton, left, 10, 36, 36);
        place(endCallButton, left + 52, 8, 40, 40);
        place(cameraButton, left + 108, 10, 36, 36);
    }
    // Cut again at the new width, also while the view is hidden and hears of no resize.
    statusLabel->setText(m_status);
    // Rounded corners clip the page too.
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), kCornerRadius, kCornerRadius);
    setMask(QRegion(path.toFillPolygon().toPolygon()));
}

void EmbeddedVideoCallView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutControls();
}

void EmbeddedVideoCallView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.2), 1));
    p.setBrush(QColor::fromRgbF(0.08, 0.08, 0.1));
    // The half pixel on each side keeps the border, which is 1 wide and drawn centred on the
    // outline, inside the widget.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kCornerRadius, kCornerRadius);
}

// Keeps the whole text apart from the label, so that a later, wider layout can show what a narrow
// one had to cut.
void EmbeddedVideoCallView::setStatus(const QString &text)
{
    m_status = text;
    layoutControls();
}

// Undoes what an earlier call or failed join left behind, then starts the new call. The names and
// the start time are set before the recording, which notes them. The page is loaded last, so a
// join failure it reports finds joinHasFailed cleared and a start time set.
void EmbeddedVideoCallView::startCall(const QString &newToken, const QString &newRoomName, const QString &newCallerName)
{
    token = newToken;
    roomName = newRoomName;
    callerName = newCallerName;
    isMuted = false;
    isCameraOff = false;
    joinHasFailed = false;
    muteButton->show();
    cameraButton->show();
    styleEndButton(false);
    layoutControls();
    styleControlButton(muteButton, QStringLiteral("mic.fill"), kButtonGrey, 36);
    styleControlButton(cameraButton, QStringLiteral("video.fill"), kButtonGrey, 36);
    muteButton->setChecked(false);
    cameraButton->setChecked(true);
    callStartTime = Scheduler::shared().now();
    setStatus(QStringLiteral("Connected with ") + callerName);
    videoArea->setAccessibleName(QStringLiteral("Call video with ") + callerName);
    startAudioRecording();
    webView->loadHtml(VideoCallPage::createCompactVideoHTML(token, roomName), VideoCallPage::baseURL);
    printLine(QStringLiteral("📞 EmbeddedVideoCall: Starting call in room ") + roomName);
}

// A recording that cannot start is only logged and the call goes on without it; recordingURL and
// audioRecorder are then empty, and endCall passes on no recording.
void EmbeddedVideoCallView::startAudioRecording()
{
    bool fallback = false;
    const QString folder = CallRecorder::recordingsFolder(&fallback);
    if (fallback)
        printLine(QStringLiteral("⚠️ No Documents folder; call recordings go to ") + folder);
    // A failure here does not stop the attempt: the recorder still tries to open its file and
    // reports its own error.
    if (!PrivateStorage::makeFolder(folder))
        printLine(QStringLiteral("⚠️ Failed to create call recordings directory: cannot create ") + folder);
    const qint64 epoch = Scheduler::shared().now().toSecsSinceEpoch();
    const QString path = QDir(folder).filePath(CallRecorder::recordingFileName(roomName, epoch));
    recordingURL = path;
    // Held locally until it has started, so a recorder that failed never becomes audioRecorder.
    auto recorder = std::make_unique<CallRecorder>();
    QString error;
    if (!recorder->start(path, &error)) {
        printLine(QStringLiteral("⚠️ Failed to start audio recording: ") + error);
        recordingURL.reset();
        audioRecorder.reset();
        return;
    }
    audioRecorder = std::move(recorder);
    // Whose call it is, beside the recording: a run that ends during the call leaves the next one
    // what it needs to transcribe it.
    CallRecorder::noteRecording(path, roomName, callerName, callStartTime.value_or(Scheduler::shared().now()));
    printLine(QStringLiteral("🎙️ Started recording call audio to: ") + path);
}

// Serves both looks of the button. After a failed join, Leave comes through here too, with no
// start time and no recorder, so the call is reported with a duration of 0 and no recording.
void EmbeddedVideoCallView::endCallClicked()
{
    printLine(QStringLiteral("📞 End call clicked"));
    m_calls.endCall(QStringLiteral("ended"));
    endCall();
}

// Clears the page, closes the recording and reports the result. It does not tell the call service;
// endCallClicked does that before calling it.
void EmbeddedVideoCallView::endCall()
{
    // The lower bound of 0 covers a clock set back during the call. 65250 ms give 65.25 for
    // onCallEnded, while the log line cuts it to 65.
    const double duration =
        callStartTime ? std::max<qint64>(0, callStartTime->msecsTo(Scheduler::shared().now())) / 1000.0 : 0.0;
    // The leave script has to be sent before the blank page is loaded, as it is meant for the
    // call's page that the load replaces.
    webView->runScript(VideoCallPage::leaveScript());
    webView->loadHtml(blankPage, VideoCallPage::baseURL);
    // The recorder is stopped before onCallEnded runs, so a path handed over there belongs to a
    // finished file.
    if (audioRecorder) {
        QString error;
        // A file that could not be finished is no recording.
        if (!audioRecorder->stop(&error)) {
            printLine(QStringLiteral("⚠️ Failed to finish audio recording: ") + error);
            if (recordingURL)
                CallRecorder::forgetRecording(*recordingURL);
            recordingURL.reset();
        }
        audioRecorder.reset();
    }
    printLine(QStringLiteral("🎙️ Stopped recording call audio"));
    if (onCallEnded)
        onCallEnded(recordingURL, duration);
    printLine(QStringLiteral("📞 EmbeddedVideoCall: Call ended, duration: ") + QString::number(qint64(duration)) +
              QStringLiteral("s"));
}

// Acts once per call: repeated messages are ignored until startCall clears the flag, and so is one
// that comes before any call has started.
void EmbeddedVideoCallView::joinFailed(const QString &reason)
{
    if (joinHasFailed || !callStartTime)
        return;
    joinHasFailed = true;
    printLine(QStringLiteral("📞 EmbeddedVideoCall: could not join - ") + reason);
    // No call took place: nothing is timed, and the recording so far is no call's.
    callStartTime.reset();
    if (audioRecorder) {
        QString error;
        // The error is not looked at, since the file is removed next however the stop went.
        // Stopping and releasing the recorder first means nothing is still writing to it.
        audioRecorder->stop(&error);
        audioRecorder.reset();
        if (recordingURL) {
            QFile::remove(*recordingURL);
            CallRecorder::forgetRecording(*recordingURL);
        }
    }
    recordingURL.reset();
    setStatus(QStringLiteral("⚠️ Couldn't join: ") + reason);
    muteButton->hide();
    cameraButton->hide();
    // The hidden buttons and the new width of the end button both enter the layout, so it is done
    // again after them; the one made by setStatus above still saw the old buttons.
    styleEndButton(true);
    layoutControls();
    m_calls.endCall(QStringLiteral("ended"));
    // Called last, when the view already shows its failed state and the service has been told.
    if (onJoinFailed)
        onJoinFailed(reason);
}

void EmbeddedVideoCallView::muteClicked()
{
    isMuted = !isMuted;
    styleControlButton(muteButton, isMuted ? QStringLiteral("mic.slash.fill") : QStringLiteral("mic.fill"),
                       isMuted ? kSystemOrange : kSystemGrey, 36);
    // A click has already toggled a checkable button; setting it from the flag keeps the two in
    // step. setChecked emits no clicked signal, so this does not call the handler again.
    muteButton->setChecked(isMuted);
    // The script takes whether the microphone is on, the opposite of the flag: muting sends false.
    webView->runScript(VideoCallPage::microphoneScript(!isMuted));
}

void EmbeddedVideoCallView::cameraClicked()
{
    isCameraOff = !isCameraOff;
    styleControlButton(cameraButton, isCameraOff ? QStringLiteral("video.slash.fill") : QStringLiteral("video.fill"),
                       isCameraOff ? kSystemOrange : kSystemGrey, 36);
    // Checked means the camera is sending, the reverse of the mute button, where checked means
    // off.
    cameraButton->setChecked(!isCameraOff);
    webView->runScript(VideoCallPage::cameraScript(!isCameraOff));
}

void EmbeddedVideoCallView::webViewFinished(bool ok, const QString &error, bool cancelled)
{
    if (ok) {
        printLine(QStringLiteral("📞 EmbeddedVideoCall: WebView loaded"));
        return;
    }
    // A load replaced by the next one of our own is no connection failure.
    if (cancelled)
        return;
    printLine(QStringLiteral("📞 EmbeddedVideoCall: WebView error - ") + error);
    // Only the status changes here: the recording runs on, and the call stays open until it is
    // ended by the button or by a join failure.
    setStatus(QStringLiteral("Connection error"));
}
