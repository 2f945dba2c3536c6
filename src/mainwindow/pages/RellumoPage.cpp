#include "mainwindow/pages/RellumoPage.h"

#include "core/Dispatch.h"
#include "incall/RellumoAudioEngine.h"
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
