/*
 * Makes a new view both on the first build and on each later show, handing it to setBody before
 * modesView points to it.
 */
#include "mainwindow/pages/ModesPage.h"

#include "personalisation/ModesView.h"

ModesPage::ModesPage(PageContext &context) : TabPage(context, "Modes") {}

void ModesPage::build()
{
    setupModesView();
}

QWidget *ModesPage::createModesView()
{
    return new ModesView(this);
}

void ModesPage::setupModesView()
{
    QWidget *view = createModesView();
    setBody(view);
    modesView = view;
}

void ModesPage::refreshOnShow()
{
    setupModesView();
}
