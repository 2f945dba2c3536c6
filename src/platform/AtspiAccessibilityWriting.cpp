#include "platform/AtspiTextOffsets.h"

#include "platform/AtspiAccessibility.h"

#include <algorithm>

// Writing text: values, insertions and selections, in the offsets each element counts in.

using namespace atspi;

namespace {

// The length argument means different things per toolkit: Qt resizes the text to that many
// UTF-16 units (a longer length pads it with garbage), GTK takes bytes of UTF-8.
// D-Bus strings end at the first NUL, so the text sent never holds one.
QString withoutNul(QString text)
{
    text.remove(QChar(0));
    return text;
}

int insertAt(AtspiAccessible *object, int toolkitOffset, const QString &text, bool lengthInUtf16)
{
    return withPart(object, atspi_accessible_get_editable_text_iface, [&](AtspiEditableText *et) {
        const QString insert = withoutNul(text);
        QByteArray utf8 = insert.toUtf8();
        const gint length = lengthInUtf16 ? gint(insert.size()) : gint(utf8.size());
        GError *err = nullptr;
        CallClock call;
        gboolean ok = atspi_editable_text_insert_text(et, toolkitOffset, utf8.constData(), length, &err);
        if (err)
            g_error_free(err);
        return ok && !err ? AXError::success : call.failure();
    }, AXError::attributeUnsupported);
}

} // namespace

int AtspiAccessibility::setValue(const AXElement &element, const QString &value)
{
    // The lock is taken per call: a capture on another thread may go on between the read and
    // the write.
    std::optional<QString> current;
    bool utf16 = true;
    bool lengthUtf16 = true;
    const int read = callElementPart(element, atspi_accessible_get_editable_text_iface,
        [&](AtspiAccessible *object, AtspiEditableText *) {
            CallClock call;
            current = readText(object);
            if (!current && call.slow())
                return AXError::timedOut;
            auto *handle = dynamic_cast<AtspiElement *>(element.get());
            utf16 = offsetsInUtf16(handle, object, current.value_or(QString()));
            lengthUtf16 = lengthInUtf16(handle, object);
            return AXError::success;
        });
    if (read != AXError::success)
        return read;
    const Units units{current.value_or(QString()), utf16};
    const QString &old = units.text;
    // A value that only adds text is written as an insertion, which keeps the rest of the
    // element (formatting, undo history) as it was.
    int prefix = 0;
    const int limit = int(std::min(old.size(), value.size()));
    while (prefix < limit && old.at(prefix) == value.at(prefix))
        ++prefix;
    if (prefix > 0 && prefix < old.size() && old.at(prefix).isLowSurrogate())
        --prefix;
    int suffix = 0;
    while (suffix < limit - prefix && old.at(old.size() - 1 - suffix) == value.at(value.size() - 1 - suffix))
        ++suffix;
    LockedElement locked(element, false);
    Ref &e = locked.e;
    if (!e.object)
        return AXError::invalidElement;
    if (prefix + suffix == old.size() && value.size() > old.size())
        return insertAt(e.object, units.fromUtf16(prefix), value.mid(prefix, value.size() - old.size()), lengthUtf16);
    if (value == old)
        return AXError::success;
    return withPart(e.object, atspi_accessible_get_editable_text_iface, [&](AtspiEditableText *et) {
        GError *err = nullptr;
        QByteArray utf8 = withoutNul(value).toUtf8();
        CallClock call;
        gboolean ok = atspi_editable_text_set_text_contents(et, utf8.constData(), &err);
        if (err)
            g_error_free(err);
        return ok && !err ? AXError::success : call.failure();
    }, AXError::attributeUnsupported);
}

int AtspiAccessibility::insertText(
    const AXElement &element, const QString &currentValue, int location, const QString &text)
{
    LockedElement locked(element);
    Ref &e = locked.e;
    if (!e.object)
        return AXError::invalidElement;
    auto *handle = dynamic_cast<AtspiElement *>(element.get());
    // The offset as the element counts it, learnt from the text before it.
    const int at = std::clamp(location, 0, int(currentValue.size()));
    const bool utf16 = offsetsInUtf16(handle, e.object, currentValue.left(at));
    return insertAt(e.object, utf16 ? at : utf16ToCodePoints(currentValue, at), text, lengthInUtf16(handle, e.object));
}

int AtspiAccessibility::setSelectedTextRange(const AXElement &element, AXTextRange range)
{
    return callElementPart(element, atspi_accessible_get_text_iface, [&](AtspiAccessible *object, AtspiText *text) {
        const int first = std::max(0, range.location);
        const int last = first + std::max(0, range.length);
        auto *handle = dynamic_cast<AtspiElement *>(element.get());
        // The text up to the range's end (counted either way, it holds at least that many UTF-16
        // units) tells how the element counts and is enough to convert the range.
        const bool known = inUtf16Units(handle, object);
        const QString prefix = known ? QString() : readPrefix(object, last);
        const Units units{prefix, known || offsetsInUtf16(handle, object, prefix)};
        int start = units.fromUtf16(first);
        int end = units.fromUtf16(last);
        GError *err = nullptr;
        CallClock call;
        gboolean ok;
        if (start == end) {
            if (atspi_text_get_n_selections(text, nullptr) > 0)
                atspi_text_remove_selection(text, 0, nullptr);
            ok = atspi_text_set_caret_offset(text, start, &err);
        } else if (atspi_text_get_n_selections(text, nullptr) > 0) {
            ok = atspi_text_set_selection(text, 0, start, end, &err);
        } else {
            ok = atspi_text_add_selection(text, start, end, &err);
        }
        if (err)
            g_error_free(err);
        return ok && !err ? AXError::success : call.failure();
    });
}

int AtspiAccessibility::setSelectedText(const AXElement &element, const QString &insert)
{
    // The new text goes in after the selection first; the selection is removed only once the
    // text is in, so a write that fails never loses what the user had selected.
    return callElementPart(element, atspi_accessible_get_editable_text_iface,
        [&](AtspiAccessible *object, AtspiEditableText *et) {
            AtspiText *text = atspi_accessible_get_text_iface(object);
            if (!text)
                return AXError::attributeUnsupported;
            int start = -1;
            int end = -1;
            CallClock call;
            if (atspi_text_get_n_selections(text, nullptr) > 0) {
                if (AtspiRange *r = atspi_text_get_selection(text, 0, nullptr)) {
                    start = std::max(0, r->start_offset);
                    end = std::max(start, r->end_offset);
                    g_free(r);
                }
            } else {
                start = end = atspi_text_get_caret_offset(text, nullptr);
            }
            g_object_unref(text);
            if (start < 0)
                return call.failure();
            auto *handle = dynamic_cast<AtspiElement *>(element.get());
            const int inserted = insertAt(object, end, insert, lengthInUtf16(handle, object));
            if (inserted != AXError::success || end == start)
                return inserted;
            // Offsets before the inserted text are unchanged. The text is in whatever the removal
            // gives: a failed removal must not have it written again.
            GError *err = nullptr;
            const gboolean removed = atspi_editable_text_delete_text(et, start, end, &err);
            if (err)
                g_error_free(err);
            return removed && !err ? AXError::success : AXError::selectionKept;
        });
}
