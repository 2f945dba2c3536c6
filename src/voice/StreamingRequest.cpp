/*
 * Holds the state of one streamed answer, from its first piece to the note that tells the user
 * where the text ended up. addChunk cuts pieces at a signature or separator and stores them twice:
 * in the whole text and in a pending list that takePendingChunks empties. Pasting and actions are
 * reported through the mark, add and action calls, and displayName, deliveryNote and outcomeNote
 * turn those flags and counts into wording. One lock guards this state; a change to be shown is
 * announced on the main thread after the lock is released.
 */
#include "voice/StreamingRequest.h"

#include "core/Dispatch.h"
#include "core/GraphemeText.h"
#include "core/Scheduler.h"
#include "voice/MarkerSet.h"
#include "core/ConsoleLine.h"

#include <QLocale>

#include <algorithm>

namespace {

// The first marker in table order decides, wherever the others may occur.
const MarkerSet &suppressionMarkers()
{
    // A marker's index here picks its line in suppressionMessages, so both tables must keep the
    // same order and length. In "Hi\n---\n" the first and the last marker both occur; the first
    // decides, and the text is cut at 2.
    static const MarkerSet markers({
        {QStringLiteral("\n---")},
        {QStringLiteral("this email follows"), Qt::CaseInsensitive},
        {QStringLiteral("sent from my "), Qt::CaseInsensitive},
        {QStringLiteral("\n--\n")},
        {QStringLiteral("---\n")},
    });
    return markers;
}

const char *const suppressionMessages[] = {
    "🧹 Suppressing further chunks: found compliance block delimiter (---)",
    "🧹 Suppressing further chunks: found meta line 'this email follows...'",
    "🧹 Suppressing further chunks: found device footer 'sent from my ... device.'",
    "🧹 Suppressing further chunks: found divider (--).",
    "🧹 Suppressing further chunks: found divider (---\\n).",
};

} // namespace

// Members are initialised in declaration order: id has to be declared ahead of cursorContext, or
// context is already moved from when its requestId is read. context must not be null.
StreamingRequest::StreamingRequest(std::shared_ptr<CursorContext> context)
    : id(context->requestId)
    , cursorContext(std::move(context))
{
}

void StreamingRequest::addChunk(const QString &chunk)
{
    // Looked through before the lock is taken: readers of the request's state do not wait on a
    // long piece's scan.
    const std::optional<MarkerSet::Found> marker = suppressionMarkers().firstIn(chunk);
    const QString keep = marker ? chunk.left(marker->at) : chunk;
    const int pieceCount = GraphemeText::count(keep);
    {
        std::unique_lock lock(m_lock);
        // Pieces after the one with the marker are dropped whole: they count neither as received
        // nor as an event.
        if (m_suppressFurtherChunks)
            return;
        ++m_totalChunksReceived;
        const QDateTime now = Scheduler::shared().now();
        if (!m_firstChunkAt)
            m_firstChunkAt = now;
        m_lastEventAt = now;

        if (marker) {
            m_suppressFurtherChunks = true;
            printLine(QString::fromUtf8(suppressionMessages[marker->marker]));
        }
        // An empty piece, or one that starts with the marker, has been counted by now, but it
        // leaves status and text as they were and announces no change.
        if (keep.isEmpty())
            return;
        // Only the first text moves the status on; text arriving after a cancel is stored but does
        // not revive the request.
        if (m_status == StreamingStatus::processing)
            m_status = StreamingStatus::streaming;
        // Counted as it grows: the label is read after every piece, whatever the answer's length.
        m_accumulatedText.append(keep, pieceCount);
        m_pendingChunks.append(keep);
        m_pendingCharacters += pieceCount;
    }
    notifyStateChange();
}

// Empties the list and its count under one lock, so a piece added meanwhile falls wholly into this
// batch or the next. With "Hel" and "lo" pending, the caller gets both and the count returns to 0;
// the accumulated text stays.
QStringList StreamingRequest::takePendingChunks()
{
    std::unique_lock lock(m_lock);
    m_pendingCharacters = 0;
    return std::exchange(m_pendingChunks, {});
}

