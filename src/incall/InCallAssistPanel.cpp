/*
 * Shows a small always-on-top card during a call and fills it from service replies, transcript
 * lines, audio notices and mood profiles. show() resets the content, registers a forwarding
 * delegate with the service and slides the card in; dismissPanel() unregisters it and fades the
 * card out. Methods that change the content end in resizeToFit(), which measures the stacked rows,
 * sets the window height and lets keepOnScreen() lift the card if it grew too low. m_isActive
 * gates incoming content, while m_generation and the three timers keep a late callback from acting
 * on a newer showing.
 */
#include "incall/InCallAssistPanel.h"

#include "core/Logger.h"
#include "design/DesignColors.h"
#include "design/DesignTypography.h"
#include "design/ElidingLabel.h"
#include "design/RoundedMask.h"
#include "incall/BehavioralProfileManager.h"
#include "incall/FloatingPanelParts.h"
#include "incall/LiveFeedbackWindow.h"
#include "incall/RellumoService.h"
#include "platform/WindowSystem.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QScreen>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>
#include <QJsonObject>
#include <QPointer>

namespace {
// Hands the service's replies to the panel while it lives.
class PanelForwarder : public RellumoServiceDelegate {
public:
    // The QPointer turns null when the panel is destroyed, so a reply that arrives afterwards is
    // dropped instead of reaching a dead widget.
    explicit PanelForwarder(InCallAssistPanel *panel) : m_panel(panel) {}
    void rellumoServiceDidReceiveFeedback(RellumoService *service, const QJsonObject &reply) override
    {
        // The JSON object becomes a QVariantMap here, so its strings arrive as QString and its
        // arrays as QVariantList, which the panel's type checks rely on.
        if (m_panel && service)
            m_panel->rellumoServiceDidReceiveFeedback(*service, reply.toVariantMap());
    }
    void rellumoServiceDidEncounterError(RellumoService *service, const QString &error) override
    {
        if (m_panel && service)
            m_panel->rellumoServiceDidEncounterError(*service, error);
    }

private:
    QPointer<InCallAssistPanel> m_panel;
};
} // namespace



using namespace FloatingPanelParts;

namespace {
constexpr qreal kCornerRadius = 14;
// One entry of the memory sources menu: key indexes the service's contextFilters, title is the
// UTF-8 text shown to the user.
struct MemorySource {
    const char *key;
    const char *title;
};
const MemorySource memorySources[] = {
    {"memories", "🧠 Standard Memories"}, {"docs", "📄 Documents"}, {"notes", "📝 Notes"},
    {"voice-history", "🎙 Voice History"}, {"emails", "📧 Emails"},
};

QToolButton *headerButton(const QString &text, const QFont &font, const QString &color)
{
    auto *b = new QToolButton;
    b->setText(text);
    b->setAutoRaise(true);
    // Without this a click would try to move keyboard focus to the button, and the panel is meant
    // to leave focus where it is.
    b->setFocusPolicy(Qt::NoFocus);
    b->setFont(font);
    b->setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 0; color: %1; }").arg(color));
    return b;
}
}

InCallAssistPanel &InCallAssistPanel::shared()
{
    // A QPointer notices when the panel has been deleted, so the next call builds a new one rather
    // than returning a dangling reference.
    static QPointer<InCallAssistPanel> instance;
    if (!instance)
        instance = new InCallAssistPanel(RellumoService::shared(), BehavioralProfileManager::shared(),
                                         LiveFeedbackWindow::shared());
    return *instance;
}

InCallAssistPanel::InCallAssistPanel(RellumoService &service, BehavioralProfileManager &profiles,
                                     LiveFeedbackWindow &feedbackWindow)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus),
      m_service(service), m_profiles(profiles), m_feedbackWindow(feedbackWindow)
{
    // Only created here; the service learns of it in show(). The panel holds the owning pointer,
    // while the service's side has to be locked before use.
    m_serviceDelegate = std::make_shared<PanelForwarder>(this);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setWindowTitle(QStringLiteral("In-Call Assist"));
    resize(panelWidth, panelMinHeight);
    // The card's rounded corners, also where no compositor blends the translucent ones.
    RoundedMask::apply(this, kCornerRadius);
    // Must come before move(): setupUI() ends in resizeToFit(), and restingOrigin() computes the
    // position from the final height.
    setupUI();
    move(restingOrigin());
}

