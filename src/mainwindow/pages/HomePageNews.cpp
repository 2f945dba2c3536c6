/*
 * Shows the headlines in the page's panel slot: from the cache when it holds some, otherwise
 * behind a placeholder while timed checks look at the cache again. A wait is identified by the
 * slot's generation as read once the placeholder is up, and m_newsWaitGeneration is set while one
 * is running. It ends when a check finds headlines, when the checks run out, or when the refresh
 * reports failure. The last two can put up a notice whose row starts over through showLatestNews.
 */
#include "mainwindow/pages/HomePage.h"

#include "core/Dispatch.h"
#include "design/AnimationContext.h"
#include "design/DesignColors.h"
#include "design/Geometry.h"
#include "design/Layer.h"
#include "mainwindow/PageContext.h"
#include "mainwindow/home/DynamicPanelSlot.h"
#include "mainwindow/home/NewsItem.h"
#include "mainwindow/home/PanelFade.h"
#include "platform/TriggerKey.h"
#include "voice/AudioPlayerService.h"

namespace {

constexpr int kNewsPanelMaxHeight = 480;
constexpr int kPlaceholderMaxHeight = 4336;
// With 15 checks spaced 2 apart, a wait gives up after 30 of the scheduler's time units.
constexpr int kNewsChecks = 15;
constexpr double kNewsCheckInterval = 2;
constexpr double kPlaceholderFadeIn = 0.2;

} // namespace

void HomePage::showLatestNews()
{
    if (cachedNewsPanelItems.isEmpty()) {
        context().updateStatus(QStringLiteral("📰 Fetching latest news..."), DesignColors::blue());
        // The placeholder goes up before the generation is read for the chain; a value read
        // earlier would not stand for this panel.
        showNewsShimmerPanel();
        refreshNewsCache();
        // The chain answers into the panel slot only while its placeholder is the last panel shown.
        pollForNewsCache(kNewsChecks, panelSlot().generation);
        return;
    }
    showAppleNewsPanel(cachedNewsPanelItems);
    // Counts the whole cache, while the panel shows at most NewsItem::maxRows of it.
    context().updateStatus(QStringLiteral("📰 %1 headlines").arg(cachedNewsPanelItems.size()), DesignColors::primary());
    if (!cachedNewsAudioData)
        return;
    context().updateStatus(QStringLiteral("🔊 Speaking news..."), DesignColors::primary());
    QPointer<HomePage> weak(this);
    AudioPlayerService::shared().play(*cachedNewsAudioData, [weak] {
        Dispatch::main([weak] {
            if (weak)
                weak->context().updateStatus("Ready — hold " + TriggerKey::name() + " to speak", DesignColors::primary());
        });
    });
}

void HomePage::pollForNewsCache(int attemptsRemaining, quint64 panelGeneration)
{
    const bool panelIsOurs = panelSlot().generation == panelGeneration;
    // Reached by counting down: the call with 15 schedules a check, an empty cache leads to a call
    // with 14, and the call with 0 ends here without scheduling another. The status changes even
    // when another panel is up, but the notice does not replace that panel.
    if (attemptsRemaining < 1) {
        m_newsWaitGeneration.reset();
        context().updateStatus(QStringLiteral("⚠️ News unavailable — try again later"), DesignColors::textMuted());
        if (panelIsOurs)
            showNewsUnavailablePanel({});
        return;
    }
    m_newsWaitGeneration = panelGeneration;
    // One wait at a time: a newer chain replaces one still pending.
    if (m_newsWaitCheck)
        m_newsWaitCheck->invalidate();
    QPointer<HomePage> weak(this);
    // Runs after the invalidation above so that the replaced check is dropped as well; otherwise
    // the list would keep an entry for each check already done.
    m_delayedRuns.removeIf([](const Timer &t) { return !t || !t->isValid(); });
    m_newsWaitCheck = Scheduler::shared().after(kNewsCheckInterval, [weak, attemptsRemaining, panelGeneration] {
        if (!weak)
            return;
        if (weak->cachedNewsPanelItems.isEmpty()) {
            weak->pollForNewsCache(attemptsRemaining - 1, panelGeneration);
            return;
        }
        // Cleared before anything is shown, so a failure reported later finds no wait to end.
        weak->m_newsWaitGeneration.reset();
        if (weak->panelSlot().generation == panelGeneration)
            weak->showLatestNews();
        // Otherwise the user has opened another panel since: the news waits in the cache.
    });
    m_delayedRuns << m_newsWaitCheck;
}

