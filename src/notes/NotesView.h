#pragma once

#include <functional>

#include "notes/NotesService.h"
#include "notes/PendingNote.h"
#include "notes/VoiceNote.h"

#include <QDateTime>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QWidget>

#include <memory>
#include <vector>

class AudioRecorder;
class FlippedView;
class LoadFailureNotice;
class NoteRowView;
class QAbstractButton;
class QDialog;
class QLabel;
class QScrollArea;
class QVariantAnimation;

// The Notes tab's content: the record card that dictates a note, the list of the device's notes
// (newest first, expandable rows, an edit sheet) and the notes whose save failed, kept with a
// "Not saved" mark until a retry stores them. Main thread only; replies hop back with the view
// held weakly.
class NotesView : public QWidget {
    Q_OBJECT

public:
    // sheetParent: the window that carries the edit sheet.
    explicit NotesView(QWidget *sheetParent = nullptr, QWidget *parent = nullptr);
    ~NotesView() override;

    void refreshNotes();
    // Rebuilds the list on a later turn of the main loop.
    void updateNotesView();
    void noteRecordButtonClicked();
    void startNoteRecording();
    void stopNoteRecording();
    void toggleNoteExpansion(QAbstractButton *button);
    void editNoteClicked(QAbstractButton *button);
    void showEditNoteSheet(const VoiceNote &note);
    void cancelEditNoteSheet();
    void saveEditedNote();
    void retryPendingNote(const QString &localId);
    void copyPendingNote(const QString &localId);

    NoteRowView *createNoteRow(const VoiceNote &note, int width, bool isExpanded);
    NoteRowView *createPendingRow(const PendingNote &note, int width);

    // The body height of an expanded row for this text and row width.
    static int expandedBodyHeight(const QString &content, int width);
    static QString extractMeaningfulTitle(const QString &text);
    // Stable, newest first; an unreadable date takes `now`.
    static QList<VoiceNote> sortedNewestFirst(const QList<VoiceNote> &notes, const QDateTime &now);

    QList<VoiceNote> notes;
    // Runs with the list each time the notes are loaded (newest first).
    std::function<void(const QList<VoiceNote> &)> onNotesLoaded;
    QList<PendingNote> pendingNotes;
    QPointer<QLabel> titleLabel;
    QPointer<QWidget> recordCard;
    QPointer<QLabel> recentsLabel;
    QPointer<QScrollArea> notesScrollView;
    QPointer<FlippedView> notesContainer;
    QPointer<QAbstractButton> noteRecordButton;
    QPointer<QAbstractButton> noteRecordingIndicator;
    bool isRecordingNote = false;
    // Starts and stops asked of the recorder that have not answered yet.
    int recorderAnswersPending() const { return m_recorderAnswersPending; }
    std::unique_ptr<AudioRecorder> noteAudioRecorder;
    QSet<QString> expandedNoteIds;
    QPointer<QDialog> activeEditNoteSheet;
    // Above the list while the last load failed: "Couldn't load notes" when there is nothing to
    // show, "Showing saved notes" over the cached ones; hidden otherwise.
    QPointer<LoadFailureNotice> loadFailureNotice;

    // Number of list rebuilds run (tests, benchmarks).
    int rebuildCount() const { return m_rebuilds; }
    // A list load is under way.
    bool isLoadingList() const { return m_listLoads > 0; }
    // Runs the rebuild now (benchmarks).
    void rebuildNow();
    // Makes the rows in and around the visible part of the list (a long list gets its rows as
    // they scroll into reach).
    void showRowsInView();

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The list as wide as its view, which narrows while the scroll bar shows.
    void fitListToView();
    // The record button back, the indicator and its pulse gone.
    void endRecordingLook();
    // Numbers each press of the record button; the recorder's answers carry theirs.
    quint64 m_noteAttempt = 0;
    quint64 m_failedNoteAttempt = 0;
    int m_recorderAnswersPending = 0;

    void noteRecordingStartAnswered(quint64 attempt, const std::optional<ServiceError> &error);
    void noteRecordingStopped(quint64 attempt, const QByteArray &pcm);
    void layoutPage();
    void setProcessing(bool on);
    void noteCreated(const NotesService::NoteOutcome &outcome, const std::optional<PendingNote> &unsaved);
    void notePersisted(const VoiceNote &note);
    void keepPending();
    void scrollToRow(const QString &noteId);

    // One place in the list: its frame in the container and, once made, its row. `pending` or
    // `note` indexes the lists as they were at the last rebuild.
    struct RowSlot {
        int y = 0;
        int height = 0;
        int pending = -1;
        int note = -1;
        QPointer<NoteRowView> row;
    };
    std::vector<RowSlot> m_slots;
    // The slot's row made and placed.
    void makeRow(RowSlot &slot);
    QList<VoiceNote> m_listedNotes;
    QList<PendingNote> m_listedPending;
    int m_rowWidth = 0;

    QPointer<QWidget> m_sheetParent;
    QPointer<QVariantAnimation> m_pulse;
    QSet<QString> m_retrying;
    // Why the last list load failed; empty when it succeeded.
    QString m_loadFailure;
    // Until the first list load has ended the list says it is loading, not that there are no notes.
    int m_listLoads = 0;
    bool m_listAnswered = false;
    bool m_pendingLoaded = false;
    int m_rebuilds = 0;
};