InCallAssistPanel::~InCallAssistPanel()
{
    // Each handle is empty until its timer is first started, and dismissPanel() empties two of
    // them again, hence the null check.
    for (const Timer &t : {m_timestampTimer, m_reshow, m_fadeDone})
        if (t)
            t->invalidate();
    // Unregisters only its own delegate; if another one has been registered since, that one stays
    // in place.
    if (m_service.floatingDelegate.lock() == m_serviceDelegate)
        m_service.floatingDelegate.reset();
}

void InCallAssistPanel::setupUI()
{
    m_headerBar = new QWidget(this);
    // Fixed geometry: 12 in from both sides makes the bar 340 - 24 = 316 wide, and it ends at y =
    // 28. resizeToFit() counts on these numbers when it places the stack below.
    m_headerBar->setGeometry(12, 8, panelWidth - 24, 20);
    auto *bar = new QHBoxLayout(m_headerBar);
    bar->setContentsMargins(0, 0, 0, 0);
    bar->setSpacing(0);
    bar->addWidget(plainLabel(QStringLiteral("⚡"), DesignTypography::systemFont(12), Qt::black));
    bar->addSpacing(4);
    m_titleLabel = new ElidingLabel;
    m_titleLabel->setFont(DesignTypography::systemFont(11, QFont::Bold));
    QPalette titleColour = m_titleLabel->palette();
    titleColour.setColor(QPalette::WindowText, QColor::fromRgbF(0.12f, 0.56f, 1.0f));
    m_titleLabel->setPalette(titleColour);
    // The title takes the header's free width up to its whole text; the timestamp follows it.
    bar->addWidget(m_titleLabel, 1000);
    setTitle(QStringLiteral("In-Call Assist"));
    bar->addSpacing(6);
    m_timestampLabel = plainLabel(QString(), DesignTypography::monospacedSystemFont(9, QFont::Medium), systemGreen());
    bar->addWidget(m_timestampLabel);
    // Takes the width the title cannot use once it reaches its maximum, which pushes the two
    // buttons to the right edge.
    bar->addStretch(1);
    m_contextButton = headerButton(QStringLiteral("🔧"), DesignTypography::systemFont(12), QStringLiteral("black"));
    m_contextButton->setToolTip(QStringLiteral("Select memory sources"));
    // Both header buttons show a symbol only: they are read by what they do.
    m_contextButton->setAccessibleName(QStringLiteral("Select memory sources"));
    connect(m_contextButton, &QToolButton::clicked, this, [this] { showContextMenu(); });
    bar->addWidget(m_contextButton);
    bar->addSpacing(4);
    m_closeButton = headerButton(QStringLiteral("✕"), DesignTypography::systemFont(11, QFont::Medium),
                                 QStringLiteral("rgba(60, 60, 67, 0.3)"));
    m_closeButton->setAccessibleName(QStringLiteral("Close In-Call Assist"));
    m_closeButton->setToolTip(QStringLiteral("Close"));
    connect(m_closeButton, &QToolButton::clicked, this, [this] { dismissPanel(); });
    bar->addWidget(m_closeButton);

    // Sits in no layout of the panel, so its position and size come solely from resizeToFit().
    m_feedbackStack = new QWidget(this);
    m_feedbackLayout = new QVBoxLayout(m_feedbackStack);
    m_feedbackLayout->setContentsMargins(0, 0, 0, 0);
    m_feedbackLayout->setSpacing(6);
    m_moodBadgeLabel = plainLabel(QString(), DesignTypography::systemFont(10, QFont::Medium), secondaryLabel());
    // Hidden widgets take no room in the layout, so rows without content start hidden and cost no
    // height.
    m_moodBadgeLabel->hide();
    m_audioNoticeLabel = plainLabel(QString(), DesignTypography::systemFont(10, QFont::DemiBold), RLTheme::accentRed());
    m_audioNoticeLabel->setWordWrap(true);
    m_audioNoticeLabel->hide();
    m_thinkingLabel = plainLabel(QStringLiteral("◐ Listening to your call…"),
                                 DesignTypography::monospacedSystemFont(10, QFont::Medium), systemGreen());
    m_summaryLabel = plainLabel(QString(), DesignTypography::systemFont(11, QFont::Medium), labelColor());
    m_summaryLabel->setWordWrap(true);
    limitLines(m_summaryLabel, 3);
    m_summaryLabel->hide();
    m_transcriptSnippetLabel = plainLabel(QString(), DesignTypography::monospacedSystemFont(9), tertiaryLabel());
    m_transcriptSnippetLabel->setWordWrap(true);
    limitLines(m_transcriptSnippetLabel, 3);
    m_transcriptSnippetLabel->hide();
    // Suggestions and memories each get a container of their own, so clearRows() can empty one
    // without touching the fixed labels around it.
    auto *suggestions = new QWidget;
    m_suggestionsLayout = new QVBoxLayout(suggestions);
    m_suggestionsLayout->setContentsMargins(0, 0, 0, 0);
    m_suggestionsLayout->setSpacing(4);
    m_memoriesHeader = plainLabel(QStringLiteral("Relevant Memories"), DesignTypography::systemFont(9, QFont::DemiBold),
                                  tertiaryLabel());
    m_memoriesHeader->hide();
    auto *memories = new QWidget;
    m_memoriesLayout = new QVBoxLayout(memories);
    m_memoriesLayout->setContentsMargins(0, 0, 0, 0);
    m_memoriesLayout->setSpacing(3);
    // This order is the order on screen, from top to bottom. The casts give the braced list a
    // single element type, which the range-for needs to deduce it.
    for (QWidget *w : {static_cast<QWidget *>(m_audioNoticeLabel), static_cast<QWidget *>(m_moodBadgeLabel),
                       static_cast<QWidget *>(m_thinkingLabel),
                       static_cast<QWidget *>(m_summaryLabel), static_cast<QWidget *>(m_transcriptSnippetLabel),
                       suggestions, static_cast<QWidget *>(m_memoriesHeader), memories})
        m_feedbackLayout->addWidget(w);
    buildContextMenu();
    resizeToFit();
}

