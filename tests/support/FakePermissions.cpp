/*
 * Answers permission checks and requests from tables the test fills. A request first applies its
 * scripted outcome, then reports whether the status is authorized, either at once or when
 * answerPending() runs. The tables are guarded by one mutex, and completions run outside it.
 */
#include "support/FakePermissions.h"

FakePermissions::FakePermissions()
{
    Permissions::setShared(this);
}

FakePermissions::~FakePermissions()
{
    Permissions::setShared(nullptr);
}

QString FakePermissions::name(PermissionKind kind)
{
    switch (kind) {
    case PermissionKind::accessibility: return "accessibility";
    case PermissionKind::microphone: return "microphone";
    case PermissionKind::camera: return "camera";
    case PermissionKind::screenRecording: return "screenRecording";
    case PermissionKind::automation: return "automation";
    case PermissionKind::calendar: return "calendar";
    case PermissionKind::location: return "location";
    }
    return {};
}

int FakePermissions::status(PermissionKind kind)
{
    std::lock_guard lock(m_mutex);
    m_reads[kind]++;
    // A kind the test never set reads as notDetermined.
    return m_status.value(kind, PermissionStatus::notDetermined);
}

void FakePermissions::requestAccess(PermissionKind kind, std::function<void(bool granted)> completion)
{
    std::function<void()> answer;
    {
        std::lock_guard lock(m_mutex);
        m_requests << name(kind);
        // Applied before `granted` is computed: with an outcome of authorized, an unset kind
        // answers true and stays authorized; with no outcome it answers false.
        if (m_outcome.contains(kind))
            m_status[kind] = m_outcome.value(kind);
        const bool granted = m_status.value(kind) == PermissionStatus::authorized;
        // The result is captured by value, so a later set() does not alter an answer already held.
        answer = [completion, granted] {
            if (completion)
                completion(granted);
        };
        if (holdAnswers) {
            m_pending << answer;
            return;
        }
    }
    // Called after the lock is released, because a completion may call status() or make another
    // request, and both take the mutex.
    answer();
}

void FakePermissions::answerPending()
{
    QList<std::function<void()>> pending;
    {
        std::lock_guard lock(m_mutex);
        // Swapping empties the list first, so requests held while these answers run wait for the
        // next call.
        pending.swap(m_pending);
    }
    for (auto &fn : pending)
        fn();
}

void FakePermissions::set(PermissionKind kind, int status)
{
    std::lock_guard lock(m_mutex);
    m_status[kind] = status;
}

void FakePermissions::grantAll()
{
    // set() locks for each kind, so the mutex must not be held here.
    for (PermissionKind k : {PermissionKind::accessibility, PermissionKind::microphone, PermissionKind::camera,
             PermissionKind::screenRecording, PermissionKind::automation, PermissionKind::calendar,
             PermissionKind::location})
        set(k, PermissionStatus::authorized);
}

void FakePermissions::setRequestOutcome(PermissionKind kind, int statusAfterRequest)
{
    std::lock_guard lock(m_mutex);
    m_outcome[kind] = statusAfterRequest;
}

QStringList FakePermissions::requests() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

int FakePermissions::statusReads(PermissionKind kind) const
{
    std::lock_guard lock(m_mutex);
    return m_reads.value(kind);
}
