/*
 * Builds the briefing's widgets once, in the constructor, then places them, paints the background
 * and answers clicks. build creates the date and greeting labels, then a container with three
 * cards, the last of which carries the suggestion chips; layoutContent computes the frames of
 * labels, cards and chips from the current size and runs again on each resize. Clicks on chips and
 * on the calendar card come through eventFilter, which calls suggestionTapped or calendarTapped,
 * and these pass them to the host's callbacks. A chip's label, stored on it as a property, leads
 * from the clicked chip to its question.
 */
#include "calendar/BriefingView.h"
#include "core/UserLocale.h"

#include "core/Scheduler.h"
#include "core/UserDefaults.h"
#include "core/UserPreferences.h"
#include "design/DesignColors.h"
#include "design/DesignTypography.h"
#include "design/Geometry.h"
#include "design/Layer.h"
#include "design/Symbols.h"

#include <QEvent>
#include <QLinearGradient>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>

namespace {
const char *kIdentifier = "identifier";

// label is both the text shown and the key: createSuggestionChip stores it on the chip and
// suggestionTapped looks it up here, so labels must stay unique.
struct Chip {
    const char *emoji;
    const char *label;
    const char *question;
};
const Chip kChips[] = {
    {"📰", "Latest news", "Tell me the latest news"},
    {"📅", "Today's meetings", "What meetings do I have today?"},
    {"✉️", "Check emails", "Check my emails"},
    {"🔍", "Research topics", "Find recent articles on"},
};

QColor white(double alpha)
{
    return QColor::fromRgbF(1, 1, 1, float(alpha));
}

void setTextColor(QWidget *w, const QColor &c)
{
    QPalette p = w->palette();
    // A QLabel draws plain text in its foreground role, which is WindowText unless changed.
    // palette() is read-only, hence the copy that is set back.
    p.setColor(QPalette::WindowText, c);
    p.setColor(QPalette::Text, c);
    w->setPalette(p);
}

QLabel *makeLabel(QWidget *parent, const QString &text, const QFont &font, const QColor &color)
{
    auto *label = new QLabel(parent);
    // Plain text keeps a user name that holds markup characters, which reaches the greeting, shown
    // as typed.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(font);
    setTextColor(label, color);
    return label;
}
} // namespace

BriefingView::BriefingView(QWidget *parent)
    : QWidget(parent)
{
    build();
}

BriefingView::BriefingView(const QRect &frame, QWidget *parent)
    : QWidget(parent)
{
    // The size is set before build, because the layoutContent at its end reads width() and
    // height().
    setGeometry(frame);
    build();
}

void BriefingView::build()
{
    setAttribute(Qt::WA_TranslucentBackground, false);
    setupGradientBackground();
    setupGreeting();
    // The container must exist before the cards, since createCard makes them its children;
    // layoutContent comes last because it places what these steps create.
    briefingContainer = new QWidget(this);
    setupCalendarCard();
    setupMessagesCard();
    setupInsightsCard();
    layoutContent();
}

void BriefingView::setupGradientBackground()
{
    // Painted in paintEvent over the whole bounds, so it covers the view at every size.
    setAutoFillBackground(false);
}

