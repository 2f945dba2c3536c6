#pragma once

#include <QString>

#include <optional>

// One code file of an editor's project folder.
struct WorkspaceFile {
    // The kind of a file, by extension; raw values as sent in requests.
    enum class FileType { swift, typescript, javascript, python, json, markdown, css, html, yaml, other };

    QString name;
    QString path;
    QString relativePath;
    FileType type = FileType::other;

    static QString rawValue(FileType type);
    // Exactly one of the ten raw values (case-sensitive).
    static std::optional<FileType> fromRawValue(const QString &raw);
    // The kind of an extension, in any case; `other` for an unknown one.
    static FileType from(const QString &extension);
};
