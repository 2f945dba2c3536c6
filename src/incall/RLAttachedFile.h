#pragma once

#include "incall/RLAttachedFileSource.h"

#include <QString>
#include <QUrl>

#include <optional>

// One document attached to an in-call session.
struct RLAttachedFile {
    QString id;   // the path of a local file, the drive file id of a drive file
    QString name;
    QUrl url;     // file URL, or "drive://<id>/<percent-encoded name>"
    qint64 size = 0;
    RLAttachedFileSource source = RLAttachedFileSource::local;
    bool useForContext = false;
    std::optional<QString> driveFileId{};
};
