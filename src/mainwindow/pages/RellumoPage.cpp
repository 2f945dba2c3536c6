#include "mainwindow/pages/RellumoPage.h"

#include "core/Dispatch.h"
#include "incall/BehavioralProfileView.h"
#include "incall/LiveFeedbackWindow.h"
#include "incall/LiveFeedbackWindowAdapter.h"
#include "incall/RellumoAudioEngine.h"
#include "incall/RellumoCompanionAdapter.h"
#include "incall/RellumoContextPanel.h"
#include "incall/RellumoView.h"

RellumoPage::RellumoPage(PageContext &context) : TabPage(context, "Rellumo") {}

void RellumoPage::build()
{
    setupRellumoView();
}

RellumoView *RellumoPage::rellumoView() const
{
    return m_rellumoView;
}

void RellumoPage::setupRellumoView()
{
    m_rellumoView = new RellumoView;
    // Both behavioural profiles above the context panel in the companion column.
    auto *card = new BehavioralProfileView;
    m_rellumoView->setProfileCardContent(card);
    auto *panel = new RellumoContextPanel;
    m_rellumoView->setCompanionContent(panel);
    m_companion = std::make_shared<RellumoCompanionAdapter>(panel);
    // Makes the screen the panel's delegate and loads the frequent contacts.
    m_rellumoView->setContextPanel(m_companion);
    m_feedbackWidget = std::make_shared<LiveFeedbackWindowAdapter>(&LiveFeedbackWindow::shared());
    m_rellumoView->setFeedbackWidget(m_feedbackWidget);
    setBody(m_rellumoView);
    // Asking the sound server may wait: off the main thread, answer applied here.
    QPointer<RellumoView> view = m_rellumoView;
    Dispatch::waiting([view] {
        const bool available = RellumoAudioEngine::isSystemAudioAvailable();
        Dispatch::main([view, available] {
            if (view && !available)
                view->showSystemAudioUnavailable();
        });
    });
}
