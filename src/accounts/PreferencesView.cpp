/*
 * Builds the preferences page from the catalogue: a header, a sidebar of category buttons, and a
 * scroll area holding one panel per category, of which showCategory leaves one visible. The row
 * builders give each setting's control its key as object name, fill it from the stored value or a
 * fallback, and then connect it to a change handler. That object name is the link from widget to
 * setting, which control() and controlValue() follow. Status labels start with placeholder text,
 * so the panels must exist before the update methods run. Audio devices and the secure field's
 * text arrive later through callbacks that check a QPointer first.
 */
#include "accounts/PreferencesView.h"

#include "accounts/PreferenceSlider.h"
#include "accounts/PreferencesCatalogue.h"
#include "accounts/PreferencesFormat.h"
#include "accounts/SegmentedControl.h"
#include "core/Config.h"
#include "core/Dispatch.h"
#include "core/UserDefaults.h"
#include "design/AccessibleControls.h"
#include "design/HoverRowView.h"
#include "design/Symbols.h"
#include "platform/AudioDevices.h"
#include "platform/GeminiKeyManager.h"
#include "platform/SpeechSynthesizer.h"
#include "platform/TriggerKey.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeySequence>

#include <algorithm>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace {

// The title at the start of a setting's row names the control beside it.
void nameByRowTitle(QWidget *row, QWidget *control)
{
    // Looks at direct children only, so a label inside the control itself is not taken for the
    // title. The title is the first label made in a row, which makes it the one found; a row made
    // with an empty title leaves the control unnamed.
    if (auto *title = row->findChild<QLabel *>(QString(), Qt::FindDirectChildrenOnly))
        AccessibleControls::labelBy(control, title);
}

} // namespace

namespace {

QString css(const QColor &c)
{
    // Gives "#AARRGGBB", a form style sheets accept. Without the alpha part the faint tint behind
    // the selected category would turn solid.
    return c.name(QColor::HexArgb);
}

QLabel *label(const QString &text, int size, const QColor &color, int weight = 400, QWidget *parent = nullptr)
{
    // Plain text format shows a "<" or "&" in a name as it is, instead of letting QLabel guess
    // that the text is rich.
    auto *l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    PreferencesView::styleText(l, size, color, weight);
    return l;
}

bool isNumber(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return true;
    default:
        return false;
    }
}

// A row's text field: as wide as its largest width where the row has room, narrower where not.
class RowTextField : public QLineEdit {
public:
    using QLineEdit::QLineEdit;
    // The hint is the maximum width, so a field needs setMaximumWidth; Qt's unset maximum is about
    // 16 million pixels. The layout may then shrink the field down to its minimum width.
    QSize sizeHint() const override { return {maximumWidth(), QLineEdit::sizeHint().height()}; }
};

} // namespace

void PreferencesView::styleText(QWidget *widget, int pixelSize, const QColor &color, int weight)
{
    // Font and palette rather than a style sheet: a page of rows builds in a fraction of the time.
    QFont font = widget->font();
    // Starts from the widget's current font and changes size and weight only, so the family stays
    // as inherited.
    font.setPixelSize(pixelSize);
    font.setWeight(QFont::Weight(weight));
    widget->setFont(font);
    QPalette palette = widget->palette();
    // Labels draw with WindowText and line edits with Text; setting both lets one helper serve
    // either kind.
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    widget->setPalette(palette);
}

std::function<void(int)> &PreferencesView::appearanceHook()
{
    // A function-local static is made on first use and shared by all pages, so the application can
    // set the applier before any page exists.
    static std::function<void(int)> applier;
    return applier;
}

void PreferencesView::setAppearanceApplier(std::function<void(int)> applier)
{
    appearanceHook() = std::move(applier);
}

PreferencesView::PreferencesView(UserDefaults &defaults, NetworkSession &session, QWidget *parent)
    : QWidget(parent), m_defaults(defaults), m_session(session)
{
    setObjectName(QStringLiteral("PreferencesView"));
    // Comes before setupUI because the row builders read the defaults while they run.
    m_defaults.registerDefaults(PreferencesCatalogue::registeredDefaults());
    setupUI();
    // The three updates follow setupUI because the status labels are created there.
    updateStorageInfo();
    updatePermissionStatus();
    updateIntegrationStatus();
}

PreferencesView::~PreferencesView() = default;

void PreferencesView::loadSavedPreferences()
{
    // Registers the defaults again and refreshes the status texts. The row controls took their
    // values when they were built, and nothing in this method sets them again.
    m_defaults.registerDefaults(PreferencesCatalogue::registeredDefaults());
    updateStorageInfo();
    updatePermissionStatus();
    updateIntegrationStatus();
}

