#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>

#include <functional>
#include <optional>

// The desktop's general clipboard. Contents are kept as format (MIME type) → data so a caller can
// put back what the user had before borrowing it.
class Clipboard {
public:
    using Contents = QMap<QString, QByteArray>;

    virtual ~Clipboard() = default;

    // Empties the clipboard when this program owns it; another program's copy is never taken away.
    virtual void clear() = 0;
    virtual void setText(const QString &text) = 0;
    // The same for a text already encoded (for megabytes, the encoding is better done off the
    // main thread); utf8Text reads it back without decoding.
    virtual void setUtf8Text(const QByteArray &utf8) = 0;
    // Puts the text in the PRIMARY selection too, for keys that paste that (main thread).
    virtual void setSelectionUtf8Text(const QByteArray &utf8) = 0;
    // text and utf8Text wait on the program that owns the clipboard when it is not this one.
    virtual std::optional<QString> text() = 0;
    virtual std::optional<QByteArray> utf8Text() = 0;
    // Main thread: whether this program owns the clipboard and it holds this text. Never waits:
    // when another program has taken the clipboard the answer is false without asking it.
    virtual bool holdsOwnUtf8(const QByteArray &utf8) = 0;
    // Any thread but the main thread: it waits on the application that owns the clipboard
    // (bounded), and that owner may be this program's main thread. nullopt when it cannot be read.
    virtual std::optional<Contents> contents() = 0;
    // Main thread: the contents when this program put them there itself (nothing to wait on);
    // nullopt when another program owns the clipboard.
    virtual std::optional<Contents> ownContents() = 0;
    virtual void setContents(const Contents &contents) = 0;

    // The PRIMARY selection, read and put back as the clipboard is: selectionContents() on any
    // thread but the main thread (it waits on the owner), the others on the main thread. Where the
    // desktop has no such selection, reads give an empty map and writes do nothing.
    virtual std::optional<Contents> selectionContents() = 0;
    virtual std::optional<Contents> ownSelectionContents() = 0;
    virtual bool holdsOwnSelectionUtf8(const QByteArray &utf8) = 0;
    virtual void setSelectionContents(const Contents &contents) = 0;

    enum class Selection { clipboard, primary };
    // What a text is put there for: a copy the user keeps, or only to be pasted at once. A text
    // that is there only to be pasted carries the hint clipboard managers honour for transient
    // content (passwords), so they keep no history of it.
    enum class Use { copy, pasteOnly };
    static constexpr const char *transientHintFormat = "x-kde-passwordManagerHint";
    static constexpr const char *transientHintValue = "secret";
    // Main thread: the text, served to other programs only while offered() holds; once it no longer
    // does, a program that asks gets an empty text (what the user stopped is not handed out). The
    // write itself takes the clipboard over: nothing is emptied first.
    virtual void offerUtf8Text(const QByteArray &utf8, Selection where, std::function<bool()> offered, Use use) = 0;

    // Who owns the clipboard and the selection is decided by the display in one order, and this
    // program hears of a change only some time after it was made. These ask the display itself:
    // one round trip to it (never to another program), main thread.
    using Moment = quint64;
    // Where that order stands now.
    virtual Moment moment() = 0;
    // Whether another program took the clipboard (or the selection) after `since`.
    virtual bool takenSince(Moment since, Selection which) = 0;
    // Whether another program took it after this program last put something there.
    virtual bool takenSinceOwnWrite(Selection which) = 0;
    // Main thread: a paste not read yet whose text changed (a text joined it, one was taken out): the
    // new text is offered only to be pasted, as offerUtf8Text does, and an application whose paste key
    // was pressed while an earlier text of that paste was there (its texts put there after `since`)
    // reads this one, whenever it gets to that key. Any request is served the text that was offered
    // when its key was pressed, not a later one.
    virtual void reviseUtf8Text(const QByteArray &utf8, Selection where, std::function<bool()> offered, Moment since) = 0;
    // Main thread, never waits: whether the program that made `window` (any other program when it
    // is 0) has asked for the data this program last put there, not only for its formats.
    virtual bool readBy(Selection which, quint64 window) = 0;
    // Main thread, never waits: when (scheduler uptime) the program that made `window` (any other
    // program when it is 0) last asked for that data since this program last put something there;
    // nothing when it has not. A clipboard manager polling the clipboard is not the window's program.
    virtual std::optional<double> lastReadAt(Selection which, quint64 window) = 0;

    static Clipboard &shared();
    static void setShared(Clipboard *clipboard);

    // The user's own copy (a "Copy" button), main thread: in turn with what the program pastes for
    // the user when a route is set, so a paste in flight neither reads it nor puts an older
    // clipboard back over it; straight onto the clipboard otherwise.
    static void copy(const QString &text);
    using CopyRoute = std::function<void(const QString &text)>;
    static void setCopyRoute(CopyRoute route);
};
