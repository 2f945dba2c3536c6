/*
 * Shows one event's details in a small frameless dialog that goes away when the user turns
 * elsewhere. rowsFor makes named rows from the event, each with a text and a frame measured from
 * the bottom-left corner; the constructor makes a button of the join row and labels of the others,
 * with the row's name deciding font, colour and wrapping. showRelativeTo then places and activates
 * the dialog. Losing activation leads through changeEvent to dismiss, which deletes it, so a
 * caller must not rely on a plain pointer to it.
 */
#include "calendar/CalendarEventPopover.h"
#include "core/UserLocale.h"

#include "design/DesignColors.h"
#include "design/DesignTypography.h"
#include "design/ElidingLabel.h"
#include "design/FocusMark.h"
#include "platform/Workspace.h"

#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QStyleOption>

#include <algorithm>

namespace {
// Colour channels run from 0 to 255 and alpha from 0 to 1, so opaque white becomes
// rgba(255,255,255,1).
QString colourCss(const QColor &c)
{
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alphaF());
}

// The accent blended with 0.82 of white, as the Today button shows it.
QColor softAccent()
{
    const QColor a = DesignColors::primary();
    // Each channel moves 82 percent of its way to 1: 0.5 becomes 0.5 + 0.5 * 0.82 = 0.91.
    auto mix = [](float c) { return c + (1.0f - c) * 0.82f; };
    return QColor::fromRgbF(mix(a.redF()), mix(a.greenF()), mix(a.blueF()));
}

// Returns the first count code points, or the whole text when it is shorter. A surrogate pair
// takes two units but counts once: for "a😀b" and a count of 2, units goes to 1, then 3.
QString cut(const QString &text, int count)
{
    // User-perceived characters: never split a surrogate pair.
    int units = 0;
    for (int n = 0; n < count && units < text.size(); ++n)
        units += (text.at(units).isHighSurrogate() && units + 1 < text.size()) ? 2 : 1;
    return text.left(units);
}

// Counts code points, the same unit as cut, so rowsFor adds "..." exactly when cut dropped
// something.
int characters(const QString &text)
{
    return int(text.toUcs4().size());
}

// A wrapped label shows as much of the text as its height holds, ended by "…", the whole in the tooltip.
void fitWrapped(QLabel *label, const QString &text)
{
    // The label must already have its font, word wrap and geometry, since heightForWidth depends
    // on them.
    const auto fits = [label] { return label->heightForWidth(label->width()) <= label->height(); };
    label->setText(text);
    label->setToolTip(QString());
    if (fits())
        return;
    const auto prefix = [&text](int n) {
        // A cut after the first half of a surrogate pair moves back one unit and leaves the pair
        // out whole.
        if (n > 0 && n < text.size() && text.at(n - 1).isHighSurrogate())
            --n;
        return text.left(n).trimmed() + QStringLiteral("…");
    };
    // Binary search for the longest prefix that fits together with its "…". The full text has
    // failed, so hi starts one below its length; mid rounds up so that lo = mid always advances.
    // With 10 units of which 6 fit, mid is 5, 7 and 6, and lo ends at 6.
    int lo = 0, hi = int(text.size()) - 1;
    while (lo < hi) {
        const int mid = (lo + hi + 1) / 2;
        label->setText(prefix(mid));
        if (fits())
            lo = mid;
        else
            hi = mid - 1;
    }
    // The last length tried may be one that failed, so the text is set once more; lo = 0 leaves
    // just "…".
    label->setText(prefix(lo));
    label->setToolTip(text);
}
} // namespace

QString CalendarEventPopover::cleanHTMLNotes(const QString &notes)
{
    static const char *const patterns[] = {"<br>", "<br/>", "<br />", "</p>", "<p>", "</div>", "<div>",
                                           "<a[^>]*>", "</a>", "<b>", "</b>", "<i>", "</i>", "<u>", "</u>",
                                           "<span[^>]*>", "</span>"};
    QString text = notes;
    // A tag becomes a space, not nothing, so the words on either side stay apart. Tags outside the
    // list remain, and the plain-text label shows them as typed.
    for (const char *pattern : patterns) {
        const QRegularExpression re(QString::fromLatin1(pattern), QRegularExpression::CaseInsensitiveOption);
        if (re.isValid())
            text.replace(re, QStringLiteral(" "));
    }
    // Entities are decoded after the tags are gone, so "&lt;b&gt;" ends as a visible "<b>" instead
    // of being stripped.
    text.replace(QStringLiteral("&nbsp;"), QStringLiteral(" "));
    text.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    text.replace(QStringLiteral("&lt;"), QStringLiteral("<"));
    text.replace(QStringLiteral("&gt;"), QStringLiteral(">"));
    // One pass turns four spaces into two, so it repeats until no pair is left. Line breaks inside
    // the text are kept.
    while (text.contains(QStringLiteral("  ")))
        text.replace(QStringLiteral("  "), QStringLiteral(" "));
    return text.trimmed();
}

