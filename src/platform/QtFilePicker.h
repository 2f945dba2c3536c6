/*
 * save() and open() are one path, show(), told apart by its saving flag; openFiles() stands apart
 * because its completion takes a list of paths.
 */
#pragma once

#include "platform/FilePicker.h"

// Panels as QFileDialogs opened window-modal with open(), never exec().
class QtFilePicker : public FilePicker {
public:
    void save(const FilePickerRequest &request, Completion completion) override;
    void open(const FilePickerRequest &request, Completion completion) override;
    void openFiles(const FilePickerRequest &request, FilesCompletion completion) override;

private:
    static void show(const FilePickerRequest &request, bool saving, Completion completion);
};
