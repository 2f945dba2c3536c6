#pragma once

#include "mainwindow/MainWindowController.h"
#include "support/TestUtil.h"

#include <QLabel>
#include <QSize>
#include <QStringList>
#include <QWidget>

#include <functional>

// The main window built as the application builds it: set up with the account wait, shown while
// the saved account is still being restored, then the account known.
inline void buildAsTheProgramDoes(MainWindowController &c, QSize size)
{
    std::function<void()> ready;
    c.waitForAccount = [&ready](std::function<void()> accountKnown) { ready = std::move(accountKnown); };
    c.setup();
    c.window->move(0, 0);
    c.window->resize(size);
    c.showWindow();
    drainMainQueue();
    if (ready)
        ready();
    drainMainQueue();
}

// What the user must see in the window whatever the tab: the date line, the sidebar's logo and
// user row, and the current tab's page; on Home also the status line. Returns what is missing:
// not shown, empty, or not inside the window.
inline QStringList missingFromTheWindow(MainWindowController &c)
{
    QStringList missing;
    QWidget *window = c.window;
    const auto check = [&](const QString &name, QWidget *w, bool needsText = false) {
        if (!w) {
            missing << name + ": none";
            return;
        }
        const QRect inWindow(w->mapTo(window, QPoint(0, 0)), w->size());
        if (!w->isVisible() || w->size().isEmpty())
            missing << name + ": not shown";
        else if (!window->rect().contains(inWindow))
            missing << name + ": not inside the window";
        else if (auto *label = qobject_cast<QLabel *>(w); needsText && label && label->text().trimmed().isEmpty())
            missing << name + ": empty";
    };
    check("date line", c.headerDateLabel, true);
    check("logo", c.topLeftLogoView);
    QWidget *userRow = c.sidebarView ? c.sidebarView->findChild<QWidget *>("user-row") : nullptr;
    check("user row", userRow);
    check("user name", userRow ? userRow->findChild<QLabel *>("user-name") : nullptr, true);
    check("page of " + c.currentView, c.pageForTab(c.currentView));
    if (c.currentView == QLatin1String("Home")) {
        check("status line", c.statusRow);
        check("status text", c.statusLabel, true);
    }
    return missing;
}
