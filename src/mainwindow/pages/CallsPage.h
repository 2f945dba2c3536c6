#pragma once

#include "mainwindow/pages/TabPage.h"

#include <QPointer>
#include <QString>

#include <optional>

// The Calls tab and the state of the call in progress.
class CallsPage : public TabPage {
    Q_OBJECT

public:
    explicit CallsPage(PageContext &context);

    virtual void setupCallsView();
    virtual void reloadCallHistory();
    void refreshOnShow() override;

    QPointer<QWidget> videoCallOverlay;
    // The video call shown inside Home while a call runs.
    QPointer<QWidget> embeddedVideoCallView;
    std::optional<QString> currentCallRoomName;
    std::optional<QString> currentCallCallerName;

protected:
    void build() override;
};
