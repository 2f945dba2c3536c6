/*
 * Builds the fixed parts of the research page and lays them out: the sidebar, the chat area with
 * its question bar, and the welcome screen with its suggestion cards. The constructor creates them
 * in that order, because the welcome screen is sized from the chat area and stacked against the
 * bar and the chat list, and then asks for the history. Permanent widgets are made once and placed
 * again by resizeEvent(), while the welcome screen is thrown away and rebuilt, since its positions
 * come from the current size. Clicks, Return and the shortcut are wired here to the methods that
 * run or stop a research.
 */
#include "research/ResearchView.h"

#include "core/Dispatch.h"
#include "design/AccessibleControls.h"
#include "design/DesignColors.h"
#include "design/FlippedView.h"
#include "design/FocusKeeper.h"
#include "design/Geometry.h"
#include "design/Symbols.h"
#include "research/GradientView.h"
#include "research/ResearchService.h"
#include "research/ResearchStreamDelegate.h"
#include "research/ResearchViewStyle.h"
#include "research/TruncatingLabel.h"

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLineEdit>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>

using namespace ResearchViewStyle;
using Theme = ResearchView::Theme;

namespace {
// A plain box with a background, a border and round corners, drawn by the style.
void styleBox(QWidget *w, const QString &name, const QColor &background, const QColor &border, int borderWidth,
              int radius)
{
    w->setObjectName(name);
    w->setAttribute(Qt::WA_StyledBackground, true);
    // The #name selector keeps the rule on this widget; a bare rule would also reach its children.
    // Each arg() call fills the lowest markers still open, so the calls must stay in the order of
    // %1 to %5.
    w->setStyleSheet(QStringLiteral("#%1 { background-color: %2; border: %3px solid %4; border-radius: %5px; }")
                         .arg(name, css(background))
                         .arg(borderWidth)
                         .arg(css(border))
                         .arg(radius));
}

void applyShadow(QWidget *w, const QColor &color, qreal opacity, const QPointF &offsetUp, qreal radius)
{
    ShadowStyle style;
    style.color = color;
    style.opacity = opacity;
    style.radius = radius;
    // Callers give the offset with y pointing up, as with the frames, and it is turned here for
    // Qt, where y points down.
    style.offset = flipOffset(offsetUp);
    DesignColors::applyShadow(w, style);
}

QLabel *symbolLabel(const QString &symbol, int size, const QColor &tint, QWidget *parent)
{
    auto *label = new QLabel(parent);
    Symbols::apply(label, symbol, size, tint);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

QScrollArea *makeScrollView(QWidget *parent)
{
    auto *scroll = new QScrollArea(parent);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The scroll area leaves its container's size alone, so whoever fills the container must also
    // resize it; otherwise the scroll range would not match the content.
    scroll->setWidgetResizable(false);
    scroll->setStyleSheet(QStringLiteral(
        "QScrollArea { background: transparent; border: none; }"
        "QScrollBar:vertical { width: 6px; background: transparent; margin: 0; }"
        "QScrollBar::handle:vertical { background: rgba(0, 0, 0, 60); border-radius: 3px; min-height: 24px; }"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
        "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }"));
    // An unfilled viewport lets the gradient or box behind the list show through.
    scroll->viewport()->setAutoFillBackground(false);
    return scroll;
}

void fillLine(QWidget *line, const QColor &color)
{
    line->setAttribute(Qt::WA_StyledBackground, true);
    // The rule has no selector, which is fine for a line without children; on a widget with
    // children they would take the background too.
    line->setStyleSheet(QStringLiteral("background-color: %1;").arg(css(color)));
}
} // namespace

ResearchView::ResearchView(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("researchView"));
    // A QWidget subclass paints a style sheet background only with this attribute set.
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(QStringLiteral("#researchView { background-color: %1; }").arg(css(Theme::bgPrimary())));
    // The size must be set before the setup calls, which read width() and height(). Qt holds back
    // the resize event of a hidden widget until it is shown, so resizeEvent() first runs when all
    // the parts it places exist.
    resize(1100, 760);
    setupSidebar();
    setupChatArea();
    showWelcomeState();
    // Ctrl+K starts a new research while the page has the focus.
    auto *shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_K), this);
    shortcut->setContext(Qt::WidgetWithChildrenShortcut);
    connect(shortcut, &QShortcut::activated, this, &ResearchView::newChatClicked);
    loadResearchHistory();
}

