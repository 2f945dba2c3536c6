#pragma once

#include "research/ResearchSession.h"

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

// Reads the research stream as it arrives: bytes are buffered up to a line feed, each whole line
// must be UTF-8, and only lines beginning "data: " whose payload is a JSON object count as events.
// Keeps the last text "summary" and the sources (rule in applySources). Pure: no I/O, no clock.
class ResearchStreamParser {
public:
    // A line longer than this is dropped up to its line feed.
    static constexpr qsizetype maxLineBytes = 1024 * 1024;

    // The events completed by this chunk, in order.
    QList<QJsonObject> feed(const QByteArray &chunk);
    // Takes what is left after the last line feed as a last line (the reply has ended).
    QList<QJsonObject> finish();

    const QString &summary() const { return m_summary; }
    const QList<ResearchSession::ResearchSource> &sources() const { return m_sources; }
    int eventCount() const { return m_eventCount; }
    // What the stream looked like, for saying why it gave no result: the bytes fed, the "data: {"
    // lines that did not read as a JSON object (and the first one's problem), and whether the
    // stream ended inside a line that carried no event.
    qint64 bytesRead() const { return m_bytes; }
    int unreadableDataLines() const { return m_unreadableLines; }
    const QString &firstUnreadableProblem() const { return m_firstProblem; }
    bool endedMidLine() const { return m_endedMidLine; }
    // One readable line on why the stream gave no summary; empty when it gave one.
    QString whyNoResult() const;

    // The event of one line; nothing when the line carries none.
    static std::optional<QJsonObject> eventFromLine(const QByteArray &line);
    // A "sources" value: only an array whose every element is an object replaces the list (an
    // empty one clears it); items need a text title and url, a non-text snippet becomes "".
    static void applySources(const QJsonValue &value, QList<ResearchSession::ResearchSource> &sources);
    // Applies an event's result keys (a text "summary", "sources") to the running result.
    static void applyResult(const QJsonObject &event, QString &summary,
                            QList<ResearchSession::ResearchSource> &sources);

private:
    void takeLine(const QByteArray &line, QList<QJsonObject> &out);

    QByteArray m_buffer;
    bool m_discarding = false; // inside a line that grew past maxLineBytes
    QString m_summary;
    QList<ResearchSession::ResearchSource> m_sources;
    int m_eventCount = 0;
    qint64 m_bytes = 0;
    int m_unreadableLines = 0;
    QString m_firstProblem;
    bool m_endedMidLine = false;
};
