/*
 * Runs the in-call tab: it builds the controls, chat and side columns and ties audio capture,
 * transcription and the saved session together. The engine delivers segments, which go to the
 * transcriber; its text goes to the chat, the context panel and the session log. Stopping is done
 * in two steps, as the session stays open until the last transcriptions are in or a wait has run
 * out. Callbacks and timers hold the view through weak handles made from m_self, which the
 * destructor resets first. A status line carries passing news, while separate labels hold lasting
 * audio problems.
 */
#include "incall/RellumoView.h"

#include "core/Config.h"
#include "core/DeviceIdManager.h"
#include "core/Logger.h"
#include "core/UserDefaults.h"
#include "design/DesignColors.h"
#include "design/DesignTypography.h"
#include "design/ElidingLabel.h"
#include "design/FocusKeeper.h"
#include "platform/Alerts.h"
#include "incall/BehavioralProfileManager.h"
#include "incall/RLCompanionPanel.h"
#include "incall/RLFeedbackWidget.h"
#include "incall/RellumoAudioEngine.h"
#include "incall/RellumoChatView.h"
#include "incall/RellumoDocumentCache.h"
#include "incall/RellumoPromptEditor.h"
#include "incall/RellumoSessionFiles.h"
#include "incall/RellumoSessionHistory.h"
#include "incall/RellumoService.h"
#include "incall/RellumoSessionManager.h"
#include "incall/RellumoTranscriber.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QLabel>
#include <QPushButton>
#include <QUuid>
#include <QVBoxLayout>

#include <cstdio>

namespace {
void logRellumo(const QString &message)
{
    Logger::shared().log(QStringLiteral("Rellumo"), LogLevel::info, message);
}

// Enabled state and "alpha" property change together here; the dimmed colours of the control bar
// come from the :disabled rules in the buttons' style sheets.
void setDimmed(QWidget *widget, bool enabled)
{
    widget->setEnabled(enabled);
    widget->setProperty("alpha", enabled ? 1.0 : 0.5);
}
} // namespace

// m_self has a deleter that does nothing: it owns nothing and exists so that weak handles can be
// made from it, while the widget's life stays with Qt. The order of the body matters: preferences
// are read before the controls that show them, delegates are set once the chat view exists, and
// history is asked for when there is a delegate to receive it.
RellumoView::RellumoView(std::shared_ptr<RellumoAudioEngine> engine, QWidget *parent)
    : QWidget(parent),
      m_audioEngine(engine ? std::move(engine) : std::make_shared<RellumoAudioEngine>()),
      m_transcriber(std::make_shared<RellumoTranscriber>(Config::asrURL())),
      m_sessionManager(
          std::make_shared<RellumoSessionManager>(DeviceIdManager::shared().deviceId(), Config::backendURL())),
      m_documentCache(std::make_unique<RellumoDocumentCache>()),
      m_sessionFiles(std::make_unique<RellumoSessionFiles>(*this)),
      m_sessionHistory(std::make_unique<RellumoSessionHistory>(*this)),
      m_self(this, [](RellumoView *) {}),
      m_contextFilters{{"docs", false}, {"memories", false}, {"notes", false}, {"history", false}, {"emails", false}}
{
    setObjectName(QStringLiteral("rellumo-view"));
    loadRellumoPreferences();
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#rellumo-view{background:%1;}").arg(DesignColors::css(RLTheme::bgPrimary())));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    setupHeader(layout);
    setupControls(layout);
    setupMainContent(layout);
    wireUpDelegates();
    m_sessionManager->loadHistory();
}

// The panel holds a plain pointer to this view, so it has to be told. The other delegates are weak
// and expire when m_self is reset, which comes before the capture is stopped so that no callback
// from there reaches a half-destroyed view.
RellumoView::~RellumoView()
{
    if (const auto panel = m_panel.lock())
        panel->setDelegate(nullptr);
    m_self.reset();
    for (const Timer &t : {m_contextRefreshTimer, m_firstRefreshTimer, m_deferredEndTimer})
        if (t)
            t->invalidate();
    if (m_audioEngine->isCapturing())
        m_audioEngine->stopCapture();
    // No timer is left to poll for the last words, so a session still waiting for them is ended
    // now.
    if (m_sessionEndPending)
        m_sessionManager->endSession();
}

// MARK: - Preferences

void RellumoView::loadRellumoPreferences()
{
    const UserDefaults &defaults = UserDefaults::standard();
    // Asked for first, so that a setting not yet stored leaves the field's initial value alone.
    if (defaults.object(enabledKey).isValid())
        m_isRellumoEnabled = defaults.boolForKey(enabledKey);
    // A stored value that names no known use case is ignored and the current one stays.
    if (const auto useCase = rellumoUseCaseFromRawValue(defaults.stringForKey(useCaseKey)))
        m_rellumoUseCase = *useCase;
}

void RellumoView::persistRellumoPreferences()
{
    UserDefaults &defaults = UserDefaults::standard();
    defaults.setBool(enabledKey, m_isRellumoEnabled);
    defaults.setString(useCaseKey, rawValue(m_rellumoUseCase));
}

// Needs m_chatView, so it runs after setupMainContent. The engine, transcriber, session manager
// and chat get weak pointers; the panel gets a plain one, which must be cleared whenever the panel
// is replaced or the view goes.
void RellumoView::wireUpDelegates()
{
    m_audioEngine->setDelegate(std::weak_ptr<RLAudioEngineDelegate>(m_self));
    m_transcriber->setDelegate(std::weak_ptr<RLTranscriberDelegate>(m_self));
    m_sessionManager->setDelegate(std::weak_ptr<RLSessionManagerDelegate>(m_self));
    if (const auto panel = m_panel.lock()) {
        panel->setDelegate(this);
        panel->loadContacts();
    }
    m_chatView->delegate = std::weak_ptr<RellumoChatViewDelegate>(m_self);
}

// MARK: - Layout

