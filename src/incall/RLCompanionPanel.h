#pragma once

#include "incall/RLAudioChannel.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

class RLContextPanelDelegate;

// What the in-call screen asks of the context panel in its companion column. The panel widget
// implements it; the screen holds it weakly and does without it while none is placed.
class RLCompanionPanel {
public:
    virtual ~RLCompanionPanel() = default;
    // Who hears the user's choices in the panel (contact, context sources); nullptr: nobody.
    virtual void setDelegate(RLContextPanelDelegate *delegate) = 0;
    virtual void loadContacts() = 0;
    virtual void setCapturing(bool capturing) = 0;
    virtual void clearContact() = 0;
    // Shows the contact as chosen; the panel then reports it as a user's choice would.
    virtual void selectContact(const QString &email, const QString &name) = 0;
    virtual void clearLiveFeedback() = 0;
    virtual void trackMetadata(RLAudioChannel channel, const QString &emotion, const QString &intent) = 0;
    virtual void updatePinnedItems(const QJsonArray &items) = 0;
    virtual void updateWithLiveContext(const QJsonObject &reply) = 0;
    virtual void updateInlineFeedback(const QString &summary, const QStringList &suggestions) = 0;
    // The reply of a contact-context request with the e-mail it was asked for; the panel drops it
    // when another contact (or none) is chosen by then.
    virtual void updateWithContactContext(const QJsonObject &reply, const QString &email) = 0;
    // The chosen contact as (email, name).
    virtual std::optional<std::pair<QString, QString>> selectedContact() const = 0;
    // What the panel shows of the live feedback: the snapshot sent when a session ends.
    virtual QString liveFeedbackSummary() const = 0;
    virtual QStringList liveSuggestions() const = 0;
    virtual QStringList liveKeywords() const = 0;
};
