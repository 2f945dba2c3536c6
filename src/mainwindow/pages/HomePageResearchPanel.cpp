/*
 * Carries a research query on the Home page from its input field to the panel that runs it. A
 * non-empty query fades the input out and opens a new panel, which takes the place of an earlier
 * one at once and has this page as its delegate. Both closings fade first and remove the widget in
 * a delayed run, which checks its guarded pointers again because page or widget may be gone by
 * then.
 */
#include "mainwindow/pages/HomePage.h"

#include "design/AnimationContext.h"
#include "design/ClockAnimation.h"
#include "design/Geometry.h"
#include "design/Shake.h"
#include "mainwindow/PageContext.h"
#include "mainwindow/home/DynamicPanelSlot.h"
#include "mainwindow/home/PanelFade.h"
#include "research/ResearchPanelView.h"

#include <QLineEdit>

namespace {

constexpr int kRise = 30;
constexpr double kShowSeconds = 0.3;
constexpr int kSink = 20;
// Times both the fade and the delayed removal, so changing it keeps the two in step.
constexpr double kHideSeconds = 0.25;
constexpr double kInputCloseSeconds = 0.2;

// The input panel's query field: its first direct child whose identifier is "researchQuery",
// when that child is a text field.
QLineEdit *queryField(QWidget *inputPanel)
{
    if (!inputPanel)
        return nullptr;
    for (QObject *child : inputPanel->children()) {
        if (child->isWidgetType() && child->property("identifier").toString() == u"researchQuery")
            return qobject_cast<QLineEdit *>(child);
    }
    return nullptr;
}

// The view must not be null. It is hidden and detached at once, while its deletion waits for the
// event loop.
void takeOffScreen(QWidget *view)
{
    view->hide();
    view->deleteLater();
    view->setParent(nullptr);
}

} // namespace

void HomePage::showResearchPanel(const QString &query)
{
    QWidget *host = homeContentView;
    if (!host)
        return;
    if (ResearchPanelView *old = researchPanel)
        takeOffScreen(old);
    panelSlot().removeDynamicPanel();

    // Centred, its middle 30 points below the content's; laid out again with the column.
    auto *panel = new ResearchPanelView(host);
    panel->setObjectName(QStringLiteral("home-research-panel"));
    panel->setGeometry(researchPanelFrame(host->size()));
    panel->setDelegate(this);
    researchPanel = panel;
    // Made transparent before show(), so the panel doesn't flash up opaque ahead of its fade.
    PanelFade::setTransparent(panel);
    panel->show();
    panel->raise();
    // Fades in while rising 30 points into place.
    PanelFade::animate(panel, 1.0, kShowSeconds, Easing::easeOut(), QPoint(0, kRise));
    // Started last, when the delegate is set and the page holds the panel, so an early completion
    // finds both in place.
    panel->startResearch(query);
}

void HomePage::hideResearchPanel()
{
    QPointer<ResearchPanelView> panel = researchPanel;
    if (!panel)
        return;
    // A rise still under way stops where it is.
    if (ClockAnimation *rise = PanelFade::rise(panel))
        rise->cancel();
    PanelFade::animate(panel, 0.0, kHideSeconds, Easing::standard());
    // The sink starts from the present position: a rise cancelled 12 points below its place ends
    // 32 points below it.
    ClockAnimation::forProperty(panel, "pos", panel->pos(), panel->pos() + QPoint(0, kSink), kHideSeconds,
                                Easing::standard())
        ->run();
    QPointer<HomePage> weak(this);
    m_delayedRuns << Scheduler::shared().after(kHideSeconds, [weak, panel] {
        if (!panel)
            return;
        // A panel opened during the fade stays the one held.
        if (weak && weak->researchPanel == panel)
            weak->researchPanel = nullptr;
        takeOffScreen(panel);
    });
}

void HomePage::researchPanelDidComplete(const ResearchSession &session)
{
    context().researchPanelDidComplete(session);
}

void HomePage::closeResearchInput()
{
    QPointer<QWidget> input = researchInputPanel;
    if (!input)
        return;
    PanelFade::animate(input, 0.0, kInputCloseSeconds, Easing::standard());
    QPointer<HomePage> weak(this);
    m_delayedRuns << Scheduler::shared().after(kInputCloseSeconds, [weak, input] {
        if (!input)
            return;
        if (weak && weak->researchInputPanel == input)
            weak->researchInputPanel = nullptr;
        takeOffScreen(input);
    });
}

void HomePage::voiceResearchInput()
{
    // Only the keyboard focus: no recording starts here.
    if (QLineEdit *field = queryField(researchInputPanel))
        field->setFocus(Qt::OtherFocusReason);
}

void HomePage::startDeepResearch()
{
    QLineEdit *field = queryField(researchInputPanel);
    if (!field)
        return;
    const QString query = field->text().trimmed();
    // A query of spaces alone trims to nothing, so the field shakes and the input stays open.
    if (query.isEmpty()) {
        shake(field);
        return;
    }
    // This only starts the fade and schedules the removal, so the panel opens while the input is
    // still fading.
    closeResearchInput();
    showResearchPanel(query);
}