ResearchView::~ResearchView()
{
    // Raised before the cancel, so that anything the cancel sets off already belongs to an older
    // generation and is dropped instead of reaching a page being destroyed.
    ++m_generation;
    if (m_streamingDelegate)
        m_streamingDelegate->cancel();
}

// Fills the sidebar in stacking order: the glow first, then the fixed top part over it, then the
// scrolled history list. The top part keeps one size at every window height; the glow is placed in
// resizeEvent().
void ResearchView::setupSidebar()
{
    const int H = height();
    m_sidebarView = new QWidget(this);
    styleBox(m_sidebarView, QStringLiteral("researchSidebar"), Theme::bgSecondary(), Qt::transparent, 0, 0);
    m_sidebarView->setGeometry(flipFrame(0, 0, sidebarWidth, H, H));

    auto *glow = new GradientView(m_sidebarView);
    glow->setColors({Theme::at(Theme::accentPrimary(), 0.15), Qt::transparent});
    // From the top edge down to clear.
    glow->setPoints(QPointF(0.5, 1), QPointF(0.5, 0));
    m_sidebarGlow = glow;

    m_sidebarTop = new QWidget(m_sidebarView);
    auto *header = new QWidget(m_sidebarTop);
    header->setObjectName(QStringLiteral("researchSidebarHeader"));
    header->setGeometry(0, 0, sidebarWidth, 70);
    // The y values count up from the header's lower edge: 22 up and 28 high in a header of 70 puts
    // the symbol's top at 70 - 22 - 28 = 20.
    symbolLabel(QStringLiteral("sparkles"), 28, Theme::accentGlow(), header)->setGeometry(flipFrame(24, 22, 28, 28, 70));
    plainLabel(QStringLiteral("Deep Research"), systemFont(18, QFont::Bold), Theme::textPrimary(), header)
        ->setGeometry(flipFrame(58, 24, 180, 24, 70));

    // Frames from the top edge: header 0..70, button 82..130, heading 145..175.
    m_newResearchButton = createGlowButton(QRect(20, 82, 260, 48), QStringLiteral("✨  New Research"), true,
                                           m_sidebarTop);
    m_newResearchButton->setObjectName(QStringLiteral("newResearchButton"));
    connect(m_newResearchButton, &QAbstractButton::clicked, this, &ResearchView::newChatClicked);

    auto *heading = new QWidget(m_sidebarTop);
    heading->setGeometry(20, 145, 260, 30);
    auto *left = new QWidget(heading);
    left->setGeometry(flipFrame(0, 14, 30, 1, 30));
    fillLine(left, Theme::borderSubtle());
    plainLabel(QStringLiteral("HISTORY"), systemFont(10, QFont::Bold), Theme::textMuted(), heading)
        ->setGeometry(flipFrame(40, 8, 60, 14, 30));
    auto *right = new QWidget(heading);
    right->setGeometry(flipFrame(110, 14, 150, 1, 30));
    fillLine(right, Theme::borderSubtle());
    // The height of 175 is where the heading ends, 145 + 30. A part placed lower than that in this
    // widget would be cut off unless the height grows with it.
    m_sidebarTop->setGeometry(0, 0, sidebarWidth, 175);

    m_historyScrollView = makeScrollView(m_sidebarView);
    AccessibleControls::scrollsItsControls(m_historyScrollView);
    m_historyScrollView->setObjectName(QStringLiteral("historyScrollView"));
    auto *container = new FlippedView;
    container->setObjectName(QStringLiteral("historyContainer"));
    container->resize(276, std::max(0, H - 185));
    m_historyScrollView->setWidget(container);
    container->setAutoFillBackground(false); // setWidget turned it on
    m_historyContainer = container;
}

