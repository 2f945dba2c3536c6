/*
 * Shows file dialogs without blocking: each call returns once its dialog is open, and the choice
 * arrives later through the completion. save() and open() share show(), while openFiles() sets up
 * its own dialog and reports a list. No pointer to a dialog is stored; its finished signal
 * delivers the result and closing it deletes it.
 */
#include "platform/QtFilePicker.h"

#include "platform/MainLoop.h"

#include <QFileDialog>
#include <QStandardPaths>

namespace {
// GTK's native dialog answers only while GLib's default context is served.
void useDialogTheMainLoopServes(QFileDialog *dialog)
{
    if (!MainLoop::servesGlibDefaultContext())
        dialog->setOption(QFileDialog::DontUseNativeDialog);
}
} // namespace

void QtFilePicker::save(const FilePickerRequest &request, Completion completion)
{
    show(request, true, std::move(completion));
}

void QtFilePicker::open(const FilePickerRequest &request, Completion completion)
{
    show(request, false, std::move(completion));
}

// A cancelled dialog passes an empty string to the completion, so callers must take an empty path
// as "nothing chosen".
void QtFilePicker::show(const FilePickerRequest &request, bool saving, Completion completion)
{
    auto *dialog = new QFileDialog(request.parent, request.title);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    useDialogTheMainLoopServes(dialog);
    dialog->setAcceptMode(saving ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // AnyFile accepts a name that does not exist yet, which saving needs; ExistingFile refuses
    // one.
    dialog->setFileMode(saving ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    QString dir = request.directory;
    if (dir.isEmpty())
        dir = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    dialog->setDirectory(dir);
    if (!request.nameFilters.isEmpty())
        dialog->setNameFilters(request.nameFilters);
    if (saving && !request.suggestedName.isEmpty())
        dialog->selectFile(request.suggestedName);
    // The dialog is also the connection's context, so the lambda that captures it is disconnected
    // when the dialog is destroyed.
    QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, completion](int result) {
        const QStringList files = dialog->selectedFiles();
        if (completion)
            completion(result == QDialog::Accepted && !files.isEmpty() ? files.first() : QString());
    });
    dialog->open();
}

void QtFilePicker::openFiles(const FilePickerRequest &request, FilesCompletion completion)
{
    auto *dialog = new QFileDialog(request.parent, request.title);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    useDialogTheMainLoopServes(dialog);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::ExistingFiles);
    QString dir = request.directory;
    if (dir.isEmpty())
        dir = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    dialog->setDirectory(dir);
    if (!request.nameFilters.isEmpty())
        dialog->setNameFilters(request.nameFilters);
    // The result decides, not the list: selectedFiles() can be non-empty after a cancel too.
    // Cancelling therefore reports an empty list.
    QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, completion](int result) {
        if (completion)
            completion(result == QDialog::Accepted ? dialog->selectedFiles() : QStringList());
    });
    dialog->open();
}