void PreferencesView::setupUI()
{
    // A plain child widget paints its palette's Window colour only with auto fill on. The same
    // palette is handed to the scroll area, its viewport and its content below, so no other grey
    // shows between the rows.
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Theme::bgPrimary());
    setPalette(pal);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(createHeader());

    auto *body = new QHBoxLayout;
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(20);
    body->addWidget(createSidebar());

    scrollView = new QScrollArea(this);
    AccessibleControls::scrollsItsControls(scrollView);
    scrollView->setObjectName(QStringLiteral("preferencesScroll"));
    // The content follows the viewport's width, which lets the rows stretch; only its height
    // scrolls.
    scrollView->setWidgetResizable(true);
    scrollView->setFrameShape(QFrame::NoFrame);
    scrollView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scrollView->setPalette(pal);
    scrollView->viewport()->setPalette(pal);
    scrollView->viewport()->setAutoFillBackground(true);
    contentView = new QWidget;
    contentView->setObjectName(QStringLiteral("preferencesContent"));
    contentView->setPalette(pal);
    contentView->setAutoFillBackground(true);
    m_contentLayout = new QVBoxLayout(contentView);
    m_contentLayout->setContentsMargins(30, 30, 30, 30);
    m_contentLayout->setSpacing(24);
    scrollView->setWidget(contentView);
    // Stretch 1 gives the scroll area all the width left beside the fixed 200 pixel sidebar.
    body->addWidget(scrollView, 1);
    outer->addLayout(body, 1);

    // Needs m_contentLayout from above and has to come before showCategory, which finds its panel
    // in the map filled here.
    buildPanels();
    showCategory(QStringLiteral("General"));
}

QWidget *PreferencesView::createHeader()
{
    auto *header = new QFrame(this);
    header->setObjectName(QStringLiteral("preferencesHeader"));
    header->setFixedHeight(100);
    // The "#preferencesHeader" selector keeps the background and bottom line on the frame itself;
    // an unscoped sheet would pass them on to the two labels inside. It must match the object name
    // set above.
    header->setStyleSheet(QStringLiteral("#preferencesHeader{background:%1;border-bottom:1px solid %2;}")
                              .arg(css(Theme::bgCard()), css(Theme::border())));
    auto *layout = new QVBoxLayout(header);
    layout->setContentsMargins(30, 24, 30, 18);
    layout->setSpacing(2);
    layout->addWidget(label(QStringLiteral("Preferences"), 28, Theme::textPrimary(), 700, header));
    layout->addWidget(label(QStringLiteral("Customize your Quovell experience"), 13, Theme::textSecondary(), 400, header));
    return header;
}

QWidget *PreferencesView::createSidebar()
{
    auto *column = new QFrame(this);
    column->setObjectName(QStringLiteral("preferencesSidebar"));
    column->setFixedWidth(200);
    column->setStyleSheet(QStringLiteral("#preferencesSidebar{background:%1;border-right:1px solid %2;}")
                              .arg(css(Theme::bgCard()), css(Theme::border())));
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(12, 32, 12, 12);
    layout->setSpacing(6);
    // The buttons follow the catalogue's order, and buildPanels walks the same list, so each
    // button has a panel under the same title.
    for (const auto &[title, symbol] : PreferencesCatalogue::categories()) {
        QAbstractButton *b = createCategoryButton(title, symbol);
        b->setParent(column);
        layout->addWidget(b);
        categoryButtons << b;
    }
    layout->addStretch(1);
    return column;
}

QAbstractButton *PreferencesView::createCategoryButton(const QString &title, const QString &symbol)
{
    auto *b = new QPushButton;
    // The title is also the category's identity: categoryClicked passes this name on, and
    // showCategory compares it and looks up the panel with it. If the visible text is ever
    // changed, this name must still match the catalogue.
    b->setObjectName(title);
    b->setFixedSize(176, 38);
    b->setFlat(true);
    b->setCursor(Qt::PointingHandCursor);
    // The button has no text of its own. Icon and title are labels laid out inside it, so that
    // showCategory can tint each one; it finds them by the names "symbol" and "title".
    auto *layout = new QHBoxLayout(b);
    layout->setContentsMargins(12, 0, 8, 0);
    layout->setSpacing(8);
    auto *icon = new QLabel(b);
    icon->setObjectName(QStringLiteral("symbol"));
    icon->setFixedSize(18, 18);
    Symbols::apply(icon, symbol, 18, Theme::textSecondary());
    auto *text = label(title, 13, Theme::textSecondary(), 500, b);
    text->setObjectName(QStringLiteral("title"));
    layout->addWidget(icon);
    layout->addWidget(text, 1);
    connect(b, &QPushButton::clicked, this, [this, b] { categoryClicked(b); });
    return b;
}

void PreferencesView::categoryClicked(QAbstractButton *button)
{
    // An unnamed button is ignored, since showCategory with an empty title would hide every panel
    // and show none.
    if (button && !button->objectName().isEmpty())
        showCategory(button->objectName());
}

