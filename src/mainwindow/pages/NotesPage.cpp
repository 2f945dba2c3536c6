#include "mainwindow/pages/NotesPage.h"

#include "mainwindow/PlaceholderPage.h"
#include "voice/AudioRecorder.h"

NotesPage::NotesPage(PageContext &context)
    : TabPage(context, "Notes"), noteAudioRecorder(std::make_unique<AudioRecorder>())
{
}

NotesPage::~NotesPage() = default;

void NotesPage::build()
{
    setupNotesView();
}

void NotesPage::setupNotesView()
{
    setBody(new PlaceholderPage("Notes"));
}

void NotesPage::refreshNotes()
{
    // The Notes page fetches the device's notes here and then redraws its list.
}

void NotesPage::updateNotesView()
{
    // The Notes page redraws its list here.
}

void NotesPage::refreshOnShow()
{
    refreshNotes();
}
