#pragma once

#include <QDateTime>
#include <QString>
#include <QVariantMap>

#include <optional>

// A file named by the user's context, as it travels inside CapturedContext's JSON.
struct LocalFileContext {
    QString filePath;
    QString fileName;
    QString fileType;
    std::optional<QDateTime> lastModified;
    std::optional<QString> contentSnippet;

    // "path", "name", "type" always; "last_modified" (UTC, to the second, "Z") and "snippet" when present.
    QVariantMap toDict() const;
};
