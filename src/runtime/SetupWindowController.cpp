/*
 * Builds the first-run setup page, keeps its state current and records that the setup was
 * completed. show() makes the window if there is none, fills it anew, refreshes it and starts a
 * one-second timer. Each refresh updates the permission rows, the AI warning and the button at the
 * bottom. The key field and the local-model switch store their values at once, and readiness is
 * judged by what is stored, not by what the widgets show. continueClicked stores the name and the
 * completion, then stops the timer and closes the window before it calls onSetupComplete.
 */
#include "runtime/SetupWindowController.h"

#include "runtime/CardHeightKeeper.h"
#include "runtime/DockerASRService.h"
#include "runtime/SetupTheme.h"
#include "runtime/SetupViews.h"
#include "runtime/SetupWindow.h"

#include "core/Logger.h"
#include "core/UserDefaults.h"
#include "design/AccessibleControls.h"
#include "design/ElidingLabel.h"
#include "design/FlippedView.h"
#include "design/Geometry.h"
#include "design/Layer.h"
#include "platform/Alerts.h"
#include "platform/Clipboard.h"
#include "platform/Permissions.h"

#include <QApplication>
#include <QCheckBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>

#include <cstdio>

using namespace SetupViews;

namespace {
// These names are what the values are stored under: after a rename, settings saved earlier are no
// longer found.
const QString kUseLocalLLMKey = QStringLiteral("pref_useLocalLLM");
const QString kUserNameKey = QStringLiteral("vesk_user_name");
const QString kSetupCompletedKey = QStringLiteral("vesk_setup_completed");
const QString kSetupMachineKey = QStringLiteral("vesk_setup_machine_id");
// The location service stores the place it finds under this same name, and the location card reads
// it from here.
const QString kUserLocationKey = QStringLiteral("vesk_user_location");
// The object name by which the text handlers tell the key field from the name field.
const QString kGeminiFieldId = QStringLiteral("pref_geminiApiKey");
// Where the page's last card ends, plus the bottom margin.
constexpr int kPageHeight = 1062;
// Below the Docker card's lowest shown part, as much as above its status icon.
constexpr int kDockerCardBottomMargin = 8;
// The scroll area gets the rest of the window: 780 - 80 = 700.
constexpr int kBottomBarHeight = 80;

void printLine(const QString &line)
{
    std::fputs((line + QLatin1Char('\n')).toUtf8().constData(), stdout);
    // Output to a pipe or file is buffered; the flush makes the line appear at once.
    std::fflush(stdout);
}

// A value stored as anything but a Bool counts as off and is not converted.
bool storedBool(const QString &key)
{
    UserDefaults &d = UserDefaults::standard();
    return d.typeOf(key) == UserDefaults::Type::Bool && d.boolForKey(key);
}
}

// A null docker stands for the shared service, so the model calls further down can use m_docker
// without a test.
SetupWindowController::SetupWindowController(CalendarService &calendar, DockerASRService *docker, SetupServices services)
    : m_calendar(calendar)
    , m_docker(docker ? docker : &DockerASRService::shared())
    , m_services(std::move(services))
{
}

SetupWindowController::~SetupWindowController()
{
    // The timer goes first, so no refresh is due while the window is being deleted. The window was
    // made without a parent, so Qt's ownership does not free it and this has to.
    stopRefreshTimer();
    delete window.data();
}

// Null until buildUI has made the scroll area and given it the page.
QWidget *SetupWindowController::pageView() const
{
    return m_scrollArea ? m_scrollArea->widget() : nullptr;
}

// Can be called again: the window is kept, but its contents are rebuilt from the stored values and
// the refresh timer is replaced. The page must exist before the first refresh, which writes into
// its labels.
void SetupWindowController::show()
{
    if (!window)
        setupWindow();
    buildUI();
    refreshSetupStatus();
    startRefreshTimer();
    startDockerInBackground();

    if (QScreen *screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen()) {
        QRect frame = window->frameGeometry();
        // The frame includes the title bar, so the whole window is centred, and within the part of
        // the screen that panels and docks leave free.
        frame.moveCenter(screen->availableGeometry().center());
        window->move(frame.topLeft());
    }
    window->show();
    window->raise();
    window->activateWindow();
}

void SetupWindowController::setupWindow()
{
    auto *w = new SetupWindow;
    w->setWindowTitle(QStringLiteral("Welcome to Quovell"));
    w->setFixedSize(SetupTheme::windowWidth, SetupTheme::windowHeight);
    // CustomizeWindowHint drops the default decorations, which leaves a title and a close button.
    // Changing the flags hides a window that is shown, so this belongs here, ahead of show().
    w->setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint);
    setBackground(w, SetupTheme::windowBg);
    // Closing only hides the window; the refresh has nothing to show any more, so it stops.
    w->onClose = weakly([this] { stopRefreshTimer(); });
    window = w;
}

