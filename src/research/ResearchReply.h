#pragma once

#include "core/NetworkRequest.h"
#include "research/ResearchSession.h"

#include <QJsonObject>
#include <QList>
#include <QString>

// The side panel's reading of a whole research reply: how the exchange ended and, for a readable
// reply, its events in order with the result they leave behind.
struct ResearchReply {
    enum class Kind { connectionFailure, serverError, noResponse, events };

    Kind kind = Kind::noResponse;
    QString errorDescription; // connectionFailure, serverError: one readable line
    int statusCode = 0;       // serverError
    QList<QJsonObject> events;
    QString summary;          // the last text "summary"
    QList<ResearchSession::ResearchSource> sources;

    // Transport error → connection failure; status other than 200 → server error; no body or a
    // body that is not UTF-8 → no response; else the events of its "data: " lines.
    static ResearchReply read(const NetworkResult &result);
};
