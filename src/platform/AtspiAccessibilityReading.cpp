#include "platform/AtspiTextOffsets.h"

#include "platform/AtspiAccessibility.h"

// Reading: names, roles, text, selections and a page's text as a reader goes through it, and the
// watch of what an application reports inserted.

using namespace atspi;

namespace {

// Elements being watched for insertions, with what was reported so far. Guarded by the library's
// lock, under which every event is dispatched (the private context is pumped only under it).
struct WatchedElement {
    AtspiAccessible *object = nullptr;
    QString inserted;
};
QList<WatchedElement *> &watchedElements()
{
    static QList<WatchedElement *> elements;
    return elements;
}
// Applications send text events only while somebody listens for them: the listener is registered
// while a watch is open.
AtspiEventListener *insertionListener = nullptr;
constexpr const char *insertionEvent = "object:text-changed:insert";

void onTextInserted(AtspiEvent *event, void *)
{
    if (event->source && G_VALUE_HOLDS_STRING(&event->any_data))
        for (WatchedElement *w : watchedElements())
            if (w->object == event->source)
                w->inserted += QString::fromUtf8(g_value_get_string(&event->any_data));
    g_boxed_free(ATSPI_TYPE_EVENT, event);
}

class AtspiInsertionWatch : public InsertionWatch {
public:
    explicit AtspiInsertionWatch(AtspiAccessible *object) { m_element.object = object; }
    bool start()
    {
        AtspiLock lock;
        if (!insertionListener)
            insertionListener = atspi_event_listener_new(onTextInserted, nullptr, nullptr);
        if (watchedElements().isEmpty()) {
            GError *err = nullptr;
            const bool ok = atspi_event_listener_register(insertionListener, insertionEvent, &err);
            if (err)
                g_error_free(err);
            if (!ok)
                return false;
        }
        watchedElements().append(&m_element);
        m_started = true;
        return true;
    }
    ~AtspiInsertionWatch() override
    {
        AtspiLock lock;
        if (m_started) {
            watchedElements().removeOne(&m_element);
            if (watchedElements().isEmpty())
                atspi_event_listener_deregister(insertionListener, insertionEvent, nullptr);
        }
        g_object_unref(m_element.object);
    }
    QString inserted() override
    {
        AtspiLock lock;
        pump();
        return m_element.inserted;
    }

private:
    WatchedElement m_element;
    bool m_started = false;
};

// Whether an object of a page starts a line of its own: its "display" attribute (as browsers give
// it) says a block. Objects without one flow with the text around them.
bool startsLine(AtspiAccessible *object)
{
    GHashTable *attributes = atspi_accessible_get_attributes(object, nullptr);
    if (!attributes)
        return false;
    const auto *display = static_cast<const char *>(g_hash_table_lookup(attributes, "display"));
    const QByteArray value = display ? QByteArray(display) : QByteArray();
    g_hash_table_unref(attributes);
    return !value.isEmpty() && !value.startsWith("inline") && value != "contents" && value != "none";
}

// The text of a page as a reader goes through it: an object's text holds one object replacement
// character for each object within it (a link, a paragraph), in the order of its hypertext links.
// The lock is taken for each object's calls only.
struct TextWalk {
    QString text;
    int maxLength = 0;
    Search search;
    bool full() const { return int(text.size()) >= maxLength; }
    void newLine()
    {
        if (!text.isEmpty() && !text.endsWith(u'\n'))
            text += u'\n';
    }
};

constexpr char32_t objectReplacement = 0xFFFC;
constexpr int maxTextDepth = 256;
// Beyond what is still wanted, this many characters more are read from one object: the
// replacement characters of the objects within it, each of which may give nothing.
constexpr int textReadSlack = 1024;

void appendText(AtspiAccessible *object, TextWalk &walk, int depth);

// The text of an object within another, on lines of its own when it is a block; the reference to
// child is let go of.
void appendInner(AtspiAccessible *child, bool block, TextWalk &walk, int depth)
{
    if (block)
        walk.newLine();
    appendText(child, walk, depth + 1);
    if (block)
        walk.newLine();
    AtspiLock lock;
    g_object_unref(child);
}

// The object that stands for the index-th replacement character of object's text, with a
// reference; nothing when the application gives none.
AtspiAccessible *embeddedObject(AtspiAccessible *object, int index, TextWalk &walk, bool *block)
{
    AtspiLock lock;
    lock.about(object);
    CallClock call;
    AtspiHypertext *hypertext = atspi_accessible_get_hypertext_iface(object);
    if (!hypertext)
        return nullptr;
    AtspiAccessible *child = nullptr;
    if (AtspiHyperlink *link = atspi_hypertext_get_link(hypertext, index, nullptr)) {
        child = atspi_hyperlink_get_object(link, 0, nullptr);
        g_object_unref(link);
    }
    g_object_unref(hypertext);
    *block = child && startsLine(child);
    walk.search.over(call);
    return child;
}

void appendChildren(AtspiAccessible *object, TextWalk &walk, int depth)
{
    gint n = 0;
    {
        AtspiLock lock;
        lock.about(object);
        CallClock call;
        n = atspi_accessible_get_child_count(object, nullptr);
        walk.search.over(call);
    }
    for (gint i = 0; i < n && !walk.full() && !walk.search.stopped; ++i) {
        AtspiAccessible *child = nullptr;
        bool block = false;
        {
            AtspiLock lock;
            lock.about(object);
            CallClock call;
            child = childAt(object, i);
            block = child && startsLine(child);
            walk.search.over(call);
        }
        if (child)
            appendInner(child, block, walk, depth);
    }
}

void appendText(AtspiAccessible *object, TextWalk &walk, int depth)
{
    if (--walk.search.budget < 0 || walk.search.stopped || walk.full() || depth > maxTextDepth)
        return;
    std::optional<QString> own;
    {
        AtspiLock lock;
        lock.about(object);
        CallClock call;
        own = withPart(object, atspi_accessible_get_text_iface, [&walk](AtspiText *text) -> std::optional<QString> {
            // Gecko gives nothing for a range that ends past the text: the end is the text's own.
            GError *err = nullptr;
            const gint count = atspi_text_get_character_count(text, &err);
            if (err) {
                g_error_free(err);
                return std::nullopt;
            }
            const int wanted = walk.maxLength - int(walk.text.size()) + textReadSlack;
            return textBetween(text, 0, std::min(int(count), wanted));
        });
        walk.search.over(call);
    }
    // An object without text of its own (a frame holding a page) is read through its children.
    if (!own) {
        appendChildren(object, walk, depth);
        return;
    }
    int embedded = 0;
    for (const char32_t c : own->toUcs4()) {
        if (walk.full() || walk.search.stopped)
            return;
        if (c == objectReplacement) {
            bool block = false;
            if (AtspiAccessible *child = embeddedObject(object, embedded++, walk, &block))
                appendInner(child, block, walk, depth);
        } else if (c != 0xFEFF) { // Gecko's filler after a character beyond 16 bits
            walk.text += QString::fromUcs4(&c, 1);
        }
    }
}

} // namespace

