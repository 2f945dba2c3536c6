/*
 * Runs a page where a voice recording becomes a note in a scrolling list. A button click toggles
 * recording, the stopped take's PCM goes to NotesService, and its answer lands in `notes` or, when
 * it comes back unsaved, in `pendingNotes`, which PendingNotesStore keeps. Changes to these lists
 * or to the expanded ids queue a rebuild on the main queue. The rebuild works out a frame for each
 * row in `m_slots`, and row widgets are then made only near the viewport. Callbacks hold a
 * QPointer to the view, because recorder, service and queue can answer after it is gone.
 */
#include "notes/NotesView.h"

#include "core/Dispatch.h"
#include "core/GraphemeText.h"
#include "core/Iso8601.h"
#include "core/Scheduler.h"
#include "core/UsageCounters.h"
#include "design/AccessibleControls.h"
#include "design/DesignColors.h"
#include "design/DesignTypography.h"
#include "design/ElidingLabel.h"
#include "design/FlippedView.h"
#include "design/FocusKeeper.h"
#include "design/FocusMark.h"
#include "design/Layer.h"
#include "design/LoadFailureNotice.h"
#include "design/NoteRowView.h"
#include "design/Symbols.h"
#include "notes/PendingNotesStore.h"
#include "personalisation/VoiceProfileService.h"
#include "platform/Alerts.h"
#include "platform/Clipboard.h"
#include "recording/AudioRecorder.h"
#include "core/ConsoleLine.h"

#include <QDialog>
#include <QFontMetrics>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVariantAnimation>

#include <algorithm>

namespace {

// Height of a collapsed row, of a pending row and of the top part of an expanded one. The frames
// worked out in rebuildNow and the widgets built later both rely on it, so a row fills its slot
// exactly.
constexpr int headerHeight = 52;

// Callers put this last, after their own state and list updates, so that the modal alert finds the
// view already settled.
void warn(const QString &title, const QString &text)
{
    AlertRequest alert{title, text, {QStringLiteral("OK")}, AlertRequest::Style::warning};
    Alerts::shared().runModal(alert);
}

// The text format is set before the text because QLabel's default guesses, and text that looks
// like markup would then be rendered as rich text.
QLabel *plainLabel(const QString &text, const QFont &font, const QColor &color, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(font);
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, color);
    label->setPalette(p);
    return label;
}

// The button shows only a glyph, so the description serves both as tooltip and as the name a
// screen reader speaks. With Tab focus alone, a mouse click does not take the focus away from
// where it was.
QToolButton *symbolButton(const QString &symbol, int points, const QColor &tint, const QString &description,
                          QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setToolTip(description);
    button->setAccessibleName(description);
    button->setFocusPolicy(Qt::TabFocus);
    FocusMark::attach(button);
    Symbols::apply(button, symbol, points, tint);
    return button;
}

void round(QWidget *w, qreal radius, const QColor &background, const QColor &border = {}, qreal borderWidth = 0)
{
    // A round button draws no square frame of the style's own under the pointer or when pressed.
    if (qobject_cast<QToolButton *>(w))
        w->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
    Layer *layer = Layer::ensure(w);
    layer->setCornerRadius(radius);
    layer->setBackgroundColor(background);
    // The default border is an invalid QColor, so a caller that passes none leaves the layer's
    // border settings untouched.
    if (border.isValid()) {
        layer->setBorderColor(border);
        layer->setBorderWidth(borderWidth);
    }
}

// A thin scroller without arrows that stays out of the content's way.
void slimScrollBars(QAbstractScrollArea *area)
{
    area->verticalScrollBar()->setStyleSheet(QStringLiteral(
        "QScrollBar:vertical { width: 8px; background: transparent; margin: 0; }"
        "QScrollBar::handle:vertical { background: rgba(0, 0, 0, 60); border-radius: 4px; min-height: 24px; }"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
        "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }"));
}

// Moves each channel the given fraction of its remaining way to 1: a channel of 0.2 with fraction
// 0.82 becomes 0.2 + 0.8 * 0.82 = 0.856. The result is opaque whatever the input's alpha, and an
// invalid colour stays invalid.
QColor blendTowardsWhite(const QColor &c, double fraction)
{
    if (!c.isValid())
        return QColor();
    return QColor::fromRgbF(float(c.redF() + (1 - c.redF()) * fraction), float(c.greenF() + (1 - c.greenF()) * fraction),
                            float(c.blueF() + (1 - c.blueF()) * fraction));
}

// Spaces and tabs at both ends.
QString trimBlanks(const QString &s)
{
    // `a` and `b` bound a half-open range. The second loop stops at `a`, so a string of blanks
    // alone ends as an empty range. Unlike trimmed(), this leaves line breaks and other white
    // space in place.
    qsizetype a = 0, b = s.size();
    while (a < b && (s.at(a) == u' ' || s.at(a) == u'\t'))
        ++a;
    while (b > a && (s.at(b - 1) == u' ' || s.at(b - 1) == u'\t'))
        --b;
    return s.mid(a, b - a);
}

// A note's row: the header, and the body box below it while expanded.
int noteRowHeight(const VoiceNote &note, int width, bool isExpanded)
{
    // The 16 is the gap around the body box: createNoteRow puts the box 4 below the header, which
    // leaves 12 under it. A body of 60 gives 52 + 60 + 16 = 128, with the box from 56 to 116. The
    // width must be the one the row is built with, since wrapping decides the body's height.
    return isExpanded ? headerHeight + NotesView::expandedBodyHeight(note.content, width) + 16 : headerHeight;
}

// Counts graphemes, so an emoji or accented letter made of several code units is not cut in half.
// A title of 55 stays whole; one of 56 or more becomes 55 plus the ellipsis, so the result never
// exceeds 56.
QString capped(const QString &title)
{
    if (GraphemeText::count(title) >= 56)
        return GraphemeText::prefix(title, 55) + QStringLiteral("…");
    return title;
}

} // namespace