void RellumoView::setupHeader(QVBoxLayout *layout)
{
    auto *header = new QWidget(this);
    header->setFixedHeight(30);
    layout->addWidget(header);
}

// One colour gives the whole button: 8% opacity for the background, 15% for the border, full for
// the text. The disabled state halves each of them, to 4%, 7.5% and 50%.
QPushButton *RellumoView::createButton(const QString &title, const QColor &color)
{
    auto *button = new QPushButton(title, this);
    button->setFont(DesignTypography::systemFont(12, QFont::DemiBold));
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QPushButton{background:%1;border:1px solid %2;border-radius:8px;color:%3;"
                                         "padding:0 8px;}"
                                         "QPushButton:disabled{background:%4;border-color:%5;color:%6;}")
                              .arg(DesignColors::css(color, 0.08), DesignColors::css(color, 0.15), DesignColors::css(color), DesignColors::css(color, 0.04),
                                   DesignColors::css(color, 0.075), DesignColors::css(color, 0.5)));
    return button;
}

void RellumoView::setupControls(QVBoxLayout *layout)
{
    m_controlsContainer = new QWidget(this);
    m_controlsContainer->setObjectName(QStringLiteral("rellumo-controls"));
    m_controlsContainer->setAttribute(Qt::WA_StyledBackground);
    m_controlsContainer->setFixedHeight(38);
    m_controlsContainer->setStyleSheet(QStringLiteral("#rellumo-controls{background:%1;border:0.5px solid %2;}")
                                           .arg(DesignColors::css(RLTheme::bgSecondary()), DesignColors::css(RLTheme::borderSubtle())));
    auto *bar = new QHBoxLayout(m_controlsContainer);
    bar->setContentsMargins(10, 0, 10, 0);
    bar->setSpacing(6);

    m_startButton = createButton(QStringLiteral("▶ Start"), RLTheme::accentGreen());
    m_startButton->setFixedHeight(26);
    connect(m_startButton, &QPushButton::clicked, this, [this] { startCapture(); });
    m_stopButton = createButton(QStringLiteral("⏹ Stop"), RLTheme::accentRed());
    m_stopButton->setFixedHeight(26);
    // Start and Stop are kept opposite from the outset: there is nothing to stop yet.
    setDimmed(m_stopButton, false);
    connect(m_stopButton, &QPushButton::clicked, this, [this] { stopCapture(); });
    m_modeSelectorButton = new QPushButton(this);
    m_modeSelectorButton->setFont(DesignTypography::systemFont(11, QFont::Medium));
    m_modeSelectorButton->setMinimumWidth(90);
    m_modeSelectorButton->setFixedHeight(24);
    m_modeSelectorButton->setStyleSheet(QStringLiteral("QPushButton{border:none;background:transparent;color:%1;}"
                                                       "QPushButton:disabled{color:%2;}")
                                            .arg(DesignColors::css(RLTheme::textSecondary()), DesignColors::css(RLTheme::textSecondary(), 0.5)));
    updateModeButtonTitle();
    connect(m_modeSelectorButton, &QPushButton::clicked, this, [this] { editPromptClicked(); });
    bar->addWidget(m_startButton);
    bar->addWidget(m_stopButton);
    bar->addWidget(m_modeSelectorButton);
    bar->addStretch(1);

    m_newSessionButton = createButton(QStringLiteral("+ New"), RLTheme::textSecondary());
    m_newSessionButton->setFixedSize(62, 26);
    connect(m_newSessionButton, &QPushButton::clicked, this, [this] { newSessionClicked(); });
    m_filesButton = createButton(QStringLiteral("📎"), RLTheme::accentPurple());
    m_filesButton->setFixedSize(32, 26);
    m_filesButton->setToolTip(QStringLiteral("Session files (max 5)"));
    // Both show a symbol only: read by what they open.
    m_filesButton->setAccessibleName(QStringLiteral("Session files"));
    connect(m_filesButton, &QPushButton::clicked, this, [this] { openSessionFiles(); });
    m_sessionsButton = createButton(QStringLiteral("📋"), RLTheme::textSecondary());
    m_sessionsButton->setFixedSize(32, 26);
    m_sessionsButton->setToolTip(QStringLiteral("Session history"));
    m_sessionsButton->setAccessibleName(QStringLiteral("Session history"));
    connect(m_sessionsButton, &QPushButton::clicked, this, [this] { showSessionHistory(); });
    auto *middle = new QHBoxLayout;
    middle->setSpacing(4);
    middle->addWidget(m_newSessionButton);
    middle->addWidget(m_filesButton);
    middle->addWidget(m_sessionsButton);
    bar->addLayout(middle);
    bar->addStretch(1);

    // The status takes the bar's free width; what still does not fit ends in "…" (whole in its tooltip).
    auto *right = new QWidget(m_controlsContainer);
    right->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto *rightRow = new QHBoxLayout(right);
    rightRow->setContentsMargins(0, 0, 0, 0);
    rightRow->setSpacing(6);
    m_attachedFilesLabel = new QLabel(right);
    // File names are shown as they are: by default a QLabel would read text that looks like HTML
    // as markup.
    m_attachedFilesLabel->setTextFormat(Qt::PlainText);
    m_attachedFilesLabel->setFont(DesignTypography::systemFont(9, QFont::Medium));
    m_attachedFilesLabel->setStyleSheet(QStringLiteral("color:%1;").arg(DesignColors::css(RLTheme::accentPurple(), 0.8)));
    // Room for the whole status comes before the stretches around the middle buttons: it is cut
    // (with "…", whole in its tooltip) only when the bar has no more room.
    m_statusLabel = new ElidingLabel(right);
    m_statusLabel->setFont(DesignTypography::systemFont(10, QFont::Medium));
    m_statusLabel->setWholeTextHint(true);
    m_statusLabel->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    m_statusLabel->setMinimumWidth(40);
    m_rellumoToggle = new QCheckBox(right);
    m_rellumoToggle->setToolTip(QStringLiteral("Rellumo feedback"));
    m_rellumoToggle->setChecked(m_isRellumoEnabled);
    // Connected after setChecked, so that showing the stored state does not count as a click,
    // which would set the status and write the preferences.
    connect(m_rellumoToggle, &QCheckBox::toggled, this, [this](bool on) { rellumoToggled(on); });
    rightRow->addWidget(m_attachedFilesLabel);
    rightRow->addWidget(m_statusLabel, 1);
    rightRow->addWidget(m_rellumoToggle);
    // No stretch factor: Qt shares a row among stretch factors whatever the items' size hints, so
    // with one the status got a share of the row even where the whole text had room. Without one it
    // gets the width of its whole text first, the stretches only what is left.
    bar->addWidget(right, 0, Qt::AlignVCenter);
    layout->addWidget(m_controlsContainer);

    // Both calls write to labels made above, so they come last.
    refreshAttachedFilesLabel();
    if (m_isRellumoEnabled)
        setStatus(QStringLiteral("Ready"), RLTheme::textMuted());
    else
        setStatus(QStringLiteral("Feedback off"), RLTheme::textMuted());
}

