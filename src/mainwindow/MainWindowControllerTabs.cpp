#include "mainwindow/MainWindowController.h"

#include "core/Dispatch.h"
#include "core/Scheduler.h"
#include "design/AnimationContext.h"
#include "design/DesignColors.h"
#include "design/DesignTypography.h"
#include "design/KeyboardPress.h"
#include "mainwindow/ShellWidgets.h"
#include "mainwindow/TabFadeCover.h"
#include "mainwindow/pages/HomePage.h"

#include <QApplication>
#include <QLabel>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QWidget>

#include <cstdio>

namespace {

constexpr double kSwitchSeconds = 0.2;

} // namespace

TabPage *MainWindowController::pageForTab(const QString &title) const
{
    return m_pages.value(title);
}

QWidget *MainWindowController::viewForTab(const QString &title) const
{
    TabPage *p = pageForTab(title);
    return p && p->isBuilt() ? p : nullptr;
}

void MainWindowController::ensureViewLoaded(const QString &name)
{
    if (TabPage *p = pageForTab(name))
        p->ensureBuilt();
}

void MainWindowController::restyleNavItems(const QString &selectedTitle)
{
    for (const auto &item : std::as_const(navItems)) {
        QWidget *row = item.first;
        if (!row)
            continue;
        const bool selected = item.second == selectedTitle;
        // A selected row rests darker than an unselected row under the pointer, so pointing at a
        // row never makes it look selected; its hover colour follows the selection.
        AnimationContext::runAnimationGroup(0.15, Easing::easeInEaseOut(), [row, selected] {
            ShellWidgets::setRowColors(row, selected ? SidebarRowColors::selected() : QColor(Qt::transparent),
                                       selected ? SidebarRowColors::selectedHover() : SidebarRowColors::hover());
        });
        for (QObject *child : row->children()) {
            auto *w = qobject_cast<QWidget *>(child);
            if (!w)
                continue;
            if (w->objectName() == "indicator") {
                ShellWidgets::setFill(w, selected ? DesignColors::primary() : QColor(Qt::transparent), 1.5);
            } else if (auto *label = qobject_cast<QLabel *>(w)) {
                if (label->property("symbolName").isValid()) {
                    ShellWidgets::setSymbolTint(label, selected ? DesignColors::primary() : DesignColors::textMuted());
                } else {
                    ShellWidgets::setTextColor(label, selected ? DesignColors::textDark() : DesignColors::textMuted());
                    label->setFont(DesignTypography::systemFont(13, selected ? QFont::DemiBold : QFont::Normal));
                }
            }
        }
    }
}

void MainWindowController::switchToView(const QString &name)
{
    if (name == currentView)
        return;
    ensureViewLoaded(name);
    const QString previous = currentView;
    currentView = name;
    ++m_switchGeneration;
    restyleNavItems(name);

    QWidget *oldView = viewForTab(previous);
    QWidget *newView = viewForTab(name);
    QList<QPointer<QWidget>> tabViews;
    for (const TabSpec &tabRow : std::as_const(m_tabs)) {
        if (QWidget *v = viewForTab(tabRow.title))
            tabViews.append(v);
    }

    if (m_switchAnimation)
        m_switchAnimation->stop();
    removeSwitchCover();
    auto *group = new QParallelAnimationGroup(this);
    const int ms = int(kSwitchSeconds * 1000);
    const QRect bounds = pageBounds();
    // The page left behind fades out as a picture over the new one, which rises 8 points into place.
    if (oldView && oldView != newView && oldView->isVisible() && mainContent) {
        auto *cover = new TabFadeCover(oldView->grab(), mainContent);
        cover->setGeometry(oldView->geometry());
        cover->show();
        m_switchCover = cover;
        auto *fade = new QPropertyAnimation(cover, "opacity", group);
        fade->setDuration(ms);
        fade->setEasingCurve(Easing::easeInEaseOut());
        fade->setEndValue(0.0);
    }
    if (newView) {
        newView->show();
        newView->raise();
        newView->setGeometry(bounds.translated(0, 8));
        auto *rise = new QPropertyAnimation(newView, "pos", group);
        rise->setDuration(ms);
        rise->setEasingCurve(Easing::easeInEaseOut());
        rise->setEndValue(bounds.topLeft());
    }
    // A page that builds itself anew when shown does so before it takes the focus: rebuilding
    // under the focus would hide the focused control, which hands the focus on out of the page.
    if (TabPage *p = pageForTab(name))
        p->refreshOnShow();
    // The focus moves onto the shown page before the page left goes, so that it never passes
    // through another control on its way (hiding a page that holds it hands it to the next control
    // in the window).
    focusShownPage(viewForTab(name), oldView);
    if (oldView && oldView != newView)
        oldView->hide();
    if (m_switchCover)
        m_switchCover->raise();
    if (headerDateLabel)
        headerDateLabel->raise();
    m_switchAnimation = group;
    group->start(QAbstractAnimation::DeleteWhenStopped);

    // The end state is set by the scheduler, so it does not depend on the animation's frames.
    QPointer<MainWindowController> self(this);
    const quint64 generation = m_switchGeneration;
    Scheduler::shared().after(kSwitchSeconds, [self, name, tabViews, generation] {
        if (!self || generation != self->m_switchGeneration)
            return;
        self->finishSwitch(name, tabViews);
    });
}

