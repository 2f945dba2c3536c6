/*
 * Builds a scrolling settings screen from fixed-position cards stacked by a running y, then keeps
 * it in step with the preferences, the account state and the backend's statistics.
 * setupSettingsView creates the widgets or rebuilds them in place, and the section methods return
 * the y where the next section starts. Later updates go through kept widget pointers, which a
 * rebuild replaces. Statistics replies hold a guarded pointer to the page and reach the widgets
 * through Dispatch::main. Account requests are not tracked by the page: their outcome is only
 * printed.
 */
#include "mainwindow/pages/SettingsPage.h"

#include "accounts/AccountState.h"
#include "accounts/FirebaseAuthService.h"
#include "accounts/SecureAddress.h"
#include "core/BearerAuthorization.h"
#include "core/Config.h"
#include "core/DeviceIdManager.h"
#include "core/Dispatch.h"
#include "core/NetworkSession.h"
#include "core/UserDefaults.h"
#include "core/UserPreferences.h"
#include "design/AccessibleControls.h"
#include "design/AppLogoHelper.h"
#include "design/DesignColors.h"
#include "design/DesignTypography.h"
#include "design/ElidingLabel.h"
#include "design/FlippedView.h"
#include "design/Geometry.h"
#include "design/HoverButton.h"
#include "design/ImageView.h"
#include "design/Layer.h"
#include "design/Symbols.h"
#include "mainwindow/PageContext.h"
#include "notes/DictationHistory.h"
#include "notes/StatsService.h"
#include "notes/UsageStatistics.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QTimeZone>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>

namespace {
// Flushes after each line, because stdout is block-buffered when it goes to a pipe or file and the
// line would otherwise appear late.
void printLine(const QString &line)
{
    std::fputs((line + QLatin1Char('\n')).toUtf8().constData(), stdout);
    std::fflush(stdout);
}

// Moves each channel the given fraction of the way towards the target and keeps the alpha of the
// first colour. A channel at 0.4 blended 0.15 towards white becomes 0.4 + 0.6 * 0.15 = 0.49;
// blended 0.2 towards black it becomes 0.32.
QColor blend(const QColor &from, const QColor &to, qreal fraction)
{
    return QColor::fromRgbF(float(from.redF() + (to.redF() - from.redF()) * fraction),
        float(from.greenF() + (to.greenF() - from.greenF()) * fraction),
        float(from.blueF() + (to.blueF() - from.blueF()) * fraction), float(from.alphaF()));
}

QString css(const QColor &c)
{
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alphaF());
}

QLabel *label(const QString &text, const QFont &font, const QColor &colour, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    // Plain text, so a value that happens to contain tags is shown as typed and not rendered as
    // rich text.
    l->setTextFormat(Qt::PlainText);
    l->setFont(font);
    l->setStyleSheet("color: " + css(colour) + "; background: transparent;");
    return l;
}

// One line at that frame that ends in "…" when the value does not fit, the whole value in its tooltip.
// The frame comes before the text: a label not shown yet gets no resize to elide it again.
ElidingLabel *valueLabel(const QString &text, const QFont &font, const QColor &colour, const QRect &frame,
                         QWidget *parent)
{
    auto *l = new ElidingLabel(parent);
    l->setFont(font);
    l->setStyleSheet("color: " + css(colour) + "; background: transparent;");
    l->setGeometry(frame);
    l->setText(text);
    return l;
}

