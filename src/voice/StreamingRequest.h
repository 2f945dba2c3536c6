#pragma once

#include "voice/CursorContext.h"
#include "voice/GrowingText.h"
#include "voice/StreamingStatus.h"

#include <QDateTime>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <shared_mutex>

// The answer of one voice request while it streams in: the text accepted so far, the pieces the
// typing scheduler has not taken yet, and the status shown to the user. The reply ends early at
// the first footer, signature or separator marker. Safe to use from any thread.
class StreamingRequest : public std::enable_shared_from_this<StreamingRequest> {
public:
    explicit StreamingRequest(std::shared_ptr<CursorContext> cursorContext);

    const QUuid id;
    const std::shared_ptr<CursorContext> cursorContext;

    void addChunk(const QString &chunk);
    QStringList takePendingChunks();
    int pendingCharCount() const;
    bool hasPendingChunks() const;
    // The whole text accepted so far, joined at each call.
    QString accumulatedText() const;
    bool hasText() const;
    // Characters (grapheme clusters) of the accumulated text.
    int characterCount() const;
    StreamingStatus status() const;
    bool isCancelled() const;
    QString displayName() const;
    int totalChunksReceived() const;

    void cancel();
    // Marks the stream ended; a cancelled request stays cancelled.
    void complete();
    // Ends the request in an error: it never reads "Done". A cancelled request stays cancelled.
    void fail();
    // What the label says went wrong once the request has failed ("Nothing heard"); "Failed" when
    // no reason was given.
    void setFailureReason(const QString &reason);
    // The text could not be typed or pasted: the request ends as failed, also when it has
    // already been marked complete.
    void failDelivery();

    // Where the answer went. Done counts the characters seen in the field; an answer the field did
    // not take (or only in part) is on the clipboard and the request says so instead of Done.
    // Characters seen going into the field.
    void addLanded(int characters);
    // Held-back text is being pasted and its field watched: not done until it is seen there.
    void setPasting(bool pasting);
    bool isPasting() const;
    // An earlier answer into the same field is still landing: this one waits for it. Whether it
    // changed.
    bool setWaitingForEarlier(bool waiting);
    bool isWaitingForEarlier() const;
    // Called (on the thread that starts it) when the pasting begins.
    void setOnPasting(std::function<void()> callback);
    // When the reply last showed it was alive (scheduler time): a piece of text, an action read,
    // begun or ended, or its turn coming after it waited for an earlier answer. Nothing before the
    // first.
    std::optional<QDateTime> lastEventAt() const;
    // One of the reply's actions was read from its stream.
    void actionArrived();
    // A later answer into the same window went on without this one: nothing more of it goes into
    // the field. What its actions would type is handed to keep, in the reply's order, and waits
    // with the rest of the answer on the clipboard.
    void markOvertaken(std::function<void(const QString &)> keep);
    bool isOvertaken() const;
    // For an overtaken request: the text one of its actions would type is kept with the rest of
    // the answer (true); otherwise false and the action types it.
    bool keepTypedText(const QString &text);
    // A write whose outcome cannot be seen in the field: it may or may not have landed, and nothing
    // more is written there.
    void markUnseen();
    bool isUnseen() const;
    // A paste into a field that cannot be read (a terminal, an application without accessibility):
    // it was sent, the rest of the answer still goes in after it, in order, and the whole answer
    // waits on the clipboard at the end.
    void markPastedUnchecked();
    bool wasPastedUnchecked() const;
    // A paste its application had not read when the watch ended: that text, and all of the answer
    // that comes after it, wait on the clipboard for the application, and nothing more is pasted
    // or typed there; the note tells the user.
    void markUnread(const QString &note);
    bool isUnread() const;
    // One of the reply's actions put text of its own on the clipboard: the answer is not put there
    // over it.
    void markCopiedByAction(const QString &text);
    bool wasCopiedByAction() const;
    // What the last such action copied.
    QString copiedByAction() const;
    // The user copied something while the answer was pasted: that copy stays on the clipboard,
    // and the answer was not put there over it.
    void markUsersCopyKept();
    bool usersCopyKept() const;
    // One of the reply's actions opened an application or an address: text it types after that goes
    // where the user now is.
    void markOpenedElsewhere();
    bool openedElsewhere() const;
    // The field did not take the pasted text, or kept only `kept` of its characters; the status
    // line text tells the user where the answer is.
    void markOnClipboard(int kept, int sent, const QString &note);
    // The field did not take the pasted text (or kept only `kept` of it), and it is not on the
    // clipboard either: a copy made meanwhile stays there, or another program kept taking it. The
    // note tells the user; the label never says the answer is on the clipboard.
    void markNotLanded(int kept, int sent, const QString &note);
    // The field kept less than was typed into it: `lost` of the characters counted as landed are
    // not there. Nothing more is typed; the whole answer goes on the clipboard and the request
    // reads as kept <landed> of <all>.
    void markFieldKeptLess(int lost);
    bool fieldKeptLess() const;
    // The reply went quiet and all `characters` of it so far were pasted: until more comes, the
    // label says they went in (or were pasted unchecked), not that the answer streams.
    void markPastedWhileQuiet(int characters);
    // The reply failed after text of it had gone in (or onto the clipboard): its label and note say
    // where that is, not that the request failed.
    bool isCutShort() const;
    // For the status line: where the answer is when it was not seen to land; empty when it was.
    // A reply that broke off after text of it went in says what went in.
    QString deliveryNote() const;
    // For the status line once the request has ended, as its label tells it: stopped by the user,
    // actions that failed, or where the answer is; empty when all of it landed.
    QString outcomeNote() const;

