#pragma once

#include "platform/AtspiCalls.h"

#include <QString>

// How an element counts its text offsets, learnt from its answers, and the text and ranges read
// with them: shared by the layer's reading and writing. Each runs under the caller's lock.
namespace atspi {

// Whether the application speaks AT-SPI through Qt's own adaptor rather than the ATK bridge.
bool speaksThroughQt(AtspiAccessible *object);
// The text of a text interface from offset start to end (-1: to its end), or nothing when it gave
// none or failed.
std::optional<QString> textBetween(AtspiText *text, int start, int end);
// The whole text of the object, or nothing when it has none or did not answer.
std::optional<QString> readText(AtspiAccessible *object);

struct Units {
    QString text;
    bool utf16 = true;
    int toUtf16(int offset) const;
    int fromUtf16(int offset) const;
};

// The text from the start to a toolkit offset, enough to convert offsets up to it.
QString readPrefix(AtspiAccessible *object, int toolkitEnd);
// Whether the element's offsets count UTF-16 units, learnt once per element from its text (read
// from offset 0).
bool offsetsInUtf16(AtspiElement *element, AtspiAccessible *object, const QString &textFromStart);
// Whether the length of an insertion is given in UTF-16 units (Qt's adaptor) rather than bytes of
// UTF-8 (the ATK bridge), asked once per element.
bool lengthInUtf16(AtspiElement *element, AtspiAccessible *object);
// Whether the element is known to count UTF-16 units without reading its text.
bool inUtf16Units(AtspiElement *element, AtspiAccessible *object);
// The element's selection (or caret) in UTF-16 units; as the element counts when asRead.
std::optional<AXTextRange> readRange(AtspiElement *element, AtspiAccessible *object, bool asRead = false);

} // namespace atspi
