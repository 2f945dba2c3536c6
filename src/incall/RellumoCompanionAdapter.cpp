/*
 * Passes the companion interface's calls on to a context panel that something else may destroy
 * first. The guarded pointer becomes null when the panel goes; from then on commands do nothing
 * and queries answer with empty values. JSON arguments are turned into Qt variants on the way,
 * since the panel works with those.
 */
#include "incall/RellumoCompanionAdapter.h"

#include "incall/RellumoContextPanel.h"

// Keeps a guarded pointer and takes no ownership, so a null panel is accepted and behaves like one
// already destroyed.
RellumoCompanionAdapter::RellumoCompanionAdapter(RellumoContextPanel *panel) : m_panel(panel) {}

// The panel tests its delegate before it reports a contact or a change of sources, so passing null
// turns those reports off.
void RellumoCompanionAdapter::setDelegate(RLContextPanelDelegate *delegate)
{
    if (m_panel)
        m_panel->delegate = delegate;
}

void RellumoCompanionAdapter::loadContacts()
{
    if (m_panel)
        m_panel->loadContacts();
}

void RellumoCompanionAdapter::setCapturing(bool capturing)
{
    if (m_panel)
        m_panel->setCapturing(capturing);
}

void RellumoCompanionAdapter::clearContact()
{
    if (m_panel)
        m_panel->clearContact();
}

void RellumoCompanionAdapter::selectContact(const QString &email, const QString &name)
{
    if (m_panel)
        m_panel->selectContact(email, name);
}

void RellumoCompanionAdapter::clearLiveFeedback()
{
    if (m_panel)
        m_panel->clearLiveFeedback();
}

void RellumoCompanionAdapter::trackMetadata(RLAudioChannel channel, const QString &emotion, const QString &intent)
{
    if (m_panel)
        m_panel->trackMetadata(channel, emotion, intent);
}

// Each JSON value becomes its variant counterpart: an object turns into a map, a string stays a
// string.
void RellumoCompanionAdapter::updatePinnedItems(const QJsonArray &items)
{
    if (m_panel)
        m_panel->updatePinnedItems(items.toVariantList());
}

void RellumoCompanionAdapter::updateWithLiveContext(const QJsonObject &reply)
{
    if (m_panel)
        m_panel->updateWithLiveContext(reply.toVariantMap());
}

void RellumoCompanionAdapter::updateInlineFeedback(const QString &summary, const QStringList &suggestions)
{
    if (m_panel)
        m_panel->updateInlineFeedback(summary, suggestions);
}

void RellumoCompanionAdapter::updateWithContactContext(const QJsonObject &reply, const QString &email)
{
    if (m_panel)
        m_panel->updateWithContactContext(reply.toVariantMap(), email);
}

// A missing panel and a panel without a selection both give nullopt. The pair holds its own
// strings, email first and name second, so it stays valid after the selection changes.
std::optional<std::pair<QString, QString>> RellumoCompanionAdapter::selectedContact() const
{
    if (!m_panel || !m_panel->selectedContact())
        return std::nullopt;
    return std::make_pair(m_panel->selectedContact()->email, m_panel->selectedContact()->name);
}

// Empty also when the panel is gone, so a caller cannot tell that from a panel without feedback.
QString RellumoCompanionAdapter::liveFeedbackSummary() const
{
    return m_panel ? m_panel->liveFeedbackSummary() : QString();
}

QStringList RellumoCompanionAdapter::liveSuggestions() const
{
    return m_panel ? m_panel->liveSuggestions() : QStringList();
}

QStringList RellumoCompanionAdapter::liveKeywords() const
{
    return m_panel ? m_panel->liveKeywords() : QStringList();
}
