#pragma once

#include "diagnostics/TerminalView.h"

#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <QTextBlock>
#include <QTextDocument>
#include <QPlainTextEdit>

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
inline QColor colourOf(const QTextDocument &document, const QString &needle)
{
    const QTextDocument *doc = &document;
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment f = it.fragment();
            if (f.text().contains(needle))
                return f.charFormat().foreground().color();
        }
    }
    return {};
}

inline QColor colourOf(const TerminalView &t, const QString &needle)
{
    return colourOf(*t.outputTextView()->document(), needle);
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

// Runs one line on an emptied output and waits until `marker` has been printed; the output then.
inline QString runCommand(TerminalView &t, const QString &line, const QString &marker)
{
    clearOutput(t);
    t.processCommand(line);
    EXPECT_TRUE(waitUntil([&] {
        drainMainQueue();
        return outputOf(t).contains(marker);
    })) << line.toStdString() << " never printed " << marker.toStdString() << "\n" << outputOf(t).toStdString();
    drainMainQueue();
    return outputOf(t);
}

inline const QString terminalRule = QString(53, QChar(0x2500));
inline const QString terminalBoxClosing = QStringLiteral("└") + QString(40, QChar(0x2500)) + QStringLiteral("\n\n");
