#pragma once

#include "mainwindow/pages/TabPage.h"

class BehavioralProfileView;
class RellumoContextPanel;

// The Rellumo tab (in-call assistant screen).
class RellumoPage : public TabPage {
    Q_OBJECT

public:
    explicit RellumoPage(PageContext &context);

    virtual void setupRellumoView();

    BehavioralProfileView *profileCard() const { return m_profileCard; }
    RellumoContextPanel *contextPanel() const { return m_contextPanel; }

protected:
    void build() override;

private:
    BehavioralProfileView *m_profileCard = nullptr;
    RellumoContextPanel *m_contextPanel = nullptr;
};
