// The Calls tab's two lists: who is online now and the call history.
#include "calls/CallsView.h"

#include "calls/CallService.h"
#include "core/Dispatch.h"
#include "design/DesignColors.h"
#include "design/DesignTypography.h"
#include "design/ElidingLabel.h"
#include "design/FlippedView.h"
#include "design/FocusKeeper.h"
#include "design/Geometry.h"
#include "design/HoverCardView.h"
#include "design/Layer.h"
#include "design/Symbols.h"
#include "core/GraphemeText.h"
#include "core/Iso8601.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>

#include <algorithm>

namespace {

// Builds the cards for people online and for past calls, and turns a click on one into a call.
// Each list goes from placeholders to cards, and the history may show an error row instead; every
// change of content deletes the old widgets and lays out new ones by hand. The m_onlineShown,
// m_historyShown and m_historyFailure fields record which stage is on screen, which decides
// whether cards can be kept and whether the list scrolls to its top. Expanded cards are remembered
// by call id, so they survive a rebuild. Call buttons fill recipientField and isAudioOnly before
// startCall, which reads both.
const QColor kSystemGreen(52, 199, 89);
const QColor kSystemRed(255, 59, 48);
const QColor kSystemGrey(142, 142, 147);
const QColor kSystemOrange(255, 149, 0);
const QColor kSystemBlue(0, 122, 255);
constexpr int kExcerptLength = 250;

// Writes the alpha as a fraction, so the 0.12 given to withAlpha reaches the style sheet as a
// value near 0.12, not as a number up to 255.
QString css(const QColor &c)
{
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alphaF());
}

QColor withAlpha(QColor c, double alpha)
{
    c.setAlphaF(float(alpha));
    return c;
}

QLabel *textLabel(const QString &text, const QFont &font, const QColor &color, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    // Names, summaries and transcripts come from outside, and QLabel would otherwise guess the
    // format and could render markup found in them.
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(css(color)));
    return label;
}

bool present(const std::optional<QString> &text)
{
    return text && !text->isEmpty();
}

// Lower-cases the text and then raises the first character after each space: "IN PROGRESS" becomes
// "In Progress". Other separators do not start a word, so "no_reply" becomes "No_reply".
QString capitalised(const QString &text)
{
    QString out = text.toLower();
    bool wordStart = true;
    for (qsizetype i = 0; i < out.size(); ++i) {
        if (out.at(i).isSpace()) {
            wordStart = true;
        } else if (wordStart) {
            out[i] = out.at(i).toUpper();
            wordStart = false;
        }
    }
    return out;
}

QPushButton *symbolButton(const QString &symbol, const QString &description, const QColor &tint, QWidget *parent)
{
    auto *button = new QPushButton(parent);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    // The button has no text, so its description has to reach both screen readers and the tooltip.
    button->setAccessibleDescription(description);
    button->setToolTip(description);
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; }"));
    Symbols::apply(button, symbol, 16, tint);
    return button;
}

} // namespace

void CallsView::showOnlineUsersShimmer()
{
    // Makes the next updateOnlineUsers build cards even if the same people are online; otherwise
    // the placeholders would stay.
    m_onlineShown = false;
    // Direct children are enough, since each takes its own children with it. Searching deeper
    // would list widgets that their parent has already deleted.
    qDeleteAll(onlineUsersContent->findChildren<QWidget *>(Qt::FindDirectChildrenOnly));
    noUsersLabel->hide();
    for (int i = 0; i < 3; ++i) {
        auto *card = new QWidget(onlineUsersContent);
        card->setObjectName(QStringLiteral("shimmerCard"));
        card->setAttribute(Qt::WA_StyledBackground);
        card->setStyleSheet(QStringLiteral("#shimmerCard { background: white; border-radius: 14px; }"));
        // Cards are 130 wide in steps of 140, the same as the real ones, so nothing jumps sideways
        // when they are replaced. Three of them need the 420 used as the least width below.
        card->setGeometry(140 * i, 0, 130, 80);
        // Centred on the 130 wide card: 47 + 36 / 2 and 29.25 + 71.5 / 2 both give 65.
        DesignColors::createShimmerView(flipRect(47, 32, 36, 36, 80), 18, card);
        DesignColors::createShimmerView(flipRect(29.25, 10, 71.5, 10, 80), 4, card);
        card->show();
    }
    onlineUsersContent->resize(std::max(420, onlineUsersScroll->width()), 90);
}