void MainWindowController::focusShownPage(QWidget *shown, QWidget *left)
{
    // The page keeps the control it had last (Qt remembers it for every ancestor of a focused
    // widget); a page never shown before, or one whose control has gone, starts at its first.
    QWidget *target = nullptr;
    if (shown) {
        QWidget *last = shown->focusWidget();
        if (last && last != shown && shown->isAncestorOf(last) && (last->focusPolicy() & Qt::TabFocus)
            && last->isEnabled() && last->isVisibleTo(shown))
            target = last;
        if (!target)
            target = KeyboardPress::firstControlIn(shown);
    }
    if (target) {
        target->setFocus(Qt::OtherFocusReason);
        return;
    }
    // A page with nothing to focus: the keys go to its row in the sidebar, never to the page
    // left behind.
    for (const auto &item : std::as_const(navItems)) {
        if (item.first && item.second == currentView && (item.first->focusPolicy() & Qt::TabFocus)) {
            item.first->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
    QWidget *focused = QApplication::focusWidget();
    if (focused && left && left->isAncestorOf(focused))
        focused->clearFocus();
}

void MainWindowController::finishSwitch(const QString &name, const QList<QPointer<QWidget>> &tabViews)
{
    if (m_switchAnimation)
        m_switchAnimation->stop();
    removeSwitchCover();
    QWidget *shown = viewForTab(name);
    const QRect bounds = pageBounds();
    for (const QPointer<QWidget> &view : tabViews) {
        if (!view)
            continue;
        view->setGeometry(bounds);
        view->setVisible(view == shown);
    }
    if (TabPage *p = pageForTab(name))
        p->transitionFinished();
}

void MainWindowController::removeSwitchCover()
{
    if (!m_switchCover)
        return;
    m_switchCover->hide();
    m_switchCover->deleteLater();
    m_switchCover = nullptr;
}

void MainWindowController::followBackgroundResearch(const QString &researchId)
{
    // Home polls the job; without it only the id is kept.
    if (auto *home = page<HomePage>())
        home->followBackgroundResearch(researchId);
    else
        activeResearchJobId = researchId;
}

void MainWindowController::navigateToTab(const QString &spoken)
{
    const QString lower = spoken.toLower();
    QString tab;
    for (const TabSpec &tabRow : std::as_const(m_tabs)) {
        if (!lower.isEmpty() && tabRow.spokenName == lower)
            tab = tabRow.title;
    }
    if (tab.isEmpty())
        return;
    QPointer<MainWindowController> self(this);
    Dispatch::main([self, tab] {
        if (!self)
            return;
        self->switchToView(tab);
        self->showWindow();
    });
    std::printf("🗂️ Navigated to %s tab\n", tab.toUtf8().constData());
    std::fflush(stdout);
}
