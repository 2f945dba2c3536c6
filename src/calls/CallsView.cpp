/*
 * Builds the calls screen: a card to search and dial from, a strip of online users, the call
 * history, a layer for the running call and a banner for an incoming one. The constructor creates
 * the widgets, then hooks them to the call and presence services, whose pushed updates hop to the
 * main queue and reach the view through a QPointer. Layouts place the main sections, while
 * layoutOverlays positions what floats over them on every resize and show. Typing in the recipient
 * field filters the cached contacts first and asks the backend when none match; a generation
 * counter tells current replies from stale ones.
 */
#include "calls/CallsView.h"

#include "calls/CallService.h"
#include "calls/IncomingCallWindow.h"
#include "calls/PresenceService.h"
#include "calls/VideoCallPage.h"
#include "core/Config.h"
#include "core/DeviceIdManager.h"
#include "core/Dispatch.h"
#include "core/Logger.h"
#include "core/NetworkSession.h"
#include "core/NotificationCenter.h"
#include "core/UsageCounters.h"
#include "core/UserDefaults.h"
#include "design/AccessibleControls.h"
#include "design/DesignColors.h"
#include "design/DesignTypography.h"
#include "design/ElidingLabel.h"
#include "design/FlippedView.h"
#include "design/Geometry.h"
#include "design/HoverButton.h"
#include "design/HoverRowView.h"
#include "design/Layer.h"
#include "design/Shake.h"
#include "design/Symbols.h"
#include "incall/BehavioralProfileManager.h"
#include "incall/InCallAssistPanel.h"
#include "incall/RellumoAudioEngine.h"
#include "accounts/ContactsClient.h"
#include "platform/Clipboard.h"
#include "platform/WebView.h"
#include "platform/WebViewFactory.h"
#include "core/GraphemeText.h"

#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QUrlQuery>
#include <QVBoxLayout>

#include <algorithm>

namespace {

const QString kCalls = QStringLiteral("Calls");
const QString kReady = QStringLiteral("Ready to make calls");
const QString kBlankPage = QStringLiteral("<html><body style='background:#141414'></body></html>");
const QColor kSystemGreen(52, 199, 89);
const QColor kSystemRed(255, 59, 48);
const QColor kSystemGrey(142, 142, 147);
const QColor kSystemOrange(255, 149, 0);
const QColor kSystemBlue(0, 122, 255);

// Moves each colour channel the given fraction of the way to the target and keeps the alpha of c.
// Green (52, 199, 89) blended 0.15 toward white has red 52 + 203 * 0.15, about 82; a fraction of 0
// gives c back and 1 gives the target's channels.
QColor blend(const QColor &c, const QColor &toward, double fraction)
{
    return QColor::fromRgbF(float(c.redF() + (toward.redF() - c.redF()) * fraction),
        float(c.greenF() + (toward.greenF() - c.greenF()) * fraction),
        float(c.blueF() + (toward.blueF() - c.blueF()) * fraction), c.alphaF());
}

// Style-sheet form of a colour: the channels as 0 to 255 and the alpha as a fraction, so
// kSystemRed becomes "rgba(255, 59, 48, 1)".
QString rgba(const QColor &c)
{
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alphaF());
}

QLabel *plainLabel(const QString &text, const QFont &font, const QColor &color, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    // Left to itself, a QLabel guesses the format and would render a contact name containing tags
    // as rich text; plain text shows it literally.
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(rgba(color)));
    return label;
}

// The contact's value under key when it is text.
QString textOf(const QJsonObject &contact, const char *key)
{
    // A missing key yields an undefined value, which fails isString just as null or a number does,
    // so in all these cases the caller gets a null string.
    const QJsonValue v = contact.value(QLatin1String(key));
    return v.isString() ? v.toString() : QString();
}

// The contacts' whole objects.
std::optional<QList<QJsonObject>> objectsOf(const std::optional<QList<ContactRecord>> &records)
{
    // No value means the fetch failed and is passed on as such; a successful reply without
    // contacts becomes an empty list. Callers treat the two differently: a failure leaves what
    // they show or cache alone, an empty list replaces it.
    if (!records)
        return std::nullopt;
    QList<QJsonObject> contacts;
    for (const ContactRecord &r : *records)
        contacts << r.object;
    return contacts;
}

} // namespace

CallsView::CallsView(QWidget *parent) : CallsView(CallService::shared(), PresenceService::shared(), parent) {}

// Takes the services by reference and keeps using them, so both must outlive the view.
// deviceIdProvider can be replaced afterwards, but the contact fetch at the end of this
// constructor has already used the default one.
CallsView::CallsView(CallService &calls, PresenceService &presence, QWidget *parent)
    : QWidget(parent)
    , deviceIdProvider([] { return DeviceIdManager::shared().deviceId(); })
    , m_calls(calls)
    , m_presence(presence)
{
    // The deleter does nothing, so this pointer never destroys the view, whose lifetime stays with
    // its Qt parent or creator. It exists so that weak references can be taken from it.
    m_self = std::shared_ptr<CallsView>(this, [](CallsView *) {});
    setObjectName(QStringLiteral("CallsView"));
    // A QWidget subclass paints its style-sheet background only with this attribute. The
    // #CallsView selector below confines the rule to this widget, so that the children do not pick
    // up the background.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#CallsView { background: %1; }").arg(rgba(DesignColors::bgSoft())));
    // The order matters twice. Siblings created later lie on top, so the video layer covers the
    // main content and the banner covers both. The callbacks come last because setupCallbacks
    // already draws placeholders into the lists and asks for the online users.
    setupMainContent();
    setupVideoContainer();
    setupIncomingBanner();
    setupCallbacks();
    // The line tells of the call records kept now, and follows them from here on.
    connect(&records(), &CallOutbox::changed, this, &CallsView::recordsChanged);
    showReady();
    fetchContacts();
}

