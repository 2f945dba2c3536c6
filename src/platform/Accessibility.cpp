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
