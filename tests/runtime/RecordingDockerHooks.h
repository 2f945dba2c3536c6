#pragma once

#include "runtime/DockerASRService.h"

#include <QList>
#include <QStringList>
#include <QUrl>

// Hooks that record what the service writes, asks and opens; each alert is recorded as
// {message, info, buttons joined with "|"} and answered with the current value of answer.
inline DockerASRHooks recordingHooks(QStringList &written, QList<QStringList> &alerts, const int &answer,
    QList<QUrl> &opened)
{
    DockerASRHooks hooks;
    hooks.writeLine = [&written](const QString &line) { written << line; };
    hooks.showAlert = [&alerts, &answer](const QString &message, const QString &info, const QStringList &buttons) {
        alerts << QStringList{message, info, buttons.join("|")};
        return answer;
    };
    hooks.openURL = [&opened](const QUrl &url) { opened << url; };
    return hooks;
}