CallsView::~CallsView()
{
    // Released first, so that weak references taken from m_self no longer lock while the rest is
    // torn down, unless someone still holds a strong copy. The QPointers used elsewhere clear only
    // in the base class destructors, after this body has run.
    m_self.reset();
    if (inCallAudioEngine)
        inCallAudioEngine->stopCapture();
    // Stops delayed actions that have not fired yet; later keeps them in this list for that
    // purpose.
    for (const Timer &t : m_delayed)
        t->invalidate();
    if (m_callTimer)
        m_callTimer->invalidate();
    if (m_callTimeoutTimer)
        m_callTimeoutTimer->invalidate();
    // The notification centre outlives the view, so each token collected in setupCallbacks has to
    // be handed back here.
    for (quint64 t : m_observers)
        NotificationCenter::defaultCenter().removeObserver(t);
}

// Gives minutes and seconds, with hours in front only from one hour up. 65 becomes "01:05"; 3725
// has h = 1, m = 62 % 60 = 2 and s = 5 and becomes "1:02:05". Negative input counts as zero and
// gives "00:00".
QString CallsView::formatDuration(qint64 seconds)
{
    seconds = std::max<qint64>(0, seconds);
    const qint64 h = seconds / 3600, m = (seconds / 60) % 60, s = seconds % 60;
    if (h > 0)
        return QString::asprintf("%lld:%02lld:%02lld", h, m, s);
    return QString::asprintf("%02lld:%02lld", m, s);
}

// Runs fn once after the delay, handing it the view, and does nothing if the view is gone by then.
// The timer is returned so that a caller can cancel it early, and is also kept in m_delayed for
// the destructor.
Timer CallsView::later(double seconds, std::function<void(CallsView &)> fn)
{
    QPointer<CallsView> self(this);
    Timer t = Scheduler::shared().after(seconds, [self, fn] {
        if (self)
            fn(*self);
    });
    // Timers that are no longer valid are dropped on each new request, so the list does not grow
    // with every delayed action over the life of the view.
    m_delayed.removeIf([](const Timer &old) { return !old->isValid(); });
    m_delayed << t;
    return t;
}

void CallsView::setStatus(const QString &text, Line line)
{
    // The kind of line is stored together with its text, so both must change through this method
    // to stay in step.
    m_line = line;
    statusLabel->setText(text);
    // As wide as its text, as far as the header allows; cut with "…" beyond that.
    statusLabel->setMaximumWidth(statusLabel->fontMetrics().horizontalAdvance(text) + 2);
}

// ---- Layout ----

void CallsView::setupMainContent()
{
    mainContent = new QWidget(this);
    auto *column = new QVBoxLayout(mainContent);
    column->setContentsMargins(24, 20, 24, 16);
    column->setSpacing(0);
    setupHeader(mainContent);
    setupCallCard(mainContent);
    setupOnlineUsersSection(mainContent);
    setupHistorySection(mainContent);
    // headerLabel sits inside the header row built by setupHeader, so its parent is the row to
    // place here. The set-up calls above must come first, since they create the widgets added
    // below.
    column->addWidget(headerLabel->parentWidget());
    column->addSpacing(12);
    column->addWidget(callCard);
    column->addSpacing(20);
    column->addWidget(onlineSection);
    column->addSpacing(12);
    // The history alone has a stretch factor: the header, card and online strip have fixed
    // heights, so it takes whatever height is left.
    column->addWidget(historySection, 1);

    // The dropdown lies over the sections, under the card.
    contactSearchResults = new QScrollArea(mainContent);
    AccessibleControls::scrollsItsControls(contactSearchResults);
    contactSearchResults->setObjectName(QStringLiteral("contactSearchResults"));
    contactSearchResults->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    contactSearchResults->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    contactSearchResults->setFrameShape(QFrame::NoFrame);
    contactSearchResults->setStyleSheet(QStringLiteral("#contactSearchResults { background: white; border: 1px solid %1; "
                                                       "border-radius: 8px; }")
                                            .arg(rgba(DesignColors::stroke())));
    contactSearchContent = new FlippedView;
    contactSearchContent->setStyleSheet(QStringLiteral("background: white;"));
    contactSearchResults->setWidget(contactSearchContent);
    // The content keeps the size showContactDropdown gives it, taller than the visible area when
    // there are many rows, which is what makes the list scroll.
    contactSearchResults->setWidgetResizable(false);
    DesignColors::applyShadow(contactSearchResults, {QColor(0, 0, 0), 0.15, 12, QPointF(0, 4)});
    contactSearchResults->hide();
}

