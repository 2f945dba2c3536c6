/*
 * Builds the left sidebar with its navigation rows, user row, pop-up menu and logo, and the date
 * label over the main content. setupSidebar comes first, since createNavItem, layoutSidebar and
 * setupTopLeftLogo work on the widgets it stores. A click on a row, the logo or a menu entry ends
 * in switchToView, except when the menu names the page already shown, which only moves the focus.
 * navItems pairs a row with its tab title: navItemClicked uses it to find the tab, and
 * restyleNavItems to recolour the rows. Callbacks hold the controller or label through a QPointer,
 * so a late one does nothing.
 */
#include "mainwindow/MainWindowController.h"

#include "core/Scheduler.h"
#include "core/UserDefaults.h"
#include "core/UserLocale.h"
#include "design/DesignColors.h"
#include "design/DesignTypography.h"
#include "design/ElidingLabel.h"
#include "design/Geometry.h"
#include "design/UserMenu.h"
#include "mainwindow/ShellWidgets.h"
#include "mainwindow/SidebarItem.h"

#include <QEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QLocale>
#include <QMouseEvent>
#include <QPushButton>

namespace {

constexpr int kRowHeight = 38;
constexpr int kRowGap = 6;
constexpr int kUserRowHeight = 52;
constexpr int kUserRowBottom = 16;
constexpr int kIndicatorHeight = 26;
constexpr int kIconSide = 18;
constexpr int kTitleX = 38, kTitleWidth = 100, kTitleMinHeight = 18;
constexpr int kAvatarSide = 32;
constexpr int kUserPadding = 10;
constexpr int kMenuSymbolSide = 16;

// The rows' texts keep their sizes whatever the text-size preference says.
QFont navTitleFont(bool selected)
{
    // restyleNavItems sets the same size and weights by itself, so a change here has to be made
    // there too; layoutNavItem also measures its title height with this font.
    return DesignTypography::systemFont(13, selected ? QFont::DemiBold : QFont::Normal);
}
QFont avatarLetterFont() { return DesignTypography::systemFont(13, QFont::Bold); }
QFont userNameFont() { return DesignTypography::systemFont(12, QFont::DemiBold); }
QFont versionFont() { return DesignTypography::systemFont(10); }
QFont headerDateFont() { return DesignTypography::systemFont(12, QFont::Medium); }

// Height of one line of a font, at least `minimum`.
int lineHeight(const QFont &font, int minimum = 0)
{
    return std::max(minimum, QFontMetrics(font).height());
}

QString headerDateText()
{
    return UserLocale::dateLine(Scheduler::shared().now());
}

// Spots clicks on the logo.
class ClickFilter : public QObject {
public:
    ClickFilter(QObject *parent, std::function<void()> onClick) : QObject(parent), m_onClick(std::move(onClick)) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Acts on the release, not the press, so a press on the logo can still be dropped by
        // releasing outside it. The type check is what makes the cast to QMouseEvent valid.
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

    // The preference is read once, as the rows are built; changing it later does not by itself
    // alter rows already in place.
    const QList<SidebarItem> rows = SidebarItem::rows(UserDefaults::standard().boolForKey("pref_debugMode"));
    const int n = int(rows.size());
    // An entry counts as a full row here, separators too: three entries give 3 * 38 + 2 * 6 = 126,
    // and the first row then starts at y = 88, its top edge on the container's top.
    const int H = n * kRowHeight + (n - 1) * kRowGap;

    auto *container = new QWidget(sidebar);
    container->setObjectName("sidebar-rows");
    container->setGeometry(0, 102, W, H);
    // Set before the loop, because createNavItem hands m_navContainer to its rows and flips their
    // frames by its height.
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
            line->setGeometry(flipFrame(25, y + 16, W - 60, 1, H));
            y -= 14;
            continue;
        }
        QWidget *row = createNavItem(item.icon, item.title, item.isActive, y, W - 30);
        row->setParent(container);
        navItems.append({QPointer<QWidget>(row), item.title});
        // 44 is kRowHeight plus kRowGap written out, so it must change with them; from 88 the rows
        // go to 44 and then 0.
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

    QColor avatarFill = DesignColors::primary();
    avatarFill.setAlphaF(0.12);
    auto *avatar = new QWidget(userRow);
    avatar->setObjectName("user-avatar");
    ShellWidgets::setFill(avatar, avatarFill, kAvatarSide / 2.0);
    avatar->setGeometry(kUserPadding, (kUserRowHeight - kAvatarSide) / 2, kAvatarSide, kAvatarSide);
    auto *avatarLetter = new QLabel(avatar);
    avatarLetter->setObjectName("user-avatar-letter");
    avatarLetter->setTextFormat(Qt::PlainText);
    avatarLetter->setAlignment(Qt::AlignCenter);
    avatarLetter->setFont(avatarLetterFont());
    ShellWidgets::setTextColor(avatarLetter, DesignColors::primary());
    avatarLetter->setGeometry(0, 0, kAvatarSide, kAvatarSide);

