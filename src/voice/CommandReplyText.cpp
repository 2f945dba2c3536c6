/*
 * Filters a streamed reply piece by piece, so that tags and command lines split across pieces are
 * still recognised. take puts the held text before the new piece and walks the result as a small
 * state machine: dropping a command line, skipping the blanks after a tag, testing a line start,
 * testing a '['. A tail that cannot be decided yet goes to m_held and waits for the next call.
 * finish has to follow the last piece, since it releases that tail and resets the state.
 */
#include "voice/CommandReplyText.h"

#include <algorithm>
#include <utility>

namespace {

bool isNameCharacter(QChar c)
{
    return c.isLetterOrNumber() || c == u'_';
}

// Whether text begins with word (ASCII, any case), or is the beginning of it.
CommandReplyText::Match startsWithWord(QStringView text, QLatin1String word)
{
    // Only the shared length is compared, so "act" against "ACTION:" gives maybe, and so does an
    // empty text.
    const qsizetype n = std::min(text.size(), word.size());
    if (text.first(n).compare(QLatin1String(word.data(), n), Qt::CaseInsensitive) != 0)
        return CommandReplyText::Match::no;
    return n == word.size() ? CommandReplyText::Match::yes : CommandReplyText::Match::maybe;
}

} // namespace

CommandReplyText::Match CommandReplyText::commandLine(QStringView line)
{
    Match best = Match::no;
    for (const QLatin1String label : {QLatin1String("ACTION:"), QLatin1String("TARGET:")}) {
        const Match m = startsWithWord(line, label);
        if (m == Match::yes)
            return m;
        if (m == Match::maybe)
            best = m;
    }
    return best;
}

CommandReplyText::Match CommandReplyText::tag(QStringView text, qsizetype *length)
{
    // "[ACTION:" name, then "]" or blanks and anything up to the first "]" on the same line: what
    // the command reply's tags are read as when they are carried out.
    if (text.isEmpty() || text.front() != u'[')
        return Match::no;
    const Match head = startsWithWord(text.sliced(1), QLatin1String("ACTION:"));
    if (head != Match::yes)
        return head;
    // The name starts at index 8, just past "[ACTION:", which head has already matched.
    qsizetype i = 8;
    const qsizetype nameStart = i;
    while (i < text.size() && isNameCharacter(text[i]))
        ++i;
    if (i == text.size())
        return Match::maybe;
    if (i == nameStart)
        return Match::no;
    if (text[i] == u']') {
        *length = i + 1;
        return Match::yes;
    }
    // A line end also counts as a space, so it needs its own test to keep a tag on one line.
    if (!text[i].isSpace() || text[i] == u'\n')
        return Match::no;
    const qsizetype close = text.indexOf(u']', i);
    const qsizetype lineEnd = text.indexOf(u'\n', i);
    if (close < 0)
        return lineEnd < 0 ? Match::maybe : Match::no;
    if (lineEnd >= 0 && lineEnd < close)
        return Match::no;
    *length = close + 1;
    return Match::yes;
}

QString CommandReplyText::take(const QString &piece)
{
    QString text = m_held + piece;
    m_held.clear();
    QString out;
    out.reserve(text.size());
    qsizetype i = 0;
    while (i < text.size()) {
        const QChar c = text[i];
        if (m_inCommandLine) {
            // The line goes with its end.
            const qsizetype end = text.indexOf(u'\n', i);
            // m_inCommandLine stays set here, so the next piece goes on being dropped up to its
            // first line end.
            if (end < 0)
                return out;
            i = end + 1;
            m_inCommandLine = false;
            m_lineStart = true;
            continue;
        }
        if (m_afterTag) {
            if (c == u' ' || c == u'\t') {
                ++i;
                continue;
            }
            m_afterTag = false;
            // "[ACTION:a]\nHi" becomes "Hi", while "Ok [ACTION:a]\nHi" keeps its line break
            // because the tag did not begin the line.
            if (c == u'\n' && m_tagBeganLine) {
                ++i;
                m_lineStart = true;
                continue;
            }
        }
        if (m_lineStart) {
            const qsizetype end = text.indexOf(u'\n', i);
            const QStringView line = QStringView(text).sliced(i, (end < 0 ? text.size() : end) - i);
            const Match m = commandLine(line);
            if (m == Match::yes) {
                m_inCommandLine = true;
                continue;
            }
            // An empty line is also a maybe, but its line end settles it, so only an unfinished
            // line is held back.
            if (m == Match::maybe && end < 0) {
                m_held = text.sliced(i);
                return out;
            }
        }
        if (c == u'[') {
            qsizetype length = 0;
            const Match m = tag(QStringView(text).sliced(i), &length);
            if (m == Match::maybe) {
                m_held = text.sliced(i);
                return out;
            }
            if (m == Match::yes) {
                m_tagBeganLine = m_lineStart;
                m_afterTag = true;
                m_lineStart = false;
                i += length;
                continue;
            }
        }
        out += c;
        m_lineStart = c == u'\n';
        ++i;
    }
    return out;
}

QString CommandReplyText::finish()
{
    // Held text never became a whole tag or label, so it is handed back as ordinary text.
    QString rest = std::exchange(m_held, QString());
    m_inCommandLine = false;
    m_afterTag = false;
    m_lineStart = true;
    return rest;
}
