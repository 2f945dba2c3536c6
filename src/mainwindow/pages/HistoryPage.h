#pragma once

#include "mainwindow/pages/TabPage.h"

#include <QPointer>

class HistoryView;

// The History tab: hosts the history view over the application's one dictation history.
class HistoryPage : public TabPage {
    Q_OBJECT

public:
    explicit HistoryPage(PageContext &context);

    virtual void setupHistoryView();
    // Merges the backend's copy into the history (also before the tab is first shown).
    virtual void fetchHistoryFromServer();
    // Redraws the list once the tab exists.
    virtual void updateHistoryView();
    void refreshOnShow() override;

    QPointer<HistoryView> historyContentView;

protected:
    void build() override;
};
