/*
 * Declares the class that stands between the in-call screen's companion interface and the context
 * panel widget. The interface speaks in JSON and plain strings, so its users need not know the
 * widget's type, which is merely forward declared here.
 */
#pragma once

#include "incall/RLCompanionPanel.h"

#include <QPointer>

class RellumoContextPanel;

// The context panel as the in-call screen's companion: forwards while the panel lives.
class RellumoCompanionAdapter : public RLCompanionPanel {
public:
    explicit RellumoCompanionAdapter(RellumoContextPanel *panel);

    void setDelegate(RLContextPanelDelegate *delegate) override;
    void loadContacts() override;
    void setCapturing(bool capturing) override;
    void clearContact() override;
    void selectContact(const QString &email, const QString &name) override;
    void clearLiveFeedback() override;
    void trackMetadata(RLAudioChannel channel, const QString &emotion, const QString &intent) override;
    void updatePinnedItems(const QJsonArray &items) override;
    void updateWithLiveContext(const QJsonObject &reply) override;
    void updateInlineFeedback(const QString &summary, const QStringList &suggestions) override;
    void updateWithContactContext(const QJsonObject &reply, const QString &email) override;
    std::optional<std::pair<QString, QString>> selectedContact() const override;
    QString liveFeedbackSummary() const override;
    QStringList liveSuggestions() const override;
    QStringList liveKeywords() const override;

private:
    // Becomes null by itself when the panel is destroyed, and the methods test it before each use.
    // It does not own the panel.
    QPointer<RellumoContextPanel> m_panel;
};