// Sends one device-link request with the signed-in user's token; prints the outcome.
void sendAccountRequest(const QString &path, const QJsonObject &body, const QString &idToken,
    const QString &failure, const QString &success)
{
    const QUrl url = Config::join(Config::backendURL(), path);
    // Read back from the body for the success line, so callers must put "device_user_id" in it.
    const QString deviceId = body.value("device_user_id").toString();
    // Checked before the request is built, so the token is never attached for an address that is
    // refused. The printed line names the scheme and host and leaves the token out.
    if (!SecureAddress::allowsCredentials(url)) {
        printLine(failure + QStringLiteral("the token is not sent over \"") + url.scheme() + QStringLiteral("\" to ") + url.host());
        return;
    }
    NetworkRequest request = NetworkRequest::postJSON(url, body, 60.0);
    // Caps the reply at 65,536 bytes; the handler below reads the outcome and not the body.
    request.maxReplyBytes = 64 * 1024;
    setBearerAuthorization(request, idToken);
    // Captures strings by value and no page pointer, so the outcome is still printed if the page
    // is gone when the reply arrives.
    NetworkSession::shared().send(request, [failure, success, deviceId](const NetworkResult &result) {
        if (!result.error)
            printLine(success + deviceId);
        else if (result.error->isHttpStatus())
            printLine(failure + QStringLiteral("HTTP ") + QString::number(result.error->statusCode));
        else
            printLine(failure + result.error->description);
    });
}
} // namespace

// The child widgets are destroyed by the base class after this destructor has run. A name field
// that loses focus at that point can emit editingFinished, which would call into a page whose
// members are already gone, so the connection is cut first.
SettingsPage::~SettingsPage()
{
    if (settingsNameField)
        settingsNameField->disconnect(this);
}

SettingsPage::SettingsPage(PageContext &context) : TabPage(context, "Settings")
{
    // A dictation refreshes the kept figures once the backend has counted it.
    connect(&DictationHistory::shared(), &DictationHistory::statisticsRefreshDue, this, &SettingsPage::refreshStats);
    // The account card follows every sign-in and sign-out, wherever it came from.
    connect(&AccountState::shared(), &AccountState::changed, this, &SettingsPage::updateQuovellAccountUI);
}

void SettingsPage::build()
{
    setupSettingsView();
}

// Asks the navigation state and not the widget's own visibility, because the content view's
// visibility is set from this answer.
bool SettingsPage::isShown() const
{
    return context().currentView() == QLatin1String("Settings");
}

// Builds at once when the tab is on screen. Otherwise it leaves a flag that refreshOnShow picks
// up, so several calls while the tab is away cost one rebuild.
void SettingsPage::rebuildWhenShown()
{
    if (isShown())
        setupSettingsView();
    else
        m_rebuildOnShow = true;
}

