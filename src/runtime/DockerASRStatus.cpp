#include "runtime/DockerASRStatus.h"

QString DockerASRStatus::description() const
{
    switch (kind) {
    case error: return QStringLiteral("error(%1)").arg(message);
    case notInstalled: return QStringLiteral("notInstalled");
    case installingDocker: return QStringLiteral("installingDocker");
    case dockerStopped: return QStringLiteral("dockerStopped");
    case imagePulling: return QStringLiteral("imagePulling");
    case containerStarting: return QStringLiteral("containerStarting");
    case running: return QStringLiteral("running");
    case stopped: return QStringLiteral("stopped");
    }
    return {};
}
