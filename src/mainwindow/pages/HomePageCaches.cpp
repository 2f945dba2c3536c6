/*
 * Keeps the home page's news, notes summary, weather line and spoken briefing ready ahead of use,
 * by fetching them on timers and storing the results in page members. Replies are decoded in the
 * network callback and written to the page back on the main thread through a QPointer, so a reply
 * that outlives the page is dropped. The briefing builds on the rest: it reads the cached news and
 * emails, fetches events and weather anew, composes text on a worker and then asks for audio.
 * Loading flags keep news and briefing refreshes from overlapping.
 */
#include "mainwindow/pages/HomePage.h"

#include "calendar/AIPersonaService.h"
#include "calendar/CalendarService.h"
#include "core/Dispatch.h"
#include "core/GraphemeText.h"
#include "core/NetworkSession.h"
#include "core/UserDefaults.h"
#include "mainwindow/PageContext.h"
#include "mainwindow/home/AgentShortBody.h"
#include "mainwindow/home/AgentStreamScan.h"
#include "mainwindow/home/NewsItem.h"
#include "mainwindow/home/TTSReply.h"
#include "mainwindow/home/WeatherReply.h"
#include "core/ConsoleLine.h"

#include <memory>

namespace {

constexpr double kNewsPeriod = 600;
constexpr double kNotesPeriod = 1200;
constexpr double kBriefingFirstRun = 8;
constexpr double kBriefingPeriod = 600;
constexpr double kNewsTimeout = 60;
constexpr double kNotesTimeout = 30;
constexpr int kSummaryNotes = 5;
constexpr int kSummaryNoteLength = 200;

const QString kNewsTranscript = QStringLiteral("Tell me the latest news");
const QString kSummaryPrompt =
    QStringLiteral("Summarize these notes in 2-3 concise sentences for a quick audio briefing:\n");

// No reply at all: the peer was never reached or the exchange broke off.
bool isTransportFailure(const NetworkResult &result)
{
    // An error that came with a status code, such as 500, does not count here: its body still goes
    // to the parser, which decides whether it is usable.
    return result.error && result.response.statusCode == 0;
}

NetworkRequest streamRequest(PageContext &context, const QString &transcript, const QString &mode, double timeout)
{
    const QJsonObject body =
        AgentShortBody::build(transcript, mode, context.preferences(), AgentShortBody::currentIdentity());
    NetworkRequest request = AgentShortBody::request(body, timeout);
    // The stream may carry spoken audio as base64.
    request.maxReplyBytes = TTSReply::maxReplyBytes;
    return request;
}

} // namespace

// Can be called again without doubling the news, notes or briefing timers, as a timer member that
// is already set skips its block. The Gmail check and trigger polling are called each time, and
// weather is fetched only while no line is cached.
void HomePage::startAllBackgroundCaches()
{
    QPointer<HomePage> weak(this);
    if (!newsRefreshTimer) {
        refreshNewsCache();
        newsRefreshTimer = Scheduler::shared().every(kNewsPeriod, [weak] {
            if (weak)
                weak->refreshNewsCache();
        });
    }
    if (!notesSummaryRefreshTimer) {
        refreshNotesSummaryCache();
        notesSummaryRefreshTimer = Scheduler::shared().every(kNotesPeriod, [weak] {
            if (weak)
                weak->refreshNotesSummaryCache();
        });
    }
    startLatestBriefingCacheTimer();
    checkGmailAccessAndLoadEmails();
    startTriggerPolling();
    if (!cachedWeatherOneliner)
        fetchWeatherCache([](std::optional<QString>, std::optional<QString>) {});
}