std::optional<QString> AtspiAccessibility::title(const AXElement &element)
{
    LockedElement locked(element);
    Ref &e = locked.e;
    if (!e.object)
        return std::nullopt;
    GError *err = nullptr;
    gchar *name = atspi_accessible_get_name(e.object, &err);
    return takeString(name, err);
}

std::optional<QString> AtspiAccessibility::role(const AXElement &element)
{
    LockedElement locked(element, false);
    Ref &e = locked.e;
    if (!e.object)
        return std::nullopt;
    GError *err = nullptr;
    AtspiRole r = atspi_accessible_get_role(e.object, &err);
    if (err) {
        g_error_free(err);
        return std::nullopt;
    }
    switch (r) {
    case ATSPI_ROLE_TEXT:
        return hasState(e.object, ATSPI_STATE_MULTI_LINE) ? AXRole::textArea : AXRole::textField;
    case ATSPI_ROLE_ENTRY:
    case ATSPI_ROLE_PASSWORD_TEXT: {
        GHashTable *attrs = atspi_accessible_get_attributes(e.object, nullptr);
        const char *xmlRoles = attrs ? static_cast<const char *>(g_hash_table_lookup(attrs, "xml-roles")) : nullptr;
        bool search = xmlRoles && QByteArray(xmlRoles).contains("searchbox");
        if (attrs)
            g_hash_table_unref(attrs);
        return search ? AXRole::searchField : AXRole::textField;
    }
    case ATSPI_ROLE_COMBO_BOX:
        return AXRole::comboBox;
    case ATSPI_ROLE_DOCUMENT_WEB:
        return AXRole::webArea;
    case ATSPI_ROLE_PANEL:
    case ATSPI_ROLE_SECTION:
    case ATSPI_ROLE_GROUPING:
        return AXRole::group;
    case ATSPI_ROLE_FRAME:
    case ATSPI_ROLE_DIALOG:
    case ATSPI_ROLE_WINDOW:
        return AXRole::window;
    case ATSPI_ROLE_APPLICATION:
        return AXRole::application;
    default: {
        gchar *name = atspi_role_get_name(r);
        QString out = QString::fromUtf8(name);
        g_free(name);
        return out;
    }
    }
}