void CallsView::setupHeader(QWidget *parent)
{
    auto *header = new QWidget(parent);
    header->setFixedHeight(32);
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    headerLabel = plainLabel(QStringLiteral("Calls"), DesignTypography::pageTitle(), DesignColors::textDark(), header);
    statusLabel = new ElidingLabel(header);
    statusLabel->setFont(DesignTypography::systemFont(13));
    statusLabel->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(rgba(DesignColors::textMuted())));
    statusLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Comes after the font is set, because setStatus measures the text with the label's font to
    // limit its width.
    setStatus(kReady);
    row->addWidget(headerLabel);
    row->addStretch(1);
    // The stretch of 1000 against 1 gives the status nearly all the spare width until it reaches
    // the maximum set by setStatus. What remains goes to the spacer before it, so a short status
    // sits at the right edge and a long one can use the whole row.
    row->addWidget(statusLabel, 1000);
}

// The button is created without a parent and gets one when setupCallCard's layout takes it in. Its
// hover and pressed shades are derived from the base colour: red (255, 59, 48) goes 0.2 toward
// black when pressed, about (204, 47, 38).
HoverButton *CallsView::createCallBtn(const QString &title, const QColor &color, void (CallsView::*action)())
{
    auto *button = new HoverButton(title);
    button->setFixedSize(90, 30);
    button->setFont(DesignTypography::systemFont(12, QFont::DemiBold));
    button->setCursor(Qt::PointingHandCursor);
    button->normalBackgroundColor = color;
    button->hoverBackgroundColor = blend(color, Qt::white, 0.15);
    button->pressedBackgroundColor = blend(color, Qt::black, 0.2);
    button->setStyleSheet(QStringLiteral("QPushButton { color: white; border: none; border-radius: 8px; background: %1; }"
                                         "QPushButton:disabled { color: rgba(255, 255, 255, 0.6); }")
                              .arg(rgba(color)));
    connect(button, &QPushButton::clicked, this, action);
    return button;
}

void CallsView::setupCallCard(QWidget *parent)
{
    callCard = new QWidget(parent);
    callCard->setObjectName(QStringLiteral("callCard"));
    callCard->setAttribute(Qt::WA_StyledBackground);
    callCard->setFixedHeight(70);
    callCard->setStyleSheet(QStringLiteral("#callCard { background: %1; border: 1px solid %2; border-radius: 14px; }")
                                .arg(rgba(DesignColors::bgWhite()), rgba(DesignColors::stroke())));
    DesignColors::applyShadow(callCard, {QColor(0, 0, 0), 0.05, 8, QPointF(0, 2)});

    auto *row = new QHBoxLayout(callCard);
    row->setContentsMargins(16, 10, 16, 10);
    row->setSpacing(12);
    auto *fieldColumn = new QVBoxLayout;
    fieldColumn->setSpacing(4);
    fieldColumn->addWidget(plainLabel(QStringLiteral("Call someone:"), DesignTypography::systemFont(12, QFont::Medium),
        DesignColors::textMuted(), callCard));
    recipientField = new QLineEdit(callCard);
    recipientField->setPlaceholderText(QStringLiteral("Search contacts or enter ID…"));
    recipientField->setFont(DesignTypography::systemFont(14));
    recipientField->setFixedHeight(28);
    Layer::ensure(recipientField); // so a wrong entry can shake it
    // textEdited fires for the user's typing but not for setText, so picking a contact from the
    // dropdown or pre-filling a callback does not start another search.
    connect(recipientField, &QLineEdit::textEdited, this, &CallsView::recipientTextChanged);
    fieldColumn->addWidget(recipientField);
    row->addLayout(fieldColumn, 1);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    audioCallButton = createCallBtn(QStringLiteral("📞 Audio"), kSystemGreen, &CallsView::audioCallClicked);
    videoCallButton = createCallBtn(QStringLiteral("🎥 Video"), DesignColors::blue(), &CallsView::videoCallClicked);
    endCallButton = createCallBtn(QStringLiteral("🔴 End"), kSystemRed, &CallsView::endCallClicked);
    // The card starts in its idle form, with the two call buttons showing and End hidden.
    endCallButton->hide();
    buttons->addWidget(audioCallButton);
    buttons->addWidget(videoCallButton);
    buttons->addWidget(endCallButton);
    row->addLayout(buttons);
}