// The flag is raised before sending and lowered on the main thread once the reply is handled,
// whether it succeeded or not, so the early return means a request is still out.
void HomePage::refreshNewsCache()
{
    if (isNewsCacheLoading)
        return;
    isNewsCacheLoading = true;
    const NetworkRequest request = streamRequest(context(), kNewsTranscript, QStringLiteral("auto"), kNewsTimeout);
    QPointer<HomePage> weak(this);
    context().networkSession().send(request, [weak](const NetworkResult &result) {
        // Read on the client's queue; only a reply that carried a news list replaces the cache, so
        // an error page or a chunk-only stream keeps the working news.
        std::optional<QList<DynamicPanelItem>> rows;
        std::optional<QByteArray> audio;
        if (const auto scan = AgentStreamScan::scan(result.response.body); scan && scan->newsItems) {
            rows = NewsItem::panelItems(*scan->newsItems);
            audio = scan->audio;
        }
        // A list without headlines is nothing to wait for either.
        const QString failure = rows && !rows->isEmpty() ? QString()
                                : result.error ? result.error->reason(QStringLiteral("the assistant"))
                                               : QStringLiteral("the reply held no headlines");
        // A filled list replaces the cache and counts as success even if the exchange ended in an
        // error. An empty list replaces the cache too but is also reported as a failure. No list
        // leaves the cache alone and is reported.
        Dispatch::main([weak, rows, audio, failure] {
            if (!weak)
                return;
            weak->isNewsCacheLoading = false;
            if (rows) {
                weak->cachedNewsPanelItems = *rows;
                // Stored together with the rows, so a reply without audio clears the old audio
                // instead of pairing it with new headlines.
                weak->cachedNewsAudioData = audio;
                printLine(QStringLiteral("📰 News cache refreshed: %1 items").arg(rows->size()));
            }
            if (!failure.isEmpty()) {
                printLine(QStringLiteral("⚠️ News refresh failed: ") + failure);
                weak->newsRefreshFailed(failure);
            }
        });
    });
}

// Sends at most five notes, each cut to 200 graphemes, so the note text stays within 1000. With no
// notes, or a reply that is empty or unreadable, the earlier summary stays.
void HomePage::refreshNotesSummaryCache()
{
    const QList<VoiceNote> notes = context().notes().mid(0, kSummaryNotes);
    if (notes.isEmpty())
        return;
    QStringList lines;
    for (const VoiceNote &note : notes)
        lines << QStringLiteral("- ") + GraphemeText::prefix(note.content, kSummaryNoteLength);
    const NetworkRequest request =
        streamRequest(context(), kSummaryPrompt + lines.join(u'\n'), QStringLiteral("plain"), kNotesTimeout);
    QPointer<HomePage> weak(this);
    context().networkSession().send(request, [weak](const NetworkResult &result) {
        const auto scan = AgentStreamScan::scan(result.response.body);
        if (!scan)
            return;
        const QString summary = scan->chunks.join(QString());
        if (summary.isEmpty())
            return;
        Dispatch::main([weak, summary] {
            if (!weak)
                return;
            weak->cachedNotesSummary = summary;
            printLine(QStringLiteral("📝 Notes summary cache refreshed"));
        });
    });
}

void HomePage::startLatestBriefingCacheTimer()
{
    if (latestBriefingRefreshTimer)
        return;
    QPointer<HomePage> weak(this);
    const auto refresh = [weak] {
        if (weak)
            weak->refreshLatestBriefingCache({});
    };
    // The first run waits 8, by which time the news and email fetches started with it may have
    // filled the caches the briefing reads.
    m_delayedRuns << Scheduler::shared().after(kBriefingFirstRun, refresh);
    latestBriefingRefreshTimer = Scheduler::shared().every(kBriefingPeriod, refresh);
}