// Builds the fixed widgets once; only the list's contents are remade later. The pending notes are
// asked for here, while the service's notes arrive through refreshNotes.
NotesView::NotesView(QWidget *sheetParent, QWidget *parent)
    : QWidget(parent), noteAudioRecorder(std::make_unique<AudioRecorder>()), m_sheetParent(sheetParent)
{
    setObjectName(QStringLiteral("notesContentView"));

    titleLabel = plainLabel(QStringLiteral("For quick thoughts you want to come back to"), DesignTypography::pageTitle(),
                            DesignColors::textDark(), this);
    titleLabel->setWordWrap(true);

    recordCard = new QWidget(this);
    recordCard->setObjectName(QStringLiteral("noteRecordCard"));
    round(recordCard, 16, Qt::white);
    DesignColors::applyShadow(recordCard, {Qt::black, 0.08, 8, QPointF(0, 2)});
    auto *cardText = plainLabel(QStringLiteral("Take a quick note with your voice"), DesignTypography::systemFont(15),
                                DesignColors::textMuted(), recordCard);
    cardText->setObjectName(QStringLiteral("noteCardText"));

    const QColor primary = DesignColors::primary();
    QColor micBackground = blendTowardsWhite(primary, 0.82);
    if (!micBackground.isValid()) {
        micBackground = primary;
        micBackground.setAlphaF(0.15f);
    }
    noteRecordButton = symbolButton(QStringLiteral("mic.fill"), 20, primary, QStringLiteral("Record"), recordCard);
    noteRecordButton->setObjectName(QStringLiteral("noteRecordButton"));
    round(noteRecordButton, 25, micBackground);
    connect(noteRecordButton, &QAbstractButton::clicked, this, [this] { noteRecordButtonClicked(); });

    // Shares the mic button's place and click handler. startNoteRecording and endRecordingLook
    // swap which of the two is visible, and the handler decides by `isRecordingNote`, not by which
    // button was pressed.
    noteRecordingIndicator = symbolButton(QStringLiteral("stop.fill"), 18, Qt::white, QStringLiteral("Stop"), recordCard);
    noteRecordingIndicator->setObjectName(QStringLiteral("noteRecordingIndicator"));
    round(noteRecordingIndicator, 25, DesignColors::red());
    noteRecordingIndicator->hide();
    connect(noteRecordingIndicator, &QAbstractButton::clicked, this, [this] { noteRecordButtonClicked(); });

    recentsLabel = plainLabel(QStringLiteral("RECENTS"), DesignTypography::systemFont(12, QFont::DemiBold),
                              DesignColors::textMuted(), this);

    loadFailureNotice = new LoadFailureNotice(this);
    loadFailureNotice->hide();
    connect(loadFailureNotice, &LoadFailureNotice::retryRequested, this, [this] { refreshNotes(); });

    notesScrollView = new QScrollArea(this);
    notesScrollView->setObjectName(QStringLiteral("notesScrollView"));
    AccessibleControls::scrollsItsControls(notesScrollView);
    notesScrollView->setFrameShape(QFrame::NoFrame);
    notesScrollView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    notesScrollView->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The container's size is set by hand: fitListToView gives its width and rebuildNow its
    // height. A resizable widget would have the scroll area override both.
    notesScrollView->setWidgetResizable(false);
    notesScrollView->viewport()->setAutoFillBackground(false);
    slimScrollBars(notesScrollView);
    // Made without a parent because setWidget hands its ownership to the scroll area.
    notesContainer = new FlippedView;
    notesContainer->setObjectName(QStringLiteral("notesContainer"));
    notesContainer->resize(520, 385);
    notesScrollView->setWidget(notesContainer);
    // The viewport changes size without the page doing so when the scroll bar comes or goes, so
    // its resize events are watched as well as the page's own.
    notesScrollView->viewport()->installEventFilter(this);
    // Scrolling is what brings further rows into being; without this connection the list would be
    // blank beyond the rows made at the last rebuild or layout.
    connect(notesScrollView->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { showRowsInView(); });
    // No background: the page shows through the list (setWidget turns filling on).
    notesContainer->setAutoFillBackground(false);
    notesScrollView->viewport()->setAutoFillBackground(false);

    resize(900, 700);
    // A hidden widget gets its resize event only when it is about to be shown, so the first layout
    // is asked for directly.
    layoutPage();

    PendingNotesStore::shared().load([self = QPointer<NotesView>(this)](const QList<PendingNote> &stored) {
        if (!self)
            return;
        // Notes kept while the file was being read come first.
        self->pendingNotes.append(stored);
        // Lifts the block in keepPending, and must come before the call below, which would
        // otherwise write nothing.
        self->m_pendingLoaded = true;
        // A larger list means that notes were added while the file was being read and that their
        // saves were held back. With one new note and two stored ones, 3 differs from 2 and the
        // merged list is written; with nothing new there is no write.
        if (self->pendingNotes.size() != stored.size())
            self->keepPending();
        self->updateNotesView();
    });
}

NotesView::~NotesView()
{
    // A take that is running or still starting is ended with the view. The empty callback means
    // that its audio is dropped and no note is made from it.
    if (noteAudioRecorder && (noteAudioRecorder->isRecording() || noteAudioRecorder->isStarting()))
        noteAudioRecorder->stopRecordingWithPCM({});
}

void NotesView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutPage();
}

void NotesView::layoutPage()
{
    const int wc = width();
    const int hc = height();
    // The column leaves 48 on each side, is capped at 900 and never goes below 520. A page 900
    // wide gives w = 804 and x = 48; one 1200 wide gives w = 900 and x = 150; below 568 the width
    // stays 520 and x comes to rest at 24.
    const int w = std::max(520, std::min(wc - 96, 900));
    const int x = std::max((wc - w) / 2, 24);
    // A title too wide for one line wraps, and what is below moves down by the extra lines.
    const int titleHeight = std::max(36, titleLabel->heightForWidth(w));
    // 36 is the height of a one-line title, which the fixed positions below assume. A title 72
    // high gives extra = 36 and moves the card from 92 to 128.
    const int extra = titleHeight - 36;
    titleLabel->setGeometry(x, 40, w, titleHeight);
    recordCard->setGeometry(x, 92 + extra, w, 80);
    if (auto *text = recordCard->findChild<QLabel *>(QStringLiteral("noteCardText")))
        text->setGeometry(20, 28, w - 80, 24);
    noteRecordButton->setGeometry(w - 55, 15, 50, 50);
    noteRecordingIndicator->setGeometry(w - 55, 15, 50, 50);
    recentsLabel->setGeometry(40, 189 + extra, 200, 18);
    // A failed load's notice takes the top of the list's room.
    int noticeRoom = 0;
    if (!m_loadFailure.isEmpty()) {
        // The notice's height depends on its text, so rebuildNow sets the text before it calls
        // this method. The added 8 is the gap between the notice and the list.
        const int noticeHeight = loadFailureNotice->heightForWidth(w);
        loadFailureNotice->setGeometry(x, 217 + extra, w, noticeHeight);
        noticeRoom = noticeHeight + 8;
    }
    loadFailureNotice->setVisible(!m_loadFailure.isEmpty());
    // 237 is the list's normal top of 217 plus the 20 left free at the bottom. A page 700 high
    // with a one-line title and no notice gives a height of 463 and so a top of 217. The list
    // hangs from the bottom edge, and its height does not fall below 200.
    const int listHeight = std::max(hc - 237 - extra - noticeRoom, 200);
    notesScrollView->setGeometry(x, hc - 20 - listHeight, w, listHeight);
    fitListToView();
}

