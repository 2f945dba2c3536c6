#pragma once

#include "incall/RLAttachedFile.h"

#include <QByteArray>
#include <QHash>
#include <QJsonArray>
#include <QMap>
#include <QSet>
#include <QString>

#include <memory>
#include <utility>

// The in-call screen's two caches of attached documents: text per file id, or raw bytes with their
// MIME type. Local files are read on a worker (up to maxLocalFileBytes) and Drive files fetched
// through the backend, each once at a time; results are stored on the main thread.
class RellumoDocumentCache {
public:
    static constexpr qint64 maxLocalFileBytes = 10 * 1024 * 1024;
    static constexpr int maxTextCharacters = 1800;
    static inline const QString logSource = QStringLiteral("Files");
    static inline const QString pptxMimeType =
        QStringLiteral("application/vnd.openxmlformats-officedocument.presentationml.presentation");

    RellumoDocumentCache();
    ~RellumoDocumentCache();

    // Every file gets an entry in one of the caches; returns at once.
    void ensureFileContentCached(const QList<RLAttachedFile> &files, const QHash<QString, QString> &mimeTypes,
                                 const QString &deviceId);
    // The "documents" elements for the files used for context, in order (none when docsOn is false).
    QJsonArray documentsPayload(bool docsOn, const QList<RLAttachedFile> &files,
                                const QHash<QString, QString> &mimeTypes, const QString &deviceId);
    void clear();

    bool isCached(const QString &id) const { return m_content.contains(id) || m_binary.contains(id); }
    bool isLoading(const QString &id) const { return m_loading.contains(id); }
    const QHash<QString, QString> &fileContentCache() const { return m_content; }
    const QHash<QString, std::pair<QByteArray, QString>> &fileBinaryCache() const { return m_binary; }

    static bool isTextExtension(const QString &lowerExtension);

private:
    struct Loaded {
        bool binary = false;
        QByteArray bytes;
        QString mimeType;
        QString text;
    };
    void readLocal(const RLAttachedFile &file);
    void fetchDrive(const RLAttachedFile &file, const QHash<QString, QString> &mimeTypes, const QString &deviceId);
    void store(const QString &id, const Loaded &loaded, quint64 generation);

    QHash<QString, QString> m_content;
    QHash<QString, std::pair<QByteArray, QString>> m_binary;
    QSet<QString> m_loading; // ids being read or fetched
    quint64 m_generation = 0; // results of loads started before a clear() are dropped
    std::shared_ptr<RellumoDocumentCache *> m_self;
};
