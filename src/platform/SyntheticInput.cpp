#include "platform/SyntheticInput.h"

#include "platform/XTestSyntheticInput.h"

#include <QStringList>

#include <atomic>

namespace {
std::atomic<SyntheticInput *> installed{nullptr};
}

SyntheticInput &SyntheticInput::shared()
{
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

SyntheticInput::PasteKeys SyntheticInput::terminalPasteKeys(const QString &windowClass)
{
    // Terminal families whose only paste key out of the box is Shift+Insert, for the PRIMARY
    // selection (xterm's translations, which rxvt follows); the others bind Ctrl+Shift+V to the
    // clipboard.
    static const QStringList selectionOnly = {
        QStringLiteral("xterm"), QStringLiteral("uxterm"), QStringLiteral("urxvt"), QStringLiteral("rxvt")};
    return selectionOnly.contains(windowClass, Qt::CaseInsensitive) ? PasteKeys::selection : PasteKeys::terminal;
}

void SyntheticInput::setShared(SyntheticInput *input)
{
    installed.store(input);
}
