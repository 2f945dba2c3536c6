#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

// Strict readers of internet date-times ("2025-03-05T10:15:20Z", "…T10:15:20.123+02:00"): full
// date, "T", time with colons, "Z" or a ±hh:mm offset. Anything else (a blank for the "T", no
// zone, out-of-range fields) is no date. The result is in UTC.
namespace Iso8601 {

// A fraction of a second is required ("10:15:20.5Z").
std::optional<QDateTime> parseWithFraction(const QString &text);
// A fraction of a second is not allowed ("10:15:20Z").
std::optional<QDateTime> parseWithoutFraction(const QString &text);
// With a fraction, else without one.
std::optional<QDateTime> parse(const QString &text);

// The instant in UTC with whole seconds and "Z" ("2025-03-05T14:00:00Z"); empty for an invalid one.
QString formatUTC(const QDateTime &instant);

} // namespace Iso8601
