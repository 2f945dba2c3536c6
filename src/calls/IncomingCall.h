#pragma once

#include <QMetaType>
#include <QString>

// A call waiting to be answered, as the incoming-call poll found it.
struct IncomingCall {
    QString roomName;
    QString callerId;
    QString callerName;
    bool operator==(const IncomingCall &) const = default;
};

Q_DECLARE_METATYPE(IncomingCall)

// Names of the call notifications of the default notification centre.
namespace CallNotifications {
inline const QString incomingCallReceived = QStringLiteral("IncomingCallReceived");
inline const QString callConnected = QStringLiteral("CallConnected");
inline const QString callEnded = QStringLiteral("CallEnded");
inline const QString callBackRequested = QStringLiteral("CallBackRequested");
} // namespace CallNotifications
