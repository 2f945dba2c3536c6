#pragma once

#include "platform/Clipboard.h"

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QList>

#include <functional>

#include <memory>
#include <optional>

class QSocketNotifier;
struct _XDisplay;
struct xcb_connection_t;
struct xcb_selection_request_event_t;

// What the display says of the clipboard and the PRIMARY selection. Who took them, in the display's
// own order: XFixes owner events on a connection of this class's own, brought up to date by a round
// trip whenever asked (this program's toolkit hears of them later, on its event loop). And which
// programs asked this program for the data it put there: the selection requests that reach the
// toolkit's connection, seen before the toolkit answers them. A program is told apart by the X
// client its windows belong to. Main thread only.
//
// A request carries the time of the event it was made for (the paste key), and the toolkit answers
// only from what is there now, refusing a request older than its latest write. An application that
// gets to its paste key late (frozen, busy) would then read nothing, or a later text. So the texts
// this program put there only to be pasted are kept, each with the display's time of its write (a
// bounded number of the latest), and a request made while one of them was there, before the latest
// write, is answered here with that text. A request made while something else was there (another
// program's copy, the user's copy given back) is refused, as the toolkit would; the rest the toolkit
// answers.
class X11Selections : public QAbstractNativeEventFilter {
public:
    using Selection = Clipboard::Selection;

    // The program's one watch, made on first use; nullptr without an X display or its XFixes
    // extension (said once in the log).
    static X11Selections *shared();
    ~X11Selections() override;
    X11Selections(const X11Selections &) = delete;
    X11Selections &operator=(const X11Selections &) = delete;

    // One round trip: the owner changes the display has made so far, counted.
    Clipboard::Moment moment();
    bool takenSince(Clipboard::Moment since, Selection which);
    bool takenSinceOwnWrite(Selection which);
    // This program is about to put something there: the reads are counted anew.
    void ownWrite(Selection which);
    // This program has just put contents there (the toolkit's write is done). A text only to be pasted
    // is kept for requests made while it is there (nullopt for anything else), served while offered()
    // holds (an empty text after). When it revises a paste, the texts written for that paste since
    // `revises` are served as this one from now on.
    struct Offer {
        QByteArray utf8;
        std::function<bool()> offered;
        std::optional<Clipboard::Moment> revises;
    };
    void written(Selection which, std::optional<Offer> offer);
    // Whether (and when, scheduler uptime) the program that made `window` asked for the data since
    // this program's last write there; any other program when `window` is 0.
    bool readBy(Selection which, quint64 window) const;
    std::optional<double> lastReadAt(Selection which, quint64 window) const;

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

private:
    X11Selections() = default;
    bool open();
    // Every event the display sent before the round trip is read.
    void catchUp();
    void readEvents();
    int index(unsigned long atom) const;
    // A request older than this program's latest write, made while a kept text was there: answered
    // with that text (or refused when something else was there). False when the toolkit answers.
    bool answerOlderRequest(int i, const xcb_selection_request_event_t &request);
    void reply(const xcb_selection_request_event_t &request, unsigned long property);
    void countRead(int i, quint32 client);
    quint32 clientOf(quint64 resource) const { return quint32(resource) & ~m_resourceMask; }

    struct State {
        Clipboard::Moment lastForeign = 0;
        Clipboard::Moment lastOwn = 0;
        struct Reader {
            quint32 client;
            double lastReadAt; // scheduler uptime of its latest request
        };
        // The X clients that asked for the data since this program's last write.
        QList<Reader> readers;
        // Who held it from when (the display's time), oldest first; this program's texts to be
        // pasted with their text.
        struct Holder {
            unsigned long since = 0;
            Clipboard::Moment order = 0;
            bool own = false;
            std::shared_ptr<Offer> offer;
        };
        QList<Holder> holders;
        int ownChanges = 0;
        int ownChangesAtWrite = 0;
    };

    _XDisplay *m_display = nullptr;
    unsigned long m_window = 0;
    int m_fixesEvent = 0;
    unsigned long m_atoms[2] = {}; // CLIPBOARD, PRIMARY
    unsigned long m_targets = 0;
    unsigned long m_timestamp = 0;
    // The formats a kept text is served in.
    unsigned long m_utf8String = 0;
    unsigned long m_text = 0;
    unsigned long m_plainUtf8 = 0;
    unsigned long m_plain = 0;
    unsigned long m_hint = 0;
    xcb_connection_t *m_connection = nullptr; // the toolkit's
    // This program's toolkit connection: the client its own windows belong to.
    quint32 m_ownClient = 0;
    quint32 m_resourceMask = 0;
    Clipboard::Moment m_order = 0;
    State m_state[2];
    std::unique_ptr<QSocketNotifier> m_notifier;
};
