/*
 * Helpers for voice names and rates, plus access to the voice layer in use, which is the Qt one
 * unless another has been installed.
 */
#include "platform/SpeechVoices.h"

#include "platform/QtSpeechVoices.h"

#include <QStringList>

#include <algorithm>
#include <atomic>
#include <cmath>

namespace {
std::atomic<SpeechVoices *> g_override{nullptr};
}

QString SpeechVoices::displayName(const QString &voice)
{
    QString out = voice.toLower();
    bool startOfWord = true;
    for (QChar &c : out) {
        if (c.isSpace()) {
            startOfWord = true;
        } else if (startOfWord) {
            c = c.toUpper();
            startOfWord = false;
        }
    }
    return out;
}

// Returns the engine's own spelling of the name, not the style, so the result can be passed to
// speak().
std::optional<QString> SpeechVoices::matchVoice(const QStringList &voices, const QString &style)
{
    if (style.isEmpty() || style == u"Default")
        return std::nullopt;
    for (const QString &v : voices)
        if (v.contains(style, Qt::CaseInsensitive))
            return v;
    return std::nullopt;
}

double SpeechVoices::qtRate(double rate)
{
    // Zero, negative and NaN rates become the slowest speed. Otherwise 1.0 gives 0, 2.0 gives 1,
    // and 3.0 gives about 1.58, cut to 1.
    if (!(rate > 0))
        return -1.0;
    return std::clamp(std::log2(rate), -1.0, 1.0);
}

SpeechVoices &SpeechVoices::shared()
{
    static QtSpeechVoices desktop;
    SpeechVoices *s = g_override.load();
    return s ? *s : desktop;
}

void SpeechVoices::setShared(SpeechVoices *synthesizer)
{
    g_override.store(synthesizer);
}
