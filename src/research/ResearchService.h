#pragma once

#include "core/NetworkRequest.h"
#include "core/NetworkTask.h"
#include "research/ResearchSession.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// The research exchanges: the streamed research on the local agent, and saving, listing and
// deleting sessions on the backend. Builders are pure; the exchanges deliver on the main thread.
// The research identity is read afresh for every request.
class ResearchService {
public:
    ResearchService() = delete;

    static constexpr int pageMaxSources = 8;
    static constexpr int panelMaxSources = 5;
    static constexpr double pageIdleTimeout = 180;
    static constexpr double pageTotalTimeout = 300;
    static constexpr double panelIdleTimeout = 120;
    static constexpr double backendTimeout = 60;
    static inline const QString usageCounterKey = QStringLiteral("totalResearchSessions");

    // The signed-in account's local id (even when empty), else the device identifier.
    static QString researchIdentity();

    // Stream request: body {query, [context], user_id, max_sources}, compact.
    static QByteArray streamBody(const QString &query, const std::optional<QString> &context, const QString &userId,
                                 int maxSources);
    static NetworkRequest streamRequest(const QString &query, const std::optional<QString> &context, int maxSources,
                                        double timeout);
    static NetworkRequest pageStreamRequest(const QString &query, const QString &context);
    static NetworkRequest panelStreamRequest(const QString &query);
    static bool isUsableURL(const QUrl &url);

    // The page's saved query and stream context.
    static QString joinQueries(const QStringList &userQueries);   // " → "
    static QString joinContext(const QStringList &resultTexts);   // "\n\n"
    // Now, as "2025-01-31T09:05:00Z".
    static QString currentTimestamp();

    // Backend requests; nothing when the address does not form. They carry the signed-in account's
    // token as "Authorization: Bearer".
    static std::optional<NetworkRequest> saveRequest(const ResearchSession &session);
    static std::optional<NetworkRequest> historyRequest(const QString &identity);
    static std::optional<NetworkRequest> deleteRequest(const QString &sessionId);

    // A history reply: every member must be an array of complete sessions; "sessions" is the list.
    static std::optional<QList<ResearchSession>> decodeHistory(const QByteArray &body, QString *error = nullptr);

    // Page save: true when the backend answered 200 or 201 and its reply does not say it failed
    // ({"success": false}), else why it was not saved in one readable line. Not sent without identity or id.
    static void savePageSession(const QString &sessionId, const QStringList &userQueries, const QString &summary,
                                const QList<ResearchSession::ResearchSource> &sources,
                                std::function<void(bool saved, const QString &failure)> done);
    // The research identity's sessions; nothing when the list could not be had.
    static void loadHistory(std::function<void(std::optional<QList<ResearchSession>>)> done);
    // The same, with why the list could not be had in one readable line (empty with a list).
    static void loadHistory(
        std::function<void(std::optional<QList<ResearchSession>>, const QString &failure)> done);
    // done runs when the exchange has ended (not when the address fails): deleted on a 2xx reply
    // that does not say it failed, else the outcome says why ("HTTP 500: <what the body says>" or the transport error).
    static void deleteSession(const QString &sessionId, std::function<void(bool deleted, const QString &outcome)> done);
    // Panel save of a made session: true on a 2xx reply that does not say it failed. Not sent with an empty user id.
    static NetworkTask savePanelSession(const ResearchSession &session, std::function<void(bool saved)> done);

    // One more research ended with a result.
    static void countCompletedResearch();

    static void log(const QString &line);
};