// Used both for the first build and for every rebuild. The content view itself survives a rebuild;
// its children and layout are replaced, and the kept pointers are set again as the sections are
// added.
void SettingsPage::setupSettingsView()
{
    m_rebuildOnShow = false;
    // Strays of an earlier build, here or beside the page, go.
    QList<QWidget *> strays = findChildren<QWidget *>(QStringLiteral("SettingsContentView"), Qt::FindDirectChildrenOnly);
    if (parentWidget())
        strays += parentWidget()->findChildren<QWidget *>(QStringLiteral("SettingsContentView"), Qt::FindDirectChildrenOnly);
    for (QWidget *stray : strays) {
        // The live content view has the same object name and can turn up in the same search, so it
        // must be spared.
        if (stray != settingsContentView)
            delete stray;
    }
    if (!settingsContentView) {
        auto *root = new QWidget;
        root->setObjectName(QStringLiteral("SettingsContentView"));
        setBody(root);
        settingsContentView = root;
    } else {
        // Rebuilt in place: the old views may be inside their own click, so they leave now and
        // are freed later.
        for (QWidget *child : settingsContentView->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
            child->hide();
            child->setParent(nullptr);
            child->deleteLater();
        }
        // QWidget accepts one layout at a time. The old one has to go before the new QVBoxLayout
        // is created on the same widget, or Qt would refuse the new one.
        delete settingsContentView->layout();
    }
    // Its entries belong to the checkboxes of the previous build, which are on their way out.
    googleScopeCheckboxes.clear();
    settingsContentView->setVisible(isShown());

    // The floor of 500 less the 20 taken off below gives 480, the same minimum width
    // fitContainerToView keeps.
    const int contentWidth = std::max(width(), 500);
    auto *scroll = new QScrollArea(settingsContentView);
    scroll->setObjectName(QStringLiteral("settingsScrollView"));
    AccessibleControls::scrollsItsControls(scroll);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The container keeps the size it is given, so its width is followed by hand in
    // fitContainerToView and its height comes from the sections.
    scroll->setWidgetResizable(false);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    auto *box = new QVBoxLayout(settingsContentView);
    box->setContentsMargins(0, 0, 0, 0);
    box->addWidget(scroll);
    settingsScrollView = scroll;
    // The viewport is watched and not the page, since its width also changes when the vertical
    // scroll bar comes or goes.
    scroll->viewport()->installEventFilter(this);

    auto *container = new FlippedView;
    container->setObjectName(QStringLiteral("settingsScrollContainer"));
    container->setAutoFillBackground(true);
    QPalette p = container->palette();
    p.setColor(QPalette::Window, Qt::white);
    container->setPalette(p);
    // The height of 750 is provisional; the real one is set after the last section has returned
    // its end.
    container->resize(contentWidth - 20, 750);
    settingsScrollContainer = container;

    auto *header = new QWidget(container);
    header->setGeometry(30, 20, 460, 40);
    auto *logo = new ImageView(header);
    logo->setObjectName(QStringLiteral("settingsLogo"));
    logo->setGeometry(0, 2, 36, 36);
    logo->setImage(AppLogoHelper::logo(36, logo->devicePixelRatioF()));
    label(QStringLiteral("Settings"), DesignTypography::systemFont(26, QFont::DemiBold), DesignColors::textDark(), header)
        ->setGeometry(46, 4, 150, 32);

    // Each call takes the y the one before returned, so the order here is the order on screen.
    // Starting at 70, the profile section ends at 227, the account section at 367, the personality
    // section at 462 and the statistics section at 642, where the Google section begins.
    qreal y = 70;
    const qreal w = sectionWidth;
    y = addSettingsProfileSection(y, w);
    y = addSettingsQuovellAccountSection(y, w);
    y = addSettingsPersonalityStatusSection(y, w);
    y = addSettingsModeSection(y, w);
    y = addSettingsGoogleAccountSection(y, w);
    y = addSettingsAboutSection(y, w);
    // Leaves 20 points below the last section. Without the final height the scroll range would not
    // match the content.
    container->resize(container->width(), int(y + 20));
    scroll->setWidget(container);
    // Shown already: the view keeps its size and sends no resize.
    if (scroll->isVisible())
        fitContainerToView();
}

// Comparing with the current viewport ignores late events from a replaced scroll area, which lives
// on until its deferred deletion. The event is passed on to the base class and not swallowed, so
// the viewport still handles its own resize.
bool SettingsPage::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Resize && settingsScrollView && watched == settingsScrollView->viewport())
        fitContainerToView();
    return TabPage::eventFilter(watched, event);
}

void SettingsPage::fitContainerToView()
{
    if (!settingsScrollView || !settingsScrollContainer)
        return;
    // Never narrower than the sections and their margins.
    const int width = std::max(settingsScrollView->viewport()->width(), 480);
    // Only the width follows the view. A viewport 700 wide gives 700, one 400 wide still gives
    // 480; the height stays as the sections set it.
    settingsScrollContainer->resize(width, settingsScrollContainer->height());
}

QLabel *SettingsPage::sectionHead(const QString &text, QFont::Weight weight, qreal y)
{
    auto *head = label(text, DesignTypography::systemFont(11, weight), DesignColors::textMuted(), settingsScrollContainer);
    head->setObjectName(QStringLiteral("sectionHead"));
    head->setGeometry(30, int(y), 200, 16);
    return head;
}

// Places an empty card 30 points from the left edge for the caller to fill. With an invalid colour
// and no border no layer is created and the radius is ignored, which is how the statistics section
// asks for a bare area.
QWidget *SettingsPage::card(qreal y, qreal w, qreal h, const QColor &background, qreal radius, bool border)
{
    auto *c = new QWidget(settingsScrollContainer);
    c->setObjectName(QStringLiteral("settingsCard"));
    c->setGeometry(30, int(y), int(w), int(h));
    if (background.isValid() || border) {
        Layer *layer = Layer::ensure(c);
        if (background.isValid())
            layer->setBackgroundColor(background);
        layer->setCornerRadius(radius);
        if (border) {
            layer->setBorderWidth(1);
            layer->setBorderColor(DesignColors::stroke());
        }
    }
    return c;
}