void BriefingView::setupGreeting()
{
    // "EEEE, MMMM d" in Qt's pattern letters.
    timeLabel = makeLabel(this, UserLocale::date(Scheduler::shared().now().toLocalTime().date(), QStringLiteral("dddd, MMMM d")),
                          DesignTypography::systemFont(13, QFont::Medium), white(0.6));
    timeLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    // Name and hour are read once here; briefingText and the label keep this greeting until
    // something else sets them.
    briefingText = generateGreeting();
    greetingLabel = makeLabel(this, briefingText, DesignTypography::display(), Qt::white);
    greetingLabel->setWordWrap(true);
    greetingLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

// Icon and title get fixed places here, while the sizes of the card and its glass come later from
// layoutContent.
QWidget *BriefingView::createCard(const QString &title, const QString &icon, const QColor &color)
{
    auto *card = new QWidget(briefingContainer);
    Layer *layer = Layer::ensure(card);
    layer->setBackgroundColor(white(0.08));
    layer->setCornerRadius(20);
    layer->setBorderWidth(1);
    layer->setBorderColor(white(0.1));
    layer->setMasksToBounds(true);

    // The frosted glass under the card's content.
    auto *glass = new QWidget(card);
    // layoutContent finds the glass by this name. Created before the icon and title, it lies under
    // them, and mouse events pass through it to the card.
    glass->setObjectName(QStringLiteral("glass"));
    Layer *glassLayer = Layer::ensure(glass);
    glassLayer->setBackgroundColor(QColor::fromRgbF(0.08f, 0.09f, 0.09f, 0.75f * 0.3f));
    glassLayer->setCornerRadius(20);
    glassLayer->setMasksToBounds(true);
    glass->setAttribute(Qt::WA_TransparentForMouseEvents);

    auto *image = new QLabel(card);
    image->setObjectName(QStringLiteral("icon"));
    Symbols::apply(image, icon, 28, color);
    image->setAccessibleDescription(title);
    // Icon and title share a centre line: 16 + 28 / 2 and 18 + 24 / 2 are both 30.
    image->setGeometry(20, 16, 28, 28);

    QLabel *titleLabel = makeLabel(card, title, DesignTypography::systemFont(15, QFont::DemiBold), white(0.9));
    titleLabel->setObjectName(QStringLiteral("title"));
    titleLabel->setGeometry(56, 18, 200, 24);
    // The filter goes on all three cards, but eventFilter acts on the calendar card alone among
    // them.
    card->installEventFilter(this);
    return card;
}

void BriefingView::setupCalendarCard()
{
    calendarSection = createCard(QStringLiteral("Today's Schedule"), QStringLiteral("calendar"),
                                 QColor::fromRgbF(0.91f, 0.12f, 0.39f));
    calendarSection->setCursor(Qt::PointingHandCursor);
}

void BriefingView::setupMessagesCard()
{
    messagesSection = createCard(QStringLiteral("Recent Activity"), QStringLiteral("bell.badge"),
                                 QColor::fromRgbF(0.20f, 0.60f, 0.86f));
}

void BriefingView::setupInsightsCard()
{
    insightsSection = createCard(QStringLiteral("Ask Me Anything"), QStringLiteral("sparkles"), DesignColors::primary());
    addSuggestionChips(insightsSection);
}

void BriefingView::addSuggestionChips(QWidget *card)
{
    for (const Chip &c : kChips) {
        QWidget *chip = createSuggestionChip(QString::fromUtf8(c.emoji), QString::fromUtf8(c.label));
        // The chip was made without a parent: the card takes ownership here, and show is explicit
        // because setParent leaves a widget hidden.
        chip->setParent(card);
        chip->show();
        m_chips << chip;
    }
    // Provisional, since the card has no final size yet; layoutContent repeats it after sizing the
    // card.
    layoutChips(card);
}

// Works in two passes: the first sets x and splits the chips into rows, the second sets y once the
// number of rows is known.
void BriefingView::layoutChips(QWidget *card)
{
    // One row 12 apart, 20 points above the card's bottom edge; chips that would run past the card's
    // right inset start a new row, and the rows above move up 8 points apart.
    QList<QList<QWidget *>> rows{{}};
    int x = 20;
    for (QWidget *chip : std::as_const(m_chips)) {
        // An empty row takes its chip however wide it is, so no blank row appears above it. On a
        // card 600 wide, chips of 120, 150, 130 and 160 start at 20, 152 and 314; the fourth would
        // end at 456 + 160 = 616, past 580, and opens a second row.
        if (!rows.last().isEmpty() && x + chip->width() > card->width() - 20) {
            rows.append(QList<QWidget *>());
            x = 20;
        }
        chip->move(x, 0);
        rows.last() << chip;
        x += chip->width() + 12;
    }
    const int n = int(rows.size());
    // With a card 150 high and chips 36 high, the lower of two rows gets y = 150 - 20 - 36 = 94
    // and the upper one 94 - 44 = 50.
    for (int r = 0; r < n; ++r)
        for (QWidget *chip : std::as_const(rows[r]))
            chip->move(chip->x(), card->height() - 20 - chip->height() - (n - 1 - r) * (chip->height() + 8));
}

QWidget *BriefingView::createSuggestionChip(const QString &emoji, const QString &text)
{
    auto *chip = new QWidget;
    Layer *layer = Layer::ensure(chip);
    layer->setBackgroundColor(white(0.15));
    layer->setCornerRadius(18);
    QLabel *label = makeLabel(chip, emoji + " " + text, DesignTypography::systemFont(13, QFont::Medium), white(0.85));
    // The chip's width follows from the label's, so the label takes its natural size first. The 28
    // is an inset of 14 on both sides, and the radius of 18 is half the height of 36, which makes
    // the ends round.
    label->adjustSize();
    label->move(14, 8);
    // Clicks must land on the chip itself, the widget that eventFilter looks up in m_chips.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    chip->resize(label->width() + 28, 36);
    label->move(14, (36 - label->height()) / 2);
    chip->setProperty(kIdentifier, text);
    chip->setCursor(Qt::PointingHandCursor);
    chip->installEventFilter(this);
    return chip;
}

QList<QWidget *> BriefingView::suggestionChips() const
{
    return m_chips;
}

void BriefingView::suggestionTapped(const QString &identifier)
{
    if (!onSpeak)
        return;
    for (const Chip &c : kChips)
        if (identifier == QString::fromUtf8(c.label)) {
            onSpeak(QString::fromUtf8(c.question));
            return;
        }
}

void BriefingView::calendarTapped()
{
    if (onCalendarTap)
        onCalendarTap();
}

QString BriefingView::generateGreeting() const
{
    const QString name = UserDefaults::standard().stringForKey(UserPreferences::userNameKey);
    const qsizetype space = name.indexOf(QLatin1Char(' '));
    // "Ada Lovelace" gives ", Ada"; a name without a space is used whole, and an empty one adds
    // nothing, not even the comma.
    const QString namePart = name.isEmpty() ? QString() : ", " + (space < 0 ? name : name.left(space));
    const int hour = Scheduler::shared().now().toLocalTime().time().hour();
    if (hour >= 12 && hour <= 16)
        return "Good afternoon" + namePart;
    if (hour >= 17)
        return "Good evening" + namePart;
    return "Good morning" + namePart;
}

// A click counts when the left button is released inside the widget, so dragging off before
// letting go cancels it. Returning true ends the event there: a chip's release does not travel on
// to its card.
bool BriefingView::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonRelease) {
        auto *widget = qobject_cast<QWidget *>(watched);
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (widget && mouse->button() == Qt::LeftButton && widget->rect().contains(mouse->position().toPoint())) {
            if (m_chips.contains(widget)) {
                suggestionTapped(widget->property(kIdentifier).toString());
                return true;
            }
            if (widget == calendarSection) {
                calendarTapped();
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

void BriefingView::layoutContent()
{
    const int w = width();
    const int h = height();
    // A QPointer turns null when its widget is deleted, so whatever is gone is skipped.
    if (timeLabel)
        timeLabel->setGeometry(flipFrame(w - 220, h - 50, 200, 20, h));
    if (greetingLabel)
        greetingLabel->setGeometry(flipFrame(60, h - 110, w - 120, 50, h));
    if (!briefingContainer)
        return;
    briefingContainer->setGeometry(flipFrame(60, 80, w - 120, h - 200, h));
    const int cw = briefingContainer->width();
    const int ch = briefingContainer->height();
    // The first two cards share the width with 20 between them: for cw = 680 each is 330 wide and
    // the second starts at 350. The offsets 160 and 330 differ by 170, a card's height of 150 plus
    // a gap of 20.
    if (calendarSection)
        calendarSection->setGeometry(flipFrame(0, ch - 160, (cw - 20) / 2, 150, ch));
    if (messagesSection)
        messagesSection->setGeometry(flipFrame((cw + 20) / 2, ch - 160, (cw - 20) / 2, 150, ch));
    if (insightsSection)
        insightsSection->setGeometry(flipFrame(0, ch - 330, cw, 150, ch));
    for (QWidget *card : {calendarSection.data(), messagesSection.data(), insightsSection.data()}) {
        if (!card)
            continue;
        // The glass covers its card; chips stay 20 points above the card's bottom edge.
        if (QWidget *glass = card->findChild<QWidget *>(QStringLiteral("glass"), Qt::FindDirectChildrenOnly))
            glass->setGeometry(card->rect());
        // The chips' places depend on the card's size, so they follow its setGeometry.
        if (card == insightsSection)
            layoutChips(card);
    }
}

void BriefingView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutContent();
}

void BriefingView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    QLinearGradient g(rect().topLeft(), rect().bottomRight());
    g.setColorAt(0, QColor::fromRgbF(0.04f, 0.12f, 0.10f));
    g.setColorAt(0.5, QColor::fromRgbF(0.07f, 0.20f, 0.16f));
    g.setColorAt(1, QColor::fromRgbF(0.05f, 0.15f, 0.12f));
    p.fillRect(rect(), g);
    // A 2 percent white wash over the gradient lightens it slightly.
    p.fillRect(rect(), white(0.02));
}
