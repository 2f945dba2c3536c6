#include "mainwindow/pages/TerminalPage.h"

#include "mainwindow/PlaceholderPage.h"

TerminalPage::TerminalPage(PageContext &context) : TabPage(context, "Terminal") {}

void TerminalPage::build()
{
    setBody(createTerminalView());
}

QWidget *TerminalPage::createTerminalView()
{
    return new PlaceholderPage("Terminal");
}

void TerminalPage::focusTerminal()
{
    // The terminal's input field takes the keyboard focus here.
}

void TerminalPage::refreshOnShow()
{
    focusTerminal();
}
