#pragma once

#include <QString>

// How the mode badge shows a mode identifier chosen by the voice pipeline.
struct DetectedMode {
    QString emoji;
    QString displayName;

    // Exact, case-sensitive lookup; an unknown identifier shows as plain text.
    static DetectedMode forMode(const QString &mode);
    // "<emoji> Detected: <name> Mode"
    QString badgeText() const;
    static QString smartModeHint();
};
