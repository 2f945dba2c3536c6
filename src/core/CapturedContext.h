#pragma once

#include "core/LocalFileContext.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// What the user was working on when a voice request started; sent to the agent and the backend as JSON.
struct CapturedContext {
    QString appName;
    QString windowTitle;
    QString browserURL;
    QString browserTabTitle;
    bool hasActiveTextInput = false;
    QList<LocalFileContext> localFiles;
    qint64 audioDurationMs = 0;
    std::optional<QString> workspacePath;
    QStringList workspaceFiles;
    QString surroundingText;
    QString selectedText;
    QString documentContent;
    int cursorPosition = -1; // -1: no caret
    QString activeFileName;
    QString fileLanguage;
    QString browserPageContent;

    // Compact JSON object text; six keys always, the rest only when they carry something.
    QString toJSON() const;
};