void SetupWindowController::startRefreshTimer()
{
    // Ends the former timer first, so showing the window twice does not leave two of them
    // refreshing.
    stopRefreshTimer();
    refreshTimer = Scheduler::shared().every(1.0, weakly([this] { refreshSetupStatus(); }));
}

void SetupWindowController::stopRefreshTimer()
{
    // Safe to repeat: after the first call the pointer is empty. continueClicked relies on this,
    // since closing the window stops the timer once more through onClose.
    if (refreshTimer)
        refreshTimer->invalidate();
    refreshTimer.reset();
}

// Takes down the old contents and builds the page again. Frames given through flipFrame count y
// from the parent's bottom edge: the bar at 0 with height 80 lands at 700 from the top of the 780
// high window. Cards and headers on the page are placed from the top.
void SetupWindowController::buildUI()
{
    if (!window)
        return;
    const int w = SetupTheme::windowWidth;
    // 540 - 2 * 24 = 492, the width each card is given.
    const int cw = w - 2 * SetupTheme::cardInsetH;
    const int contentHeight = window->height();

    // The old widgets leave the window at once, so a second rebuild does not find them, but are
    // deleted only from the event loop. Deleting a button directly while its clicked signal is
    // still being handled would pull it away under its own code.
    for (QWidget *child : window->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        child->hide();
        child->setParent(nullptr);
        child->deleteLater();
    }
    m_scrollArea = nullptr;
    dockerInstallButton = nullptr;
    // buildLocationCard makes this button only when no place is stored, so the one from the former
    // page must not be left here.
    locationButton = nullptr;
    locationStatusIcon = nullptr;

    // Bottom bar.
    auto *bar = new QWidget(window);
    bar->setGeometry(flipFrame(0, 0, w, kBottomBarHeight, contentHeight));
    Layer::ensure(bar)->setBackgroundColor(SetupTheme::windowBg);
    auto *divider = new QWidget(bar);
    // 79 from the bottom of an 80 high bar is its top pixel row, where the bar meets the page.
    divider->setGeometry(flipFrame(0, 79, w, 1, kBottomBarHeight));
    setBackground(divider, SetupTheme::border);
    continueButton = makePrimaryButton(QStringLiteral("Get Started"), bar);
    continueButton->setGeometry(flipFrame(24, 16, w - 48, 48, kBottomBarHeight));
    QObject::connect(continueButton, &QPushButton::clicked, continueButton, weakly([this] { continueClicked(); }));

    // Scrolling page.
    m_scrollArea = new QScrollArea(window);
    m_scrollArea->setGeometry(flipFrame(0, kBottomBarHeight, w, contentHeight - kBottomBarHeight, contentHeight));
    m_scrollArea->setFrameShape(QFrame::NoFrame);
    AccessibleControls::scrollsItsControls(m_scrollArea);
    m_scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The page is laid out in fixed coordinates and sets its own size; the scroll area must not
    // stretch it to the view.
    m_scrollArea->setWidgetResizable(false);
    m_scrollArea->viewport()->setAutoFillBackground(false);
    m_scrollArea->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    auto *page = new FlippedView;
    // A provisional height. The cards are placed from the top, so setting the final height at the
    // end does not move them.
    page->resize(w, 1600);
    setBackground(page, SetupTheme::windowBg);

    auto *title = makeLabel(page, QStringLiteral("Set up Quovell in under a minute"), systemFont(18, QFont::DemiBold),
        SetupTheme::textPrimary, QRect(0, 20, w, 26));
    title->setAlignment(Qt::AlignCenter);

    auto header = [page](const QString &text, int y) {
        return makeLabel(page, text, systemFont(11, QFont::DemiBold), SetupTheme::textCaption, QRect(28, y, 400, 14));
    };
    header(QStringLiteral("AI SERVICES"), 58);
    QWidget *dockerCard = makeCard(page, 24, 78, cw, 120);
    buildDockerCard(dockerCard, cw);

    header(QStringLiteral("AI INTELLIGENCE  ·  Required"), 224);
    buildKeyCard(makeCard(page, 24, 244, cw, 68), cw);
    auto *orLabel = makeLabel(page, QStringLiteral("— or —"), systemFont(11, QFont::Medium), SetupTheme::textCaption,
        QRect(24, 320, cw, 16));
    orLabel->setAlignment(Qt::AlignCenter);
    buildLocalModelCard(makeCard(page, 24, 342, cw, 66), cw);
    aiValidationLabel = makeLabel(page, QString(), systemFont(11, QFont::Medium), SetupTheme::errorRed,
        QRect(28, 414, cw - 8, 16));
    aiValidationLabel->setWordWrap(true);

    header(QStringLiteral("ABOUT YOU"), 448);
    buildNameCard(makeCard(page, 24, 468, cw, 62), cw);
    buildLocationCard(makeCard(page, 24, 536, cw, 62), cw);

    header(QStringLiteral("PERMISSIONS"), 620)->setObjectName(QStringLiteral("permissions-header"));
    pillBadge(QStringLiteral("Required"), SetupTheme::pending, page)->move(28, 640);
    // Four rows of 54 make 216, so the card ends at 878. The factor must match the length of
    // requiredRows, since the rows are placed by the card's height; a further row also means
    // moving what follows and raising kPageHeight.
    QWidget *required = makeCard(page, 24, 662, cw, 4 * SetupTheme::rowHeight);
    pillBadge(QStringLiteral("Optional"), SetupTheme::optional_, page)->move(28, 892);
    // Ends at 914 + 2 * 54 = 1022; the remaining 40 up to kPageHeight are the bottom margin.
    QWidget *optional = makeCard(page, 24, 914, cw, 2 * SetupTheme::rowHeight);

    // One permission row. The last two point at the controller's own members, which buildRows
    // fills with the labels it finds in the finished row, so that later updates can reach them.
    struct RowSpec {
        QString icon, title, desc;
        std::function<void()> action;
        QPointer<QLabel> *statusIcon;
        QPointer<QLabel> *statusLabel;
    };
    const QList<RowSpec> requiredRows{
        {QStringLiteral("lock.shield.fill"), QStringLiteral("Accessibility"), QStringLiteral("Keyboard shortcuts & text paste"),
            [this] { openAccessibilitySettings(); }, &accessibilityStatusIcon, &accessibilityStatusLabel},
        {QStringLiteral("mic.fill"), QStringLiteral("Microphone"), QStringLiteral("Voice recording & commands"),
            [this] { requestMicrophonePermission(); }, &microphoneStatusIcon, &microphoneStatusLabel},
        {QStringLiteral("camera.fill"), QStringLiteral("Camera"), QStringLiteral("Video calls"),
            [this] { requestCameraPermission(); }, &cameraStatusIcon, &cameraStatusLabel},
        {QStringLiteral("rectangle.on.rectangle"), QStringLiteral("Screen Recording"), QStringLiteral("System audio for Rellumo"),
            [this] { openScreenRecordingSettings(); }, &screenRecordingStatusIcon, &screenRecordingStatusLabel},
    };
    const QList<RowSpec> optionalRows{
        {QStringLiteral("gearshape.2.fill"), QStringLiteral("Automation"), QStringLiteral("App detection"),
            [this] { openAutomationSettings(); }, &automationStatusIcon, &automationStatusLabel},
        {QStringLiteral("calendar"), QStringLiteral("Calendar"), QStringLiteral("View your events"),
            [this] { requestCalendarPermission(); }, &calendarStatusIcon, &calendarStatusLabel},
    };
    // A list's first entry is the card's bottom row. The rows are made from the top down, the
    // order Tab takes them in.
    auto buildRows = [this, cw](QWidget *card, const QList<RowSpec> &rows) {
        // With four rows, i = 3 (Screen Recording) is made first at the top and i = 0
        // (Accessibility) last at the bottom. Going upwards in i would leave the picture the same
        // but reverse the Tab order.
        for (int i = int(rows.size()) - 1; i >= 0; --i) {
            const RowSpec &r = rows.at(i);
            // The row's y is counted from the card's bottom, 54 for each step of i. The "last" row
            // is the one with the highest index, which is the topmost on screen.
            QWidget *row = buildPermissionRow(card, SetupTheme::rowHeight * i, cw, r.icon, r.title, r.desc, r.action,
                i == rows.size() - 1);
            *r.statusIcon = taggedChild<QLabel>(row, 200);
            *r.statusLabel = taggedChild<QLabel>(row, 201);
        }
    };
    buildRows(required, requiredRows);
    buildRows(optional, optionalRows);

    // 1062 in a view 700 high leaves 362 to scroll.
    page->resize(w, kPageHeight);
    // The Docker card is as tall as what it shows: its log and progress bar come and go.
    new CardHeightKeeper(dockerCard, kDockerCardBottomMargin);
    // From here the scroll area owns the page and deletes it along with itself.
    m_scrollArea->setWidget(page);
    bar->raise();
    // Children added to a window that is already visible stay hidden until they are shown, as
    // happens when show() is called on an open window.
    bar->show();
    m_scrollArea->show();
}