void PreferencesView::showCategory(const QString &title)
{
    // A title that is not in the catalogue is stored here too, but then no button is selected and
    // no panel is shown.
    currentCategory = title;
    for (QAbstractButton *b : categoryButtons) {
        const bool selected = b->objectName() == title;
        const QColor tint = selected ? Theme::accent() : Theme::textSecondary();
        QColor bg = Theme::accent();
        // The selected button gets the accent colour at a tenth of its strength as background,
        // while its text and icon take the full accent.
        bg.setAlphaF(0.1f);
        b->setProperty("selected", selected);
        b->setStyleSheet(QStringLiteral("QPushButton{background:%1;border:none;border-radius:8px;}")
                             .arg(selected ? css(bg) : QStringLiteral("transparent")));
        if (auto *text = b->findChild<QLabel *>(QStringLiteral("title")))
            styleText(text, 13, tint, selected ? 600 : 500);
        if (auto *icon = b->findChild<QLabel *>(QStringLiteral("symbol")))
            Symbols::setTint(icon, tint);
    }
    // Hides all panels before showing one, so two are not laid out together. std::as_const keeps
    // the range loop from detaching the map.
    for (QWidget *panel : std::as_const(settingsPanels))
        panel->hide();
    if (QWidget *panel = settingsPanels.value(title))
        panel->show();
    // All categories share this one scroll area; without the reset, a position far down a long
    // category would carry over to the next.
    if (scrollView)
        scrollView->verticalScrollBar()->setValue(0);
    // Sizes, permissions and account status can change while the page is open, so they are read
    // again on each visit to their category.
    if (title == u"Privacy") {
        updateStorageInfo();
        updatePermissionStatus();
    } else if (title == u"Integrations") {
        updateIntegrationStatus();
    }
}

void PreferencesView::buildPanels()
{
    // Every panel is built up front and stays alive; switching category only changes visibility,
    // so control() also finds settings of hidden categories.
    for (const auto &category : PreferencesCatalogue::categories()) {
        QWidget *panel = buildPanel(category.first);
        panel->setObjectName(category.first);
        settingsPanels.insert(category.first, panel);
        m_contentLayout->addWidget(panel);
    }
    // The closing stretch takes the spare height, which keeps a short category at the top.
    m_contentLayout->addStretch(1);
    // Comes last because showAudioDevices finds the two device menus by their keys in the finished
    // panels.
    loadAudioDevices();
}

void PreferencesView::loadAudioDevices()
{
    // The page may be destroyed while the devices are being read. The worker only carries the
    // QPointer along; it is tested and used back on the main thread, where the page lives, so the
    // page cannot go away between the test and the call.
    QPointer<PreferencesView> weak(this);
    Dispatch::waiting([weak] {
        const QList<AudioDeviceInfo> devices = AudioDevices::shared().devices();
        Dispatch::main([weak, devices] {
            if (weak)
                weak->showAudioDevices(devices);
        });
    });
}

void PreferencesView::showAudioDevices(const QList<AudioDeviceInfo> &devices)
{
    for (const AudioDeviceScope scope : {AudioDeviceScope::input, AudioDeviceScope::output}) {
        const QString key = scope == AudioDeviceScope::input ? QStringLiteral("pref_inputDevice")
                                                             : QStringLiteral("pref_outputDevice");
        auto *popup = qobject_cast<QComboBox *>(control(key));
        // A menu that was not built, or a key bound to another kind of control, is skipped, and
        // the other scope is still filled.
        if (!popup)
            continue;
        const QStringList options = audioDeviceNames(devices, scope);
        // Clearing and refilling moves the current index. The signals stay blocked until the end
        // of this pass, so the refill does not look like a change of choice.
        const QSignalBlocker block(popup);
        popup->clear();
        popup->addItems(options);
        // The stored choice as it is now: the user may have chosen while the list was read.
        const QVariant stored = m_defaults.object(key);
        // A stored name that is not in the list gives index -1 and an empty menu, and the stored
        // choice is left alone. For example, with "USB Mic" stored and only "Default" and
        // "Built-in" present, indexOf returns -1. Anything stored that is not a string selects
        // "Default" at index 0.
        if (stored.typeId() == QMetaType::QString)
            popup->setCurrentIndex(int(options.indexOf(stored.toString())));
        else
            popup->setCurrentIndex(0);
    }
}

QWidget *PreferencesView::buildPanel(const QString &category)
{
    QWidget *panel = createSettingsPanel();
    for (const QString &section : PreferencesCatalogue::sections(category)) {
        // The header goes in first because addRow appends; a section's rows land under it in the
        // order they are added.
        addSectionHeader(panel, section);
        addCategoryRows(panel, category, section);
    }
    return panel;
}

