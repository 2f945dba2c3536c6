#pragma once

#include "core/NetworkRequest.h"
#include "core/NetworkTask.h"
#include "research/ResearchSession.h"

#include <QJsonObject>

#include <functional>
#include <memory>

// The research page's stream reader: reads the streamed research as it arrives and hands the page
// each event, then the end with a result or the end without one. Every call arrives on the main
// thread; a cancelled research (cancel(), or the reader released) reports nothing at all.
class ResearchStreamDelegate {
public:
    std::function<void(const QJsonObject &event)> onEvent;
    std::function<void(const QString &summary, const QList<ResearchSession::ResearchSource> &sources)> onComplete;
    std::function<void(const QString &message)> onError;

    ResearchStreamDelegate() = default;
    ~ResearchStreamDelegate();
    ResearchStreamDelegate(const ResearchStreamDelegate &) = delete;
    ResearchStreamDelegate &operator=(const ResearchStreamDelegate &) = delete;

    // Logs "🔍 Starting streaming research: <query>" and sends the page's request. A research
    // already under way is cancelled first.
    void startResearch(const QString &query, const QString &context);
    // Sends a prepared request (idle limit request.timeout, 300 s in all).
    void start(const NetworkRequest &request);
    void cancel();
    bool isRunning() const;

private:
    struct Run;
    std::shared_ptr<Run> m_run;
};
