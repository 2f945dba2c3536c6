#pragma once

#include "mainwindow/pages/TabPage.h"

#include <QPointer>

// The Logs tab (developer mode); it re-reads the log once its switch has finished, not during it.
class LogsPage : public TabPage {
    Q_OBJECT

public:
    explicit LogsPage(PageContext &context);

    virtual QWidget *createLogsView();
    virtual void refreshLogs();
    void transitionFinished() override;

    QPointer<QWidget> logsContentView;

protected:
    void build() override;
};
