#pragma once

#include "platform/Clipboard.h"

#include <QByteArray>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>
#include <vector>

// What the pastes of one queue share about the clipboard (main thread): the texts that stay there
// until their request ends, with what each displaced, and a paste its application has not read yet.
class ClipboardLoan {
public:
    // The request's text stays on the clipboard until the request ends; what it displaced comes
    // back if the request is stopped. The first text of a request keeps its place.
    void hold(const QUuid &request, std::optional<Clipboard::Contents> clipboard,
        std::optional<Clipboard::Contents> selection, bool inSelection);
    // The request was stopped: what its texts displaced comes back where they still are (a copy
    // the user made since stays), and nothing of it is owed to an application any more. The other
    // answers' owed texts stay where they wait, and the first of them keeps what the stopped one
    // displaced there.
    void giveBack(const QUuid &request);
    // Something else went on the clipboard for the user (an answer left there, a copy): nothing
    // held before it is given back over it.
    void forgetAll();
    // The selection is not part of what goes on the clipboard for the user: what the texts held
    // there displaced comes back where they still hold it (a selection the user made since stays),
    // and nothing of it is given back again later.
    void giveBackSelection();
    // The program is quitting and every request is stopped: what all their texts displaced comes
    // back (a copy the user made since stays).
    void giveBackAll();
    // Set when the program quits (scheduler uptime): a stopped paste still waiting for its
    // application to read its (empty) text waits no longer than this.
    std::optional<double> watchEndsAt;

    // Pastes their application had not read when the watch ended: that application gets these texts,
    // each answer's own in order, when it reads, so nothing else is pasted into it meanwhile. Each
    // selection they went to is judged by itself: one the user took since no longer serves them.
    struct Owed {
        qint64 pid = 0;
        quint64 window = 0;
        bool inClipboard = true;
        bool inSelection = false;
        // Where the display's order stood before the first of these texts was put there: an
        // application that pressed its paste key while any of them was there reads what is owed now.
        Clipboard::Moment since = 0;
        struct Text {
            QUuid request;
            QByteArray utf8; // all of that answer's owed text so far
            QString note;
            std::function<bool()> offered;
        };
        std::vector<Text> texts; // oldest first
        // Told of each text this program puts there (a clipboard manager may put it back later).
        std::function<void(const QByteArray &)> remember;
        // What the application is served: every owed text, in order.
        QByteArray utf8() const;
    };
    std::optional<Owed> owed;
    // What is owed goes where it still waits (after a text joined it or one was taken out). Served
    // only while none of its answers is stopped: a stopped answer's text is handed to nobody.
    void offerOwed();

private:
    struct Held {
        QUuid request;
        std::optional<Clipboard::Contents> clipboard; // nullopt: could not be read
        std::optional<Clipboard::Contents> selection;
        bool inSelection = false;
    };
    std::vector<Held> m_held; // newest last
};
