// The call flow of the Calls tab: starting, answering, joining and leaving a call.
#include "calls/CallsView.h"

#include "calls/CallOutbox.h"

#include "calls/CallService.h"
#include "calls/IncomingCallWindow.h"
#include "calls/VideoCallPage.h"
#include "core/Dispatch.h"
#include "core/Logger.h"
#include "core/UserDefaults.h"
#include "design/ElidingLabel.h"
#include "design/HoverButton.h"
#include "design/Shake.h"
#include "design/Symbols.h"
#include "incall/BehavioralProfileManager.h"
#include "incall/InCallAssistPanel.h"
#include "incall/RellumoService.h"
#include "platform/WebView.h"
#include "platform/WebViewFactory.h"

#include <QPushButton>
#include <QVBoxLayout>

#include <utility>

namespace {
// Takes the Calls tab into a call and back out. startCall and answerCallClicked ask the service
// for a room, joinVideoRoom swaps the tab for the call page and starts the clock and the
// assistant, and leaveVideoRoom takes them down again. Service statuses come in through
// handleCallStatusChange, and a page that cannot join reports through callJoinFailed. They share
// isInCall, m_joinFailed, which keeps a failed room on screen, m_startGeneration, which voids late
// replies to a start, and m_callFailure, the text showReady repeats. Failure state has to be set
// before the service is told to end the call, because the status handler reads it.
const QString kCalls = QStringLiteral("Calls");
const QString kReady = QStringLiteral("Ready to make calls");
const QString kBlankPage = QStringLiteral("<html><body style='background:#141414'></body></html>");
const QString kUserNameKey = QStringLiteral("vesk_user_name");
const QColor kSystemGrey(142, 142, 147);
const QColor kSystemOrange(255, 149, 0);

QString errorText(const std::optional<CallError> &error)
{
    return error ? error->description : QStringLiteral("Unknown error");
}
} // namespace

// Built on first use and kept for later calls: leaveVideoRoom blanks the page but leaves the view
// in place. The message connection is therefore made once, together with the view.
WebView &CallsView::webView()
{
    if (!m_webView) {
        WebView::Options options;
        options.allowMediaCapture = true;
        // The page is only watched (pictures and a status the tab's status line says too): the keys
        // go from the bar's buttons on, never into it.
        options.takesFocus = false;
        m_webView = WebViewFactory::create(options);
        // The page is ours: it goes nowhere else.
        m_webView->setNavigationPolicy(VideoCallPage::navigationDecision);
        connect(m_webView.get(), &WebView::pageMessage, this, [this](const QString &message) {
            if (const std::optional<QString> reason = VideoCallPage::joinFailure(message))
                callJoinFailed(*reason);
        });
        videoArea->layout()->addWidget(m_webView->widget());
    }
    return *m_webView;
}

void CallsView::audioCallClicked()
{
    isAudioOnly = true;
    startCall();
}

void CallsView::videoCallClicked()
{
    isAudioOnly = false;
    startCall();
}

// Works from recipientField and isAudioOnly, so a caller sets both first. The reply leads either
// to joinVideoRoom or to a failure text with the buttons given back.
void CallsView::startCall()
{
    m_callFailure.reset();
    if (isInCall) {
        Logger::shared().log(kCalls, LogLevel::warning, QStringLiteral("Already in a call, ignoring startCall"));
        return;
    }
    const QString recipient = recipientField->text().trimmed();
    if (recipient.isEmpty()) {
        setStatus(QStringLiteral("⚠️ Enter a contact to call"));
        shake(recipientField);
        return;
    }
    hideContactDropdown();
    m_otherPartyId = recipient;
    setStatus("📞 Calling " + recipient + "…", Line::call);
    // Both stay disabled while the start is under way, which prevents a second request;
    // resetCallUI enables them again.
    audioCallButton->setEnabled(false);
    videoCallButton->setEnabled(false);
    QString callerName = UserDefaults::standard().stringForKey(kUserNameKey);
    if (callerName.isEmpty())
        callerName = QStringLiteral("User");
    if (m_callTimeoutTimer)
        m_callTimeoutTimer->invalidate();
    // Armed before the request goes out, so a service that never replies still ends in "No
    // answer". joinVideoRoom disarms it.
    m_callTimeoutTimer = later(noAnswerTimeout, [](CallsView &v) { v.handleCallTimeout(); });
    QPointer<CallsView> self(this);
    // The reply carries the number of its own start. A timeout, an answered call or a newer start
    // raises the counter, and the late reply then neither joins a room nor shows an error.
    const quint64 start = ++m_startGeneration;
    m_calls.initiateCall(recipient, callerName, [self, start](std::optional<QString> room, std::optional<CallError> error) {
        Dispatch::main([self, start, room, error] {
            if (!self || self->m_startGeneration != start)
                return;
            if (!room) {
                if (self->m_callTimeoutTimer)
                    self->m_callTimeoutTimer->invalidate();
                self->m_callTimeoutTimer.reset();
                // The text is stored before resetCallUI, and a later showReady repeats it instead
                // of the ready line.
                self->showCallFailure("❌ Call failed: " + errorText(error));
                self->resetCallUI();
                return;
            }
            self->setStatus(QStringLiteral("🔔 Ringing…"), Line::call);
            self->joinVideoRoom(*room);
        });
    });
}

