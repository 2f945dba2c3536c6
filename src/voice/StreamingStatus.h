#pragma once

#include <QString>

// failed: the request ended in an error (also one raised before anything was sent).
enum class StreamingStatus { processing, streaming, complete, cancelled, failed };

inline QString streamingStatusRawValue(StreamingStatus status)
{
    switch (status) {
    case StreamingStatus::processing:
        return QStringLiteral("Processing");
    case StreamingStatus::streaming:
        return QStringLiteral("Streaming");
    case StreamingStatus::complete:
        return QStringLiteral("Complete");
    case StreamingStatus::cancelled:
        return QStringLiteral("Cancelled");
    case StreamingStatus::failed:
        return QStringLiteral("Failed");
    }
    return {};
}
