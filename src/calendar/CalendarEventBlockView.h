#pragma once

#include "calendar/CalendarEvent.h"

#include <QAbstractButton>
#include <QFont>
#include <QRectF>
#include <QStringList>

// One event drawn as a coloured box: an all-day pill or a timed block of the hour grid, or a
// fixed-height block of the week list. Paints itself; the texts are plain text. Its objectName is
// the event's id, which the owner reads back when it is clicked. A button to the keyboard (a Tab
// stop pressed by Space and Return, with a focus ring) and to a screen reader, named by the
// event's title and time.
class CalendarEventBlockView : public QAbstractButton {
    Q_OBJECT

public:
    enum class Kind { allDayPill, timedBlock, weekBlock };

    // Where the texts sit, in the block's own top-left coordinates.
    struct TextLayout {
        QRectF titleRect;
        int titleLines = 1;
        QRectF timeRect;  // empty: no time shown
    };

    CalendarEventBlockView(const CalendarEvent &event, Kind kind, QSizeF size, QWidget *parent = nullptr);

    const CalendarEvent &event() const { return m_event; }
    Kind kind() const { return m_kind; }
    QString timeText() const;
    const TextLayout &textLayout() const { return m_text; }

    // The text frames of a block of that kind and size (the frames counted from the bottom-left
    // corner are turned to top-left ones here).
    static TextLayout layoutFor(Kind kind, QSizeF size);
    // The title as drawn in up to maxLines lines of that width, broken between words; what does
    // not fit ends with "…".
    static QStringList titleLines(const QString &text, const QFont &font, qreal width, int maxLines);
    // The time as drawn in that width: whole, without its last part, or left out.
    static QString fittingTime(const QString &time, const QFont &font, qreal width);
    static QFont timeFont(Kind kind);
    static QFont titleFont(Kind kind);
    // What this block draws: its time (empty when none) and its title's lines.
    QString shownTime() const;
    QStringList shownTitleLines() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    CalendarEvent m_event;
    Kind m_kind;
    TextLayout m_text;
};
