/*
 * Puts the calls view in a tab and connects the shared call service to it. Setup names this device
 * as the current user, then installs callbacks that start, fail or end a call, sending it to an
 * overlay where one is set and otherwise to the view. Saved transcripts and each showing of the
 * tab reload the history.
 */
#include "mainwindow/pages/CallsPage.h"

#include "calls/CallService.h"
#include "calls/CallsView.h"
#include "core/DeviceIdManager.h"
#include "core/ConsoleLine.h"
#include "core/NotificationCenter.h"

CallsPage::CallsPage(PageContext &context) : TabPage(context, "Calls")
{
    QPointer<CallsPage> self(this);
    callRecordingTranscriber.onTranscriptSaved = [self] {
        if (self)
            self->reloadCallHistory();
    };
}

void CallsPage::build()
{
    setupCallsView();
}

void CallsPage::setupCallsView()
{
    auto *view = new CallsView;
    callsContentView = view;
    setBody(view);
    auto &service = CallService::shared();
    const QString deviceId = DeviceIdManager::shared().deviceId();
    service.setCurrentUser(deviceId);
    printLine("📞 CallService listening for calls to: " + deviceId);
    // A call answered from the floating banner or its notification is shown where
    // showVideoCallOverlay puts it (Home), else in this tab.
    QPointer<CallsPage> self(this);
    service.onShowVideoCall = [self](const QString &token, const QString &roomName, const QString &callerName) {
        // The shared service keeps this callback and may call it after the page or its view is
        // gone.
        if (!self || !self->callsContentView)
            return;
        self->currentCallRoomName = roomName;
        self->currentCallCallerName = callerName;
        CallsView &view = *self->callsContentView;
        // Answered elsewhere: the tab's own banner for that call has nothing left to offer.
        if (view.currentIncomingCall && view.currentIncomingCall->roomName == roomName) {
            view.currentIncomingCall.reset();
            view.incomingBanner->hide();
        }
        if (self->showVideoCallOverlay) {
            self->showVideoCallOverlay(token, roomName, callerName);
            // Returning here keeps the view from joining the same room as the overlay.
            return;
        }
        // Cleared before joining so that an earlier audio-only setting does not carry over.
        view.isAudioOnly = false;
        view.joinVideoRoom(roomName);
    };
    service.onShowCallFailure = [self](const QString &, const QString &callerName, const QString &reason) {
        if (self && self->showCallFailureOverlay)
            self->showCallFailureOverlay(callerName, reason);
    };
    service.onHideVideoCall = [self] {
        // Follows the same choice as showing: the overlay if it can be hidden, else the view
        // leaves its room.
        if (self && self->hideVideoCallOverlay)
            self->hideVideoCallOverlay();
        else if (self && self->callsContentView)
            self->callsContentView->leaveVideoRoom();
    };
}

void CallsPage::reloadCallHistory()
{
    if (callsContentView)
        callsContentView->refreshHistory();
}

void CallsPage::refreshOnShow()
{
    NotificationCenter::defaultCenter().post(shownNotification);
    reloadCallHistory();
}
