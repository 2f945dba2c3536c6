#pragma once

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

// A voice note as the backend keeps it. A plain value: a changed note is a new record.
struct VoiceNote {
    QString id;
    QString content;
    std::optional<QString> transcript;
    QString createdAt;                 // ISO 8601 as the backend gives it or as made locally
    std::optional<QString> updatedAt;

    // The cache form: "transcript" and "updatedAt" left out while absent.
    QJsonObject toJson() const;
    // The cache form read strictly: "id", "content" and "createdAt" must be strings; "transcript"
    // and "updatedAt" may be missing or null; any other value of theirs fails the record.
    static std::optional<VoiceNote> fromJson(const QJsonObject &json);
    // A note object of a backend list reply: the three required keys must be strings, the optional
    // ones count only when they are strings. None otherwise.
    static std::optional<VoiceNote> fromBackend(const QJsonObject &json);

    static QJsonArray toJsonArray(const QList<VoiceNote> &notes);
    // One bad record fails the whole document.
    static std::optional<QList<VoiceNote>> fromJsonArray(const QJsonArray &array);

    // The creation time: with a fraction of a second, else without one; none when unreadable.
    std::optional<QDateTime> createdDate() const;
    // How long ago the note was made, abbreviated, in the user's locale ("3 hr. ago"); an
    // unreadable creation time reads as now.
    QString relativeTimeString() const;
    QString relativeTimeString(const QDateTime &now) const;

    bool operator==(const VoiceNote &) const = default;
};