void PreferencesView::addCategoryRows(QWidget *panel, const QString &category, const QString &section)
{
    // Rows holding no key that come first in their section.
    if (section == u"Keyboard Shortcuts") {
        // These rows only display a shortcut; they have no control and store nothing.
        addShortcutSetting(panel, QStringLiteral("Activate voice input"), TriggerKey::name() + " (Hold)");
        // NativeText writes the keys as the platform does: on Linux and Windows, Qt::Key_R becomes
        // "Ctrl+Shift+R".
        const auto shortcut = [](Qt::Key key) {
            return QKeySequence(Qt::CTRL | Qt::SHIFT | key).toString(QKeySequence::NativeText);
        };
        addShortcutSetting(panel, QStringLiteral("Toggle recording"), shortcut(Qt::Key_R));
        addShortcutSetting(panel, QStringLiteral("Show/Hide window"), shortcut(Qt::Key_L));
    } else if (section == u"Storage") {
        // The value labels are kept in members so that the placeholder can be replaced once the
        // figure is known.
        historyStorageLabel = addDynamicInfoRow(panel, QStringLiteral("History storage"), QStringLiteral("Calculating..."));
        cacheStorageLabel = addDynamicInfoRow(panel, QStringLiteral("Cache storage"), QStringLiteral("Calculating..."));
        // The button text is also its lookup name: button("Clear All") finds this one, so changing
        // the text changes what callers must ask for.
        addButtonSetting(panel, QStringLiteral("Clear history"), QStringLiteral("Clear All"),
            &PreferencesView::clearHistoryClicked, true);
        addButtonSetting(panel, QStringLiteral("Clear cache"), QStringLiteral("Clear Cache"),
            &PreferencesView::clearCacheClicked, false);
    } else if (section == u"Permissions") {
        micPermissionLabel = addDynamicInfoRow(panel, QStringLiteral("Microphone"), QStringLiteral("Checking..."));
        screenPermissionLabel = addDynamicInfoRow(panel, QStringLiteral("Screen Recording"), QStringLiteral("Checking..."));
        accessibilityPermissionLabel =
            addDynamicInfoRow(panel, QStringLiteral("Accessibility"), QStringLiteral("Checking..."));
        addButtonSetting(panel, QStringLiteral("Manage permissions"), QStringLiteral("Open Settings"),
            &PreferencesView::openSystemPrefs, false);
    } else if (section == u"Connected Accounts") {
        // Only the Google row keeps its label for later updates. Gmail and Google Calendar below
        // get their status once, when the panel is built.
        googleStatusLabel = addDynamicIntegrationRow(panel, QStringLiteral("g.circle.fill"), QStringLiteral("Google"),
            QStringLiteral("Checking..."), Theme::systemBlue());
        // Only a stored bool that is true counts as enabled; a missing key, or the string "true",
        // reads as not connected. The tick in the text is what addIntegrationRow looks for when it
        // colours the status, so the two must change together.
        const auto enabled = [this](const QString &key) {
            const QVariant v = m_defaults.object(key);
            return v.typeId() == QMetaType::Bool && v.toBool() ? QStringLiteral("Enabled ✓")
                                                                : QStringLiteral("Not connected");
        };
        addIntegrationRow(panel, QStringLiteral("envelope.fill"), QStringLiteral("Gmail"), enabled("hasGmailAccess"),
            Theme::systemRed());
        addIntegrationRow(panel, QStringLiteral("calendar"), QStringLiteral("Google Calendar"),
            enabled("hasCalendarAccess"), Theme::systemBlue());
    }

    for (const PreferenceSetting &s : PreferencesCatalogue::settings()) {
        // The whole catalogue is scanned for each section, and the rows keep the catalogue's
        // order.
        if (s.category != category || s.section != section)
            continue;
        switch (s.control) {
        case PreferenceControl::toggle: {
            // Left null for a setting without a special effect; addToggleSetting then uses
            // toggleChanged. The slider and segmented cases below pass nullptr for the same
            // reason.
            void (PreferencesView::*action)(QAbstractButton *) = nullptr;
            if (s.effect == PreferenceEffect::launchAtLogin)
                action = &PreferencesView::launchAtLoginChanged;
            else if (s.effect == PreferenceEffect::dockIcon)
                action = &PreferencesView::dockIconChanged;
            else if (s.effect == PreferenceEffect::alwaysOnTop)
                action = &PreferencesView::alwaysOnTopChanged;
            else if (s.effect == PreferenceEffect::debugMode)
                action = &PreferencesView::debugModeChanged;
            addToggleSetting(panel, s.label, s.key, s.defaultValue.toBool(), action);
            break;
        }
        case PreferenceControl::dropdown: {
            // A copy, because the device and voice menus replace the catalogue's options. The
            // device menus hold just "Default" until showAudioDevices runs, while the voices are
            // read right here during the build.
            QStringList options = s.options;
            // The device lists are read off the main thread and filled in when they arrive.
            if (s.key == u"pref_inputDevice" || s.key == u"pref_outputDevice")
                options = {QStringLiteral("Default")};
            else if (s.key == u"pref_voiceStyle")
                options = getAvailableVoices();
            addDropdownSetting(panel, s.label, options, s.key);
            break;
        }
        case PreferenceControl::slider:
            addSliderSetting(panel, s.label, s.minimum, s.maximum, s.key, s.defaultValue.toDouble(), true,
                s.effect == PreferenceEffect::windowOpacity ? &PreferencesView::windowOpacityChanged : nullptr);
            break;
        case PreferenceControl::segmented:
            addSegmentedSetting(panel, s.label, s.options, s.key,
                s.effect == PreferenceEffect::appearance ? &PreferencesView::appearanceChanged : nullptr);
            break;
        case PreferenceControl::textField:
            // The agent address in use is passed as placeholder only: it shows while the field is
            // empty and is not the field's text.
            addTextFieldSetting(panel, s.label, Config::agentURL().toString(), s.key, false);
            break;
        case PreferenceControl::secureField:
            addTextFieldSetting(panel, s.label, QStringLiteral("AIza…"), s.key, true);
            break;
        }
        // Added inside the loop so that the sample button lands directly under the voice menu,
        // ahead of the section's remaining settings.
        if (s.key == u"pref_voiceStyle")
            addButtonSetting(panel, QStringLiteral("Test voice"), QStringLiteral("Play Sample"),
                &PreferencesView::testVoiceClicked, false);
    }

    // Rows holding no key that close their section.
    if (section == u"Sync") {
        lastSyncedLabel = addDynamicInfoRow(panel, QStringLiteral("Last synced"), QStringLiteral("Never"));
        // Nothing syncs yet: the button stays off rather than pretend.
        QAbstractButton *sync = addButtonSetting(panel, QStringLiteral("Sync now"), QStringLiteral("Sync"),
            &PreferencesView::syncNowClicked, false);
        sync->setEnabled(false);
        sync->setToolTip(QStringLiteral("Syncing is not available yet"));
    } else if (section == u"Developer") {
        addButtonSetting(panel, QStringLiteral("Export debug logs"), QStringLiteral("Export"),
            &PreferencesView::exportLogsClicked, false);
        addButtonSetting(panel, QStringLiteral("Reset to defaults"), QStringLiteral("Reset All"),
            &PreferencesView::resetDefaultsClicked, true);
    } else if (section == u"About") {
        addInfoRow(panel, QStringLiteral("Version"), appVersion);
        addInfoRow(panel, QStringLiteral("Build"), QDate::currentDate().toString(QStringLiteral("yyyy.MM.dd")));
        addButtonSetting(panel, QStringLiteral("Check for updates"), QStringLiteral("Check Now"),
            &PreferencesView::checkUpdatesClicked, false);
    }
}

