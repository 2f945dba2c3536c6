/*
 * Renders a status as text: the kind's own name, followed by the message in parentheses where one
 * applies.
 */
#include "runtime/DockerASRStatus.h"

QString DockerASRStatus::description() const
{
    switch (kind) {
    // An error keeps its parentheses even without a message, giving "error()"; notInstalled and
    // dockerStopped drop theirs.
    case error: return QStringLiteral("error(%1)").arg(message);
    case notInstalled:
        return message.isEmpty() ? QStringLiteral("notInstalled") : QStringLiteral("notInstalled(%1)").arg(message);
    case installingDocker: return QStringLiteral("installingDocker");
    case dockerStopped:
        return message.isEmpty() ? QStringLiteral("dockerStopped") : QStringLiteral("dockerStopped(%1)").arg(message);
    case imagePulling: return QStringLiteral("imagePulling");
    case containerStarting: return QStringLiteral("containerStarting");
    case running: return QStringLiteral("running");
    case stopped: return QStringLiteral("stopped");
    }
    return {};
}
