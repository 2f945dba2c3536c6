#pragma once

#include <QMetaType>
#include <QString>

// What the local AI container service reports. An error carries a short text for the user; so do
// notInstalled and dockerStopped while the service waits for the user to install or start Docker
// (what to do, or that the wait ended without an answer).
struct DockerASRStatus {
    enum Kind { error, notInstalled, installingDocker, dockerStopped, imagePulling, containerStarting, running, stopped };

    DockerASRStatus(Kind k = stopped) : kind(k) {}
    static DockerASRStatus makeError(const QString &message)
    {
        DockerASRStatus s(error);
        s.message = message;
        return s;
    }
    static DockerASRStatus makeAwaiting(Kind kind, const QString &message)
    {
        DockerASRStatus s(kind);
        s.message = message;
        return s;
    }

    bool operator==(const DockerASRStatus &other) const = default;

    // "running", "error(Failed to start ASR service)", ...
    QString description() const;

    Kind kind;
    QString message;
};

Q_DECLARE_METATYPE(DockerASRStatus)
