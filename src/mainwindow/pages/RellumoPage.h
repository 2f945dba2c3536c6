#pragma once

#include "mainwindow/pages/TabPage.h"

// The Rellumo tab (in-call assistant screen).
class RellumoPage : public TabPage {
    Q_OBJECT

public:
    explicit RellumoPage(PageContext &context);

    virtual void setupRellumoView();

protected:
    void build() override;
};
