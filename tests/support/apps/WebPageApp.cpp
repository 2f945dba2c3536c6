// A GTK 3 window that stands in for a web browser in desktop tests: its accessibility tree holds
// pages as Firefox and Chromium show theirs. A page is an object with the role web document whose
// document attributes carry its address; an object's text holds one object replacement character
// (U+FFFC) for each object within it (a heading, a paragraph, a link, a frame), reached through its
// hypertext links in that order; objects carry their CSS display as the attribute "display".
// The window shows the page of --url; a page of another tab lies before it in the tree, off the
// screen, and the shown page holds a frame with a page of its own:
//   Release notes
//   Version 2 adds <link: offline mode> and fixes a crash.
//   Émoji 😀 stays whole.
//   <frame: Inside a frame>
//   [--long <n>: a paragraph of n characters, "word " over and over]
// Prints "READY" once the window is active. Arguments: --target-name <name> (the window class),
// --target-title <title>, --url <address>, --long <n>. Ends when its input closes.
#include <gtk/gtk-a11y.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

const char *const objectReplacement = "\xEF\xBF\xBC";

// What one object of the page is; kept for the life of the process.
struct Node {
    AtkRole role = ATK_ROLE_PANEL;
    bool hasText = true;
    std::string text; // UTF-8, with U+FFFC for each object in children that flows in the text
    std::string display;
    std::string url; // web documents only
    bool showing = true;
    std::vector<AtkObject *> children;
    std::vector<AtkHyperlink *> links; // one per child, in order
};

// --- the objects ---------------------------------------------------------------------------

// An object of the page without text of its own (a frame holding a page).
struct PageObject {
    AtkObject parent;
    Node *node;
};
struct PageObjectClass {
    AtkObjectClass parent;
};

struct PageLink {
    AtkHyperlink parent;
    AtkObject *target;
    int start;
};
struct PageLinkClass {
    AtkHyperlinkClass parent;
};

// An object of the page; one with text also offers its text, its links and, for a web document,
// the document's attributes.
struct PageTextObject {
    PageObject parent;
};
struct PageTextObjectClass {
    PageObjectClass parent;
};

void pageTextInit(AtkTextIface *iface);
void pageHypertextInit(AtkHypertextIface *iface);
void pageDocumentInit(AtkDocumentIface *iface);

G_DEFINE_TYPE(PageObject, page_object, ATK_TYPE_OBJECT)
G_DEFINE_TYPE_WITH_CODE(PageTextObject, page_text_object, page_object_get_type(),
    G_IMPLEMENT_INTERFACE(ATK_TYPE_TEXT, pageTextInit)
    G_IMPLEMENT_INTERFACE(ATK_TYPE_HYPERTEXT, pageHypertextInit)
    G_IMPLEMENT_INTERFACE(ATK_TYPE_DOCUMENT, pageDocumentInit))
G_DEFINE_TYPE(PageLink, page_link, ATK_TYPE_HYPERLINK)

Node *nodeOf(gpointer object)
{
    return reinterpret_cast<PageObject *>(object)->node;
}

AtkAttributeSet *addAttribute(AtkAttributeSet *set, const char *name, const std::string &value)
{
    auto *attribute = static_cast<AtkAttribute *>(g_malloc(sizeof(AtkAttribute)));
    attribute->name = g_strdup(name);
    attribute->value = g_strdup(value.c_str());
    return g_slist_append(set, attribute);
}

gint pageObjectChildren(AtkObject *object)
{
    return gint(nodeOf(object)->children.size());
}

AtkObject *pageObjectChild(AtkObject *object, gint i)
{
    Node *node = nodeOf(object);
    if (i < 0 || size_t(i) >= node->children.size())
        return nullptr;
    return ATK_OBJECT(g_object_ref(node->children[size_t(i)]));
}

gint pageObjectIndex(AtkObject *object)
{
    AtkObject *parent = atk_object_get_parent(object);
    if (!parent)
        return -1;
    const gint n = atk_object_get_n_accessible_children(parent);
    for (gint i = 0; i < n; ++i) {
        AtkObject *child = atk_object_ref_accessible_child(parent, i);
        const bool same = child == object;
        if (child)
            g_object_unref(child);
        if (same)
            return i;
    }
    return -1;
}