std::optional<QString> AtspiAccessibility::value(const AXElement &element, int *error)
{
    LockedElement locked(element);
    Ref &e = locked.e;
    CallClock call;
    std::optional<QString> out = e.object ? readText(e.object) : std::nullopt;
    if (error)
        *error = out ? AXError::success : !e.object ? AXError::invalidElement
                                       : call.slow() ? AXError::timedOut
                                                     : AXError::attributeUnsupported;
    return out;
}

std::optional<AXTextEnd> AtspiAccessibility::textEnd(const AXElement &element, int characters)
{
    // Its count and two short ranges: an application holding megabytes answers these at once,
    // where its whole text may take longer than the call's bound.
    return withElementPart(element, atspi_accessible_get_text_iface,
        [characters](AtspiAccessible *, AtspiText *text) -> std::optional<AXTextEnd> {
            GError *err = nullptr;
            const gint count = atspi_text_get_character_count(text, &err);
            if (err) {
                g_error_free(err);
                return std::nullopt;
            }
            // Read to the end (-1): Qt's count is in code points while its offsets are UTF-16
            // units, so starting early only reads a little more.
            const auto last = textBetween(text, std::max(0, count - characters), -1);
            if (!last)
                return std::nullopt;
            AXTextEnd end;
            end.characters = count;
            end.last = last->right(characters);
            const gint caret = atspi_text_get_caret_offset(text, &err);
            if (err) {
                g_error_free(err);
                err = nullptr;
            } else if (caret > 0) {
                end.beforeCaret = textBetween(text, std::max(0, caret - characters), caret).value_or(QString());
            }
            return end;
        });
}

std::optional<QString> AtspiAccessibility::selectedText(const AXElement &element)
{
    LockedElement locked(element);
    Ref &e = locked.e;
    if (!e.object)
        return std::nullopt;
    auto text = readText(e.object);
    auto *handle = dynamic_cast<AtspiElement *>(element.get());
    // The range as the element counts it, converted with the text just read.
    auto range = text ? readRange(handle, e.object, true) : std::nullopt;
    if (!text || !range)
        return std::nullopt;
    const Units units{*text, offsetsInUtf16(handle, e.object, *text)};
    const int from = units.toUtf16(range->location);
    return text->mid(from, units.toUtf16(range->location + range->length) - from);
}