// Keeps the container as wide as the room beside the scroll bar. It is called whenever the page,
// the viewport or the list's height changes, and does no rebuild when the width already fits,
// which is what ends the round of rebuild, fit and rebuild.
void NotesView::fitListToView()
{
    if (!notesContainer || !notesScrollView)
        return;
    // Worked out rather than read: a hidden view's viewport keeps its old size until it is shown.
    const QSize room = notesScrollView->maximumViewportSize();
    // maximumViewportSize is the room with no scroll bars, so the bar's width is taken off only
    // when the content is taller than that room and the bar will appear.
    const bool barShows = notesContainer->height() > room.height();
    const int w = room.width() - (barShows ? notesScrollView->verticalScrollBar()->sizeHint().width() : 0);
    if (notesContainer->width() != w) {
        notesContainer->resize(w, notesContainer->height());
        // Row heights depend on how the text wraps, so a new width makes the known frames stale.
        // The rebuild is queued, not run here, because rebuildNow itself calls this method while
        // it is at work.
        updateNotesView();
    } else {
        showRowsInView(); // a taller list may reach more rows
    }
}

bool NotesView::eventFilter(QObject *watched, QEvent *event)
{
    if (notesScrollView && watched == notesScrollView->viewport() && event->type() == QEvent::Resize)
        fitListToView();
    // The event is only observed: it goes on to the base class, so the viewport still handles its
    // own resize.
    return QWidget::eventFilter(watched, event);
}

// ---- recording ----

void NotesView::noteRecordButtonClicked()
{
    // The flag changes at the click and not when the recorder answers, so a second click while the
    // recorder is still starting counts as a stop.
    if (isRecordingNote)
        stopNoteRecording();
    else
        startNoteRecording();
}

// Switches the look at once and asks the recorder afterwards. If the start fails,
// noteRecordingStartAnswered puts the look back.
void NotesView::startNoteRecording()
{
    isRecordingNote = true;
    noteRecordButton->hide();
    noteRecordingIndicator->show();
    Layer *layer = Layer::ensure(noteRecordingIndicator);
    auto *pulse = new QVariantAnimation(noteRecordingIndicator);
    pulse->setObjectName(QStringLiteral("pulse"));
    pulse->setStartValue(1.0);
    pulse->setKeyValueAt(0.5, 1.15);
    pulse->setEndValue(1.0);
    pulse->setDuration(1000); // 0.5 s out, 0.5 s back
    pulse->setLoopCount(-1);
    // The layer is the connection's context, so the lambda is no longer called once the layer is
    // destroyed.
    connect(pulse, &QVariantAnimation::valueChanged, layer, [layer](const QVariant &v) { layer->setScale(v.toReal()); });
    // The pulse loops without end and deletes itself when stopped, so the stop in endRecordingLook
    // also frees it.
    pulse->start(QAbstractAnimation::DeleteWhenStopped);
    m_pulse = pulse;

    // The recorder answers on the main queue; the indicator shows meanwhile.
    const quint64 attempt = ++m_noteAttempt;
    // Goes up for each request to the recorder, start or stop, and down again in the matching
    // answer handler. A handler that returned before its decrement would leave the count too high
    // for good.
    ++m_recorderAnswersPending;
    noteAudioRecorder->startRecording([self = QPointer<NotesView>(this), attempt](const std::optional<ServiceError> &error) {
        if (self)
            self->noteRecordingStartAnswered(attempt, error);
    });
}

// Handles the recorder's answer to one start, which may come after the user has stopped or even
// started again. The attempt number tells which start it belongs to.
void NotesView::noteRecordingStartAnswered(quint64 attempt, const std::optional<ServiceError> &error)
{
    --m_recorderAnswersPending;
    if (!error) {
        printLine(QStringLiteral("🎙️ Note recording started"));
        return;
    }
    printLine("❌ Failed to start note recording: " + error->description);
    // Remembered before the early return below, because the stop of this same attempt may still be
    // unanswered, and noteRecordingStopped needs to know that its missing audio has already been
    // accounted for.
    m_failedNoteAttempt = attempt;
    // Stopped meanwhile: the stop already put the button back.
    if (attempt != m_noteAttempt || !isRecordingNote)
        return;
    endRecordingLook();
}

// Undoes what startNoteRecording changed on screen. Both a normal stop and a failed start end
// here, and neither waits for further answers from the recorder.
void NotesView::endRecordingLook()
{
    isRecordingNote = false;
    noteRecordButton->show();
    noteRecordingIndicator->hide();
    if (m_pulse)
        m_pulse->stop();
    // The pulse can be stopped at any size up to 1.15, so the scale is set back by hand for the
    // next take.
    if (Layer *layer = Layer::of(noteRecordingIndicator))
        layer->setScale(1.0);
}

void NotesView::stopNoteRecording()
{
    endRecordingLook();
    // The stop carries the number of its own start and does not draw a new one. That lets
    // noteRecordingStopped match it against a start that failed.
    const quint64 attempt = m_noteAttempt;
    ++m_recorderAnswersPending;
    noteAudioRecorder->stopRecordingWithPCM([self = QPointer<NotesView>(this), attempt](const AudioRecorder::StopResult &r) {
        if (self)
            self->noteRecordingStopped(attempt, r.pcmData);
    });
}

// Turns the recorded bytes into a note, or explains why there are none. Empty audio from an
// attempt whose start failed is passed over in silence; empty audio from a take that did start
// brings up the alert.
void NotesView::noteRecordingStopped(quint64 attempt, const QByteArray &pcm)
{
    --m_recorderAnswersPending;
    // A start that failed has said so; its stop has nothing to add.
    if (attempt == m_failedNoteAttempt && pcm.isEmpty())
        return;
    if (pcm.isEmpty()) {
        printLine(QStringLiteral("❌ No audio recorded for note"));
        warn(QStringLiteral("No Audio Recorded"), QStringLiteral("Please try again and speak into the microphone."));
        return;
    }
    printLine("🎙️ Note recording stopped, creating note from PCM: " + QString::number(pcm.size()) + " bytes");
    // This goes through the main queue, as the answer below does, so "on" is queued ahead of the
    // "off" in noteCreated even if the service answers at once. Reversed, the mic button would
    // stay disabled.
    Dispatch::main([self = QPointer<NotesView>(this)] {
        if (self)
            self->setProcessing(true);
    });
    NotesService::shared().createNoteFromPCM(
        pcm, [self = QPointer<NotesView>(this)](const NotesService::NoteOutcome &outcome,
                                                const std::optional<PendingNote> &unsaved) {
            // The outcome and the unsaved note are captured by value, because the callback's
            // references need not outlive the call, while this lambda runs later.
            Dispatch::main([self, outcome, unsaved] {
                if (self)
                    self->noteCreated(outcome, unsaved);
            });
        });
}

// Blocks a new recording while the last one is being turned into a note. Only the background's
// alpha is changed; blendTowardsWhite yields an opaque colour, so an alpha of 1 brings back the
// normal look.
void NotesView::setProcessing(bool on)
{
    noteRecordButton->setEnabled(!on);
    if (Layer *layer = Layer::of(noteRecordButton)) {
        QColor c = layer->backgroundColor();
        c.setAlphaF(on ? 0.5f : 1.0f);
        layer->setBackgroundColor(c);
    }
    noteRecordButton->setProperty("alphaValue", on ? 0.5 : 1.0);
}

