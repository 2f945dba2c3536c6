/*
 * Plays two parts of the in-call screen with one object, so calls made to the panel and to the
 * widget land in a single list and their order relative to each other can be checked. Entries from
 * the widget carry a "widget:" prefix, which tells the two apart. Arguments too rich for a line of
 * text are kept in separate fields, while the const getters answer from fields a test can set.
 */
#pragma once

#include "incall/RLCompanionPanel.h"
#include "incall/RLFeedbackWidget.h"

#include <QStringList>

// The in-call screen's context panel and floating feedback widget, recording each call in order
// ("setCapturing:true", "updateInlineFeedback", "widget:update" …).
class FakeCompanionPanel : public RLCompanionPanel, public RLFeedbackWidget {
public:
    // RLCompanionPanel
    void setDelegate(RLContextPanelDelegate *d) override { delegate = d; }
    void loadContacts() override { calls << "loadContacts"; }
    // Spelled out because a bool passed to arg() would be written as 1 or 0.
    void setCapturing(bool capturing) override { calls << QStringLiteral("setCapturing:%1").arg(capturing ? "true" : "false"); }
    // Only recorded: contact keeps its value, so selectedContact() still answers the last pair
    // selected.
    void clearContact() override { calls << "clearContact"; }
    void selectContact(const QString &email, const QString &name) override
    {
        contact = std::make_pair(email, name);
        calls << "selectContact:" + email + ":" + name;
    }
    void clearLiveFeedback() override { calls << "clearLiveFeedback"; }
    void trackMetadata(RLAudioChannel channel, const QString &emotion, const QString &intent) override
    {
        // Filling all places in one call keeps a "%1" inside emotion or intent from being taken
        // for a place to fill.
        calls << QStringLiteral("trackMetadata:%1:%2:%3").arg(rawValue(channel), emotion, intent);
    }
    void updatePinnedItems(const QJsonArray &items) override
    {
        // Only the latest items are kept, unlike the context and feedback lists, which grow with
        // each call.
        pinned = items;
        calls << "updatePinnedItems";
    }
    void updateWithLiveContext(const QJsonObject &reply) override
    {
        liveContext << reply;
        calls << "updateWithLiveContext";
    }
    void updateInlineFeedback(const QString &summary, const QStringList &suggestions) override
    {
        // Does not touch summary or suggestions, so liveFeedbackSummary() and liveSuggestions() do
        // not reflect it.
        inlineFeedback << qMakePair(summary, suggestions);
        calls << "updateInlineFeedback";
    }
    void updateWithContactContext(const QJsonObject &reply, const QString &email) override
    {
        // Stored with the email first, the reverse of the parameter order.
        contactContexts << qMakePair(email, reply);
        calls << "updateWithContactContext";
    }
    std::optional<std::pair<QString, QString>> selectedContact() const override { return contact; }
    QString liveFeedbackSummary() const override { return summary; }
    QStringList liveSuggestions() const override { return suggestions; }
    QStringList liveKeywords() const override { return keywords; }

    // RLFeedbackWidget
    void showListening() override { calls << "widget:showListening"; }
    void setNotHearing(const QString &why) override { calls << "widget:notHearing:" + why; }
    void dismiss() override { calls << "widget:dismiss"; }
    void clear() override { calls << "widget:clear"; }
    // The suggestions are left out of the record; only the summary can be checked here.
    void update(const QString &s, const QStringList &) override { calls << "widget:update:" + s; }

    // Kept but not owned, and setting it adds nothing to calls.
    RLContextPanelDelegate *delegate = nullptr;
    QStringList calls;
    QJsonArray pinned;
    QList<QJsonObject> liveContext;
    QList<QPair<QString, QStringList>> inlineFeedback;
    QList<QPair<QString, QJsonObject>> contactContexts;
    std::optional<std::pair<QString, QString>> contact;
    QString summary;
    QStringList suggestions;
    QStringList keywords;
};
