#include "mainwindow/pages/NotesPage.h"

#include "mainwindow/PageContext.h"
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
    if (notesContentView)
        notesContentView->refreshNotes();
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