AtkStateSet *pageObjectStates(AtkObject *object)
{
    AtkStateSet *states = atk_state_set_new();
    atk_state_set_add_state(states, ATK_STATE_ENABLED);
    atk_state_set_add_state(states, ATK_STATE_SENSITIVE);
    if (nodeOf(object)->showing) {
        atk_state_set_add_state(states, ATK_STATE_VISIBLE);
        atk_state_set_add_state(states, ATK_STATE_SHOWING);
    }
    return states;
}

AtkAttributeSet *pageObjectAttributes(AtkObject *object)
{
    Node *node = nodeOf(object);
    return node->display.empty() ? nullptr : addAttribute(nullptr, "display", node->display);
}

gchar *pageText(AtkText *text, gint start, gint end)
{
    const std::string &s = nodeOf(text)->text;
    const glong count = g_utf8_strlen(s.c_str(), -1);
    if (end < 0 || end > count)
        end = gint(count);
    if (start < 0)
        start = 0;
    if (start >= end)
        return g_strdup("");
    return g_utf8_substring(s.c_str(), start, end);
}

gint pageCharacterCount(AtkText *text)
{
    return gint(g_utf8_strlen(nodeOf(text)->text.c_str(), -1));
}

gint pageCaret(AtkText *)
{
    return 0;
}

void pageTextInit(AtkTextIface *iface)
{
    iface->get_text = pageText;
    iface->get_character_count = pageCharacterCount;
    iface->get_caret_offset = pageCaret;
}

gint pageLinkCount(AtkHypertext *hypertext)
{
    return gint(nodeOf(hypertext)->links.size());
}

AtkHyperlink *pageLinkAt(AtkHypertext *hypertext, gint i)
{
    Node *node = nodeOf(hypertext);
    return i >= 0 && size_t(i) < node->links.size() ? node->links[size_t(i)] : nullptr;
}

gint pageLinkIndex(AtkHypertext *hypertext, gint offset)
{
    Node *node = nodeOf(hypertext);
    for (size_t i = 0; i < node->links.size(); ++i)
        if (reinterpret_cast<PageLink *>(node->links[i])->start == offset)
            return gint(i);
    return -1;
}

void pageHypertextInit(AtkHypertextIface *iface)
{
    iface->get_n_links = pageLinkCount;
    iface->get_link = pageLinkAt;
    iface->get_link_index = pageLinkIndex;
}

AtkAttributeSet *pageDocumentAttributes(AtkDocument *document)
{
    Node *node = nodeOf(document);
    if (node->role != ATK_ROLE_DOCUMENT_WEB)
        return nullptr;
    AtkAttributeSet *set = addAttribute(nullptr, "MimeType", "text/html");
    return addAttribute(set, "DocURL", node->url);
}

const gchar *pageDocumentAttribute(AtkDocument *document, const gchar *name)
{
    Node *node = nodeOf(document);
    if (node->role == ATK_ROLE_DOCUMENT_WEB && std::strcmp(name, "DocURL") == 0)
        return node->url.c_str();
    return nullptr;
}

void pageDocumentInit(AtkDocumentIface *iface)
{
    iface->get_document_attributes = pageDocumentAttributes;
    iface->get_document_attribute_value = pageDocumentAttribute;
}

void page_object_class_init(PageObjectClass *klass)
{
    AtkObjectClass *atk = ATK_OBJECT_CLASS(klass);
    atk->get_n_children = pageObjectChildren;
    atk->ref_child = pageObjectChild;
    atk->get_index_in_parent = pageObjectIndex;
    atk->ref_state_set = pageObjectStates;
    atk->get_attributes = pageObjectAttributes;
}

void page_object_init(PageObject *) {}


void page_text_object_class_init(PageTextObjectClass *) {}
void page_text_object_init(PageTextObject *) {}