QWidget *PreferencesView::createSettingsPanel()
{
    // Made without a parent; buildPanels adds it to the content layout, which gives it one and
    // with it an owner.
    auto *panel = new QWidget;
    auto *layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    layout->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    return panel;
}

void PreferencesView::addRow(QWidget *panel, QWidget *row)
{
    // The cast is unchecked, so the panel must come from createSettingsPanel, which gives it a
    // QVBoxLayout. Adding the row also makes the panel its parent and owner.
    static_cast<QVBoxLayout *>(panel->layout())->addWidget(row);
}

void PreferencesView::addSectionHeader(QWidget *panel, const QString &title)
{
    // The box has no layout, so its label is placed by hand below. The "section:" prefix keeps
    // this name apart from the setting keys that control() searches for.
    auto *box = new QWidget;
    box->setFixedHeight(30);
    box->setObjectName(QStringLiteral("section:") + title);
    auto *l = label(title, 13, Theme::textPrimary(), 600, box);
    l->setGeometry(0, 5, 300, 20);
    addRow(panel, box);
}

HoverRowView *PreferencesView::createSettingRow(const QString &title, int height)
{
    // Lays out the title, then a stretch, so whatever a builder appends afterwards sits at the
    // right edge. With an empty title only the stretch is there, and the integration rows insert
    // their own content before it.
    auto *row = new HoverRowView;
    row->setFixedHeight(height);
    row->setMinimumWidth(420);
    row->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    row->setNormalBackgroundColor(Theme::bgCard());
    row->hoverBackgroundColor = QColor::fromRgbF(0.97f, 0.97f, 0.97f);
    row->pressedBackgroundColor = QColor::fromRgbF(0.95f, 0.95f, 0.95f);
    row->layer()->setCornerRadius(8);
    row->setProperty("rowTitle", title);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(12, 0, 12, 0);
    layout->setSpacing(8);
    if (!title.isEmpty())
        layout->addWidget(label(title, 13, Theme::textPrimary(), 400, row));
    layout->addStretch(1);
    return row;
}

