#pragma once

#include <QString>
#include <QVariantMap>

class RellumoService;

// Listener of the in-call service's live-context replies; called on the main thread.
class RellumoServiceDelegate {
public:
    virtual ~RellumoServiceDelegate() = default;
    virtual void rellumoServiceDidReceiveFeedback(RellumoService &service, const QVariantMap &feedback) = 0;
    virtual void rellumoServiceDidEncounterError(RellumoService &service, const QString &error) = 0;
};
