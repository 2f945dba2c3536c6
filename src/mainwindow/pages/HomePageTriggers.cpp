/*
 * Asks the agent's server at intervals which triggers have fired, and turns each one into a system
 * notification that is also spoken if it asks for audio. A repeating timer and one early run share
 * the same evaluation, which posts the user id, time zone, calendar events and cached emails. The
 * triggers parsed from the reply are then handled one at a time through Dispatch::main.
 */
#include "mainwindow/pages/HomePage.h"

#include "core/Config.h"
#include "core/Dispatch.h"
#include "core/NetworkSession.h"
#include "mainwindow/PageContext.h"
#include "mainwindow/home/AgentShortBody.h"
#include "mainwindow/home/FiredTrigger.h"
#include "platform/UserNotifications.h"
#include "core/ConsoleLine.h"

#include <QJsonDocument>
#include <QTimeZone>

namespace {

// Seconds until the single early run, so the first check doesn't have to wait for the 60-second
// timer.
constexpr double kFirstEvaluation = 10;
constexpr double kPollPeriod = 60;

} // namespace

void HomePage::startTriggerPolling()
{
    // A second call changes nothing, so timers don't pile up and no further early run is queued.
    if (triggerPollTimer)
        return;
    QPointer<HomePage> weak(this);
    const auto evaluate = [weak] {
        if (weak)
            weak->evaluateTriggers();
    };
    triggerPollTimer = Scheduler::shared().every(kPollPeriod, evaluate);
    m_delayedRuns << Scheduler::shared().after(kFirstEvaluation, evaluate);
}

void HomePage::evaluateTriggers()
{
    const QJsonObject body =
        FiredTrigger::requestBody(AgentShortBody::currentUserId(), QString::fromUtf8(QTimeZone::systemTimeZoneId()),
                                  context().calendarEvents(), cachedEmails);
    NetworkRequest request(Config::join(Config::agentURL(), QStringLiteral("/triggers/evaluate")), "POST",
                           FiredTrigger::timeout);
    if (!request.url.isValid())
        return;
    request.setHeader("Content-Type", "application/json");
    request.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
    QPointer<HomePage> weak(this);
    context().networkSession().send(request, [weak](const NetworkResult &result) {
        // The body decides; only a reply that never came stops here.
        if (result.error && result.response.statusCode == 0)
            return;
        const auto triggers = FiredTrigger::parseReply(result.response.body);
        if (!triggers)
            return;
        for (const QVariantMap &trigger : *triggers) {
            // Each trigger is captured by value, since the parsed list is gone once this callback
            // returns.
            Dispatch::main([weak, trigger] {
                if (weak)
                    weak->handleFiredTrigger(trigger);
            });
        }
    });
}

void HomePage::handleFiredTrigger(const QVariantMap &trigger)
{
    const FiredTrigger fired = FiredTrigger::fromMap(trigger);
    UserNotifications::Request request;
    request.title = fired.title;
    request.body = fired.body;
    request.sound = fired.wantsSound();
    UserNotifications::shared().add(request);
    // Comes after the notification has been added, so a failing TTS request doesn't hold that
    // back.
    if (fired.audio)
        speakText(fired.body, [](bool) {});
    printLine(QStringLiteral("🔔 Trigger fired: ") + fired.title + QStringLiteral(" — ") + fired.body);
}
