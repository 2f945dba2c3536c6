#pragma once

#include <QString>

// Text helpers for recognised speech.
namespace RLTranscriptUtils {
// Removes the service's tag tokens and collapses whitespace.
QString cleanTranscriptText(const QString &text);
// At most two characters, or nothing but punctuation and whitespace.
bool isMinimalContent(const QString &text);
}
