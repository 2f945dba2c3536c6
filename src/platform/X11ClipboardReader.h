#pragma once

#include "platform/Clipboard.h"

#include <QStringList>

#include <optional>

// Reads what the desktop's clipboard (or PRIMARY selection) holds through an X connection of its own, so the thread that
// asks waits on the owning application, not the main thread (which may be that owner and keeps
// answering). "text/plain" is read as UTF8_STRING; other formats by their own names. Large
// transfers (INCR) are followed.
namespace X11ClipboardReader {

struct Limits {
    int timeoutMs = 2000;             // for each answer of the owner
    qsizetype cap = 64 * 1024 * 1024; // for each format
    // For the whole read: an owner that answers in time but trickles its pieces holds the reader
    // no longer than this.
    int totalMs = 5000;
};

// The formats of `wanted` that the clipboard offers, with their data; an empty map when nobody
// owns the clipboard; nullopt when there is no display, the owner did not answer in time, the
// whole read took longer than its total or a format is larger than the cap. Any thread but the
// main thread.
using Selection = Clipboard::Selection;
std::optional<Clipboard::Contents> read(
    const QStringList &wanted, Limits limits = {}, Selection selection = Selection::clipboard);

} // namespace X11ClipboardReader
