#include "mainwindow/home/AgentStreamScan.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QStringDecoder>

#include <algorithm>

std::optional<AgentStreamScan> AgentStreamScan::scan(const QByteArray &body)
{
    if (body.isEmpty())
        return std::nullopt;
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(body);
    if (utf8.hasError())
        return std::nullopt;

    AgentStreamScan out;
    const QLatin1String prefix("data: ");
    for (const QStringView line : QStringView(text).split(u'\n')) {
        if (!line.startsWith(prefix))
            continue;
        const QJsonDocument doc = QJsonDocument::fromJson(line.mid(prefix.size()).toUtf8());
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