    // Laid out from both ends: in a sidebar 240 wide the row is 216, the symbol starts at 190 and
    // the name at 50, so the name gets 190 - 4 - 50 = 136.
    const int menuX = rowW - kUserPadding - kMenuSymbolSide;
    const int nameX = kUserPadding + kAvatarSide + 8;
    const int nameW = menuX - 4 - nameX;
    auto *nameLabel = new ElidingLabel(userRow);
    nameLabel->setObjectName("user-name");
    nameLabel->setFont(userNameFont());
    ShellWidgets::setTextColor(nameLabel, DesignColors::textDark());
    const int nameH = lineHeight(nameLabel->font());
    nameLabel->setGeometry(nameX, 10, nameW, nameH);

    auto *version = new ElidingLabel("Quovell v1.0.0", userRow);
    version->setObjectName("user-version");
    version->setFont(versionFont());
    ShellWidgets::setTextColor(version, DesignColors::textMuted());
    version->setGeometry(nameX, 10 + nameH + 2, nameW, lineHeight(version->font()));

    auto *menuSymbol = new QLabel(userRow);
    menuSymbol->setObjectName("user-menu-symbol");
    ShellWidgets::setSymbol(menuSymbol, "ellipsis", DesignColors::textMuted(), kMenuSymbolSide, "Menu");
    menuSymbol->setGeometry(menuX, (kUserRowHeight - kMenuSymbolSide) / 2, kMenuSymbolSide, kMenuSymbolSide);

    // Comes last, because updateUserRow looks the labels up by object name, and the user row gets
    // its own position and size only in layoutSidebar.
    updateUserRow();
    layoutSidebar();

    // Kept for the account hooks but never placed in a view.
    authButton = new QPushButton();
    userLabel = new QLabel();
}

// Returns true only when the shown name changed. The avatar letter is written on that same path,
// so the two stay in step: a stored name of " anna " shows as "anna" with the letter A.
bool MainWindowController::updateUserRow()
{
    if (!m_userRow)
        return false;
    // The user's name, else the signed-in account's e-mail; "Guest" only without either.
    QString userName = UserDefaults::standard().stringForKey("vesk_user_name").trimmed();
    if (userName.isEmpty())
        userName = signedInEmail().value_or(QString()).trimmed();
    const QString shown = userName.isEmpty() ? QStringLiteral("Guest") : userName;
    auto *nameLabel = m_userRow->findChild<ElidingLabel *>("user-name");
    auto *letter = m_userRow->findChild<QLabel *>("user-avatar-letter");
    if (!nameLabel || nameLabel->text() == shown)
        return false;
    nameLabel->setText(shown);
    if (letter)
        letter->setText(userName.isEmpty() ? QStringLiteral("G") : userName.left(1).toUpper());
    return true;
}

// The user row hangs from the sidebar's bottom, so this has to run again when the sidebar's height
// changes: at 700 high the row's top is 700 - 16 - 52 = 632.
void MainWindowController::layoutSidebar()
{
    if (!sidebarView || !m_userRow)
        return;
    const int W = int(sidebarWidth);
    m_userRow->setGeometry(
        flipFrame(12, kUserRowBottom, W - 24, kUserRowHeight, sidebarView->height()));
}

// Makes one row with three direct children: the bar, the icon and the title. isActive sets only
// the first look; restyleNavItems repeats these colour choices on a later switch, so the two must
// agree.
QWidget *MainWindowController::createNavItem(const QString &icon, const QString &title, bool isActive, double y,
                                             double width)
{
    const QColor normal = isActive ? SidebarRowColors::selected() : QColor(Qt::transparent);
    const QColor hover = isActive ? SidebarRowColors::selectedHover() : SidebarRowColors::hover();

    QPointer<MainWindowController> self(this);
    // The click handler needs the row, which exists only once makeHoverRow has returned, so it
    // shares a holder that is filled right after. The holder keeps a QPointer and so does not keep
    // the row alive.
    auto rowHolder = std::make_shared<QPointer<QWidget>>();
    QWidget *row = ShellWidgets::makeHoverRow(m_navContainer, normal, hover, SidebarRowColors::pressed(), 8,
                                              [self, rowHolder] {
                                                  if (self)
                                                      self->navItemClicked(rowHolder->data());
                                              });
    *rowHolder = row;
    // The object names are lookup keys: layoutNavItem finds the icon and title by the row's name
    // plus a suffix, and restyleNavItems knows the bar by "indicator".
    row->setObjectName(title);
    row->setProperty("navRow", true);
    // Without a container the height is chosen so that the row lands at the top: y = 88 gives 126,
    // and 126 - 88 - 38 = 0.
    const int containerH = m_navContainer ? m_navContainer->height() : int(y) + kRowHeight;
    row->setGeometry(flipFrame(15, y, width, kRowHeight, containerH));

    auto *indicator = new QWidget(row);
    indicator->setObjectName("indicator");
    ShellWidgets::setFill(indicator, isActive ? DesignColors::primary() : QColor(Qt::transparent), 1.5);

    auto *image = new QLabel(row);
    image->setObjectName(title + "-icon");
    ShellWidgets::setSymbol(image, icon, isActive ? DesignColors::primary() : DesignColors::textMuted(), kIconSide,
                            title);

    auto *label = new QLabel(title, row);
    label->setObjectName(title + "-title");
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    label->setFont(navTitleFont(isActive));
    ShellWidgets::setTextColor(label, isActive ? DesignColors::textDark() : DesignColors::textMuted());

    layoutNavItem(row);
    row->installEventFilter(this);
    return row;
}