// Builds the title row with its refresh button and a strip that scrolls sideways only. The fixed
// height of 130 leaves all further space to the history below.
void CallsView::setupOnlineUsersSection(QWidget *parent)
{
    onlineSection = new QWidget(parent);
    onlineSection->setFixedHeight(130);
    auto *column = new QVBoxLayout(onlineSection);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    auto *titleRow = new QHBoxLayout;
    titleRow->addWidget(plainLabel(QStringLiteral("🟢 Online Now"), DesignTypography::systemFont(15, QFont::DemiBold),
        DesignColors::textDark(), onlineSection));
    titleRow->addStretch(1);
    auto *refresh = new QPushButton(onlineSection);
    refresh->setFixedSize(24, 24);
    refresh->setFlat(true);
    refresh->setAccessibleDescription(QStringLiteral("Refresh"));
    refresh->setToolTip(QStringLiteral("Refresh"));
    Symbols::apply(refresh, QStringLiteral("arrow.clockwise"), 16, DesignColors::textMuted());
    connect(refresh, &QPushButton::clicked, this, &CallsView::refreshOnlineUsers);
    titleRow->addWidget(refresh);
    column->addLayout(titleRow);

    onlineUsersScroll = new QScrollArea(onlineSection);
    AccessibleControls::scrollsItsControls(onlineUsersScroll);
    onlineUsersScroll->setFrameShape(QFrame::NoFrame);
    onlineUsersScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    onlineUsersScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Clear backgrounds without a style-sheet rule, which would reach the buttons inside too.
    onlineUsersContent = new FlippedView;
    onlineUsersScroll->setWidget(onlineUsersContent);
    onlineUsersScroll->viewport()->setAutoFillBackground(false);
    onlineUsersContent->setAutoFillBackground(false); // setWidget turned it on
    column->addWidget(onlineUsersScroll, 1);
    // On the viewport: a scroll area's own children other than its parts are not in the accessibility tree.
    noUsersLabel = plainLabel(QStringLiteral("No other users online right now"),
        DesignTypography::systemFont(14 * DesignTypography::scale()), DesignColors::placeholder(),
        onlineUsersScroll->viewport());
    // The label is in no layout; layoutOverlays stretches it over the viewport, and the centred
    // alignment then puts the text in the middle of the strip.
    noUsersLabel->setAlignment(Qt::AlignCenter);
    noUsersLabel->hide();
}

void CallsView::setupHistorySection(QWidget *parent)
{
    historySection = new QWidget(parent);
    auto *column = new QVBoxLayout(historySection);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    column->addWidget(plainLabel(QStringLiteral("Call History"), DesignTypography::systemFont(15, QFont::DemiBold),
        DesignColors::textDark(), historySection));
    historyScroll = new QScrollArea(historySection);
    AccessibleControls::scrollsItsControls(historyScroll);
    historyScroll->setFrameShape(QFrame::NoFrame);
    historyScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    historyContainer = new FlippedView;
    historyScroll->setWidget(historyContainer);
    historyScroll->viewport()->setAutoFillBackground(false);
    // Resizes of the viewport are reported to eventFilter, which has the rows laid out again when
    // their width no longer fits. A scroll bar appearing narrows the viewport without resizing
    // this view, so resizeEvent alone would miss it.
    historyScroll->viewport()->installEventFilter(this);
    historyContainer->setAutoFillBackground(false); // setWidget turned it on
    column->addWidget(historyScroll, 1);
    historyEmptyView = new QLabel(historyScroll->viewport()); // in the accessibility tree, as noUsersLabel
    historyEmptyView->setTextFormat(Qt::RichText); // fixed texts of our own
    historyEmptyView->setText(QStringLiteral("<div style='font-size:40px'>📞</div>"
                                             "<div style='font-size:%1px; font-weight:500; color:%2'>No calls yet</div>"
                                             "<div style='font-size:%3px; color:%4'>Search a contact above to start your first call</div>")
                                  .arg(qRound(14 * DesignTypography::scale()))
                                  .arg(DesignColors::textDark().name())
                                  .arg(qRound(12 * DesignTypography::scale()))
                                  .arg(DesignColors::textMuted().name()));
    // The rich text is drawing; this is what it says.
    historyEmptyView->setAccessibleName(QStringLiteral("No calls yet"));
    historyEmptyView->setAccessibleDescription(QStringLiteral("Search a contact above to start your first call"));
    historyEmptyView->setAlignment(Qt::AlignCenter);
    historyEmptyView->setWordWrap(true);
    // layoutOverlays centres this view using the same 260, so the two numbers must change
    // together.
    historyEmptyView->setFixedWidth(260);
    historyEmptyView->hide();
}

// Makes one of the round in-call buttons. It has no parent until the controls bar's layout adopts
// it, so a button made here must be added to a layout or it stays a window of its own.
QPushButton *CallsView::createVideoControlBtn(const QString &icon, const QColor &color, const QString &name,
                                              void (CallsView::*action)())
{
    auto *button = new QPushButton;
    // A symbol alone: the name is what a screen reader says and the pointer's tip shows.
    button->setAccessibleName(name);
    button->setToolTip(name);
    button->setFixedSize(52, 52);
    button->setCursor(Qt::PointingHandCursor);
    drawRoundButton(button, icon, color);
    connect(button, &QPushButton::clicked, this, action);
    return button;
}

void CallsView::drawRoundButton(QPushButton *button, const QString &symbol, const QColor &color)
{
    // The radius of 26 is half the 52 px side set in createVideoControlBtn, which makes the square
    // a circle; change one and the other must follow.
    button->setStyleSheet(QStringLiteral("QPushButton { background: %1; border: none; border-radius: 26px; }").arg(rgba(color)));
    // Keeps the colour readable as a property, so nobody has to parse it back out of the style
    // sheet.
    button->setProperty("backgroundColor", color);
    Symbols::apply(button, symbol, 18, Qt::white);
}

