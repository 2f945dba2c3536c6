#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

// What a save or open panel asks for.
struct FilePickerRequest {
    QString title;
    // The name offered in a save panel, and the folder it starts in (empty = the Documents folder).
    QString suggestedName;
    QString directory;
    // Qt name filters, e.g. "Text files (*.txt)"; empty = any file.
    QStringList nameFilters;
    QWidget *parent = nullptr;
};

// Save and open panels. The panel is shown without a nested event loop; the completion runs on the
// main thread with the chosen path, or an empty text when the user cancelled.
class FilePicker {
public:
    using Completion = std::function<void(const QString &path)>;

    virtual ~FilePicker() = default;
    virtual void save(const FilePickerRequest &request, Completion completion) = 0;
    virtual void open(const FilePickerRequest &request, Completion completion) = 0;
    // Several existing files (no folders); an empty list when the user cancelled.
    using FilesCompletion = std::function<void(const QStringList &paths)>;
    virtual void openFiles(const FilePickerRequest &request, FilesCompletion completion) = 0;

    // The layer in use; tests install a fake. nullptr restores the desktop's own.
    static FilePicker &shared();
    static void setShared(FilePicker *picker);
};