int StreamingRequest::pendingCharCount() const
{
    return locked(m_pendingCharacters);
}

int StreamingRequest::characterCount() const
{
    std::shared_lock lock(m_lock);
    return m_accumulatedText.characters();
}

bool StreamingRequest::hasPendingChunks() const
{
    std::shared_lock lock(m_lock);
    return !m_pendingChunks.isEmpty();
}

QString StreamingRequest::accumulatedText() const
{
    std::shared_lock lock(m_lock);
    return m_accumulatedText.text();
}

bool StreamingRequest::hasText() const
{
    std::shared_lock lock(m_lock);
    return !m_accumulatedText.isEmpty();
}

StreamingStatus StreamingRequest::status() const
{
    return locked(m_status);
}

bool StreamingRequest::isCancelled() const
{
    return status() == StreamingStatus::cancelled;
}

int StreamingRequest::totalChunksReceived() const
{
    return locked(m_totalChunksReceived);
}

// The order of the checks decides the label: pasting hides waiting, and both hide the counts.
// landingLabel and brokeOffAfterText are called with the lock held, which is why they take none
// themselves.
QString StreamingRequest::displayName() const
{
    std::shared_lock lock(m_lock);
    const QString &app = cursorContext->appName;
    // The stream may still be open while the held-back text is pasted and its field watched.
    if (m_pasting && (m_status == StreamingStatus::streaming || m_status == StreamingStatus::complete))
        return "📋 " + app + " - Pasting, checking...";
    const bool underWay = m_status == StreamingStatus::processing || m_status == StreamingStatus::streaming;
    if (m_waitingForEarlier && underWay)
        return QString("⏳ %1 - Waiting for the earlier answer, %2 chars").arg(app).arg(m_accumulatedText.characters());
    switch (m_status) {
    case StreamingStatus::processing:
        return "⏳ " + app + " - Processing...";
    case StreamingStatus::streaming:
        // A reply gone quiet after all it sent was pasted: that is in, and more may come.
        if (m_pastedWhileQuiet > 0 && m_pastedWhileQuiet == m_accumulatedText.characters()) {
            // With 120 characters received, pasted and landed, this says 120 are in. Once 10 more
            // arrive, 130 no longer equals 120 and the plain count below returns, without anyone
            // resetting the mark.
            if (m_landed >= m_pastedWhileQuiet && !m_onClipboard && !m_fieldKeptLess)
                return QString("⏳ %1 - %2 chars in, waiting for more").arg(app).arg(m_landed);
            if (m_pastedUnchecked && !m_onClipboard)
                return QString("⏳ %1 - %2 chars pasted, not checked; waiting for more").arg(app).arg(m_pastedWhileQuiet);
        }
        return QString("⚡ %1 - %2 chars").arg(app).arg(m_accumulatedText.characters());
    // m_actionsRan counts the actions begun so far, not those planned: with 3 begun and 2 of them
    // unfinished, 3 - 2 + 1 gives "2 of 3".
    case StreamingStatus::complete:
        // Its actions tell how the reply ended: still running, failed, or text left on the clipboard.
        // Actions run one after the other: the first still running is the one carried out now.
        if (m_actionsRunning > 0)
            return QString("⚡ %1 - Carrying out %2 of %3 %4...")
                .arg(app)
                .arg(m_actionsRan - m_actionsRunning + 1)
                .arg(m_actionsRan)
                .arg(m_actionsRan == 1 ? QStringLiteral("action") : QStringLiteral("actions"));
        if (m_actionsFailed > 0)
            return QString("❌ %1 - %2 of %3 %4 failed")
                .arg(app)
                .arg(m_actionsFailed)
                .arg(m_actionsRan)
                .arg(m_actionsRan == 1 ? QStringLiteral("action") : QStringLiteral("actions"));
        if (m_actionLeftNote && m_accumulatedText.isEmpty())
            return "⚠️ " + app + " - On the clipboard";
        if (const QString landing = landingLabel(app); !landing.isEmpty())
            return landing;
        // A reply with no text to type (an action) has nothing to count.
        if (m_accumulatedText.isEmpty())
            return "✅ " + app + " - Done";
        return QString("✅ %1 - Done (%2)").arg(app).arg(m_landed);
    case StreamingStatus::cancelled:
        return "❌ " + app + " - Cancelled";
    case StreamingStatus::failed:
        // The reply broke off after text of it went in: the label tells where that is, not only
        // that the reply failed.
        if (brokeOffAfterText()) {
            if (const QString landing = landingLabel(app); !landing.isEmpty())
                return landing;
            return QString("⚠️ %1 - Cut short (%2)").arg(app).arg(m_landed);
        }
        return "❌ " + app + " - " + (m_failureReason.isEmpty() ? QStringLiteral("Failed") : m_failureReason);
    }
    return {};
}

