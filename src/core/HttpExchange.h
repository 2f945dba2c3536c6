#pragma once

#include "core/HttpTransfer.h"

#include <memory>

class QNetworkAccessManager;

// One HTTP exchange on the network thread, by the road its request can take. The access manager
// sends a request again, on a fresh connection, when the kept-alive connection it went out on
// closes before the reply: harmless for a read, a second call or a second note for a POST. So a
// request that is not safe to repeat (POST and PATCH, unless marked safeToRepeat) goes out once, on
// a connection of its own (HttpStream), and a lost reply is a failure; every other request goes
// through the access manager and shares its connections.
namespace HttpExchange {

bool sendsOnce(const NetworkRequest &request);
// As HttpTransfer::start; the task cancels whichever exchange it became.
void start(QNetworkAccessManager *manager, const NetworkRequest &request, HttpTransfer::Limits limits,
    HttpTransfer::Handlers handlers, std::shared_ptr<NetworkTaskState> task = {});

// From any thread: a request that goes out once (sendsOnce) on a connection of its own, on the
// network thread; the handlers run there. Its beforeSending gate is the caller's way to write down
// that it leaves before any of its bytes does.
NetworkTask sendOnce(const NetworkRequest &request, HttpTransfer::Limits limits, HttpTransfer::Handlers handlers);

} // namespace HttpExchange