// Ends the processing state first, so the mic button works again on success and failure alike. A
// failure that hands back an unsaved note puts it at the front of the pending list, stores that
// list and shows the row before the alert comes up.
void NotesView::noteCreated(const NotesService::NoteOutcome &outcome, const std::optional<PendingNote> &unsaved)
{
    setProcessing(false);
    if (const auto *note = std::get_if<VoiceNote>(&outcome)) {
        printLine("✅ Note created successfully: " + note->id);
        notePersisted(*note);
        return;
    }
    const ServiceError &error = std::get<ServiceError>(outcome);
    printLine("❌ Failed to create note: " + error.description);
    if (unsaved) {
        pendingNotes.prepend(*unsaved);
        keepPending();
        updateNotesView();
    }
    // The added sentence about Retry is meant for recordings that have no words yet. An unsaved
    // note that already has its text gets the plain error.
    const bool recordingKept = unsaved && unsaved->awaitsTranscription();
    warn(QStringLiteral("Failed to Create Note"),
         recordingKept ? error.description
                 + QStringLiteral("\n\nYour recording is kept in your notes: press Retry when the speech service runs again.")
                       : error.description);
}

// The common end of a newly created note and a successful retry. The note goes to the top whatever
// its creation date; the next refreshNotes replaces the list with a sorted one. Edits do not pass
// through here, so they do not raise the total.
void NotesView::notePersisted(const VoiceNote &note)
{
    notes.prepend(note);
    updateNotesView();
    VoiceProfileService::shared().clearCache();
    UsageCounters::increment(UsageCounters::totalNotesKey);
}

void NotesView::keepPending()
{
    // Until the stored notes have been read, `pendingNotes` holds only this session's additions,
    // and saving it would lose the stored ones. The constructor's load callback makes up for a
    // save held back here.
    if (m_pendingLoaded)
        PendingNotesStore::shared().save(pendingNotes);
}

// Sends one pending note to the service again. The id stays in `m_retrying` until the answer,
// which both turns away a second attempt and makes createPendingRow draw the button as busy.
void NotesView::retryPendingNote(const QString &localId)
{
    const auto it = std::find_if(pendingNotes.cbegin(), pendingNotes.cend(),
                                 [&](const PendingNote &p) { return p.localId == localId; });
    if (it == pendingNotes.cend() || m_retrying.contains(localId))
        return;
    m_retrying.insert(localId);
    updateNotesView();
    NotesService::shared().retrySave(*it, [self = QPointer<NotesView>(this), localId](const NotesService::NoteOutcome &o,
                                                                                 const std::optional<PendingNote> &unsaved) {
        Dispatch::main([self, localId, o, unsaved] {
            if (!self)
                return;
            // Taken out before either outcome is handled, so the rebuild that follows offers Retry
            // again if the note is still pending.
            self->m_retrying.remove(localId);
            if (const auto *note = std::get_if<VoiceNote>(&o)) {
                printLine("✅ Note created successfully: " + note->id);
                // The note is looked up again by id, since the list may have grown or shrunk while
                // the service was at work and the earlier iterator may no longer hold.
                self->pendingNotes.removeIf([&](const PendingNote &p) { return p.localId == localId; });
                self->keepPending();
                self->notePersisted(*note);
                return;
            }
            // A recording transcribed meanwhile is kept with its words from now on.
            if (unsaved) {
                // Replaced in place, so the row keeps its position, and stored, so the next retry
                // can start from the text instead of transcribing again.
                for (PendingNote &p : self->pendingNotes)
                    if (p.localId == localId)
                        p = *unsaved;
                self->keepPending();
            }
            self->updateNotesView();
            warn(QStringLiteral("Failed to Create Note"), std::get<ServiceError>(o).description);
        });
    });
}

void NotesView::copyPendingNote(const QString &localId)
{
    // The text is looked up at the click, so a retry that has since added the words is taken into
    // account. An id that is no longer pending copies nothing.
    for (const PendingNote &p : std::as_const(pendingNotes)) {
        if (p.localId == localId) {
            Clipboard::copy(p.content);
            return;
        }
    }
}

// ---- list ----