// The style sheet keeps the button itself transparent so that the layer's colour shows through.
// Hover and pressed shades are derived from the one colour given here.
HoverButton *SettingsPage::button(QWidget *parent, const QColor &colour, qreal radius)
{
    auto *b = new HoverButton(parent);
    b->setFlat(true);
    b->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; color: white; }"));
    b->normalBackgroundColor = colour;
    b->hoverBackgroundColor = blend(colour, Qt::white, 0.15);
    b->pressedBackgroundColor = blend(colour, Qt::black, 0.2);
    b->hoverScale = 1.02;
    b->pressedScale = 0.97;
    // The resting colour is set on the layer as well as in normalBackgroundColor, so the button is
    // painted before the first hover event.
    b->layer()->setBackgroundColor(colour);
    b->layer()->setCornerRadius(radius);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

namespace {
// Replaces the whole style sheet, so the border and background rules from button() are repeated
// here; leaving them out would let the native button drawing cover the layer.
void setButtonTitle(QAbstractButton *button, const QString &title, const QColor &colour,
    const QFont &font = DesignTypography::systemFont(13, QFont::DemiBold))
{
    if (!button)
        return;
    button->setText(title);
    button->setFont(font);
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; color: %1; }").arg(css(colour)));
}
} // namespace

// Lays out three rows with a caption on the left and a value from x 110. The card starts 22 below
// the heading and is 120 high, so it ends at y + 142 and the returned y + 157 leaves a gap of 15.
qreal SettingsPage::addSettingsProfileSection(qreal y, qreal w)
{
    sectionHead(QStringLiteral("YOUR PROFILE"), QFont::Bold, y);
    const qreal h = 120;
    QWidget *c = card(y + 22, w, h, Qt::white, 12, true);
    c->setObjectName(QStringLiteral("profileCard"));
    struct Row {
        const char *symbol;
        const char *caption;
        qreal iconY;
        qreal captionY;
    };
    // The y values count up from the card's bottom edge and flipFrame turns them over: the Name
    // icon at 83 lands 120 - 83 - 18 = 19 points from the top.
    const Row rows[] = {{"person.fill", "Name", 83, 85}, {"location.fill", "Location", 52, 53}, {"clock.fill", "Timezone", 20, 21}};
    QLabel *nameCaption = nullptr;
    for (const Row &row : rows) {
        auto *icon = new QLabel(c);
        Symbols::apply(icon, QString::fromLatin1(row.symbol), 18, DesignColors::primary());
        icon->setAccessibleDescription(QString::fromLatin1(row.caption));
        icon->setGeometry(flipFrame(16, row.iconY, 18, 18, h));
        QLabel *caption = label(QString::fromLatin1(row.caption), DesignTypography::systemFont(12, QFont::Medium),
            DesignColors::textMuted(), c);
        caption->setGeometry(flipFrame(42, row.captionY, 60, 16, h));
        // Keeps the first caption, "Name", so the input field can be tied to it for assistive
        // tools.
        if (!nameCaption)
            nameCaption = caption;
    }
    const UserDefaults &prefs = context().preferences();
    auto *name = new QLineEdit(c);
    name->setObjectName(QStringLiteral("settingsNameField"));
    AccessibleControls::labelBy(name, nameCaption);
    name->setText(prefs.stringForKey(UserPreferences::userNameKey));
    // A stored name longer than the field shows from its start.
    name->setCursorPosition(0);
    name->setPlaceholderText(QStringLiteral("Your name"));
    name->setFont(DesignTypography::systemFont(13));
    name->setStyleSheet(QStringLiteral("QLineEdit { background: rgb(247, 247, 247); color: %1; border: 1px solid %2;"
                                       " border-radius: 5px; padding: 0 4px; }")
                            .arg(css(DesignColors::textDark()), css(DesignColors::stroke())));
    name->setAttribute(Qt::WA_MacShowFocusRect, false);
    // Starting at 110 with a width of w - 130, the field ends 20 points before the card's right
    // edge. The two value labels below use the same span.
    name->setGeometry(flipFrame(110, 82, w - 130, 22, h));
    // Emitted on Return and on loss of focus, not on each keystroke, so the preference is written
    // once an edit is finished.
    connect(name, &QLineEdit::editingFinished, this, &SettingsPage::settingsNameChanged);
    settingsNameField = name;

    // The location key wins; the city key is the fallback, and "Not set" appears when both are
    // empty.
    QString location = prefs.stringForKey(QStringLiteral("vesk_user_location"));
    if (location.isEmpty())
        location = prefs.stringForKey(QStringLiteral("vesk_user_city"));
    auto *locationLabel = valueLabel(location.isEmpty() ? QStringLiteral("Not set") : location,
        DesignTypography::systemFont(13), DesignColors::textDark(), flipFrame(110, 53, w - 130, 18, h), c);
    locationLabel->setObjectName(QStringLiteral("settingsLocationLabel"));

    QString zone = prefs.stringForKey(UserPreferences::userTimezoneKey);
    // Without a stored zone the system's zone id is shown, but it is not written to the
    // preferences.
    if (zone.isEmpty())
        zone = QString::fromUtf8(QTimeZone::systemTimeZoneId());
    auto *zoneLabel =
        valueLabel(zone, DesignTypography::systemFont(13), DesignColors::textDark(), flipFrame(110, 21, w - 130, 18, h), c);
    zoneLabel->setObjectName(QStringLiteral("settingsTimezoneLabel"));
    return y + 157;
}

