#pragma once

#include <QFont>
#include <QList>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QWidget>

// The texts a window paints, as its widgets draw them: each run of text with the widget that drew
// it, where it lies in that widget and the clip it was drawn under. The window is rendered once
// into a device that keeps only the texts, so labels, buttons, item views, text editors and
// widgets that paint their own texts are all seen the same way.
class TextPaintRecorder {
public:
    struct Run {
        QPointer<QWidget> widget;
        QString text;
        QFont font;
        // In the widget's coordinates: the span from the first to the last visible character's
        // advance, and from the top to the bottom of the ink of the run's glyphs.
        QRectF shown;
        // The line the run stands on: its advance span from the font's ascent to its descent.
        QRectF line;
        // The painter's clip in the widget's coordinates; null when the painter did not clip.
        QRectF clip;
    };

    // The runs the window and its children paint, in painting order. A window opened from it (a
    // popup) is rendered on its own: pass it as the window.
    static QList<Run> record(QWidget *window);
};