AtkObject *linkObject(AtkHyperlink *link, gint)
{
    return reinterpret_cast<PageLink *>(link)->target;
}
gint linkStart(AtkHyperlink *link)
{
    return reinterpret_cast<PageLink *>(link)->start;
}
gint linkEnd(AtkHyperlink *link)
{
    return reinterpret_cast<PageLink *>(link)->start + 1;
}
gint linkAnchors(AtkHyperlink *)
{
    return 1;
}
gboolean linkValid(AtkHyperlink *)
{
    return TRUE;
}
gchar *linkUri(AtkHyperlink *, gint)
{
    return g_strdup("");
}

void page_link_class_init(PageLinkClass *klass)
{
    AtkHyperlinkClass *link = ATK_HYPERLINK_CLASS(klass);
    link->get_object = linkObject;
    link->get_start_index = linkStart;
    link->get_end_index = linkEnd;
    link->get_n_anchors = linkAnchors;
    link->is_valid = linkValid;
    link->get_uri = linkUri;
}
void page_link_init(PageLink *) {}

// --- building a page -------------------------------------------------------------------------

AtkObject *makeObject(AtkRole role, bool hasText, const std::string &display, bool showing)
{
    auto *node = new Node;
    node->role = role;
    node->hasText = hasText;
    node->display = display;
    node->showing = showing;
    AtkObject *object = ATK_OBJECT(g_object_new(hasText ? page_text_object_get_type() : page_object_get_type(), nullptr));
    reinterpret_cast<PageObject *>(object)->node = node;
    atk_object_set_role(object, role);
    return object;
}

void addText(AtkObject *object, const std::string &text)
{
    nodeOf(object)->text += text;
}

// Appends child within object; when object has text, in its text where the child is.
void addChild(AtkObject *object, AtkObject *child)
{
    Node *node = nodeOf(object);
    atk_object_set_parent(child, object);
    node->children.push_back(child);
    if (!node->hasText)
        return;
    auto *link = reinterpret_cast<PageLink *>(g_object_new(page_link_get_type(), nullptr));
    link->target = child;
    link->start = gint(g_utf8_strlen(node->text.c_str(), -1));
    node->links.push_back(ATK_HYPERLINK(link));
    node->text += objectReplacement;
}

AtkObject *paragraph(const std::string &text, bool showing = true, AtkRole role = ATK_ROLE_PARAGRAPH)
{
    AtkObject *p = makeObject(role, true, "block", showing);
    addText(p, text);
    return p;
}

AtkObject *document(const std::string &url, bool showing)
{
    AtkObject *d = makeObject(ATK_ROLE_DOCUMENT_WEB, true, "block", showing);
    nodeOf(d)->url = url;
    return d;
}

// The tabs of the window: a page in the background, then the shown one.
std::vector<AtkObject *> buildTabs(const std::string &url, int longParagraph)
{
    AtkObject *hiddenFrame = makeObject(ATK_ROLE_INTERNAL_FRAME, false, "block", false);
    AtkObject *hidden = document("https://background.example/tab", false);
    addChild(hidden, paragraph("A page in another tab", false));
    addChild(hiddenFrame, hidden);

    AtkObject *shownFrame = makeObject(ATK_ROLE_INTERNAL_FRAME, false, "block", true);
    AtkObject *page = document(url, true);
    addChild(page, paragraph("Release notes", true, ATK_ROLE_HEADING));
    AtkObject *notes = paragraph("Version 2 adds ");
    AtkObject *link = makeObject(ATK_ROLE_LINK, true, "inline", true);
    addText(link, "offline mode");
    addChild(notes, link);
    addText(notes, " and fixes a crash.");
    addChild(page, notes);
    addChild(page, paragraph("Émoji 😀 stays whole."));
    AtkObject *frame = makeObject(ATK_ROLE_INTERNAL_FRAME, false, "inline", true);
    AtkObject *inner = document("https://frame.example/inner", true);
    addChild(inner, paragraph("Inside a frame"));
    addChild(frame, inner);
    addChild(page, frame);
    if (longParagraph > 0) {
        std::string text;
        while (int(g_utf8_strlen(text.c_str(), -1)) < longParagraph)
            text += "word ";
        addChild(page, paragraph(text.substr(0, size_t(longParagraph))));
    }
    addChild(shownFrame, page);
    return {hiddenFrame, shownFrame};
}