// Takes x and y from the parent's top left corner, unlike the flipFrame coordinates used for what
// goes into the card.
QWidget *SetupWindowController::makeCard(QWidget *parent, int x, int y, int w, int h)
{
    auto *card = new QWidget(parent);
    card->setGeometry(x, y, w, h);
    Layer *layer = Layer::ensure(card);
    layer->setBackgroundColor(SetupTheme::cardBg);
    layer->setCornerRadius(SetupTheme::cardRadius);
    layer->setBorderWidth(0.5);
    layer->setBorderColor(SetupTheme::border);
    layer->setShadowColor(SetupTheme::cardShadow);
    layer->setShadowOffset(flipOffset(QPointF(0, -1)));
    layer->setShadowRadius(3);
    layer->setShadowOpacity(1);
    return card;
}

// Leaves the size and place to the caller, so a title that has to be shortened is fitted later,
// once the button has its width.
QPushButton *SetupWindowController::makePrimaryButton(const QString &title, QWidget *parent)
{
    auto *button = new QPushButton(title, parent);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    Layer *layer = Layer::ensure(button);
    layer->setCornerRadius(12);
    layer->setBackgroundColor(SetupTheme::accent);
    setButtonTitle(button, title, Qt::white, systemFont(15, QFont::DemiBold));
    return button;
}

