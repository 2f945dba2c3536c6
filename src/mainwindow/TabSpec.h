#pragma once

#include <QString>

#include <functional>

class PageContext;
class TabPage;

// One tab of the main window: everything the shell needs to list, switch to and build it.
struct TabSpec {
    QString title;        // names the tab everywhere (current tab, switching, sidebar row)
    QString symbol;       // symbol of its sidebar row or user-menu item
    QString spokenName;   // lower-case name a voice command uses; empty when it has none
    std::function<TabPage *(PageContext &)> factory;
    bool developerOnly = false;  // listed only in developer mode
    // Sidebar section (rows of one section sit between separators); 0 for tabs reached through
    // the user menu only.
    int sidebarSection = 0;
};
