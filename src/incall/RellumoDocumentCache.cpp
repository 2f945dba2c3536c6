/*
 * Loads the content of attached files in the background and turns what has arrived into the JSON
 * documents sent as context. documentsPayload() picks the files in use and starts missing loads
 * through ensureFileContentCached(), which reads local files on a worker and fetches Drive files
 * from the backend. Both paths end in store(), which fills the text and binary maps. A payload
 * holds what is cached at that moment, so a file still loading appears in a later call. A
 * generation counter, raised by clear(), keeps results of earlier loads out of the emptied cache.
 */
#include "incall/RellumoDocumentCache.h"

#include "core/Dispatch.h"
#include "core/Logger.h"
#include "core/StrictBase64.h"
#include "incall/RellumoBackendClient.h"
#include "incall/RellumoService.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QStringDecoder>
#include <QTextBoundaryFinder>

namespace {
void log(LogLevel level, const QString &message)
{
    Logger::shared().log(RellumoDocumentCache::logSource, level, message);
}

// The first `count` user-perceived characters.
QString leadingGraphemes(const QString &text, int count)
{
    // Cutting at a grapheme boundary keeps a letter together with its combining accent: for "e",
    // accent, "x" and a count of 1, the position is 2 and both code units stay. If the text ends
    // before the count is reached, the whole text is returned.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int seen = 0;
    qsizetype position = 0;
    while (seen < count) {
        const qsizetype next = finder.toNextBoundary();
        if (next == -1)
            return text;
        position = next;
        ++seen;
    }
    return text.left(position);
}
} // namespace

// Loads hold a weak pointer to this shared one, not to the cache itself. It goes away with the
// cache, so lock() fails in a callback that arrives later and the callback does nothing.
RellumoDocumentCache::RellumoDocumentCache() : m_self(std::make_shared<RellumoDocumentCache *>(this)) {}

RellumoDocumentCache::~RellumoDocumentCache() = default;

// Expects the extension in lower case and without the dot; readLocal() lowers it before asking, as
// "MD" would not match.
bool RellumoDocumentCache::isTextExtension(const QString &ext)
{
    static const QSet<QString> text{"txt", "md", "json", "csv", "log", "swift", "ts", "tsx", "js",
                                    "py",  "java", "go", "rs",  "yaml", "yml", "html", "css"};
    return text.contains(ext);
}

void RellumoDocumentCache::clear()
{
    m_content.clear();
    m_binary.clear();
    m_loading.clear();
    // Loads already under way are not stopped. They carry the old number, and store() drops their
    // results.
    ++m_generation;
}

void RellumoDocumentCache::ensureFileContentCached(const QList<RLAttachedFile> &files,
                                                   const QHash<QString, QString> &mimeTypes, const QString &deviceId)
{
    for (const RLAttachedFile &file : files) {
        // Also skips files whose load is still running, so repeated payload requests do not start
        // the same load twice.
        if (isCached(file.id) || m_loading.contains(file.id))
            continue;
        if (file.source == RLAttachedFileSource::local) {
            log(LogLevel::info, QStringLiteral("Caching content for ") + file.name);
            readLocal(file);
        } else if (!file.driveFileId) {
            log(LogLevel::info, QStringLiteral("Caching content for ") + file.name);
            // Without a Drive id there is nothing to fetch, so an empty text is stored, which
            // documentsPayload() leaves out.
            m_content.insert(file.id, QString());
        } else {
            fetchDrive(file, mimeTypes, deviceId);
        }
    }
}

