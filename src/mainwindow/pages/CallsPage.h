#pragma once

#include "calls/CallRecordingTranscriber.h"
#include "mainwindow/pages/TabPage.h"

#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

class CallsView;

// The Calls tab: hosts CallsView and hands the call service this installation's identity.
class CallsPage : public TabPage {
    Q_OBJECT

public:
    // Posted each time the tab is shown: a call may be on its way.
    static inline const QString shownNotification = QStringLiteral("CallsTabShown");

    explicit CallsPage(PageContext &context);

    virtual void setupCallsView();
    virtual void reloadCallHistory();
    void refreshOnShow() override;

    QPointer<CallsView> callsContentView;
    QPointer<QWidget> videoCallOverlay;
    // The video call shown inside Home while a call runs.
    QPointer<QWidget> embeddedVideoCallView;
    std::optional<QString> currentCallRoomName;
    std::optional<QString> currentCallCallerName;
    // Where a call answered from the banner is shown (token, room, caller) and taken down; unset,
    // it runs in this tab.
    std::function<void(const QString &, const QString &, const QString &)> showVideoCallOverlay;
    std::function<void()> hideVideoCallOverlay;
    // Where a call answered from the banner that could not be joined says so (caller, reason);
    // unset, this tab's own status says it.
    std::function<void(const QString &, const QString &)> showCallFailureOverlay;
    // Saves the transcript of a call held on the Home screen from its recording; the history
    // reloads once it is saved.
    CallRecordingTranscriber callRecordingTranscriber;

protected:
    void build() override;
};