QPushButton *SetupWindowController::makeSmallButton(const QString &title, const QColor &color, QWidget *parent)
{
    auto *button = new QPushButton(title, parent);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    Layer *layer = Layer::ensure(button);
    // Fill and edge are the title's own colour at 9 and 15 percent opacity, so one colour argument
    // tints the whole button.
    QColor fill = color;
    fill.setAlphaF(0.09f);
    QColor edge = color;
    edge.setAlphaF(0.15f);
    layer->setBackgroundColor(fill);
    layer->setCornerRadius(8);
    layer->setBorderWidth(1);
    layer->setBorderColor(edge);
    setButtonTitle(button, title, color, systemFont(11, QFont::DemiBold));
    return button;
}

QWidget *SetupWindowController::pillBadge(const QString &text, const QColor &color, QWidget *parent)
{
    auto *pill = new QWidget(parent);
    // The size is fixed: with 8 on either side the text has 64 pixels, and a longer word would be
    // cut off. The caller moves the badge into place.
    pill->resize(80, 18);
    QColor fill = color;
    fill.setAlphaF(0.1f);
    Layer *layer = Layer::ensure(pill);
    layer->setBackgroundColor(fill);
    layer->setCornerRadius(4);
    makeLabel(pill, text, systemFont(10, QFont::Bold), color, flipFrame(8, 1, 64, 14, 18));
    return pill;
}

// Builds one row from the card's bottom upwards, so the card must have its final height by now.
// The status icon and text start out empty and are found again by their tags, 200 and 201;
// buildRows looks for the same numbers, so change them in both places.
QWidget *SetupWindowController::buildPermissionRow(QWidget *card, int y, int w, const QString &icon,
    const QString &title, const QString &desc, std::function<void()> action, bool isLast)
{
    const int h = SetupTheme::rowHeight;
    auto *row = new QWidget(card);
    row->setGeometry(flipFrame(0, y, w, h, card->height()));
    Layer::ensure(row);
    row->setObjectName(title);
    // 17 from the bottom with a height of 20 leaves 17 above it in a row of 54, so the symbol is
    // centred.
    makeSymbol(row, icon, 16, SetupTheme::accent, flipFrame(16, 17, 20, 20, h));
    QLabel *titleLabel = makeLabel(row, title, systemFont(13, QFont::DemiBold), SetupTheme::textPrimary,
        flipFrame(46, 28, 200, 18, h));
    makeLabel(row, desc, systemFont(11), SetupTheme::textCaption, flipFrame(46, 10, 240, 14, h))->setProperty("tag", 203);
    auto *statusIcon = new QLabel(row);
    statusIcon->setGeometry(flipFrame(w - 100, 17, 20, 20, h));
    statusIcon->setProperty("tag", 200);
    auto *statusLabel = makeLabel(row, QString(), systemFont(11, QFont::Medium), SetupTheme::textCaption,
        flipFrame(w - 76, 19, 60, 16, h));
    statusLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    statusLabel->setProperty("tag", 201);
    // The line runs along the row's upper edge and parts it from the row above. The row flagged as
    // last is at the top of the card and has nothing above it.
    if (!isLast) {
        auto *line = new QWidget(row);
        // Half a pixel high; toAlignedRect rounds outwards, which gives a line of one whole pixel.
        // Plain truncation would give a height of 0 and no line.
        line->setGeometry(flipRect(46, h - 0.5, w - 62, 0.5, h).toAlignedRect());
        line->setProperty("divider", true);
        setBackground(line, SetupTheme::border);
    }
    // Made after the labels, so it lies over them and the whole row takes the click.
    QPushButton *hit = makeClearButton(row, QRect(0, 0, w, h));
    hit->setProperty("tag", 202);
    AccessibleControls::labelBy(hit, titleLabel);
    // The lambda keeps its own copy of the action, because the row lists it came from are gone
    // once buildUI returns.
    QObject::connect(hit, &QPushButton::clicked, hit, weakly([action] { action(); }));
    return row;
}