// Builds the layer that covers the whole view during a call: the video area above, the controls
// bar below, and the timer and badge floating over them outside the layout. Everything is created
// once and hidden, so later code can rely on the pointers.
void CallsView::setupVideoContainer()
{
    videoContainer = new QWidget(this);
    videoContainer->setObjectName(QStringLiteral("videoContainer"));
    videoContainer->setAttribute(Qt::WA_StyledBackground);
    videoContainer->setStyleSheet(QStringLiteral("#videoContainer { background: rgb(20, 20, 20); }"));
    auto *column = new QVBoxLayout(videoContainer);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    videoArea = new QWidget(videoContainer);
    videoArea->setObjectName(QStringLiteral("call-video"));
    AccessibleControls::showsOnly(videoArea, QStringLiteral("Call video"));
    // The layout is left empty but without margins, so a widget added to it later fills the whole
    // area.
    auto *areaLayout = new QVBoxLayout(videoArea);
    areaLayout->setContentsMargins(0, 0, 0, 0);
    column->addWidget(videoArea, 1);

    callControlsBar = new QWidget(videoContainer);
    callControlsBar->setObjectName(QStringLiteral("callControlsBar"));
    callControlsBar->setAttribute(Qt::WA_StyledBackground);
    callControlsBar->setFixedHeight(72);
    callControlsBar->setStyleSheet(QStringLiteral("#callControlsBar { background: rgba(31, 31, 31, 0.95); }"));
    auto *bar = new QHBoxLayout(callControlsBar);
    bar->setSpacing(24);
    bar->addStretch(1);
    muteButton = createVideoControlBtn(QStringLiteral("mic.fill"), kSystemGrey, QStringLiteral("Mute"), &CallsView::toggleMute);
    endCallOverlayBtn = createVideoControlBtn(QStringLiteral("phone.down.fill"), kSystemRed, QStringLiteral("End call"),
                                              &CallsView::endCallClicked);
    cameraButton = createVideoControlBtn(QStringLiteral("video.fill"), kSystemGrey, QStringLiteral("Camera"),
                                         &CallsView::toggleCamera);
    // The two switch something on or off: a screen reader says which (Mute checked while muted,
    // Camera checked while it sends), as the pictures on them show.
    muteButton->setCheckable(true);
    cameraButton->setCheckable(true);
    bar->addWidget(muteButton);
    bar->addWidget(endCallOverlayBtn);
    bar->addWidget(cameraButton);
    leaveButton = new QPushButton(QStringLiteral("Leave"), callControlsBar);
    leaveButton->setObjectName(QStringLiteral("leaveCallButton"));
    leaveButton->setCursor(Qt::PointingHandCursor);
    leaveButton->setFixedHeight(40);
    leaveButton->setStyleSheet(QStringLiteral(
        "QPushButton { background: %1; color: white; border: none; border-radius: 20px; padding: 0 24px; }")
                                   .arg(rgba(kSystemRed)));
    connect(leaveButton, &QPushButton::clicked, this, &CallsView::leaveVideoRoom);
    leaveButton->hide();
    bar->addWidget(leaveButton);
    bar->addStretch(1);
    column->addWidget(callControlsBar);

    // Has no place in the column, as it lies over the video; layoutOverlays centres it at the top
    // and widens it beyond 80 px when the text needs more.
    callTimerLabel = new QLabel(QStringLiteral("00:00"), videoContainer);
    callTimerLabel->setTextFormat(Qt::PlainText);
    callTimerLabel->setAlignment(Qt::AlignCenter);
    callTimerLabel->setFont(DesignTypography::monospacedSystemFont(16, QFont::Medium));
    callTimerLabel->setStyleSheet(
        QStringLiteral("color: white; background: rgba(0, 0, 0, 0.5); border-radius: 12px; padding: 0 10px;"));
    callTimerLabel->setMinimumWidth(80);
    callTimerLabel->setFixedHeight(28);

    rellumoBadge = new QWidget(videoContainer);
    rellumoBadge->setObjectName(QStringLiteral("rellumoBadge"));
    rellumoBadge->setAttribute(Qt::WA_StyledBackground);
    QColor primary = DesignColors::primary();
    primary.setAlphaF(0.85f);
    rellumoBadge->setStyleSheet(QStringLiteral("#rellumoBadge { background: %1; border-radius: 12px; }").arg(rgba(primary)));
    auto *badgeRow = new QHBoxLayout(rellumoBadge);
    badgeRow->setContentsMargins(10, 5, 10, 5);
    badgeRow->addWidget(plainLabel(QStringLiteral("⚡ Rellumo Active"), DesignTypography::systemFont(11, QFont::DemiBold),
        Qt::white, rellumoBadge));
    rellumoBadge->hide();
    videoContainer->hide();
}

