#include "mainwindow/MainWindowController.h"

#include "core/Scheduler.h"
#include "core/UserDefaults.h"
#include "design/DesignColors.h"
#include "design/DesignTypography.h"
#include "mainwindow/ShellWidgets.h"
#include "mainwindow/SidebarItem.h"

#include <QEvent>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>

namespace {

constexpr int kRowHeight = 38;
constexpr int kRowGap = 6;
constexpr int kUserRowHeight = 52;

QColor rgb(double r, double g, double b)
{
    return QColor::fromRgbF(r, g, b, 1.0);
}

QString headerDateText()
{
    return QLocale(QLocale::English).toString(Scheduler::shared().now(), "dddd, MMMM d · h:mm AP");
}

// Spots clicks on the logo.
class ClickFilter : public QObject {
public:
    ClickFilter(QObject *parent, std::function<void()> onClick) : QObject(parent), m_onClick(std::move(onClick)) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::MouseButtonRelease) {
            auto *w = qobject_cast<QWidget *>(watched);
            auto *me = static_cast<QMouseEvent *>(event);
            if (w && me->button() == Qt::LeftButton && w->rect().contains(me->position().toPoint())) {
                m_onClick();
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_onClick;
};

} // namespace

void MainWindowController::setupSidebar(QWidget *root)
{
    const int W = int(sidebarWidth);
    auto *sidebar = new QWidget(root);
    sidebar->setObjectName("sidebar");
    ShellWidgets::setFill(sidebar, DesignColors::bgSoft());
    sidebar->setGeometry(0, 0, W, root->height());
    sidebarView = sidebar;
    sidebar->installEventFilter(this);

    const QList<SidebarItem> rows = SidebarItem::rows(UserDefaults::standard().boolForKey("pref_debugMode"));
    const int n = int(rows.size());
    const int H = n * kRowHeight + (n - 1) * kRowGap;

    auto *container = new QWidget(sidebar);
    container->setObjectName("sidebar-rows");
    container->setGeometry(0, 102, W, H);
    m_navContainer = container;

    navItems.clear();
    // Positions count upwards from the container's bottom, as the row tables were drawn; each
    // frame is turned into top-down coordinates when placed.
    double y = H - kRowHeight;
    for (const SidebarItem &item : rows) {
        if (item.isSeparator()) {
            auto *line = new QWidget(container);
            line->setObjectName("sidebar-separator");
            QColor stroke = DesignColors::stroke();
            stroke.setAlphaF(0.4);
            ShellWidgets::setFill(line, stroke);
            const double lineY = y + 16;
            line->setGeometry(25, int(H - lineY - 1), W - 60, 1);
            y -= 14;
            continue;
        }
        QWidget *row = createNavItem(item.icon, item.title, item.isActive, y, W - 30);
        row->setParent(container);
        navItems.append({QPointer<QWidget>(row), item.title});
        y -= 44;
    }

    // The user row with its avatar, name, version and menu symbol.
    QPointer<MainWindowController> self(this);
    QColor normal = Qt::white;
    normal.setAlphaF(0.5);
    QColor hover = Qt::white;
    hover.setAlphaF(0.8);
    QColor pressed = Qt::white;
    pressed.setAlphaF(0.95);
    QWidget *userRow = ShellWidgets::makeHoverRow(sidebar, normal, hover, pressed, 12, [self] {
        if (self)
            self->showUserMenu();
    });
    userRow->setObjectName("user-row");
    m_userRow = userRow;
    const int rowW = W - 24;

    const QString userName = UserDefaults::standard().stringForKey("vesk_user_name");
    QColor avatarFill = DesignColors::primary();
    avatarFill.setAlphaF(0.12);
    auto *avatar = new QWidget(userRow);
    avatar->setObjectName("user-avatar");
    ShellWidgets::setFill(avatar, avatarFill, 16);
    avatar->setGeometry(10, (kUserRowHeight - 32) / 2, 32, 32);
    auto *avatarLetter = new QLabel(userName.isEmpty() ? "G" : userName.left(1).toUpper(), avatar);
    avatarLetter->setObjectName("user-avatar-letter");
    avatarLetter->setTextFormat(Qt::PlainText);
    avatarLetter->setAlignment(Qt::AlignCenter);
    avatarLetter->setFont(DesignTypography::font(13, QFont::Bold));
    ShellWidgets::setTextColor(avatarLetter, DesignColors::primary());
    avatarLetter->setGeometry(0, 0, 32, 32);

    const int menuX = rowW - 10 - 16;
    const int nameX = 10 + 32 + 8;
    auto *nameLabel = new QLabel(userRow);
    nameLabel->setObjectName("user-name");
    nameLabel->setTextFormat(Qt::PlainText);
    nameLabel->setFont(DesignTypography::font(12, QFont::DemiBold));
    ShellWidgets::setTextColor(nameLabel, DesignColors::textDark());
    const int nameW = menuX - 4 - nameX;
    nameLabel->setGeometry(nameX, 10, nameW, 16);
    nameLabel->setText(nameLabel->fontMetrics().elidedText(userName.isEmpty() ? "Guest" : userName, Qt::ElideRight,
                                                           nameW));

    auto *version = new QLabel("Quovell v1.0.0", userRow);
    version->setObjectName("user-version");
    version->setFont(DesignTypography::font(10));
    ShellWidgets::setTextColor(version, DesignColors::textMuted());
    version->setGeometry(nameX, 10 + 16 + 2, nameW, 14);

    auto *menuSymbol = new QLabel(userRow);
    menuSymbol->setObjectName("user-menu-symbol");
    ShellWidgets::setSymbol(menuSymbol, "ellipsis", DesignColors::textMuted(), 16, "Menu");
    menuSymbol->setGeometry(menuX, (kUserRowHeight - 16) / 2, 16, 16);

    layoutSidebar();

    // Kept for the account hooks but never placed in a view.
    authButton = new QPushButton();
    userLabel = new QLabel();
}

void MainWindowController::layoutSidebar()
{
    if (!sidebarView || !m_userRow)
        return;
    const int W = int(sidebarWidth);
    m_userRow->setGeometry(12, sidebarView->height() - 16 - kUserRowHeight, W - 24, kUserRowHeight);
}

QWidget *MainWindowController::createNavItem(const QString &icon, const QString &title, bool isActive, double y,
                                             double width)
{
    const QColor normal = isActive ? rgb(0.90, 0.91, 0.92) : QColor(Qt::transparent);
    const QColor hover = isActive ? rgb(0.88, 0.89, 0.90) : rgb(0.92, 0.93, 0.94);
    const QColor pressed = rgb(0.86, 0.87, 0.88);

    QPointer<MainWindowController> self(this);
    auto rowHolder = std::make_shared<QPointer<QWidget>>();
    QWidget *row = ShellWidgets::makeHoverRow(m_navContainer, normal, hover, pressed, 8, [self, rowHolder] {
        if (self)
            self->navItemClicked(rowHolder->data());
    });
    *rowHolder = row;
    row->setObjectName(title);
    const int containerH = m_navContainer ? m_navContainer->height() : int(y) + kRowHeight;
    row->setGeometry(15, int(containerH - y - kRowHeight), int(width), kRowHeight);

    auto *indicator = new QWidget(row);
    indicator->setObjectName("indicator");
    ShellWidgets::setFill(indicator, isActive ? DesignColors::primary() : QColor(Qt::transparent), 1.5);
    indicator->setGeometry(0, kRowHeight - 6 - 26, 3, 26);

    auto *image = new QLabel(row);
    image->setObjectName(title + "-icon");
    ShellWidgets::setSymbol(image, icon, isActive ? DesignColors::primary() : DesignColors::textMuted(), 18, title);
    image->setGeometry(14, kRowHeight - 9 - 18, 18, 18);

    auto *label = new QLabel(title, row);
    label->setObjectName(title + "-title");
    label->setFont(DesignTypography::font(13, isActive ? QFont::DemiBold : QFont::Normal));
    ShellWidgets::setTextColor(label, isActive ? DesignColors::textDark() : DesignColors::textMuted());
    label->setGeometry(38, kRowHeight - 9 - 18, 100, 18);
    return row;
}

void MainWindowController::navItemClicked(QWidget *view)
{
    if (!view)
        return;
    for (const auto &item : std::as_const(navItems)) {
        if (item.first == view) {
            switchToView(item.second);
            return;
        }
    }
}

void MainWindowController::showUserMenu()
{
    if (!m_userRow)
        return;
    auto *menu = new QMenu("User Menu", m_userRow);
    menu->setObjectName("user-menu");
    menu->setAttribute(Qt::WA_DeleteOnClose);
    auto addItem = [&](const QString &title, const QString &symbol, void (MainWindowController::*slot)()) {
        QLabel probe;
        ShellWidgets::setSymbol(&probe, symbol, DesignColors::textDark(), 16, title);
        QAction *action = menu->addAction(title, this, slot);
        action->setIcon(probe.pixmap());
        return action;
    };
    addItem("Settings", "gearshape", &MainWindowController::userMenuSettings)
        ->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    addItem("Modes", "square.stack.3d.up", &MainWindowController::userMenuModes);
    addItem("Preferences", "slider.horizontal.3", &MainWindowController::userMenuPreferences);
    // The last item sits just above the row's top-left corner.
    const QPoint anchor = m_userRow->mapToGlobal(QPoint(4, -4 - menu->sizeHint().height()));
    menu->popup(anchor);
}

void MainWindowController::userMenuSettings()
{
    switchToView("Settings");
}

void MainWindowController::userMenuModes()
{
    switchToView("Modes");
}

void MainWindowController::userMenuPreferences()
{
    switchToView("Preferences");
}

void MainWindowController::setupHeaderDateLabel()
{
    if (!mainContent)
        return;
    auto *label = new QLabel(headerDateText(), mainContent);
    label->setObjectName("header-clock");
    label->setTextFormat(Qt::PlainText);
    label->setFont(DesignTypography::font(12, QFont::Medium));
    ShellWidgets::setTextColor(label, DesignColors::textMuted());
    label->setAlignment(Qt::AlignCenter);
    // Spans the content width so that centring survives longer texts; clicks pass through.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    label->setGeometry(0, 6, mainContent->width(), 18);
    headerDateLabel = label;

    if (homeClockTimer)
        homeClockTimer->invalidate();
    QPointer<QLabel> weakLabel(label);
    homeClockTimer = Scheduler::shared().every(30, [weakLabel] {
        if (weakLabel)
            weakLabel->setText(headerDateText());
    });
}

void MainWindowController::setupTopLeftLogo()
{
    if (topLeftLogoView) {
        topLeftLogoView->hide();
        topLeftLogoView->deleteLater();
        topLeftLogoView = nullptr;
    }
    if (!sidebarView)
        return;
    QWidget *logo = ShellWidgets::makeSidebarLogo(sidebarView);
    logo->setObjectName("sidebar-logo");
    logo->setGeometry((int(sidebarWidth) - 48) / 2, 42, 48, 48);
    logo->setCursor(Qt::PointingHandCursor);
    QPointer<MainWindowController> self(this);
    logo->installEventFilter(new ClickFilter(logo, [self] {
        if (self)
            self->goHomeFromLogo();
    }));
    logo->raise();
    topLeftLogoView = logo;
}

void MainWindowController::goHomeFromLogo()
{
    switchToView("Home");
}