QList<VoiceNote> NotesView::sortedNewestFirst(const QList<VoiceNote> &notes, const QDateTime &now)
{
    // Keys first: the clock is read once, never inside the comparison.
    QList<QPair<qint64, int>> keys;
    keys.reserve(notes.size());
    const qint64 nowMs = now.toMSecsSinceEpoch();
    for (int i = 0; i < notes.size(); ++i) {
        const std::optional<QDateTime> d = notes.at(i).createdDate();
        // A note without a readable date counts as made now and so sorts above those with past
        // dates. With dates 100, none and 300 and a clock of 500, the keys are 100, 500 and 300,
        // and the order becomes second, third, first.
        keys.append({d ? d->toMSecsSinceEpoch() : nowMs, i});
    }
    // The sort is stable, so notes with equal keys, including several without a date, keep the
    // order they came in.
    std::stable_sort(keys.begin(), keys.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    QList<VoiceNote> out;
    out.reserve(notes.size());
    for (const auto &k : keys)
        out.append(notes.at(k.second));
    return out;
}

void NotesView::refreshNotes()
{
    // `m_listLoads` counts the fetches under way. A rebuild at this point serves only to show the
    // loading text, so it is asked for when the first fetch starts and nothing has been answered
    // yet; later refreshes keep the present rows on screen.
    if (m_listLoads++ == 0 && !m_listAnswered)
        updateNotesView();
    NotesService::shared().fetchNotes(NotesService::ReportingListCompletion(
        [self = QPointer<NotesView>(this)](const QList<VoiceNote> &list, const QString &failure) {
            if (!self)
                return;
            --self->m_listLoads;
            // Set on failure too: from then on the list is described by its notes or by the
            // failure notice, and no longer as loading.
            self->m_listAnswered = true;
            // The list is taken over even when a failure comes with it; rebuildNow then words the
            // notice by whether there are notes to show. An empty failure text clears an earlier
            // notice. With overlapping fetches the last answer stands.
            self->notes = sortedNewestFirst(list, Scheduler::shared().now());
            self->m_loadFailure = failure;
            if (!failure.isEmpty())
                printLine("⚠️ Notes list not refreshed: " + failure);
            if (self->onNotesLoaded)
                self->onNotesLoaded(self->notes);
            self->updateNotesView();
        }));
}

// Puts the rebuild off to a later turn of the main queue, so that a button's click handler can ask
// for it without losing its own row in the middle of the click. Each call queues a rebuild of its
// own.
void NotesView::updateNotesView()
{
    Dispatch::main([self = QPointer<NotesView>(this)] {
        if (self)
            self->rebuildNow();
    });
}

// Throws away the container's children and works the list out anew. The order matters: note the
// focus, remove the old rows, copy the data, lay out the page, work out the frames, then make the
// rows in reach and the one that had the focus.
void NotesView::rebuildNow()
{
    if (!notesContainer)
        return;
    ++m_rebuilds;
    // The row holding the focus is made again wherever the list stands, so that the focus stays
    // on it instead of going to a row in view.
    QString focusedRow;
    // Climbs from the focused widget towards the container and takes the id of the row that is the
    // container's direct child. If the focus lies elsewhere on the page, the climb runs out at the
    // top and no row is remembered.
    for (QWidget *w = window()->focusWidget(); w && w != notesContainer; w = w->parentWidget()) {
        if (w->parentWidget() == notesContainer && qobject_cast<NoteRowView *>(w))
            focusedRow = static_cast<NoteRowView *>(w)->noteId;
    }
    // Has to be made while the old rows still exist, and lives to the end of the method, by which
    // time the focused row has been made again.
    const FocusKeeper keeper(notesContainer);
    // Deleting a row whose button is being pressed is not safe: rows go on the next turn.
    for (QWidget *child : notesContainer->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        child->hide();
        // Taking the parent away removes the row from the container at once, so lookups by name
        // and the next rebuild do not meet widgets that are only waiting to be deleted.
        child->setParent(nullptr);
        child->deleteLater();
    }
    // The slots hold pointers to the rows just removed, and layoutPage below can reach
    // showRowsInView, which walks them. They must be empty by then.
    m_slots.clear();
    // The slots store indexes, and rows are made from them later, while scrolling. `notes` and
    // `pendingNotes` may change before the next rebuild, so the indexes point into these copies;
    // after a prepend they would otherwise pick the wrong note.
    m_listedNotes = notes;
    m_listedPending = pendingNotes;
    const int w = notesContainer->width() - 20;
    // Kept for rows made later: they must have the width for which the heights were worked out.
    // The 20 is a margin of 10 on each side.
    m_rowWidth = w;
    if (!m_loadFailure.isEmpty()) {
        loadFailureNotice->showFailure(notes.isEmpty()
                                           ? LoadFailureNotice::failedText(QStringLiteral("notes"), m_loadFailure)
                                           : LoadFailureNotice::staleText(QStringLiteral("notes"), m_loadFailure));
    }
    layoutPage();
    // Only an answer that lists no notes is an empty list; a failed load says so in its notice.
    if (notes.isEmpty() && pendingNotes.isEmpty() && !m_loadFailure.isEmpty()) {
        notesContainer->resize(notesContainer->width(), 100);
        return;
    }
    // The empty cases are tried in order: failure, loading, then the hint. Loading needs a fetch
    // under way and no answer yet, so before the first fetch the hint is shown. All of them return
    // with no slots, which makes showRowsInView do nothing.
    if (notes.isEmpty() && pendingNotes.isEmpty() && !m_listAnswered && m_listLoads > 0) {
        auto *loading = plainLabel(QStringLiteral("Loading your notes…"), DesignTypography::systemFont(13),
                                   DesignColors::textMuted(), notesContainer);
        loading->setObjectName(QStringLiteral("notesLoading"));
        loading->setGeometry(10, 0, w, 18);
        loading->show();
        notesContainer->resize(notesContainer->width(), 100);
        return;
    }
    if (notes.isEmpty() && pendingNotes.isEmpty()) {
        auto *hint = plainLabel(QStringLiteral("Tap the mic button above to create your first note"),
                                DesignTypography::systemFont(13), DesignColors::textMuted(), notesContainer);
        hint->setObjectName(QStringLiteral("notesEmptyHint"));
        hint->setGeometry(10, 0, w, 18);
        auto *empty = plainLabel(QStringLiteral("Your thoughts live here 🧠"), DesignTypography::systemFont(15, QFont::Medium),
                                 DesignColors::textMuted(), notesContainer);
        empty->setObjectName(QStringLiteral("notesEmptyTitle"));
        empty->setGeometry(10, 20, w, 24);
        hint->show();
        empty->show();
        notesContainer->resize(notesContainer->width(), 100);
        return;
    }
    // Every row's frame is known up front; the rows themselves are made as they come into reach.
    int y = 10;
    m_slots.reserve(size_t(pendingNotes.size() + notes.size()));
    for (int i = 0; i < pendingNotes.size(); ++i) {
        // A slot holds top, height, index in the pending list, index in the notes, and the widget
        // once made; the index that does not apply is -1. Two pending rows start at 10 and 70, and
        // the first note follows at 130.
        m_slots.push_back({y, headerHeight, i, -1, nullptr});
        y += headerHeight + 8;
    }
    for (int i = 0; i < notes.size(); ++i) {
        const VoiceNote &note = notes.at(i);
        const int h = noteRowHeight(note, w, expandedNoteIds.contains(note.id));
        m_slots.push_back({y, h, -1, i, nullptr});
        y += h + 8;
    }
    // `y` already includes the gap of 8 after the last row. The floor of 385 applies to short
    // lists: a single pending row ends with y = 70 and still gives 385.
    notesContainer->resize(notesContainer->width(), std::max(y + 20, 385));
    // If the width still fits, this also makes the rows in reach. If the scroll bar changes the
    // width, it queues another rebuild instead, and this one's frames are soon replaced.
    fitListToView(); // the new height may bring or take the scroll bar
    for (RowSlot &slot : m_slots) {
        const QString id = slot.pending >= 0 ? m_listedPending.at(slot.pending).localId : m_listedNotes.at(slot.note).id;
        if (!focusedRow.isEmpty() && id == focusedRow) {
            // The row is often there already; this covers one scrolled beyond the reach of
            // showRowsInView.
            if (!slot.row)
                makeRow(slot);
            break;
        }
    }
}

// Turns a slot into a widget. The slot must not have one yet, or the earlier row would stay in the
// container with nothing pointing to it.
void NotesView::makeRow(RowSlot &slot)
{
    NoteRowView *row = slot.pending >= 0 ? createPendingRow(m_listedPending.at(slot.pending), m_rowWidth)
                                         : createNoteRow(m_listedNotes.at(slot.note), m_rowWidth,
                                                         expandedNoteIds.contains(m_listedNotes.at(slot.note).id));
    row->move(10, slot.y);
    // A child added to a parent that is already visible stays hidden until it is shown.
    row->show();
    slot.row = row;
}

// Makes the missing rows within one view's height above and below what is visible. Rows made once
// stay until the next rebuild, so scrolling back costs nothing.
void NotesView::showRowsInView()
{
    if (!notesContainer || !notesScrollView || m_slots.empty())
        return;
    // The scroll view's own height stands for its viewport, which has no size before it is shown.
    const int view = std::max(notesScrollView->height(), 1);
    const int top = notesScrollView->verticalScrollBar()->value();
    // With a view of 400 scrolled to 1000, rows touching the span from 600 to 1800 are made.
    const int from = top - view;
    const int to = top + 2 * view;
    // The slots are laid out from top to bottom, so their lower edges rise and a binary search
    // finds the first one reaching into the span. Adding slots out of order would break this.
    auto it = std::lower_bound(m_slots.begin(), m_slots.end(), from,
                               [](const RowSlot &slot, int edge) { return slot.y + slot.height < edge; });
    bool made = false;
    for (; it != m_slots.end() && it->y <= to; ++it) {
        if (it->row)
            continue;
        makeRow(*it);
        made = true;
    }
    // Rows made as they come into reach take their place in Tab's order.
    if (made)
        FocusKeeper::placeInTabOrder(notesContainer);
}

int NotesView::expandedBodyHeight(const QString &content, int width)
{
    const QFontMetrics metrics(DesignTypography::systemFont(14));
    // 48 is what the box and text lose in width: 24 for the box, 16 for the editor's inset, and 8
    // for the document margin of 4 on both sides. These must change together with createNoteRow.
    // The rectangle's great height leaves the text room to wrap in full.
    const int h = metrics.boundingRect(QRect(0, 0, std::max(1, width - 48), 1 << 24), Qt::TextWordWrap, content).height();
    // Text 17 high gives the minimum of 60, text 100 high gives 120, and text 500 high stops at
    // 300, where the editor scrolls.
    return std::min(300, std::max(h + 20, 60));
}

// Builds one saved note's row at the size its slot was given. The body box exists only while the
// note is expanded, so opening or closing a note takes a rebuild.
NoteRowView *NotesView::createNoteRow(const VoiceNote &note, int w, bool isExpanded)
{
    const int b = isExpanded ? expandedBodyHeight(note.content, w) : 0;
    auto *row = new NoteRowView(notesContainer);
    // This id is how rebuildNow finds the focused row again and how toggleNoteExpansion learns
    // which note was clicked.
    row->noteId = note.id;
    row->setObjectName(note.id);
    row->setProperty("noteId", note.id);
    row->resize(w, noteRowHeight(note, w, isExpanded));
    round(row, 10, Qt::white, DesignColors::stroke(), 1);

    auto *header = new QWidget(row);
    header->setGeometry(0, 0, w, headerHeight);
    auto *age = plainLabel(note.relativeTimeString(), DesignTypography::systemFont(11), DesignColors::textMuted(), header);
    age->setObjectName(QStringLiteral("noteAge"));
    age->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Left of the edit button, on the title's line, so it covers neither.
    age->setGeometry(w - 184, 19, 100, 14);
    auto *title = new ElidingLabel(header);
    title->setObjectName(QStringLiteral("noteTitle"));
    title->setTextFormat(Qt::PlainText);
    title->setFont(DesignTypography::systemFont(15, QFont::Medium));
    QPalette p = title->palette();
    p.setColor(QPalette::WindowText, DesignColors::textDark());
    title->setPalette(p);
    title->setElideMode(Qt::ElideRight);
    // Ends 8 short of the age label. For w = 784 the title runs from 16 to 592, the age from 600
    // to 700, Edit from 708 and Expand from 740. The floor of 0 keeps the width from going
    // negative in a narrow row.
    title->setGeometry(16, 15, std::max(0, w - 208), 22);
    title->setText(extractMeaningfulTitle(note.content));

    // Made in the order they read, which is Tab's: Edit, then Expand right of it.
    auto *pencil = symbolButton(QStringLiteral("pencil"), 12, DesignColors::textMuted(), QStringLiteral("Edit"), header);
    pencil->setObjectName(QStringLiteral("noteEditButton"));
    pencil->setGeometry(w - 76, 12, 28, 28);
    round(pencil, 14, Qt::transparent);
    pencil->setProperty("noteId", note.id);
    connect(pencil, &QAbstractButton::clicked, this, [this, pencil] { editNoteClicked(pencil); });

    const QColor primary = DesignColors::primary();
    auto *expand = symbolButton(isExpanded ? QStringLiteral("chevron.up") : QStringLiteral("chevron.down"), 12,
                                isExpanded ? primary : DesignColors::textMuted(), QStringLiteral("Expand"), header);
    expand->setObjectName(QStringLiteral("noteExpandButton"));
    expand->setGeometry(w - 44, 12, 28, 28);
    QColor tintBackground = primary;
    tintBackground.setAlphaF(0.1f);
    round(expand, 14, isExpanded ? tintBackground : QColor(Qt::transparent));
    expand->setProperty("noteId", note.id);
    connect(expand, &QAbstractButton::clicked, this, [this, expand] { toggleNoteExpansion(expand); });
    row->expandButton = expand;

    if (isExpanded) {
        auto *box = new QWidget(row);
        box->setObjectName(QStringLiteral("noteBodyBox"));
        box->setGeometry(12, headerHeight + 4, w - 24, b);
        round(box, 8, QColor::fromRgbF(0.98f, 0.98f, 0.98f), QColor::fromRgbF(0.92f, 0.92f, 0.92f), 1);
        DesignColors::applyShadow(box, {Qt::black, 0.04, 3, QPointF(0, 1)});
        auto *text = new QPlainTextEdit(box);
        text->setObjectName(QStringLiteral("noteBody"));
        text->setGeometry(8, 8, w - 40, b - 16);
        text->setReadOnly(true);
        // Comes after setReadOnly, which sets the interaction flags itself and would undo this
        // choice; it adds selecting with the keyboard.
        text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        text->setFrameShape(QFrame::NoFrame);
        text->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        text->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        text->setFont(DesignTypography::systemFont(14));
        text->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; color: %1; }")
                                .arg(DesignColors::textDark().name()));
        text->document()->setDocumentMargin(4);
        slimScrollBars(text);
        text->setPlainText(note.content);
    }
    return row;
}

