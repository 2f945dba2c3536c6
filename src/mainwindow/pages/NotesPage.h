#pragma once

#include "mainwindow/pages/TabPage.h"

#include <QPointer>
#include <QSet>
#include <QString>

#include <memory>

class AudioRecorder;
class QAbstractButton;
class QScrollArea;

// The Notes tab: voice notes and their recorder (the note list joins when the notes records land).
class NotesPage : public TabPage {
    Q_OBJECT

public:
    explicit NotesPage(PageContext &context);
    ~NotesPage() override;

    virtual void setupNotesView();
    // Fetches the device's notes, then redraws the list.
    virtual void refreshNotes();
    virtual void updateNotesView();
    void refreshOnShow() override;

    QPointer<QScrollArea> notesScrollView;
    QPointer<QWidget> notesContainer;
    QPointer<QAbstractButton> noteRecordButton;
    QPointer<QWidget> noteRecordingIndicator;
    bool isRecordingNote = false;
    std::unique_ptr<AudioRecorder> noteAudioRecorder;
    QSet<QString> expandedNoteIds;
    QPointer<QWidget> activeEditNoteSheet;

protected:
    void build() override;
};