void CallsView::showHistoryShimmer()
{
    m_historyShown = false;
    m_historyFailure.clear();
    // Each method that fills this list notes the viewport width it was laid out for.
    m_historyWidth = historyScroll->viewport()->width();
    qDeleteAll(historyContainer->findChildren<QWidget *>(Qt::FindDirectChildrenOnly));
    historyEmptyView->hide();
    const int width = historyScroll->width();
    DesignColors::createShimmerView(QRectF(0, 0, 80, 12), 4, historyContainer)->show();
    // Share of the row's width taken by each upper bar; the lower bar is 0.6 of that, so the three
    // rows look like different names.
    const double fractions[] = {0.35, 0.25, 0.4};
    for (int i = 0; i < 3; ++i) {
        auto *row = new QWidget(historyContainer);
        row->setObjectName(QStringLiteral("shimmerRow"));
        row->setAttribute(Qt::WA_StyledBackground);
        row->setStyleSheet(QStringLiteral("#shimmerRow { background: %1; border-radius: 12px; }").arg(css(DesignColors::bgSoft())));
        // Rows are 52 high in steps of 60, starting under the title bar. A view narrower than 20
        // gives a width of 0 instead of a negative one.
        row->setGeometry(0, 22 + 60 * i, std::max(0, width - 20), 52);
        const double w = (width - 20) * fractions[i];
        DesignColors::createShimmerView(flipRect(12, 12, 28, 28, 52), 14, row);
        DesignColors::createShimmerView(flipRect(50, 32, w, 12, 52), 4, row);
        DesignColors::createShimmerView(flipRect(50, 8, 0.6 * w, 10, 52), 4, row);
        row->show();
    }
    // Placeholders do not scroll: the list is as high as its view.
    historyContainer->resize(std::max(0, width - 20), historyScroll->viewport()->height());
}

void CallsView::updateOnlineUsers(const QList<OnlineUser> &users)
{
    // The cards show who is online and call them by their place in the list: the same people in
    // the same order keep their cards, and whatever on them has the focus.
    const auto shownAlike = [](const OnlineUser &a, const OnlineUser &b) {
        return a.deviceId == b.deviceId && a.displayName() == b.displayName();
    };
    // The four-iterator form also compares the lengths, so someone joining or leaving at the end
    // of the list counts as a change.
    const bool unchanged = m_onlineShown && std::equal(onlineUsers.cbegin(), onlineUsers.cend(), users.cbegin(),
                                                       users.cend(), shownAlike);
    m_onlineShown = true;
    // Replaced even when the cards stay, so that the list holds the newest data. The indexes on
    // the cards remain right because ids and order are the same.
    onlineUsers = users;
    if (unchanged)
        return;
    // Made before the old cards are deleted and alive until the method returns, so it spans the
    // whole rebuild.
    const FocusKeeper keeper(onlineUsersContent);
    qDeleteAll(onlineUsersContent->findChildren<QWidget *>(Qt::FindDirectChildrenOnly));
    if (users.isEmpty()) {
        noUsersLabel->show();
        layoutOverlays();
        return;
    }
    noUsersLabel->hide();
    for (int i = 0; i < users.size(); ++i)
        createOnlineUserCard(users.at(i), 140 * i, 130, 80, i)->show();
    // Five users need 5 * 140 = 700; with fewer the content still fills the scroll area.
    onlineUsersContent->resize(std::max(140 * int(users.size()), onlineUsersScroll->width()), 90);
}

