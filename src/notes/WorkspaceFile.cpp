/*
 * Translates file kinds to and from their raw strings, and extensions to kinds, through two fixed
 * tables. The raw strings are read from one table in both directions, so they cannot drift apart;
 * the extension table is separate and lets several extensions share a kind.
 */
#include "notes/WorkspaceFile.h"

#include <QHash>

namespace {
// Every kind needs a row here: one without it would be sent as "other" and could not be read back.
const QList<std::pair<WorkspaceFile::FileType, QString>> &raws()
{
    using T = WorkspaceFile::FileType;
    static const QList<std::pair<T, QString>> table{{T::swift, "swift"}, {T::typescript, "ts"}, {T::javascript, "js"},
        {T::python, "py"}, {T::json, "json"}, {T::markdown, "md"}, {T::css, "css"}, {T::html, "html"},
        {T::yaml, "yaml"}, {T::other, "other"}};
    return table;
}
} // namespace

QString WorkspaceFile::rawValue(FileType type)
{
    for (const auto &[t, raw] : raws())
        if (t == type)
            return raw;
    return QStringLiteral("other");
}

std::optional<WorkspaceFile::FileType> WorkspaceFile::fromRawValue(const QString &raw)
{
    for (const auto &[t, r] : raws())
        if (r == raw)
            return t;
    return std::nullopt;
}

WorkspaceFile::FileType WorkspaceFile::from(const QString &extension)
{
    static const QHash<QString, FileType> kinds{{"swift", FileType::swift}, {"ts", FileType::typescript},
        {"tsx", FileType::typescript}, {"js", FileType::javascript}, {"jsx", FileType::javascript},
        {"py", FileType::python}, {"json", FileType::json}, {"md", FileType::markdown}, {"css", FileType::css},
        {"scss", FileType::css}, {"less", FileType::css}, {"html", FileType::html}, {"htm", FileType::html},
        {"yaml", FileType::yaml}, {"yml", FileType::yaml}};
    // "TSX" is lowered and gives typescript, whose raw value is "ts"; "go" has no entry and gives
    // other.
    return kinds.value(extension.toLower(), FileType::other);
}