void InCallAssistPanel::buildContextMenu()
{
    m_contextMenu = new QMenu(QStringLiteral("Memory Sources"), this);
    for (const MemorySource &source : memorySources) {
        QAction *item = m_contextMenu->addAction(QString::fromUtf8(source.title));
        item->setCheckable(true);
        item->setData(QString::fromLatin1(source.key));
        item->setChecked(m_service.contextFilters.value(QString::fromLatin1(source.key), false));
        // Connected to triggered rather than toggled: setChecked() emits only toggled, so setting
        // a tick from code does not flip the filter again.
        connect(item, &QAction::triggered, this, [this, item] { toggleContextSource(item); });
    }
}

void InCallAssistPanel::showContextMenu()
{
    // The filters belong to the service and may have changed since the menu was built, so the
    // ticks are read afresh at each opening. A key that is not in the map counts as off.
    for (QAction *item : m_contextMenu->actions())
        item->setChecked(m_service.contextFilters.value(item->data().toString(), false));
    m_contextMenu->popup(m_contextButton->mapToGlobal(QPoint(0, m_contextButton->height() + 5)));
}

void InCallAssistPanel::toggleContextSource(QAction *item)
{
    const QString key = item->data().toString();
    if (key.isEmpty())
        return;
    // The new state comes from the stored filter, not from the tick, which Qt has already flipped
    // by the time triggered arrives. The tick is then set to match what was stored.
    const bool on = !m_service.contextFilters.value(key, false);
    m_service.contextFilters.insert(key, on);
    item->setChecked(on);
}

