// The Home tab. Until the dashboard is built here, Home shows the greeting, the status row with
// its (hidden) mode badge and a line saying that the dashboard comes later.
#include "mainwindow/MainWindowController.h"

#include "design/DesignColors.h"
#include "design/DesignTypography.h"
#include "mainwindow/ShellWidgets.h"
#include "mainwindow/StatusIcon.h"

#include <QLabel>

#include <algorithm>

namespace {

// Lays its children out on the Home column whenever it is resized.
class HomeView : public QWidget {
public:
    explicit HomeView(std::function<void(QWidget *)> layout) : m_layout(std::move(layout)) {}

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        m_layout(this);
    }

private:
    std::function<void(QWidget *)> m_layout;
};

// The Home column: W = content width − 96 within [520, 900] (upper bound first), centred, left edge at least 24.
QRect homeColumn(int contentWidth)
{
    const int w = std::max(520, std::min(contentWidth - 96, 900));
    const int left = std::max(24, (contentWidth - w) / 2);
    return QRect(left, 0, w, 0);
}

} // namespace

void MainWindowController::setupHomeView()
{
    if (!mainContent)
        return;
    QPointer<MainWindowController> self(this);
    auto *home = new HomeView([self](QWidget *view) {
        if (!self)
            return;
        const QRect column = homeColumn(view->width());
        const int L = column.left();
        const int W = column.width();
        if (self->welcomeLabel)
            self->welcomeLabel->setGeometry(L, 40, std::max(0, W - 160), 50);
        if (self->homeStatusRow) {
            self->homeStatusRow->setGeometry(L, 104, W, 36);
            if (self->statusLabel)
                self->statusLabel->setGeometry(32, 8, std::max(0, W - 40), 20);
        }
        if (auto *notice = view->findChild<QLabel *>("home-placeholder-notice"))
            notice->setGeometry(L, 180, W, 24);
    });
    home->setObjectName("Home-view");
    homeContentView = home;

    auto *welcome = new QLabel(home);
    welcome->setObjectName("welcome");
    welcome->setTextFormat(Qt::PlainText);
    welcome->setWordWrap(true);
    welcome->setFont(DesignTypography::display());
    ShellWidgets::setTextColor(welcome, DesignColors::textDark());
    welcomeLabel = welcome;

    auto *statusRow = new QWidget(home);
    statusRow->setObjectName("home-status-row");
    homeStatusRow = statusRow;
    auto *icon = new QLabel(statusRow);
    icon->setObjectName("status-icon");
    const StatusIcon ready = StatusIcon::forStatusText(QString());
    ShellWidgets::setSymbol(icon, ready.symbol, ready.tintColor(), 24, ready.description);
    icon->setGeometry(0, 6, 24, 24);
    statusIcon = icon;
    auto *status = new QLabel("Hold fn 🌐 to speak a command", statusRow);
    status->setObjectName("status-label");
    status->setTextFormat(Qt::PlainText);
    status->setFont(DesignTypography::font(14, QFont::Medium));
    ShellWidgets::setTextColor(status, DesignColors::primary());
    statusLabel = status;

    // The mode badge is kept current but never shown.
    auto *badge = new QWidget(statusRow);
    badge->setObjectName("mode-badge");
    badge->setGeometry(0, 0, 0, 0);
    badge->hide();
    modeBadge = badge;
    auto *badgeLabel = new QLabel(badge);
    badgeLabel->setObjectName("detected-mode");
    badgeLabel->setTextFormat(Qt::PlainText);
    badgeLabel->hide();
    detectedModeLabel = badgeLabel;

    auto *notice = new QLabel("The Home dashboard comes later.", home);
    notice->setObjectName("home-placeholder-notice");
    notice->setFont(DesignTypography::font(14));
    ShellWidgets::setTextColor(notice, DesignColors::textMuted());

    addTabView(home, currentView != "Home");
}

void MainWindowController::refreshHomeView()
{
    // The dashboard refreshes its greeting, date line and calendar card here.
}

void MainWindowController::refreshHomeOnShow()
{
    // Until the calendar service exists there are no events to wait for.
    refreshHomeView();
}

void MainWindowController::startAllBackgroundCaches()
{
    // The dashboard's news, notes-summary, briefing, mail, trigger and weather jobs start here.
}
