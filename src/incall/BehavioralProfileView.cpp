/*
 * Shows two mood rings on a rounded card and opens a detail window when one is clicked. Data is
 * pulled rather than pushed: the manager's callback carries no profile, it only makes refresh()
 * read both snapshots and hand them to the rings. The view registers that callback when built and
 * again on each show. It keeps at most one current detail window, a top-level window that it has
 * to delete itself.
 */
#include "incall/BehavioralProfileView.h"

#include "design/DesignColors.h"
#include "design/DesignTypography.h"
#include "incall/BehavioralProfileManager.h"
#include "incall/MiniMoodRingView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QVBoxLayout>

BehavioralProfileView::BehavioralProfileView(QWidget *parent)
    : BehavioralProfileView(BehavioralProfileManager::shared(), parent)
{
}

BehavioralProfileView::BehavioralProfileView(BehavioralProfileManager &manager, QWidget *parent)
    : QWidget(parent), m_manager(manager)
{
    setupUI();
    startObserving();
}

BehavioralProfileView::~BehavioralProfileView()
{
    // The detail window is created without a parent, so Qt won't delete it along with this view.
    // The QPointer is null if it has already gone, and deleting null does nothing.
    delete m_detailWindow.data();
}

void BehavioralProfileView::setupUI()
{
    m_headerLabel = new QLabel(QStringLiteral("Behavioral Profile"), this);
    m_headerLabel->setTextFormat(Qt::PlainText);
    m_headerLabel->setFont(DesignTypography::systemFont(10, QFont::Bold));
    QPalette pal = m_headerLabel->palette();
    pal.setColor(QPalette::WindowText, RLTheme::textMuted());
    m_headerLabel->setPalette(pal);

    // Made in the order they stand, the other side's left of yours: the order Tab takes them in.
    m_otherProfileView = new MiniMoodRingView(QStringLiteral("Other"), RLTheme::accentBlue(), this);
    m_youProfileView = new MiniMoodRingView(QStringLiteral("You"), RLTheme::accentGreen(), this);
    // The handlers hold a guarded pointer, so a click that arrives after the view is destroyed is
    // dropped.
    QPointer<BehavioralProfileView> self(this);
    m_youProfileView->onClick = [self] {
        if (self)
            self->showDetail(ProfileSide::you);
    };
    m_otherProfileView->onClick = [self] {
        if (self)
            self->showDetail(ProfileSide::other);
    };

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 8, 6, 6);
    layout->setSpacing(6);
    auto *header = new QHBoxLayout;
    header->setContentsMargins(4, 0, 0, 0);
    header->addWidget(m_headerLabel);
    layout->addLayout(header);
    auto *rings = new QHBoxLayout;
    rings->setSpacing(8);
    // Equal stretch factors give both rings the same share of the width.
    rings->addWidget(m_otherProfileView, 1);
    rings->addWidget(m_youProfileView, 1);
    layout->addLayout(rings, 1);
}

void BehavioralProfileView::startObserving()
{
    QPointer<BehavioralProfileView> self(this);
    // The manager can outlive this view and keeps the callback, which is why it captures a
    // QPointer that turns null rather than `this`.
    m_manager.setOnProfileUpdate([self] {
        if (self)
            self->refresh();
    });
}

void BehavioralProfileView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    startObserving();
}

void BehavioralProfileView::refresh()
{
    // This is the ring's own update() taking a profile, not the repaint request of QWidget. The
    // two profiles are read under separate locks, so a change may land between them.
    m_youProfileView->update(m_manager.userProfile());
    m_otherProfileView->update(m_manager.systemProfile());
}

void BehavioralProfileView::showDetail(ProfileSide side)
{
    if (m_detailWindow) {
        m_detailWindow->close();
        // Deferred deletion lets events still being delivered to the old window finish first.
        m_detailWindow->deleteLater();
    }
    // The old window lives on until the event loop deletes it, so the pointer is cleared now to
    // stop it being taken for the current one.
    m_detailWindow = nullptr;
    const BehavioralProfile user = m_manager.userProfile();
    const BehavioralProfile system = m_manager.systemProfile();
    const bool you = side == ProfileSide::you;
    // The chosen side's profile, name and colour go first, followed by the other side's profile
    // and name. Both are copies read at the time of the click.
    auto *window = new BehavioralProfileDetailWindow(
        you ? user : system, you ? QStringLiteral("You") : QStringLiteral("Other"),
        you ? RLTheme::accentGreen() : RLTheme::accentBlue(), you ? system : user,
        you ? QStringLiteral("Other") : QStringLiteral("You"));
    m_detailWindow = window;
    // Made transparent before show(), or the window would flash at full opacity before the fade
    // begins.
    window->setWindowOpacity(0.0);
    window->show();
    window->raise();
    // The animation is a child of the window, so closing and deleting the window mid-fade takes it
    // along; otherwise it deletes itself at the end.
    auto *fade = new QPropertyAnimation(window, "windowOpacity", window);
    fade->setDuration(200);
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

void BehavioralProfileView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // The half-pixel inset puts the 1-wide border on pixel centres, which keeps it sharp and
    // wholly inside the widget.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    p.fillPath(path, Qt::white);
    p.strokePath(path, QPen(RLTheme::borderSubtle(), 1));
}
