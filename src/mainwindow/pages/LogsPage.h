#pragma once

#include "mainwindow/pages/TabPage.h"

// The Logs tab (developer mode); it re-reads the log once its switch has finished, not during it.
class LogsPage : public TabPage {
    Q_OBJECT

public:
    explicit LogsPage(PageContext &context);

    virtual QWidget *createLogsView();
    virtual void refreshLogs();
    void transitionFinished() override;

protected:
    void build() override;
};
