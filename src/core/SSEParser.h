#pragma once

#include <QByteArray>

#include <functional>

// Cuts an event stream into data payloads. Events end at two line feeds; within an event every
// line starting with "data: " is one payload, "[DONE]" excepted. Works on bytes and hands over
// whole lines as sent (UTF-8), so a character split between two network chunks comes out intact.
class SSEParser {
public:
    using Deliver = std::function<void(const QByteArray &payload)>;
    // Bytes each payload has allocated after its end (its capacity()).
    static constexpr qsizetype readAhead = 64;

    void feed(const QByteArray &chunk, const Deliver &deliver);
    // Delivers what is left, as if the stream had ended with a blank line.
    void finish(const Deliver &deliver);

private:
    static void handleEvent(const char *data, qsizetype length, const Deliver &deliver);

    QByteArray m_buffer;
    qsizetype m_scanFrom = 0; // bytes before this hold no event end
};