QPoint InCallAssistPanel::restingOrigin() const
{
    QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return pos();
    const QRect area = screen->availableGeometry();
    // Uses x + width because QRect::right() is one less. With an available area of 1920 x 1040 at
    // the origin and a height of 60, the result is x = 1920 - 340 - 16 = 1564 and y = 1040 - 60 -
    // 16 = 964.
    return {area.x() + area.width() - panelWidth - 16, area.y() + area.height() - height() - 16};
}

void InCallAssistPanel::show(const QString &callerName)
{
    // A panel already on screen is dismissed first and shown again afterwards, so the new call
    // gets the full entrance and none of the old content.
    if (m_isActive) {
        dismissPanel();
        QPointer<InCallAssistPanel> self(this);
        if (m_reshow)
            m_reshow->invalidate();
        // Scheduled after dismissPanel(), which cancels any pending showing and would cancel this
        // one too. The 0.3 s outlasts the 0.25 s fade-out, so the panel is hidden before it
        // returns.
        m_reshow = Scheduler::shared().after(0.3, [self, callerName] {
            if (self)
                self->show(callerName);
        });
        return;
    }
    // Marks a new showing; the end-of-fade callback of an earlier dismissal compares against this
    // number and backs off.
    ++m_generation;
    m_isActive = true;
    m_callerName = callerName;
    m_recentTranscriptLines.clear();
    m_transcriptSnippetLabel->clear();
    m_transcriptSnippetLabel->hide();
    m_moodBadgeLabel->clear();
    m_moodBadgeLabel->hide();
    m_audioNotices.clearAll();
    m_audioNotices.showIn(m_audioNoticeLabel);
    // Needed after clearing the notices, because the wording depends on them. m_capturing is
    // deliberately left as it was.
    refreshThinkingLabel();
    setTitle(callerName.isEmpty() ? QStringLiteral("In-Call Assist") : QStringLiteral("⚡ ") + callerName);
    m_thinkingLabel->show();
    m_summaryLabel->hide();
    clearRows(m_suggestionsLayout);
    clearRows(m_memoriesLayout);
    m_timestampLabel->clear();
    // From here on the service's replies reach this panel, replacing whichever delegate was
    // registered before.
    m_service.floatingDelegate = m_serviceDelegate;

    // A fade-out still running from a dismissal must not hide this showing.
    if (m_fade)
        m_fade->stop();
    if (m_fadeDone)
        m_fadeDone->invalidate();
    // Has to precede restingOrigin(), since the resting y depends on the height the cleared
    // content needs.
    resizeToFit();
    const QPoint origin = restingOrigin();
    // Placed 30 below the resting point and fully transparent before it becomes visible, so the
    // first frame matches the start of the animation and nothing flashes.
    move(origin + QPoint(0, 30));
    setWindowOpacity(0.0);
    QWidget::show();
    raise();
    WindowSystem::showOnAllDesktopsWhenExposed(this);
    auto *slide = new QPropertyAnimation(this, "pos", this);
    slide->setDuration(350);
    slide->setEasingCurve(QEasingCurve::OutCubic);
    slide->setStartValue(origin + QPoint(0, 30));
    slide->setEndValue(origin);
    auto *fade = new QPropertyAnimation(this, "windowOpacity", this);
    fade->setDuration(350);
    fade->setEasingCurve(QEasingCurve::OutCubic);
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    // Both are QPointers and the animations delete themselves when stopped, so the members turn
    // null once the entrance is over. keepOnScreen() uses m_slide to tell whether the panel is
    // still moving.
    m_slide = slide;
    m_fade = fade;
    slide->start(QAbstractAnimation::DeleteWhenStopped);
    fade->start(QAbstractAnimation::DeleteWhenStopped);
    startTimestampTimer();
    log(QStringLiteral("Panel shown for call with ") + callerName);
}