// Builds one card with its index baked into both buttons. That index is a position in onlineUsers,
// so a change of order needs new cards, which updateOnlineUsers sees to.
QWidget *CallsView::createOnlineUserCard(const OnlineUser &user, int x, int width, int height, int index)
{
    auto *card = new HoverCardView(onlineUsersContent);
    card->setObjectName(QStringLiteral("onlineUserCard"));
    card->setNormalBackgroundColor(DesignColors::bgWhite());
    card->hoverBackgroundColor = QColor::fromRgbF(0.97f, 0.97f, 0.97f);
    card->setCornerRadius(14);
    card->enableHoverLift = true;
    DesignColors::applyCardShadow(card);
    // With 80 of the 90 high content used, 5 stay free above and below the card.
    card->setGeometry(x, 5, width, height);
    const QString name = user.displayName();

    auto *avatar = new QWidget(card);
    avatar->setObjectName(QStringLiteral("onlineAvatar"));
    avatar->setAttribute(Qt::WA_StyledBackground);
    avatar->setStyleSheet(QStringLiteral("#onlineAvatar { background: %1; border-radius: 18px; }")
                              .arg(css(withAlpha(DesignColors::primary(), 0.12))));
    // Avatar and name side by side above the buttons, so the buttons cover neither.
    avatar->setGeometry(8, 6, 36, 36);
    // The first grapheme, not the first code unit, so an emoji or an accented letter at the start
    // of a name stays whole.
    auto *initial = textLabel(GraphemeText::prefix(name, 1).toUpper(), DesignTypography::systemFont(15, QFont::Bold),
        DesignColors::primary(), avatar);
    initial->setAlignment(Qt::AlignCenter);
    initial->setGeometry(flipFrame(0, 8, 36, 20, 36));
    auto *dot = new QWidget(avatar);
    dot->setObjectName(QStringLiteral("onlineDot"));
    dot->setAttribute(Qt::WA_StyledBackground);
    dot->setStyleSheet(QStringLiteral("#onlineDot { background: %1; border-radius: 5px; border: 2px solid white; }")
                           .arg(css(DesignColors::success())));
    dot->setGeometry(flipFrame(26, 26, 10, 10, 36));

    auto *nameLabel = new ElidingLabel(name, card);
    nameLabel->setObjectName(QStringLiteral("onlineName"));
    nameLabel->setFont(DesignTypography::systemFont(12, QFont::DemiBold));
    nameLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // A device id tells itself apart by its end.
    nameLabel->setElideMode(Qt::ElideMiddle);
    nameLabel->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(css(DesignColors::textDark())));
    // Starts at 50, right of the avatar that ends at 44, and stops 6 short of the card's edge: 74
    // wide on a 130 wide card.
    nameLabel->setGeometry(50, 16, width - 56, 16);

    auto button = [&](const QString &text, const QColor &bg, const QString &tip, double bx) {
        auto *b = new QPushButton(text, card);
        b->setFont(DesignTypography::systemFont(13));
        b->setCursor(Qt::PointingHandCursor);
        b->setToolTip(tip + name);
        // Every online user has the two: each is read with its kind of call and the whole name.
        b->setAccessibleName(tip + name);
        b->setProperty("tag", index);
        b->setStyleSheet(QStringLiteral("QPushButton { background: %1; border: none; border-radius: 8px; }").arg(css(bg)));
        // On a 130 wide card each button is (130 - 30) / 2 = 50 wide: audio covers 8 to 58 and
        // video 67 to 117. The 8 is measured from the bottom edge.
        b->setGeometry(flipFrame(bx, 8, (width - 30) / 2.0, 28, height));
        return b;
    };
    QColor videoBg = DesignColors::primary();
    // Moves each channel 82% of the way to white, so 0.5 becomes 0.5 + 0.5 * 0.82 = 0.91. The
    // result is opaque, unlike a colour with lowered alpha.
    videoBg = QColor::fromRgbF(float(videoBg.redF() + (1 - videoBg.redF()) * 0.82),
        float(videoBg.greenF() + (1 - videoBg.greenF()) * 0.82), float(videoBg.blueF() + (1 - videoBg.blueF()) * 0.82));
    auto *audio = button(QStringLiteral("📞"), DesignColors::bgSoft(), QStringLiteral("Audio call "), 8);
    audio->setObjectName(QStringLiteral("quickAudio"));
    auto *video = button(QStringLiteral("🎥"), videoBg, QStringLiteral("Video call "), width / 2.0 + 2);
    video->setObjectName(QStringLiteral("quickVideo"));
    connect(audio, &QPushButton::clicked, this, [this, index] { quickAudioCall(index); });
    connect(video, &QPushButton::clicked, this, [this, index] { quickVideoCall(index); });
    return card;
}

void CallsView::quickAudioCall(int index)
{
    // The index was fixed when the card was made, so it is checked against the list as it is now.
    if (index < 0 || index >= onlineUsers.size())
        return;
    // startCall takes the recipient from this field, so the device id has to be there first.
    recipientField->setText(onlineUsers.at(index).deviceId);
    isAudioOnly = true;
    startCall();
}