// Draws the card for the account state at build time; updateQuovellAccountUI later changes the
// same widgets in place and finds two of them by the object names set here. The card covers y + 25
// to y + 95 and the device ID line y + 110 to y + 124, before the section ends at y + 140.
qreal SettingsPage::addSettingsQuovellAccountSection(qreal y, qreal w)
{
    sectionHead(QStringLiteral("QUOVELL ACCOUNT"), QFont::DemiBold, y);
    const qreal h = 70;
    QWidget *c = card(y + 25, w, h, QColor::fromRgbF(0.97f, 0.97f, 0.97f), 10, false);
    c->setObjectName(QStringLiteral("accountCard"));
    const auto user = AccountState::shared().user();
    auto *icon = label(user ? QStringLiteral("🔗") : QStringLiteral("👤"), DesignTypography::systemFont(22),
                       DesignColors::textDark(), c);
    icon->setObjectName(QStringLiteral("accountIcon"));
    icon->setGeometry(flipFrame(14, 24, 30, 28, h));
    auto *title = label(user ? QStringLiteral("Account Linked") : QStringLiteral("Link Quovell Account"),
        DesignTypography::systemFont(14, QFont::Medium), DesignColors::textDark(), c);
    title->setObjectName(QStringLiteral("accountTitle"));
    title->setGeometry(flipFrame(50, 38, 250, 20, h));
    // Up to 8 points before the button.
    quovellAccountStatusLabel = valueLabel(user ? user->email : QStringLiteral("Sync your data across devices"),
        DesignTypography::systemFont(12), DesignColors::textMuted(), flipFrame(50, 18, std::max(w - 153, 0.0), 18, h), c);
    quovellAccountStatusLabel->setObjectName(QStringLiteral("quovellAccountStatusLabel"));
    const QColor colour = user ? DesignColors::textMuted() : DesignColors::primary();
    quovellAccountButton = button(c, colour, 6);
    quovellAccountButton->setObjectName(QStringLiteral("quovellAccountButton"));
    quovellAccountButton->setGeometry(flipFrame(w - 95, 20, 80, 32, h));
    setButtonTitle(quovellAccountButton, user ? QStringLiteral("Unlink") : QStringLiteral("Link"), Qt::white);
    connect(quovellAccountButton, &QPushButton::clicked, this, &SettingsPage::quovellAccountButtonClicked);

    QColor faint = DesignColors::textMuted();
    faint.setAlphaF(0.6f);
    auto *device = label(QStringLiteral("Device ID: ") + DeviceIdManager::shared().deviceId(),
        DesignTypography::systemFont(10), faint, settingsScrollContainer);
    device->setObjectName(QStringLiteral("deviceIdLabel"));
    device->setGeometry(30, int(y + 110), int(w), 14);
    return y + 140;
}

