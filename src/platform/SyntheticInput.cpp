/*
 * Chooses the input layer in use and names the paste shortcuts for display.
 */
#include "platform/SyntheticInput.h"

#include "platform/XTestSyntheticInput.h"

#include <atomic>

namespace {
std::atomic<SyntheticInput *> installed{nullptr};
}

SyntheticInput &SyntheticInput::shared()
{
    // Checked before the static below, so the XTest layer is not constructed while a replacement
    // is installed. The replacement is not owned and must outlive its use.
    if (SyntheticInput *s = installed.load())
        return *s;
    static XTestSyntheticInput desktop;
    return desktop;
}

QString SyntheticInput::keysText(PasteKeys keys)
{
    switch (keys) {
    case PasteKeys::terminal:
        return QStringLiteral("Ctrl+Shift+V");
    case PasteKeys::selection:
        return QStringLiteral("Shift+Insert");
    case PasteKeys::standard:
        break;
    }
    return QStringLiteral("Ctrl+V");
}

void SyntheticInput::setShared(SyntheticInput *input)
{
    installed.store(input);
}