void CallsView::quickVideoCall(int index)
{
    if (index < 0 || index >= onlineUsers.size())
        return;
    recipientField->setText(onlineUsers.at(index).deviceId);
    isAudioOnly = false;
    startCall();
}

// Without a signed-in user there is nothing to ask for, and an empty list replaces whatever was
// shown. Otherwise the outcome arrives later, so callers that want placeholders show them first,
// as Retry does.
void CallsView::refreshHistory()
{
    if (!m_calls.currentUserId()) {
        updateHistory({});
        return;
    }
    // The records reach updateHistory through the service's history callback; a failure ends the
    // placeholders with a row that says so.
    QPointer<CallsView> self(this);
    m_calls.fetchCallHistory([](const QList<CallRecord> &) {}, [self](const CallError &error) {
        // Moved to the main thread because the handler builds widgets; the tab may be gone by
        // then, hence the check.
        Dispatch::main([self, reason = error.description] {
            if (self)
                self->showHistoryError(reason);
        });
    });
}

// Replaces the whole list with one row and leaves callHistory as it was. The stored reason makes
// the next updateHistory treat its rows as new and show them from the top.
void CallsView::showHistoryError(const QString &reason)
{
    m_historyShown = true;
    m_historyFailure = reason;
    m_historyWidth = historyScroll->viewport()->width();
    qDeleteAll(historyContainer->findChildren<QWidget *>(Qt::FindDirectChildrenOnly));
    historyEmptyView->hide();
    const int width = std::max(0, historyScroll->width() - 20);
    auto *row = new QWidget(historyContainer);
    row->setObjectName(QStringLiteral("historyErrorRow"));
    row->setAttribute(Qt::WA_StyledBackground);
    row->setStyleSheet(QStringLiteral("#historyErrorRow { background: %1; border-radius: 12px; }").arg(css(DesignColors::bgSoft())));
    row->setGeometry(0, 0, width, 52);
    auto *text = textLabel(QStringLiteral("⚠️ Couldn't load your calls: ") + reason, DesignTypography::systemFont(12),
        DesignColors::textDark(), row);
    text->setObjectName(QStringLiteral("historyErrorText"));
    text->setWordWrap(true);
    // At a width of 400 the text runs from 12 to 302 and the button from 312 to 388, so a long
    // reason wraps before it reaches the button.
    text->setGeometry(12, 0, std::max(0, width - 110), 52);
    auto *retry = new QPushButton(QStringLiteral("Retry"), row);
    retry->setObjectName(QStringLiteral("historyRetryButton"));
    retry->setCursor(Qt::PointingHandCursor);
    // Its own look: under the list's transparent style a bare button draws as a dark box.
    retry->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: 1px solid %3; border-radius: 8px; }")
                             .arg(css(DesignColors::bgWhite()), css(DesignColors::textDark()), css(DesignColors::stroke())));
    retry->setGeometry(std::max(0, width - 88), 12, 76, 28);
    connect(retry, &QPushButton::clicked, this, [this] {
        showHistoryShimmer();
        refreshHistory();
    });
    row->show();
    historyContainer->resize(width, std::max(52, historyScroll->height()));
}

// Sorts records into four groups and keeps their incoming order within each. Today and yesterday
// go by local calendar date, the rest by elapsed time, and a date that cannot be parsed lands in
// EARLIER so that the call is still listed.
QList<CallsView::HistoryGroup> CallsView::groupCallsByDate(const QList<CallRecord> &records, const QDateTime &now)
{
    QList<CallRecord> today, yesterday, week, earlier;
    const QDate nowDate = now.toLocalTime().date();
    for (const CallRecord &r : records) {
        const auto when = Iso8601::parse(r.createdAt);
        if (!when) {
            earlier << r;
            continue;
        }
        const QDate date = when->toLocalTime().date();
        if (date == nowDate) {
            today << r;
        } else if (date == nowDate.addDays(-1)) {
            yesterday << r;
        } else {
            // Whole days elapsed, by the clock (a future date counts negative).
            const qint64 seconds = when->secsTo(now);
            // Integer division drops the part day. At 09:00, a call made seven dates ago at 10:00
            // is 6 days and 23 hours old, which gives 6 and THIS WEEK; one made at 08:00 that day
            // gives 7 and EARLIER. A call dated tomorrow gives 0 or less and so also falls in THIS
            // WEEK.
            const qint64 days = seconds / 86400;
            (days < 7 ? week : earlier) << r;
        }
    }
    QList<HistoryGroup> groups;
    // Fixes the order of the groups on screen. Empty ones are skipped, so no title stands without
    // a card under it.
    const std::pair<const char *, QList<CallRecord> *> order[] = {
        {"TODAY", &today}, {"YESTERDAY", &yesterday}, {"THIS WEEK", &week}, {"EARLIER", &earlier}};
    for (const auto &[title, list] : order) {
        if (!list->isEmpty())
            groups << HistoryGroup{QString::fromLatin1(title), *list};
    }
    return groups;
}

