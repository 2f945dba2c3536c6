// The GTK 3 counterpart of TextFieldApp for desktop tests: one window with one focused text widget,
// a GtkTextView or (with --entry) a GtkEntry. GTK answers accessibility through its own bridge and
// counts text offsets in code points, unlike Qt. Same lines and commands as TextFieldApp:
//   READY <x> <y>                       once the window is active and the widget has the focus
//   CHANGED <monotonic ns> <JSON text>  with --report-changes, after every change of the text
//   LENGTH <monotonic ns> <characters>  with --report-lengths instead (for answers of megabytes)
//   TEXT <JSON text>                    answer to "print" and "quit"
//   HOLDING                             answer to "hold"
//   HELD                                when a key press is held
//   PASTE READ <n>                      with --paste-late, once the n-th paste's text was read
// Commands on standard input: "print", "clear", "quit", and "hold": the next key press in any of
// its windows holds the application (its main loop, and every accessibility answer with it) until
// a line "go"; what the window system told it meanwhile (a window of its own brought forward) is
// taken in before it answers anything else. With --report-changes or --report-lengths the
// application also exits when its input closes.
// Arguments: --target-name <name> (the window class), --target-title <title>, --target-text <text>,
// --target-at <x>,<y>, --entry, --report-changes, --report-lengths, --stall-on-key <ms> (a busy
// application: a key press held up for that long, and every accessibility answer with it),
// --button (a window holding only a focused button: no text to type into; "print" gives ""),
// --max-length <n> (with --entry: the entry keeps at most n characters, as GtkEntry's max-length),
// --send-at-once (a chat field: whatever it gets is sent and the field emptied 10 ms later),
// --paste-late <ms> (the paste keys are taken that long later: the clipboard is read only then,
// while the application keeps answering), --second-window <title> (a second window of the same
// application, below the first, with a text view of its own: the JSON texts then hold the first
// window's text and the second's). A later argument overrides an earlier one.
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <unistd.h>

namespace {

struct App {
    GtkWidget *window = nullptr;
    GtkWidget *widget = nullptr;
    GtkTextBuffer *buffer = nullptr; // text view only
    bool reportChanges = false;
    bool reportLengths = false;
    bool ready = false;
    int stallMs = 0;
    // A chat field: whatever it gets is sent (and the field emptied) 10 ms later.
    bool sendAtOnce = false;
    bool sending = false;
    std::string pending;
    int pasteLateMs = 0;
    int pastesRead = 0;
    GtkTextBuffer *secondBuffer = nullptr; // with --second-window
    bool holdNextKey = false;
};

// The last value given for name: a later argument overrides an earlier one.
const char *argValue(int argc, char **argv, const char *name, const char *fallback)
{
    const char *value = fallback;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], name) == 0)
            value = argv[i + 1];
    return value;
}

bool hasArg(int argc, char **argv, const char *name)
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], name) == 0)
            return true;
    return false;
}

long long monotonicNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

// A JSON string holding the UTF-8 text.
std::string jsonString(const char *text)
{
    std::string out = "\"";
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p; ++p) {
        if (*p == '"' || *p == '\\') {
            out += '\\';
            out += char(*p);
        } else if (*p < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", *p);
            out += escaped;
        } else {
            out += char(*p);
        }
    }
    return out + "\"";
}

// The widget's whole text; g_free it.
gchar *currentText(App *app)
{
    if (app->buffer) {
        GtkTextIter start, end;
        gtk_text_buffer_get_bounds(app->buffer, &start, &end);
        return gtk_text_buffer_get_text(app->buffer, &start, &end, FALSE);
    }
    if (!GTK_IS_ENTRY(app->widget))
        return g_strdup("");
    return g_strdup(gtk_entry_get_text(GTK_ENTRY(app->widget)));
}

// The text of each window as a JSON array: the first window's, then the second's when there is one.
std::string jsonTexts(App *app)
{
    gchar *text = currentText(app);
    std::string out = "[" + jsonString(text);
    g_free(text);
    if (app->secondBuffer) {
        GtkTextIter start, end;
        gtk_text_buffer_get_bounds(app->secondBuffer, &start, &end);
        gchar *second = gtk_text_buffer_get_text(app->secondBuffer, &start, &end, FALSE);
        out += "," + jsonString(second);
        g_free(second);
    }
    return out + "]";
}

void clearText(App *app)
{
    if (app->buffer)
        gtk_text_buffer_set_text(app->buffer, "", 0);
    else if (GTK_IS_ENTRY(app->widget))
        gtk_entry_set_text(GTK_ENTRY(app->widget), "");
}

gboolean sendText(gpointer data)
{
    auto *app = static_cast<App *>(data);
    app->sending = false;
    clearText(app);
    return G_SOURCE_REMOVE;
}

