#pragma once

#include "mainwindow/pages/TabPage.h"

#include <QPointer>

class QLabel;

// The Personality tab: the spoken test and its result.
class PersonalityPage : public TabPage {
    Q_OBJECT

public:
    explicit PersonalityPage(PageContext &context);

    virtual void setupPersonalityView();
    virtual void refreshPersonalityView();
    virtual void fetchAndDisplayArchetype();
    void refreshOnShow() override;

    QPointer<QWidget> personalityTestView;
    QPointer<QWidget> personalityResultView;
    bool isShowingTest = false;
    // The archetype on the result page.
    QPointer<QLabel> personalityArchetypeLabel;

protected:
    void build() override;
};
