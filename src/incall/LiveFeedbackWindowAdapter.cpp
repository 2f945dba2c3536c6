#include "incall/LiveFeedbackWindowAdapter.h"

#include "incall/LiveFeedbackWindow.h"

LiveFeedbackWindowAdapter::LiveFeedbackWindowAdapter(LiveFeedbackWindow *window) : m_window(window) {}

void LiveFeedbackWindowAdapter::showListening()
{
    if (m_window)
        m_window->showListening();
}

void LiveFeedbackWindowAdapter::setNotHearing(const QString &why)
{
    if (m_window)
        m_window->setNotHearing(why);
}

void LiveFeedbackWindowAdapter::dismiss()
{
    if (m_window)
        m_window->dismiss();
}

void LiveFeedbackWindowAdapter::clear()
{
    if (m_window)
        m_window->clear();
}

void LiveFeedbackWindowAdapter::update(const QString &summary, const QStringList &suggestions)
{
    if (m_window)
        m_window->update(summary, suggestions);
}