// Makes a capsule button at the given frame, owned by the parent. The primary kind gets the accent
// gradient and a coloured shadow; the other kind gets a bordered card look and no shadow. The
// caller connects the click.
QAbstractButton *ResearchView::createGlowButton(const QRect &frame, const QString &title, bool isPrimary,
                                                QWidget *parent)
{
    auto *button = new QPushButton(title, parent);
    button->setGeometry(frame);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setFont(systemFont(14, QFont::DemiBold));
    // Half the height rounds the ends into half circles, 24 for a button 48 high.
    const int radius = frame.height() / 2;
    if (isPrimary) {
        button->setStyleSheet(QStringLiteral("QPushButton { border: none; color: white; border-radius: %1px; "
                                             "background: qlineargradient(x1:0, y1:0.5, x2:1, y2:0.5, stop:0 %2, stop:1 %3); }")
                                  .arg(radius)
                                  .arg(css(Theme::accentPrimary()), css(Theme::accentSecondary())));
        applyShadow(button, Theme::accentPrimary(), 0.25, QPointF(0, 2), 8);
    } else {
        button->setStyleSheet(QStringLiteral("QPushButton { color: %1; background-color: %2; border-radius: %3px; "
                                             "border: 1px solid %4; }")
                                  .arg(css(Theme::textSecondary()), css(Theme::bgCard()))
                                  .arg(radius)
                                  .arg(css(Theme::borderSubtle())));
    }
    return button;
}