// Ends a start that brought no call in time. If the room was joined meanwhile, only the timer is
// cleared.
void CallsView::handleCallTimeout()
{
    if (m_callTimeoutTimer)
        m_callTimeoutTimer->invalidate();
    m_callTimeoutTimer.reset();
    if (isInCall)
        return;
    ++m_startGeneration; // whatever the start still brings is not this tab's any more
    // Shown before the service's return to idle is announced, which then keeps it.
    showCallFailure(QStringLiteral("📵 No answer"));
    m_calls.endCall(QStringLiteral("timeout"));
    resetCallUI();
    later(3.0, [](CallsView &v) { v.showReady(); });
}

// Leaves the room itself instead of waiting for the service's status. After a failed join the
// status handler skips leaveVideoRoom, so this direct call is what closes the room; when the
// handler has already left it, the second call returns at once.
void CallsView::endCallClicked()
{
    if (m_callTimeoutTimer)
        m_callTimeoutTimer->invalidate();
    m_callTimeoutTimer.reset();
    m_calls.endCall(QStringLiteral("ended"));
    leaveVideoRoom();
}

void CallsView::showIncomingCall(const IncomingCall &call)
{
    currentIncomingCall = call;
    incomingLabel->setText("📞 " + call.callerName + " is calling");
    incomingBanner->show();
    incomingBanner->raise();
}

void CallsView::answerCallClicked()
{
    if (!currentIncomingCall)
        return;
    m_callFailure.reset();
    // Raised before the request, so an outgoing start that replies later cannot put its room in
    // place of this one.
    ++m_startGeneration; // a start still under way gives way to the answered call
    // A copy, because currentIncomingCall is reset at the end of this method, possibly before the
    // service replies. The callback takes the room name by value for the same reason.
    const IncomingCall call = *currentIncomingCall;
    m_otherPartyId = call.callerId;
    incomingBanner->hide();
    setStatus(QStringLiteral("🔗 Connecting…"), Line::call);
    // An answered call joins with video, whatever the last outgoing call used.
    isAudioOnly = false;
    IncomingCallWindow::shared().dismissBanner();
    QPointer<CallsView> self(this);
    m_calls.answerCall(call.roomName, [self, room = call.roomName](std::optional<QString> token, std::optional<CallError> error) {
        Dispatch::main([self, room, token, error] {
            if (!self)
                return;
            if (!token) {
                self->showCallFailure("❌ Failed: " + errorText(error));
                return;
            }
            self->joinVideoRoom(room);
        });
    });
    currentIncomingCall.reset();
}

void CallsView::declineCallClicked()
{
    if (!currentIncomingCall)
        return;
    m_callFailure.reset();
    incomingBanner->hide();
    setStatus(QStringLiteral("Call declined"));
    IncomingCallWindow::shared().dismissBanner();
    m_calls.endCall(QStringLiteral("declined"));
    currentIncomingCall.reset();
    later(2.0, [](CallsView &v) { v.showReady(); });
}

// Needs the service to have a current call, since the page is built with that call's token;
// without one nothing on screen changes.
void CallsView::joinVideoRoom(const QString &roomName)
{
    const auto call = m_calls.currentCall();
    if (!call)
        return;
    if (m_callTimeoutTimer)
        m_callTimeoutTimer->invalidate();
    m_callTimeoutTimer.reset();
    // Set before the assistant is activated: its sound check runs on another thread and starts the
    // capture only if isInCall holds when the answer comes back.
    isInCall = true;
    isMuted = false;
    isCameraOff = isAudioOnly;
    mainContent->hide();
    videoContainer->show();
    videoContainer->raise();
    // The video container has just been raised over everything, so the banner is raised again to
    // keep an incoming call visible.
    incomingBanner->raise();
    endCallButton->show();
    audioCallButton->hide();
    videoCallButton->hide();

    callStartTime = Scheduler::shared().now();
    callTimerLabel->setText(QStringLiteral("00:00"));
    layoutOverlays();
    if (m_callTimer)
        m_callTimer->invalidate();
    QPointer<CallsView> self(this);
    m_callTimer = Scheduler::shared().every(1.0, [self] {
        if (self)
            self->updateCallTimer();
    });
    drawRoundButton(muteButton, QStringLiteral("mic.fill"), kSystemGrey);
    muteButton->setChecked(false);
    updateCameraButtonUI();

    webView().loadHtml(VideoCallPage::createVideoHTML(call->token, roomName, isAudioOnly), VideoCallPage::baseURL);
    setStatus(isAudioOnly ? QStringLiteral("🎙 Audio call connected") : QStringLiteral("🎥 Video call connected"),
        Line::call);
    if (inCallAssistanceEnabled)
        activateRellumoForCall();
}

