#pragma once

#include <QString>

#include <optional>

// Where the call service stands; its raw text is the case name.
enum class CallStatus { idle, ringing, connecting, connected, ended, declined, failed };

QString callStatusRawValue(CallStatus status);
// Exact match of a raw value; any other text is no status.
std::optional<CallStatus> callStatusFromRawValue(const QString &raw);
