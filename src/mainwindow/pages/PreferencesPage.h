#pragma once

#include "mainwindow/pages/TabPage.h"

#include <QPointer>

class PreferencesView;

// The Preferences page, reached through the user menu.
class PreferencesPage : public TabPage {
    Q_OBJECT

public:
    explicit PreferencesPage(PageContext &context);

    virtual QWidget *createPreferencesView();

    // The page built on the first visit, kept for the life of the window.
    QPointer<PreferencesView> preferencesContentView;

protected:
    void build() override;
};
