/*
 * Carries out the page's quick actions: recent notes, today's schedule, or a free query to the
 * agent, reported through the status line, a panel and speech. A chip click picks the action from
 * its identifier, passing news on to showLatestNews. Answers arrive in callbacks that hold only a
 * weak pointer to the page, because it can be gone by then; the calendar and agent callbacks also
 * move to the main thread before touching it. Retry and navigation rows carry closures with the
 * same check.
 */
#include "mainwindow/pages/HomePage.h"

#include "calendar/AIPersonaService.h"
#include "calendar/CalendarService.h"
#include "core/Dispatch.h"
#include "core/GraphemeText.h"
#include "core/NetworkSession.h"
#include "core/UserDefaults.h"
#include "design/DesignColors.h"
#include "mainwindow/PageContext.h"
#include "mainwindow/home/AgentShortBody.h"
#include "mainwindow/home/AgentStreamScan.h"
#include "mainwindow/home/NoteRowText.h"
#include "mainwindow/home/TTSReply.h"
#include "notes/NotesService.h"
#include "notes/NotesView.h"
#include "platform/TriggerKey.h"
#include "voice/AudioPlayerService.h"
#include "core/ConsoleLine.h"

namespace {

constexpr int kRecentNotes = 5;
constexpr int kScheduleRows = 5;
constexpr double kReadyAfter = 3;
constexpr double kQueryTimeout = 60;

QString readyText() { return "Ready — hold " + TriggerKey::name() + " to speak"; }

} // namespace

void HomePage::showRecentNotes()
{
    silenceSpokenAnswer();
    context().updateStatus(QStringLiteral("📝 Loading your notes..."), DesignColors::blue());
    const QList<VoiceNote> notes = context().notes().mid(0, kRecentNotes);
    // Each call takes a new number, even when the notes are already known, so the answer to an
    // earlier fetch no longer matches and cannot replace what this call shows.
    const int fetch = ++m_recentNotesFetch;
    if (!notes.isEmpty()) {
        presentRecentNotes(notes, QString());
        return;
    }
    // No notes known yet may mean none were ever loaded: the backend's answer decides.
    QPointer<HomePage> weak(this);
    NotesService::shared().fetchNotes(NotesService::ReportingListCompletion(
        [weak, fetch](const QList<VoiceNote> &list, const QString &failure) {
            if (!weak || weak->m_recentNotesFetch != fetch)
                return;
            // Sorting comes before the cut to five, otherwise the rows could miss newer notes.
            const QList<VoiceNote> sorted = NotesView::sortedNewestFirst(list, Scheduler::shared().now());
            // An empty answer, which may come with a failure, must not wipe notes that reached the
            // context while the fetch ran.
            if (!sorted.isEmpty())
                weak->context().setNotes(sorted);
            weak->presentRecentNotes(sorted.mid(0, kRecentNotes), failure);
        }));
}

