#pragma once

#include "calendar/CalendarEvent.h"

#include <QFrame>
#include <QList>
#include <QRectF>
#include <QUrl>

#include <functional>
#include <optional>

class QPushButton;

// An event's details in a transient 340 × 260 popup: title, day and time, location, the join
// button for a web meeting link, attendees and cleaned notes. Every text is plain text.
class CalendarEventPopover : public QFrame {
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

    // Shows the popup under the anchor (over it when there is no room below).
    void showRelativeTo(QWidget *anchor);

private:
    QPushButton *m_join = nullptr;
};