void RellumoDocumentCache::readLocal(const RLAttachedFile &file)
{
    const QString ext = QFileInfo(file.url.path()).suffix().toLower();
    const bool pdf = ext == QLatin1String("pdf");
    const bool pptx = ext == QLatin1String("pptx");
    // The choice rests on the extension alone: other files are not opened and get an empty text.
    if (!pdf && !pptx && !isTextExtension(ext)) {
        m_content.insert(file.id, QString());
        return;
    }
    m_loading.insert(file.id);
    // Taken before the work is handed over, so a clear() that happens while the task waits or runs
    // is noticed in store().
    const quint64 generation = m_generation;
    std::weak_ptr<RellumoDocumentCache *> weak = m_self;
    const QString path = file.url.toLocalFile();
    const QString name = file.name;
    const QString id = file.id;
    // The task works on copies and touches no member of the cache; the maps are changed back on
    // the main side. An empty kind stands for a text file.
    Dispatch::waiting([weak, path, name, id, pdf, pptx, generation] {
        Loaded loaded;
        const QString kind = pdf ? QStringLiteral("PDF") : pptx ? QStringLiteral("PPTX") : QString();
        QFile f(path);
        const qint64 size = QFileInfo(path).size();
        // Checked before opening, so an oversized file is not read at all.
        if (size > maxLocalFileBytes) {
            log(LogLevel::warning, QStringLiteral("File too large for context (over %1 MB): %2")
                                       .arg(maxLocalFileBytes / (1024 * 1024))
                                       .arg(name));
        } else if (!f.open(QIODevice::ReadOnly)) {
            log(kind.isEmpty() ? LogLevel::warning : LogLevel::error,
                kind.isEmpty() ? QStringLiteral("Failed to read text file: ") + name
                               : QStringLiteral("Failed to read %1: %2").arg(kind, name));
        } else {
            const QByteArray bytes = f.read(maxLocalFileBytes + 1);
            if (!kind.isEmpty()) {
                loaded.binary = true;
                loaded.bytes = bytes;
                loaded.mimeType = pdf ? QStringLiteral("application/pdf") : pptxMimeType;
                log(LogLevel::info, QStringLiteral("Cached %1: %2 (%3 bytes)").arg(kind, name).arg(bytes.size()));
            } else {
                QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
                // The decoder does its work when the result is converted to a QString, so
                // hasError() has to be asked after this line. With invalid UTF-8 the text is not
                // kept.
                const QString text = decoder.decode(bytes);
                if (decoder.hasError()) {
                    log(LogLevel::warning, QStringLiteral("Failed to read text file: ") + name);
                } else {
                    loaded.text = text;
                    log(LogLevel::info, QStringLiteral("Cached text file: %1 (%2 chars)")
                                            .arg(name)
                                            .arg(RellumoService::graphemeCount(text)));
                }
            }
        }
        // Posted after failures too, with loaded still empty, because store() is what takes the id
        // out of m_loading.
        Dispatch::main([weak, id, loaded, generation] {
            if (const auto self = weak.lock())
                (*self)->store(id, loaded, generation);
        });
    });
}

