#include "mainwindow/pages/TerminalPage.h"

#include "diagnostics/TerminalView.h"

TerminalPage::TerminalPage(PageContext &context) : TabPage(context, "Terminal") {}

void TerminalPage::build()
{
    QWidget *view = createTerminalView();
    terminalContentView = view;
    setBody(view);
}

QWidget *TerminalPage::createTerminalView()
{
    return new TerminalView;
}

void TerminalPage::focusTerminal()
{
    if (auto *terminal = qobject_cast<TerminalView *>(terminalContentView.data()))
        terminal->focus();
}

void TerminalPage::refreshOnShow()
{
    focusTerminal();
}
