/*
 * Declares a tab page that hosts one terminal view and focuses it on every show.
 */
#pragma once

#include "mainwindow/pages/TabPage.h"

#include <QPointer>

// The Terminal tab (developer mode).
class TerminalPage : public TabPage {
    Q_OBJECT

public:
    explicit TerminalPage(PageContext &context);

    virtual QWidget *createTerminalView();
    virtual void focusTerminal();
    void refreshOnShow() override;

    // Null until build has run, and again once the view is destroyed.
    QPointer<QWidget> terminalContentView;

protected:
    void build() override;
};