// Builds the incoming-call banner as a direct child of this view, not of the main content, so that
// it can also show while the video layer is up. It stays hidden until a call is announced.
void CallsView::setupIncomingBanner()
{
    incomingBanner = new QWidget(this);
    incomingBanner->setObjectName(QStringLiteral("incomingBanner"));
    incomingBanner->setAttribute(Qt::WA_StyledBackground);
    incomingBanner->setStyleSheet(QStringLiteral("#incomingBanner { background: rgba(0, 122, 255, 0.95); border-radius: 14px; }"));
    DesignColors::applyShadow(incomingBanner, {QColor(0, 0, 0), 0.25, 16, QPointF(0, 4)});
    auto *row = new QHBoxLayout(incomingBanner);
    row->setContentsMargins(16, 0, 16, 0);
    row->setSpacing(0);
    row->addWidget(plainLabel(QStringLiteral("📞"), DesignTypography::systemFont(28), Qt::white, incomingBanner));
    row->addSpacing(12);
    // A long name ends with "…" before the buttons; the whole line is in the tooltip.
    incomingLabel = new ElidingLabel(QStringLiteral("Incoming call from…"), incomingBanner);
    incomingLabel->setFont(DesignTypography::systemFont(15, QFont::DemiBold));
    incomingLabel->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(rgba(Qt::white)));
    row->addWidget(incomingLabel, 1);
    auto button = [this](const QString &title, const QColor &color, void (CallsView::*action)()) {
        auto *b = new QPushButton(title, incomingBanner);
        b->setFixedSize(90, 32);
        b->setCursor(Qt::PointingHandCursor);
        b->setFont(DesignTypography::systemFont(13, QFont::DemiBold));
        b->setStyleSheet(
            QStringLiteral("QPushButton { color: white; background: %1; border: none; border-radius: 8px; }").arg(rgba(color)));
        connect(b, &QPushButton::clicked, this, action);
        return b;
    };
    incomingAnswerButton = button(QStringLiteral("✓ Answer"), kSystemGreen, &CallsView::answerCallClicked);
    incomingDeclineButton = button(QStringLiteral("✕ Decline"), kSystemRed, &CallsView::declineCallClicked);
    row->addWidget(incomingAnswerButton);
    row->addSpacing(8);
    row->addWidget(incomingDeclineButton);
    incomingBanner->hide();
}

// The overlays are children outside any layout of this view, so they have to be placed by hand at
// each new size. The history rows follow afterwards, if the viewport's width has changed with it.
void CallsView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutOverlays();
    followHistoryWidth();
}

// Only listens: the event goes on to the base class, so the viewport still handles its own resize.
// The queued call runs after the event is finished, so the rows are not rebuilt in the middle of
// it, and repeated calls return early once the width matches.
bool CallsView::eventFilter(QObject *watched, QEvent *event)
{
    // The list's own size settles after this view's, when the layout runs.
    if (event->type() == QEvent::Resize && watched == historyScroll->viewport())
        QMetaObject::invokeMethod(this, &CallsView::followHistoryWidth, Qt::QueuedConnection);
    return QWidget::eventFilter(watched, event);
}

void CallsView::followHistoryWidth()
{
    // Rows are laid out for one width: at another they are laid out again, where the list was.
    if (m_historyWidth < 0 || historyScroll->viewport()->width() == m_historyWidth)
        return;
    QScrollBar *bar = historyScroll->verticalScrollBar();
    // Rebuilding the rows can move the scroll position, so it is noted first and put back at the
    // end. QScrollBar limits the value to its range, so a list that became shorter ends up at its
    // bottom.
    const int scrolled = bar->value();
    // Redraws whichever of three states the list is in: placeholders while nothing has arrived,
    // the error text after a failure, or otherwise the records last received. The failure is
    // tested before the records, so that a resize does not replace the message with an old list.
    if (!m_historyShown)
        showHistoryShimmer();
    else if (!m_historyFailure.isEmpty())
        showHistoryError(m_historyFailure);
    else
        updateHistory(callHistory);
    bar->setValue(scrolled);
}

void CallsView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Has to precede the placeholders, which are drawn to the sizes it sets.
    layoutOverlays();
    // Placeholders drawn before the view had its size are drawn again at it.
    if (!m_historyShown)
        showHistoryShimmer();
    if (!m_onlineShown)
        showOnlineUsersShimmer();
}

// Places everything that no layout manages, and may be called at any time once all widgets exist.
// Calls that change a measured text, the dropdown height or the strip's cards need to run it again
// for the change to take effect.
void CallsView::layoutOverlays()
{
    mainContent->setGeometry(rect());
    videoContainer->setGeometry(rect());
    // Leaves 24 px on either side, hence 48 off the width; the lower limit of 0 keeps the width
    // from going negative in a very narrow view.
    incomingBanner->setGeometry(24, 16, std::max(0, width() - 48), 64);
    callTimerLabel->adjustSize();
    // Centred by hand: in a view 800 wide, a timer of 80 starts at x = (800 - 80) / 2 = 360.
    const int timerWidth = std::max(80, callTimerLabel->sizeHint().width());
    callTimerLabel->setGeometry((width() - timerWidth) / 2, 16, timerWidth, 28);
    rellumoBadge->adjustSize();
    rellumoBadge->move(width() - 16 - rellumoBadge->width(), 16);
    // Qt lays out lazily, so after a resize the card's geometry may still be the old one.
    // Activating the layout now makes the rectangle read below current.
    if (mainContent->layout())
        mainContent->layout()->activate();
    const QRect card = callCard->geometry();
    // QRect::bottom() is y + height - 1, so the 1 reaches the card's real edge and the 4 is the
    // gap. With the margins above, the card starts at y = 20 + 32 + 12 = 64 and is 70 high:
    // bottom() is 133 and the dropdown begins at 138.
    contactSearchResults->setGeometry(card.x(), card.bottom() + 1 + 4, card.width(), m_dropdownHeight);
    contactSearchContent->resize(card.width(), contactSearchContent->height());
    if (onlineSection->layout())
        onlineSection->layout()->activate();
    noUsersLabel->setGeometry(onlineUsersScroll->viewport()->rect());
    // The strip's content is as wide as its cards, or the strip: it scrolls only when cards overflow.
    onlineUsersContent->resize(std::max(onlineUsersContent->childrenRect().right() + 1, onlineUsersScroll->viewport()->width()),
                               onlineUsersContent->height());
    historyEmptyView->adjustSize();
    const QWidget *historyViewport = historyScroll->viewport();
    // Centred in the viewport; when that is lower than the text, the top is pinned to 0 so that
    // the beginning stays visible.
    historyEmptyView->move((historyViewport->width() - 260) / 2,
        std::max(0, (historyViewport->height() - historyEmptyView->height()) / 2));
}