// From top to bottom: two notice lines, hidden until there is something to say, then the row with
// the chat and the right-hand column. The chat takes the spare width, while the right-hand column
// keeps its 300 pixels.
void RellumoView::setupMainContent(QVBoxLayout *layout)
{
    m_noticeLabel = new QLabel(this);
    m_noticeLabel->setTextFormat(Qt::PlainText);
    m_noticeLabel->setObjectName(QStringLiteral("rellumo-notice"));
    m_noticeLabel->setWordWrap(true);
    m_noticeLabel->setContentsMargins(12, 6, 12, 6);
    m_noticeLabel->setStyleSheet(QStringLiteral("color:%1;").arg(DesignColors::css(RLTheme::accentOrange())));
    m_noticeLabel->hide();
    layout->addWidget(m_noticeLabel);
    m_audioNoticeLabel = new QLabel(this);
    // The text includes reasons handed over by the audio engine, which must not be read as markup.
    m_audioNoticeLabel->setTextFormat(Qt::PlainText);
    m_audioNoticeLabel->setObjectName(QStringLiteral("rellumo-audio-notice"));
    m_audioNoticeLabel->setWordWrap(true);
    m_audioNoticeLabel->setContentsMargins(12, 6, 12, 6);
    m_audioNoticeLabel->setStyleSheet(QStringLiteral("color:%1;").arg(DesignColors::css(RLTheme::accentRed())));
    m_audioNoticeLabel->hide();
    layout->addWidget(m_audioNoticeLabel);

    auto *content = new QHBoxLayout;
    content->setContentsMargins(8, 2, 8, 8);
    content->setSpacing(0);
    m_chatView = new RellumoChatView(this);
    content->addWidget(m_chatView, 1);
    auto *divider = new QWidget(this);
    divider->setFixedWidth(1);
    divider->setAttribute(Qt::WA_StyledBackground);
    divider->setStyleSheet(QStringLiteral("background:%1;").arg(DesignColors::css(RLTheme::borderSubtle())));
    auto *dividerBox = new QVBoxLayout;
    dividerBox->setContentsMargins(4, 2, 4, 0);
    dividerBox->addWidget(divider);
    content->addLayout(dividerBox);

    auto *column = new QVBoxLayout;
    column->setSpacing(2);
    // The column and the card below start empty; setCompanionContent and setProfileCardContent
    // fill them later through the layouts set here.
    m_companionColumn = new QWidget(this);
    m_companionColumn->setObjectName(QStringLiteral("rellumo-companion-column"));
    m_companionColumn->setFixedWidth(300);
    auto *companionLayout = new QVBoxLayout(m_companionColumn);
    companionLayout->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_companionColumn, 1);
    m_profileCard = new QWidget(this);
    m_profileCard->setObjectName(QStringLiteral("rellumo-profile-card"));
    m_profileCard->setAttribute(Qt::WA_StyledBackground);
    m_profileCard->setFixedSize(300, 190);
    m_profileCard->setStyleSheet(QStringLiteral("#rellumo-profile-card{background:white;border:0.5px solid %1;}")
                                     .arg(DesignColors::css(RLTheme::borderSubtle())));
    auto *cardLayout = new QVBoxLayout(m_profileCard);
    cardLayout->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_profileCard);
    content->addLayout(column);
    layout->addLayout(content, 1);
}

// Replaces what the column shows; null leaves it empty. The new content must not be the widget
// already there, as that one is marked for deletion here.
void RellumoView::setCompanionContent(QWidget *content)
{
    auto *layout = m_companionColumn->layout();
    // takeAt hands over the layout item but not its widget, so each is disposed of separately. The
    // widget goes through deleteLater, which lets a handler of its own that is still running
    // finish first.
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *w = item->widget())
            w->deleteLater();
        delete item;
    }
    if (content)
        layout->addWidget(content);
    // Content given later joins the end of Tab's order: back to where it stands.
    FocusKeeper::placeInTabOrder(this);
}

// Works as setCompanionContent does, with the same rule: the old content is deleted, so it must
// not be passed in again.
void RellumoView::setProfileCardContent(QWidget *content)
{
    auto *layout = m_profileCard->layout();
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *w = item->widget())
            w->deleteLater();
        delete item;
    }
    if (content)
        layout->addWidget(content);
    FocusKeeper::placeInTabOrder(this);
}

// The old panel is released before the new one is stored, or it would go on calling this view. The
// view keeps a weak pointer, so someone else must keep the panel alive; an expired or empty one
// just detaches the old.
void RellumoView::setContextPanel(std::weak_ptr<RLCompanionPanel> panel)
{
    if (const auto old = m_panel.lock())
        old->setDelegate(nullptr);
    m_panel = std::move(panel);
    if (const auto p = m_panel.lock()) {
        p->setDelegate(this);
        p->loadContacts();
    }
}

void RellumoView::setFeedbackWidget(std::weak_ptr<RLFeedbackWidget> widget)
{
    m_feedbackWidget = std::move(widget);
}

