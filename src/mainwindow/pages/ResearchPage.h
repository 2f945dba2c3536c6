#pragma once

#include "mainwindow/pages/TabPage.h"

// The Research tab.
class ResearchPage : public TabPage {
    Q_OBJECT

public:
    explicit ResearchPage(PageContext &context);

    virtual void setupResearchView();
    virtual void reloadResearchHistory();
    void refreshOnShow() override;

protected:
    void build() override;
};
