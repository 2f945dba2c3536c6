/*
 * Writes coloured text to the end of a QPlainTextEdit in portions, so that large output does not
 * block the event loop. append inserts a short text at once and queues anything else in m_pending,
 * which insertSome works off from a timer. Both ways lead through insert, which escapes control
 * characters, breaks overlong lines and calls trim once the scroll-back limit is passed. While
 * something waits, later text queues behind it, which keeps the order of the calls.
 */
#include "diagnostics/TerminalOutput.h"

#include "diagnostics/TerminalView.h"

#include <QElapsedTimer>
#include <QFontMetricsF>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QPlainTextEdit>

#include <algorithm>

namespace {

// Marks the block that tells how many lines the scroll-back dropped.
constexpr int droppedNoticeState = 1;

// The code point at i and how many UTF-16 units it takes; a lone surrogate stands for itself.
char32_t codePointAt(const QString &text, qsizetype i, qsizetype *units)
{
    const char16_t c = text.at(i).unicode();
    if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
        *units = 2;
        return QChar::surrogateToUcs4(c, text.at(i + 1).unicode());
    }
    *units = 1;
    return c;
}

bool needsEscape(char32_t c)
{
    if (c == '\n' || c == '\t')
        return false;
    // Format characters, such as the U+202E direction override, are invisible or reorder the text
    // around them, so they are shown as escapes just like controls.
    const QChar::Category category = QChar::category(c);
    return category == QChar::Other_Control || category == QChar::Other_Format;
}

} // namespace

TerminalOutput::TerminalOutput(QPlainTextEdit *view, const QFont &font, Limits limits)
    : m_view(view)
    , m_font(font)
    , m_limits(limits)
{
    m_nextTurn.setSingleShot(true);
    m_nextTurn.setInterval(0);
    QObject::connect(&m_nextTurn, &QTimer::timeout, &m_nextTurn, [this] { insertSome(); });
}

QString TerminalOutput::escapeControls(const QString &text)
{
    qsizetype units = 1;
    qsizetype first = 0;
    while (first < text.size() && !needsEscape(codePointAt(text, first, &units)))
        first += units;
    if (first == text.size())
        return text;
    QString out;
    out.reserve(text.size() + 16);
    out.append(text.constData(), first);
    for (qsizetype i = first; i < text.size(); i += units) {
        const char32_t c = codePointAt(text, i, &units);
        if (!needsEscape(c))
            out.append(text.constData() + i, units);
        else if (c > 0xFFFF)
            out += QString::asprintf("\\U%08X", unsigned(c));
        else
            out += QString::asprintf("\\u%04X", unsigned(c));
    }
    return out;
}

void TerminalOutput::append(const QString &text, const QColor &color)
{
    if (text.isEmpty())
        return;
    if (m_pending.empty() && text.size() <= m_limits.pieceChars) {
        insert(text, color);
        scrollToBottom();
        return;
    }
    // Behind text still waiting, or too big for one go: in pieces, between events.
    m_pending.push_back({text, color});
    if (!m_nextTurn.isActive())
        m_nextTurn.start();
}

void TerminalOutput::appendBlanks(qreal width, const QColor &color)
{
    const qreal column = QFontMetricsF(m_font).horizontalAdvance(QLatin1Char(' '));
    if (width <= 0 || column <= 0)
        return;
    // With columns of 8, a width of 30 gives 3 whole blanks and a rest of 6: two plain blanks,
    // then one with 6 extra spacing, 16 + 14 = 30. A width of 5 has no whole blank, so a single
    // one gets 5 - 8 = -3.
    const auto whole = qsizetype(width / column);
    const qreal rest = width - whole * column;
    const bool widened = rest > 0.01;
    const qsizetype plain = widened && whole > 0 ? whole - 1 : whole;
    if (plain > 0)
        append(QString(plain, QLatin1Char(' ')), color);
    if (!widened)
        return;
    // One blank standing for the last whole one and the rest (or for the rest alone).
    const qreal spacing = whole > 0 ? rest : rest - column;
    // Tested only after the append above, which may have queued the plain blanks; this one must
    // then wait behind them.
    if (m_pending.empty()) {
        insert(QStringLiteral(" "), color, spacing);
        scrollToBottom();
        return;
    }
    m_pending.push_back({QStringLiteral(" "), color, 0, spacing});
}

void TerminalOutput::clear()
{
    // Waiting text goes as well, or it would turn up in the emptied view on the next turn.
    m_pending.clear();
    m_nextTurn.stop();
    m_view->clear();
    m_droppedLines = 0;
}

void TerminalOutput::scrollToBottom()
{
    QScrollBar *bar = m_view->verticalScrollBar();
    bar->setValue(bar->maximum());
}

