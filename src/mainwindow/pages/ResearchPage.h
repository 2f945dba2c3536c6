#pragma once

#include "mainwindow/pages/TabPage.h"
#include "research/ResearchSession.h"

#include <QPointer>

class ResearchView;

// The Research tab: hosts the research page, reloads its history when the tab is shown or the
// side panel saved a research, and shows a saved session in a detail card over it.
class ResearchPage : public TabPage {
    Q_OBJECT

public:
    explicit ResearchPage(PageContext &context);

    virtual void setupResearchView();
    virtual void reloadResearchHistory();
    void refreshOnShow() override;

    // The side panel saved a research.
    void researchPanelDidComplete(const ResearchSession &session);
    void showResearchSessionDetail(const ResearchSession &session);
    void closeResearchDetail();
    void copyResearchSession();

    ResearchView *researchContentView() const;

protected:
    void build() override;

private:
    QPointer<ResearchView> m_researchContentView;
};
