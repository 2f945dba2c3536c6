#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <QTimer>

#include <deque>

class QPlainTextEdit;

// The terminal's output text. Appends in one font and a colour per piece, shows control and
// format characters as escapes, inserts large text in pieces between events so the window keeps
// answering, and keeps the scroll-back to the newest lines. Main thread only.
class TerminalOutput {
public:
    struct Limits {
        // Characters kept; above this the oldest whole lines go, with one line saying so.
        qint64 scrollbackChars = 5 * 1024 * 1024;
        // Text longer than this is inserted a piece at a time.
        qsizetype pieceChars = 4 * 1024;
        // A line longer than this goes on in a new block: one block of megabytes lays out for
        // seconds, and again on every append to it.
        qsizetype lineChars = 8 * 1024;
        // Main-thread time spent on pieces before the event loop runs again.
        int turnBudgetMs = 8;
    };

    TerminalOutput(QPlainTextEdit *view, const QFont &font, Limits limits);

    void append(const QString &text, const QColor &color);
    // Appends blanks as wide as `width` in the output's font, so that what follows starts there
    // whatever came before on the line (an emoji is not one column wide): whole blanks, the last
    // one widened by what is left.
    void appendBlanks(qreal width, const QColor &color);
    // Empties the output, text not yet inserted included.
    void clear();
    void scrollToBottom();
    // True while appended text waits to be inserted.
    bool isPending() const { return !m_pending.empty(); }
    const Limits &limits() const { return m_limits; }

    // The text with every Unicode Cc and Cf character other than line feed and tab written as
    // \uXXXX (\UXXXXXXXX beyond the basic plane).
    static QString escapeControls(const QString &text);

private:
    struct Pending {
        QString text;
        QColor color;
        qsizetype offset = 0;
        // Added to each character's advance.
        qreal letterSpacing = 0;
    };

    void insertSome();
    void insert(const QString &text, const QColor &color, qreal letterSpacing = 0);
    QString breakLongLines(const QString &text) const;
    void trim();

    QPlainTextEdit *m_view;
    QFont m_font;
    Limits m_limits;
    std::deque<Pending> m_pending;
    QTimer m_nextTurn;
    qint64 m_droppedLines = 0;
};