std::optional<QUrl> CalendarEventPopover::meetingURL(const QString &link)
{
    if (link.isEmpty())
        return std::nullopt;
    // StrictMode rejects a malformed link instead of repairing it. A link of another scheme, such
    // as mailto, or one that isAllowedWebURL refuses also gives nothing, and rowsFor then leaves
    // out the join row.
    const QUrl url(link, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != "http" && scheme != "https") || !Workspace::isAllowedWebURL(url))
        return std::nullopt;
    return url;
}

QList<CalendarEventPopover::Row> CalendarEventPopover::rowsFor(const CalendarEvent &event)
{
    QList<Row> rows;
    const QLocale locale;
    rows.append({"title", event.title, QRectF(16, 230, 308, 20)});
    QString when = UserLocale::date(event.startDate.date(), QStringLiteral("ddd, MMM d"));
    when += event.isAllDay ? QStringLiteral(" (All day)") : QStringLiteral(" • ") + event.durationString();
    rows.append({"when", when, QRectF(16, 204, 308, 18)});
    // y tracks where the next optional row goes, counted from the bottom. With a location and a
    // link, the location sits at 178, join at 154 - 6 = 148, then y = 114 puts the attendees at
    // 74. With neither, the attendees sit at 138.
    qreal y = 178;
    if (event.location && !event.location->isEmpty()) {
        rows.append({"location", QStringLiteral("📍 ") + *event.location, QRectF(16, 178, 308, 18)});
        y = 154;
    }
    if (event.meetingLink) {
        if (const std::optional<QUrl> url = meetingURL(*event.meetingLink)) {
            // Clear of the location row above it.
            rows.append({"join", url->toString(QUrl::FullyEncoded), QRectF(16, y - 6, 308, 30)});
            y -= 40;
        }
    }
    if (!event.attendees.isEmpty()) {
        QStringList names;
        // At most six people are listed, by address when the name is empty; eight attendees give
        // six entries and " +2 more".
        for (int i = 0; i < std::min<qsizetype>(6, event.attendees.size()); ++i) {
            const auto &a = event.attendees[i];
            names << (a.name.isEmpty() ? a.email : a.name);
        }
        QString text = QStringLiteral("👥 ") + names.join(QStringLiteral(", "));
        if (event.attendees.size() > 6)
            text += QStringLiteral(" +%1 more").arg(event.attendees.size() - 6);
        rows.append({"attendees", text, QRectF(16, std::max(y - 40, 40.0), 308, 40)});
    }
    if (event.notes && !event.notes->isEmpty()) {
        const QString cleaned = cleanHTMLNotes(*event.notes);
        QString text = cut(cleaned, 220);
        if (characters(cleaned) > 220)
            text += QStringLiteral("...");
        // Up to 4 points under the lowest row above.
        qreal top = 86;
        // The notes reach from 16 up to top. With attendees at 74, top is 70 and the height 54;
        // when the other rows all lie at 90 or higher, top stays 86 and the height is 70.
        for (const Row &r : rows)
            top = std::min(top, r.frame.y() - 4);
        rows.append({"notes", text, QRectF(16, 16, 308, std::max(top - 16, 0.0))});
    }
    return rows;
}