// ---- Wiring ----

void CallsView::setupCallbacks()
{
    QPointer<CallsView> self(this);
    // The QPointer is tested inside the main-queue block, not before it, because the view may be
    // destroyed between the service's call and the moment the block runs.
    m_calls.onCallStatusChanged = [self](CallStatus status) {
        Dispatch::main([self, status] {
            if (self)
                self->handleCallStatusChange(status);
        });
    };
    m_calls.onIncomingCall = [self](const IncomingCall &call) {
        Dispatch::main([self, call] {
            if (self)
                self->showIncomingCall(call);
        });
    };
    m_calls.onCallHistoryUpdated = [self](const QList<CallRecord> &records) {
        Dispatch::main([self, records] {
            if (self)
                self->updateHistory(records);
        });
    };
    m_presence.onUsersUpdated = [self](const QList<OnlineUser> &users) {
        Dispatch::main([self, users] {
            if (self)
                self->updateOnlineUsers(users);
        });
    };
    // Placeholders go up before the request is sent, so that a reply replaces them and not the
    // other way round.
    showOnlineUsersShimmer();
    showHistoryShimmer();
    refreshOnlineUsers();
    m_observers << NotificationCenter::defaultCenter().addObserver(CallNotifications::callBackRequested,
        [self](const Notification &n) {
            if (!self)
                return;
            // An identifier dials for sure; a display name only when no identifier came.
            const QVariant id = n.userInfo.value("callerId");
            const QVariant name = n.userInfo.value("callerName");
            QString target;
            if (id.typeId() == QMetaType::QString && !id.toString().isEmpty())
                target = id.toString();
            else if (name.typeId() == QMetaType::QString)
                target = name.toString();
            else
                return;
            // Only fills the field and moves the focus there: the call is not placed until the
            // user presses one of the call buttons.
            self->recipientField->setText(target);
            self->recipientField->setFocus(Qt::OtherFocusReason);
            Logger::shared().log(kCalls, LogLevel::info, "Pre-filled recipient for callback: " + target);
        });
}

// Used for the first load and for the Refresh button. A reply ends in updateOnlineUsers, the same
// place as the service's own pushed updates, so both are shown alike.
void CallsView::refreshOnlineUsers()
{
    QPointer<CallsView> self(this);
    m_presence.fetchOnlineUsers([self](const QList<OnlineUser> &users) {
        if (self)
            self->updateOnlineUsers(users);
    });
}


// ---- Contact search ----

void CallsView::fetchContacts()
{
    QPointer<CallsView> self(this);
    ContactsClient().fetchFrequent(deviceIdProvider(), [self](std::optional<QList<ContactRecord>> records) {
        auto contacts = objectsOf(records);
        if (!contacts)
            return;
        // The sort is stable, so contacts whose lower-cased names are equal keep the order of the
        // reply; those without a text name compare as empty and come first. UTF-32 is needed
        // because QString compares 16-bit units: U+1F600 is stored as D83D DE00 and would sort
        // before U+FF01, although its code point is higher.
        std::stable_sort(contacts->begin(), contacts->end(), [](const QJsonObject &a, const QJsonObject &b) {
            // Code-point order of the lower-cased names, not the user's collation.
            return textOf(a, "name").toLower().toStdU32String() < textOf(b, "name").toLower().toStdU32String();
        });
        Dispatch::main([self, list = *contacts] {
            if (self)
                self->cachedContacts = list;
        });
    });
}

void CallsView::recipientTextChanged()
{
    // Counted up before anything else, so that even clearing the field makes the replies still
    // under way stale and none of them can reopen the dropdown.
    ++m_searchGeneration;
    const QString query = recipientField->text().trimmed().toLower();
    if (query.isEmpty()) {
        hideContactDropdown();
        return;
    }
    QList<QJsonObject> matches;
    // Matches anywhere in the name or email, without regard to case: " AN" becomes "an" and finds
    // "Joanna". Contacts keep the sorted order of the cache.
    for (const QJsonObject &c : cachedContacts) {
        if (textOf(c, "name").toLower().contains(query) || textOf(c, "email").toLower().contains(query))
            matches << c;
    }
    // One cached match is enough to skip the backend. Without any, each edit sends its own
    // request, and the dropdown stays as it was until the reply arrives.
    if (!matches.isEmpty())
        showContactDropdown(matches);
    else
        searchContactsFromBackend(query);
}

