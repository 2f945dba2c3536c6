#pragma once

#include "platform/FilePicker.h"

#include <QList>

// Records every panel and answers with scripted paths (first in, first out; an empty text, i.e.
// Cancel, when the script is empty) on the next turn of the main loop, as a real panel would.
// Installs itself as the shared instance for its lifetime.
class FakeFilePicker : public FilePicker {
public:
    struct Shown {
        bool saving = false;
        FilePickerRequest request;
    };

    FakeFilePicker();
    ~FakeFilePicker() override;

    void save(const FilePickerRequest &request, Completion completion) override;
    void open(const FilePickerRequest &request, Completion completion) override;
    // Answers with the next entry of fileAnswers (an empty list, i.e. Cancel, when there is none).
    void openFiles(const FilePickerRequest &request, FilesCompletion completion) override;

    QList<Shown> shown;
    QStringList answers;
    QList<QStringList> fileAnswers;

private:
    void answer(bool saving, const FilePickerRequest &request, Completion completion);
};
