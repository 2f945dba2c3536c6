/*
 * Shows the status line, an icon with a text, and keeps a hidden mode badge up to date.
 * setupStatusLine builds the widgets that the status and mode methods write to. updateStatus,
 * beginStatusJob and endStatusJob touch no widget themselves: they go through Dispatch::main to
 * m_statusRule, while showStatusLine does the writing. The closures carry copies and a QPointer,
 * since they may run after the caller has returned or the controller is gone. showStatusLine and
 * setButtonTitle change widgets directly and so belong on the GUI thread.
 */
#include "mainwindow/MainWindowController.h"

#include "core/Dispatch.h"
#include "design/DesignColors.h"
#include "design/DesignTypography.h"
#include "mainwindow/DetectedMode.h"
#include "mainwindow/ShellWidgets.h"
#include "mainwindow/StatusIcon.h"
#include "mainwindow/StatusLineRule.h"
#include "platform/TriggerKey.h"

#include <QAbstractButton>
#include <QFontMetrics>
#include <QLabel>

void MainWindowController::setupStatusLine()
{
    // No parent until the Home page lays the row into its column.
    auto *row = new QWidget();
    row->setObjectName("home-status-row");
    row->installEventFilter(this);
    statusRow = row;
    auto *icon = new QLabel(row);
    icon->setObjectName("status-icon");
    const StatusIcon ready = StatusIcon::forStatusText(QString());
    ShellWidgets::setSymbol(icon, ready.symbol, ready.tintColor(), 24, ready.description);
    icon->setGeometry(0, 6, 24, 24);
    statusIcon = icon;
    auto *status = new ElidingLabel("Hold " + TriggerKey::name() + " to speak a command", row);
    status->setObjectName("status-label");
    // Scaled with the text-size preference.
    status->setFont(DesignTypography::font(14, QFont::Medium));
    ShellWidgets::setTextColor(status, DesignColors::primary());
    statusLabel = status;
    // Comes after both members are set, as layoutStatusRow returns early without them; it has to
    // run again when the row's width changes.
    layoutStatusRow();

    // The mode badge is kept current but never shown.
    auto *badge = new QWidget(row);
    badge->setObjectName("mode-badge");
    badge->setGeometry(0, 0, 0, 0);
    badge->hide();
    modeBadge = badge;
    auto *badgeLabel = new QLabel(badge);
    badgeLabel->setObjectName("detected-mode");
    badgeLabel->setTextFormat(Qt::PlainText);
    badgeLabel->hide();
    detectedModeLabel = badgeLabel;
}

void MainWindowController::layoutStatusRow()
{
    if (!statusRow || !statusLabel)
        return;
    // One line of the label's font, at least 20 high, centred on the icon's middle (y = 18).
    const int h = std::max(20, QFontMetrics(statusLabel->font()).height());
    // 32 is the icon's width of 24 plus a gap of 8, and 8 stay free on the right: a row 500 wide
    // with a font 30 high gives y = 3 and a width of 460.
    statusLabel->setGeometry(32, 18 - h / 2, std::max(0, statusRow->width() - 40), h);
}

void MainWindowController::updateStatus(const QString &text, const QColor &color)
{
    QPointer<MainWindowController> self(this);
    Dispatch::main([self, text, color] {
        if (self)
            self->m_statusRule->post(text, color);
    });
}

void MainWindowController::beginStatusJob(const QString &job, const QString &text, const QColor &color)
{
    QPointer<MainWindowController> self(this);
    Dispatch::main([self, job, text, color] {
        if (self)
            self->m_statusRule->beginJob(job, text, color);
    });
}

// Only the job's name is passed on, so it has to be the string given to beginStatusJob.
void MainWindowController::endStatusJob(const QString &job)
{
    QPointer<MainWindowController> self(this);
    Dispatch::main([self, job] {
        if (self)
            self->m_statusRule->endJob(job);
    });
}

void MainWindowController::showStatusLine(const QString &text, const QColor &color)
{
    if (statusLabel) {
        statusLabel->setText(text);
        ShellWidgets::setTextColor(statusLabel, color);
    }
    if (statusIcon) {
        // The icon and its tint follow from the text alone; the colour argument reaches only the
        // text.
        const StatusIcon icon = StatusIcon::forStatusText(text);
        ShellWidgets::setSymbol(statusIcon, icon.symbol, icon.tintColor(), 24, icon.description);
    }
}

void MainWindowController::updateDetectedMode(const QString &mode)
{
    QPointer<MainWindowController> self(this);
    Dispatch::main([self, mode] {
        if (!self)
            return;
        if (self->detectedModeLabel)
            self->detectedModeLabel->setText(DetectedMode::forMode(mode).badgeText());
        if (self->modeBadge) {
            // The accent colour lightened to 82 % white.
            const QColor accent = DesignColors::primary();
            // Each channel moves 82 % of the way to 1: 0.5 becomes 0.5 * 0.18 + 0.82 = 0.91 and 1
            // stays 1, so the result stays in range.
            const double f = 0.82;
            const QColor badge = QColor::fromRgbF(accent.redF() * (1 - f) + f, accent.greenF() * (1 - f) + f,
                                                  accent.blueF() * (1 - f) + f, 1.0);
            ShellWidgets::setFill(self->modeBadge, badge);
        }
    });
}

void MainWindowController::resetDetectedMode()
{
    QPointer<MainWindowController> self(this);
    Dispatch::main([self] {
        if (!self || !self->detectedModeLabel)
            return;
        // The badge's fill is left as updateDetectedMode last set it.
        self->detectedModeLabel->setText(DetectedMode::smartModeHint());
        ShellWidgets::setTextColor(self->detectedModeLabel, DesignColors::primary());
    });
}

void MainWindowController::setButtonTitle(QAbstractButton *button, const QString &title, const QColor &color)
{
    if (!button)
        return;
    button->setText(title);
    // A fixed size: button titles do not follow the text-size preference.
    button->setFont(DesignTypography::systemFont(13, QFont::DemiBold));
    // Working on a copy of the button's own palette keeps its other roles.
    QPalette p = button->palette();
    p.setColor(QPalette::ButtonText, color);
    p.setColor(QPalette::WindowText, color);
    button->setPalette(p);
}

// Reads the label itself, so an update still waiting in Dispatch::main is not included.
QString MainWindowController::statusText() const
{
    return statusLabel ? statusLabel->text() : QString();
}

QString MainWindowController::statusSymbol() const
{
    return statusIcon ? statusIcon->property("symbolName").toString() : QString();
}
