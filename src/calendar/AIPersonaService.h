#pragma once

#include "calendar/AIPersona.h"
#include "calendar/CalendarEvent.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

// The persona in use and the spoken briefings, composed from fixed sentences. The clock is the
// shared Scheduler's, times are "h:mm a" in the current locale; callable from any thread.
class AIPersonaService {
public:
    // Returns a uniformly drawn index in [0, bound).
    using RandomIndex = std::function<int(int bound)>;

    static AIPersonaService &shared();
    // random: the source of the greeting's phrase; empty means the system's generator.
    explicit AIPersonaService(RandomIndex random = {});

    AIPersona currentPersona;

    QString generateDailyBriefing(const QList<CalendarEvent> &events, const QString &userName, int unreadEmailCount,
                                  const QStringList &topEmailSubjects) const;
    QString generateLatestBriefing(const QList<CalendarEvent> &events, const QString &userName, int unreadEmailCount,
                                   const QStringList &topEmailSubjects, const QStringList &newsHeadlines,
                                   const QString &weatherSummary) const;

    // "Good morning, First. <phrase>" and its kin; the phrase is picked with `random`.
    static QString greeting(const QString &name, int hour, const RandomIndex &random);
};
