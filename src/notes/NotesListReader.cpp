/*
 * Parses the body of a notes reply with simdjson and builds the list of notes from it. A body that
 * is not JSON gives a default Result; JSON without a usable list gives one whose first member is
 * true and whose notes are unset.
 */
#include "notes/NotesListReader.h"

#include <simdjson.h>

#include <string_view>

namespace {

using simdjson::dom::element;

QString text(std::string_view s)
{
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

// The value of a string member, none when it is missing or not a string.
std::optional<QString> stringOf(const std::optional<element> &value)
{
    std::string_view s;
    // get returns an error code, and a nonzero one, such as for null or a number, means there is
    // no string.
    if (!value || value->get(s))
        return std::nullopt;
    return text(s);
}

std::optional<VoiceNote> noteOf(simdjson::dom::object object)
{
    std::optional<element> id, content, createdAt, transcript, updatedAt;
    // One pass picks out the known fields; if a key is repeated, its last value counts.
    for (const simdjson::dom::key_value_pair field : object) {
        if (field.key == "id")
            id = field.value;
        else if (field.key == "content")
            content = field.value;
        else if (field.key == "createdAt")
            createdAt = field.value;
        else if (field.key == "transcript")
            transcript = field.value;
        else if (field.key == "updatedAt")
            updatedAt = field.value;
    }
    auto noteId = stringOf(id);
    auto noteContent = stringOf(content);
    auto noteCreatedAt = stringOf(createdAt);
    if (!noteId || !noteContent || !noteCreatedAt)
        return std::nullopt;
    return VoiceNote{std::move(*noteId), std::move(*noteContent), stringOf(transcript), std::move(*noteCreatedAt),
                     stringOf(updatedAt)};
}

} // namespace

NotesListReader::Result NotesListReader::read(const QByteArray &body)
{
    // Elements and string views point into the parser's memory, so it must outlive them; text
    // copies the strings out.
    simdjson::dom::parser parser;
    element root;
    if (parser.parse(body.constData(), size_t(body.size())).get(root))
        return {};
    Result result{true, std::nullopt};
    simdjson::dom::object object;
    if (root.get(object))
        return result;
    std::optional<element> success, notes;
    for (const simdjson::dom::key_value_pair field : object) {
        if (field.key == "success")
            success = field.value;
        else if (field.key == "notes")
            notes = field.value;
    }
    bool succeeded = false;
    simdjson::dom::array array;
    // success must be the boolean true; a number such as 1 is refused.
    if (!success || success->get(succeeded) || !succeeded || !notes || notes->get(array))
        return result;
    QList<VoiceNote> list;
    list.reserve(qsizetype(array.size()));
    for (const element e : array) {
        simdjson::dom::object note;
        // An item that is not an object rejects the whole list, whereas an object lacking id,
        // content or createdAt is merely skipped.
        if (e.get(note))
            return result;
        if (auto made = noteOf(note))
            list.append(std::move(*made));
    }
    // Set only after the full loop, so an empty array yields an empty list rather than none.
    result.notes = std::move(list);
    return result;
}
