#pragma once

#include "calendar/CalendarEvent.h"

#include <QDialog>
#include <QList>
#include <QRectF>
#include <QUrl>

#include <functional>
#include <optional>

class QPushButton;

// An event's details in a transient 340 × 260 window: title, day and time, location, the join
// button for a web meeting link, attendees and cleaned notes. Every text is plain text. A dialog
// named by the event's title to a screen reader, which a popup would not be; it takes the keys
// when it opens (the join button the focus), closes on Escape and goes when the user turns to
// another window (a click beside it).
class CalendarEventPopover : public QDialog {
    Q_OBJECT

public:
    // One row: its text and its frame counted from the bottom-left corner of the content.
    struct Row {
        QString name;  // "title", "when", "location", "join", "attendees", "notes"
        QString text;
        QRectF frame;
    };

    explicit CalendarEventPopover(const CalendarEvent &event, QWidget *parent = nullptr);

    // Run by the join button with the button itself.
    std::function<void(QPushButton *)> onJoin;
    QPushButton *joinButton() const { return m_join; }

    // The rows shown for an event, in order.
    static QList<Row> rowsFor(const CalendarEvent &event);
    // The meeting link as an address the join button may open: http or https with a host.
    static std::optional<QUrl> meetingURL(const QString &link);
    // Plain text from HTML notes: common tags to blanks, four entities decoded, blanks collapsed.
    static QString cleanHTMLNotes(const QString &notes);

    static constexpr int width = 340;
    static constexpr int height = 260;

    // Shows the popover under the anchor (over it when there is no room below) and gives it the keys.
    void showRelativeTo(QWidget *anchor);
    // Takes the popover away without its Escape's answer (rejected), as a click beside it does.
    void dismiss();

protected:
    void changeEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QPushButton *m_join = nullptr;
};
