/*
 * Converts voice notes to and from JSON and words their age. The cache form is written by toJson
 * and read back by the strict fromJson, with the array functions applying these to whole lists,
 * while fromBackend is more lenient about the optional fields. The relative time is worked out
 * from the parsed creation time, reduced to one unit and worded by an ICU formatter that each
 * thread keeps for itself.
 */
#include "notes/VoiceNote.h"

#include "core/Iso8601.h"
#include "core/Scheduler.h"
#include "core/UserLocale.h"

#include <QLocale>

#include <unicode/locid.h>
#include <unicode/reldatefmt.h>
#include <unicode/unistr.h>

#include <cmath>
#include <memory>

namespace {

// A required key: present and a string. An optional key: missing or null reads as absent.
bool readOptional(const QJsonObject &json, const char *key, std::optional<QString> &out)
{
    const QJsonValue v = json.value(QLatin1String(key));
    // Returning true here means "acceptable", not "found": the output is left untouched and so
    // stays absent.
    if (v.isUndefined() || v.isNull())
        return true;
    if (!v.isString())
        return false;
    out = v.toString();
    return true;
}

// A missing key, a null and a value of another type all give none; an empty string counts as a
// value.
std::optional<QString> stringOf(const QJsonObject &json, const char *key)
{
    const QJsonValue v = json.value(QLatin1String(key));
    if (!v.isString())
        return std::nullopt;
    return v.toString();
}

} // namespace

QJsonObject VoiceNote::toJson() const
{
    QJsonObject json{{"id", id}, {"content", content}, {"createdAt", createdAt}};
    if (transcript)
        json.insert(QStringLiteral("transcript"), *transcript);
    if (updatedAt)
        json.insert(QStringLiteral("updatedAt"), *updatedAt);
    return json;
}

std::optional<VoiceNote> VoiceNote::fromJson(const QJsonObject &json)
{
    const auto id = stringOf(json, "id");
    const auto content = stringOf(json, "content");
    const auto createdAt = stringOf(json, "createdAt");
    if (!id || !content || !createdAt)
        return std::nullopt;
    VoiceNote note{*id, *content, std::nullopt, *createdAt, std::nullopt};
    // This is where the two readers part: a numeric "transcript" rejects the record here, whereas
    // fromBackend keeps the note and leaves its transcript absent.
    if (!readOptional(json, "transcript", note.transcript) || !readOptional(json, "updatedAt", note.updatedAt))
        return std::nullopt;
    return note;
}

std::optional<VoiceNote> VoiceNote::fromBackend(const QJsonObject &json)
{
    const auto id = stringOf(json, "id");
    const auto content = stringOf(json, "content");
    const auto createdAt = stringOf(json, "createdAt");
    if (!id || !content || !createdAt)
        return std::nullopt;
    return VoiceNote{*id, *content, stringOf(json, "transcript"), *createdAt, stringOf(json, "updatedAt")};
}

QJsonArray VoiceNote::toJsonArray(const QList<VoiceNote> &notes)
{
    QJsonArray array;
    for (const VoiceNote &n : notes)
        array.append(n.toJson());
    return array;
}

// An empty array gives an empty list, which callers must tell apart from none, the result for an
// unreadable array.
std::optional<QList<VoiceNote>> VoiceNote::fromJsonArray(const QJsonArray &array)
{
    QList<VoiceNote> notes;
    notes.reserve(array.size());
    for (const QJsonValue &v : array) {
        if (!v.isObject())
            return std::nullopt;
        auto note = fromJson(v.toObject());
        if (!note)
            return std::nullopt;
        notes.append(std::move(*note));
    }
    return notes;
}

std::optional<QDateTime> VoiceNote::createdDate() const
{
    if (auto d = Iso8601::parseWithFraction(createdAt))
        return d;
    return Iso8601::parseWithoutFraction(createdAt);
}

QString VoiceNote::relativeTimeString() const
{
    return relativeTimeString(Scheduler::shared().now());
}

QString VoiceNote::relativeTimeString(const QDateTime &now) const
{
    // An unreadable creation time gives a difference of zero and so ends up in the seconds unit.
    const QDateTime when = createdDate().value_or(now);
    // The largest unit that fits, as the platform's abbreviated relative formatter picks it.
    const double seconds = double(now.msecsTo(when)) / 1000.0;
    const double a = std::fabs(seconds);
    // A unit applies while the age is below limit, which is exclusive; size is the length of one
    // unit in seconds.
    struct Step {
        double limit;
        double size;
        URelativeDateTimeUnit unit;
    };
    // The limits must rise, because the first one above the age wins. Exactly 60 seconds is
    // already a minute, 8 days are 1 week and 364 days are 12 months of 30 days. The infinite last
    // limit catches every greater age.
    static const Step steps[] = {
        {60, 1, UDAT_REL_UNIT_SECOND},           {3600, 60, UDAT_REL_UNIT_MINUTE},
        {86400, 3600, UDAT_REL_UNIT_HOUR},       {7 * 86400, 86400, UDAT_REL_UNIT_DAY},
        {30 * 86400, 7 * 86400, UDAT_REL_UNIT_WEEK}, {365 * 86400, 30 * 86400, UDAT_REL_UNIT_MONTH},
        {INFINITY, 365 * 86400, UDAT_REL_UNIT_YEAR},
    };
    const Step *step = &steps[0];
    for (const Step &s : steps) {
        step = &s;
        if (a < s.limit)
            break;
    }
    // Flooring the absolute age rounds towards zero: 5400 seconds ago is 1.5 hours, giving -1,
    // where flooring the signed value would give -2. A negative value means the past to ICU, and
    // copysign keeps the sign even on zero, so half a second ago gives -0.0.
    const double value = std::copysign(std::floor(a / step->size), seconds);

    // Making a formatter loads locale data: one per thread and locale.
    thread_local QString formatterLocale;
    thread_local std::unique_ptr<icu::RelativeDateTimeFormatter> formatter;
    const QString localeName = UserLocale::locale().name();
    UErrorCode status = U_ZERO_ERROR;
    // Rebuilt when the user's locale has changed since this thread last made a formatter.
    if (!formatter || formatterLocale != localeName) {
        formatter = std::make_unique<icu::RelativeDateTimeFormatter>(icu::Locale(localeName.toUtf8().constData()), nullptr,
                                                                     UDAT_STYLE_SHORT, UDISPCTX_CAPITALIZATION_NONE, status);
        formatterLocale = localeName;
        if (U_FAILURE(status)) {
            // Dropping the failed formatter makes the next call try again, although the locale
            // name has already been recorded.
            formatter.reset();
            return {};
        }
    }
    icu::UnicodeString out;
    formatter->formatNumeric(value, step->unit, out, status);
    if (U_FAILURE(status))
        return {};
    // Both string types hold UTF-16, so the units are copied without conversion. The length is
    // passed because ICU's buffer need not end in a null.
    return QString(reinterpret_cast<const QChar *>(out.getBuffer()), out.length());
}
