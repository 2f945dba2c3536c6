#pragma once

#include "voice/CommandReplyText.h"
#include "voice/GrowingText.h"

#include <QByteArray>
#include <QString>
#include <QUuid>
#include <QVariantMap>

#include <functional>
#include <memory>

namespace simdjson::dom {
class parser;
}

// Handles the server-sent events of one agent reply: cleans and passes on text chunks, records the
// mode, plays spoken answers, hands research and routing hints to the main queue and actions to
// the reply's request.
// Runs on the stream's serial queue only, so its state needs no lock.
class AgentStreamEventHandler {
public:
    static inline const QString backgroundResearchStarted = QStringLiteral("BackgroundResearchStarted");
    static inline const QString outputRouteReceived = QStringLiteral("OutputRouteReceived");

    // The values one request keeps while its stream runs.
    struct RequestState {
        GrowingText keptText;
        QString detectedMode;
        bool autoDetected = false;
        bool suppressed = false;
        // The latest event could not be read: a stream that ends on it was cut inside that event.
        bool lastEventUnreadable = false;
        // Each action is posted with this reply's id as the notification's object.
        QUuid replyId = QUuid::createUuid();
        int actions = 0;
    };

    // Decoded audio of a spoken answer, handed over on the main queue.
    using AudioSink = std::function<void(const QByteArray &)>;

    AgentStreamEventHandler(QString requestedMode, std::function<void(const QString &)> onStreamChunk);

    ~AgentStreamEventHandler();
    AgentStreamEventHandler(AgentStreamEventHandler &&) noexcept;
    AgentStreamEventHandler &operator=(AgentStreamEventHandler &&) noexcept;

    // One event's data, UTF-8 as sent.
    void handle(const QByteArray &payload);
    // The stream ended whole: text held back to see whether it was a command's tag goes on.
    void finish();

    const RequestState &state() const { return m_state; }
    // Plays through the shared answer player unless replaced (tests, other players).
    void setAudioSink(AudioSink sink) { m_audioSink = std::move(sink); }
    // An action of the reply, with the reply's id, handed over on the stream's queue as it is read,
    // in its place among the text chunks; without a sink it is dropped (no request would carry it
    // out in its place, nor stop it).
    using ActionSink = std::function<void(const QVariantMap &action, const QUuid &reply)>;
    void setActionSink(ActionSink sink) { m_actionSink = std::move(sink); }

private:
    // False when the rest of the event is not to be read (the text was cut or cleaned away).
    bool handleChunk(const QString &text);

    bool isCommand() const;

    RequestState m_state;
    // A command reply's tags and ACTION:/TARGET: lines are carried out at its end, not typed.
    CommandReplyText m_commandText;
    std::function<void(const QString &)> m_onStreamChunk;
    AudioSink m_audioSink;
    ActionSink m_actionSink;
    std::unique_ptr<simdjson::dom::parser> m_parser;
};
