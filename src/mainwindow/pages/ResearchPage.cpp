/*
 * Hosts the research list and lays a detail card over it for a selected session. The view reports
 * clicks through callbacks, and the card reports close and copy through signals that come back to
 * this page. Close and copy look the card up among the view's children instead of keeping a
 * pointer, and a "closing" property hides a fading card from that search.
 */
#include "mainwindow/pages/ResearchPage.h"

#include "design/DesignColors.h"
#include "design/Geometry.h"
#include "mainwindow/PageContext.h"
#include "platform/Clipboard.h"
#include "research/ResearchDetailCard.h"
#include "research/ResearchService.h"
#include "research/ResearchView.h"

#include <QGraphicsOpacityEffect>
#include <QPropertyAnimation>

namespace {
// An open card never sets "closing"; the missing property reads as an invalid QVariant, which
// toBool() turns into false.
ResearchDetailCard *firstDetailCard(QWidget *page)
{
    // The first card in subview order that is not already on its way out.
    for (QObject *child : page->children())
        if (child->objectName() == u"researchDetailPanel" && !child->property("closing").toBool())
            return qobject_cast<ResearchDetailCard *>(child);
    return nullptr;
}
} // namespace

ResearchPage::ResearchPage(PageContext &context) : TabPage(context, "Research") {}

ResearchView *ResearchPage::researchContentView() const
{
    return m_researchContentView;
}

void ResearchPage::build()
{
    setupResearchView();
}

void ResearchPage::setupResearchView()
{
    auto *view = new ResearchView(this);
    // The view's callbacks are plain functions, which Qt does not disconnect when the page dies,
    // so each one tests this guarded pointer first.
    QPointer<ResearchPage> self(this);
    view->onNewResearch = [self] {
        if (self)
            self->context().navigateTo(QStringLiteral("Research"));
    };
    view->onResearchSelected = [self](const ResearchSession &session) {
        if (self)
            self->showResearchSessionDetail(session);
    };
    m_researchContentView = view;
    setBody(view);
}

// Does nothing before the view is built, so a research that completes before the first visit is
// harmless here.
void ResearchPage::reloadResearchHistory()
{
    if (m_researchContentView)
        m_researchContentView->loadResearchHistory();
}

void ResearchPage::refreshOnShow()
{
    reloadResearchHistory();
}

void ResearchPage::researchPanelDidComplete(const ResearchSession &session)
{
    ResearchService::log(QStringLiteral("✅ Research complete: ") + session.query);
    reloadResearchHistory();
}

void ResearchPage::showResearchSessionDetail(const ResearchSession &session)
{
    ResearchView *view = m_researchContentView;
    if (!view)
        return;
    const int pw = view->width();
    const int ph = view->height();
    // The card leaves 30 points on each side up to a width of 600: a view 1000 wide gives 600 at x
    // 200, one 500 wide gives 440 at x 30.
    const int w = std::min(pw - 60, 600);
    auto *card = new ResearchDetailCard(session, w, view);
    card->setGeometry(flipFrame((pw - w) / 2, (ph - ResearchDetailCard::cardHeight) / 2, w,
                                ResearchDetailCard::cardHeight, ph));
    connect(card, &ResearchDetailCard::closeRequested, this, &ResearchPage::closeResearchDetail);
    connect(card, &ResearchDetailCard::copyRequested, this, &ResearchPage::copyResearchSession);

    auto *fade = new QGraphicsOpacityEffect(card);
    // Fully transparent before show(), so the card does not flash at full strength ahead of the
    // animation.
    fade->setOpacity(0);
    card->setGraphicsEffect(fade);
    auto *fadeIn = new QPropertyAnimation(fade, "opacity", card);
    fadeIn->setObjectName(QStringLiteral("fadeIn"));
    fadeIn->setDuration(250);
    fadeIn->setStartValue(0.0);
    fadeIn->setEndValue(1.0);
    // The card takes its shadow once it is fully shown (one effect at a time).
    connect(fadeIn, &QAbstractAnimation::finished, card, [card] {
        ShadowStyle shadow{Qt::black, 0.2, 20, flipOffset(QPointF(0, 4))};
        DesignColors::applyShadow(card, shadow);
    });
    card->show();
    card->raise();
    fadeIn->start(QAbstractAnimation::DeleteWhenStopped);
}

void ResearchPage::closeResearchDetail()
{
    if (!m_researchContentView)
        return;
    ResearchDetailCard *card = firstDetailCard(m_researchContentView);
    if (!card)
        return;
    // Marked before the animation starts, so a second close or a copy during the 200 ms fade skips
    // this card.
    card->setProperty("closing", true);
    auto *fade = new QGraphicsOpacityEffect(card);
    // A widget holds one graphics effect and deletes the old one when a new one is set, so the
    // shadow or an unfinished fade-in goes here.
    card->setGraphicsEffect(fade);
    auto *fadeOut = new QPropertyAnimation(fade, "opacity", card);
    fadeOut->setObjectName(QStringLiteral("fadeOut"));
    fadeOut->setDuration(200);
    fadeOut->setStartValue(1.0);
    fadeOut->setEndValue(0.0);
    connect(fadeOut, &QAbstractAnimation::finished, card, [card] {
        card->hide();
        // Leaves the view's children at once. The deletion is deferred because the animation
        // emitting this signal is itself a child of the card.
        card->setParent(nullptr);
        card->deleteLater();
    });
    fadeOut->start(QAbstractAnimation::DeleteWhenStopped);
}

void ResearchPage::copyResearchSession()
{
    if (!m_researchContentView)
        return;
    ResearchDetailCard *card = firstDetailCard(m_researchContentView);
    if (!card)
        return;
    Clipboard::copy(ResearchDetailCard::copyText(card->session()));
}
