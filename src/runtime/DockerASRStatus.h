#pragma once

#include <QMetaType>
#include <QString>

// What the local AI container service reports. Only error carries a value: a short text for the user.
struct DockerASRStatus {
    enum Kind { error, notInstalled, installingDocker, dockerStopped, imagePulling, containerStarting, running, stopped };

    DockerASRStatus(Kind k = stopped) : kind(k) {}
    static DockerASRStatus makeError(const QString &message)
    {
        DockerASRStatus s(error);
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
