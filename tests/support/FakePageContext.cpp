/*
 * Gives pages a context whose state sits in public fields that a test can set and inspect. Status
 * calls take two paths: the text is recorded at once on the calling thread, while the rule
 * deciding what is shown runs on the main thread. Most other calls read or change a field, and the
 * results panel goes through a real slot.
 */
#include "support/FakePageContext.h"

#include "core/Dispatch.h"
#include "core/NetworkSession.h"

#include <QCoreApplication>
#include <QThread>

namespace {

// The rule lives on the main thread, as the shell's does.
void onMain(std::function<void()> fn)
{
    // On the main thread the change is visible as soon as the call returns. From another thread it
    // is queued, so shownStatus() follows only once the main queue has run, and the context must
    // still exist then.
    if (QThread::currentThread() == QCoreApplication::instance()->thread())
        fn();
    else
        Dispatch::main(std::move(fn));
}

} // namespace

FakePageContext::FakePageContext()
    : mainWindow(std::make_unique<QWidget>()), row(new QWidget()),
      slot(std::make_unique<DynamicPanelSlot>(NetworkSession::shared())), dateLabel(std::make_unique<QLabel>())
{
    row->setObjectName("home-status-row");
}

// The row is a QPointer, which turns null when a parent deletes the widget, so a row already
// destroyed with its page is not deleted twice.
FakePageContext::~FakePageContext()
{
    // A row no page took over has no other owner.
    if (row && !row->parent())
        delete row.data();
}

void FakePageContext::updateStatus(const QString &text, const QColor &color)
{
    // Recorded whatever the rule then decides to show, so `statuses` can hold lines that
    // shownStatus() never returned.
    statuses.append({text, color});
    onMain([this, text, color] { statusLine.post(text, color); });
}

void FakePageContext::beginStatusJob(const QString &job, const QString &text, const QColor &color)
{
    statuses.append({text, color});
    onMain([this, job, text, color] { statusLine.beginJob(job, text, color); });
}

void FakePageContext::endStatusJob(const QString &job)
{
    onMain([this, job] { statusLine.endJob(job); });
}

QWidget *FakePageContext::statusRow() const
{
    return row;
}

NetworkSession &FakePageContext::networkSession()
{
    return NetworkSession::shared();
}

UserDefaults &FakePageContext::preferences()
{
    return defaults;
}

void FakePageContext::navigateTo(const QString &title)
{
    navigations.append(title);
    // A navigation also moves the current view: after navigateTo("Notes"), currentView() returns
    // "Notes".
    shownTab = title;
}

QWidget *FakePageContext::resultsPanel() const
{
    return slot->dynamicContentPanel;
}

void FakePageContext::setResultsPanel(QWidget *p)
{
    slot->install(p, nullptr, nullptr);
}

DynamicPanelSlot &FakePageContext::resultsPanelSlot()
{
    return *slot;
}

QLabel *FakePageContext::headerDateLabel() const
{
    return dateLabel.get();
}

QList<CalendarEvent> FakePageContext::calendarEvents() const
{
    return events;
}

void FakePageContext::setCalendarEvents(const QList<CalendarEvent> &list)
{
    events = list;
}

QWidget *FakePageContext::window() const
{
    return mainWindow.get();
}

QString FakePageContext::currentView() const
{
    return shownTab;
}

std::optional<QString> FakePageContext::signedInEmail() const
{
    return email;
}

void FakePageContext::requestLogin()
{
    // Only counted: `email` stays as it is until the test changes it.
    ++logins;
}

void FakePageContext::requestLogout()
{
    ++logouts;
}

std::optional<QString> FakePageContext::activeResearchJobId() const
{
    return researchJobId;
}

void FakePageContext::setActiveResearchJobId(const std::optional<QString> &id)
{
    researchJobId = id;
}

QList<VoiceNote> FakePageContext::notes() const
{
    return voiceNotes;
}

void FakePageContext::setNotes(const QList<VoiceNote> &notes)
{
    voiceNotes = notes;
}