// Notes and failure combine into four cases: neither gives the hint to create a note, failure
// alone gives a notice with retry, notes alone give the plain list, and both give the list under a
// warning row. Both callers cut the list to kRecentNotes, so n counts what is shown and not the
// stored total.
void HomePage::presentRecentNotes(const QList<VoiceNote> &notes, const QString &failure)
{
    const int n = int(notes.size());
    QPointer<HomePage> weak(this);
    const auto retry = [weak] {
        if (weak)
            weak->showRecentNotes();
    };
    if (n == 0 && !failure.isEmpty()) {
        const QString line = QStringLiteral("Couldn't load notes: ") + failure;
        context().updateStatus(QStringLiteral("⚠️ ") + line, DesignColors::red());
        showNoticePanel(QStringLiteral("Notes unavailable"),
                        {QStringLiteral("⚠️"), line, QStringLiteral("Tap to try again"), std::nullopt, retry});
        return;
    }
    if (n == 0) {
        context().updateStatus(QStringLiteral("📝 No notes yet. Create one in the Notes tab!"), DesignColors::textMuted());
        m_delayedRuns << Scheduler::shared().after(kReadyAfter, [weak] {
            if (weak)
                weak->context().updateStatus(readyText(), DesignColors::primary());
        });
        return;
    }
    const QDateTime now = Scheduler::shared().now();
    const auto openNotes = [weak] {
        if (weak)
            weak->context().navigateTo(QStringLiteral("Notes"));
    };
    QList<DynamicPanelItem> rows;
    // Notes kept from an earlier load: the first row says they could not be refreshed.
    if (!failure.isEmpty())
        rows.append({QStringLiteral("⚠️"), QStringLiteral("Showing saved notes: couldn't refresh (") + failure + u')',
                     QStringLiteral("Tap to try again"), std::nullopt, retry});
    // A non-empty cached summary is placed ahead of the notes and is what gets spoken. Five notes
    // then make six rows, or seven with the warning row.
    if (cachedNotesSummary && !cachedNotesSummary->isEmpty()) {
        const QString summary = *cachedNotesSummary;
        rows.append({QStringLiteral("🧠"), summary, QStringLiteral("AI summary of your %1 recent notes").arg(n),
                     std::nullopt, {}});
        for (const VoiceNote &note : notes)
            rows.append({QStringLiteral("📝"), NoteRowText::title(note.content), NoteRowText::date(note.createdAt, now),
                         std::nullopt, openNotes});
        showRichDynamicPanel(QStringLiteral("Notes Summary"), rows);
        speakWithSystemVoice(summary, QStringLiteral("📝 Speaking notes summary..."));
        return;
    }
    for (const VoiceNote &note : notes)
        rows.append({QStringLiteral("📝"), NoteRowText::title(note.content),
                     NoteRowText::detail(note.content, note.createdAt, now), std::nullopt, openNotes});
    showRichDynamicPanel(QStringLiteral("Recent Notes"), rows);
    context().updateStatus(QStringLiteral("📝 %1 recent notes").arg(n), DesignColors::primary());
    // Nothing here waits for the new summary: it is meant for a later call, and the sentence below
    // is spoken now.
    refreshNotesSummaryCache();
    speakWithSystemVoice(QStringLiteral("You have %1 recent notes, including ").arg(n)
                         + NoteRowText::spokenName(notes.first().content)
                         + QStringLiteral(". I'm generating a smart summary for next time."));
}

void HomePage::showTodaySchedule()
{
    silenceSpokenAnswer();
    context().updateStatus(QStringLiteral("📅 Checking your schedule..."), DesignColors::blue());
    QPointer<HomePage> weak(this);
    context().calendar().fetchEvents([weak](const QList<CalendarEvent> &events) {
        Dispatch::main([weak, events] {
            if (!weak)
                return;
            // The day is taken from the clock when the events arrive, not when they were asked
            // for, so around midnight it is the new day that counts.
            const QList<CalendarEvent> today = todaysEvents(events, Scheduler::shared().now());
            if (today.isEmpty()) {
                weak->context().updateStatus(QStringLiteral("📅 No events today!"), DesignColors::primary());
                weak->speakWithSystemVoice(
                    QStringLiteral("You have no events scheduled for today. A great day for focused work!"));
                return;
            }
            const auto openCalendar = [weak] {
                if (weak)
                    weak->context().navigateTo(QStringLiteral("Calendar"));
            };
            QList<DynamicPanelItem> rows;
            // Only the rows are limited: with 8 events the panel lists 5, while the status says 8
            // and the briefing is given all 8.
            for (qsizetype i = 0; i < today.size() && i < kScheduleRows; ++i) {
                const CalendarEvent &e = today.at(i);
                rows.append({QStringLiteral("📅"), e.title,
                             CalendarEvent::clockTime(e.startDate) + QStringLiteral(" – ")
                                 + CalendarEvent::clockTime(e.endDate),
                             std::nullopt, openCalendar});
            }
            weak->showRichDynamicPanel(QStringLiteral("Today's Schedule"), rows);
            weak->context().updateStatus(QStringLiteral("📅 %1 events today").arg(today.size()), DesignColors::primary());
            const QString name = weak->context().preferences().stringForKey(QStringLiteral("vesk_user_name"));
            weak->speakWithSystemVoice(AIPersonaService::shared().generateDailyBriefing(today, name, 0, {}));
        });
    });
}

