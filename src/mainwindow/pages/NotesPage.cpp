#include "mainwindow/pages/NotesPage.h"

#include "mainwindow/PageContext.h"
#include "core/Scheduler.h"
#include "notes/NotesService.h"
#include "notes/NotesView.h"

NotesPage::NotesPage(PageContext &context) : TabPage(context, "Notes") {}

NotesPage::~NotesPage() = default;

void NotesPage::build()
{
    setupNotesView();
}

void NotesPage::setupNotesView()
{
    notesContentView = new NotesView(context().window());
    // Home's notes chip and summary read the notes the tab loaded.
    notesContentView->onNotesLoaded = [this](const QList<VoiceNote> &notes) { context().setNotes(notes); };
    setBody(notesContentView);
}

void NotesPage::refreshNotes()
{
    if (notesContentView) {
        notesContentView->refreshNotes();
        return;
    }
    // Before the tab is built the notes still reach the shell, for Home's notes chip and summary.
    NotesService::shared().fetchNotes([self = QPointer<NotesPage>(this)](const QList<VoiceNote> &list) {
        if (self && !self->notesContentView)
            self->context().setNotes(NotesView::sortedNewestFirst(list, Scheduler::shared().now()));
    });
}

void NotesPage::updateNotesView()
{
    if (notesContentView)
        notesContentView->updateNotesView();
}

void NotesPage::refreshOnShow()
{
    refreshNotes();
}