void onChanged(App *app)
{
    // Stamped first, so the time is that of the change, not of the output.
    const long long at = monotonicNs();
    gchar *text = currentText(app);
    if (app->reportLengths)
        std::printf("LENGTH %lld %ld\n", at, g_utf8_strlen(text, -1));
    else if (app->reportChanges)
        std::printf("CHANGED %lld %s\n", at, jsonTexts(app).c_str());
    std::fflush(stdout);
    if (app->sendAtOnce && *text && !app->sending) {
        app->sending = true;
        g_timeout_add(10, sendText, app);
    }
    g_free(text);
}



// Reads standard input until a line "go"; other lines are kept for the main loop.
void waitForGo(App *app)
{
    std::string kept;
    for (;;) {
        std::string::size_type end;
        while ((end = app->pending.find('\n')) != std::string::npos) {
            const std::string line = app->pending.substr(0, end);
            app->pending.erase(0, end + 1);
            if (line == "go") {
                app->pending = kept + app->pending;
                return;
            }
            kept += line + '\n';
        }
        char buffer[256];
        const ssize_t n = ::read(0, buffer, sizeof buffer);
        if (n <= 0) {
            app->pending = kept + app->pending;
            return;
        }
        app->pending.append(buffer, size_t(n));
    }
}

gboolean onKey(GtkWidget *, GdkEvent *, gpointer data)
{
    auto *app = static_cast<App *>(data);
    // The slow application itself, not a wait of the test: its main loop is held up on each key
    // press, so its accessibility answers come late (the test waits for the text that results).
    if (app->stallMs > 0)
        g_usleep(gulong(app->stallMs) * 1000);
    if (app->holdNextKey) {
        app->holdNextKey = false;
        std::printf("HELD\n");
        std::fflush(stdout);
        waitForGo(app);
        // The window system's news first (a window activated meanwhile), then the main loop
        // answers what waited, the accessibility questions among it.
        gdk_display_sync(gdk_display_get_default());
        while (GdkEvent *event = gdk_event_get()) {
            gtk_main_do_event(event);
            gdk_event_free(event);
        }
    }
    return FALSE;
}

void insertPasted(GtkClipboard *, const gchar *text, gpointer data)
{
    auto *app = static_cast<App *>(data);
    std::printf("PASTE READ %d\n", ++app->pastesRead);
    std::fflush(stdout);
    if (!text)
        return;
    if (app->buffer) {
        gtk_text_buffer_insert_at_cursor(app->buffer, text, -1);
    } else if (GTK_IS_ENTRY(app->widget)) {
        gint position = gtk_editable_get_position(GTK_EDITABLE(app->widget));
        gtk_editable_insert_text(GTK_EDITABLE(app->widget), text, -1, &position);
        gtk_editable_set_position(GTK_EDITABLE(app->widget), position);
    }
}

gboolean takePaste(gpointer data)
{
    auto *app = static_cast<App *>(data);
    gtk_clipboard_request_text(gtk_widget_get_clipboard(app->widget, GDK_SELECTION_CLIPBOARD), insertPasted, app);
    return G_SOURCE_REMOVE;
}

// The clipboard is read when the application gets to the keys, not when they come.
void onPasteKeys(GtkWidget *widget, gpointer data)
{
    auto *app = static_cast<App *>(data);
    g_signal_stop_emission_by_name(widget, "paste-clipboard");
    g_timeout_add(guint(app->pasteLateMs), takePaste, app);
}

gboolean checkReady(gpointer data)
{
    auto *app = static_cast<App *>(data);
    if (!gtk_window_is_active(GTK_WINDOW(app->window)) || !gtk_widget_has_focus(app->widget))
        return G_SOURCE_CONTINUE;
    GtkAllocation allocation;
    gtk_widget_get_allocation(app->widget, &allocation);
    int x = 0;
    int y = 0;
    gdk_window_get_origin(gtk_widget_get_window(app->widget), &x, &y);
    std::printf("READY %d %d\n", x + allocation.x + allocation.width / 2, y + allocation.y + allocation.height / 2);
    std::fflush(stdout);
    app->ready = true;
    return G_SOURCE_REMOVE;
}

gboolean onInput(GIOChannel *, GIOCondition, gpointer data)
{
    auto *app = static_cast<App *>(data);
    char buffer[256];
    // What is there now, without waiting for a full buffer.
    const ssize_t n = ::read(0, buffer, sizeof buffer);
    if (n <= 0) {
        if (app->reportChanges || app->reportLengths)
            gtk_main_quit();
        return G_SOURCE_REMOVE;
    }
    app->pending.append(buffer, size_t(n));
    std::string::size_type end;
    while ((end = app->pending.find('\n')) != std::string::npos) {
        const std::string command = app->pending.substr(0, end);
        app->pending.erase(0, end + 1);
        if (command == "clear") {
            clearText(app);
        } else if (command == "hold") {
            app->holdNextKey = true;
            std::printf("HOLDING\n");
            std::fflush(stdout);
        } else if (command == "print" || command == "quit") {
            std::printf("TEXT %s\n", jsonTexts(app).c_str());
            std::fflush(stdout);
        }
        if (command == "quit")
            gtk_main_quit();
    }
    return G_SOURCE_CONTINUE;
}

} // namespace