void PreferencesView::addToggleSetting(QWidget *panel, const QString &title, const QString &key, bool defaultValue,
    void (PreferencesView::*action)(QAbstractButton *))
{
    HoverRowView *row = createSettingRow(title, 36);
    auto *toggle = new QCheckBox(row);
    toggle->setObjectName(key);
    nameByRowTitle(row, toggle);
    const QVariant stored = m_defaults.object(key);
    // The stored value counts only if it really is a bool; otherwise the catalogue's default is
    // shown.
    toggle->setChecked(stored.typeId() == QMetaType::Bool ? stored.toBool() : defaultValue);
    if (!action)
        action = &PreferencesView::toggleChanged;
    // The clicked signal comes from the user or from click(), not from setChecked, so setting the
    // switch in code does not run the handler. The captured toggle is the connection's sender and
    // so is alive whenever the lambda runs.
    connect(toggle, &QCheckBox::clicked, this, [this, toggle, action] { (this->*action)(toggle); });
    // The row around the switch, which shows a press, flips it as the switch itself does; to a
    // screen reader it is the switch's group, not a second control of the switch's name.
    row->onClick = [toggle] { toggle->click(); };
    AccessibleControls::pressesItsControl(row);
    row->layout()->addWidget(toggle);
    addRow(panel, row);
}

void PreferencesView::addDropdownSetting(QWidget *panel, const QString &title, const QStringList &options,
    const QString &key)
{
    HoverRowView *row = createSettingRow(title, 36);
    auto *popup = new QComboBox(row);
    popup->setObjectName(key);
    nameByRowTitle(row, popup);
    popup->setFixedSize(160, 24);
    popup->addItems(options);
    const QVariant stored = m_defaults.object(key);
    // As in showAudioDevices, a stored name that is not among the options leaves the menu without
    // a selection. An empty option list gives -1 as well.
    if (stored.typeId() == QMetaType::QString)
        popup->setCurrentIndex(int(options.indexOf(stored.toString())));
    else
        popup->setCurrentIndex(options.isEmpty() ? -1 : 0);
    // The activated signal reports choices made by the user only, so filling the menu or setting
    // its index in code does not reach dropdownChanged.
    connect(popup, &QComboBox::activated, this, [this, popup] { dropdownChanged(popup); });
    row->layout()->addWidget(popup);
    addRow(panel, row);
}

void PreferencesView::addSliderSetting(QWidget *panel, const QString &title, double minimum, double maximum,
    const QString &key, double defaultValue, bool showValue, void (PreferencesView::*action)(QWidget *))
{
    HoverRowView *row = createSettingRow(title, 40);
    auto *slider = new PreferenceSlider(minimum, maximum, row);
    slider->setObjectName(key);
    nameByRowTitle(row, slider);
    const QVariant stored = m_defaults.object(key);
    // Integers and floating point values are both accepted, since a whole number may have been
    // stored as either.
    const double start = isNumber(stored) ? stored.toDouble() : defaultValue;
    // Shown before the connection below is made, so the starting value is not reported as a
    // change.
    slider->showDoubleValue(start);
    slider->setFixedWidth(showValue ? 120 : 150);
    if (!action)
        action = &PreferencesView::sliderChanged;
    connect(slider, &PreferenceSlider::doubleValueChanged, this, [this, slider, action] { (this->*action)(slider); });
    row->layout()->addWidget(slider);
    if (showValue) {
        auto *value = label(PreferencesFormat::sliderLabel(key, start), 12, Theme::textSecondary(), 400, row);
        // This name lets control() find the value text under the key plus "_label", next to the
        // slider under the key itself.
        value->setObjectName(key + "_label");
        // As wide as the widest value it can show ("4000 tokens"), at least 60.
        const QFontMetrics metrics(value->font());
        // Measures the texts for both ends and for the start value, and adds 4 pixels to each. A
        // widest text of 70 pixels gives 74; one of 40 gives 44, and the minimum of 60 stays. The
        // fixed width keeps the slider from shifting while the number changes.
        int widest = 60;
        for (double v : {minimum, maximum, start})
            widest = std::max(widest, metrics.horizontalAdvance(PreferencesFormat::sliderLabel(key, v)) + 4);
        value->setFixedWidth(widest);
        value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        row->layout()->addWidget(value);
    }
    addRow(panel, row);
}

void PreferencesView::addSegmentedSetting(QWidget *panel, const QString &title, const QStringList &options,
    const QString &key, void (PreferencesView::*action)(QWidget *))
{
    HoverRowView *row = createSettingRow(title, 36);
    auto *segments = new SegmentedControl(options, row);
    segments->setObjectName(key);
    const QVariant stored = m_defaults.object(key);
    // The setting is stored as the segment's index, not its text, so reordering the options
    // changes what a stored number means. Anything that is not a number selects the first segment.
    segments->showSelectedSegment(isNumber(stored) ? int(stored.toLongLong()) : 0);
    if (!action)
        action = &PreferencesView::segmentChanged;
    connect(segments, &SegmentedControl::segmentChanged, this, [this, segments, action] { (this->*action)(segments); });
    row->layout()->addWidget(segments);
    addRow(panel, row);
}