// The card runs from y + 25 to y + 80, and the returned y + 95 leaves 15 points before the next
// heading.
qreal SettingsPage::addSettingsPersonalityStatusSection(qreal y, qreal w)
{
    sectionHead(QStringLiteral("PERSONALIZATION"), QFont::DemiBold, y);
    const qreal h = 55;
    QWidget *c = card(y + 25, w, h, QColor::fromRgbF(0.97f, 0.97f, 0.97f), 10, false);
    c->setObjectName(QStringLiteral("personalityCard"));
    const bool hasPersonality = !context().preferences().stringForKey(QStringLiteral("vesk_user_personality")).isEmpty();
    auto *icon = label(hasPersonality ? QStringLiteral("✅") : QStringLiteral("📝"), DesignTypography::systemFont(22),
        DesignColors::textDark(), c);
    icon->setObjectName(QStringLiteral("personalityIcon"));
    icon->setGeometry(flipFrame(14, 14, 30, 28, h));
    // Created empty; updatePersonalityStatusLabel fills it, so the build and later refreshes share
    // one wording.
    settingsPersonalityStatusLabel = label({}, DesignTypography::systemFont(13, QFont::Medium), DesignColors::textDark(), c);
    settingsPersonalityStatusLabel->setObjectName(QStringLiteral("settingsPersonalityStatusLabel"));
    settingsPersonalityStatusLabel->setGeometry(flipFrame(50, 28, 300, 18, h));
    updatePersonalityStatusLabel();
    label(QStringLiteral("Go to Personality tab to take the personality test"), DesignTypography::systemFont(11),
        DesignColors::textMuted(), c)
        ->setGeometry(flipFrame(50, 10, 300, 16, h));
    HoverButton *go = button(c, DesignColors::primary(), 6);
    go->setObjectName(QStringLiteral("goToPersonalityButton"));
    go->setGeometry(flipFrame(w - 90, 15, 80, 26, h));
    setButtonTitle(go, QStringLiteral("Go →"), Qt::white, DesignTypography::systemFont(11, QFont::DemiBold));
    connect(go, &QPushButton::clicked, this, &SettingsPage::goToPersonalityTab);
    return y + 95;
}

// Reserves an empty area of 145 points that drawModeHistogram fills when the history arrives.
qreal SettingsPage::addSettingsModeSection(qreal y, qreal w)
{
    sectionHead(QStringLiteral("USAGE STATISTICS"), QFont::DemiBold, y);
    QWidget *c = card(y + 25, w, 145, QColor(), 0, false);
    c->setObjectName(QStringLiteral("settingsModeHistogramView"));
    // card() creates no layer for an invalid colour without a border, so it is made here.
    Layer::ensure(c);
    settingsModeHistogramView = c;
    return y + 180;
}

// The card covers y + 22 to y + 92, which leaves 15 points before the returned y + 107.
qreal SettingsPage::addSettingsAboutSection(qreal y, qreal w)
{
    sectionHead(QStringLiteral("ABOUT"), QFont::Bold, y);
    const qreal h = 70;
    QWidget *c = card(y + 22, w, h, Qt::white, 12, true);
    c->setObjectName(QStringLiteral("aboutCard"));
    auto *icon = new QLabel(c);
    Symbols::apply(icon, QStringLiteral("waveform.circle.fill"), 36, DesignColors::primary());
    icon->setAccessibleDescription(QStringLiteral("Quovell"));
    icon->setGeometry(flipFrame(16, 18, 36, 36, h));
    label(QStringLiteral("Quovell v1.0.0"), DesignTypography::systemFont(14, QFont::DemiBold), DesignColors::textDark(), c)
        ->setGeometry(flipFrame(62, 38, 200, 18, h));
    label(QStringLiteral("Voice-to-text with intelligent formatting"), DesignTypography::systemFont(12),
        DesignColors::textMuted(), c)
        ->setGeometry(flipFrame(62, 18, 300, 16, h));
    return y + 107;
}