void CallsView::updateCallTimer()
{
    // The start time is empty after a failed join and after leaving.
    if (!callStartTime)
        return;
    // Measured from the start time instead of counting ticks, so late or skipped ticks do not make
    // the clock drift.
    const qint64 seconds = callStartTime->secsTo(Scheduler::shared().now());
    callTimerLabel->setText(formatDuration(seconds));
    layoutOverlays();
}

// Takes the call down once: the service's status and the End button may both lead here, and the
// second caller stops at the isInCall check.
void CallsView::leaveVideoRoom()
{
    if (!isInCall)
        return;
    isInCall = false;
    // Reads the flag and clears it for the next call in one step. The buttons shown below are the
    // ones callJoinFailed hid.
    const bool joined = !std::exchange(m_joinFailed, false);
    leaveButton->hide();
    muteButton->show();
    endCallOverlayBtn->show();
    cameraButton->show();
    callTimerLabel->show();
    if (m_callTimer)
        m_callTimer->invalidate();
    m_callTimer.reset();
    // Taken before the start time is cleared. A system clock set back during the call gives 0, not
    // a negative duration.
    const qint64 duration = callStartTime ? std::max<qint64>(0, callStartTime->secsTo(Scheduler::shared().now())) : 0;
    callStartTime.reset();
    if (m_callTimeoutTimer)
        m_callTimeoutTimer->invalidate();
    m_callTimeoutTimer.reset();
    videoContainer->hide();
    mainContent->show();
    // isInCall is already false, so this also clears m_otherPartyId. m_assistedCall keeps its own
    // copy of the party and is reset only after the summary has been requested.
    resetCallUI();
    webView().stop();
    webView().loadHtml(kBlankPage, VideoCallPage::baseURL);
    // A failure stays readable; a call that never joined has nothing to summarise.
    setStatus(m_callFailure.value_or("Call ended (" + formatDuration(duration) + ")"));
    // The summary reads the transcript and the moods before the assistant forgets them.
    if (inCallAssistanceEnabled && joined)
        requestPostCallSummary(duration);
    rellumoBadge->hide();
    if (inCallAssistanceEnabled)
        stopInCallAudioCapture();
    InCallAssistPanel::shared().dismissPanel();
    if (inCallAssistanceEnabled)
        RellumoService::shared().floatingDelegate.reset();
    Logger::shared().log(kCalls, LogLevel::info, QStringLiteral("Rellumo deactivated — call ended"));
    if (inCallAssistanceEnabled)
        RellumoService::shared().reset();
    BehavioralProfileManager::shared().resetSystemProfile();
    m_assistedCall.reset();
    m_otherPartyId.clear();
    refreshHistory();
    // Three seconds later a new call may be running, and its status line must not be overwritten.
    later(3.0, [](CallsView &v) {
        if (!v.isInCall)
            v.showReady();
    });
}

void CallsView::resetCallUI()
{
    // During a call the other party is still needed, for instance when a failed join has left the
    // room open.
    if (!isInCall)
        m_otherPartyId.clear();
    audioCallButton->setEnabled(true);
    videoCallButton->setEnabled(true);
    audioCallButton->show();
    videoCallButton->show();
    endCallButton->hide();
}

void CallsView::toggleMute()
{
    isMuted = !isMuted;
    drawRoundButton(muteButton, isMuted ? QStringLiteral("mic.slash.fill") : QStringLiteral("mic.fill"),
        isMuted ? kSystemOrange : kSystemGrey);
    muteButton->setChecked(isMuted);
    // The scripts take "on" while the field says "muted", hence the negation: muting sends false.
    if (m_webView)
        m_webView->runScript(VideoCallPage::microphoneScript(!isMuted));
}

void CallsView::toggleCamera()
{
    isCameraOff = !isCameraOff;
    updateCameraButtonUI();
    if (m_webView)
        m_webView->runScript(VideoCallPage::cameraScript(!isCameraOff));
}

