#pragma once

#include <QByteArray>
#include <QStringList>

// Turns the bytes of one output stream into whole lines. A read that ends inside a line or inside
// a UTF-8 character is carried over to the next read instead of being cut or dropped. Lines that
// are not valid UTF-8 are dropped.
class LogLineAssembler {
public:
    // A line longer than this is passed on in pieces (cut at a character boundary).
    static constexpr qsizetype maxCarry = 64 * 1024;

    QStringList feed(const QByteArray &bytes);
    // The carried rest, as the stream's last lines.
    QStringList flush();
    qsizetype pendingBytes() const { return m_carry.size(); }

private:
    static QStringList decodeLines(const QByteArray &bytes);

    QByteArray m_carry;
};