// Can be called at any time: on an inactive panel it merely cancels a pending showing. Otherwise
// it cuts the panel off from the service and the timer first, then fades it out over 250 ms.
void InCallAssistPanel::dismissPanel()
{
    // A showing still to come (the panel was asked again while shown) belongs to what is dismissed.
    if (m_reshow)
        m_reshow->invalidate();
    m_reshow.reset();
    if (!m_isActive)
        return;
    m_isActive = false;
    if (m_timestampTimer)
        m_timestampTimer->invalidate();
    m_timestampTimer.reset();
    // Leaves the registration alone if another delegate has taken over in the meantime.
    if (m_service.floatingDelegate.lock() == m_serviceDelegate)
        m_service.floatingDelegate.reset();
    m_recentTranscriptLines.clear();
    // With no update time, refreshTimestamp() does nothing in the next showing until its first
    // usable reply arrives.
    m_lastUpdateTime.reset();

    // Stops the entrance if it is still running; otherwise two animations would write the same
    // position and opacity.
    if (m_slide)
        m_slide->stop();
    if (m_fade)
        m_fade->stop();
    const QPoint from = pos();
    auto *group = new QParallelAnimationGroup(this);
    auto *fade = new QPropertyAnimation(this, "windowOpacity", group);
    fade->setDuration(250);
    fade->setEasingCurve(QEasingCurve::InCubic);
    // Starts from the current opacity and position, so a dismissal halfway through the entrance
    // goes on from there, for instance from 0.4 to 0, without a jump.
    fade->setStartValue(windowOpacity());
    fade->setEndValue(0.0);
    auto *slide = new QPropertyAnimation(this, "pos", group);
    slide->setDuration(250);
    slide->setEasingCurve(QEasingCurve::InCubic);
    slide->setStartValue(from);
    slide->setEndValue(from + QPoint(0, 20));
    group->addAnimation(fade);
    group->addAnimation(slide);
    m_fade = fade;
    m_slide = slide;
    group->start(QAbstractAnimation::DeleteWhenStopped);

    // Captured by value so the callback knows which showing it belongs to: if this one is 5 and
    // show() has since made it 6, the callback leaves the window alone.
    const quint64 generation = m_generation;
    QPointer<InCallAssistPanel> self(this);
    if (m_fadeDone)
        m_fadeDone->invalidate();
    m_fadeDone = Scheduler::shared().after(0.25, [self, generation] {
        if (!self || self->m_generation != generation)
            return;
        self->hide();
        // Restored once hidden, so the window is not left transparent for a showing that does not
        // set the opacity itself.
        self->setWindowOpacity(1.0);
    });
    log(QStringLiteral("Panel dismissed"));
}

void InCallAssistPanel::addTranscriptLine(const QString &label, const QString &text)
{
    if (!m_isActive)
        return;
    // Up to 60 characters stay whole; from 61 on, the first 57 and "…" remain. The label in
    // brackets is not counted.
    m_recentTranscriptLines.append(QStringLiteral("[") + label + QStringLiteral("] ") + cut(text, 61, 57));
    // Drops the oldest first: with a limit of three, a fourth line pushes out the first.
    while (m_recentTranscriptLines.size() > maxSnippetLines)
        m_recentTranscriptLines.removeFirst();
    // Three lines at most; what they cannot hold is cut with "…" and read whole in the tooltip.
    const QString lines = m_recentTranscriptLines.join(QLatin1Char('\n'));
    // The width is that of the stack, 340 - 28 = 312. A long entry may wrap, so three stored
    // entries can need more than three rows on screen.
    const QString shown = ElidingLabel::elidedLines(lines, m_transcriptSnippetLabel->font(), panelWidth - 28, 3);
    m_transcriptSnippetLabel->setText(shown);
    m_transcriptSnippetLabel->setToolTip(shown == lines ? QString() : lines);
    m_transcriptSnippetLabel->show();
    resizeToFit();
}

void InCallAssistPanel::showAudioNotice(RLAudioChannel channel, const QString &text)
{
    if (!m_isActive)
        return;
    // Stored per channel, so a second notice for the same side does not add another line. The
    // waiting line depends on both sides and is worked out again.
    m_audioNotices.set(channel, text);
    m_audioNotices.showIn(m_audioNoticeLabel);
    refreshThinkingLabel();
    resizeToFit();
}