void PreferencesView::addShortcutSetting(QWidget *panel, const QString &title, const QString &shortcut)
{
    HoverRowView *row = createSettingRow(title, 36);
    auto *l = label(shortcut, 12, Theme::textSecondary(), 500, row);
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // The style sheet repeats colour, size and weight because it takes precedence over the font
    // and palette set by label(), and adds the background and the monospace family.
    l->setStyleSheet(QStringLiteral("color:%1;font-size:12px;font-weight:500;background:%2;border-radius:4px;"
                                    "padding-right:6px;font-family:monospace;")
                         .arg(css(Theme::textSecondary()), css(Theme::border())));
    // Wide enough for the key's name in the style's font ("Right Ctrl (Hold)"), 100 at least.
    l->ensurePolished();
    // The text is measured only after polishing, because the style sheet's monospace font is not
    // in the metrics before that. The 14 extra pixels cover the 6 of padding with some to spare: a
    // text of 70 gives 84 and so 100, one of 120 gives 134.
    l->setFixedSize(std::max(100, l->fontMetrics().horizontalAdvance(shortcut) + 14), 24);
    row->layout()->addWidget(l);
    addRow(panel, row);
}

void PreferencesView::addInfoRow(QWidget *panel, const QString &title, const QString &value)
{
    addDynamicInfoRow(panel, title, value);
}

QLabel *PreferencesView::addDynamicInfoRow(QWidget *panel, const QString &title, const QString &value)
{
    HoverRowView *row = createSettingRow(title, 36);
    auto *l = label(value, 13, Theme::textSecondary(), 400, row);
    // These rows have no key, so the value is named after the title: "Version_value" for the
    // version row.
    l->setObjectName(title + "_value");
    row->layout()->addWidget(l);
    addRow(panel, row);
    return l;
}

QAbstractButton *PreferencesView::addButtonSetting(QWidget *panel, const QString &title, const QString &buttonTitle,
    void (PreferencesView::*action)(), bool destructive)
{
    HoverRowView *row = createSettingRow(title, 36);
    auto *b = new QPushButton(buttonTitle, row);
    // The prefix separates button names from setting keys. Button texts should stay unique,
    // because button() returns the first match it meets.
    b->setObjectName(QStringLiteral("button:") + buttonTitle);
    b->setStyleSheet(destructive ? QStringLiteral("QPushButton{font-size:12px;color:%1;padding:3px 12px;}")
                                       .arg(css(Theme::systemRed()))
                                 : QStringLiteral("QPushButton{font-size:12px;padding:3px 12px;}"));
    // There is no fallback handler here as in the toggle, slider and segmented builders, so the
    // action must not be null.
    connect(b, &QPushButton::clicked, this, [this, action] { (this->*action)(); });
    row->layout()->addWidget(b);
    addRow(panel, row);
    return b;
}

void PreferencesView::addTextFieldSetting(QWidget *panel, const QString &title, const QString &placeholder,
    const QString &key, bool secure)
{
    HoverRowView *row = createSettingRow(title, 36);
    auto *field = new RowTextField(row);
    field->setObjectName(key);
    nameByRowTitle(row, field);
    // 280 wide where the row has room; a narrow row narrows the field rather than overrun.
    field->setFixedHeight(24);
    // The maximum below doubles as the preferred width through RowTextField's sizeHint: the field
    // is 280 wide if there is room and shrinks to 140 at the least.
    field->setMinimumWidth(140);
    field->setMaximumWidth(280);
    field->setPlaceholderText(placeholder);
    field->setStyleSheet(QStringLiteral("font-size:12px;"));
    // The secure field takes its text from the key store and is not filled from the user defaults.
    if (secure) {
        field->setEchoMode(QLineEdit::Password);
        // The key store is read off the main thread; the text arrives unless the user typed first.
        QPointer<QLineEdit> weak(field);
        GeminiKeyManager::shared().loadApiKey([weak](const QString &key) {
            // The field may be gone when the key arrives, which empties the QPointer. Both other
            // tests are needed: someone who typed and then erased leaves an empty field that is
            // still marked modified, and it must stay empty. setText does not emit textEdited, so
            // the loaded key is not taken for typing.
            if (weak && !weak->isModified() && weak->text().isEmpty())
                weak->setText(key);
        });
    } else {
        const QVariant stored = m_defaults.object(key);
        if (stored.typeId() == QMetaType::QString)
            field->setText(stored.toString());
    }
    // The textEdited signal follows each change made by the user and is not sent for setText.
    // editingFinished comes on Return or when the field loses focus.
    connect(field, &QLineEdit::textEdited, this, [this, field] { controlTextDidChange(field); });
    connect(field, &QLineEdit::editingFinished, this, [this, field] { controlTextDidEndEditing(field); });
    row->layout()->addWidget(field);
    addRow(panel, row);
}