// Written to its own label, as the audio notice line is redrawn whenever a side is lost or heard
// again and when capture stops.
void RellumoView::showSystemAudioUnavailable()
{
    m_noticeLabel->setText(QStringLiteral(
        "No sound server is reachable, so the other side of a call cannot be captured. Start PulseAudio or "
        "PipeWire (with its PulseAudio service) and open this tab again."));
    m_noticeLabel->show();
    setDimmed(m_startButton, false);
}

// Compared with whole notices and prefixes elsewhere in this class, so it has to be the full text,
// not the shortened one on screen.
QString RellumoView::statusText() const
{
    return m_statusLabel->text();
}

// Overwrites whatever was there: the status holds the latest news only. Anything that must stay
// visible belongs in a notice label.
void RellumoView::setStatus(const QString &text, const QColor &color)
{
    m_statusLabel->setText(text);
    m_statusColor = color;
    m_statusLabel->setStyleSheet(QStringLiteral("color:%1;").arg(DesignColors::css(color)));
}

void RellumoView::updateModeButtonTitle()
{
    m_modeSelectorButton->setText(
        (m_rellumoUseCase == RLRellumoUseCase::salesCall ? QStringLiteral("Sales Call") : QStringLiteral("Meeting")) +
        QStringLiteral(" ▾"));
}

// Changes the view alone: nothing is stored and the session manager is not told. It learns the use
// case at the next startCapture.
void RellumoView::setRellumoUseCase(RLRellumoUseCase useCase)
{
    m_rellumoUseCase = useCase;
    updateModeButtonTitle();
}

// Start and Stop are switched as a pair, so one is enabled exactly when the other is not.
void RellumoView::setCaptureButtons(bool capturing)
{
    setDimmed(m_startButton, !capturing);
    setDimmed(m_stopButton, capturing);
}

void RellumoView::setModeButtonEnabled(bool enabled)
{
    setDimmed(m_modeSelectorButton, enabled);
}

// MARK: - Capture and session

void RellumoView::startCapture()
{
    // The engine answers through a callback and m_isCapturing is set there; m_isStarting covers
    // the time between, when a second call would open another session.
    if (m_isCapturing || m_isStarting)
        return;
    m_isStarting = true;
    m_startButton->setEnabled(false);
    setStatus(QStringLiteral("Starting capture..."), RLTheme::accentOrange());
    // A previous session may still be waiting for its last words. It is ended before the new one
    // starts, otherwise its poll would later end the new session instead.
    finishDeferredEnd();
    m_sessionManager->setUseCase(m_rellumoUseCase);
    m_sessionManager->startSession();
    // The new session starts without pins: the panel's pinned section empties with it.
    if (const auto panel = m_panel.lock())
        panel->updatePinnedItems(pinnedItemsArray());
    // The handles are cleared first, as scheduleRefreshTimer overwrites its handle without
    // cancelling the timer behind it.
    stopRefreshTimer();
    if (m_isRellumoEnabled)
        scheduleRefreshTimer();

    // The view may be closed before the engine answers, so the callback holds it weakly.
    std::weak_ptr<RellumoView> weak = m_self;
    m_audioEngine->startCapture([weak](std::optional<ServiceError> error) {
        const auto self = weak.lock();
        if (!self)
            return;
        // Cleared on both outcomes, or a failed start would block further ones.
        self->m_isStarting = false;
        // The session and the refresh timer were started before the engine answered, so a failure
        // has to take both back. m_isCapturing was not set yet, which is why stopCapture cannot be
        // used for this.
        if (error) {
            self->setStatus(QStringLiteral("Error: ") + error->description, RLTheme::accentRed());
            self->m_startButton->setEnabled(true);
            self->stopRefreshTimer();
            self->m_sessionManager->endSession();
            return;
        }
        // Set before the calls below: tellWidgetWhatIsHeard does nothing unless a capture is
        // running.
        self->m_isCapturing = true;
        self->setCaptureButtons(true);
        self->showCapturing();
        logRellumo(QStringLiteral("Capture started successfully"));
        self->setModeButtonEnabled(false);
        if (const auto panel = self->m_panel.lock())
            panel->setCapturing(true);
        if (self->m_isRellumoEnabled) {
            if (const auto widget = self->m_feedbackWidget.lock()) {
                // The widget starts afresh on "listening", so the remembered state does too. If
                // both sides were reported lost while starting, the call after showListening then
                // sees a difference and says so.
                self->m_widgetNotHearing = false;
                widget->showListening();
                self->tellWidgetWhatIsHeard();
            }
            // A single early refresh, besides the repeating timer, so that the first one need not
            // wait a whole interval.
            self->m_firstRefreshTimer = Scheduler::shared().after(firstRefreshDelay, [weak] {
                if (const auto s = weak.lock())
                    s->refreshLiveContext();
            });
        }
    });
}

void RellumoView::stopCapture()
{
    if (!m_isCapturing)
        return;
    logRellumo(QStringLiteral("Stopping capture"));
    // Sent while the session is still open; the actual end comes later, in finishDeferredEnd.
    saveSessionFeedbackSnapshot();
    m_audioEngine->stopCapture();
    // The session ends once the last segments' transcriptions are in (or after lastWordsWait).
    m_sessionEndPending = true;
    m_stopAt = Scheduler::shared().uptime();
    std::weak_ptr<RellumoView> weak = m_self;
    if (m_deferredEndTimer)
        m_deferredEndTimer->invalidate();
    // Each transcription result also calls checkDeferredEnd; the poll is for the case where one
    // does not come and the wait has to run out. Example: with two segments outstanding, the first
    // reply leaves one and nothing happens, the second leaves none and ends the session without
    // waiting for the next tick.
    m_deferredEndTimer = Scheduler::shared().every(0.5, [weak] {
        if (const auto self = weak.lock())
            self->checkDeferredEnd();
    });
    setModeButtonEnabled(true);
    stopRefreshTimer();
    // From here on the tab counts as idle, though the session may stay open a little longer. Late
    // transcriptions are still shown and logged.
    m_isCapturing = false;
    setCaptureButtons(false);
    setStatus(QStringLiteral("Capture stopped"), RLTheme::textMuted());
    // A side that cannot be heard is news of the capture that ended.
    m_audioNotices.clearAll();
    m_audioNotices.showIn(m_audioNoticeLabel);
    if (const auto panel = m_panel.lock())
        panel->setCapturing(false);
    if (const auto widget = m_feedbackWidget.lock()) {
        m_widgetNotHearing = false;
        widget->dismiss();
    }
    // Replies to requests of the ended capture are not shown: the widget stays closed.
    ++m_conversationGeneration;
    m_isFeedbackRequestInFlight = false;
    forgetConversationInService();
}