void InCallAssistPanel::clearAudioNotice(RLAudioChannel channel)
{
    // Checks for a notice instead of m_isActive: notices outlive a dismissal until the next
    // show(), and clearing one that is not there would just cost a new layout.
    if (!m_audioNotices.has(channel))
        return;
    m_audioNotices.clear(channel);
    m_audioNotices.showIn(m_audioNoticeLabel);
    refreshThinkingLabel();
    resizeToFit();
}

void InCallAssistPanel::setCapturing(bool capturing)
{
    // Kept even while the panel is inactive, so capture may start before show(), which then picks
    // the value up. Only the resizing waits for an active panel.
    m_capturing = capturing;
    refreshThinkingLabel();
    if (m_isActive)
        resizeToFit();
}

// Sets text and colour but not visibility, so it cannot bring the line back after a reply has
// hidden it; show() does that.
void InCallAssistPanel::refreshThinkingLabel()
{
    QString why;
    // Missing capture outranks the notices. With capture on, a notice for one side alone still
    // counts as listening; it takes both to say otherwise.
    if (!m_capturing)
        why = QStringLiteral("Not listening: no live transcript of this call");
    else if (m_audioNotices.has(RLAudioChannel::system) && m_audioNotices.has(RLAudioChannel::microphone))
        why = QStringLiteral("Can't hear either side");
    m_thinkingLabel->setText(why.isEmpty() ? QStringLiteral("◐ Listening to your call…") : QStringLiteral("○ ") + why);
    setTextColor(m_thinkingLabel, why.isEmpty() ? systemGreen() : systemOrange());
}

void InCallAssistPanel::refreshBehavioralProfile()
{
    if (!m_isActive)
        return;
    // Both profiles are read at the moment of the call, so the badge stays as it is until someone
    // calls this again.
    const BehavioralProfile user = m_profiles.userProfile();
    const BehavioralProfile other = m_profiles.systemProfile();
    m_moodBadgeLabel->setText(QStringLiteral("You: ") + info(user.dominantEmotion()).emoji + QStringLiteral(" ")
                              + user.moodTag() + QStringLiteral("  •  Other: ") + info(other.dominantEmotion()).emoji
                              + QStringLiteral(" ") + other.moodTag());
    m_moodBadgeLabel->show();
    resizeToFit();
}