CalendarEventPopover::CalendarEventPopover(const CalendarEvent &event, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(width, height);
    // The style sheet below selects by this object name, which keeps its border and background off
    // the child widgets.
    setObjectName("calendarPopover");
    const QString name = event.title.isEmpty() ? QStringLiteral("Event") : event.title;
    setWindowTitle(name);
    setAccessibleName(name);
    setStyleSheet(QStringLiteral("#calendarPopover { background: white; border: 1px solid %1; border-radius: 8px; }")
                      .arg(colourCss(DesignColors::stroke())));
    for (const Row &row : rowsFor(event)) {
        // Row frames count from the bottom, Qt from the top: the title at y 230, 20 high, gets its
        // top edge at height - 250.
        const QRect frame = QRectF(row.frame.x(), height - row.frame.y() - row.frame.height(), row.frame.width(),
                                   row.frame.height())
                                .toRect();
        if (row.name == "join") {
            m_join = new QPushButton(QStringLiteral("🔗 Join meeting"), this);
            m_join->setObjectName("joinMeeting");
            // The link travels on the button: onJoin receives the button and can read the address
            // from this property.
            m_join->setProperty("identifier", row.text);
            m_join->setGeometry(frame);
            m_join->setCursor(Qt::PointingHandCursor);
            // Return presses it only while it has the focus, never from elsewhere in the popover;
            // its style draws no focus frame: the ring shows where the keys are.
            m_join->setAutoDefault(false);
            FocusMark::attach(m_join);
            m_join->setFont(DesignTypography::systemFont(12, QFont::DemiBold));
            m_join->setStyleSheet(QStringLiteral("QPushButton { border: none; border-radius: 8px; background: %1; color: %2; }")
                                      .arg(colourCss(softAccent()), colourCss(DesignColors::primary())));
            // onJoin is tested at the click, so it may be set after construction.
            connect(m_join, &QPushButton::clicked, this, [this] {
                if (onJoin)
                    onJoin(m_join);
            });
            continue;
        }
        // One-line rows end in "…" when they do not fit, the whole text in the tooltip.
        const bool oneLine = row.name == "title" || row.name == "when" || row.name == "location";
        QLabel *label = oneLine ? new ElidingLabel(this) : new QLabel(this);
        label->setObjectName(row.name);
        label->setTextFormat(Qt::PlainText);
        // QLabel::setText is not virtual, so the eliding label's own version has to be called
        // through its own type.
        if (auto *eliding = qobject_cast<ElidingLabel *>(label))
            eliding->setText(row.text);
        else
            label->setText(row.text);
        label->setGeometry(frame);
        label->setStyleSheet(QString());
        QColor colour = DesignColors::textMuted();
        if (row.name == "title") {
            label->setFont(DesignTypography::systemFont(14, QFont::DemiBold));
            colour = DesignColors::textDark();
        } else {
            label->setFont(DesignTypography::systemFont(12));
            if (row.name == "location")
                colour = DesignColors::textDark();
        }
        if (row.name == "attendees" || row.name == "notes") {
            label->setWordWrap(true);
            label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            fitWrapped(label, row.text);
        }
        label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(colourCss(colour)));
    }
}

void CalendarEventPopover::showRelativeTo(QWidget *anchor)
{
    if (anchor) {
        QPoint at = anchor->mapToGlobal(QPoint(0, anchor->height() + 4));
        const QScreen *screen = anchor->screen() ? anchor->screen() : QGuiApplication::primaryScreen();
        if (screen) {
            const QRect avail = screen->availableGeometry();
            // When the popover would pass the lower end of the usable screen, it opens 4 above the
            // anchor instead of 4 below.
            if (at.y() + height > avail.bottom())
                at.setY(anchor->mapToGlobal(QPoint(0, 0)).y() - height - 4);
            // std::clamp needs an upper bound no smaller than the lower one. The inner max ensures
            // that even for a popover larger than the screen, which then sticks to the left or top
            // edge.
            at.setX(std::clamp(at.x(), avail.left(), std::max(avail.left(), avail.right() - width)));
            // An anchor near either edge, or scrolled partly out, still leaves the whole popover on the screen.
            at.setY(std::clamp(at.y(), avail.top(), std::max(avail.top(), avail.bottom() + 1 - height)));
        }
        move(at);
    }
    show();
    raise();
    // The popover has to become active first, since it is the later loss of activation that
    // dismisses it.
    activateWindow();
}

// Hiding takes effect at once, but deletion waits for the event loop, because changeEvent calls
// this from inside the dialog's own event handling.
void CalendarEventPopover::dismiss()
{
    hide();
    deleteLater();
}

void CalendarEventPopover::changeEvent(QEvent *event)
{
    QDialog::changeEvent(event);
    // Transient: the user turned to another window (or clicked beside it, which does so).
    if (event->type() == QEvent::ActivationChange && isVisible() && !isActiveWindow())
        dismiss();
}

void CalendarEventPopover::paintEvent(QPaintEvent *)
{
    // A dialog draws no box of its own; the style sheet's background and border are drawn here.
    QStyleOption option;
    // The option carries the widget's rectangle and state to the style, which needs them to draw
    // the #calendarPopover rule.
    option.initFrom(this);
    QPainter painter(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
}