void RellumoView::forgetConversationInService()
{
    // What the tab handed over goes with its conversation; a call's running loop is left alone.
    RellumoService &service = RellumoService::shared();
    if (!service.isRunning())
        service.clearConversation();
}

// Called from the poll and after every transcription result, during a capture too; the pending
// flag makes those calls harmless. It ends the session when no segment is outstanding or when
// lastWordsWait has passed since the stop.
void RellumoView::checkDeferredEnd()
{
    if (!m_sessionEndPending)
        return;
    if (m_pendingTranscriptions > 0 && Scheduler::shared().uptime() - m_stopAt < lastWordsWait)
        return;
    finishDeferredEnd();
}

// May be called at any time and repeatedly: without a pending end it merely drops the timer.
// Callers use it to cut the wait short before they start, clear or restore a session.
void RellumoView::finishDeferredEnd()
{
    if (m_deferredEndTimer) {
        m_deferredEndTimer->invalidate();
        m_deferredEndTimer.reset();
    }
    if (!m_sessionEndPending)
        return;
    // Cleared before endSession, so that a call coming back here from it finds nothing left to do.
    m_sessionEndPending = false;
    m_sessionManager->endSession();
}

// Ends what is running, then clears the state of the conversation piece by piece. Each holder of
// such state has to be reset here, or parts of the last call show up in the next one.
void RellumoView::newSessionClicked()
{
    // stopCapture leaves the session waiting for its last words; the next line ends it at once,
    // since the chat they would go to is about to be emptied.
    if (m_isCapturing)
        stopCapture();
    finishDeferredEnd();
    // Has to come before the panel and the m_last fields are cleared below, as it is read from
    // them.
    saveSessionFeedbackSnapshot();
    m_chatView->clearAll();
    m_transcriber->resetSpeakers();
    m_audioEngine->resetState();
    m_sessionManager->clearFiles();
    if (const auto panel = m_panel.lock()) {
        panel->clearContact();
        panel->clearLiveFeedback();
        panel->setCapturing(false);
    }
    if (const auto widget = m_feedbackWidget.lock())
        widget->clear();
    m_lastSummary.clear();
    m_lastSuggestions.clear();
    m_lastKeywords.clear();
    ++m_conversationGeneration;
    resetLiveContextState();
    forgetConversationInService();
    // The other side of the next call may be someone else, so that profile starts over; the user's
    // own is kept and stored.
    BehavioralProfileManager::shared().resetSystemProfile();
    BehavioralProfileManager::shared().persistUserProfile();
    setModeButtonEnabled(true);
    // The label is not bound to the file list: it is redrawn by hand after clearFiles.
    refreshAttachedFilesLabel();
    setStatus(QStringLiteral("New session ready"), RLTheme::textMuted());
    logRellumo(QStringLiteral("New session started — all state cleared"));
}

// Shared by a new session and a restore. It covers what the live feedback remembers between
// requests; the shown feedback and the m_last fields are left to the callers.
void RellumoView::resetLiveContextState()
{
    m_documentCache->clear();
    m_lastFeedbackRequestAt.reset();
    m_isFeedbackRequestInFlight = false;
    m_lastTranscriptHash = 0;
}

// A living panel is the source of all three values, even when they are empty, as it holds what is
// on show. The m_last fields stand in only when there is no panel.
QJsonObject RellumoView::feedbackSnapshot() const
{
    QString summary = m_lastSummary;
    QStringList suggestions = m_lastSuggestions;
    QStringList keywords = m_lastKeywords;
    if (const auto panel = m_panel.lock()) {
        summary = panel->liveFeedbackSummary();
        suggestions = panel->liveSuggestions();
        keywords = panel->liveKeywords();
    }
    return QJsonObject{{"feedbackSummary", summary},
                       {"suggestions", QJsonArray::fromStringList(suggestions)},
                       {"keywords", QJsonArray::fromStringList(keywords)}};
}

void RellumoView::saveSessionFeedbackSnapshot()
{
    m_sessionManager->sendFeedbackSnapshot(feedbackSnapshot());
}

// Callers stop the old timer first: this replaces the handle without invalidating what it pointed
// to. The first tick comes after a full interval.
void RellumoView::scheduleRefreshTimer()
{
    std::weak_ptr<RellumoView> weak = m_self;
    m_contextRefreshTimer = Scheduler::shared().every(refreshInterval, [weak] {
        if (const auto self = weak.lock())
            self->refreshLiveContext();
    });
}

// Covers the repeating timer and the one-off early refresh. Stopping the first alone would let a
// refresh run after the capture has ended or feedback was turned off.
void RellumoView::stopRefreshTimer()
{
    if (m_contextRefreshTimer)
        m_contextRefreshTimer->invalidate();
    m_contextRefreshTimer.reset();
    if (m_firstRefreshTimer)
        m_firstRefreshTimer->invalidate();
    m_firstRefreshTimer.reset();
}

