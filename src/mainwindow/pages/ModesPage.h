#pragma once

#include "mainwindow/pages/TabPage.h"

#include <QPointer>

// The Modes tab: its view is made anew on every show, so it always lists the current prompts.
class ModesPage : public TabPage {
    Q_OBJECT

public:
    explicit ModesPage(PageContext &context);

    virtual QWidget *createModesView();
    // Replaces the shown view with a new one from createModesView().
    void setupModesView();
    void refreshOnShow() override;

    QPointer<QWidget> modesView;

protected:
    void build() override;
};
