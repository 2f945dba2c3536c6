#pragma once

#include "incall/RLAttachedFileSource.h"

#include <QString>
#include <QUrl>

#include <optional>

// One document attached to an in-call session.
struct RLAttachedFile {
    const QString id;   // the path of a local file, the drive file id of a drive file
    const QString name;
    const QUrl url;     // file URL, or "drive://<id>/<percent-encoded name>"
    const qint64 size = 0;
    const RLAttachedFileSource source = RLAttachedFileSource::local;
    bool useForContext = false;
    const std::optional<QString> driveFileId;
};