void TerminalOutput::insertSome()
{
    QElapsedTimer turn;
    turn.start();
    while (!m_pending.empty()) {
        Pending &p = m_pending.front();
        const qsizetype left = p.text.size() - p.offset;
        qsizetype n = std::min(left, m_limits.pieceChars);
        if (n < left) {
            // End the piece at a line end when one is near, and never inside a surrogate pair.
            const qsizetype lineEnd = p.text.lastIndexOf('\n', p.offset + n - 1);
            // Only a line end in the second half of the piece counts as near, since cutting at an
            // earlier one would make the pieces small. In a piece of 1000, one at offset 700 gives
            // 701 characters.
            if (lineEnd >= p.offset + n / 2)
                n = lineEnd + 1 - p.offset;
            else if (p.text.at(p.offset + n - 1).isHighSurrogate())
                --n;
        }
        insert(p.text.mid(p.offset, n), p.color, p.letterSpacing);
        p.offset += n;
        if (p.offset >= p.text.size())
            m_pending.pop_front();
        // Checked after the insertion, so each turn gets at least one piece in, even if the budget
        // is tiny.
        if (turn.elapsed() >= m_limits.turnBudgetMs)
            break;
    }
    scrollToBottom();
    if (!m_pending.empty())
        m_nextTurn.start();
}

QString TerminalOutput::breakLongLines(const QString &text) const
{
    const qsizetype max = m_limits.lineChars;
    // A block's length includes its separator, so one less is the number of characters already on
    // the last line.
    qsizetype column = m_view->document()->lastBlock().length() - 1;
    if (column + text.size() <= max)
        return text;
    QString out;
    out.reserve(text.size() + text.size() / max + 1);
    qsizetype i = 0;
    while (i < text.size()) {
        const qsizetype lineEnd = text.indexOf('\n', i);
        const qsizetype end = lineEnd < 0 ? text.size() : lineEnd;
        // With a limit of 10 and 7 characters on the line, 15 more are split into 3, 10 and 2. If
        // the line is already at or over the limit, take is 0 and only the line break is added.
        while (end - i > max - column) {
            qsizetype take = std::max<qsizetype>(max - column, 0);
            if (take > 0 && text.at(i + take - 1).isHighSurrogate())
                --take;
            out.append(text.constData() + i, take);
            out += '\n';
            i += take;
            column = 0;
        }
        out.append(text.constData() + i, end - i);
        column += end - i;
        i = end;
        if (lineEnd >= 0) {
            out += '\n';
            column = 0;
            ++i;
        }
    }
    return out;
}

void TerminalOutput::insert(const QString &text, const QColor &color, qreal letterSpacing)
{
    // A cursor of its own leaves the user's selection and cursor position in the view alone.
    QTextCursor cursor(m_view->document());
    cursor.movePosition(QTextCursor::End);
    QTextCharFormat format;
    format.setFont(m_font);
    format.setForeground(color);
    if (letterSpacing != 0) {
        format.setFontLetterSpacingType(QFont::AbsoluteSpacing);
        format.setFontLetterSpacing(letterSpacing);
    }
    // Escaping comes first because it lengthens the text, six characters for one control, and the
    // line limit has to count what is really shown.
    cursor.insertText(breakLongLines(escapeControls(text)), format);
    if (m_view->document()->characterCount() > m_limits.scrollbackChars)
        trim();
}

void TerminalOutput::trim()
{
    QTextDocument *doc = m_view->document();
    const QTextBlock first = doc->firstBlock();
    const bool hasNotice = first.userState() == droppedNoticeState;
    if (!hasNotice)
        m_droppedLines = 0;
    // A little below the limit, so that not every following append trims again; removing much
    // at once would stall the window instead.
    const qint64 keep = m_limits.scrollbackChars - std::min<qint64>(m_limits.scrollbackChars / 8, 64 * 1024);
    const QTextBlock from = hasNotice ? first.next() : first;
    const QTextBlock cut = doc->findBlock(int(doc->characterCount() - keep));
    // Whole lines only; the line holding the cut point goes too.
    const QTextBlock to = cut.next().isValid() ? cut.next() : cut;
    if (!from.isValid() || to.blockNumber() <= from.blockNumber())
        return;
    // The count adds up over successive trims: 100 lines and later 40 more make the notice say
    // 140.
    m_droppedLines += to.blockNumber() - from.blockNumber();
    QTextCursor cursor(doc);
    cursor.setPosition(from.position());
    cursor.setPosition(to.position(), QTextCursor::KeepAnchor);
    cursor.removeSelectedText();

    QTextCharFormat format;
    format.setFont(m_font);
    format.setForeground(TerminalView::Theme::textMuted());
    const QString notice = QStringLiteral("… %1 older lines dropped: the terminal keeps the newest %2 characters")
                               .arg(m_droppedLines)
                               .arg(m_limits.scrollbackChars);
    cursor.setPosition(0);
    if (hasNotice) {
        // Replaces only the text of the notice, so its block keeps the state that marks it.
        cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
        cursor.insertText(notice, format);
    } else {
        // The line break gives the notice a block of its own, which is then marked so that the
        // next trim finds it and leaves it out of the removal.
        cursor.insertText(notice + '\n', format);
        doc->firstBlock().setUserState(droppedNoticeState);
    }
}