    // The texts that tell the user where an answer is, for the paste and the typing alike.
    // "🛑 <app> - Stopped…": the user stopped the request; carriedOut of its actions had run.
    static QString stoppedNote(const QString &app, int carriedOut = 0);
    // "⚠️ <app> kept <kept> of <sent> characters"
    static QString keptLabel(const QString &app, int kept, int sent);
    // The field took none (kept 0) or part of the answer, which is on the clipboard; the hint
    // names the keys that paste there.
    static QString onClipboardNote(const CursorContext &target, int kept, int sent);
    // Whether the answer landed cannot be told; it is on the clipboard.
    static QString uncheckedNote(const CursorContext &target);
    // The application had not read its paste when the watch ended; the rest waits on the clipboard.
    static QString unreadNote(const CursorContext &target);
    // Whether the answer landed cannot be told, and the clipboard holds what an action copied.
    static QString uncheckedCopiedNote(const CursorContext &target);
    // Whether the answer landed cannot be told, and the clipboard holds what the user copied
    // while it was pasted.
    static QString uncheckedUsersCopyNote(const CursorContext &target);

    // The reply's own actions (typed text, an application opened…): while one runs the request is
    // not done, and its label tells how they ended. Any thread.
    void actionBegan();
    // note: where the action left things when the user must know (text on the clipboard).
    void actionEnded(bool ok, const QString &note);
    int actionsRunning() const;
    // Actions begun so far.
    int actionsRan() const;

    // Called on the main thread after each accepted piece and each status change.
    void setOnStateChange(std::function<void()> callback);

private:
    void notifyStateChange();
    // The field did not take all of the pasted text; offClipboard: nor is it on the clipboard.
    void markLeft(int kept, int sent, const QString &note, bool offClipboard);
    // Under the lock: how the answer landed when it did not all land plainly (on the clipboard, not
    // checked, kept in part); empty when it did.
    QString landingLabel(const QString &app) const;
    // Under the lock: isCutShort.
    bool brokeOffAfterText() const;
    // A field read under the lock.
    template <typename T>
    T locked(const T &field) const
    {
        std::shared_lock lock(m_lock);
        return field;
    }
    // A flag set under the lock; the change is reported.
    void raise(bool &flag);

    mutable std::shared_mutex m_lock;
    GrowingText m_accumulatedText;
    StreamingStatus m_status = StreamingStatus::processing;
    QStringList m_pendingChunks;
    bool m_suppressFurtherChunks = false;
    bool m_deliveryFailed = false;
    int m_landed = 0;
    bool m_unseen = false;
    bool m_pastedUnchecked = false;
    bool m_unread = false;
    QString m_unreadNote;
    bool m_copiedByAction = false;
    bool m_usersCopyKept = false;
    QString m_copiedText;
    bool m_openedElsewhere = false;
    bool m_pasting = false;
    bool m_waitingForEarlier = false;
    QString m_failureReason;
    bool m_onClipboard = false;
    bool m_offClipboard = false; // with m_onClipboard: not landed, and not on the clipboard either
    bool m_fieldKeptLess = false;
    int m_kept = 0;
    int m_sent = 0;
    QString m_note;
    int m_totalChunksReceived = 0;
    int m_pastedWhileQuiet = 0; // characters of the answer pasted while the reply was quiet
    int m_actionsRan = 0;
    int m_actionsRunning = 0;
    int m_actionsFailed = 0;
    bool m_actionLeftNote = false;
    int m_pendingCharacters = 0; // of m_pendingChunks, piece by piece
    std::optional<QDateTime> m_firstChunkAt;
    std::optional<QDateTime> m_lastEventAt;
    bool m_overtaken = false;
    std::function<void(const QString &)> m_keepTypedText;
    std::function<void()> m_onStateChange;
    std::function<void()> m_onPasting;
};