// The caller holds the lock. True when the stream itself failed, not the delivery or an action,
// and something is known of where its text went. landingLabel gets an empty name because only
// whether it returns anything matters.
bool StreamingRequest::brokeOffAfterText() const
{
    return m_status == StreamingStatus::failed && !m_deliveryFailed && m_actionsFailed == 0
        && !m_accumulatedText.isEmpty() && (m_landed > 0 || !landingLabel(QString()).isEmpty());
}

bool StreamingRequest::isCutShort() const
{
    std::shared_lock lock(m_lock);
    return brokeOffAfterText();
}

// The caller holds the lock. An empty result means there is nothing special to tell about where
// the text went. Partial deliveries come first as they carry numbers, but count against different
// totals: the whole answer when the field kept less, otherwise what markLeft was given, so kept 40
// and sent 100 reads "40 of 100".
QString StreamingRequest::landingLabel(const QString &app) const
{
    if (m_fieldKeptLess && m_landed > 0)
        return keptLabel(app, m_landed, m_accumulatedText.characters());
    if (m_onClipboard && m_kept > 0)
        return keptLabel(app, m_kept, m_sent);
    if (m_onClipboard && m_offClipboard && !m_fieldKeptLess)
        return "⚠️ " + app + " - Not pasted, not on the clipboard";
    // The clipboard holds an action's or the user's copy here, so the "On the clipboard" label
    // below would be wrong for the answer.
    if ((m_unseen || m_pastedUnchecked) && (m_copiedByAction || m_usersCopyKept) && !m_onClipboard && !m_fieldKeptLess)
        return "⚠️ " + app + " - Not checked";
    if (m_onClipboard || m_unseen || m_pastedUnchecked || m_fieldKeptLess || m_unread)
        return "⚠️ " + app + " - On the clipboard";
    return {};
}

void StreamingRequest::markPastedWhileQuiet(int characters)
{
    {
        std::unique_lock lock(m_lock);
        m_pastedWhileQuiet = characters;
    }
    notifyStateChange();
}

void StreamingRequest::actionArrived()
{
    std::unique_lock lock(m_lock);
    m_lastEventAt = Scheduler::shared().now();
}

void StreamingRequest::markOvertaken(std::function<void(const QString &)> keep)
{
    std::unique_lock lock(m_lock);
    m_overtaken = true;
    m_keepTypedText = std::move(keep);
}

bool StreamingRequest::isOvertaken() const
{
    return locked(m_overtaken);
}

// Returns whether the request was overtaken, not whether a keeper took the text: without a keeper
// it is still true. On false the text was not passed on.
bool StreamingRequest::keepTypedText(const QString &text)
{
    std::function<void(const QString &)> keep;
    {
        std::shared_lock lock(m_lock);
        if (!m_overtaken)
            return false;
        keep = m_keepTypedText;
    }
    // Outside the lock: the keeper takes locks of its own.
    if (keep)
        keep(text);
    return true;
}

void StreamingRequest::actionBegan()
{
    {
        std::unique_lock lock(m_lock);
        m_lastEventAt = Scheduler::shared().now();
        ++m_actionsRan;
        ++m_actionsRunning;
    }
    notifyStateChange();
}

