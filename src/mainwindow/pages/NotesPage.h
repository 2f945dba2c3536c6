#pragma once

#include "mainwindow/pages/TabPage.h"

#include <QPointer>

class NotesView;

// The Notes tab: hosts the notes view (record card, note list, edit sheet).
class NotesPage : public TabPage {
    Q_OBJECT

public:
    explicit NotesPage(PageContext &context);
    ~NotesPage() override;

    virtual void setupNotesView();
    // Fetches the device's notes, then redraws the list; before the tab is built, only hands them to
    // the shell's notes.
    virtual void refreshNotes();
    virtual void updateNotesView();
    void refreshOnShow() override;

    QPointer<NotesView> notesContentView;

protected:
    void build() override;
};