void HomePage::newsRefreshFailed(const QString &reason)
{
    // Only a wait for headlines ends here; a refresh nobody waits for fails quietly.
    if (!m_newsWaitGeneration)
        return;
    const quint64 panelGeneration = *m_newsWaitGeneration;
    m_newsWaitGeneration.reset();
    // Without this the pending check could still fire, find the cache empty, and set the wait
    // going again after its failure was reported.
    if (m_newsWaitCheck)
        m_newsWaitCheck->invalidate();
    context().updateStatus(QStringLiteral("⚠️ News unavailable — try again later (") + reason + u')',
                           DesignColors::textMuted());
    if (panelSlot().generation == panelGeneration)
        showNewsUnavailablePanel(reason);
}

void HomePage::showNewsUnavailablePanel(const QString &reason)
{
    QPointer<HomePage> weak(this);
    const DynamicPanelItem retry{QStringLiteral("⚠️"),
                                 reason.isEmpty() ? QStringLiteral("No headlines arrived")
                                                  : QStringLiteral("Couldn't load news: ") + reason,
                                 QStringLiteral("Tap to try again"), std::nullopt, [weak] {
                                     if (weak)
                                         weak->showLatestNews();
                                 }};
    panelSlot().showRichDynamicPanel(homeContentView, panelFrameUnderCards(kNewsPanelMaxHeight),
                                     QStringLiteral("News unavailable"), {retry}, DynamicPanelSlot::noticeStyle());
}

void HomePage::showNewsShimmerPanel()
{
    DynamicPanelSlot &slot = panelSlot();
    // Without a content view the placeholder has no parent to sit in, so the slot is only told to
    // hide its panel.
    if (!homeContentView) {
        slot.hideDynamicPanel();
        return;
    }
    const QRect frame = panelFrameUnderCards(kPlaceholderMaxHeight);
    const int w = frame.width();
    const int h = frame.height();

    auto *panel = new QWidget(homeContentView);
    panel->setObjectName("news-placeholder-panel");
    panel->setGeometry(frame);
    Layer *layer = Layer::ensure(panel);
    layer->setBackgroundColor(Qt::white);
    layer->setCornerRadius(20);
    DesignColors::applyElevatedShadow(layer);

    DesignColors::createShimmerView(flipRect(24, h - 42, 140, 18, h), 6, panel)->setObjectName("news-placeholder-title");
    for (int i = 0; i < 4; ++i) {
        auto *row = new QWidget(panel);
        row->setObjectName("news-placeholder-row");
        row->setGeometry(flipFrame(20, h - 72 * (i + 1), w - 40, 64, h));
        Layer *rowLayer = Layer::ensure(row);
        rowLayer->setBackgroundColor(DesignColors::bgSoft());
        rowLayer->setCornerRadius(14);
        // The bars differ from row to row: at w = 520 even rows get a length of 300 and odd rows
        // 240, and the second bar is half of that.
        const double line = (w - 120) * (i % 2 == 0 ? 0.75 : 0.6);
        DesignColors::createShimmerView(flipRect(12, 8, 48, 48, 64), 10, row);
        DesignColors::createShimmerView(flipRect(70, 38, line, 12, 64), 4, row);
        DesignColors::createShimmerView(flipRect(70, 14, line / 2, 10, 64), 4, row);
    }

    panel->show();
    // The fade below runs up to 1.0, so the panel has to be transparent first; otherwise it would
    // appear at full strength at once.
    PanelFade::setTransparent(panel);
    slot.install(panel, nullptr, nullptr);
    PanelFade::animate(panel, 1.0, kPlaceholderFadeIn, Easing::easeOut());
}

void HomePage::showAppleNewsPanel(const QList<DynamicPanelItem> &items)
{
    DynamicPanelSlot::RowStyle style;
    style.maxRows = NewsItem::maxRows;
    style.rowPitch = 78;
    style.countBadge = false;
    panelSlot().showRichDynamicPanel(homeContentView, panelFrameUnderCards(kNewsPanelMaxHeight),
                                     QStringLiteral("Latest News"), items.mid(0, NewsItem::maxRows), style);
}
