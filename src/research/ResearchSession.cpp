/*
 * Turns sessions and their sources into JSON and back. Writing puts out every key, with empty text
 * where a field is empty, so what is written can be read again. Reading is strict, and a fault in
 * a single source rejects the whole session, so a caller does not get one that is partly filled.
 */
#include "research/ResearchSession.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QUuid>

namespace {
// Fails on a missing key, null or a number and leaves out as it was; empty text is accepted.
bool takeText(const QJsonObject &json, const char *key, QString &out)
{
    const QJsonValue v = json.value(QLatin1String(key));
    if (!v.isString())
        return false;
    out = v.toString();
    return true;
}
} // namespace

QJsonObject ResearchSession::ResearchSource::toJson() const
{
    return QJsonObject{{"title", title}, {"url", url}, {"snippet", snippet}};
}

std::optional<ResearchSession::ResearchSource> ResearchSession::ResearchSource::fromJson(const QJsonObject &json)
{
    ResearchSource s;
    // Stops at the first key that fails; the partly filled source is then dropped.
    if (!takeText(json, "title", s.title) || !takeText(json, "url", s.url) || !takeText(json, "snippet", s.snippet))
        return std::nullopt;
    return s;
}

QJsonObject ResearchSession::toJson() const
{
    QJsonArray list;
    for (const ResearchSource &s : sources)
        list.append(s.toJson());
    return QJsonObject{{"id", id},           {"query", query},         {"summary", summary},
                       {"sources", list},    {"createdAt", createdAt}, {"userId", userId}};
}

QByteArray ResearchSession::toCompactJson() const
{
    return QJsonDocument(toJson()).toJson(QJsonDocument::Compact);
}

std::optional<ResearchSession> ResearchSession::fromJson(const QJsonObject &json)
{
    ResearchSession s;
    if (!takeText(json, "id", s.id) || !takeText(json, "query", s.query) || !takeText(json, "summary", s.summary)
        || !takeText(json, "createdAt", s.createdAt) || !takeText(json, "userId", s.userId))
        return std::nullopt;
    const QJsonValue sources = json.value(QLatin1String("sources"));
    if (!sources.isArray())
        return std::nullopt;
    // An empty array passes, so a session without sources is complete. Order and duplicates are
    // kept.
    for (const QJsonValue &item : sources.toArray()) {
        if (!item.isObject())
            return std::nullopt;
        const auto source = ResearchSource::fromJson(item.toObject());
        if (!source)
            return std::nullopt;
        s.sources.append(*source);
    }
    return s;
}

QString ResearchSession::makeId()
{
    // QUuid writes its hex digits in lower case, hence toUpper().
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}
