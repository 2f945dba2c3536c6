/*
 * Turns a file reference into a variant map; a time of 14:05:09 at UTC+2 becomes 12:05:09Z.
 */
#include "core/LocalFileContext.h"

QVariantMap LocalFileContext::toDict() const
{
    QVariantMap dict{{"path", filePath}, {"name", fileName}, {"type", fileType}};
    if (lastModified)
        dict.insert("last_modified", lastModified->toUTC().toString("yyyy-MM-dd'T'HH:mm:ss'Z'"));
    if (contentSnippet)
        dict.insert("snippet", *contentSnippet);
    return dict;
}
