/*
 * Supplies fallbacks for layers that lack a finer operation: some are built from whole-value reads
 * and writes, the others report that nothing is available.
 */
#include "platform/Accessibility.h"

#include <algorithm>

int Accessibility::insertText(const AXElement &element, const QString &currentValue, int location, const QString &text)
{
    // Out-of-range locations go to the nearest end: for "abc", 9 appends and -1 prepends.
    const int at = std::clamp(location, 0, int(currentValue.size()));
    return setValue(element, currentValue.left(at) + text + currentValue.mid(at));
}

bool Accessibility::isSameElement(const AXElement &a, const AXElement &b)
{
    // Compares handles, and two null ones are not the same element.
    return a && a == b;
}

std::unique_ptr<InsertionWatch> Accessibility::watchInsertions(const AXElement &)
{
    return nullptr;
}

AXElement Accessibility::shownWebDocument(const AXElement &)
{
    return nullptr;
}

std::optional<QString> Accessibility::documentURL(const AXElement &)
{
    return std::nullopt;
}

std::optional<QString> Accessibility::readableText(const AXElement &, int)
{
    return std::nullopt;
}

std::optional<AXTextEnd> Accessibility::textEnd(const AXElement &element, int characters)
{
    // A layer that cannot read part of a text reads all of it.
    const std::optional<QString> text = value(element);
    if (!text)
        return std::nullopt;
    AXTextEnd end;
    end.characters = int(text->size());
    end.last = text->right(characters);
    if (const auto range = selectedTextRange(element)) {
        // The caret is taken as the selection's end. For "hello world" with location 3, length 2
        // and 4 characters wanted, it is 5 and the result is "ello".
        const int caret = std::clamp(range->location + range->length, 0, int(text->size()));
        end.beforeCaret = text->mid(std::max(0, caret - characters), caret - std::max(0, caret - characters));
    }
    return end;
}
