#pragma once

#include "mainwindow/pages/TabPage.h"

// The Preferences page, reached through the user menu.
class PreferencesPage : public TabPage {
    Q_OBJECT

public:
    explicit PreferencesPage(PageContext &context);

    virtual QWidget *createPreferencesView();

protected:
    void build() override;
};
