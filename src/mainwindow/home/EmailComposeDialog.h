#pragma once

#include <QDialog>
#include <QPointer>
#include <QString>
#include <QVariantMap>

#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QTextEdit;

// The window-modal sheet for a new message or a reply: To (with the contact suggestions under it),
// Subject, Message, Cancel and Send (the default button). The thread id of the message replied to
// is the dialog's "threadId" property (empty for a new message).
class EmailComposeDialog : public QDialog {
    Q_OBJECT

public:
    static constexpr int contentWidth = 560;
    static constexpr int newHeight = 420;
    static constexpr int replyHeight = 520;

    // replyTo: the cached message answered, or nothing for a new message.
    EmailComposeDialog(const std::optional<QVariantMap> &replyTo, QWidget *parent);

    QString threadId() const { return property("threadId").toString(); }
    bool isReply() const { return m_isReply; }

    QLineEdit *toField() const { return m_to; }
    QLineEdit *subjectField() const { return m_subject; }
    QTextEdit *messageView() const { return m_message; }
    QPushButton *sendButton() const { return m_send; }
    QPushButton *cancelButton() const { return m_cancel; }
    QScrollArea *suggestionsView() const { return m_suggestions; }
    QWidget *suggestionsStack() const { return m_stack; }

    // Send shows "Sending..." and is disabled while a send is out; back to "Send" after a failure.
    void setSending(bool sending);

signals:
    void sendRequested();
    void cancelRequested();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void layoutViews();

    bool m_isReply = false;
    QLabel *m_toLabel = nullptr;
    QLabel *m_subjectLabel = nullptr;
    QLabel *m_messageLabel = nullptr;
    QLineEdit *m_to = nullptr;
    QLineEdit *m_subject = nullptr;
    QTextEdit *m_message = nullptr;
    QScrollArea *m_suggestions = nullptr;
    QWidget *m_stack = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_send = nullptr;
};
