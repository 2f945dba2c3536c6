/*
 * Collects stream bytes in a carry buffer, releases them up to the last line end, and decodes each
 * line separately.
 */
#include "core/LogLineAssembler.h"

#include <QRegularExpression>
#include <QStringDecoder>

QStringList LogLineAssembler::feed(const QByteArray &bytes)
{
    m_carry.append(bytes);
    // Line feeds and carriage returns never occur inside a multi-byte UTF-8 character.
    qsizetype end = m_carry.size();
    while (end > 0 && m_carry[end - 1] != '\n' && m_carry[end - 1] != '\r')
        --end;
    if (end == 0 && m_carry.size() > maxCarry) {
        // Reached only without any line end. Stepping back over continuation bytes finds a
        // character's start: if a three-byte character begins at 65535, the cut moves from 65536
        // to 65535.
        end = maxCarry;
        while (end > 0 && (quint8(m_carry[end]) & 0xC0) == 0x80)
            --end;
    }
    if (end == 0)
        return {};
    const QByteArray complete = m_carry.left(end);
    m_carry.remove(0, end);
    return decodeLines(complete);
}

QStringList LogLineAssembler::flush()
{
    const QByteArray rest = m_carry;
    m_carry.clear();
    return decodeLines(rest);
}

QStringList LogLineAssembler::decodeLines(const QByteArray &bytes)
{
    static const QRegularExpression newline(QStringLiteral("[\\n\\r\\x{000B}\\x{000C}\\x{0085}\\x{2028}\\x{2029}]"));
    QStringList out;
    for (const QByteArray &raw : bytes.split('\n')) {
        if (raw.isEmpty())
            continue;
        // A fresh decoder for each line keeps one bad line from affecting the next.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString text = decoder.decode(raw);
        if (decoder.hasError())
            continue;
        // Skipping empty parts makes "a\r\n" one line, not two.
        for (const QString &piece : text.split(newline, Qt::SkipEmptyParts))
            out.append(piece);
    }
    return out;
}
