#pragma once

// How the main thread's event loop is run. The accessibility library hands the connections it
// opens to applications to GLib's default main context before they can be moved to the thread that
// uses them; a main loop that served that context would dispatch them at the same moment. So the
// main loop runs Qt's own dispatcher and GLib's default context is served by nobody on it.
namespace MainLoop {

// Before the application object is made.
void keepOffGlibDefaultContext();

// Whether the running main loop dispatches GLib's default context (GTK's native dialogs need it).
bool servesGlibDefaultContext();

} // namespace MainLoop
