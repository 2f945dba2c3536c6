#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

// A finished research in its saved form, as posted to the backend and read back from its history.
struct ResearchSession {
    struct ResearchSource {
        QString title;
        QString url; // as received, not checked
        QString snippet;

        QJsonObject toJson() const;
        // Needs all three keys as text; extra keys are ignored.
        static std::optional<ResearchSource> fromJson(const QJsonObject &json);
        bool operator==(const ResearchSource &) const = default;
    };

    QString id;
    QString query;
    QString summary;
    QList<ResearchSource> sources;
    QString createdAt; // kept and sent as text, never parsed
    QString userId;

    // All six keys, always.
    QJsonObject toJson() const;
    QByteArray toCompactJson() const;
    // Needs every key with a value of its type (no defaults, no nulls); extra keys are ignored.
    static std::optional<ResearchSession> fromJson(const QJsonObject &json);

    // A new random id: 36 upper-case characters in groups of 8-4-4-4-12.
    static QString makeId();

    bool operator==(const ResearchSession &) const = default;
};
