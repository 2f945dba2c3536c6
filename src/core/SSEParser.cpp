/*
 * Bytes gather in one buffer until a blank line closes an event; the event is then cut into lines
 * and its payloads are handed over before feed() returns. finish() takes what remains as a last
 * event and clears the state, so the same parser can start on another stream. Nothing here locks,
 * so calls on one parser must not overlap.
 */
#include "core/SSEParser.h"

#include <cstring>

void SSEParser::feed(const QByteArray &chunk, const Deliver &deliver)
{
    m_buffer.append(chunk);
    qsizetype start = 0;
    for (;;) {
        // After "data: a\n" (8 bytes) m_scanFrom is 7, so a next chunk that begins with "\n"
        // completes the pair at 7 without the earlier bytes being searched again.
        const qsizetype end = m_buffer.indexOf("\n\n", std::max(m_scanFrom, start));
        if (end < 0)
            break;
        handleEvent(m_buffer.constData() + start, end - start, deliver);
        start = end + 2;
    }
    if (start > 0)
        m_buffer.remove(0, start);
    // A lone trailing line feed may pair with the next chunk's first byte.
    m_scanFrom = std::max<qsizetype>(0, m_buffer.size() - 1);
}

void SSEParser::finish(const Deliver &deliver)
{
    if (!m_buffer.isEmpty())
        handleEvent(m_buffer.constData(), m_buffer.size(), deliver);
    m_buffer.clear();
    m_scanFrom = 0;
}

void SSEParser::handleEvent(const char *data, qsizetype length, const Deliver &deliver)
{
    static constexpr char prefix[] = "data: ";
    static constexpr qsizetype prefixLength = sizeof(prefix) - 1;
    const char *end = data + length;
    const char *line = data;
    // When the data ends in a line feed, line reaches end: that last line is empty, matches
    // nothing and ends the loop.
    while (line <= end) {
        const char *nl = static_cast<const char *>(std::memchr(line, '\n', end - line));
        const char *lineEnd = nl ? nl : end;
        const qsizetype n = lineEnd - line;
        if (n >= prefixLength && std::memcmp(line, prefix, prefixLength) == 0) {
            const char *payload = line + prefixLength;
            const qsizetype payloadLength = n - prefixLength;
            if (!(payloadLength == 6 && std::memcmp(payload, "[DONE]", 6) == 0)) {
                // Room after the end lets a JSON parser that reads ahead take the payload as it is.
                QByteArray bytes;
                bytes.reserve(payloadLength + readAhead);
                bytes.append(payload, payloadLength);
                deliver(bytes);
            }
        }
        if (!nl)
            break;
        line = nl + 1;
    }
}
