#pragma once

#include <QString>

enum class StreamingStatus { processing, streaming, complete, cancelled };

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
    }
    return {};
}
