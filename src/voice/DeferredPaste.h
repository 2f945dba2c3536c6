#pragma once

#include "platform/Clipboard.h"
#include "voice/ClipboardLoan.h"
#include "voice/CursorContext.h"
#include "voice/GrowingText.h"

#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class StreamingRequest;

// Pastes held-back text into the captured target in one piece: brings the application and its
// window back to the front, clicks into a web editor, borrows the clipboard, sends the paste
// shortcut and then watches the field until the text is seen there. A field that cannot be read
// has its paste taken once its application asked this program for the text; until then (or until
// the watch ends) the paste holds the clipboard. Only text seen to land gives the user's clipboard
// back; otherwise the text stays on the clipboard and the outcome says so. Once the request is
// stopped the text is served to nobody, and the user's copy comes back when the application has
// read (or the watch has ended). Whether the user copied something meanwhile is asked of the
// display, which knows before this program is told. The steps are timed on the main thread, which
// keeps serving the clipboard; every call into the target's accessibility and every window check
// runs on a thread of the paste's own, but for one look at the display's focused window as the
// keys are posted, so they go nowhere but the captured window.
class DeferredPaste : public std::enable_shared_from_this<DeferredPaste> {
public:
    enum class Landing {
        landed,    // the field holds the whole text
        notLanded, // the field did not take it (or only part of it): the text is on the clipboard
        unseen,    // the field cannot be read: the application read the paste; the text stays on the clipboard
        unread,    // the application had not read the paste when the watch ended: it waits on the clipboard
        abandoned, // the request was cancelled: nothing pasted, or what was is taken back
    };
    struct Outcome {
        bool pasted = false; // the shortcut was sent
        int clipboardAttempts = 0;
        QString status; // for the user when the text was not seen to land
        Landing landing = Landing::abandoned;
        int kept = 0; // characters seen in the field
        int sent = 0; // characters of the text
        // Not landed, and not left on the clipboard either (something copied meanwhile stays there,
        // or another program kept taking it): the user's pill must not say it is there.
        bool offClipboard = false;
    };

    DeferredPaste(GrowingText text, std::shared_ptr<CursorContext> context, std::shared_ptr<StreamingRequest> request,
        std::function<void(const Outcome &)> done, std::shared_ptr<ClipboardLoan> loan = {});

    // Main thread. done runs once, on the main thread.
    void start();

    // Whether a step waits for the paste's own threads.
    bool isWaitingOffMain() const { return m_offMain.load() || m_afterText != nullptr; }

    // How long the target gets to take the text after the shortcut before the field is first
    // looked at, in milliseconds.
    static int pasteWaitMs(int characters);
    // How long a field is watched for the pasted text: a busy application may take seconds.
    static constexpr double watchBound = 15.0;
    static constexpr double watchInterval = 0.15;
    // After a Stop, a reader that has not asked again for this long is done with the paste.
    static constexpr double readSettle = 1.0;
    // A field that took part of the text and stays so this long kept all it will.
    static constexpr double settledAfter = 1.0;
    // Up to this many characters, what the field reports inserted is watched as well: a field
    // that sends what it gets at once (a chat) is empty again before the first look.
    static constexpr int watchedInsertionCharacters = 65536;
    // A longer text is checked by the field's length and the end of its text, not by reading all of
    // it (a document of megabytes takes an application longer than a call's bound to hand over, and
    // a terminal keeps only the end of what it shows): endCharacters are read there, and the last
    // endCompared characters of the text must be found at its end or just before its caret.
    static constexpr int checkedByEndCharacters = 65536;
    static constexpr int endCharacters = 4096;
    static constexpr int endCompared = 256;

private:
    enum class Field { unknown, watched, noText, unseen };