void StreamingRequest::actionEnded(bool ok, const QString &note)
{
    {
        std::unique_lock lock(m_lock);
        m_lastEventAt = Scheduler::shared().now();
        // Clamped so that an end without a matching actionBegan cannot make the count negative.
        m_actionsRunning = std::max(0, m_actionsRunning - 1);
        m_actionsFailed += ok ? 0 : 1;
        m_actionLeftNote = m_actionLeftNote || !note.isEmpty();
    }
    notifyStateChange();
}

int StreamingRequest::actionsRunning() const
{
    return locked(m_actionsRunning);
}

int StreamingRequest::actionsRan() const
{
    return locked(m_actionsRan);
}

// Replaces whatever status is there, complete and failed included; complete, fail and failDelivery
// in turn leave a cancelled request as it is.
void StreamingRequest::cancel()
{
    {
        std::unique_lock lock(m_lock);
        m_status = StreamingStatus::cancelled;
    }
    notifyStateChange();
}

void StreamingRequest::complete()
{
    {
        std::unique_lock lock(m_lock);
        // The user's stop is final: the end of the stream must not turn it back into a result.
        if (m_status != StreamingStatus::cancelled)
            m_status = m_deliveryFailed ? StreamingStatus::failed : StreamingStatus::complete;
    }
    notifyStateChange();
}

// Works before or after the stream ends. Before, only the flag is set, and complete later turns it
// into failed; after, the status changes here and is announced. The flag also keeps
// brokeOffAfterText from treating the request as a reply cut short.
void StreamingRequest::failDelivery()
{
    {
        std::unique_lock lock(m_lock);
        m_deliveryFailed = true;
        if (m_status != StreamingStatus::complete)
            return;
        m_status = StreamingStatus::failed;
    }
    notifyStateChange();
}

void StreamingRequest::addLanded(int characters)
{
    {
        std::unique_lock lock(m_lock);
        m_landed += characters;
    }
    notifyStateChange();
}

// The setOnPasting callback runs only on the step from not pasting to pasting, so a repeated true
// does not fire it again. It is copied under the lock and called after it, on the calling thread,
// unlike the state callback.
void StreamingRequest::setPasting(bool pasting)
{
    std::function<void()> began;
    {
        std::unique_lock lock(m_lock);
        if (pasting && !m_pasting)
            began = m_onPasting;
        m_pasting = pasting;
    }
    notifyStateChange();
    if (began)
        began();
}

void StreamingRequest::setOnPasting(std::function<void()> callback)
{
    std::unique_lock lock(m_lock);
    m_onPasting = std::move(callback);
}

bool StreamingRequest::setWaitingForEarlier(bool waiting)
{
    {
        std::unique_lock lock(m_lock);
        // Returning early keeps a repeated call from renewing the event time or announcing a
        // change; the result tells the caller whether anything changed.
        if (m_waitingForEarlier == waiting)
            return false;
        m_waitingForEarlier = waiting;
        // Its turn coming is an event of its own: the silence before it was spent waiting.
        if (!waiting)
            m_lastEventAt = Scheduler::shared().now();
    }
    notifyStateChange();
    return true;
}

bool StreamingRequest::isWaitingForEarlier() const
{
    return locked(m_waitingForEarlier);
}

bool StreamingRequest::isPasting() const
{
    return locked(m_pasting);
}

std::optional<QDateTime> StreamingRequest::lastEventAt() const
{
    return locked(m_lastEventAt);
}

void StreamingRequest::markUnseen()
{
    raise(m_unseen);
}

bool StreamingRequest::isUnseen() const
{
    return locked(m_unseen);
}

void StreamingRequest::markOnClipboard(int kept, int sent, const QString &note)
{
    markLeft(kept, sent, note, false);
}

// m_onClipboard is raised here too; m_offClipboard is what tells the two cases apart. The label
// says "not on the clipboard" only with kept at 0, since a positive kept gives the partial label
// first.
void StreamingRequest::markNotLanded(int kept, int sent, const QString &note)
{
    markLeft(kept, sent, note, true);
}