// Any non-empty stored text counts as a profile; its content is not examined.
void SettingsPage::updatePersonalityStatusLabel()
{
    if (!settingsPersonalityStatusLabel)
        return;
    const bool hasPersonality = !context().preferences().stringForKey(QStringLiteral("vesk_user_personality")).isEmpty();
    settingsPersonalityStatusLabel->setText(
        hasPersonality ? QStringLiteral("Personality profile active") : QStringLiteral("No personality profile yet"));
}

void SettingsPage::goToPersonalityTab()
{
    context().navigateTo(QStringLiteral("Personality"));
}

// Runs on each account change, possibly before the page is built or between builds, so each widget
// is tested before use. It changes texts and colour in place and leaves the rest of the page,
// including a name being typed, untouched.
void SettingsPage::updateQuovellAccountUI()
{
    const auto user = AccountState::shared().user();
    // The card's title and symbol say what the state is, linked or not.
    if (QWidget *card = quovellAccountStatusLabel ? quovellAccountStatusLabel->parentWidget() : nullptr) {
        if (auto *title = card->findChild<QLabel *>(QStringLiteral("accountTitle"), Qt::FindDirectChildrenOnly))
            title->setText(user ? QStringLiteral("Account Linked") : QStringLiteral("Link Quovell Account"));
        if (auto *icon = card->findChild<QLabel *>(QStringLiteral("accountIcon"), Qt::FindDirectChildrenOnly))
            icon->setText(user ? QStringLiteral("🔗") : QStringLiteral("👤"));
    }
    // QLabel's setText is not virtual. The cast makes the call go to ElidingLabel, as in
    // valueLabel, so a long address is shortened again.
    if (auto *status = qobject_cast<ElidingLabel *>(quovellAccountStatusLabel.data()))
        status->setText(user ? user->email : QStringLiteral("Sync your data across devices"));
    if (quovellAccountButton) {
        quovellAccountButton->layer()->setBackgroundColor(user ? DesignColors::textMuted() : DesignColors::primary());
        setButtonTitle(quovellAccountButton, user ? QStringLiteral("Unlink") : QStringLiteral("Link"), Qt::white);
    }
}

// One button serves both directions. When signed in, the unlink request goes out before signOut,
// because it needs the current user's token; when signed out, the click asks for the login
// instead.
void SettingsPage::quovellAccountButtonClicked()
{
    if (FirebaseAuthService::shared().isLoggedIn()) {
        unlinkQuovellAccount();
        // The card, the user row and every other view follow the account state.
        FirebaseAuthService::shared().signOut();
        return;
    }
    context().requestLogin();
}

// Needs a signed-in user and quietly does nothing without one. The link time is sent in UTC, so it
// does not depend on the device's time zone.
void SettingsPage::linkQuovellAccountToDevice()
{
    const auto user = FirebaseAuthService::shared().currentUser();
    if (!user)
        return;
    const QString deviceId = DeviceIdManager::shared().deviceId();
    const QJsonObject body{{"device_user_id", deviceId}, {"firebase_uid", user->localId}, {"email", user->email},
        {"linked_at", QDateTime::currentDateTimeUtc().toString(Qt::ISODate)}};
    sendAccountRequest(QStringLiteral("/link-quovell-account"), body, user->idToken,
        QStringLiteral("❌ Failed to link Quovell account: "), QStringLiteral("✅ Quovell account linked to device: "));
}

void SettingsPage::unlinkQuovellAccount()
{
    // Sent before the sign-out, so the token is still at hand.
    const auto user = FirebaseAuthService::shared().currentUser();
    sendAccountRequest(QStringLiteral("/unlink-quovell-account"),
        QJsonObject{{"device_user_id", DeviceIdManager::shared().deviceId()}}, user ? user->idToken : QString(),
        QStringLiteral("❌ Failed to unlink Quovell account: "), QStringLiteral("✅ Quovell account unlinked from device: "));
}

