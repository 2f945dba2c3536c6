#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

// One entry of the call history as the backend keeps it. Decoding is strict: the required members
// must be there and not null, a member of another type fails, unknown members are ignored.
struct CallRecord {
    QString id;
    QString roomName;
    QString callerId;
    QString callerName;
    QString recipientId;
    QString status;
    QString direction;
    QString createdAt;
    std::optional<QString> answeredAt;
    std::optional<QString> endedAt;
    std::optional<QString> transcript;
    std::optional<QString> summary;
    std::optional<qint64> duration;
    std::optional<QString> userMood;
    std::optional<QString> otherMood;
    std::optional<QString> userEmotion;
    std::optional<QString> otherEmotion;

    // nullopt with the reason in *error when the object is no record.
    static std::optional<CallRecord> fromJson(const QJsonValue &value, QString *error = nullptr);
    // Absent optional members are left out.
    QJsonObject toJson() const;

    // The other party: the caller of an incoming call, the dialled id (shortened) of an outgoing one.
    QString displayName() const;
    // The creation time in the short local format; the stored text when it is no strict date-time.
    QString formattedDate() const;
    // "1h 2m", "1m 30s", "45s"; empty without a duration of at least a second.
    QString formattedDuration() const;

    bool operator==(const CallRecord &) const = default;
};

// A reply whose every member is an array of records; the records under "calls", or nullopt with
// the reason in *error when any member is not such an array.
std::optional<QList<CallRecord>> decodeCallHistory(const QJsonObject &reply, QString *error = nullptr);
