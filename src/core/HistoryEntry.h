#pragma once

#include <QDateTime>
#include <QString>
#include <QUuid>

// One dictation of the history list.
struct HistoryEntry {
    QUuid id = QUuid::createUuid();
    QDateTime timestamp;
    QString mode;
    QString input;
    QString output;
    QString appContext;
};