// Runs in stages: two fetches, composition on a worker, then speech. An early return still calls
// completion, also when a refresh is already running or the page has gone, so it marks the end of
// the attempt and not that a new briefing exists.
void HomePage::refreshLatestBriefingCache(std::function<void()> completion)
{
    if (isLatestBriefingLoading) {
        if (completion)
            completion();
        return;
    }
    isLatestBriefingLoading = true;

    // The day's events and the spoken weather, gathered on the main thread.
    struct Gathered {
        QList<CalendarEvent> events;
        QString weather;
        // One for events and one for weather. Both callbacks hop to the main thread before calling
        // taskDone, so the plain int needs no lock: the first call takes it from 2 to 1 and
        // returns, the second reaches 0 and goes on.
        int pending = 2;
    };
    auto gathered = std::make_shared<Gathered>();
    QPointer<HomePage> weak(this);
    const auto taskDone = [weak, gathered, completion] {
        if (--gathered->pending > 0)
            return;
        if (!weak) {
            if (completion)
                completion();
            return;
        }
        // Everything the composition reads is copied here, so the worker shares nothing the main
        // thread may replace meanwhile.
        HomePage &page = *weak;
        const QString userName = page.context().preferences().stringForKey(QStringLiteral("vesk_user_name"));
        int unread = 0;
        QStringList subjects;
        for (qsizetype i = 0; i < page.cachedEmails.size(); ++i) {
            const QVariantMap &email = page.cachedEmails.at(i);
            const QVariant isUnread = email.value(QStringLiteral("isUnread"));
            if (isUnread.typeId() == QMetaType::Bool && isUnread.toBool())
                ++unread;
            const QVariant subject = email.value(QStringLiteral("subject"));
            // Position decides, not the number found: if the first email lacks a text subject, at
            // most one subject is passed, even when a third email has one.
            if (i < 2 && subject.typeId() == QMetaType::QString)
                subjects << subject.toString();
        }
        QStringList headlines;
        for (qsizetype i = 0; i < page.cachedNewsPanelItems.size() && i < 3; ++i)
            headlines << page.cachedNewsPanelItems.at(i).title;
        const QList<CalendarEvent> events = gathered->events;
        const QString weather = gathered->weather;
        Dispatch::global([weak, completion, events, userName, unread, subjects, headlines, weather] {
            const QString text = AIPersonaService::shared().generateLatestBriefing(events, userName, unread, subjects,
                                                                                   headlines, weather);
            printLine(QStringLiteral("🎙️ Latest briefing text: ") + GraphemeText::prefix(text, 120) + QStringLiteral("..."));
            Dispatch::main([weak, completion, text] {
                if (!weak) {
                    if (completion)
                        completion();
                    return;
                }
                weak->cachedLatestBriefingText = text;
                weak->ttsToData(text, [weak, completion](std::optional<QByteArray> audio) {
                    Dispatch::main([weak, completion, audio] {
                        if (weak) {
                            // The flag is lowered here at the end of the chain, so ttsToData has
                            // to call back on failure too; otherwise later refreshes would return
                            // at the top.
                            weak->isLatestBriefingLoading = false;
                            if (audio) {
                                weak->cachedLatestBriefingAudio = audio;
                                printLine(QStringLiteral("🎙️ Latest briefing audio cached (%1 bytes)").arg(audio->size()));
                            }
                        }
                        if (completion)
                            completion();
                    });
                });
            });
        });
    };

    context().calendar().fetchEvents([gathered, taskDone](const QList<CalendarEvent> &events) {
        Dispatch::main([gathered, taskDone, events] {
            gathered->events = events;
            taskDone();
        });
    });
    // The callback may come on the network client's queue, or at once when the URL is invalid,
    // hence the hop to the main thread. A missing text becomes an empty string and the briefing
    // still goes ahead.
    fetchWeatherCache([gathered, taskDone](std::optional<QString> spoken, std::optional<QString>) {
        Dispatch::main([gathered, taskDone, spoken] {
            gathered->weather = spoken.value_or(QString());
            taskDone();
        });
    });
}

// completion gets the spoken text first and the one-line form second, or two nullopts on failure,
// on whatever thread the path ends on. The cached line is replaced on success and kept on failure.
void HomePage::fetchWeatherCache(std::function<void(std::optional<QString>, std::optional<QString>)> completion)
{
    if (!completion)
        completion = [](std::optional<QString>, std::optional<QString>) {};
    const NetworkRequest request =
        WeatherReply::request(context().preferences().stringForKey(QStringLiteral("vesk_user_location")));
    if (!request.url.isValid()) {
        completion(std::nullopt, std::nullopt);
        return;
    }
    QPointer<HomePage> weak(this);
    context().networkSession().send(request, [weak, completion](const NetworkResult &result) {
        const std::optional<WeatherReply> reply =
            isTransportFailure(result) ? std::nullopt : WeatherReply::parse(result.response.body);
        if (!reply) {
            printLine(QStringLiteral("⚠️ Weather fetch failed: ")
                      + (isTransportFailure(result) ? result.error->description : QStringLiteral("parse error")));
            completion(std::nullopt, std::nullopt);
            return;
        }
        const QString oneliner = reply->oneliner();
        Dispatch::main([weak, oneliner] {
            if (weak)
                weak->cachedWeatherOneliner = oneliner;
        });
        completion(reply->spoken, oneliner);
    });
}