// Turns a reply into rows. Values of an unexpected type are treated as absent, and a reply with
// neither summary nor suggestions changes nothing, even if it carries memories. A usable one
// replaces the previous summary and suggestions, restarts the age display and is passed on to the
// feedback window.
void InCallAssistPanel::rellumoServiceDidReceiveFeedback(RellumoService &, const QVariantMap &feedback)
{
    if (!m_isActive)
        return;
    const QVariant summaryValue = feedback.value(QStringLiteral("feedbackSummary"));
    const QString summary = summaryValue.typeId() == QMetaType::QString ? summaryValue.toString() : QString();
    QStringList suggestions;
    const QVariant suggestionsValue = feedback.value(QStringLiteral("suggestions"));
    // Both list types are accepted: a QStringList from a map built in code, a QVariantList from
    // converted JSON, where entries that are not strings are skipped.
    if (suggestionsValue.typeId() == QMetaType::QStringList) {
        suggestions = suggestionsValue.toStringList();
    } else if (suggestionsValue.typeId() == QMetaType::QVariantList) {
        for (const QVariant &v : suggestionsValue.toList())
            if (v.typeId() == QMetaType::QString)
                suggestions << v.toString();
    }
    if (summary.isEmpty() && suggestions.isEmpty())
        return;
    // The backend's key for memories is not settled: "memories", else "memoryItems".
    const QString memoriesKey = feedback.contains(QStringLiteral("memories")) ? QStringLiteral("memories")
                                                                              : QStringLiteral("memoryItems");
    // toList() gives an empty list when the key is missing or holds something other than a list.
    const QVariantList memories = feedback.value(memoriesKey).toList();

    m_lastUpdateTime = Scheduler::shared().now();
    m_timestampLabel->setText(timestampText(0));
    // The waiting line has served its purpose after the first usable reply and stays hidden until
    // the next show().
    m_thinkingLabel->hide();
    if (!summary.isEmpty()) {
        // A summary of 140 characters stays whole; one of 141 keeps its first 137 and "…".
        m_summaryLabel->setText(cut(summary, 141, 137));
        m_summaryLabel->show();
    } else {
        m_summaryLabel->hide();
    }
    clearRows(m_suggestionsLayout);
    // At most four rows, the first one emphasised. Texts of 81 characters or more keep their first
    // 77 and "…".
    for (int i = 0; i < std::min<qsizetype>(4, suggestions.size()); ++i)
        m_suggestionsLayout->addWidget(suggestionRow(cut(suggestions[i], 81, 77), i == 0));
    // Shown now, not when the layout next runs, so that resizeToFit counts them.
    for (int i = 0; i < m_suggestionsLayout->count(); ++i)
        m_suggestionsLayout->itemAt(i)->widget()->show();
    clearRows(m_memoriesLayout);
    if (!memories.isEmpty()) {
        m_memoriesHeader->show();
        for (int i = 0; i < std::min<qsizetype>(3, memories.size()); ++i) {
            // An entry that is not a map yields an empty one, so the fallbacks below apply: the
            // bulb as icon and an empty title.
            const QVariantMap memory = memories[i].toMap();
            auto text = [&](const char *key, const QString &fallback) {
                const QVariant v = memory.value(QString::fromLatin1(key));
                return v.typeId() == QMetaType::QString ? v.toString() : fallback;
            };
            auto *row = new ElidingLabel(text("icon", QStringLiteral("💡")) + QStringLiteral(" ") + text("title", QString()));
            row->setFont(DesignTypography::systemFont(10));
            QPalette pal = row->palette();
            pal.setColor(QPalette::WindowText, secondaryLabel());
            row->setPalette(pal);
            // Tooltips detect rich text by themselves; escaping keeps tags inside the detail from
            // being rendered as markup.
            row->setToolTip(text("detail", QString()).toHtmlEscaped());
            m_memoriesLayout->addWidget(row);
            row->show();
        }
    }
    // Gets the uncut summary and every suggestion, not the shortened texts and four rows shown
    // here.
    m_feedbackWindow.update(summary, suggestions);
    resizeToFit();
}

// An error leaves the panel as it is: the last reply stays visible and its age keeps counting.
void InCallAssistPanel::rellumoServiceDidEncounterError(RellumoService &, const QString &) {}

// Reads the texts back from the rows, so it returns what is displayed: at most four entries, long
// ones already cut.
QStringList InCallAssistPanel::suggestionTexts() const
{
    QStringList out;
    for (int i = 0; i < m_suggestionsLayout->count(); ++i)
        if (QWidget *row = m_suggestionsLayout->itemAt(i)->widget())
            if (auto *label = row->findChild<QLabel *>())
                out << label->text();
    return out;
}

QStringList InCallAssistPanel::memoryTexts() const
{
    QStringList out;
    for (int i = 0; i < m_memoriesLayout->count(); ++i)
        if (auto *label = qobject_cast<ElidingLabel *>(m_memoriesLayout->itemAt(i)->widget()))
            out << label->text();
    return out;
}

