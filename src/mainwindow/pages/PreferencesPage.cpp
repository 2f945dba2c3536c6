#include "mainwindow/pages/PreferencesPage.h"

#include "accounts/PreferencesView.h"
#include "mainwindow/PageContext.h"
#include "notes/DictationHistory.h"

PreferencesPage::PreferencesPage(PageContext &context) : TabPage(context, "Preferences") {}

void PreferencesPage::build()
{
    setBody(createPreferencesView());
}

QWidget *PreferencesPage::createPreferencesView()
{
    auto *view = new PreferencesView(context().preferences(), context().networkSession());
    // "Clear All" also empties the history the History tab lists; it redraws on the change.
    view->onHistoryCleared = [] { DictationHistory::shared().clear(); };
    preferencesContentView = view;
    return view;
}