void SetupWindowController::buildKeyCard(QWidget *card, int cw)
{
    const int h = card->height();
    makeSymbol(card, QStringLiteral("brain.filled.head.profile"), 16, SetupTheme::accent, flipFrame(16, 24, 20, 20, h));
    QLabel *caption = makeLabel(card, QStringLiteral("Gemini API Key  (free at aistudio.google.com)"),
        systemFont(10.5, QFont::Medium), SetupTheme::textCaption, flipFrame(44, 46, 300, 14, h));
    auto *field = new QLineEdit(card);
    AccessibleControls::labelBy(field, caption);
    // With a card 492 wide the field runs from 44 to 400 and the Paste button from 412 to 476.
    field->setGeometry(flipFrame(44, 14, cw - 136, 24, h));
    field->setObjectName(kGeminiFieldId);
    field->setPlaceholderText(QStringLiteral("AIza..."));
    // The key is a secret: shown masked, like any password field.
    field->setEchoMode(QLineEdit::Password);
    field->setFont(monospacedFont(12));
    field->setFrame(false);
    field->setTextMargins(6, 0, 6, 0);
    setFieldColors(field, SetupTheme::textPrimary, SetupTheme::sectionBg, 6);
    // Filling in the stored key does not save it back: textEdited is sent for the user's typing,
    // not for setText.
    field->setText(m_services.apiKey ? m_services.apiKey() : QString());
    QObject::connect(field, &QLineEdit::textEdited, field, weakly([this, field] { controlTextDidChange(field); }));
    // Sent on Return and when the field loses the focus. The typing itself has been saved by then;
    // this save is the one that writes a log line.
    QObject::connect(field, &QLineEdit::editingFinished, field, weakly([this, field] { controlTextDidEndEditing(field); }));
    geminiKeyTextField = field;
    // The key store's reason may be long: the line reaches to the card's right edge, below the
    // Paste button, and ends with "…" when it is longer still (the whole reason is its tooltip).
    auto *keyError = new ElidingLabel(card);
    keyError->setFont(systemFont(10));
    setTextColor(keyError, SetupTheme::pending);
    keyError->setGeometry(flipFrame(44, 0, cw - 60, 13, h));
    keyError->setObjectName(QStringLiteral("geminiKeyError"));
    // Hidden until saveGeminiKey has a refusal to show.
    keyError->hide();
    geminiKeyErrorLabel = keyError;
    QPushButton *paste = makeSmallButton(QStringLiteral("Paste"), SetupTheme::accent, card);
    paste->setGeometry(flipFrame(cw - 80, 14, 64, 28, h));
    QObject::connect(paste, &QPushButton::clicked, paste, weakly([this] { pasteGeminiKey(); }));
}

void SetupWindowController::buildLocalModelCard(QWidget *card, int cw)
{
    const int h = card->height();
    makeSymbol(card, QStringLiteral("cpu.fill"), 16, SetupTheme::accent, flipFrame(16, 23, 20, 20, h));
    QLabel *title = makeLabel(card, QStringLiteral("Local LLM (runs offline)"), systemFont(13, QFont::DemiBold),
        SetupTheme::textPrimary, flipFrame(44, 42, 200, 18, h));
    makeLabel(card, QStringLiteral("Qwen 2.5 3B  ·  ~2 GB  ·  Requires Docker"), systemFont(11), SetupTheme::textCaption,
        flipFrame(44, 22, 280, 14, h));
    // Download stands left of the switch, and Tab meets it first.
    QPushButton *download = makeSmallButton(QStringLiteral("Download"), SetupTheme::accent, card);
    // At a card width of 492 the button takes 346 to 428 and the switch 436 to 474, which leaves 8
    // between them.
    download->setGeometry(flipFrame(cw - 146, 19, 82, 28, h));
    QObject::connect(download, &QPushButton::clicked, download, weakly([this] { downloadLocalLLMModel(); }));
    auto *toggle = new SetupSwitch(SetupTheme::accent, card);
    toggle->setGeometry(flipFrame(cw - 56, 23, 38, 22, h));
    AccessibleControls::labelBy(toggle, title);
    toggle->setChecked(storedBool(kUseLocalLLMKey));
    // clicked comes from the user's action and not from setChecked, so restoring the stored choice
    // neither stores it again nor starts a check for the model.
    QObject::connect(toggle, &QCheckBox::clicked, toggle, weakly([this, toggle] { toggleUseLocalLLM(toggle); }));
    useLocalLLMSwitch = toggle;
}

