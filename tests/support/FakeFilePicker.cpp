/*
 * Takes the shared picker's place while it lives, records each request at once and later hands its
 * completion the next scripted answer, with save and open drawing on one queue and openFiles on
 * another.
 */
#include "support/FakeFilePicker.h"

#include <QCoreApplication>
#include <QTimer>

FakeFilePicker::FakeFilePicker()
{
    FilePicker::setShared(this);
}

FakeFilePicker::~FakeFilePicker()
{
    FilePicker::setShared(nullptr);
}

void FakeFilePicker::save(const FilePickerRequest &request, Completion completion)
{
    answer(true, request, std::move(completion));
}

void FakeFilePicker::open(const FilePickerRequest &request, Completion completion)
{
    answer(false, request, std::move(completion));
}

void FakeFilePicker::answer(bool saving, const FilePickerRequest &request, Completion completion)
{
    shown.append({saving, request});
    const QString path = answers.isEmpty() ? QString() : answers.takeFirst();
    // The answer was taken above and is captured by value, so answers pair with requests in the
    // order of asking, and the timer needs nothing from this object.
    QTimer::singleShot(0, QCoreApplication::instance(), [completion, path] {
        if (completion)
            completion(path);
    });
}

void FakeFilePicker::openFiles(const FilePickerRequest &request, FilesCompletion completion)
{
    shown.append({false, request});
    const QStringList paths = fileAnswers.isEmpty() ? QStringList() : fileAnswers.takeFirst();
    QTimer::singleShot(0, QCoreApplication::instance(), [completion, paths] {
        if (completion)
            completion(paths);
    });
}
