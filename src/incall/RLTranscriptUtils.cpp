/*
 * Strips the speech service's tags from a text, and judges separately whether a text holds more
 * than a stray sound or punctuation.
 */
#include "incall/RLTranscriptUtils.h"

#include "core/GraphemeText.h"

#include <QRegularExpression>

namespace RLTranscriptUtils {

QString cleanTranscriptText(const QString &text)
{
    static const QRegularExpression patterns[] = {
        QRegularExpression(QStringLiteral(R"(AGE_\d+_\d+)")),
        QRegularExpression(QStringLiteral(R"(GENDER_\w+)")),
        QRegularExpression(QStringLiteral(R"(EMOTION_\w+)")),
        QRegularExpression(QStringLiteral(R"(INTENT_\w+)")),
        QRegularExpression(QStringLiteral("SPEAKER_CHANGE")),
        QRegularExpression(QStringLiteral(R"(\bEND\b)")),
    };
    QString out = text;
    // "AGE_30_45 hello END" becomes "hello"; the word boundaries spare the END in WEEKEND.
    for (const QRegularExpression &re : patterns)
        out.remove(re);
    return out.simplified();
}

bool isMinimalContent(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (GraphemeText::count(trimmed) <= 2)
        return true;
    // Goes by whole code points, so a surrogate pair is not judged by halves. "..." is minimal,
    // "yes" is not.
    for (const char32_t c : trimmed.toUcs4()) {
        if (!QChar::isPunct(c) && !QChar::isSpace(c))
            return false;
    }
    return true;
}

} // namespace RLTranscriptUtils