QString CallsView::emojiForEmotion(const std::optional<QString> &emotion)
{
    // No emotion and an unknown one give the same neutral mark. The lookup ignores case, because
    // the text is upper-cased first.
    if (!emotion)
        return QStringLiteral("🔵");
    static const QHash<QString, QString> table{{"HAPPY", "😊"}, {"SAD", "😢"}, {"ANGRY", "😠"}, {"FEAR", "😨"},
        {"SURPRISE", "😮"}, {"DISGUST", "🤢"}, {"NEUTRAL", "😐"}};
    return table.value(emotion->toUpper(), QStringLiteral("🔵"));
}

// Compares the backend's words exactly, so case matters here. A record still marked "ringing"
// counts as missed, and a word not listed is shown capitalised in grey instead of being hidden.
CallsView::StatusBadge CallsView::callStatusBadge(const QString &status)
{
    if (status == QLatin1String("answered") || status == QLatin1String("ended"))
        return {QStringLiteral("✓ Completed"), kSystemGreen};
    if (status == QLatin1String("declined"))
        return {QStringLiteral("✕ Declined"), kSystemRed};
    if (status == QLatin1String("ringing") || status == QLatin1String("timeout"))
        return {QStringLiteral("⚠ Missed"), kSystemOrange};
    return {capitalised(status), kSystemGrey};
}

// Has to agree with the layout in createCallHistoryCard, which places everything from this height.
// A summary alone without moods gives 60 + 12 + 70 = 142; summary, transcript and moods together
// give 68 + 12 + 122 + 24 = 226.
int CallsView::historyCardHeight(const CallRecord &call, bool isExpanded)
{
    const bool hasSummary = present(call.summary), hasTranscript = present(call.transcript);
    // Asks whether a mood was sent at all, even an empty one. The card builder uses the same test
    // for its base height, and the two must not differ.
    const bool hasMoods = call.userMood || call.otherMood;
    const int base = hasMoods ? 68 : 60;
    if (!isExpanded || !(hasSummary || hasTranscript))
        return base;
    const int section = hasSummary && hasTranscript ? 122 : (hasSummary ? 70 : 64);
    return base + 12 + section + (hasMoods ? 24 : 0);
}

// The person at the other end: whoever was called on an outgoing call, and the caller in any other
// case.
QString CallsView::callBackTarget(const CallRecord &call)
{
    return call.direction == QLatin1String("outgoing") ? call.recipientId : call.callerId;
}

