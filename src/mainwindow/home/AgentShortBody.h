#pragma once

#include "core/NetworkRequest.h"

#include <QJsonObject>
#include <QString>

#include <optional>

class UserDefaults;

// The reduced request body that Home's own questions send to the agent's "/process/stream":
// the transcript, the mode and who is asking, without the voice pipeline's context.
class AgentShortBody {
public:
    struct Identity {
        // The signed-in account's local id; nothing when signed out.
        std::optional<QString> localId;
        QString deviceId;
        // The language-model key as last read; empty when none is known.
        QString geminiApiKey;
    };

    // Who is asking now; callable on the main thread (the key store is not read there).
    static Identity currentIdentity();
    // The signed-in account's local id, else the device id.
    static QString currentUserId();

    // "user_id" is the local id when signed in, else the device id; "use_local_llm" only a stored
    // Boolean; "gemini_api_key" only when non-empty; "custom_llm_url" whenever the endpoint is text.
    static QJsonObject build(const QString &transcript, const QString &mode, const UserDefaults &preferences,
                             const Identity &identity);
    // POST <agent>/process/stream with that body, read whole.
    static NetworkRequest request(const QJsonObject &body, double timeout);
};
