#pragma once

#include "platform/Clipboard.h"

#include <QList>
#include <QStringList>

#include <mutex>
#include <utility>

// A clipboard and a PRIMARY selection in memory, kept as the display keeps them: one order of
// owner changes, which the round-trip questions (moment, takenSince…) see at once, while this
// program is told of another program's copy only when deliverChanges() runs, as its event loop
// hears of it late. Until then what it believes it holds (holdsOwnUtf8, ownContents) is what it
// last put there. ignoreWrites makes the next writes vanish, as when another program takes the
// clipboard back at once. Emptying it takes away whatever copy is there, another program's too, as
// the display does. A clipboard manager can run beside it (runManager(), as on its own loop).
class FakeClipboard : public Clipboard {
public:
    FakeClipboard();
    ~FakeClipboard() override;

    int ignoreWrites = 0;
    QStringList calls() const;
    // text() and utf8Text() answer on the main thread only, as the toolkit's clipboard does; how
    // often they were asked elsewhere (and answered nothing).
    int offMainReads() const;

    void clear() override;
    void setText(const QString &text) override;
    void setUtf8Text(const QByteArray &utf8) override;
    void setSelectionUtf8Text(const QByteArray &utf8) override;
    void offerUtf8Text(const QByteArray &utf8, Selection where, std::function<bool()> offered, Use use) override;
    // Written as offerUtf8Text writes a text only to be pasted (the same call is recorded); which
    // selection was revised and since when is kept in revisions().
    void reviseUtf8Text(const QByteArray &utf8, Selection where, std::function<bool()> offered, Moment since) override;
    QList<std::pair<Selection, Moment>> revisions() const;
    // What the PRIMARY selection holds as text (nullopt: no text there).
    std::optional<QString> selectionText() const;
    std::optional<Contents> selectionContents() override;
    std::optional<Contents> ownSelectionContents() override;
    bool holdsOwnSelectionUtf8(const QByteArray &utf8) override;
    void setSelectionContents(const Contents &contents) override;
    std::optional<QString> text() override;
    std::optional<QByteArray> utf8Text() override;
    bool holdsOwnUtf8(const QByteArray &utf8) override;
    std::optional<Contents> contents() override;
    // Whether this program is the owner: ownContents() answers only then.
    bool ownedHere = false;
    std::optional<Contents> ownContents() override;
    void setContents(const Contents &contents) override;

    Moment moment() override;
    bool takenSince(Moment since, Selection which) override;
    bool takenSinceOwnWrite(Selection which) override;
    bool readBy(Selection which, quint64 window) override;
    std::optional<double> lastReadAt(Selection which, quint64 window) override;

    // Another program (the user) copies text: the display makes it the owner at once; this program
    // hears of it at deliverChanges().
    void userCopies(const QString &text, Selection where = Selection::clipboard);
    // This program's event loop hears of the copies made so far.
    void deliverChanges();
    // The user has copied `copy` and selected `selection`, and this program has heard of both.
    void userHasCopyAndSelection(const QString &copy = QStringLiteral("mine"),
        const QString &selection = QStringLiteral("picked"));
    // The program that made `window` asks for the text (a paste): what it is served.
    std::optional<QString> readAs(quint64 window, Selection which = Selection::clipboard);
    // Whether what is there now carries the hint that keeps it out of a manager's history.
    bool markedTransient(Selection which = Selection::clipboard) const;

    // A clipboard manager as Debian's are: it keeps a history of what is copied (not of a text
    // marked transient, when it honours the hint), puts its newest item back when the clipboard is
    // emptied, may copy a new PRIMARY selection into the clipboard and back (synchronised), may take
    // every new copy over as its own, and may read the clipboard every half second.
    struct Manager {
        bool refillsEmptied = false;
        bool syncs = false;
        bool takesOver = false;
        bool polls = false;
        bool honoursHint = true;
        QList<QByteArray> history; // newest last
    };
    static constexpr quint64 managerWindow = 0x5a000001;
    // Runs one round of the manager, if one is set: it acts on the changes since its last round, in
    // the order they were made.
    void runManager();
    void setManager(const Manager &manager);
    // The manager puts an item of its history there as its own copy (a late synchronisation from
    // the other selection, a restore).
    void managerPutsBack(const QByteArray &text, Selection where = Selection::clipboard);
    QList<QByteArray> managerHistory() const;

private:
    struct Side {
        Contents contents; // as the display serves it, before offered() is asked
        std::function<bool()> offered;
        bool foreign = false; // another program owns it
        bool ownedHere = false; // this program put it there (for the selection; the clipboard has the public flag)
        quint64 lastForeign = 0;
        quint64 lastOwn = 0;
        QList<std::pair<quint64, double>> readers; // since this program's last write: window, last read (uptime)
        std::optional<Contents> believed; // what this program still believes it holds
        bool managerOwns = false;
    };
    Side &side(Selection which) { return which == Selection::primary ? m_selection : m_clipboard; }
    // A write of this program; false when it vanished.
    bool write(Selection which, const Contents &contents, std::function<bool()> offered = {});
    static std::optional<QByteArray> plainText(const Contents &contents);
    static Contents served(const Side &s);
    static const Contents &believed(const Side &s);
    // Another program becomes the owner with this text (the lock is held).
    void foreignWrite(Selection which, const QByteArray &text, bool byManager);
    void changed(Selection which);

    std::optional<Manager> m_manager;
    QList<Selection> m_changes; // not yet seen by the manager, oldest first
    double m_lastPoll = -1;

    mutable std::mutex m_mutex;
    int m_offMainReads = 0;
    Side m_clipboard;
    Side m_selection;
    quint64 m_order = 0;
    QStringList m_calls;
    QList<std::pair<Selection, Moment>> m_revisions;
};
