#pragma once

#include "diagnostics/TerminalView.h"

#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>

// The terminal's output as plain text.
inline QString outputOf(const TerminalView &t)
{
    return t.outputTextView()->toPlainText();
}

// Empties the output so a test reads only what follows.
inline void clearOutput(TerminalView &t)
{
    t.outputTextView()->clear();
}

// The colour of the first run of output holding needle (runs of one colour are merged).
inline QColor colourOf(const TerminalView &t, const QString &needle)
{
    const QTextDocument *doc = t.outputTextView()->document();
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment f = it.fragment();
            if (f.text().contains(needle))
                return f.charFormat().foreground().color();
        }
    }
    return {};
}

// Every run of output as (text, colour), lines joined back with "\n" inside runs of one block.
struct OutputRun {
    QString text;
    QColor colour;
};

inline QList<OutputRun> runsOf(const TerminalView &t)
{
    QList<OutputRun> runs;
    const QTextDocument *doc = t.outputTextView()->document();
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it)
            runs.append({it.fragment().text(), it.fragment().charFormat().foreground().color()});
    return runs;
}

inline TerminalView::Settings testSettings()
{
    TerminalView::Settings s;
    s.dockerPaths = {QStringLiteral("/nonexistent/docker")};
    return s;
}