// Dereferences driveFileId, so the caller must have checked that it is set, as
// ensureFileContentCached() does.
void RellumoDocumentCache::fetchDrive(const RLAttachedFile &file, const QHash<QString, QString> &mimeTypes,
                                      const QString &deviceId)
{
    QString path = QStringLiteral("/drive/file/") + RellumoBackendClient::pathSegment(deviceId) + QLatin1Char('/') +
                   RellumoBackendClient::pathSegment(*file.driveFileId);
    const QString mime = mimeTypes.value(*file.driveFileId);
    if (!mime.isEmpty())
        path += QStringLiteral("?mimeType=") + RellumoBackendClient::queryValue(mime);
    // Returns before the id is marked as loading and without storing an entry, so a later call can
    // try again.
    const auto url = RellumoBackendClient::url(path, logSource);
    if (!url)
        return;
    log(LogLevel::info, QStringLiteral("Caching content for ") + file.name);
    log(LogLevel::info, QStringLiteral("Fetching Drive file: %1 (ID: %2)").arg(file.name, *file.driveFileId));
    m_loading.insert(file.id);
    const quint64 generation = m_generation;
    std::weak_ptr<RellumoDocumentCache *> weak = m_self;
    const QString name = file.name;
    const QString id = file.id;
    RellumoBackendClient::get(*url, 60.0, [weak, name, id, generation](const NetworkResult &result) {
        const auto self = weak.lock();
        if (!self)
            return;
        Loaded loaded;
        // A transport error or a reply whose "success" is not the JSON value true is logged and
        // leaves loaded empty; the text "true" or the number 1 does not count.
        if (const auto error = RellumoBackendClient::transportError(result)) {
            log(LogLevel::error, QStringLiteral("Failed to fetch Drive file %1: %2").arg(name, *error));
        } else if (const auto reply = RellumoBackendClient::replyObject(result);
                   !reply || reply->value(QStringLiteral("success")) != QJsonValue(true)) {
            log(LogLevel::error, QStringLiteral("Invalid Drive file response for ") + name);
        } else {
            const QString content = reply->value(QStringLiteral("content")).toString();
            const QJsonValue bytes = reply->value(QStringLiteral("contentBytes"));
            const QString mimeType = reply->value(QStringLiteral("mimeType")).toString();
            QByteArray decoded;
            // Bytes win over text. If "contentBytes" is missing or is not valid base64, the
            // "content" text is used instead.
            if (bytes.isString() && decodeStrictBase64(bytes.toString(), &decoded)) {
                loaded.binary = true;
                loaded.bytes = decoded;
                loaded.mimeType = mimeType;
                log(LogLevel::info, QStringLiteral("Cached Drive binary file: %1 (%2 bytes, %3)")
                                        .arg(name)
                                        .arg(decoded.size())
                                        .arg(mimeType));
            } else {
                loaded.text = content;
                log(LogLevel::info, QStringLiteral("Cached Drive text file: %1 (%2 chars)")
                                        .arg(name)
                                        .arg(RellumoService::graphemeCount(content)));
            }
        }
        (*self)->store(id, loaded, generation);
    });
}

void RellumoDocumentCache::store(const QString &id, const Loaded &loaded, quint64 generation)
{
    // Returns before touching m_loading, since after a clear() the same id may belong to a newer
    // load. A load started at generation 3 is dropped once clear() has moved the counter to 4.
    if (generation != m_generation)
        return;
    m_loading.remove(id);
    if (loaded.binary)
        m_binary.insert(id, {loaded.bytes, loaded.mimeType});
    // Binary files and failed loads get an empty text entry as well, so each accepted result
    // leaves an entry in m_content.
    m_content.insert(id, loaded.binary ? QString() : loaded.text);
}

QJsonArray RellumoDocumentCache::documentsPayload(bool docsOn, const QList<RLAttachedFile> &files,
                                                  const QHash<QString, QString> &mimeTypes, const QString &deviceId)
{
    QJsonArray documents;
    if (!docsOn)
        return documents;
    QList<RLAttachedFile> used;
    for (const RLAttachedFile &file : files)
        if (file.useForContext)
            used << file;
    ensureFileContentCached(used, mimeTypes, deviceId);
    for (const RLAttachedFile &file : used) {
        // Binary content is looked up first and sent as base64 beside an empty "content"; the text
        // limit does not apply to it.
        if (const auto it = m_binary.constFind(file.id); it != m_binary.constEnd()) {
            documents.append(QJsonObject{{"id", file.id},
                                         {"name", file.name},
                                         {"content", QString()},
                                         {"content_bytes", QString::fromLatin1(it->first.toBase64())},
                                         {"mime_type", it->second}});
            continue;
        }
        // An id without an entry also gives an empty text here, so files that are loading, failed
        // or unsupported are left out. The length limit is applied to the copy being sent; the
        // cache keeps the full text.
        const QString text = m_content.value(file.id);
        if (!text.isEmpty())
            documents.append(QJsonObject{{"id", file.id},
                                         {"name", file.name},
                                         {"content", leadingGraphemes(text, maxTextCharacters)}});
    }
    return documents;
}
