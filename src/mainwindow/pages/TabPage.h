#pragma once

#include <QWidget>

class PageContext;

// One tab of the main window. The shell creates every page at set-up, empty and hidden; a page
// builds its content the first time it is shown (ensureBuilt) and refreshes on every show. A page
// keeps its own state and reaches the rest of the application only through its context.
class TabPage : public QWidget {
    Q_OBJECT

public:
    TabPage(PageContext &context, const QString &title);

    QString title() const { return m_title; }
    bool isBuilt() const { return m_built; }
    // Builds the content once; later calls do nothing.
    void ensureBuilt();
    // Runs each time the tab is switched to, right after the switch starts.
    virtual void refreshOnShow() {}
    // Runs when the switch's transition has ended with this tab on screen.
    virtual void transitionFinished() {}

protected:
    virtual void build() = 0;
    PageContext &context() const { return m_context; }
    // Makes a view the page's whole content, replacing the one shown before.
    void setBody(QWidget *body);

private:
    PageContext &m_context;
    QString m_title;
    bool m_built = false;
};
