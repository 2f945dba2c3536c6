/*
 * Maps a status text to an icon by the first matching word, and the icon's tint to a design
 * colour.
 */
#include "mainwindow/StatusIcon.h"

#include "design/DesignColors.h"

StatusIcon StatusIcon::forStatusText(const QString &text)
{
    // Tested first, so a text with both words counts as recording.
    if (text.contains(QStringLiteral("Recording")))
        return {"waveform.circle.fill", "Recording", Tint::red};
    if (text.contains(QStringLiteral("Processing")))
        return {"arrow.triangle.2.circlepath.circle.fill", "Processing", Tint::blue};
    // Any other text lands here, failures included.
    return {"mic.circle.fill", "Ready", Tint::primary};
}

QColor StatusIcon::tintColor() const
{
    switch (tint) {
    case Tint::red:
        return DesignColors::red();
    case Tint::blue:
        return DesignColors::blue();
    case Tint::primary:
        // Leaves the switch for the shared return below, which also covers a value outside the
        // enum.
        break;
    }
    return DesignColors::primary();
}
