#include "platform/SystemAutomation.h"

// Turns say "hi" into say \"hi\"; other characters, line breaks included, pass through unchanged.
QString SystemAutomation::escapeStringLiteral(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        if (c == u'\\' || c == u'"')
            out += u'\\';
        out += c;
    }
    return out;
}