// Rebuilds the list from the records, which also serves expanding and collapsing.
// toggleCallExpansion passes callHistory itself, so the argument and the member may be the same
// list.
void CallsView::updateHistory(const QList<CallRecord> &records)
{
    // Rows in place of a placeholder, an error or the empty list show from the top.
    const bool rowsBefore = m_historyShown && m_historyFailure.isEmpty() && !callHistory.isEmpty();
    m_historyShown = true;
    m_historyFailure.clear();
    m_historyWidth = historyScroll->viewport()->width();
    callHistory = records;
    const FocusKeeper keeper(historyContainer);
    qDeleteAll(historyContainer->findChildren<QWidget *>(Qt::FindDirectChildrenOnly));
    historyEmptyView->setVisible(records.isEmpty());
    if (records.isEmpty()) {
        // Nothing to scroll to.
        historyContainer->resize(historyScroll->viewport()->size());
        layoutOverlays();
        return;
    }
    int width = historyScroll->viewport()->width();
    // The second pass takes off the bar's width by hand, since the viewport may not have been
    // narrowed yet.
    if (m_relayingHistory)
        width -= historyScroll->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, historyScroll->verticalScrollBar());
    // Running top edge of the next item. A group of two collapsed cards without moods takes 22 + 2
    // * (60 + 8) + 16 = 174.
    int y = 0;
    for (const HistoryGroup &group : groupCallsByDate(records, Scheduler::shared().now())) {
        auto *title = textLabel(group.title, DesignTypography::systemFont(11, QFont::DemiBold), DesignColors::textMuted(),
            historyContainer);
        title->setObjectName(QStringLiteral("historyGroupTitle"));
        title->setGeometry(0, y, std::max(0, width - 20), 16);
        title->show();
        y += 22;
        for (const CallRecord &r : group.records) {
            // Expansion is looked up by call id, so it holds when a refresh moves the record to
            // another place.
            QWidget *card = createCallHistoryCard(r, y, expandedCallIds.contains(r.id));
            card->show();
            y += card->height() + 8;
        }
        y += 16;
    }
    historyContainer->resize(width, std::max(y, historyScroll->viewport()->height()));
    // Rows taller than the view bring its scroll bar in, which narrows the view: once more at that width.
    QScrollBar *bar = historyScroll->verticalScrollBar();
    if (!m_relayingHistory && y > historyScroll->viewport()->height() && !bar->isVisible()
        && historyScroll->verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOff) {
        // The flag lets the nested call lay out once and keeps it from nesting again. That call
        // already finds rows shown and leaves the scroll position to this outer one.
        m_relayingHistory = true;
        updateHistory(QList<CallRecord>(records));
        m_relayingHistory = false;
    }
    if (!rowsBefore)
        bar->setValue(bar->minimum());
}

// Uses the frame's position and height but not its width: the chip grows to its text plus 4 on
// each side. The caller reads the resulting width to place the next chip.
QWidget *CallsView::createMoodChip(const QString &text, const QColor &color, const QColor &textColor, const QRect &frame,
    QWidget *parent)
{
    auto *chip = new QWidget(parent);
    chip->setObjectName(QStringLiteral("moodChip"));
    chip->setAttribute(Qt::WA_StyledBackground);
    chip->setStyleSheet(QStringLiteral("#moodChip { background: %1; border-radius: 4px; }").arg(css(color)));
    auto *label = textLabel(text, DesignTypography::systemFont(9, QFont::Medium), textColor, chip);
    label->adjustSize();
    chip->setGeometry(frame.x(), frame.y(), label->width() + 8, frame.height());
    label->setGeometry(4, 1, label->width(), frame.height() - 2);
    return chip;
}