void SetupWindowController::buildNameCard(QWidget *card, int cw)
{
    const int h = card->height();
    makeSymbol(card, QStringLiteral("person.fill"), 16, SetupTheme::accent, flipFrame(16, 22, 20, 20, h));
    QLabel *caption = makeLabel(card, QStringLiteral("Your Name"), systemFont(10.5, QFont::Medium),
        SetupTheme::textCaption, flipFrame(44, 38, 200, 14, h));
    auto *field = new QLineEdit(card);
    AccessibleControls::labelBy(field, caption);
    field->setGeometry(flipFrame(44, 12, cw - 60, 22, h));
    field->setPlaceholderText(QStringLiteral("What should Quovell call you?"));
    field->setFont(systemFont(14));
    field->setFrame(false);
    setFieldColors(field, SetupTheme::textPrimary, Qt::transparent, 0);
    field->setText(UserDefaults::standard().stringForKey(kUserNameKey));
    // Both handlers return at once for this field, as its object name is not kGeminiFieldId. The
    // name is stored by continueClicked.
    QObject::connect(field, &QLineEdit::textEdited, field, weakly([this, field] { controlTextDidChange(field); }));
    QObject::connect(field, &QLineEdit::editingFinished, field, weakly([this, field] { controlTextDidEndEditing(field); }));
    nameTextField = field;
}

void SetupWindowController::buildLocationCard(QWidget *card, int cw)
{
    const int h = card->height();
    makeSymbol(card, QStringLiteral("location.fill"), 16, SetupTheme::accent, flipFrame(16, 22, 20, 20, h));
    card->setObjectName(QStringLiteral("Location"));
    QLabel *caption = makeLabel(card, QStringLiteral("Location (optional)"), systemFont(10.5, QFont::Medium),
        SetupTheme::textCaption, flipFrame(44, 38, 200, 14, h));
    caption->setProperty("tag", 203);
    // The stored place decides the card's form: with one it shows a check mark, without one an
    // Enable button. The choice is made at build time, so the other form appears when the page is
    // next built.
    const QString stored = UserDefaults::standard().stringForKey(kUserLocationKey);
    // The place reaches to the button or check mark beside it and ends with "…" when longer still.
    auto *place = new ElidingLabel(stored.isEmpty() ? QStringLiteral("Not set") : stored, card);
    place->setFont(systemFont(14));
    setTextColor(place, stored.isEmpty() ? SetupTheme::textCaption : SetupTheme::textPrimary);
    // In a card 492 wide the text ends at 396 before the button at 404, or at 444 before the check
    // mark at 452: a gap of 8 either way.
    place->setGeometry(flipFrame(44, 12, cw - 44 - (stored.isEmpty() ? 96 : 48), 22, h));
    locationDisplayLabel = place;
    if (!stored.isEmpty()) {
        locationStatusIcon = makeSymbol(card, QStringLiteral("checkmark.circle.fill"), 18, SetupTheme::granted,
            flipFrame(cw - 40, 22, 20, 20, h));
    } else {
        locationButton = makeSmallButton(QStringLiteral("Enable"), SetupTheme::accent, card);
        locationButton->setGeometry(flipFrame(cw - 88, 16, 72, 30, h));
        QObject::connect(locationButton, &QPushButton::clicked, locationButton, weakly([this] { requestLocationPermission(); }));
        // Not placed on the page: a location found later shows only in the label.
        auto *icon = new QLabel;
        // The icon has no parent to delete it, so its life is tied to the card's.
        QObject::connect(card, &QObject::destroyed, icon, [icon] { delete icon; });
        locationStatusIcon = icon;
    }
    // Covers the Enable button too, so a mouse click there lands on this one. Both call the same
    // method, and the button can still be reached by Tab.
    QPushButton *hit = makeClearButton(card, QRect(0, 0, cw, h));
    hit->setProperty("tag", 202);
    // Read with the place found, or that none is.
    hit->setAccessibleDescription(stored.isEmpty() ? QStringLiteral("Not set") : QStringLiteral("Set to ") + stored);
    AccessibleControls::labelBy(hit, caption);
    QObject::connect(hit, &QPushButton::clicked, hit, weakly([this] { requestLocationPermission(); }));
    // The card, then the button at its end, as they read; the card stays over the button.
    if (stored.isEmpty())
        QWidget::setTabOrder(hit, locationButton);
}

// Readiness and the status refresh.

bool SetupWindowController::hasValidAI() const
{
    // Asks the key store and not the field, so text that the store refused does not count as a
    // key.
    const QString key = m_services.apiKey ? m_services.apiKey() : QString();
    return !key.isEmpty() || storedBool(kUseLocalLLMKey);
}