// kept, sent and note describe the latest delivery and replace the earlier ones, while kept is
// added to m_landed: 300 landed and 40 kept make 340. Passing the same 40 to addLanded would count
// it twice.
void StreamingRequest::markLeft(int kept, int sent, const QString &note, bool offClipboard)
{
    {
        std::unique_lock lock(m_lock);
        m_onClipboard = true;
        m_offClipboard = offClipboard;
        m_kept = kept;
        m_sent = sent;
        m_landed += kept;
        m_note = note;
    }
    notifyStateChange();
}

// Takes back characters already counted as landed: 120 landed and 30 lost leave 90. A larger loss
// stops at 0, where landingLabel no longer uses its "kept" wording.
void StreamingRequest::markFieldKeptLess(int lost)
{
    {
        std::unique_lock lock(m_lock);
        m_fieldKeptLess = true;
        m_landed = std::max(0, m_landed - lost);
    }
    notifyStateChange();
}

bool StreamingRequest::fieldKeptLess() const
{
    return locked(m_fieldKeptLess);
}

// The longer counterpart of landingLabel, empty when there is nothing to tell. An unread paste
// goes first here. The checks for the user's copy stand ahead of the notes saying that the answer
// is on the clipboard, which would then be untrue.
QString StreamingRequest::deliveryNote() const
{
    std::shared_lock lock(m_lock);
    if (m_unread)
        return m_unreadNote;
    if (m_fieldKeptLess && m_usersCopyKept)
        return keptLabel(cursorContext->appName, m_landed, m_accumulatedText.characters())
            + ": the clipboard keeps what was copied while the answer was pasted";
    if (m_fieldKeptLess)
        return onClipboardNote(*cursorContext, m_landed, m_accumulatedText.characters());
    if (m_onClipboard)
        return m_note.isEmpty() ? onClipboardNote(*cursorContext, m_kept, m_sent) : m_note;
    if ((m_unseen || m_pastedUnchecked) && m_usersCopyKept)
        return uncheckedUsersCopyNote(*cursorContext);
    if (m_unseen || m_pastedUnchecked)
        return m_copiedByAction ? uncheckedCopiedNote(*cursorContext) : uncheckedNote(*cursorContext);
    // The flags that give a landing label are ruled out by now, so m_landed is above 0 here.
    if (brokeOffAfterText())
        return QString("⚠️ The reply broke off; the %1 characters before that went into %2")
            .arg(QLocale().toString(m_landed), cursorContext->appName);
    return {};
}

QString StreamingRequest::stoppedNote(const QString &app, int carriedOut)
{
    const QString after = carriedOut < 1 ? QString()
        : QString(" after %1 %2").arg(carriedOut).arg(carriedOut == 1 ? QStringLiteral("action") : QStringLiteral("actions"));
    return "🛑 " + app + " - Stopped" + after + ": nothing more of the answer goes in";
}

QString StreamingRequest::outcomeNote() const
{
    {
        // This scope ends before deliveryNote is called, because that takes the lock itself and
        // one thread must not take it twice.
        std::shared_lock lock(m_lock);
        const QString &app = cursorContext->appName;
        if (m_status == StreamingStatus::cancelled)
            return stoppedNote(app);
        if (m_actionsFailed > 0)
            return QString("❌ %1 - %2 of %3 %4 failed")
                .arg(app)
                .arg(m_actionsFailed)
                .arg(m_actionsRan)
                .arg(m_actionsRan == 1 ? QStringLiteral("action") : QStringLiteral("actions"));
    }
    return deliveryNote();
}

void StreamingRequest::markPastedUnchecked()
{
    raise(m_pastedUnchecked);
}

bool StreamingRequest::wasPastedUnchecked() const
{
    return locked(m_pastedUnchecked);
}

void StreamingRequest::markUnread(const QString &note)
{
    {
        std::unique_lock lock(m_lock);
        // The first note stays; a later call still announces a change but does not replace it.
        if (!m_unread)
            m_unreadNote = note;
        m_unread = true;
    }
    notifyStateChange();
}

bool StreamingRequest::isUnread() const
{
    return locked(m_unread);
}

void StreamingRequest::markCopiedByAction(const QString &text)
{
    {
        std::unique_lock lock(m_lock);
        m_copiedByAction = true;
        m_copiedText = text;
    }
    notifyStateChange();
}