    using Step = void (DeferredPaste::*)();
    void after(double seconds, Step step);
    // Joins and encodes the text, and saves the user's clipboard, on a thread of its own while
    // the target is brought to the front.
    void prepareText(bool saveUserClipboard, bool saveUserSelection);
    // After a landed paste the user's clipboard and selection go back where the answer still holds
    // them (something else may have taken them meanwhile).
    void giveBackBorrowed();
    // The answer stays on the clipboard until its request ends: what it replaced is held.
    void keepAnswerBorrowed();
    // The user copied something after the paste put its text there: the display says so at once,
    // this program's own view of its clipboard later.
    bool copiedOverAnswer();
    void textPrepared();
    // Runs step once the text is joined (at once when it is).
    void withText(Step step);
    // Runs work on the paste's thread, then step on the main thread.
    void offMain(std::function<void(DeferredPaste &)> work, Step step);
    bool targetInFront() const;
    // Main thread, as the paste keys are about to go: whether the captured window has the focus.
    enum class Front { captured, elsewhere, changing };
    Front capturedWindowInFrontNow() const;
    // How often a focus that is changing is looked at again before the keys are given up.
    static constexpr int keyChecks = 10;
    // The captured window itself (by id; by title when the id cannot be compared) is in front.
    bool capturedWindowInFront() const;
    void started();
    void checkFront();
    void frontChecked();
    void raiseWindow();
    void raised();
    void verifyFront();
    void frontVerified();
    void focusChecked();
    void clickDown();
    void clickUp();
    void clickDone();
    void focusDone();
    void writeClipboard();
    // Whether another program took the clipboard (or selection) after the user's was saved, by the
    // display's order; if so it is read again (a few times at most), so what is given back after the
    // paste is a copy the user made meanwhile, not the older one. What a clipboard manager puts
    // there (this program's own texts, the saved copy) does not replace it.
    bool savedClipboardIsStale();
    void saveUserClipboardAgain();
    void savedAgain();
    void setClipboardText();
    // The display says this program holds the clipboard (and the selection, for keys that paste it)
    // with the text.
    bool holdsText();
    void verifyClipboard();
    // Another program kept taking the clipboard back: pasted only if it serves the text.
    void otherOwnerChecked();
    void prepareToPaste();
    void sendPaste();
    void lookAgain();
    void lookedAgain();
    void watch();
    void looked();
    // Until the application asks for the text, the watch ends or, once stopped, either.
    void awaitRead();
    // Another program (a clipboard manager) owns where the text was written since it was.
    bool takenBeforeRead();
    // Where that owner serves the text, it is offered again.
    void takenBackChecked();
    // The application that made the captured window asked for the clipboard's (or the selection's) text.
    bool readByTarget();
    // The application that made the captured window has not asked for the text for readSettle seconds.
    bool quietSinceRead();
    // The request was stopped after the keys: once the application has read (nothing) or the watch
    // has ended, the user's copy comes back.
    void stopped();
    void takeBack();
    void landed();
    void notLanded(int kept);
    void unseen();
    void unread();
    // An earlier paste into this application is still unread: this text goes on the clipboard after
    // it instead of being pasted.
    void followUnread();
    bool owedHere() const;
    std::function<bool()> offer() const;
    void abandon(const QString &status);
    void leaveOnClipboard(const QString &status);
    void leftOnClipboard();
    void finish();
    bool cancelled() const;
    // Characters of the text found in the field's new value (what was added since the paste).
    int keptIn(const QString &now) const;
    // For a text checked by its end: whether the field's end shows the text's end, and the characters
    // of the text seen in the field (all of them, or what it grew by, never all, when that cannot be
    // told).
    bool endShowsText(const AXTextEnd &end) const;
    int keptByEnd(const AXTextEnd &now) const;
    // Paste thread: lets go of the insertion watch there (it may wait for the accessibility library).
    void dropInsertionWatch();

    GrowingText m_pieces; // until joined
    // Written once on the text's thread, read on the main thread after textPrepared.
    QString m_text;
    QString m_comparableText; // as applications report text
    int m_endLength = 0; // characters of m_comparableText a field must grow by, line breaks and a final one aside
    QByteArray m_utf8; // what goes on the clipboard
    std::optional<Clipboard::Contents> m_userClipboard; // nullopt: could not be read, not given back
    std::optional<Clipboard::Contents> m_userSelection;
    bool m_pastesSelection = false;
    bool m_textReady = false;
    Step m_afterText = nullptr;
    QString m_leftStatus;
    Landing m_leftLanding = Landing::notLanded; // how a text left on the clipboard is told
    const std::shared_ptr<CursorContext> m_context;
    const std::shared_ptr<StreamingRequest> m_request;
    std::function<void(const Outcome &)> m_done;
    Outcome m_outcome;
    int m_frontChecks = 0;
    int m_keyChecks = 0;
    QPoint m_mouseBefore;
    bool m_borrowedClipboard = false;
    Clipboard::Moment m_savedAt = 0; // the display's order when m_userClipboard was read
    std::optional<Clipboard::Moment> m_writtenAt; // the display's order before the text first went there
    int m_saves = 0;
    // Written on the paste's thread, read on the main thread after the step that follows.
    bool m_usersNewCopy = false; // the clipboard read again held a copy of the user's
    bool m_otherOwnerServesText = false; // another program holds the clipboard with the text
    int m_offeredAgain = 0; // after the keys, taken back from a manager holding the text
    bool m_takenWithText[2] = {false, false}; // the clipboard, the selection: another owner serves the text
    // The answer was seen on the clipboard: when it is gone from there later, something else was
    // copied since (the user's copy), which stays.
    bool m_clipboardHeldAnswer = false;
    const std::shared_ptr<ClipboardLoan> m_loan;
    std::atomic<bool> m_offMain{false};

    // Written on the paste's thread, read on the main thread after the step that follows.
    bool m_appRunning = false;
    bool m_inFront = false;
    bool m_windowInFront = false;
    bool m_fieldFocused = false;
    Field m_field = Field::unknown;
    // The field the paste is checked in: the captured one, or the one found when the paste began
    // (the application may not have answered at capture).
    AXElement m_target;
    bool m_terminal = false;
    QString m_before; // as applications report text
    // m_before was read after the shortcut: only text seen going in from then on counts.
    bool m_noBefore = false;
    std::optional<int> m_nowKept; // characters of the text seen in the field at the last look
    std::unique_ptr<InsertionWatch> m_insertions;
    bool m_insertionSeen = false; // the field reported the whole text inserted
    bool m_byEnd = false; // checked by the field's length and end (checkedByEndCharacters)
    std::optional<AXTextEnd> m_endBefore;

    // Main thread.
    double m_watchStart = 0;
    double m_keptSince = 0;
    int m_lastKept = -1;
};
