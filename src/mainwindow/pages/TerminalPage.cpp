/*
 * Fills the tab with a terminal view when it is first built and gives that view the focus on every
 * show.
 */
#include "mainwindow/pages/TerminalPage.h"

#include "diagnostics/TerminalView.h"
#include "mainwindow/PageContext.h"

TerminalPage::TerminalPage(PageContext &context) : TabPage(context, "Terminal") {}

void TerminalPage::build()
{
    QWidget *view = createTerminalView();
    terminalContentView = view;
    setBody(view);
}

QWidget *TerminalPage::createTerminalView()
{
    TerminalView::Settings settings = TerminalView::Settings::defaults();
    settings.calendar = &context().calendar();
    return new TerminalView(nullptr, settings);
}

void TerminalPage::focusTerminal()
{
    // The cast gives null when no view exists or an override of createTerminalView returned
    // another type; nothing is focused then.
    if (auto *terminal = qobject_cast<TerminalView *>(terminalContentView.data()))
        terminal->focus();
}

void TerminalPage::refreshOnShow()
{
    focusTerminal();
}