// Turning feedback off stops the refreshes but not the capture: audio is still transcribed and
// logged. Turning it on during a capture restarts the repeating timer, without the early refresh
// that a capture start gives.
void RellumoView::rellumoToggled(bool on)
{
    m_isRellumoEnabled = on;
    // True when the call did not come from the checkbox. The signal is blocked while the box
    // catches up, or its toggled signal would run this method a second time.
    if (m_rellumoToggle->isChecked() != on) {
        const QSignalBlocker block(m_rellumoToggle);
        m_rellumoToggle->setChecked(on);
    }
    if (!on) {
        stopRefreshTimer();
        setStatus(QStringLiteral("Feedback off"), RLTheme::textMuted());
    } else if (m_isCapturing) {
        stopRefreshTimer();
        scheduleRefreshTimer();
        showCapturing();
    } else {
        setStatus(QStringLiteral("Ready to capture"), RLTheme::textMuted());
    }
    persistRellumoPreferences();
}

// MARK: - Delegates

void RellumoView::audioEngineDidSegmentAudio(RellumoAudioEngine *, const QByteArray &segment, RLAudioChannel channel)
{
    // The first system segment since the side started or was lost is the proof that it is heard,
    // so the chat line is added once and not with each segment.
    if (channel == RLAudioChannel::system && !m_systemHeard) {
        m_systemHeard = true;
        m_chatView->addSystemNotice(QStringLiteral("[System audio started]"));
        sideHeardAgain(RLAudioChannel::system);
    }
    // Counted before the call: an unusable service URL is reported from inside transcribe, and its
    // decrement must find this segment already counted.
    ++m_pendingTranscriptions;
    m_transcriber->transcribe(segment, channel);
}

void RellumoView::audioEngineDidStartCapture(RellumoAudioEngine *, RLAudioChannel channel)
{
    // The system side (re)connects whenever its output went quiet or away: the chat hears of it
    // when the other side is heard, once per return from silence. Its start is the return of what
    // kept it away (the sound server, the output): a line that it cannot be heard goes now.
    if (channel == RLAudioChannel::system) {
        m_systemHeard = false;
        sideHeardAgain(RLAudioChannel::system);
        return;
    }
    m_chatView->addSystemNotice(QStringLiteral("[Microphone started]"));
    sideHeardAgain(RLAudioChannel::microphone);
}

void RellumoView::sideHeardAgain(RLAudioChannel channel)
{
    // A status line that still says the side cannot be heard goes back to the running capture.
    if (m_isCapturing && m_audioNotices.has(channel) && statusText() == m_audioNotices.text(channel))
        showCapturing();
    // Cleared after the comparison above, which needs the notice's text to recognise it in the
    // status line. Other news there, such as a transcription error, does not match and is left.
    m_audioNotices.clear(channel);
    m_audioNotices.showIn(m_audioNoticeLabel);
    tellWidgetWhatIsHeard();
}

// Losing one side is not told to the widget; losing both is. Example: the system side goes,
// nothing is sent; the microphone goes too, the message is set; either one returns, an empty
// string takes it back.
void RellumoView::tellWidgetWhatIsHeard()
{
    const auto widget = m_feedbackWidget.lock();
    if (!widget || !m_isCapturing)
        return;
    const bool neither = m_audioNotices.has(RLAudioChannel::system) && m_audioNotices.has(RLAudioChannel::microphone);
    // Only a change is passed on, so repeated notices for a side do not set the same message
    // again.
    if (neither == m_widgetNotHearing)
        return;
    m_widgetNotHearing = neither;
    widget->setNotHearing(neither ? QStringLiteral("Can't hear either side") : QString());
}

void RellumoView::audioEngineDidLoseSystemAudio(RellumoAudioEngine *, const QString &reason)
{
    logRellumo(QStringLiteral("System audio lost: ") + reason);
    // Lets the next system segment announce itself in the chat and withdraw the notice.
    m_systemHeard = false;
    const QString notice = RellumoAudioEngine::cannotHearNotice(reason);
    // The same string goes into the status and the notice: sideHeardAgain compares the two to
    // decide whether the status is out of date.
    setStatus(notice, RLTheme::accentRed());
    // The status line takes passing news; this stays until the other side is heard again.
    m_audioNotices.set(RLAudioChannel::system, notice);
    m_audioNotices.showIn(m_audioNoticeLabel);
    tellWidgetWhatIsHeard();
}

void RellumoView::audioEngineDidLoseMicrophone(RellumoAudioEngine *, const QString &reason)
{
    logRellumo(QStringLiteral("Microphone lost: ") + reason);
    const QString notice = RellumoAudioEngine::microphoneLostNotice(reason);
    m_audioNotices.set(RLAudioChannel::microphone, notice);
    setStatus(notice, RLTheme::accentRed());
    // Stays until the microphone starts again.
    m_audioNotices.showIn(m_audioNoticeLabel);
    tellWidgetWhatIsHeard();
}

void RellumoView::transcriberDidTranscribe(RellumoTranscriber *, const QString &text, RLAudioChannel channel,
                                           const RLTranscriptionMetadata &metadata)
{
    // Held at zero, so that an unexpected result cannot make the count negative and hide a segment
    // that is still outstanding.
    m_pendingTranscriptions = std::max(0, m_pendingTranscriptions - 1);
    const RLChatMessage message{QUuid::createUuid().toString(QUuid::WithoutBraces),
                                Scheduler::shared().now(),
                                text,
                                channel,
                                metadata.displayString(),
                                metadata.speakerNumber,
                                metadata.speakerChanged};
    m_chatView->addMessage(message);
    if (const auto panel = m_panel.lock())
        panel->trackMetadata(channel, metadata.emotion.value_or(QString()), metadata.intent.value_or(QString()));
    // Logged before checkDeferredEnd, which may end the session when this was the last outstanding
    // segment; the other way round its text would come too late.
    m_sessionManager->logTranscript(channel, text, metadata.speakerNumber, metadata.loggingDict());
    m_audioEngine->markTranscriptionComplete(channel);
    checkDeferredEnd();
}