int main(int argc, char **argv)
{
    // Before GTK starts, so the window class is built from it.
    g_set_prgname(argValue(argc, argv, "--target-name", "quovell_test_gtkfield"));
    gtk_init(&argc, &argv);

    App app;
    app.reportChanges = hasArg(argc, argv, "--report-changes");
    app.reportLengths = hasArg(argc, argv, "--report-lengths");
    app.stallMs = std::atoi(argValue(argc, argv, "--stall-on-key", "0"));
    app.sendAtOnce = hasArg(argc, argv, "--send-at-once");
    app.pasteLateMs = std::atoi(argValue(argc, argv, "--paste-late", "0"));
    const char *text = argValue(argc, argv, "--target-text", "");

    app.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(app.window), argValue(argc, argv, "--target-title", "Quovell GTK test field"));
    gtk_window_set_default_size(GTK_WINDOW(app.window), 700, hasArg(argc, argv, "--entry") ? 60 : 200);
    if (hasArg(argc, argv, "--button")) {
        app.widget = gtk_button_new_with_label("Send");
        gtk_widget_set_can_focus(app.widget, TRUE);
        gtk_container_add(GTK_CONTAINER(app.window), app.widget);
    } else if (hasArg(argc, argv, "--entry")) {
        app.widget = gtk_entry_new();
        gtk_entry_set_max_length(GTK_ENTRY(app.widget), std::atoi(argValue(argc, argv, "--max-length", "0")));
        gtk_entry_set_text(GTK_ENTRY(app.widget), text);
        g_signal_connect_swapped(app.widget, "changed", G_CALLBACK(onChanged), &app);
        gtk_container_add(GTK_CONTAINER(app.window), app.widget);
    } else {
        app.widget = gtk_text_view_new();
        app.buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(app.widget));
        gtk_text_buffer_set_text(app.buffer, text, -1);
        GtkTextIter end;
        gtk_text_buffer_get_end_iter(app.buffer, &end);
        gtk_text_buffer_place_cursor(app.buffer, &end);
        g_signal_connect_swapped(app.buffer, "changed", G_CALLBACK(onChanged), &app);
        GtkWidget *scroll = gtk_scrolled_window_new(nullptr, nullptr);
        gtk_container_add(GTK_CONTAINER(scroll), app.widget);
        gtk_container_add(GTK_CONTAINER(app.window), scroll);
    }
    int x = 0;
    int y = 0;
    if (std::sscanf(argValue(argc, argv, "--target-at", ""), "%d,%d", &x, &y) == 2)
        gtk_window_move(GTK_WINDOW(app.window), x, y);
    if (const char *title = argValue(argc, argv, "--second-window", nullptr)) {
        // Shown before the first, which then comes up in front with the focus.
        GtkWidget *second = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_title(GTK_WINDOW(second), title);
        gtk_window_set_default_size(GTK_WINDOW(second), 700, 200);
        gtk_window_move(GTK_WINDOW(second), x, y + 300);
        GtkWidget *view = gtk_text_view_new();
        app.secondBuffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(view));
        g_signal_connect_swapped(app.secondBuffer, "changed", G_CALLBACK(onChanged), &app);
        GtkWidget *scroll = gtk_scrolled_window_new(nullptr, nullptr);
        gtk_container_add(GTK_CONTAINER(scroll), view);
        gtk_container_add(GTK_CONTAINER(second), scroll);
        g_signal_connect(second, "key-press-event", G_CALLBACK(onKey), &app);
        gtk_widget_show_all(second);
    }
    g_signal_connect(app.window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    g_signal_connect(app.window, "key-press-event", G_CALLBACK(onKey), &app);
    if (app.pasteLateMs > 0 && !hasArg(argc, argv, "--button"))
        g_signal_connect(app.widget, "paste-clipboard", G_CALLBACK(onPasteKeys), &app);
    gtk_widget_show_all(app.window);
    gtk_window_present(GTK_WINDOW(app.window));
    gtk_widget_grab_focus(app.widget);
    if (!app.buffer && GTK_IS_ENTRY(app.widget))
        gtk_editable_set_position(GTK_EDITABLE(app.widget), -1);

    g_timeout_add(50, checkReady, &app);
    GIOChannel *input = g_io_channel_unix_new(0);
    g_io_add_watch(input, GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR), onInput, &app);
    gtk_main();
    g_io_channel_unref(input);
    return 0;
}