// Builds the row of a note that is not saved yet. It has no Expand or Edit button, so its height
// is that of the header alone.
NoteRowView *NotesView::createPendingRow(const PendingNote &note, int w)
{
    auto *row = new NoteRowView(notesContainer);
    row->noteId = note.localId;
    row->setObjectName(note.localId);
    row->setProperty("pendingId", note.localId);
    row->resize(w, headerHeight);
    // The look sits on a card inside the row, so the row's hover look cannot wash out the mark.
    auto *card = new QWidget(row);
    card->setObjectName(QStringLiteral("pendingCard"));
    card->setGeometry(0, 0, w, headerHeight);
    round(card, 10, QColor(0xFF, 0xF6, 0xF5), DesignColors::red(), 1);

    auto *mark = plainLabel(QStringLiteral("Not saved"), DesignTypography::systemFont(11, QFont::DemiBold), DesignColors::red(), card);
    mark->setObjectName(QStringLiteral("notSavedMark"));
    mark->setGeometry(16, 6, 120, 14);
    auto *title = new ElidingLabel(card);
    title->setObjectName(QStringLiteral("noteTitle"));
    title->setTextFormat(Qt::PlainText);
    title->setFont(DesignTypography::systemFont(15, QFont::Medium));
    QPalette p = title->palette();
    p.setColor(QPalette::WindowText, DesignColors::textDark());
    title->setPalette(p);
    title->setElideMode(Qt::ElideRight);
    title->setGeometry(16, 22, w - 200, 22);
    // A recording the speech service could not transcribe has no words yet.
    title->setText(note.awaitsTranscription() ? QStringLiteral("🎙️ Voice note, not transcribed yet")
                                              : extractMeaningfulTitle(note.content));

    // Read once, when the row is built. That is why retryPendingNote asks for a rebuild both when
    // a retry starts and when it ends.
    const bool busy = m_retrying.contains(note.localId);
    auto *retry = new QPushButton(!busy                           ? QStringLiteral("Retry")
                                  : note.awaitsTranscription() ? QStringLiteral("Transcribing…")
                                                               : QStringLiteral("Saving…"),
                                  card);
    retry->setObjectName(QStringLiteral("pendingRetryButton"));
    retry->setEnabled(!busy);
    retry->setGeometry(w - 164, 12, 72, 28);
    retry->setProperty("pendingId", note.localId);
    retry->setFont(DesignTypography::systemFont(12, QFont::DemiBold));
    retry->setCursor(Qt::PointingHandCursor);
    retry->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 8px; }"
                                        "QPushButton:disabled { background: %2; }")
                             .arg(DesignColors::primary().name(), DesignColors::textMuted().name()));
    // The id is captured by value: `note` refers into the listed copy, which the next rebuild
    // replaces.
    connect(retry, &QAbstractButton::clicked, this, [this, id = note.localId] { retryPendingNote(id); });
    auto *copy = new QPushButton(QStringLiteral("Copy"), card);
    copy->setObjectName(QStringLiteral("pendingCopyButton"));
    copy->setGeometry(w - 84, 12, 68, 28);
    copy->setProperty("pendingId", note.localId);
    copy->setFont(DesignTypography::systemFont(12, QFont::DemiBold));
    copy->setCursor(Qt::PointingHandCursor);
    copy->setStyleSheet(QStringLiteral("QPushButton { background: white; color: %1; border: 1px solid %2; border-radius: 8px; }")
                            .arg(DesignColors::textDark().name(), DesignColors::stroke().name()));
    connect(copy, &QAbstractButton::clicked, this, [this, id = note.localId] { copyPendingNote(id); });
    // Nothing to copy until the recording has its words.
    copy->setVisible(!note.awaitsTranscription());
    return row;
}

