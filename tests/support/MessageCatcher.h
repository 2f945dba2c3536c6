#pragma once

#include <QStringList>
#include <QtGlobal>

#include <mutex>

// Keeps every Qt message (debug, warning, …) that contains the given text while it exists; all
// messages still reach the handler installed before it. One at a time.
class MessageCatcher {
public:
    explicit MessageCatcher(QString needle) : m_needle(std::move(needle))
    {
        s_current = this;
        m_previous = qInstallMessageHandler(&MessageCatcher::handle);
    }
    ~MessageCatcher()
    {
        qInstallMessageHandler(m_previous);
        s_current = nullptr;
    }
    MessageCatcher(const MessageCatcher &) = delete;
    MessageCatcher &operator=(const MessageCatcher &) = delete;

    QStringList messages() const
    {
        std::lock_guard lock(m_mutex);
        return m_messages;
    }
    void clear()
    {
        std::lock_guard lock(m_mutex);
        m_messages.clear();
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        if (MessageCatcher *self = s_current) {
            if (message.contains(self->m_needle)) {
                std::lock_guard lock(self->m_mutex);
                self->m_messages << message;
            }
            if (self->m_previous)
                self->m_previous(type, context, message);
        }
    }

    static inline MessageCatcher *s_current = nullptr;
    QString m_needle;
    QtMessageHandler m_previous = nullptr;
    mutable std::mutex m_mutex;
    QStringList m_messages;
};
