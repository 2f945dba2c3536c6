/*
 * Stands in for the desktop in tests: each operation goes through record(), which logs the call
 * and decides whether it fails, and on success the operation changes or hands back the public
 * fields the test has set. One mutex guards the log, the thread table and the set of failing
 * operations. record() lets go of it before returning, so a completion may call back into this
 * object without deadlock. Completions run on the caller's thread, before the method that took
 * them returns.
 */
#include "support/FakeSystemAutomation.h"

#include <QThread>

FakeSystemAutomation::FakeSystemAutomation() = default;

FakeSystemAutomation::~FakeSystemAutomation() = default;

QStringList FakeSystemAutomation::calls() const
{
    std::lock_guard lock(m_mutex);
    return m_calls;
}

QThread *FakeSystemAutomation::threadOf(const QString &operation) const
{
    std::lock_guard lock(m_mutex);
    return m_threads.value(operation);
}

void FakeSystemAutomation::clearCalls()
{
    std::lock_guard lock(m_mutex);
    // The thread table and the failing set stay as they are: threadOf() still answers for earlier
    // calls, and a failing operation goes on failing.
    m_calls.clear();
}

void FakeSystemAutomation::failOperation(const QString &operation)
{
    std::lock_guard lock(m_mutex);
    m_failing.insert(operation);
}

AutomationResult FakeSystemAutomation::record(const QString &operation, const QString &call)
{
    std::lock_guard lock(m_mutex);
    // Logged before the failure check, so a call that is told to fail shows up in calls() too.
    m_calls << call;
    m_threads.insert(operation, QThread::currentThread());
    if (m_failing.contains(operation))
        return AutomationResult::failure(operation + " failed");
    return AutomationResult::success();
}

void FakeSystemAutomation::outputVolume(VolumeCompletion done)
{
    // nullopt reaches the caller both when the operation fails and when the test has emptied
    // volume.
    const std::optional<int> v = record("outputVolume", "outputVolume()") ? volume : std::nullopt;
    if (done)
        done(v);
}

void FakeSystemAutomation::setOutputVolume(int percent, Completion done)
{
    auto r = record("setOutputVolume", QStringLiteral("setOutputVolume(%1)").arg(percent));
    // A failed call keeps the old volume. A good one stores percent as given, without clamping,
    // and does so before done runs, so the completion already sees the new value.
    if (r)
        volume = percent;
    if (done)
        done(r);
}

void FakeSystemAutomation::setOutputMuted(bool m, Completion done)
{
    auto r = record("setOutputMuted", QStringLiteral("setOutputMuted(%1)").arg(m ? "true" : "false"));
    if (r)
        muted = m;
    if (done)
        done(r);
}

void FakeSystemAutomation::setDarkMode(bool enabled, Completion done)
{
    auto r = record("setDarkMode", QStringLiteral("setDarkMode(%1)").arg(enabled ? "true" : "false"));
    if (r)
        darkMode = enabled;
    if (done)
        done(r);
}

AutomationResult FakeSystemAutomation::pressBrightnessKey(bool up)
{
    return record("pressBrightnessKey", QStringLiteral("pressBrightnessKey(%1)").arg(up ? "up" : "down"));
}

AutomationResult FakeSystemAutomation::pressKey(quint32 keysym, KeyModifiers modifiers)
{
    // The keysym is logged in lower-case hex without padding: 255 reads 0xff.
    return record("pressKey", QStringLiteral("pressKey(0x%1, %2)").arg(keysym, 0, 16).arg(modifiers));
}

AutomationResult FakeSystemAutomation::suspendSystem()
{
    return record("suspendSystem", "suspendSystem()");
}

AutomationResult FakeSystemAutomation::takeScreenshot()
{
    auto r = record("takeScreenshot", "takeScreenshot()");
    if (r)
        r.value = screenshotPath;
    return r;
}

AutomationResult FakeSystemAutomation::quitApplication(const QString &name)
{
    auto r = record("quitApplication", "quitApplication(" + name + ")");
    // An unknown name fails after the call was logged. A quit doesn't take the name off the list,
    // so quitting it again succeeds as well.
    if (r && !runningApplications.contains(name))
        return AutomationResult::failure("Application isn’t running: " + name);
    return r;
}

AutomationResult FakeSystemAutomation::activateApplication(const QString &name)
{
    auto r = record("activateApplication", "activateApplication(" + name + ")");
    if (r && !runningApplications.contains(name))
        return AutomationResult::failure("Application isn’t running: " + name);
    return r;
}

std::optional<QString> FakeSystemAutomation::browserTabURL(const QString &browser)
{
    // The browser's name goes into the log and doesn't choose the answer: tabURL is the same for
    // whichever browser is asked.
    if (!record("browserTabURL", "browserTabURL(" + browser + ")"))
        return std::nullopt;
    return tabURL;
}

std::optional<QString> FakeSystemAutomation::browserTabTitle(const QString &browser)
{
    if (!record("browserTabTitle", "browserTabTitle(" + browser + ")"))
        return std::nullopt;
    return tabTitle;
}

std::optional<QString> FakeSystemAutomation::browserPageText(const QString &browser)
{
    if (!record("browserPageText", "browserPageText(" + browser + ")"))
        return std::nullopt;
    return pageText;
}

std::optional<NoteSelection> FakeSystemAutomation::selectedNote()
{
    if (!record("selectedNote", "selectedNote()"))
        return std::nullopt;
    return note;
}

std::optional<MailSelection> FakeSystemAutomation::selectedMailMessage()
{
    if (!record("selectedMailMessage", "selectedMailMessage()"))
        return std::nullopt;
    return mail;
}

std::optional<QStringList> FakeSystemAutomation::recentChatMessages(int limit)
{
    if (!record("recentChatMessages", QStringLiteral("recentChatMessages(%1)").arg(limit)))
        return std::nullopt;
    // limit is logged but not applied, so the whole list comes back even when it is longer.
    return chatMessages;
}