void HomePage::processQuickAction(const QString &query)
{
    context().updateStatus(QStringLiteral("🔄 Processing: ") + query + QStringLiteral("..."), DesignColors::blue());
    NetworkRequest request = AgentShortBody::request(
        AgentShortBody::build(query, QStringLiteral("auto"), context().preferences(), AgentShortBody::currentIdentity()),
        kQueryTimeout);
    request.maxReplyBytes = TTSReply::maxReplyBytes;
    QPointer<HomePage> weak(this);
    context().networkSession().send(request, [weak](const NetworkResult &result) {
        // Only an error without a status code counts as a failed request. When the server
        // answered, even with an error status, the body is still scanned for an answer.
        if (result.error && result.response.statusCode == 0) {
            const QString description = result.error->description;
            printLine(QStringLiteral("❌ Quick action failed: ") + description);
            Dispatch::main([weak, description] {
                if (weak)
                    weak->context().updateStatus(QStringLiteral("❌ Failed: ") + description, DesignColors::red());
            });
            return;
        }
        const auto scan = AgentStreamScan::scan(result.response.body);
        if (!scan)
            return;
        const QString answer = scan->chunks.join(QString());
        const std::optional<QByteArray> audio = scan->audio;
        Dispatch::main([weak, answer, audio] {
            // Shared by both endings: the player gets it as its completion, and without audio a
            // timer runs it after kReadyAfter.
            const auto ready = [weak] {
                if (weak)
                    weak->context().updateStatus(readyText(), DesignColors::primary());
            };
            if (!answer.isEmpty() && weak) {
                weak->showDynamicPanel(QStringLiteral("Results"),
                                       {{QStringLiteral("📰"), GraphemeText::prefix(answer, 60),
                                         QStringLiteral("Latest update"), {}}});
                weak->context().updateStatus(QStringLiteral("✅ Got response"), DesignColors::primary());
            }
            if (audio) {
                if (weak)
                    weak->context().updateStatus(QStringLiteral("🔊 Speaking..."), DesignColors::primary());
                // Received audio plays even when the page has gone.
                AudioPlayerService::shared().play(*audio, [ready] { Dispatch::main(ready); });
                // Leaving here keeps the timer below from announcing readiness while the audio is
                // still playing.
                return;
            }
            if (weak)
                weak->m_delayedRuns << Scheduler::shared().after(kReadyAfter, ready);
        });
    });
}

void HomePage::quickActionChipClicked(QObject *view)
{
    // A null view and a view without the property both end up as an empty string, and the click is
    // dropped before any speech is silenced.
    const QString identifier = view ? view->property("identifier").toString() : QString();
    if (identifier.isEmpty())
        return;
    // The news and free-query branches do no silencing of their own, so it has to happen here.
    silenceSpokenAnswer();
    // Matches part of the identifier with exact case: "recent_notes" is found by "notes", while
    // "Notes" is not and would go to the agent as a query.
    const auto has = [&identifier](const char *word) {
        return identifier.contains(QLatin1String(word), Qt::CaseSensitive);
    };
    // The first match wins, so an identifier holding both "notes" and "news" shows the notes.
    if (has("notes"))
        showRecentNotes();
    else if (has("schedule") || has("calendar"))
        showTodaySchedule();
    else if (has("news"))
        showLatestNews();
    else
        processQuickAction(identifier);
}
