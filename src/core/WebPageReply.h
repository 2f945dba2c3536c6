#pragma once

struct NetworkResult;

// A 2xx reply whose body is an HTML page (by its Content-Type or its first tag): not the JSON a
// backend answers with, but a captive portal's or a proxy's page answering in its place.
bool isWebPageReply(const NetworkResult &result);