QString StreamingRequest::copiedByAction() const
{
    return locked(m_copiedText);
}

void StreamingRequest::markUsersCopyKept()
{
    raise(m_usersCopyKept);
}

bool StreamingRequest::usersCopyKept() const
{
    return locked(m_usersCopyKept);
}

bool StreamingRequest::wasCopiedByAction() const
{
    return locked(m_copiedByAction);
}

void StreamingRequest::markOpenedElsewhere()
{
    raise(m_openedElsewhere);
}

bool StreamingRequest::openedElsewhere() const
{
    return locked(m_openedElsewhere);
}

QString StreamingRequest::keptLabel(const QString &app, int kept, int sent)
{
    const QLocale locale;
    return QString("⚠️ %1 kept %2 of %3 characters").arg(app, locale.toString(kept), locale.toString(sent));
}

QString StreamingRequest::onClipboardNote(const CursorContext &target, int kept, int sent)
{
    const QString keys = SyntheticInput::keysText(target.pasteKeys());
    if (kept > 0)
        return keptLabel(target.appName, kept, sent) + ": the whole answer is on the clipboard (" + keys + ")";
    return "📋 " + target.appName + " did not take the answer: it is on the clipboard (" + keys + ")";
}

// The wording claims the answer is on the clipboard, so deliveryNote uses it only when neither an
// action nor the user has put something else there.
QString StreamingRequest::uncheckedNote(const CursorContext &target)
{
    return "📋 " + target.appName + " could not be checked: the answer is on the clipboard ("
        + SyntheticInput::keysText(target.pasteKeys()) + ")";
}

QString StreamingRequest::unreadNote(const CursorContext &target)
{
    return "⏳ " + target.appName + " has not read its paste yet: from there on the answer waits on the clipboard ("
        + SyntheticInput::keysText(target.pasteKeys()) + ")";
}

QString StreamingRequest::uncheckedCopiedNote(const CursorContext &target)
{
    return "⚠️ " + target.appName + " could not be checked; the clipboard holds what the assistant copied";
}

QString StreamingRequest::uncheckedUsersCopyNote(const CursorContext &target)
{
    return "⚠️ " + target.appName
        + " could not be checked; the clipboard keeps what was copied while the answer was pasted";
}

// Leaves m_deliveryFailed alone, which lets the label read "Cut short (200)" when 200 characters
// had landed before the reply broke off.
void StreamingRequest::fail()
{
    {
        std::unique_lock lock(m_lock);
        if (m_status != StreamingStatus::cancelled)
            m_status = StreamingStatus::failed;
    }
    notifyStateChange();
}

// displayName shows the reason only for a failed request that brokeOffAfterText rules out; an
// empty one reads "Failed".
void StreamingRequest::setFailureReason(const QString &reason)
{
    {
        std::unique_lock lock(m_lock);
        m_failureReason = reason;
    }
    notifyStateChange();
}

void StreamingRequest::setOnStateChange(std::function<void()> callback)
{
    std::unique_lock lock(m_lock);
    m_onStateChange = std::move(callback);
}

// flag must be a member guarded by m_lock; passing the reference reads nothing, and the write
// happens under the lock.
void StreamingRequest::raise(bool &flag)
{
    {
        std::unique_lock lock(m_lock);
        flag = true;
    }
    notifyStateChange();
}

void StreamingRequest::notifyStateChange()
{
    // Held weakly so that a waiting notification does not keep the request alive. The request must
    // be owned by a shared_ptr, or this is empty and nothing is announced.
    std::weak_ptr<StreamingRequest> weak = weak_from_this();
    Dispatch::main([weak] {
        auto self = weak.lock();
        if (!self)
            return;
        // Copied out so that it runs without the lock: it may call displayName or
        // setOnStateChange, which take it again. The callback used is the one set when this block
        // runs, not when the change happened.
        std::function<void()> callback;
        {
            std::shared_lock lock(self->m_lock);
            callback = self->m_onStateChange;
        }
        if (callback)
            callback();
    });
}
