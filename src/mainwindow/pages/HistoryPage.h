#pragma once

#include "core/HistoryEntry.h"
#include "mainwindow/pages/TabPage.h"

#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUuid>

class QScrollArea;

// The History tab: the dictation history, newest first.
class HistoryPage : public TabPage {
    Q_OBJECT

public:
    explicit HistoryPage(PageContext &context);

    virtual void setupHistoryView();
    virtual void fetchHistoryFromServer();
    virtual void updateHistoryView();
    void refreshOnShow() override;

    QList<HistoryEntry> historyEntries;
    QPointer<QScrollArea> historyScrollView;
    QPointer<QWidget> historyContainer;
    QString historySearchQuery;
    QSet<QUuid> expandedHistoryEntries;

protected:
    void build() override;
};
