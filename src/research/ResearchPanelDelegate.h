#pragma once

#include "research/ResearchSession.h"

#include <memory>

// How the research side panel reports to its owner. The panel holds it weakly (weakReference):
// an owner that has gone away is simply not called. Main thread only.
class ResearchPanelDelegate {
public:
    using WeakReference = std::weak_ptr<ResearchPanelDelegate *>;

    ResearchPanelDelegate() = default;
    ResearchPanelDelegate(const ResearchPanelDelegate &) = delete;
    ResearchPanelDelegate &operator=(const ResearchPanelDelegate &) = delete;
    virtual ~ResearchPanelDelegate() = default;

    // The panel saved a finished research; the session is the one it sent.
    virtual void researchPanelDidComplete(const ResearchSession &session) = 0;
    // The user pressed the panel's close button: hide the panel and let go of it.
    virtual void hideResearchPanel() = 0;

    WeakReference weakReference() const { return m_self; }

private:
    // Expires with the object.
    std::shared_ptr<ResearchPanelDelegate *> m_self = std::make_shared<ResearchPanelDelegate *>(this);
};