// A failed segment is finished as well: it has to be marked complete and taken off the count, or
// the session would wait out the full time after a stop.
void RellumoView::transcriberDidFail(RellumoTranscriber *, RLAudioChannel channel, const QString &error)
{
    m_audioEngine->markTranscriptionComplete(channel);
    m_pendingTranscriptions = std::max(0, m_pendingTranscriptions - 1);
    checkDeferredEnd();
    // Silence or mere filler is normal in a call and gets no message. The return stands after the
    // bookkeeping, which such segments need too.
    if (error == QLatin1String("empty"))
        return;
    std::fprintf(stdout, "⚠️ Transcription error (%s): %s\n", qPrintable(rawValue(channel)), qPrintable(error));
    // Flushed at once, as stdout may be buffered when it does not go to a terminal.
    std::fflush(stdout);
    // Both values are given to one arg() call, which fills the places in a single pass: a "%1" or
    // "%2" within the error text is left as it is. The error is cut to 60 characters for the
    // status line.
    setStatus(QStringLiteral("ASR error (%1): %2")
                  .arg(channel == RLAudioChannel::system ? QStringLiteral("System") : QStringLiteral("Mic"),
                       error.left(60)),
              RLTheme::accentRed());
}

// The item goes to the session manager first and the panel is then given the manager's whole list,
// so the two cannot drift apart.
void RellumoView::chatViewDidRequestPin(RellumoChatView *, const RLChatMessage &message)
{
    const bool mine = message.channel == RLAudioChannel::microphone;
    m_sessionManager->addPinnedItem(QJsonObject{{"id", message.id},
                                                {"icon", QStringLiteral("📌")},
                                                {"type", mine ? "mic" : "system"},
                                                {"title", mine ? "Pinned (You)" : "Pinned (System)"},
                                                {"detail", message.text}});
    if (const auto panel = m_panel.lock()) {
        QJsonArray items;
        for (const QJsonObject &item : m_sessionManager->pinnedItems())
            items.append(item);
        panel->updatePinnedItems(items);
    }
    setStatus(QStringLiteral("Pinned to context"), RLTheme::accentGreen());
}

void RellumoView::chatViewDidCopyMessage(RellumoChatView *, const RLChatMessage &)
{
    setStatus(QStringLiteral("Copied"), RLTheme::textMuted());
}

// Replaces the chat with a stored session. The rows go straight to the chat view and not through
// transcriberDidTranscribe, so they are not logged a second time and do not touch the count of
// outstanding segments.
void RellumoView::sessionManagerDidLoadTranscripts(RellumoSessionManager *, const QJsonArray &transcripts,
                                                   const QString &)
{
    m_chatView->clearAll();
    m_chatView->addSystemNotice(QStringLiteral("[Loaded previous session]"));
    for (const QJsonValue &value : transcripts) {
        const QJsonObject t = value.toObject();
        const QJsonValue speaker = t.value(QStringLiteral("speakerNumber"));
        // JSON numbers are doubles, so a whole number is recognised by surviving the cast: 2.0
        // gives speaker 2, while 1.5, a string or a missing value falls back to speaker 1.
        const bool integral = speaker.isDouble() && speaker.toDouble() == double(qint64(speaker.toDouble()));
        QStringList meta;
        const QJsonObject metadata = t.value(QStringLiteral("metadata")).toObject();
        for (const char *key : {"gender", "emotion", "intent"}) {
            const QString v = metadata.value(QLatin1String(key)).toString();
            if (!v.isEmpty())
                meta << v;
        }
        // Loaded rows get new ids and the time of loading, not the time they were spoken. A
        // channel other than "microphone" counts as the system side, and no row is marked as a
        // change of speaker.
        m_chatView->addMessage(RLChatMessage{
            QUuid::createUuid().toString(QUuid::WithoutBraces), Scheduler::shared().now(),
            t.value(QStringLiteral("text")).toString(),
            t.value(QStringLiteral("channel")).toString() == QLatin1String("microphone") ? RLAudioChannel::microphone
                                                                                         : RLAudioChannel::system,
            meta.join(QLatin1Char(' ')), integral ? int(speaker.toDouble()) : 1, false});
    }
    setStatus(QStringLiteral("Session loaded (%1 segments)").arg(transcripts.size()), RLTheme::accentGreen());
}

void RellumoView::sessionManagerDidUpdateFiles(RellumoSessionManager *, const QList<RLAttachedFile> &files)
{
    if (!files.isEmpty()) {
        QStringList names;
        for (const RLAttachedFile &f : files)
            names << f.name;
        // The names are filled in last: with chained arg() calls a file name that contains "%1"
        // would otherwise be hit by a later one.
        setStatus(QStringLiteral("📎 %1 file%2: %3")
                      .arg(files.size())
                      .arg(files.size() > 1 ? QStringLiteral("s") : QString())
                      .arg(names.join(QStringLiteral(", "))),
                  RLTheme::accentPurple());
    }
    // Drawn for an empty list too, so that removing the last file empties it on screen; the status
    // is left alone in that case.
    m_sessionFiles->renderSessionFilesList();
}

void RellumoView::sessionManagerDidLoadHistory(RellumoSessionManager *, const QJsonArray &sessions)
{
    // The list is also requested when the tab is built, before a history window can be open; such
    // an answer has nowhere to go and is dropped.
    if (m_sessionHistory->window())
        m_sessionHistory->renderSessionHistory(sessions);
}

void RellumoView::sessionManagerDidFailToLoadHistory(RellumoSessionManager *, const QString &reason)
{
    if (m_sessionHistory->window())
        m_sessionHistory->showLoadFailure(reason);
}

// Use this rather than a fixed text whenever the status returns to the running capture: it keeps
// the warning while the session still waits for the backend. Both texts begin with "🔴
// Capturing...", which sessionManagerDidStartSession relies on.
void RellumoView::showCapturing()
{
    if (const auto &waiting = m_sessionManager->startWaiting()) {
        setStatus(QStringLiteral("🔴 Capturing... Not saved yet: ") + *waiting
                + QStringLiteral(". The session starts when the backend answers."),
            RLTheme::accentOrange());
        return;
    }
    setStatus(QStringLiteral("🔴 Capturing..."), RLTheme::accentGreen());
}