QLabel *PreferencesView::addDynamicIntegrationRow(QWidget *panel, const QString &symbol, const QString &title,
    const QString &status, const QColor &color)
{
    // The empty title leaves only the stretch in the row. Icon and texts are inserted at 0 and 1,
    // which pushes the stretch to 2, and the Manage button is appended after it at the right.
    HoverRowView *row = createSettingRow(QString(), 50);
    auto *layout = static_cast<QHBoxLayout *>(row->layout());
    auto *icon = new QLabel(row);
    icon->setFixedSize(32, 32);
    Symbols::apply(icon, symbol, 32, color);
    auto *texts = new QVBoxLayout;
    texts->setContentsMargins(0, 8, 0, 8);
    texts->setSpacing(2);
    texts->addWidget(label(title, 14, Theme::textPrimary(), 500, row));
    QLabel *statusLabel = label(status, 11, Theme::textMuted(), 400, row);
    statusLabel->setObjectName(title + "_status");
    texts->addWidget(statusLabel);
    layout->insertWidget(0, icon);
    layout->insertLayout(1, texts);
    auto *manage = new QPushButton(QStringLiteral("Manage"), row);
    manage->setObjectName(QStringLiteral("manage:") + title);
    // Every integration has its Manage: read with the integration.
    manage->setAccessibleName(QStringLiteral("Manage ") + title);
    manage->setStyleSheet(QStringLiteral("QPushButton{font-size:11px;padding:3px 10px;}"));
    // One handler serves all integrations; it gets the button, whose name "manage:" plus title
    // tells which one was pressed.
    connect(manage, &QPushButton::clicked, this, [this, manage] { manageIntegration(manage); });
    layout->addWidget(manage);
    addRow(panel, row);
    return statusLabel;
}

void PreferencesView::addIntegrationRow(QWidget *panel, const QString &symbol, const QString &title,
    const QString &status, const QColor &color)
{
    QLabel *statusLabel = addDynamicIntegrationRow(panel, symbol, title, status, color);
    // The tick in the status text decides the colour, and only once, at build time; a status
    // without it keeps the muted colour.
    if (status.contains(u'✓'))
        styleText(statusLabel, 11, Theme::success());
}

QWidget *PreferencesView::control(const QString &key) const
{
    // Searches all panels, hidden ones too, at any depth, so a key must be unique across the whole
    // page. The first match is returned, or null for an unknown key.
    for (QWidget *panel : settingsPanels)
        if (auto *w = panel->findChild<QWidget *>(key))
            return w;
    return nullptr;
}

QVariant PreferencesView::controlValue(const QString &key) const
{
    // For an unknown key the widget is null, every qobject_cast gives null in turn, and the result
    // is an invalid QVariant.
    QWidget *w = control(key);
    if (auto *b = qobject_cast<QCheckBox *>(w))
        return b->isChecked();
    // A menu without a selection also gives an invalid QVariant, which sets it apart from an
    // option whose text is empty.
    if (auto *c = qobject_cast<QComboBox *>(w))
        return c->currentIndex() < 0 ? QVariant() : QVariant(c->currentText());
    if (auto *s = qobject_cast<PreferenceSlider *>(w))
        return s->doubleValue();
    if (auto *g = qobject_cast<SegmentedControl *>(w))
        return g->selectedSegment();
    if (auto *f = qobject_cast<QLineEdit *>(w))
        return f->text();
    // Reached for names such as the key plus "_label"; the result is the text on display, not the
    // number behind it.
    if (auto *l = qobject_cast<QLabel *>(w))
        return l->text();
    return {};
}

QAbstractButton *PreferencesView::button(const QString &title) const
{
    // Takes the button's text without the "button:" prefix, which is added here just as
    // addButtonSetting does.
    for (QWidget *panel : settingsPanels)
        if (auto *b = panel->findChild<QAbstractButton *>(QStringLiteral("button:") + title))
            return b;
    return nullptr;
}

QStringList PreferencesView::audioDeviceNames(const QList<AudioDeviceInfo> &devices, AudioDeviceScope scope)
{
    // "Default" stays at index 0, which showAudioDevices relies on when nothing is stored. A
    // device with streams in both directions appears in both menus, and two devices of the same
    // name give two equal entries, of which a stored name selects the first.
    QStringList list{QStringLiteral("Default")};
    for (const AudioDeviceInfo &d : devices)
        if (d.hasStreams(scope))
            list << d.name;
    return list;
}

QStringList PreferencesView::getAvailableVoices() const
{
    QStringList list{QStringLiteral("Default")};
    const QList<SpeechSynthesizer::Voice> voices = SpeechSynthesizer::create()->availableVoices();
    // Takes at most ten voices after "Default": 25 installed voices give 11 entries, 3 give 4, and
    // none leaves "Default" alone. The entries are display names, so those are what a stored
    // choice is compared with.
    for (qsizetype i = 0; i < voices.size() && i < 10; ++i)
        list << SpeechSynthesizer::displayName(voices[i].name);
    return list;
}