// Finds the clicked row by climbing from the button, then flips its id in `expandedNoteIds`. The
// set holds ids and not rows, so a note stays open across rebuilds and refreshes. Only opening
// scrolls; closing leaves the list where it is.
void NotesView::toggleNoteExpansion(QAbstractButton *button)
{
    QWidget *w = button;
    NoteRowView *row = nullptr;
    while (w) {
        if (auto *r = qobject_cast<NoteRowView *>(w); r && !r->noteId.isEmpty()) {
            row = r;
            break;
        }
        w = w->parentWidget();
    }
    if (!row)
        return;
    const QString id = row->noteId;
    if (expandedNoteIds.contains(id)) {
        expandedNoteIds.remove(id);
        updateNotesView();
        return;
    }
    expandedNoteIds.insert(id);
    updateNotesView();
    // After the queued rebuild has run.
    Scheduler::shared().after(0.1, [self = QPointer<NotesView>(this), id] {
        if (self)
            self->scrollToRow(id);
    });
}

// Works from the slots and not from widgets, so it also reaches a row that has not been made yet.
// An id that is no longer listed leaves the list where it is.
void NotesView::scrollToRow(const QString &noteId)
{
    if (!notesContainer || !notesScrollView)
        return;
    for (const RowSlot &slot : m_slots) {
        const QString id = slot.pending >= 0 ? m_listedPending.at(slot.pending).localId : m_listedNotes.at(slot.note).id;
        if (id != noteId)
            continue;
        const QRect r(10, slot.y, m_rowWidth, slot.height);
        // The row with 20 to spare above and below; the top wins when it does not fit.
        const int top = std::max(0, r.top() - 20);
        QScrollBar *bar = notesScrollView->verticalScrollBar();
        const int viewport = notesScrollView->viewport()->height();
        // bottom() is the last pixel inside the row, hence 21 for a gap of 20. A row at 600, 200
        // high, in a viewport of 400 scrolled to 300, moves the bar to min(580, 820 - 400) = 420.
        // At a height of 400 the second value would be 620, so 580 wins and the row's top stays
        // visible.
        if (top < bar->value())
            bar->setValue(top);
        else if (r.bottom() + 20 > bar->value() + viewport)
            bar->setValue(std::min(top, r.bottom() + 21 - viewport));
        return;
    }
}

// ---- editing ----

void NotesView::editNoteClicked(QAbstractButton *button)
{
    // The note is looked up by id in the current list and not in the copy behind the rows, so the
    // sheet opens with the latest text. If the note has gone, nothing opens.
    const QString id = button->property("noteId").toString();
    for (const VoiceNote &note : std::as_const(notes)) {
        if (note.id == id) {
            showEditNoteSheet(note);
            return;
        }
    }
}

void NotesView::showEditNoteSheet(const VoiceNote &note)
{
    // One sheet at a time: an earlier one is closed without saving before the next is made.
    if (activeEditNoteSheet) {
        activeEditNoteSheet->close();
        activeEditNoteSheet = nullptr;
    }
    auto *sheet = new QDialog(m_sheetParent ? m_sheetParent.data() : window());
    sheet->setObjectName(QStringLiteral("editNoteSheet"));
    // The sheet deletes itself when closed, which is why the code that uses it after an
    // asynchronous answer must hold it by QPointer.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowTitle(QStringLiteral("Edit Note"));
    sheet->setWindowModality(Qt::WindowModal);
    sheet->setFixedSize(560, 420);
    // The sheet carries its note's id; saveEditedNote reads it from here and not from the list,
    // which may have changed since.
    sheet->setProperty("noteId", note.id);
    sheet->setAutoFillBackground(true);
    QPalette palette = sheet->palette();
    palette.setColor(QPalette::Window, DesignColors::bgWhite());
    sheet->setPalette(palette);

    auto *heading = plainLabel(QStringLiteral("Edit note"), DesignTypography::systemFont(16, QFont::DemiBold),
                               DesignColors::textDark(), sheet);
    heading->setGeometry(20, 16, 400, 22);

    auto *editor = new QPlainTextEdit(sheet);
    editor->setObjectName(QStringLiteral("edit_note_scroll"));
    editor->setAccessibleName(QStringLiteral("Note text"));
    editor->setUndoRedoEnabled(true);
    editor->setFont(DesignTypography::systemFont(14));
    // The padding, not the document, keeps the text off the border: the box clips the line under
    // the whole ones, which scrolls.
    editor->document()->setDocumentMargin(0);
    // 2 * (1 + 8) stands for the border of 1 and the padding of 8 in the style sheet below, at top
    // and bottom. The two must be changed together.
    editor->setGeometry(20, 50, 520, DesignTypography::wholeLinesHeight(editor->font(), 2 * (1 + 8), 300));
    editor->setStyleSheet(QStringLiteral("QPlainTextEdit { background: white; color: %1; border: 1px solid %2;"
                                         " border-radius: 10px; padding: 8px; }")
                              .arg(DesignColors::textDark().name(), DesignColors::stroke().name()));
    editor->setPlainText(note.content);
    slimScrollBars(editor);

    auto *cancel = new QPushButton(QStringLiteral("Cancel"), sheet);
    cancel->setObjectName(QStringLiteral("editNoteCancel"));
    cancel->setGeometry(20, 366, 120, 34);
    cancel->setFont(DesignTypography::systemFont(13, QFont::DemiBold));
    cancel->setStyleSheet(QStringLiteral("QPushButton { background: white; color: %1; border: 1px solid %2;"
                                         " border-radius: 8px; }")
                              .arg(DesignColors::textDark().name(), DesignColors::stroke().name()));
    connect(cancel, &QAbstractButton::clicked, this, [this] { cancelEditNoteSheet(); });

    auto *save = new QPushButton(QStringLiteral("Save"), sheet);
    save->setObjectName(QStringLiteral("editNoteSave"));
    save->setGeometry(420, 366, 120, 34);
    save->setFont(DesignTypography::systemFont(13, QFont::DemiBold));
    // Push buttons in a QDialog are auto-default, so Enter could press one of them; Save has to be
    // pressed on purpose.
    save->setDefault(false);
    save->setAutoDefault(false);
    save->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 8px; }")
                            .arg(DesignColors::primary().name()));
    connect(save, &QAbstractButton::clicked, this, [this] { saveEditedNote(); });

    activeEditNoteSheet = sheet;
    connect(sheet, &QDialog::finished, this, [self = QPointer<NotesView>(this), sheet](int) {
        // The comparison keeps an older sheet's end from clearing the pointer to a newer one.
        if (self && self->activeEditNoteSheet == sheet)
            self->activeEditNoteSheet = nullptr;
    });
    // open() returns at once while the sheet stays up, so the outcome arrives through the
    // connections made above and not as a return value.
    sheet->open();
    editor->setFocus();
}

