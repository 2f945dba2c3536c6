#pragma once

#include <QString>
#include <QStringView>

// The text of a command reply as it streams, with what the program carries out taken out: its
// "[ACTION:name key="value"]" tags and its lines that begin "ACTION:" or "TARGET:". The rest is the
// reply's text for the user's document. A piece that may still turn into one of them is held
// until the next piece tells (or the stream ends). Used on one stream's queue only.
class CommandReplyText {
public:
    // What of the piece goes into the document now.
    QString take(const QString &piece);
    // The stream ended: what was held for a tag or a line that never came to be.
    QString finish();

    // Whether the text from the start of a line is, or may still grow into, a command line.
    enum class Match { no, maybe, yes };
    static Match commandLine(QStringView line);
    // Whether the text from a '[' is a whole tag (its length in *length), or may still grow into one.
    static Match tag(QStringView text, qsizetype *length);

private:
    QString m_held;
    bool m_lineStart = true;
    bool m_inCommandLine = false; // dropped up to its line's end
    // After a tag: the blanks that followed it, and the line's end when the tag began its line.
    bool m_afterTag = false;
    bool m_tagBeganLine = false;
};
