/*
 * Hands out the installed picker, which its installer must keep alive, or else a QtFilePicker
 * built when first needed.
 */
#include "platform/FilePicker.h"

#include "platform/QtFilePicker.h"

#include <atomic>

namespace {
std::atomic<FilePicker *> g_override{nullptr};
}

FilePicker &FilePicker::shared()
{
    if (FilePicker *p = g_override.load())
        return *p;
    static QtFilePicker picker;
    return picker;
}

void FilePicker::setShared(FilePicker *picker)
{
    g_override.store(picker);
}