// Creates the chat area's children from back to front: the backdrop, the conversation list, then
// the question bar. The bar and its pill, field and buttons have no useful frame until
// resizeEvent() places them, apart from the magnifier, which sits at a fixed spot from the left.
void ResearchView::setupChatArea()
{
    const int W = width();
    const int H = height();
    const int CW = W - sidebarWidth;

    m_chatAreaView = new QWidget(this);
    styleBox(m_chatAreaView, QStringLiteral("researchChatArea"), Theme::bgTertiary(), Qt::transparent, 0, 0);
    m_chatAreaView->setGeometry(flipFrame(sidebarWidth, 0, CW, H, H));
    auto *backdrop = new GradientView(m_chatAreaView);
    backdrop->setColors({Theme::bgTertiary(), Theme::bgPrimary()});
    // Gradient points also count y upwards, so this one starts with bgTertiary at the bottom and
    // ends with bgPrimary at the top, the opposite direction to the sidebar glow and the bar.
    backdrop->setPoints(QPointF(0.5, 0), QPointF(0.5, 1));
    backdrop->setGeometry(0, 0, CW, H);
    m_chatGradient = backdrop;

    m_chatScrollView = makeScrollView(m_chatAreaView);
    AccessibleControls::scrollsText(m_chatScrollView, QStringLiteral("Research conversation"));
    m_chatScrollView->setObjectName(QStringLiteral("chatScrollView"));
    auto *container = new FlippedView;
    container->setObjectName(QStringLiteral("chatContainer"));
    container->resize(CW, std::max(0, H - 100));
    m_chatScrollView->setWidget(container);
    container->setAutoFillBackground(false); // setWidget turned it on
    m_chatContainer = container;

    m_inputContainer = new QWidget(m_chatAreaView);
    m_inputContainer->setObjectName(QStringLiteral("inputBar"));
    auto *barGradient = new GradientView(m_inputContainer);
    barGradient->setObjectName(QStringLiteral("inputBarGradient"));
    barGradient->setColors({Theme::at(Theme::bgSecondary(), 0.95), Theme::at(Theme::bgPrimary(), 0.98)});
    barGradient->setPoints(QPointF(0.5, 1), QPointF(0.5, 0));
    auto *line = new QWidget(m_inputContainer);
    line->setObjectName(QStringLiteral("inputBarLine"));
    fillLine(line, Theme::borderSubtle());

    m_inputFieldContainer = new QWidget(m_inputContainer);
    // The radius of 27 is half the pill's height of 54 set in resizeEvent(); change both together
    // to keep the round ends.
    styleBox(m_inputFieldContainer, QStringLiteral("inputPill"), Theme::bgCard(), Theme::borderSubtle(), 1, 27);
    applyShadow(m_inputFieldContainer, Qt::black, 0.3, QPointF(0, 2), 8);
    symbolLabel(QStringLiteral("magnifyingglass"), 20, Theme::textMuted(), m_inputFieldContainer)
        ->setGeometry(flipFrame(20, 17, 20, 20, 54));

    m_inputField = new QLineEdit(m_inputFieldContainer);
    m_inputField->setObjectName(QStringLiteral("researchInput"));
    m_inputField->setFrame(false);
    m_inputField->setAttribute(Qt::WA_MacShowFocusRect, false);
    m_inputField->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; }"));
    m_inputField->setFont(systemFont(16));
    setTextColor(m_inputField, Theme::textPrimary());
    m_inputField->setAccessibleName(QStringLiteral("Research question"));
    // Comes after setFont(), because the prompt is measured in the field's font. The field still
    // lacks its real width here, so resizeEvent() measures again.
    setPlaceholder(QStringLiteral("What would you like to research?"));
    connect(m_inputField, &QLineEdit::returnPressed, this, &ResearchView::submitQuery);

    auto *send = new QPushButton(m_inputFieldContainer);
    send->setObjectName(QStringLiteral("sendButton"));
    send->setFlat(true);
    send->setCursor(Qt::PointingHandCursor);
    // Diagonal from the bottom-left to the top-right corner.
    send->setStyleSheet(QStringLiteral("QPushButton { border: none; border-radius: 18px; "
                                       "background: qlineargradient(x1:0, y1:1, x2:1, y2:0, stop:0 %1, stop:1 %2); }")
                            .arg(css(Theme::accentPrimary()), css(Theme::accentSecondary())));
    Symbols::apply(send, QStringLiteral("arrow.up"), 16, Qt::white);
    // The button shows only a symbol, so a screen reader has no text to read without this name.
    send->setAccessibleName(QStringLiteral("Send"));
    send->setAccessibleDescription(QStringLiteral("Send"));
    send->setToolTip(QStringLiteral("Send (↩)"));
    connect(send, &QPushButton::clicked, this, &ResearchView::submitQuery);
    m_sendButton = send;

    auto *stop = new QPushButton(m_inputFieldContainer);
    stop->setObjectName(QStringLiteral("stopButton"));
    stop->setFlat(true);
    stop->setCursor(Qt::PointingHandCursor);
    stop->setStyleSheet(QStringLiteral("QPushButton { border: none; border-radius: 18px; background-color: %1; }")
                            .arg(css(QColor::fromRgbF(0.9, 0.3, 0.3))));
    Symbols::apply(stop, QStringLiteral("stop.fill"), 14, Qt::white);
    stop->setAccessibleName(QStringLiteral("Stop"));
    stop->setAccessibleDescription(QStringLiteral("Stop"));
    stop->setToolTip(QStringLiteral("Stop research"));
    connect(stop, &QPushButton::clicked, this, &ResearchView::stopResearchClicked);
    // Stop shares its frame with the send button, so the two must not be shown together; the page
    // starts idle, with send on view.
    stop->hide();
    m_stopButton = stop;

    m_inputContainer->raise();
}

void ResearchView::setPlaceholder(const QString &text)
{
    // Changes one role in a copy of the field's palette, so the other colours stay as they were.
    QPalette p = m_inputField->palette();
    p.setColor(QPalette::PlaceholderText, Theme::textMuted());
    m_inputField->setPalette(p);
    m_inputField->setPlaceholderText(text);
    // A new prompt can be longer or shorter than the last one, so the tooltip has to be decided
    // again.
    fitPlaceholder();
}

