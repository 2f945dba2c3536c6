/*
 * The page keeps shared references to the two adapters it hands its view, while the view sits in a
 * QPointer that turns null once the view is destroyed.
 */
#pragma once

#include "mainwindow/pages/TabPage.h"

#include <QPointer>

#include <memory>

class LiveFeedbackWindowAdapter;
class RellumoCompanionAdapter;
class RellumoView;

// The Rellumo tab (in-call assistant screen).
class RellumoPage : public TabPage {
    Q_OBJECT

public:
    explicit RellumoPage(PageContext &context);

    virtual void setupRellumoView();
    RellumoView *rellumoView() const;

protected:
    void build() override;

private:
    QPointer<RellumoView> m_rellumoView;
    std::shared_ptr<RellumoCompanionAdapter> m_companion;
    std::shared_ptr<LiveFeedbackWindowAdapter> m_feedbackWidget;
};