void InCallAssistPanel::clearRows(QVBoxLayout *layout)
{
    // takeAt() hands over the layout item but not its widget's removal, so both are deleted. The
    // widget goes first because it is reached through the item, and at once so that the next
    // measurement no longer counts it.
    while (QLayoutItem *item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
}

void InCallAssistPanel::setTitle(const QString &title)
{
    m_titleLabel->setText(title);
    // Caps the label at its own text width plus 2 of slack. Without the cap its large stretch
    // factor would take the free space and push the timestamp away from the title.
    m_titleLabel->setMaximumWidth(m_titleLabel->fontMetrics().horizontalAdvance(title) + 2);
}

void InCallAssistPanel::resizeToFit()
{
    const int stackWidth = panelWidth - 28;
    // Rows just added or removed change what the stacks ask for.
    m_suggestionsLayout->parentWidget()->updateGeometry();
    m_memoriesLayout->parentWidget()->updateGeometry();
    // Applies the pending changes now, so the height below is measured from the current rows
    // rather than from an earlier pass.
    m_feedbackLayout->activate();
    // Wrapping labels need more height at a narrower width, so the height is asked for at the real
    // 312, not taken from the general size hint.
    const int fit = m_feedbackLayout->hasHeightForWidth() ? m_feedbackLayout->totalHeightForWidth(stackWidth)
                                                          : m_feedbackLayout->totalSizeHint().height();
    // The stack starts at 34, under the header (8 + 20) and a gap of 6. The window adds 44 to its
    // height, which leaves 10 below: a fit of 100 gives 144, and a fit of 16 or less gives the
    // minimum of 60.
    m_feedbackStack->setGeometry(14, 8 + 20 + 6, stackWidth, fit);
    // The top edge stays where it is, unless the panel would run past the screen's bottom.
    setFixedSize(panelWidth, std::max(panelMinHeight, fit + 28 + 16));
    keepOnScreen();
    repaint();
}

void InCallAssistPanel::keepOnScreen()
{
    QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    // As low as the resting place, never above the screen's top.
    const int lowest = restingOrigin().y();
    // Only ever lifts a panel that sits too low. With a 1040 high area, growing from 60 to 160
    // moves the lowest y from 964 to 864; shrinking again does not push the panel back down.
    const auto lifted = [&](QPoint p) { return QPoint(p.x(), std::max(area.y(), std::min(p.y(), lowest))); };
    // During the entrance the target is changed instead of the position, because the animation
    // would overwrite a direct move at its next step.
    if (m_isActive && m_slide && m_slide->state() == QAbstractAnimation::Running)
        m_slide->setEndValue(lifted(m_slide->endValue().toPoint()));
    else
        move(lifted(pos()));
}

void InCallAssistPanel::startTimestampTimer()
{
    // Ends the previous repeating timer, so there is one refresh running per panel.
    if (m_timestampTimer)
        m_timestampTimer->invalidate();
    QPointer<InCallAssistPanel> self(this);
    m_timestampTimer = Scheduler::shared().every(5.0, [self] {
        if (self)
            self->refreshTimestamp();
    });
}

void InCallAssistPanel::refreshTimestamp()
{
    if (!m_lastUpdateTime)
        return;
    // The text is worked out from the stored time at each tick instead of being counted up, so a
    // delayed tick adds no error. After 12 seconds it reads "● 12s".
    m_timestampLabel->setText(timestampText(m_lastUpdateTime->secsTo(Scheduler::shared().now())));
}

void InCallAssistPanel::log(const QString &message)
{
    Logger::shared().log(QStringLiteral("InCallAssist"), LogLevel::info, message);
}

void InCallAssistPanel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath card;
    // The half-pixel inset keeps the thin outline inside the widget, where its outer edge is not
    // clipped.
    card.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kCornerRadius, kCornerRadius);
    p.fillPath(card, QColor(255, 255, 255, 247));
    p.strokePath(card, QPen(QColor(128, 128, 128, 38), 0.5));
}

void InCallAssistPanel::mousePressEvent(QMouseEvent *event)
{
    // Lets the window system carry out the drag from any spot that no child widget handles. The
    // handle is null until the native window exists.
    if (event->button() == Qt::LeftButton && windowHandle())
        windowHandle()->startSystemMove();
}

bool InCallAssistPanel::receivesServiceFeedback() const
{
    // The first check matters because an expired registration locks to null, which would compare
    // equal to an empty delegate.
    return m_serviceDelegate && m_service.floatingDelegate.lock() == m_serviceDelegate;
}
