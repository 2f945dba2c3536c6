/*
 * Translates call statuses to raw text and back by scanning one table, so both directions agree.
 */
#include "calls/CallStatus.h"

#include <array>
#include <utility>

namespace {
// A new status needs a row here and a larger count; without the row it becomes a null string.
constexpr std::array<std::pair<CallStatus, const char *>, 7> kNames{{
    {CallStatus::idle, "idle"},
    {CallStatus::ringing, "ringing"},
    {CallStatus::connecting, "connecting"},
    {CallStatus::connected, "connected"},
    {CallStatus::ended, "ended"},
    {CallStatus::declined, "declined"},
    {CallStatus::failed, "failed"},
}};
} // namespace

QString callStatusRawValue(CallStatus status)
{
    for (const auto &[s, name] : kNames) {
        if (s == status)
            return QString::fromLatin1(name);
    }
    return {};
}

std::optional<CallStatus> callStatusFromRawValue(const QString &raw)
{
    for (const auto &[s, name] : kNames) {
        if (raw == QLatin1String(name))
            return s;
    }
    return std::nullopt;
}
