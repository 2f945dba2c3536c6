#pragma once

#include "platform/Clipboard.h"

#include <QAbstractNativeEventFilter>
#include <QList>

#include <memory>
#include <optional>

class QSocketNotifier;
struct _XDisplay;

// What the display says of the clipboard and the PRIMARY selection. Who took them, in the display's
// own order: XFixes owner events on a connection of this class's own, brought up to date by a round
// trip whenever asked (this program's toolkit hears of them later, on its event loop). And which
// programs asked this program for the data it put there: the selection requests that reach the
// toolkit's connection, seen before the toolkit answers them. A program is told apart by the X
// client its windows belong to. Main thread only.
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
    // This program has just put something there: the reads are counted anew.
    void ownWrite(Selection which);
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
    };

    _XDisplay *m_display = nullptr;
    unsigned long m_window = 0;
    int m_fixesEvent = 0;
    unsigned long m_atoms[2] = {}; // CLIPBOARD, PRIMARY
    unsigned long m_targets = 0;
    unsigned long m_timestamp = 0;
    // This program's toolkit connection: the client its own windows belong to.
    quint32 m_ownClient = 0;
    quint32 m_resourceMask = 0;
    Clipboard::Moment m_order = 0;
    State m_state[2];
    std::unique_ptr<QSocketNotifier> m_notifier;
};
