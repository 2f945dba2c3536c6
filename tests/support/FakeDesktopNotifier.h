#pragma once

#include "platform/DesktopNotifier.h"

#include <QList>
#include <QPair>

// Keeps every notification shown; installs itself as the shared instance for its lifetime.
class FakeDesktopNotifier : public DesktopNotifier {
public:
    FakeDesktopNotifier() { DesktopNotifier::setShared(this); }
    ~FakeDesktopNotifier() override { DesktopNotifier::setShared(nullptr); }

    bool notify(const QString &title, const QString &body) override
    {
        shown << qMakePair(title, body);
        return !fail;
    }

    QList<QPair<QString, QString>> shown;
    bool fail = false;
};
