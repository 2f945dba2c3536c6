#pragma once

#include "notes/VoiceNote.h"

#include <QByteArray>
#include <QList>

#include <optional>

// Reads a notes list reply with simdjson, many times faster than Qt's JSON reader on long lists.
// It refuses more than Qt's reader does (unescaped control characters, lone surrogate escapes,
// numbers out of range, "1.", a byte-order mark): a refused body is for Qt's reader, whose verdict
// and error then count. A key given twice counts with its last value, as with Qt's reader.
class NotesListReader {
public:
    struct Result {
        bool parsed = false;                   // false: refused, to be read by Qt's reader
        std::optional<QList<VoiceNote>> notes; // when parsed: the notes of a usable reply
    };
    // A usable reply: an object whose "success" is true and whose "notes" is an array of objects;
    // an element becomes a note when "id", "content" and "createdAt" are strings ("transcript" and
    // "updatedAt" count when they are strings), other elements are skipped.
    static Result read(const QByteArray &body);
};