// --- the widget whose accessible object holds the tabs ----------------------------------------

std::vector<AtkObject *> tabs;

struct PageViewAccessible {
    GtkWidgetAccessible parent;
};
struct PageViewAccessibleClass {
    GtkWidgetAccessibleClass parent;
};

struct PageView {
    GtkDrawingArea parent;
};
struct PageViewClass {
    GtkDrawingAreaClass parent;
};

G_DEFINE_TYPE(PageViewAccessible, page_view_accessible, GTK_TYPE_WIDGET_ACCESSIBLE)
G_DEFINE_TYPE(PageView, page_view, GTK_TYPE_DRAWING_AREA)

gint viewChildren(AtkObject *)
{
    return gint(tabs.size());
}

AtkObject *viewChild(AtkObject *, gint i)
{
    return i >= 0 && size_t(i) < tabs.size() ? ATK_OBJECT(g_object_ref(tabs[size_t(i)])) : nullptr;
}

void page_view_accessible_class_init(PageViewAccessibleClass *klass)
{
    ATK_OBJECT_CLASS(klass)->get_n_children = viewChildren;
    ATK_OBJECT_CLASS(klass)->ref_child = viewChild;
}
void page_view_accessible_init(PageViewAccessible *) {}

void page_view_class_init(PageViewClass *klass)
{
    gtk_widget_class_set_accessible_type(GTK_WIDGET_CLASS(klass), page_view_accessible_get_type());
}
void page_view_init(PageView *) {}

// --- the application ---------------------------------------------------------------------------

const char *argValue(int argc, char **argv, const char *name, const char *fallback)
{
    const char *value = fallback;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], name) == 0)
            value = argv[i + 1];
    return value;
}

gboolean checkReady(gpointer window)
{
    if (!gtk_window_is_active(GTK_WINDOW(window)))
        return G_SOURCE_CONTINUE;
    std::printf("READY\n");
    std::fflush(stdout);
    return G_SOURCE_REMOVE;
}

gboolean onInput(GIOChannel *, GIOCondition, gpointer)
{
    char buffer[256];
    if (::read(0, buffer, sizeof buffer) <= 0) {
        gtk_main_quit();
        return G_SOURCE_REMOVE;
    }
    return G_SOURCE_CONTINUE;
}

} // namespace

int main(int argc, char **argv)
{
    // Before GTK starts, so the window class is built from it.
    g_set_prgname(argValue(argc, argv, "--target-name", "quovell_test_webpage"));
    gtk_init(&argc, &argv);
    tabs = buildTabs(argValue(argc, argv, "--url", "https://docs.example.com/notes?v=2"),
                     std::atoi(argValue(argc, argv, "--long", "0")));

    GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), argValue(argc, argv, "--target-title", "Release notes — Test Browser"));
    gtk_window_set_default_size(GTK_WINDOW(window), 700, 400);
    GtkWidget *view = GTK_WIDGET(g_object_new(page_view_get_type(), nullptr));
    gtk_widget_set_can_focus(view, TRUE);
    gtk_container_add(GTK_CONTAINER(window), view);
    // The view's accessible object is made now, so the tabs have a parent from the start.
    AtkObject *viewObject = gtk_widget_get_accessible(view);
    for (AtkObject *tab : tabs)
        atk_object_set_parent(tab, viewObject);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    gtk_widget_show_all(window);
    gtk_window_present(GTK_WINDOW(window));
    gtk_widget_grab_focus(view);

    g_timeout_add(50, checkReady, window);
    GIOChannel *input = g_io_channel_unix_new(0);
    g_io_add_watch(input, GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR), onInput, nullptr);
    gtk_main();
    g_io_channel_unref(input);
    return 0;
}