void MainWindowController::layoutNavItem(QWidget *row)
{
    // Frames count upwards from the row's bottom; the bar, the icon and the title are centred
    // vertically at any row height.
    const int h = row->height();
    // At a height of 38 the bar starts at (38 - 26) / 2 = 6 and the icon at (38 - 18) / 2 = 10.
    if (auto *indicator = row->findChild<QWidget *>("indicator", Qt::FindDirectChildrenOnly))
        indicator->setGeometry(flipFrame(0, (h - kIndicatorHeight) / 2.0, 3, kIndicatorHeight, h));
    const QString title = row->objectName();
    if (auto *image = row->findChild<QLabel *>(title + "-icon", Qt::FindDirectChildrenOnly))
        image->setGeometry(flipFrame(14, (h - kIconSide) / 2.0, kIconSide, kIconSide, h));
    if (auto *label = row->findChild<QLabel *>(title + "-title", Qt::FindDirectChildrenOnly)) {
        // Tall enough for the selected (semibold) face, so restyling never moves the text.
        const int titleH = lineHeight(navTitleFont(true), kTitleMinHeight);
        label->setGeometry(flipFrame(kTitleX, (h - titleH) / 2.0, kTitleWidth, titleH, h));
    }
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
    // The menu is built on first use and kept for later clicks.
    if (!m_userMenu) {
        auto *menu = new UserMenu("User Menu", m_userRow);
        menu->setObjectName("user-menu");
        QPointer<MainWindowController> self(this);
        // Wraps a member function in a closure that does nothing once the controller is gone;
        // data() gives the plain pointer that ->* needs.
        auto run = [self](void (MainWindowController::*slot)()) {
            return [self, slot] {
                if (self)
                    (self.data()->*slot)();
            };
        };
        menu->addItem("Settings", ",", "gearshape", run(&MainWindowController::userMenuSettings));
        menu->addItem("Modes", {}, "square.stack.3d.up", run(&MainWindowController::userMenuModes));
        menu->addItem("Preferences", {}, "slider.horizontal.3", run(&MainWindowController::userMenuPreferences));
        m_userMenu = menu;
    }
    // The menu's bottom edge sits 4 points above the row's top-left corner.
    m_userMenu->popUp(m_userRow, QPointF(4, m_userRow->height() + 4));
}

void MainWindowController::userMenuSettings()
{
    openFromUserMenu("Settings");
}

void MainWindowController::userMenuModes()
{
    openFromUserMenu("Modes");
}

void MainWindowController::userMenuPreferences()
{
    openFromUserMenu("Preferences");
}

// switchToView returns at once for the page already shown, so the focus has to be moved here by
// hand. The null argument says that no page was left, so no focus is cleared.
void MainWindowController::openFromUserMenu(const QString &name)
{
    // The menu hands the keys back to the user row as it closes: a page chosen while it shows
    // takes them as it does when it is switched to.
    if (name == currentView)
        focusShownPage(viewForTab(name), nullptr);
    else
        switchToView(name);
}

void MainWindowController::setupHeaderDateLabel()
{
    if (!mainContent)
        return;
    auto *label = new QLabel(headerDateText(), mainContent);
    label->setObjectName("header-clock");
    label->setTextFormat(Qt::PlainText);
    label->setFont(headerDateFont());
    ShellWidgets::setTextColor(label, DesignColors::textMuted());
    label->setAlignment(Qt::AlignCenter);
    // Spans the content width so that centring survives longer texts; clicks pass through.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    headerDateLabel = label;
    layoutMainContent();

    // A second call would otherwise leave the earlier timer running beside the new one.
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
    // Lets the logo be rebuilt. deleteLater deletes only once control is back in the event loop,
    // so the old logo is hidden at once.
    if (topLeftLogoView) {
        topLeftLogoView->hide();
        topLeftLogoView->deleteLater();
        topLeftLogoView = nullptr;
    }
    if (!sidebarView)
        return;
    QWidget *logo = ShellWidgets::makeSidebarLogo(sidebarView);
    logo->setObjectName("sidebar-logo");
    // Centred across the sidebar; 42 + 48 = 90 leaves 12 above the rows' container at y = 102.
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