// Reloads the stored values at once and requests the statistics, which arrive later. The name
// field is overwritten with the stored name; setText does not emit editingFinished, so this does
// not write the preference back.
void SettingsPage::refreshSettingsView()
{
    if (settingsNameField) {
        settingsNameField->setText(context().preferences().stringForKey(UserPreferences::userNameKey));
        settingsNameField->setCursorPosition(0);
    }
    updatePersonalityStatusLabel();
    const QString userId = DeviceIdManager::shared().deviceId();
    QPointer<SettingsPage> self(this);
    StatsService::shared().fetchStats(userId, [self](const UserStats &stats) {
        // The page is tested inside the main-thread block, since it may be destroyed between the
        // reply and the moment this runs. Each card is tested as well, because a layout need not
        // contain all four.
        Dispatch::main([self, stats] {
            if (!self)
                return;
            if (self->settingsStreakCard)
                self->settingsStreakCard->setText(UsageStatistics::streakText(stats.streak));
            if (self->settingsWordsCard)
                self->settingsWordsCard->setText(UsageStatistics::wordsText(stats.totalWords));
            if (self->settingsWPMCard)
                self->settingsWPMCard->setText(QString::number(stats.averageWPM));
            if (self->settingsSessionsCard)
                self->settingsSessionsCard->setText(QString::number(stats.transcriptionCount));
        });
    });
    fetchModeHistogram(userId);
}

void SettingsPage::fetchModeHistogram(const QString &userId)
{
    QPointer<SettingsPage> self(this);
    StatsService::shared().fetchHistory(userId, 100, [self](const QList<QJsonObject> &items) {
        if (!self)
            return;
        // The items are reduced to two count tables before the hop, so the main thread gets small
        // tables to draw and not the whole history.
        const auto [modes, apps] = UsageStatistics::countItems(items);
        Dispatch::main([self, modes, apps] {
            if (self)
                self->drawModeHistogram(modes, apps);
        });
    });
}

void SettingsPage::drawModeHistogram(const QHash<QString, qint64> &modeCounts, const QHash<QString, qint64> &appCounts)
{
    UsageStatistics::drawModeHistogram(settingsModeHistogramView, modeCounts, appCounts);
}

// An empty name is stored too, which clears the earlier one, and the greeting then drops the comma
// and the name.
void SettingsPage::settingsNameChanged()
{
    if (!settingsNameField)
        return;
    const QString name = settingsNameField->text();
    context().preferences().setString(UserPreferences::userNameKey, name);
    if (welcomeLabel)
        welcomeLabel->setText(name.isEmpty() ? QStringLiteral("Welcome back") : "Welcome back, " + name);
}

// Keeps the figures in currentStats before displaying them, unlike refreshSettingsView, which
// passes its reply straight to the cards.
void SettingsPage::refreshStats()
{
    QPointer<SettingsPage> self(this);
    StatsService::shared().fetchStats(DeviceIdManager::shared().deviceId(), [self](const UserStats &stats) {
        if (!self)
            return;
        self->currentStats = stats;
        self->updateStatsDisplay();
    });
}

void SettingsPage::updateStatsDisplay()
{
    QPointer<SettingsPage> self(this);
    Dispatch::main([self] {
        if (!self)
            return;
        // Reads currentStats when the block runs and not when it was queued, so if a newer reply
        // has been stored by then, the newer figures are shown.
        const UserStats &s = self->currentStats;
        if (self->streakLabel)
            self->streakLabel->setText("🔥 " + UsageStatistics::streakText(s.streak));
        if (self->wordsLabel)
            self->wordsLabel->setText("🚀 " + UsageStatistics::wordsText(s.totalWords) + " words");
        if (self->wpmLabel)
            self->wpmLabel->setText("🏆 " + QString::number(s.averageWPM) + " WPM");
    });
}

// The order matters: a pending rebuild comes first so that the refresh fills the new widgets and
// not those about to be dropped. If the page was never built the flag is left alone, and the first
// build clears it.
void SettingsPage::refreshOnShow()
{
    // An operation that ended while the tab was away left the card behind.
    if (m_rebuildOnShow && isBuilt())
        setupSettingsView();
    // The content view was hidden if it was built while another tab was current, so it is made
    // visible here.
    if (settingsContentView)
        settingsContentView->setVisible(true);
    refreshSettingsView();
}
