/*
 * Cuts a byte stream into lines, turns each readable "data: " line into a JSON object and
 * remembers the latest summary and sources. feed() takes the chunks in order and holds an
 * unfinished line in m_buffer until its line feed comes. finish() must follow the last chunk,
 * since only then is a last line without a line feed read. The counters kept on the way let
 * whyNoResult() explain a stream that left no summary.
 */
#include "research/ResearchStreamParser.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QUtf8StringView>

// Chunks may split a line anywhere: after "data: {" nothing is returned and the text waits in the
// buffer; a following "}\n" completes the line and gives one event.
QList<QJsonObject> ResearchStreamParser::feed(const QByteArray &chunk)
{
    QList<QJsonObject> out;
    m_bytes += chunk.size();
    qsizetype from = 0;
    while (from < chunk.size()) {
        const qsizetype lf = chunk.indexOf('\n', from);
        if (lf < 0) {
            if (!m_discarding) {
                m_buffer.append(chunk.constData() + from, chunk.size() - from);
                // An overlong line is given up at once and the rest of it skipped up to the next
                // line feed, so the buffer does not keep growing.
                if (m_buffer.size() > maxLineBytes) {
                    m_buffer.clear();
                    m_discarding = true;
                }
            }
            break;
        }
        // This line feed ends the skipped line, so reading starts again with the next one.
        if (m_discarding) {
            m_discarding = false;
        } else if (m_buffer.isEmpty()) {
            // A line that lies whole in the chunk is read in place without a copy. The array only
            // points into chunk, so takeLine() must not keep it.
            takeLine(QByteArray::fromRawData(chunk.constData() + from, lf - from), out);
        } else {
            m_buffer.append(chunk.constData() + from, lf - from);
            // The last piece can push the line over the limit; it is then dropped without an
            // event.
            if (m_buffer.size() <= maxLineBytes)
                takeLine(m_buffer, out);
            m_buffer.clear();
        }
        from = lf + 1;
    }
    return out;
}

QList<QJsonObject> ResearchStreamParser::finish()
{
    QList<QJsonObject> out;
    if (!m_discarding && !m_buffer.isEmpty()) {
        // A last line of data: {"summary":"x"} raises the count and is taken as whole, while data:
        // {"summ does not and marks the stream as cut off.
        const int before = m_eventCount;
        takeLine(m_buffer, out);
        // A last line without its line feed that made no event was cut off.
        m_endedMidLine = m_eventCount == before;
    } else if (m_discarding) {
        m_endedMidLine = true;
    }
    // Only the line state is reset; summary, sources and counters stay for the caller to read.
    m_buffer.clear();
    m_discarding = false;
    return out;
}

void ResearchStreamParser::takeLine(const QByteArray &line, QList<QJsonObject> &out)
{
    const auto event = eventFromLine(line);
    if (!event) {
        // A payload that opens an object was meant as an event; other payloads are markers.
        if (line.startsWith("data: {")) {
            ++m_unreadableLines;
            // Only the first problem is kept. The line is parsed again because eventFromLine()
            // gives no reason; if this parse yields an object, only the UTF-8 test can have
            // refused the line.
            if (m_firstProblem.isEmpty()) {
                QJsonParseError error{};
                const QJsonDocument doc = QJsonDocument::fromJson(line.mid(6), &error);
                m_firstProblem = error.error != QJsonParseError::NoError ? error.errorString()
                                 : doc.isObject()                         ? QStringLiteral("not UTF-8")
                                                                          : QStringLiteral("not an object");
            }
        }
        return;
    }
    ++m_eventCount;
    applyResult(*event, m_summary, m_sources);
    out.append(*event);
}

std::optional<QJsonObject> ResearchStreamParser::eventFromLine(const QByteArray &line)
{
    static const QByteArray prefix = QByteArrayLiteral("data: ");
    // The space is part of the prefix, so "data:{}" is not an event. A carriage return at the end
    // does no harm, as JSON treats it as white space.
    if (!line.startsWith(prefix))
        return std::nullopt;
    if (!QUtf8StringView(line.constData(), line.size()).isValidUtf8())
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(line.mid(prefix.size()), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    return doc.object();
}

// One item that is not an object leaves the old list untouched, whereas an object without a text
// title or url is merely skipped. [{"title":"A","url":"u"},{"title":"B"}] gives one source with an
// empty snippet, and [] clears the list.
void ResearchStreamParser::applySources(const QJsonValue &value, QList<ResearchSession::ResearchSource> &sources)
{
    if (!value.isArray())
        return;
    const QJsonArray array = value.toArray();
    for (const QJsonValue &item : array)
        if (!item.isObject())
            return;
    QList<ResearchSession::ResearchSource> taken;
    for (const QJsonValue &item : array) {
        const QJsonObject o = item.toObject();
        const QJsonValue title = o.value(QLatin1String("title"));
        const QJsonValue url = o.value(QLatin1String("url"));
        if (!title.isString() || !url.isString())
            continue;
        const QJsonValue snippet = o.value(QLatin1String("snippet"));
        taken.append({title.toString(), url.toString(), snippet.isString() ? snippet.toString() : QString()});
    }
    sources = taken;
}

void ResearchStreamParser::applyResult(const QJsonObject &event, QString &summary,
                                       QList<ResearchSession::ResearchSource> &sources)
{
    // A later summary replaces an earlier one, even with empty text; a missing or non-text one
    // leaves it alone.
    const QJsonValue s = event.value(QLatin1String("summary"));
    if (s.isString())
        summary = s.toString();
    if (event.contains(QLatin1String("sources")))
        applySources(event.value(QLatin1String("sources")), sources);
}

// Meant to be asked after finish(), which decides m_endedMidLine. The order matters: a stream
// holding only data: {"summ counts both as cut off and as unreadable, and is reported as cut off.
QString ResearchStreamParser::whyNoResult() const
{
    if (!m_summary.isEmpty())
        return {};
    if (m_endedMidLine)
        return QStringLiteral("the stream was cut off in the middle of a line (after %1 bytes)").arg(m_bytes);
    // Used only if no event was read at all; after one good event the last message applies.
    // Passing both texts to a single arg() keeps a "%1" inside the first from being replaced by
    // the second.
    if (m_unreadableLines > 0 && m_eventCount == 0)
        return QStringLiteral("the stream held no valid JSON (%1: %2)")
            .arg(m_unreadableLines == 1 ? QStringLiteral("1 unreadable event")
                                        : QStringLiteral("%1 unreadable events").arg(m_unreadableLines),
                 m_firstProblem);
    // Must come before the test for no events, which is also true when no byte arrived.
    if (m_bytes == 0)
        return QStringLiteral("the connection closed before any data arrived");
    if (m_eventCount == 0)
        return QStringLiteral("the reply held no research events");
    return (m_eventCount == 1 ? QStringLiteral("the stream ended after 1 event without a summary")
                              : QStringLiteral("the stream ended after %1 events without a summary").arg(m_eventCount));
}