void NotesView::cancelEditNoteSheet()
{
    if (activeEditNoteSheet)
        activeEditNoteSheet->reject();
}

// Checks the sheet's text, sends it to the service and closes the sheet only on success. Empty
// text or a failed save leaves the sheet open with what was typed.
void NotesView::saveEditedNote()
{
    // Copied into a local QPointer because the user can close the sheet while the save is running;
    // the callback then finds it null and still updates the list.
    QPointer<QDialog> sheet = activeEditNoteSheet;
    if (!sheet)
        return;
    const QString noteId = sheet->property("noteId").toString();
    if (noteId.isEmpty())
        return;
    auto *editor = sheet->findChild<QPlainTextEdit *>(QStringLiteral("edit_note_scroll"), Qt::FindDirectChildrenOnly);
    if (!editor)
        return;
    const QString text = editor->toPlainText().trimmed();
    if (text.isEmpty()) {
        warn(QStringLiteral("Note is empty"), QStringLiteral("Please add some content before saving."));
        return;
    }
    // One save at a time: the button stays off until this one has answered.
    QPointer<QPushButton> save = sheet->findChild<QPushButton *>(QStringLiteral("editNoteSave"));
    if (save) {
        if (!save->isEnabled())
            return;
        save->setEnabled(false);
    }
    NotesService::shared().updateNote(
        noteId, text, std::nullopt, [self = QPointer<NotesView>(this), sheet, save](const NotesService::NoteOutcome &o) {
            // Comes before the test of `self` and applies to both outcomes, so a failed save can
            // be tried again.
            if (save)
                save->setEnabled(true);
            if (!self)
                return;
            if (const auto *note = std::get_if<VoiceNote>(&o)) {
                // The service's version replaces the old one in place, so an edit does not move
                // the note. If a refresh has dropped it meanwhile, nothing is replaced and the
                // sheet still closes.
                for (VoiceNote &n : self->notes) {
                    if (n.id == note->id) {
                        n = *note;
                        break;
                    }
                }
                self->updateNotesView();
                if (sheet)
                    sheet->accept();
                return;
            }
            warn(QStringLiteral("Failed to save note"), std::get<ServiceError>(o).description);
        });
}

// ---- title ----

QString NotesView::extractMeaningfulTitle(const QString &text)
{
    // Picks a title in steps: a heading among the first three lines, then a line opening with
    // bold, then the first line's first sentence, then that line itself, shortened. Each step
    // passes on candidates that are too short.
    static const QString untitled = QStringLiteral("Untitled Note");
    const QString whole = text.trimmed();
    if (whole.isEmpty())
        return untitled;
    QStringList lines;
    static const QRegularExpression lineBreak(QStringLiteral("\\r\\n|\\n|\\r|\\x{2028}|\\x{2029}"));
    static const QRegularExpression sentenceEnd(QStringLiteral("[.!?]"));
    // Lines of spaces and tabs are dropped here, so the "first three" below are the first three
    // with content, however many empty lines lie between.
    for (const QString &line : whole.split(lineBreak))
        if (!trimBlanks(line).isEmpty())
            lines << line;
    if (lines.isEmpty())
        return untitled;
    const int first = int(std::min<qsizetype>(3, lines.size()));
    for (int i = 0; i < first; ++i) {
        const QString t = trimBlanks(lines.at(i));
        if (!t.startsWith(u'#'))
            continue;
        qsizetype k = 0;
        // Takes off the whole run of marks and spaces: "## Plan" gives "Plan", which is long
        // enough. "# Q" leaves one character, so the search goes on with the next line.
        while (k < t.size() && (t.at(k) == u'#' || t.at(k) == u' '))
            ++k;
        const QString rest = trimBlanks(t.mid(k));
        if (GraphemeText::count(rest) >= 3)
            return capped(rest);
    }
    for (int i = 0; i < first; ++i) {
        const QString t = trimBlanks(lines.at(i));
        if (!t.startsWith(QStringLiteral("**")))
            continue;
        // Each pair of asterisks is removed, not just the opening one, and the rest of the line is
        // kept: "**Shopping** list" becomes "Shopping list".
        const QString rest = trimBlanks(QString(t).remove(QStringLiteral("**")));
        if (GraphemeText::count(rest) >= 3)
            return capped(rest);
    }
    // Marks are removed wherever they stand in the line: "- Buy *oat* milk. Then bread" becomes
    // "Buy oat milk. Then bread", and the sentence step below returns "Buy oat milk."
    QString c = trimBlanks(lines.first());
    c.remove(u'#');
    c.remove(u'*');
    c.remove(QStringLiteral("- "));
    c = trimBlanks(c);
    const qsizetype stop = c.indexOf(sentenceEnd);
    if (stop >= 0) {
        const QString s = c.left(stop + 1);
        const int n = GraphemeText::count(s);
        // The lower bound passes over stops such as the one in "No. 5 bus", where "No." has only 3
        // characters. A sentence within the range is returned uncut, so a title from here may
        // reach 60 and exceed the limit in capped().
        if (n >= 5 && n <= 60)
            return s;
    }
    // A first line made only of marks, such as "***", is empty by now and gets the fallback title.
    return c.isEmpty() ? untitled : capped(c);
}