void ResearchView::fitPlaceholder()
{
    // The field ends a prompt too long for it with "…"; the tooltip then holds all of it.
    const QString text = m_inputField->placeholderText();
    // The room is the field's inner width less 4 pixels. A prompt exactly as wide as the room
    // counts as fitting and clears the tooltip.
    const int room = m_inputField->contentsRect().width() - 4;
    const bool fits = QFontMetrics(m_inputField->font()).horizontalAdvance(text) <= room;
    m_inputField->setToolTip(fits ? QString() : text);
}

// Places parents before the things that depend on them: the chat area gets its size first, since
// showWelcomeState() reads it. The welcome check uses isHidden(), which tells only of the widget's
// own hiding, so the screen is also rebuilt when the page around it is not yet visible. Widths and
// heights are held at zero or more for windows smaller than the fixed parts.
void ResearchView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const int W = width();
    const int H = height();
    const int CW = std::max(0, W - sidebarWidth);
    // A narrow chat area keeps less room beside the field, so its prompt still fits.
    const int FW = std::max(0, std::min(CW - (CW < 600 ? 32 : 80), 800));
    m_sidebarView->setGeometry(flipFrame(0, 0, sidebarWidth, H, H));
    // A lower edge of H - 80 with a height of 80 pins the glow to the top of the sidebar at any
    // window height.
    m_sidebarGlow->setGeometry(flipFrame(0, H - 80, sidebarWidth, 80, H));
    m_sidebarTop->move(0, 0);
    layoutSidebarList();
    m_chatAreaView->setGeometry(flipFrame(sidebarWidth, 0, CW, H, H));
    m_chatGradient->setGeometry(0, 0, CW, H);
    m_inputContainer->setGeometry(flipFrame(0, 0, CW, 100, H));
    // This and the next lookup go by the object names given in setupChatArea(), and the result is
    // used directly, so a name changed there must be changed here.
    m_inputContainer->findChild<GradientView *>(QStringLiteral("inputBarGradient"))->setGeometry(0, 0, CW, 100);
    m_inputContainer->findChild<QWidget *>(QStringLiteral("inputBarLine"))->setGeometry(flipFrame(0, 99, CW, 1, 100));
    // A page 1100 wide leaves CW = 800 and FW = 720, so the pill starts at x = 40. With CW = 500
    // the smaller margin gives FW = 468 and x = 16. From CW = 880 on, FW stays at 800.
    m_inputFieldContainer->setGeometry(flipFrame((CW - FW) / 2, 25, FW, 54, 100));
    // The field runs up to the send button.
    m_inputField->setGeometry(flipFrame(50, 13, std::max(0, FW - 116), 28, 54));
    // The field has just got its new width, 604 for an FW of 720, so a prompt that fitted before
    // may now be cut, or the other way round.
    fitPlaceholder();
    // The field ends at 50 + FW - 116 = FW - 66, which leaves 4 pixels before the button. The
    // button's 36 pixels, with 9 below and 9 above, fill the pill's height of 54.
    m_sendButton->setGeometry(flipFrame(FW - 62, 9, 36, 36, 54));
    m_stopButton->setGeometry(flipFrame(FW - 62, 9, 36, 36, 54));
    // The list takes everything above the bar's 100 pixels: 660 of a height of 760, starting at
    // the top edge.
    m_chatScrollView->setGeometry(flipFrame(0, 100, CW, std::max(0, H - 100), H));
    // The lists follow the new width; the welcome screen is rebuilt centred.
    if (m_welcomeView && !m_welcomeView->isHidden())
        showWelcomeState();
    // The lists come last, when the chat area and its scroll view already have their new frames.
    renderHistory();
    renderChat();
}

