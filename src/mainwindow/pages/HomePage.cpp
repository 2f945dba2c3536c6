#include "mainwindow/pages/HomePage.h"

#include "core/UserDefaults.h"
#include "design/DesignColors.h"
#include "design/DesignTypography.h"
#include "mainwindow/PageContext.h"
#include "mainwindow/ShellWidgets.h"

#include <QEvent>
#include <QFontMetrics>
#include <QLabel>

#include <algorithm>

HomePage::HomePage(PageContext &context) : TabPage(context, "Home") {}

HomePage::~HomePage()
{
    for (const Timer &timer : {newsRefreshTimer, notesSummaryRefreshTimer, latestBriefingRefreshTimer,
                               weatherRefreshTimer, researchPollTimer, triggerPollTimer}) {
        if (timer)
            timer->invalidate();
    }
}

QRect HomePage::homeColumn(int contentWidth)
{
    const int w = std::max(520, std::min(contentWidth - 96, 900));
    const int left = std::max(24, (contentWidth - w) / 2);
    return QRect(left, 0, w, 0);
}

void HomePage::build()
{
    setupHomeView();
}

void HomePage::setupHomeView()
{
    auto *welcome = new QLabel(this);
    welcome->setObjectName("welcome");
    welcome->setTextFormat(Qt::PlainText);
    welcome->setWordWrap(true);
    welcome->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    welcome->setFont(DesignTypography::display());
    ShellWidgets::setTextColor(welcome, DesignColors::textDark());
    welcomeLabel = welcome;

    if (QWidget *row = context().statusRow()) {
        row->setParent(this);
        row->show();
        homeStatusRow = row;
    }

    auto *notice = new QLabel("The Home dashboard comes later.", this);
    notice->setObjectName("home-placeholder-notice");
    notice->setFont(DesignTypography::font(14));
    ShellWidgets::setTextColor(notice, DesignColors::textMuted());
    layoutColumn();
}

void HomePage::resizeEvent(QResizeEvent *event)
{
    TabPage::resizeEvent(event);
    layoutColumn();
}

void HomePage::layoutColumn()
{
    const QRect column = homeColumn(width());
    const int L = column.left();
    const int W = column.width();
    int statusTop = 104;
    if (welcomeLabel) {
        const int w = std::max(0, W - 160);
        const int h = greetingHeight(welcomeLabel, w);
        welcomeLabel->setGeometry(L, 40, w, h);
        // A two-line greeting pushes the rows below it down.
        statusTop = std::max(statusTop, 40 + h + 14);
    }
    if (homeStatusRow)
        homeStatusRow->setGeometry(L, statusTop, W, 36);
    if (auto *notice = findChild<QLabel *>("home-placeholder-notice"))
        notice->setGeometry(L, statusTop + 76, W, std::max(24, QFontMetrics(notice->font()).height()));
}

int HomePage::greetingHeight(QLabel *label, int width)
{
    // At least the 50 points of one line; at most two lines of the label's font, the rest is cut
    // at a line boundary and readable in the tooltip.
    const QFontMetrics fm(label->font());
    const int twoLines =
        fm.boundingRect(QRect(0, 0, 1 << 16, 1 << 16), Qt::TextWordWrap, QStringLiteral("X\nX")).height();
    const int needed = label->text().isEmpty() ? fm.height() : label->heightForWidth(width);
    label->setToolTip(needed > twoLines ? label->text() : QString());
    return std::max(50, std::min(needed, twoLines));
}

bool HomePage::event(QEvent *event)
{
    // A label whose text changes asks its parent for a new layout.
    if (event->type() == QEvent::LayoutRequest)
        layoutColumn();
    return TabPage::event(event);
}

void HomePage::refreshHomeView()
{
    // The dashboard refreshes its greeting, date line and calendar card here.
}

void HomePage::refreshHomeOnShow()
{
    // Until the calendar service exists there are no events to wait for.
    refreshHomeView();
}

void HomePage::startAllBackgroundCaches()
{
    // The dashboard's news, notes-summary, briefing, mail, trigger and weather jobs start here.
}

void HomePage::updateWelcomeMessage()
{
    const QString name = context().preferences().stringForKey("vesk_user_name");
    QString greeting;
    if (!name.isEmpty()) {
        greeting = "Welcome, " + name;
    } else if (const auto email = context().signedInEmail()) {
        const qsizetype at = email->indexOf('@');
        greeting = "Welcome, " + (at < 0 ? *email : email->left(at));
    } else {
        greeting = "Welcome, Guest";
    }
    if (welcomeLabel) {
        welcomeLabel->setText(greeting);
        layoutColumn();
    }
}

void HomePage::refreshOnShow()
{
    refreshHomeOnShow();
}