void CallsView::searchContactsFromBackend(const QString &query)
{
    QPointer<CallsView> self(this);
    // Remembers which edit this request belongs to. If "bo" was sent as generation 1 and the user
    // then types "bob", the field is at 2, and a late reply carrying 1 is dropped.
    const quint64 generation = m_searchGeneration;
    ContactsClient().search(deviceIdProvider(), query, [self, generation](std::optional<QList<ContactRecord>> records) {
        const auto contacts = objectsOf(records);
        // A failed search leaves the dropdown untouched; only a successful reply without contacts
        // hides it.
        if (!contacts)
            return;
        Dispatch::main([self, generation, list = *contacts] {
            // A reply to an older query than the field's text is stale.
            if (!self || generation != self->m_searchGeneration)
                return;
            if (list.isEmpty())
                self->hideContactDropdown();
            else
                self->showContactDropdown(list);
        });
    });
}

// Rebuilds the dropdown from scratch with at most maxContactRows rows, places it under the card
// and brings it to the front. Further contacts are not shown; a longer query narrows the list.
void CallsView::showContactDropdown(const QList<QJsonObject> &contacts)
{
    // Deletes the old rows at once, so this must not be called from a row's own click handler.
    qDeleteAll(contactSearchContent->findChildren<QWidget *>(Qt::FindDirectChildrenOnly));
    const int width = callCard->width();
    const int rows = int(std::min<qsizetype>(contacts.size(), maxContactRows));
    const QColor primary = DesignColors::primary();
    QColor circleColor = primary;
    circleColor.setAlphaF(0.15f);
    for (int k = 0; k < rows; ++k) {
        const QJsonObject &contact = contacts.at(k);
        const QString name = textOf(contact, "name");
        const QString email = textOf(contact, "email");
        // Tests for the presence of a text name, not its content: an empty name still counts as
        // one, and "Unknown" stands in only when the value is missing or not text.
        const bool hasName = contact.value("name").isString();
        const QString shownName = hasName ? name : QStringLiteral("Unknown");

        auto *row = new HoverRowView(contactSearchContent);
        row->setObjectName(QStringLiteral("contactRow"));
        row->setGeometry(0, contactRowHeight * k, width, contactRowHeight);
        auto *circle = new QWidget(row);
        circle->setObjectName(QStringLiteral("contactInitialCircle"));
        circle->setAttribute(Qt::WA_StyledBackground);
        circle->setStyleSheet(QStringLiteral("#contactInitialCircle { background: %1; border-radius: 14px; }").arg(rgba(circleColor)));
        // The last argument is the height of the enclosing box: the row's height for children of
        // the row, and 28 for the initial, which lies inside the circle.
        circle->setGeometry(flipFrame(10, 8, 28, 28, contactRowHeight));
        auto *initial = plainLabel(GraphemeText::prefix(shownName, 1).toUpper(),
            DesignTypography::systemFont(12, QFont::DemiBold), primary, circle);
        initial->setObjectName(QStringLiteral("contactInitial"));
        initial->setAlignment(Qt::AlignCenter);
        initial->setGeometry(flipFrame(0, 4, 28, 20, 28));
        auto *nameLabel = new ElidingLabel(shownName, row);
        nameLabel->setObjectName(QStringLiteral("contactName"));
        nameLabel->setFont(DesignTypography::systemFont(13, QFont::Medium));
        nameLabel->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(rgba(DesignColors::textDark())));
        // The text starts at 46, right of the circle, and is 60 narrower than the row, which
        // leaves 14 px free at the right: in a row of 500 it runs from 46 to 486.
        nameLabel->setGeometry(flipFrame(46, 22, width - 60, 16, contactRowHeight));
        auto *emailLabel = new ElidingLabel(email, row);
        emailLabel->setObjectName(QStringLiteral("contactEmail"));
        emailLabel->setFont(DesignTypography::systemFont(11));
        emailLabel->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(rgba(DesignColors::textMuted())));
        emailLabel->setGeometry(flipFrame(46, 6, width - 60, 14, contactRowHeight));
        // What a click enters is not always what the row shows: a contact without a name appears
        // as "Unknown" but fills in its email, or nothing when it has neither.
        const QString fill = hasName ? name : (contact.value("email").isString() ? email : QString());
        QPointer<CallsView> self(this);
        row->onClick = [self, fill] {
            if (!self)
                return;
            self->recipientField->setText(fill);
            self->hideContactDropdown();
        };
        // Widgets added to a parent that is already visible stay hidden until shown, which is the
        // case when the dropdown is refilled while open.
        row->show();
    }
    contactSearchContent->resize(width, contactRowHeight * rows);
    // The height must be set before layoutOverlays, which applies it. Rows beyond
    // maxDropdownHeight are reached by scrolling.
    m_dropdownHeight = std::min(contactRowHeight * rows + 8, maxDropdownHeight);
    layoutOverlays();
    contactSearchResults->show();
    contactSearchResults->raise();
}

void CallsView::hideContactDropdown()
{
    // Only hides the list; the rows live on until the next showContactDropdown. A row can
    // therefore call this from its own click handler without being deleted while it runs.
    contactSearchResults->hide();
}

void CallsView::copyDeviceId()
{
    Clipboard::copy(deviceIdProvider());
    setStatus(QStringLiteral("✓ Device ID copied"));
    // The confirmation gives way to the ready line after two seconds, but not during a call, whose
    // status text would otherwise be overwritten.
    later(2.0, [](CallsView &v) {
        if (!v.isInCall)
            v.showReady();
    });
}
