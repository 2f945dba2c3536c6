#pragma once

#include "platform/Permissions.h"

#include <QMap>
#include <QStringList>

#include <atomic>
#include <functional>
#include <mutex>

// Permission states a test sets; requests are recorded and answered with a scripted grant (or
// held until answerPending()). Thread-safe: the automation probe runs off the main thread.
// Installs itself as the shared instance for its lifetime.
class FakePermissions : public Permissions {
public:
    FakePermissions();
    ~FakePermissions() override;

    int status(PermissionKind kind) override;
    void requestAccess(PermissionKind kind, std::function<void(bool granted)> completion) override;

    void set(PermissionKind kind, int status);
    void grantAll();
    // What a request changes the state to; without an entry the state stays as it is.
    void setRequestOutcome(PermissionKind kind, int statusAfterRequest);
    // Hold the answers of requests until answerPending().
    bool holdAnswers = false;
    void answerPending();

    QStringList requests() const;   // "microphone", "calendar", ...
    int statusReads(PermissionKind kind) const;

    static QString name(PermissionKind kind);

private:
    mutable std::mutex m_mutex;
    QMap<PermissionKind, int> m_status;
    QMap<PermissionKind, int> m_outcome;
    QMap<PermissionKind, int> m_reads;
    QStringList m_requests;
    QList<std::function<void()>> m_pending;
};