void CallsView::updateCameraButtonUI()
{
    drawRoundButton(cameraButton, isCameraOff ? QStringLiteral("video.slash.fill") : QStringLiteral("video.fill"),
        isCameraOff ? kSystemOrange : kSystemGrey);
    // Checked means the camera is on, whereas the mute button is checked when the sound is off.
    cameraButton->setChecked(!isCameraOff);
}

// Handles the first failure the page reports and ignores repeats. isInCall stays true, so the room
// remains until leaveVideoRoom runs and restores the hidden buttons.
void CallsView::callJoinFailed(const QString &reason)
{
    if (!isInCall || m_joinFailed)
        return;
    // Set before endCall below: the status that follows would otherwise make
    // handleCallStatusChange close the room and take the message with it.
    m_joinFailed = true;
    Logger::shared().log(kCalls, LogLevel::error, "The call page could not join its room: " + reason);
    // Nothing more is timed, captured or transcribed for a call that never started.
    if (m_callTimer)
        m_callTimer->invalidate();
    m_callTimer.reset();
    callStartTime.reset();
    callTimerLabel->hide();
    if (inCallAssistanceEnabled) {
        stopInCallAudioCapture();
        InCallAssistPanel::shared().dismissPanel();
        RellumoService::shared().floatingDelegate.reset();
        RellumoService::shared().reset();
    }
    rellumoBadge->hide();
    muteButton->hide();
    endCallOverlayBtn->hide();
    cameraButton->hide();
    leaveButton->show();
    showCallFailure("❌ Call failed: " + reason);
    m_calls.endCall(QStringLiteral("ended"));
}

void CallsView::showCallFailure(const QString &text)
{
    m_callFailure = text;
    setStatus(text, Line::rest);
}

// Picks the resting line by priority: a stored failure, then records still kept, then ready. With
// three kept entries the first one's text is followed by "(and 2 more call records)".
void CallsView::showReady()
{
    if (m_callFailure) {
        setStatus(*m_callFailure, Line::rest);
        return;
    }
    // Ready, unless call records wait on this machine: the line says so until the backend has them.
    const QList<CallOutbox::Entry> kept = records().keptEntries();
    if (kept.isEmpty()) {
        setStatus(kReady, Line::rest);
        return;
    }
    QString line = kept.first().statusLine();
    if (kept.size() > 1)
        line += QStringLiteral(" (and %1 more call records)").arg(kept.size() - 1);
    setStatus(line, Line::rest);
}

CallOutbox &CallsView::records() const
{
    // An outbox set on the service takes precedence over the shared one.
    return m_calls.outbox ? *m_calls.outbox : CallOutbox::shared();
}

void CallsView::recordsChanged(const std::optional<CallOutbox::Entry> &saved)
{
    if (m_line == Line::call || isInCall)
        return; // told once the call is over
    if (!saved) {
        showReady();
        return;
    }
    // A record the user was told of is saved now: said for a moment, then what is still kept.
    const QString caller = saved->callerName.isEmpty() ? QStringLiteral("the caller") : saved->callerName;
    setStatus("✅ The " + saved->what() + " with " + caller + " is saved");
    later(3.0, [](CallsView &v) {
        // Any other status set in these three seconds stays.
        if (v.m_line == Line::moment)
            v.showReady();
    });
}

void CallsView::hideBanners()
{
    incomingBanner->hide();
    IncomingCallWindow::shared().dismissBanner();
}

// Several statuses may arrive for one ending. That is harmless to the room, because leaveVideoRoom
// does nothing the second time.
void CallsView::handleCallStatusChange(CallStatus status)
{
    switch (status) {
    case CallStatus::idle:
        // A room the page could not join stays on screen until the user leaves it.
        if (!m_joinFailed)
            leaveVideoRoom();
        hideBanners();
        showReady();
        resetCallUI();
        break;
    case CallStatus::ringing:
        setStatus(QStringLiteral("🔔 Ringing…"), Line::call);
        break;
    case CallStatus::connecting:
        setStatus(QStringLiteral("🔗 Connecting…"), Line::call);
        break;
    case CallStatus::connected:
        setStatus(isAudioOnly ? QStringLiteral("🎙 Connected") : QStringLiteral("🎥 Connected"), Line::call);
        break;
    case CallStatus::ended:
    case CallStatus::declined:
        if (!m_joinFailed)
            leaveVideoRoom();
        hideBanners();
        break;
    case CallStatus::failed: {
        // Read before the room is left and shown last, because leaveVideoRoom writes its own "Call
        // ended" text to the same line.
        const std::optional<CallError> failure = m_calls.lastFailure();
        if (!m_joinFailed)
            leaveVideoRoom();
        hideBanners();
        InCallAssistPanel::shared().dismissPanel();
        resetCallUI();
        showCallFailure("❌ Call failed: " + errorText(failure));
        break;
    }
    }
}
