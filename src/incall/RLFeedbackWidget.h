#pragma once

#include <QString>
#include <QStringList>

// The floating feedback widget as the in-call screen drives it.
class RLFeedbackWidget {
public:
    virtual ~RLFeedbackWidget() = default;
    virtual void showListening() = 0;
    // What its waiting line says: "◐ Listening…", or why nothing is heard (empty: heard again).
    virtual void setNotHearing(const QString &why) = 0;
    virtual void dismiss() = 0;
    virtual void clear() = 0;
    virtual void update(const QString &summary, const QStringList &suggestions) = 0;
};
