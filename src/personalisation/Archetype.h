#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

// The user's communication archetype as the backend classifies it.
struct Archetype {
    QString archetypeId;
    QString name;
    QString emoji;
    double confidence = 0;
    QStringList traits;
    QString stylePrompt;

    QJsonObject toJson() const;
    QByteArray toJsonData() const;
    // All six keys required with their types (any number for "confidence"); other keys ignored.
    static std::optional<Archetype> fromJson(const QJsonObject &json, QString *error = nullptr);
    static std::optional<Archetype> fromJsonData(const QByteArray &data, QString *error = nullptr);
    bool operator==(const Archetype &) const = default;
};
