#pragma once

#include "incall/RLChatMessage.h"
#include "incall/RLTranscriptEntry.h"
#include "incall/RellumoChatViewDelegate.h"

#include <QList>
#include <QWidget>

#include <memory>

class QListView;
class QMenu;
class RellumoChatBubbleDelegate;
class RellumoChatModel;

// The call as a chat: the other party's turns on the left in blue, the user's on the right in
// green, notices centred in between. Keeps every message and one transcript list per side. The
// rows are painted by a list view, so a long call costs one measured row per turn.
class RellumoChatView : public QWidget {
    Q_OBJECT

public:
    explicit RellumoChatView(QWidget *parent = nullptr);

    std::weak_ptr<RellumoChatViewDelegate> delegate;

    void addMessage(const RLChatMessage &message);
    void addSystemNotice(const QString &text);
    void clearAll();

    const QList<RLChatMessage> &messages() const { return m_messages; }
    const QList<RLTranscriptEntry> &systemTranscripts() const { return m_systemTranscripts; }
    const QList<RLTranscriptEntry> &micTranscripts() const { return m_micTranscripts; }
    // Rows (messages and notices), in order.
    RellumoChatModel *model() const { return m_model; }
    int rowCount() const;
    QListView *listView() const { return m_listView; }
    // Where a message row's bubble and avatar are, in the list's viewport; empty for a notice.
    QRect bubbleRect(int row) const;
    QRect avatarRect(int row) const;

    // The first of the seven emotion words in the metadata text, upper-cased; empty without one.
    static QString emotionFromMetadata(const QString &metadata);
    // The metadata without its label prefixes, its words joined by " · ".
    static QString metadataLabelText(const QString &metadata);

    // The bubble's menu; its two actions carry the message id.
    QMenu *makeBubbleMenu(const QString &messageId, QWidget *parent);
    void pinMessageFromMenu(const QVariant &messageId);
    void copyMessageFromMenu(const QVariant &messageId);

private:
    void setupUI();
    void addChatBubble(const RLChatMessage &message);
    void scrollToBottom();
    const RLChatMessage *findMessage(const QVariant &messageId) const;

    void showBubbleMenu(const QPoint &pos);

    QListView *m_listView = nullptr;
    RellumoChatModel *m_model = nullptr;
    RellumoChatBubbleDelegate *m_bubbleDelegate = nullptr;
    QList<RLChatMessage> m_messages;
    QList<RLTranscriptEntry> m_systemTranscripts;
    QList<RLTranscriptEntry> m_micTranscripts;
};