void RellumoView::sessionManagerIsWaitingToStartSession(RellumoSessionManager *, const QString &reason)
{
    // Remembered so that a later start can be announced as the end of the wait; a session that
    // starts without one gets no chat line.
    m_sessionWasWaiting = true;
    m_chatView->addSystemNotice(QStringLiteral("[Session not saved yet: ") + reason
        + QStringLiteral(". It starts when the backend answers]"));
    if (m_isCapturing)
        showCapturing();
}

void RellumoView::sessionManagerDidFailToStartSession(RellumoSessionManager *, const QString &reason)
{
    m_chatView->addSystemNotice(QStringLiteral("[Session not saved: ") + reason + QStringLiteral("]"));
}

void RellumoView::sessionManagerDidDropTranscripts(RellumoSessionManager *, const QString &what)
{
    m_chatView->addSystemNotice(QStringLiteral("[Not all saved: ") + what + QStringLiteral("]"));
}

void RellumoView::sessionManagerDidStartSession(RellumoSessionManager *, const QString &sessionId)
{
    if (m_sessionWasWaiting) {
        m_chatView->addSystemNotice(QStringLiteral("[Session saved: the backend answered]"));
        // The status is refreshed only if it still shows the capture text; other news that has
        // replaced it stays.
        if (m_isCapturing && statusText().startsWith(QStringLiteral("🔴 Capturing...")))
            showCapturing();
    }
    m_sessionWasWaiting = false;
    // Files attached before the id arrived count for this session.
    RellumoSessionFiles::recordLocalPaths(sessionId, m_sessionManager->attachedFiles());
}

// Before the backend has given an id there is nothing to record the paths under;
// sessionManagerDidStartSession does it when the id arrives.
void RellumoView::noteLocalFilesAttached()
{
    if (const auto &id = m_sessionManager->currentSessionId())
        RellumoSessionFiles::recordLocalPaths(*id, m_sessionManager->attachedFiles());
}

void RellumoView::refreshAttachedFilesLabel()
{
    m_attachedFilesLabel->setText(RellumoSessionFiles::attachedFilesText(m_sessionManager->attachedFiles()));
}

// Clears less than newSessionClicked: the attached files, the contact, the m_last fields and the
// behavioural profiles stay. It sends no snapshot of its own, though stopping a running capture
// does.
void RellumoView::clearForRestore()
{
    if (m_isCapturing)
        stopCapture();
    // The old session must be ended before another is restored, so that its deferred end does not
    // strike later.
    finishDeferredEnd();
    m_chatView->clearAll();
    m_transcriber->resetSpeakers();
    m_audioEngine->resetState();
    if (const auto panel = m_panel.lock()) {
        panel->clearLiveFeedback();
        panel->setCapturing(false);
    }
    ++m_conversationGeneration;
    resetLiveContextState();
}

// For display and the next start: unlike applySavedUseCase it neither stores the choice as the
// preference nor tells the session manager.
void RellumoView::showRestoredUseCase(RLRellumoUseCase useCase)
{
    m_rellumoUseCase = useCase;
    m_modeSelectorButton->setText(QStringLiteral("📝 ") + RellumoPromptEditor::displayName(useCase));
}

void RellumoView::restoreContact(const QString &email, const QString &name)
{
    if (const auto panel = m_panel.lock())
        panel->selectContact(email, name);
}

// Without a living panel there is nowhere to show the feedback, and it is dropped; it is not kept
// for a panel set later.
void RellumoView::restoreFeedback(const QJsonObject &feedback)
{
    if (const auto panel = m_panel.lock())
        panel->updateWithLiveContext(feedback);
}

void RellumoView::contextPanelDidSelectContact(const QString &email, const QString &name)
{
    m_sessionManager->updateContact(email, name);
    fetchContactContext(email, name);
}

// Forgets the last request time and the one in flight but, unlike resetLiveContextState, keeps the
// document cache and the transcript hash. The conversation goes on, so its generation does not
// change either.
void RellumoView::contextPanelDidUpdateContextFilters(const QMap<QString, bool> &filters)
{
    m_contextFilters = filters;
    m_lastFeedbackRequestAt.reset();
    m_isFeedbackRequestInFlight = false;
}

void RellumoView::editPromptClicked()
{
    // The mode button is dimmed during a capture, but this check keeps the rule for itself, so it
    // does not hang on the state of the button.
    if (m_isCapturing) {
        AlertRequest alert;
        alert.title = QStringLiteral("Cannot Edit Prompt During Active Session");
        alert.text = QStringLiteral("Please stop the current capture session before editing the prompt.");
        alert.style = AlertRequest::Style::warning;
        Alerts::shared().runModal(alert);
        return;
    }
    showPromptEditor();
}

RellumoPromptEditor *RellumoView::lastPromptEditor() const
{
    return m_lastPromptEditor;
}

// Makes a new editor on each call and does not close an earlier one; m_lastPromptEditor follows
// the latest.
RellumoPromptEditor *RellumoView::showPromptEditor()
{
    auto *editor = new RellumoPromptEditor(this);
    m_lastPromptEditor = editor;
    editor->show();
    editor->raise();
    editor->activateWindow();
    return editor;
}

// The full form of a mode change: the field, the session manager, the stored preference and the
// button all take the new value. The session manager is told at once, without waiting for the next
// capture.
void RellumoView::applySavedUseCase(RLRellumoUseCase useCase)
{
    m_rellumoUseCase = useCase;
    m_sessionManager->setUseCase(useCase);
    persistRellumoPreferences();
    const QString name = RellumoPromptEditor::displayName(useCase);
    m_modeSelectorButton->setText(QStringLiteral("📝 ") + name);
    setStatus(QStringLiteral("Mode: ") + name, RLTheme::textMuted());
}
void RellumoView::openSessionFiles()
{
    m_sessionFiles->openSessionFiles();
}

void RellumoView::showSessionHistory()
{
    m_sessionHistory->showSessionHistory();
}