// Replaces any earlier welcome screen with a new one sized to the chat area, so it can be called
// again at any time after setupChatArea(). Vertical places are offsets from the middle line m,
// counted upwards, so moving m shifts the glow, the texts and the cards together, while the
// shortcut hint stays at the foot.
void ResearchView::showWelcomeState()
{
    if (m_welcomeView) {
        // deleteLater() keeps the old screen alive until the event loop runs again; hiding it
        // first stops both screens from showing at once.
        m_welcomeView->hide();
        m_welcomeView->deleteLater();
    }
    const int CW = m_chatAreaView->width();
    const int H = m_chatAreaView->height();
    auto *welcome = new QWidget(m_chatAreaView);
    welcome->setObjectName(QStringLiteral("welcomeView"));
    welcome->setGeometry(flipFrame(0, 100, CW, std::max(0, H - 100), H));
    // For h = 660, m becomes max(330, min(376, 500)) = 376. For h = 400 it becomes max(200,
    // min(376, 240)) = 240, and the glow, which reaches m + 160, just touches the upper edge.
    const int h = welcome->height();
    // The middle line, moved up on short windows so the cards stay clear of the shortcut hint.
    const int m = std::max(h / 2, std::min(376, h - 160));

    auto *disc = new GradientView(welcome);
    disc->setObjectName(QStringLiteral("welcomeGlow"));
    disc->setKind(GradientView::Kind::radial);
    disc->setColors({Theme::at(Theme::accentPrimary(), 0.4), Theme::at(Theme::accentSecondary(), 0.2), Qt::transparent});
    disc->setPoints(QPointF(0.5, 0.5), QPointF(1, 1));
    // A radius of half the 120 pixel side makes the square a circle.
    disc->setCornerRadius(60);
    disc->setGeometry(flipFrame((CW - 120) / 2, m + 40, 120, 120, h));
    auto *discOpacity = new QGraphicsOpacityEffect(disc);
    disc->setGraphicsEffect(discOpacity);
    // The disc is the parent of the animation and owns the effect, so the endless pulse ends when
    // the welcome screen is deleted. The first and last values are both 0.6, so each loop of 4
    // seconds joins the next without a jump, with full opacity after 2 seconds.
    auto *pulse = new QPropertyAnimation(discOpacity, "opacity", disc);
    pulse->setObjectName(QStringLiteral("pulse"));
    pulse->setDuration(4000);
    pulse->setKeyValueAt(0, 0.6);
    pulse->setKeyValueAt(0.5, 1.0);
    pulse->setKeyValueAt(1, 0.6);
    pulse->setEasingCurve(QEasingCurve::InOutSine);
    pulse->setLoopCount(-1);
    pulse->start();

    // The symbol's centre, m + 76 + 24, equals the disc's, m + 40 + 60, so it sits in the middle
    // of the glow.
    symbolLabel(QStringLiteral("sparkles"), 48, Theme::accentGlow(), welcome)
        ->setGeometry(flipFrame((CW - 48) / 2, m + 76, 48, 48, h));
    auto *title = plainLabel(QStringLiteral("Deep Research"), systemFont(36, QFont::Bold), Theme::textPrimary(), welcome);
    title->setAlignment(Qt::AlignCenter);
    title->setGeometry(flipFrame(0, m - 20, CW, 44, h));
    auto *text = plainLabel(QStringLiteral("AI-powered research that searches, analyzes, and synthesizes\n"
                                           "information from across the web in seconds"),
                            systemFont(15), Theme::textSecondary(), welcome);
    text->setAlignment(Qt::AlignCenter);
    // On a narrow area the two lines wrap further, growing down towards the cards.
    text->setWordWrap(true);
    const int textWidth = std::max(0, CW - 80);
    // The text's top stays at m - 36 while its height grows from 44 to at most 96. At 96 it ends
    // at m - 132, still 8 above the first row of cards, whose top is m - 220 + 80 = m - 140.
    const int textHeight = std::clamp(text->heightForWidth(textWidth), 44, 96);
    text->setGeometry(flipFrame(40, m - 36 - textHeight, textWidth, textHeight, h));

    // Two columns of cards, narrower where the area is.
    const int cardWidth = std::clamp((CW - 16 - 32) / 2, 0, 260);
    const QList<Suggestion> &table = suggestions();
    for (int i = 0; i < table.size(); ++i) {
        // Even indexes go left and odd ones right, with 16 between the columns. For CW = 800 the
        // cards are 260 wide and start at 132 and 408; for CW = 500 they are 226 wide and start at
        // 16 and 258.
        const int x = (CW - 2 * cardWidth - 16) / 2 + (i % 2) * (cardWidth + 16);
        // Integer division puts two cards in each row, and 96 is the card height of 80 plus a gap
        // of 16. With m = 376 the second row ends at 60, clear of the hint, whose top is at 30 +
        // 18 = 48.
        const int y = m - 220 - (i / 2) * 96;
        createSuggestionCard(flipFrame(x, y, cardWidth, 80, h), table.at(i), welcome);
    }
    auto *hint = plainLabel(QStringLiteral("Press Ctrl+K to quickly start a new research"), systemFont(12),
                            Theme::textMuted(), welcome);
    hint->setObjectName(QStringLiteral("shortcutHint"));
    hint->setAlignment(Qt::AlignCenter);
    hint->setGeometry(flipFrame(0, 30, CW, 18, h));

    m_welcomeView = welcome;
    // A child added to a parent already on screen stays hidden until it is shown, which is the
    // case on each rebuild during a resize.
    welcome->show();
    // A new child starts on top of its siblings. This call and the next put the welcome screen
    // between the bar and the conversation list, so the bar stays usable and the list cannot cover
    // the cards.
    welcome->stackUnder(m_inputContainer);
    m_chatScrollView->stackUnder(welcome);
    // The suggestions, made after the question field below them, come before it in Tab's order.
    FocusKeeper::placeInTabOrder(m_chatAreaView);
}