std::optional<AXTextRange> AtspiAccessibility::selectedTextRange(const AXElement &element, int *error)
{
    LockedElement locked(element);
    Ref &e = locked.e;
    auto *handle = dynamic_cast<AtspiElement *>(element.get());
    auto out = e.object ? readRange(handle, e.object) : std::nullopt;
    if (error)
        *error = out ? AXError::success : e.object ? AXError::noValue : AXError::invalidElement;
    return out;
}

std::optional<bool> AtspiAccessibility::takesText(const AXElement &element)
{
    LockedElement locked(element);
    Ref &e = locked.e;
    if (!e.object)
        return std::nullopt;
    if (AtspiEditableText *et = atspi_accessible_get_editable_text_iface(e.object)) {
        g_object_unref(et);
        return true;
    }
    GError *err = nullptr;
    const AtspiRole r = atspi_accessible_get_role(e.object, &err);
    if (err) {
        g_error_free(err);
        return std::nullopt;
    }
    switch (r) {
    case ATSPI_ROLE_TEXT:
    case ATSPI_ROLE_ENTRY:
    case ATSPI_ROLE_PASSWORD_TEXT:
    case ATSPI_ROLE_TERMINAL:
    case ATSPI_ROLE_DOCUMENT_WEB:
    case ATSPI_ROLE_DOCUMENT_TEXT:
    case ATSPI_ROLE_PARAGRAPH:
    case ATSPI_ROLE_EDITBAR:
    case ATSPI_ROLE_COMBO_BOX:
    case ATSPI_ROLE_SECTION:
        return true;
    default:
        // Terminals and some editors take pasted text without offering editable text.
        return hasState(e.object, ATSPI_STATE_EDITABLE);
    }
}

std::unique_ptr<InsertionWatch> AtspiAccessibility::watchInsertions(const AXElement &element)
{
    AtspiAccessible *object = nullptr;
    {
        AtspiLock lock;
        if (atspiReady())
            object = resolve(element);
    }
    if (!object)
        return nullptr;
    auto watch = std::make_unique<AtspiInsertionWatch>(object);
    if (!watch->start())
        return nullptr;
    return watch;
}

std::optional<bool> AtspiAccessibility::hasFocus(const AXElement &element)
{
    return withElementPart(element, atspi_accessible_get_state_set,
        [](AtspiAccessible *, AtspiStateSet *set) -> std::optional<bool> {
            return atspi_state_set_contains(set, ATSPI_STATE_FOCUSED);
        });
}

std::optional<QString> AtspiAccessibility::documentURL(const AXElement &document)
{
    return withElementPart(document, atspi_accessible_get_document_iface,
        [](AtspiAccessible *, AtspiDocument *iface) -> std::optional<QString> {
            GHashTable *attributes = atspi_document_get_attributes(iface, nullptr);
            if (!attributes)
                return std::nullopt;
            // Gecko names the address DocURL, Chromium URI.
            std::optional<QString> url;
            for (const char *key : {"DocURL", "URI"}) {
                const auto *value = static_cast<const char *>(g_hash_table_lookup(attributes, key));
                if (value && *value) {
                    url = QString::fromUtf8(value);
                    break;
                }
            }
            g_hash_table_unref(attributes);
            return url;
        });
}

std::optional<QString> AtspiAccessibility::readableText(const AXElement &element, int maxLength)
{
    if (maxLength <= 0 || !atspiReady())
        return std::nullopt;
    AtspiAccessible *root = nullptr;
    {
        AtspiLock lock;
        pump();
        root = resolve(element);
    }
    if (!root)
        return std::nullopt;
    TextWalk walk;
    walk.maxLength = maxLength;
    walk.search = Search(maxNodesSearched);
    appendText(root, walk, 0);
    {
        AtspiLock lock;
        g_object_unref(root);
    }
    QString text = walk.text;
    if (text.size() > maxLength)
        text.truncate(text.at(maxLength - 1).isHighSurrogate() ? maxLength - 1 : maxLength);
    text = text.trimmed();
    if (text.isEmpty())
        return std::nullopt;
    return text;
}
