/*
 * Turns the captured context into JSON text, leaving out optional parts that are empty so that the
 * reader can tell them by the missing key.
 */
#include "core/CapturedContext.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

QString CapturedContext::toJSON() const
{
    // These keys are present even when their strings are empty.
    QJsonObject o{
        {"app_name", appName},
        {"window_title", windowTitle},
        {"browser_url", browserURL},
        {"browser_tab_title", browserTabTitle},
        {"has_active_text_input", hasActiveTextInput},
        {"audio_duration_ms", audioDurationMs},
    };
    if (!localFiles.isEmpty()) {
        QJsonArray files;
        for (const LocalFileContext &f : localFiles)
            files.append(QJsonObject::fromVariantMap(f.toDict()));
        o.insert("local_files", files);
    }
    // Tests presence, not content: a path that is set but empty is still written.
    if (workspacePath)
        o.insert("workspace_path", *workspacePath);
    if (!workspaceFiles.isEmpty())
        o.insert("workspace_files", QJsonArray::fromStringList(workspaceFiles));
    // Takes the object by reference, so each call below adds its key directly to the result.
    auto addText = [&o](const char *key, const QString &value) {
        if (!value.isEmpty())
            o.insert(QLatin1String(key), value);
    };
    addText("surrounding_text", surroundingText);
    addText("selected_text", selectedText);
    addText("document_content", documentContent);
    // Zero is a real caret position, at the very start, so only negative values are left out.
    if (cursorPosition >= 0)
        o.insert("cursor_position", cursorPosition);
    addText("active_file_name", activeFileName);
    addText("file_language", fileLanguage);
    addText("browser_page_content", browserPageContent);
    const QByteArray bytes = QJsonDocument(o).toJson(QJsonDocument::Compact);
    return bytes.isEmpty() ? QStringLiteral("{}") : QString::fromUtf8(bytes);
}
