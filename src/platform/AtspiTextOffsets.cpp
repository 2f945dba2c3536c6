#include "platform/AtspiTextOffsets.h"

#include "platform/AtspiAccessibility.h"

namespace atspi {

// Whether the application speaks AT-SPI through Qt's own adaptor rather than the ATK bridge. The
// toolkit is a property of the application object; child objects may not answer for it.
bool speaksThroughQt(AtspiAccessible *object)
{
    AtspiAccessible *app = atspi_accessible_get_application(object, nullptr);
    gchar *toolkit = atspi_accessible_get_toolkit_name(app ? app : object, nullptr);
    const bool qt = toolkit && QString::fromUtf8(toolkit).compare(QLatin1String("Qt"), Qt::CaseInsensitive) == 0;
    g_free(toolkit);
    if (app)
        g_object_unref(app);
    return qt;
}

std::optional<QString> textBetween(AtspiText *text, int start, int end)
{
    GError *err = nullptr;
    gchar *s = atspi_text_get_text(text, start, end, &err);
    return takeString(s, err);
}

std::optional<QString> readText(AtspiAccessible *object)
{
    // End offset -1 reads to the end: Qt's character count is in code points while its offsets
    // are UTF-16 units, so the count would cut off text after emoji.
    return withPart(object, atspi_accessible_get_text_iface, [](AtspiText *text) { return textBetween(text, 0, -1); });
}

int Units::toUtf16(int offset) const
{
    return utf16 ? offset : AtspiAccessibility::codePointsToUtf16(text, offset);
}

int Units::fromUtf16(int offset) const
{
    return utf16 ? offset : AtspiAccessibility::utf16ToCodePoints(text, offset);
}

// The text from the start to a toolkit offset, enough to convert offsets up to it.
QString readPrefix(AtspiAccessible *object, int toolkitEnd)
{
    return withPart(object, atspi_accessible_get_text_iface, [toolkitEnd](AtspiText *text) {
        return textBetween(text, 0, std::max(0, toolkitEnd)).value_or(QString());
    });
}

// Whether the element is known to count UTF-16 units without reading its text: it told so, or
// its application speaks through Qt's adaptor, which hands on Qt's own offsets. Elements behind
// the ATK bridge count as their application does: their text tells.
bool inUtf16Units(AtspiElement *element, AtspiAccessible *object)
{
    if (!element)
        return false;
    return element->utf16 ? *element->utf16 : lengthInUtf16(element, object);
}

// The element's selection (or caret) in UTF-16 units; as the element counts when asRead.
std::optional<AXTextRange> readRange(AtspiElement *element, AtspiAccessible *object, bool asRead)
{
    AtspiText *text = atspi_accessible_get_text_iface(object);
    if (!text)
        return std::nullopt;
    int start = -1;
    int end = -1;
    GError *err = nullptr;
    if (atspi_text_get_n_selections(text, nullptr) > 0) {
        AtspiRange *r = atspi_text_get_selection(text, 0, &err);
        if (r && !err) {
            start = std::max(0, r->start_offset);
            end = std::max(start, r->end_offset);
        }
        g_free(r);
    } else {
        gint caret = atspi_text_get_caret_offset(text, &err);
        if (!err && caret >= 0)
            start = end = caret;
    }
    if (err)
        g_error_free(err);
    g_object_unref(text);
    if (start < 0)
        return std::nullopt;
    // Only the text up to the range is needed, to learn how the element counts and to convert.
    if (asRead)
        return AXTextRange{start, end - start};
    const bool known = inUtf16Units(element, object);
    const QString prefix = known ? QString() : readPrefix(object, end);
    const Units units{prefix, known || offsetsInUtf16(element, object, prefix)};
    const int from = units.toUtf16(start);
    return AXTextRange{from, units.toUtf16(end) - from};
}

// Whether the length of an insertion is given in UTF-16 units (Qt's adaptor) rather than bytes of
// UTF-8 (the ATK bridge), asked once per element.
bool lengthInUtf16(AtspiElement *element, AtspiAccessible *object)
{
    if (!element)
        return speaksThroughQt(object);
    if (!element->qtAdaptor)
        element->qtAdaptor = speaksThroughQt(object);
    return *element->qtAdaptor;
}

// How the element counts its offsets, as it answers: at the first character beyond the Basic
// Multilingual Plane in its text, where both ways of counting still agree, one unit is the whole
// character for an element counting code points (GTK) and half of it for one counting UTF-16
// units (Qt, LibreOffice, whatever toolkit it names). Nothing when the text holds no such
// character or the element did not answer.
std::optional<bool> askHowItCounts(AtspiAccessible *object, const QString &textFromStart)
{
    qsizetype at = -1;
    for (qsizetype i = 0; i + 1 < textFromStart.size(); ++i) {
        if (textFromStart.at(i).isHighSurrogate() && textFromStart.at(i + 1).isLowSurrogate()) {
            at = i;
            break;
        }
    }
    if (at < 0)
        return std::nullopt;
    return withPart(object, atspi_accessible_get_text_iface, [&](AtspiText *text) {
        GError *err = nullptr;
        gchar *s = atspi_text_get_text(text, int(at), int(at) + 1, &err);
        std::optional<bool> utf16;
        if (!err)
            utf16 = !s || QString::fromUtf8(s) != textFromStart.mid(at, 2);
        g_free(s);
        if (err)
            g_error_free(err);
        return utf16;
    });
}

// Whether the element's offsets count UTF-16 units, learnt once per element from its text (read
// from offset 0). Until the text tells, both ways agree on every offset in it; the adaptor's own
// way is taken.
bool offsetsInUtf16(AtspiElement *element, AtspiAccessible *object, const QString &textFromStart)
{
    if (element && element->utf16)
        return *element->utf16;
    const std::optional<bool> told = askHowItCounts(object, textFromStart);
    if (!told)
        return lengthInUtf16(element, object);
    if (element)
        element->utf16 = told;
    return *told;
}

} // namespace atspi

int AtspiAccessibility::codePointsToUtf16(const QString &text, int codePoints)
{
    int units = 0;
    for (int i = 0; i < codePoints && units < text.size(); ++i)
        units += (text.at(units).isHighSurrogate() && units + 1 < text.size()) ? 2 : 1;
    return units + std::max(0, codePoints - int(text.toUcs4().size()));
}

int AtspiAccessibility::utf16ToCodePoints(const QString &text, int utf16)
{
    int points = 0;
    int units = 0;
    while (units < utf16 && units < text.size()) {
        units += (text.at(units).isHighSurrogate() && units + 1 < text.size()) ? 2 : 1;
        ++points;
    }
    return points + std::max(0, utf16 - int(text.size()));
}