// Tests the same five conditions as getMissingParts. A condition added here alone would disable
// the button without naming a reason on it.
bool SetupWindowController::isSetupReady()
{
    Permissions &p = Permissions::shared();
    return p.isGranted(PermissionKind::accessibility) && p.isGranted(PermissionKind::microphone)
        && isScreenRecordingGranted() && hasValidAI() && isDockerHealthy;
}

QString SetupWindowController::getMissingParts()
{
    Permissions &p = Permissions::shared();
    QStringList missing;
    // The parts are joined in the order tested, for example "Need: Docker (installing…),
    // Microphone". An empty result means that nothing is missing.
    if (!isDockerHealthy)
        missing << (isInstallingDocker ? QStringLiteral("Docker (installing…)") : QStringLiteral("Docker"));
    if (!hasValidAI())
        missing << QStringLiteral("AI Key/LLM");
    if (!p.isGranted(PermissionKind::accessibility))
        missing << QStringLiteral("Accessibility");
    if (!p.isGranted(PermissionKind::microphone))
        missing << QStringLiteral("Microphone");
    if (!isScreenRecordingGranted())
        missing << QStringLiteral("Screen Recording");
    return missing.isEmpty() ? QString() : QStringLiteral("Need: ") + missing.join(QStringLiteral(", "));
}

// Run by the timer and also straight after a change of key or switch, so the user does not wait up
// to a second for the button to follow.
void SetupWindowController::refreshSetupStatus()
{
    updatePermissionStatus();
    updateAIValidation();
    updateContinueButton(isSetupReady());
}

void SetupWindowController::updateAIValidation()
{
    if (!aiValidationLabel)
        return;
    // The label is cleared and not hidden, so it keeps its place and the next warning only needs
    // its text.
    if (hasValidAI()) {
        aiValidationLabel->clear();
        return;
    }
    aiValidationLabel->setText(QStringLiteral("⚠ Provide a Gemini API key or enable Local LLM to continue"));
    setTextColor(aiValidationLabel, SetupTheme::errorRed);
}

void SetupWindowController::updateContinueButton(bool enabled)
{
    if (!continueButton)
        return;
    const QString missing = enabled ? QString() : getMissingParts();
    // The refresh runs every second: an unchanged button is not drawn again.
    const QString shown = (enabled ? QStringLiteral("1") : QStringLiteral("0")) + missing;
    // The remembered text is "1" when enabled and, say, "0Need: Docker" when not, so a change in
    // the missing parts redraws the button as well as a change of state.
    if (continueButton->property("quovellShown").toString() == shown && continueButton->property("quovellShown").isValid())
        return;
    continueButton->setProperty("quovellShown", shown);
    Layer *layer = Layer::ensure(continueButton);
    if (enabled) {
        layer->setBackgroundColor(SetupTheme::accent);
        setButtonTitle(continueButton, QStringLiteral("Get Started →"), Qt::white, systemFont(15, QFont::DemiBold));
        // Comes after setButtonTitle, because the fitting measures with the font set there.
        fitButtonTitle(continueButton, QStringLiteral("Get Started →"));
        continueButton->setEnabled(true);
        return;
    }
    layer->setBackgroundColor(SetupTheme::disabled);
    QColor dim(Qt::white);
    dim.setAlphaF(0.85f);
    // getMissingParts reads the conditions again after isSetupReady did. If the last one was met
    // in between, the list is empty and the usual title is shown; the next refresh then enables
    // the button.
    const QString title = missing.isEmpty() ? QStringLiteral("Get Started →") : missing;
    setButtonTitle(continueButton, title, dim, systemFont(13, QFont::DemiBold));
    // All the missing parts are wider than the button in most fonts.
    fitButtonTitle(continueButton, title);
    continueButton->setEnabled(false);
}

// The language-model choice and completion.

void SetupWindowController::controlTextDidChange(QLineEdit *field)
{
    if (!field || field->objectName() != kGeminiFieldId)
        return;
    // Saves at each keystroke, so no log line is passed. Clearing the field passes empty text,
    // which deletes the stored key.
    saveGeminiKey(field->text(), {});
    refreshSetupStatus();
}

void SetupWindowController::controlTextDidEndEditing(QLineEdit *field)
{
    if (!field || field->objectName() != kGeminiFieldId)
        return;
    saveGeminiKey(field->text(), QStringLiteral("Gemini key saved to the key store"));
    refreshSetupStatus();
}

