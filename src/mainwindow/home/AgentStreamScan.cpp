#include "mainwindow/home/AgentStreamScan.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

std::optional<AgentStreamScan> AgentStreamScan::scan(const QByteArray &body)
{
    if (body.isEmpty() || !body.isValidUtf8())
        return std::nullopt;
    // The lines are read as bytes: the body was checked once above, so each line is UTF-8 too and
    // goes to the JSON reader without a round trip through UTF-16. A leading byte order mark is
    // not part of the first line.
    QByteArrayView rest(body);
    if (rest.startsWith("\xEF\xBB\xBF"))
        rest = rest.sliced(3);

    AgentStreamScan out;
    const QByteArrayView prefix("data: ");
    while (!rest.isEmpty()) {
        const qsizetype end = rest.indexOf('\n');
        const QByteArrayView line = end < 0 ? rest : rest.first(end);
        rest = end < 0 ? QByteArrayView() : rest.sliced(end + 1);
        if (!line.startsWith(prefix))
            continue;
        const QByteArrayView json = line.sliced(prefix.size());
        const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromRawData(json.data(), json.size()));
        if (!doc.isObject())
            continue;
        const QJsonObject event = doc.object();
        if (const QJsonValue chunk = event.value(QLatin1String("chunk")); chunk.isString())
            out.chunks << chunk.toString();
        if (const QJsonValue items = event.value(QLatin1String("news_items")); isListOfObjects(items))
            out.newsItems = items.toArray();
        if (const QJsonValue audio = event.value(QLatin1String("audio")); audio.isString()) {
            if (auto decoded = decodeBase64(audio.toString()))
                out.audio = std::move(*decoded);
        }
    }
    return out;
}

std::optional<QByteArray> AgentStreamScan::decodeBase64(const QString &text)
{
    if (text.size() % 4 != 0)
        return std::nullopt;
    // Anything outside ASCII is outside the alphabet too (toLatin1 would fold it into '?').
    if (!std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x80; }))
        return std::nullopt;
    auto decoded = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return std::move(*decoded);
}

bool AgentStreamScan::isListOfObjects(const QJsonValue &value)
{
    if (!value.isArray())
        return false;
    const QJsonArray list = value.toArray();
    return std::all_of(list.begin(), list.end(), [](const QJsonValue &v) { return v.isObject(); });
}
