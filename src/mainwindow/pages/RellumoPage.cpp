#include "mainwindow/pages/RellumoPage.h"

#include "incall/BehavioralProfileView.h"
#include "incall/RellumoContextPanel.h"
#include "mainwindow/PlaceholderPage.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

RellumoPage::RellumoPage(PageContext &context) : TabPage(context, "Rellumo") {}

void RellumoPage::build()
{
    setupRellumoView();
}

void RellumoPage::setupRellumoView()
{
    auto *body = new QWidget;
    auto *row = new QHBoxLayout(body);
    row->addWidget(new PlaceholderPage("Rellumo"), 1);
    // The screen's right-hand column: both behavioural profiles above the context panel.
    auto *column = new QVBoxLayout;
    m_profileCard = new BehavioralProfileView;
    m_profileCard->setFixedSize(300, 190);
    m_contextPanel = new RellumoContextPanel;
    m_contextPanel->setFixedWidth(300);
    m_contextPanel->loadContacts();
    column->addWidget(m_profileCard);
    column->addWidget(m_contextPanel, 1);
    row->addLayout(column);
    setBody(body);
}