// Lays out a card by hand at the height historyCardHeight gives. Vertical positions count from the
// bottom edge, so header items are written as H minus something and keep their distance from the
// top when the card grows. The details of an expanded card are placed below them with a falling
// sy.
QWidget *CallsView::createCallHistoryCard(const CallRecord &call, int y, bool isExpanded)
{
    const bool hasSummary = present(call.summary), hasTranscript = present(call.transcript);
    const bool hasContent = hasSummary || hasTranscript;
    const bool hasMoods = call.userMood || call.otherMood;
    const int base = hasMoods ? 68 : 60;
    const int W = historyScroll->viewport()->width() - 4;
    const int H = historyCardHeight(call, isExpanded);
    // Binds this card's height, so the positions below can be given from the bottom edge without
    // repeating it.
    auto frame = [H](double x, double fy, double w, double h) { return flipFrame(x, fy, w, h, H); };

    auto *card = new HoverCardView(historyContainer);
    card->setObjectName(QStringLiteral("callHistoryCard"));
    card->setProperty("callId", call.id);
    card->setNormalBackgroundColor(DesignColors::bgWhite());
    card->hoverBackgroundColor = QColor::fromRgbF(0.98f, 0.98f, 0.98f);
    card->setCornerRadius(10);
    // The lift on hover is kept for cards that have something to expand.
    card->enableHoverLift = hasContent;
    if (Layer *layer = Layer::ensure(card)) {
        layer->setBorderColor(DesignColors::stroke());
        layer->setBorderWidth(1);
    }
    DesignColors::applyCardShadow(card);
    card->setGeometry(0, y, W, H);

    const bool outgoing = call.direction == QLatin1String("outgoing");
    auto *icon = new QLabel(card);
    Symbols::apply(icon, outgoing ? QStringLiteral("arrow.up.right") : QStringLiteral("arrow.down.left"), 16,
        outgoing ? kSystemBlue : kSystemGreen);
    icon->setGeometry(frame(12, H - 22, 16, 16));
    auto *name = new ElidingLabel(call.displayName(), card);
    name->setObjectName(QStringLiteral("historyName"));
    name->setFont(DesignTypography::systemFont(13, QFont::DemiBold));
    name->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(css(DesignColors::textDark())));
    // The badge sits above the buttons' row and grows leftwards to its text, leaving the name 160
    // at least; the name has the rest of the row.
    const StatusBadge badge = callStatusBadge(call.status);
    const QFont badgeFont = DesignTypography::systemFont(10, QFont::DemiBold);
    // On a card 400 wide this is 400 - 20 - 202 = 178. The lower bound of 90 also keeps the clamp
    // below valid on a narrow card, since std::clamp requires its upper limit not to be less than
    // its lower one.
    const int badgeRoom = std::max(90, W - 20 - (34 + 160 + 8));
    const int badgeWidth = std::clamp(QFontMetrics(badgeFont).horizontalAdvance(badge.text) + 2, 90, badgeRoom);
    // At 400 wide, a badge of 90 leaves the name 400 - 20 - 90 - 8 - 34 = 248, and the widest
    // badge of 178 leaves exactly 160.
    name->setGeometry(frame(34, H - 24, std::max(160, W - 20 - badgeWidth - 8 - 34), 18));
    QString dateLine = call.formattedDate();
    if (const QString d = call.formattedDuration(); !d.isEmpty())
        dateLine += " · " + d;
    // A date the backend wrote in some other form is shown as it came, cut with "…" when long.
    auto *date = new ElidingLabel(dateLine, card);
    date->setObjectName(QStringLiteral("historyDate"));
    date->setFont(DesignTypography::systemFont(11));
    date->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(css(DesignColors::textMuted())));
    date->setGeometry(frame(34, H - 42, 200, 14));
    auto *badgeLabel = new ElidingLabel(badge.text, card);
    badgeLabel->setObjectName(QStringLiteral("statusBadge"));
    badgeLabel->setFont(badgeFont);
    badgeLabel->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(css(badge.color)));
    badgeLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    badgeLabel->setGeometry(frame(W - 20 - badgeWidth, H - 20, badgeWidth, 14));
    // The two marks hint at what expanding would show, so they are left out once the text itself
    // is visible. Each has a fixed place, and one missing does not shift the other.
    if (!isExpanded && hasSummary) {
        auto *mark = textLabel(QStringLiteral("📋"), DesignTypography::systemFont(10), DesignColors::textDark(), card);
        mark->setObjectName(QStringLiteral("summaryMark"));
        mark->setToolTip(QStringLiteral("Has AI summary"));
        mark->setGeometry(frame(W - 110, H - 38, 16, 14));
    }
    if (!isExpanded && hasTranscript) {
        auto *mark = textLabel(QStringLiteral("📝"), DesignTypography::systemFont(10), DesignColors::textDark(), card);
        mark->setObjectName(QStringLiteral("transcriptMark"));
        mark->setToolTip(QStringLiteral("Has transcript"));
        mark->setGeometry(frame(W - 94, H - 38, 16, 14));
    }
    // Made in the order they read, which is Tab's: Expand, then Call back right of it.
    if (hasContent) {
        auto *expand = symbolButton(isExpanded ? QStringLiteral("chevron.up") : QStringLiteral("chevron.down"),
            isExpanded ? QStringLiteral("Collapse") : QStringLiteral("Expand"), DesignColors::textMuted(), card);
        expand->setObjectName(QStringLiteral("expandButton"));
        expand->setGeometry(frame(W - 60, H - 42, 22, 22));
        // Copied for the click handler, because the record passed in is a reference that need not
        // outlive this method.
        const QString id = call.id;
        connect(expand, &QPushButton::clicked, this, [this, id] { toggleCallExpansion(id); });
    }
    auto *callBack = symbolButton(QStringLiteral("phone.fill"), QStringLiteral("Call back"), kSystemGreen, card);
    callBack->setObjectName(QStringLiteral("callBackButton"));
    // One on every card: read with whom it calls.
    callBack->setAccessibleName(QStringLiteral("Call back ") + call.displayName());
    const QString target = callBackTarget(call);
    // callBackClicked takes one "cb_" off again, so a target that itself begins with those letters
    // still comes through unchanged.
    callBack->setProperty("identifier", "cb_" + target);
    callBack->setGeometry(frame(W - 36, H - 42, 22, 22));
    connect(callBack, &QPushButton::clicked, this, [this, target] { callBackClicked("cb_" + target); });
    if (hasMoods) {
        // Moves on only when the first chip is made, so a lone "Other" chip starts at the left
        // edge. A mood that is present but empty gets no chip, though the card keeps its taller
        // base.
        int x = 34;
        if (call.userMood && !call.userMood->isEmpty()) {
            QWidget *chip = createMoodChip(emojiForEmotion(call.userEmotion) + " You: " + *call.userMood,
                withAlpha(DesignColors::primary(), 0.1), DesignColors::primary(), frame(x, H - 58, 100, 16), card);
            x += chip->width() + 6;
        }
        if (call.otherMood && !call.otherMood->isEmpty())
            createMoodChip(emojiForEmotion(call.otherEmotion) + " Other: " + *call.otherMood, withAlpha(kSystemOrange, 0.1),
                kSystemOrange, frame(x, H - 58, 100, 16), card);
    }
    if (isExpanded && hasContent) {
        // Starts 4 below the collapsed part. With a summary alone and no moods, H is 142 and sy
        // goes 78, 70, 56, 20: divider, gap, heading and text, ending inside the card.
        double sy = H - base - 4;
        auto *divider = new QWidget(card);
        divider->setAttribute(Qt::WA_StyledBackground);
        divider->setStyleSheet(QStringLiteral("background: %1;").arg(css(DesignColors::stroke())));
        divider->setGeometry(frame(12, sy, W - 24, 1));
        sy -= 8;
        auto wrapped = [&](const QString &text, const QFont &font, const QColor &color, double ly, const char *objectName) {
            // Two lines at most; the whole text in the tooltip when it is cut.
            const QString shown = ElidingLabel::elidedLines(text, font, W - 24, 2);
            auto *label = textLabel(shown, font, color, card);
            label->setObjectName(QLatin1String(objectName));
            if (shown != text)
                label->setToolTip(text);
            label->setWordWrap(true);
            label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            label->setGeometry(frame(12, ly, W - 24, 36));
        };
        if (hasSummary) {
            sy -= 14;
            textLabel(QStringLiteral("📋 AI Summary"), DesignTypography::systemFont(10, QFont::DemiBold), DesignColors::primary(), card)
                ->setGeometry(frame(12, sy, 120, 14));
            sy -= 36;
            wrapped(*call.summary, DesignTypography::systemFont(12), DesignColors::textDark(), sy, "summaryText");
            sy -= 8;
        }
        if (hasTranscript) {
            sy -= 14;
            textLabel(QStringLiteral("📝 Transcript"), DesignTypography::systemFont(10, QFont::DemiBold), DesignColors::textMuted(), card)
                ->setGeometry(frame(12, sy, 120, 14));
            sy -= 36;
            QString excerpt = *call.transcript;
            // Counted in graphemes, so the cut never splits an emoji or an accented letter. The
            // tooltip made by wrapped holds this excerpt, not the full transcript.
            if (GraphemeText::count(excerpt) > kExcerptLength)
                excerpt = GraphemeText::prefix(excerpt, kExcerptLength) + QChar(0x2026);
            // With both sections and no moods H is 194 and sy arrives here at 14. The floor of 6
            // keeps the text off the bottom edge should the heights ever add up to less.
            wrapped(excerpt, DesignTypography::systemFont(11), DesignColors::textMuted(), std::max(sy, 6.0), "transcriptText");
        }
    }
    return card;
}

// Flips one card and rebuilds the list from the records already held, without asking the service.
// An empty id is ignored, since records without one could not be told apart.
void CallsView::toggleCallExpansion(const QString &callId)
{
    if (callId.isEmpty())
        return;
    // remove reports whether the id was there: if so the card is now collapsed, otherwise the id
    // is added and the card expands.
    if (!expandedCallIds.remove(callId))
        expandedCallIds.insert(callId);
    updateHistory(callHistory);
}

// Calls back with video, whatever kind the earlier call was. An identifier without the prefix is
// taken as the target as it stands, and an empty target starts nothing.
void CallsView::callBackClicked(const QString &identifier)
{
    QString target = identifier;
    if (target.startsWith(QLatin1String("cb_")))
        target = target.mid(3);
    if (target.isEmpty())
        return;
    recipientField->setText(target);
    isAudioOnly = false;
    startCall();
}