// The way to the key store for typed and pasted keys alike. An empty savedLine keeps a success out
// of the log. The error label follows the latest attempt, so a save that works removes the reason
// left by one that failed.
void SetupWindowController::saveGeminiKey(const QString &text, const QString &savedLine)
{
    if (!m_services.saveApiKey)
        return;
    const QString error = m_services.saveApiKey(text);
    if (error.isEmpty() && !savedLine.isEmpty())
        Logger::shared().log(QStringLiteral("Setup"), LogLevel::info, savedLine);
    if (geminiKeyErrorLabel) {
        geminiKeyErrorLabel->setText(error.isEmpty() ? QString() : QStringLiteral("Could not store the key: ") + error);
        geminiKeyErrorLabel->setVisible(!error.isEmpty());
    }
}

void SetupWindowController::pasteGeminiKey()
{
    const QString text = Clipboard::shared().text().value_or(QString()).trimmed();
    // Without this, an empty clipboard would delete the stored key, since saving blank text does
    // that.
    if (text.isEmpty())
        return;
    if (geminiKeyTextField)
        geminiKeyTextField->setText(text);
    // Setting the field's text sends no textEdited, so the pasted key has to be saved here.
    saveGeminiKey(text, QStringLiteral("Gemini key pasted (stored in the key store)"));
    refreshSetupStatus();
}

void SetupWindowController::toggleUseLocalLLM(QCheckBox *sender)
{
    const bool on = sender && sender->isChecked();
    // Stored before the refresh, which reads the choice back through storedBool to decide on the
    // warning and the button.
    UserDefaults::standard().setBool(kUseLocalLLMKey, on);
    Logger::shared().log(QStringLiteral("Setup"), LogLevel::info,
        QStringLiteral("Local LLM = ") + (on ? QStringLiteral("true") : QStringLiteral("false")));
    refreshSetupStatus();
    if (!on)
        return;
    // The callback captures nothing of the controller, so a result that comes after the window is
    // gone does no harm. A failure is only logged, and the switch stays on.
    m_docker->ensureLocalLLMModelPresent([](bool ok, const QString &message) {
        if (!ok)
            Logger::shared().log(QStringLiteral("Setup"), LogLevel::warning,
                message.isEmpty() ? QStringLiteral("Model not ready") : message);
    });
}

void SetupWindowController::downloadLocalLLMModel()
{
    m_docker->downloadLocalLLMModel([](bool ok, const QString &message) {
        AlertRequest alert;
        alert.title = ok ? QStringLiteral("Model Ready") : QStringLiteral("Download Failed");
        // The service's own message comes first; the stock texts are for a result that brings
        // none. A failure without a message reads "Check Docker logs."
        alert.text = !message.isEmpty() ? message
            : ok                        ? QStringLiteral("Qwen model downloaded.")
                                        : QStringLiteral("Check Docker logs.");
        alert.style = ok ? AlertRequest::Style::informational : AlertRequest::Style::warning;
        alert.buttons = {QStringLiteral("OK")};
        Alerts::shared().runModal(alert);
    });
}

void SetupWindowController::continueClicked()
{
    // The button's look can be up to a second old, so the stored AI choice is read again before
    // anything is recorded.
    if (!hasValidAI()) {
        AlertRequest alert;
        alert.title = QStringLiteral("AI Configuration Required");
        alert.text = QStringLiteral("Please provide a Gemini API key or enable Local LLM to use Quovell.");
        alert.style = AlertRequest::Style::warning;
        alert.buttons = {QStringLiteral("OK")};
        Alerts::shared().runModal(alert);
        return;
    }
    const QString name = nameTextField ? nameTextField->text().trimmed() : QString();
    UserDefaults &d = UserDefaults::standard();
    // An empty name is stored as well, so clearing the field removes a name saved earlier.
    d.setString(kUserNameKey, name);
    d.setBool(kSetupCompletedKey, true);
    d.setString(kSetupMachineKey, m_services.machineId ? m_services.machineId() : QString());
    if (!name.isEmpty())
        printLine(QStringLiteral("👤 User name saved: ") + name);

    Permissions &p = Permissions::shared();
    // Looks the place up only if the permission is already there and no place is stored, so
    // finishing the setup neither asks for the permission nor replaces a known place.
    if (p.isGranted(PermissionKind::location) && d.stringForKey(kUserLocationKey).isEmpty()
        && p.isGranted(PermissionKind::location) && m_services.requestLocation) {
        // The window closes without waiting for the answer. The callback uses nothing of the
        // controller and only prints, as the service stores the place itself.
        m_services.requestLocation([](const QString &location, const QString &) {
            if (!location.isEmpty())
                printLine(QStringLiteral("📍 Location: ") + location);
        });
    }

    stopRefreshTimer();
    if (window)
        window->close();
    // Comes last, when the values are stored, the timer is stopped and the window has been told to
    // close.
    if (onSetupComplete)
        onSetupComplete();
}
