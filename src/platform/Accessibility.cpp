#include "platform/Accessibility.h"

#include <algorithm>

int Accessibility::insertText(const AXElement &element, const QString &currentValue, int location, const QString &text)
{
    const int at = std::clamp(location, 0, int(currentValue.size()));
    return setValue(element, currentValue.left(at) + text + currentValue.mid(at));
}

bool Accessibility::isSameElement(const AXElement &a, const AXElement &b)
{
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