// Builds one card from separate labels with a single clear button over them. The labels are placed
// from the card's upper edge through h, and their width follows the card's, so a narrow card
// shortens the texts and keeps the arrow in place.
QWidget *ResearchView::createSuggestionCard(const QRect &frame, const Suggestion &suggestion, QWidget *parent)
{
    auto *card = new QWidget(parent);
    styleBox(card, QStringLiteral("suggestionCard"), Theme::bgCard(), Theme::borderSubtle(), 1, 16);
    card->setGeometry(frame);
    const int w = frame.width();
    const int h = frame.height();
    auto *emoji = plainLabel(suggestion.emoji, systemFont(24), Theme::textPrimary(), card);
    emoji->setGeometry(flipFrame(16, h - 44, 32, 32, h));
    // The texts end short of the arrow.
    const int textWidth = w - 28 - 4 - 54;
    auto *titleLabel = new TruncatingLabel(card);
    titleLabel->setFont(systemFont(14, QFont::DemiBold));
    setTextColor(titleLabel, Theme::textPrimary());
    titleLabel->setFullText(suggestion.title);
    titleLabel->setGeometry(flipFrame(54, h - 38, textWidth, 20, h));
    auto *subtitle = new TruncatingLabel(card);
    subtitle->setFont(systemFont(12));
    setTextColor(subtitle, Theme::textMuted());
    subtitle->setFullText(suggestion.subtitle);
    subtitle->setGeometry(flipFrame(54, h - 58, textWidth, 16, h));
    symbolLabel(QStringLiteral("arrow.right"), 16, Theme::textMuted(), card)
        ->setGeometry(flipFrame(w - 28, h / 2 - 8, 16, 16, h));
    // Made last, so it lies over the labels and takes a click anywhere on the card. It draws
    // nothing itself, which leaves the texts visible beneath it.
    auto *button = new QPushButton(card);
    button->setObjectName(QStringLiteral("suggestionButton"));
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; }"));
    button->setProperty("identifier", suggestion.title);
    button->setAccessibleName(suggestion.title);
    button->setGeometry(0, 0, w, h);
    // The click handler runs long after this call has returned, so it holds its own copy of the
    // title and not the suggestion reference.
    const QString title = suggestion.title;
    connect(button, &QPushButton::clicked, this, [this, title] { suggestionClicked(title); });
    return card;
}
