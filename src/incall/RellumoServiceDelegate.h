#pragma once

#include <QJsonObject>
#include <QString>

class RellumoService;

// Receives the live-context loop's accepted replies and transport errors, on the main thread.
// Held weakly.
class RellumoServiceDelegate {
public:
    virtual ~RellumoServiceDelegate() = default;
    virtual void rellumoServiceDidReceiveFeedback(RellumoService *service, const QJsonObject &reply) = 0;
    virtual void rellumoServiceDidEncounterError(RellumoService *service, const QString &error) = 0;
};
