#include "incall/LiveFeedbackWindow.h"

#include "design/DesignTypography.h"
#include "design/RoundedMask.h"
#include "design/WrappingLabel.h"
#include "incall/FloatingPanelParts.h"
#include "platform/WindowSystem.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QScreen>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>

using namespace FloatingPanelParts;

namespace {
constexpr qreal kCornerRadius = 12;
} // namespace

LiveFeedbackWindow &LiveFeedbackWindow::shared()
{
    static QPointer<LiveFeedbackWindow> instance;
    if (!instance)
        instance = new LiveFeedbackWindow;
    return *instance;
}

LiveFeedbackWindow::LiveFeedbackWindow()
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setWindowTitle(QStringLiteral("Rellumo"));
    resize(widgetWidth, minHeight);
    // The card's rounded corners, also where no compositor blends the translucent ones.
    RoundedMask::apply(this, kCornerRadius);
    setupUI();
    positionTopRight();
}

LiveFeedbackWindow::~LiveFeedbackWindow()
{
    stopTimestampTimer();
    if (m_fadeDone)
        m_fadeDone->invalidate();
}

void LiveFeedbackWindow::setupUI()
{
    m_titleBar = new QWidget(this);
    m_titleBar->setGeometry(10, 6, widgetWidth - 20, 18);
    auto *bar = new QHBoxLayout(m_titleBar);
    bar->setContentsMargins(0, 0, 0, 0);
    bar->setSpacing(0);
    bar->addWidget(plainLabel(QStringLiteral("🧠"), DesignTypography::systemFont(12), Qt::black));
    bar->addSpacing(4);
    bar->addWidget(plainLabel(QStringLiteral("Rellumo"), DesignTypography::systemFont(10, QFont::Bold), secondaryLabel()));
    bar->addSpacing(8);
    m_timestampLabel = plainLabel(QString(), DesignTypography::monospacedSystemFont(9, QFont::Medium), systemGreen());
    bar->addWidget(m_timestampLabel);
    bar->addStretch(1);
    auto *close = new QToolButton;
    close->setText(QStringLiteral("✕"));
    close->setObjectName(QStringLiteral("close"));
    close->setAccessibleName(QStringLiteral("Close Rellumo feedback"));
    close->setToolTip(QStringLiteral("Close"));
    close->setAutoRaise(true);
    close->setFocusPolicy(Qt::NoFocus);
    close->setFont(DesignTypography::systemFont(11, QFont::Medium));
    close->setStyleSheet(QStringLiteral("QToolButton { border: none; color: rgba(60, 60, 67, 0.3); }"));
    connect(close, &QToolButton::clicked, this, [this] { dismiss(); });
    bar->addWidget(close);

    m_contentStack = new QWidget(this);
    m_contentLayout = new QVBoxLayout(m_contentStack);
    m_contentLayout->setContentsMargins(0, 0, 0, 0);
    m_contentLayout->setSpacing(4);
    // A word longer than the line (an address, say) breaks anywhere rather than running past it.
    m_summaryLabel = new WrappingLabel;
    m_summaryLabel->setFont(DesignTypography::systemFont(11, QFont::Medium));
    QPalette pal = m_summaryLabel->palette();
    pal.setColor(QPalette::WindowText, labelColor());
    m_summaryLabel->setPalette(pal);
    m_summaryLabel->setMaximumLines(2);
    limitLines(m_summaryLabel, 2);
    m_summaryLabel->hide();
    m_suggestionsStack = new QWidget;
    m_suggestionsLayout = new QVBoxLayout(m_suggestionsStack);
    m_suggestionsLayout->setContentsMargins(0, 0, 0, 0);
    m_suggestionsLayout->setSpacing(3);
    m_thinkingIndicator = plainLabel(QStringLiteral("◐ Listening…"), DesignTypography::monospacedSystemFont(10, QFont::Medium),
                                     systemGreen());
    m_thinkingIndicator->hide();
    m_contentLayout->addWidget(m_summaryLabel);
    m_contentLayout->addWidget(m_suggestionsStack);
    m_contentLayout->addWidget(m_thinkingIndicator);
    resizeToFit();
}

QPoint LiveFeedbackWindow::topRightOrigin() const
{
    QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return pos();
    const QRect area = screen->availableGeometry();
    return {area.x() + area.width() - widgetWidth - 12, area.y() + 12};
}

void LiveFeedbackWindow::positionTopRight()
{
    if (QGuiApplication::primaryScreen())
        move(topRightOrigin());
}

void LiveFeedbackWindow::resizeToFit()
{
    const int stackWidth = widgetWidth - 24;
    // Rows just added or removed change what the stacks ask for.
    m_suggestionsLayout->parentWidget()->updateGeometry();
    m_contentLayout->activate();
    const int fit = m_contentLayout->hasHeightForWidth() ? m_contentLayout->totalHeightForWidth(stackWidth)
                                                         : m_contentLayout->totalSizeHint().height();
    m_contentStack->setGeometry(12, 6 + 18 + 4, stackWidth, fit);
    // The age's width follows its text: laid out now, before the repaint below.
    m_titleBar->layout()->activate();
    const int height = std::max(minHeight, fit + 24 + 14);
    // The top edge stays where it is.
    setFixedSize(widgetWidth, height);
    repaint();
}

void LiveFeedbackWindow::orderFront()
{
    if (m_fade)
        m_fade->stop();
    if (m_fadeDone)
        m_fadeDone->invalidate();
    setWindowOpacity(1.0);
    if (!isVisible()) {
        QWidget::show();
        WindowSystem::showOnAllDesktopsWhenExposed(this);
    }
    raise();
}

void LiveFeedbackWindow::showListening()
{
    ++m_generation;
    m_thinkingIndicator->setText(QStringLiteral("◐ Listening…"));
    setTextColor(m_thinkingIndicator, systemGreen());
    m_thinkingIndicator->show();
    m_summaryLabel->hide();
    while (QLayoutItem *item = m_suggestionsLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    m_timestampLabel->clear();
    resizeToFit();
    positionTopRight();
    orderFront();
    startTimestampTimer();
}

void LiveFeedbackWindow::setNotHearing(const QString &why)
{
    m_thinkingIndicator->setText(why.isEmpty() ? QStringLiteral("◐ Listening…") : QStringLiteral("○ ") + why);
    setTextColor(m_thinkingIndicator, why.isEmpty() ? systemGreen() : systemOrange());
    resizeToFit();
}

void LiveFeedbackWindow::update(const QString &summary, const QStringList &suggestions)
{
    if (summary.isEmpty() && suggestions.isEmpty())
        return;
    ++m_generation;
    m_lastUpdateTime = Scheduler::shared().now();
    m_thinkingIndicator->hide();
    m_timestampLabel->setText(timestampText(0));
    if (!summary.isEmpty()) {
        m_summaryLabel->setText(cut(summary, 91, 87));
        m_summaryLabel->show();
    } else {
        m_summaryLabel->hide();
    }
    while (QLayoutItem *item = m_suggestionsLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (int i = 0; i < std::min<qsizetype>(3, suggestions.size()); ++i)
        m_suggestionsLayout->addWidget(suggestionRow(cut(suggestions[i], 71, 67), i == 0));
    // Shown now, not when the layout next runs, so that resizeToFit counts them.
    for (int i = 0; i < m_suggestionsLayout->count(); ++i)
        m_suggestionsLayout->itemAt(i)->widget()->show();
    resizeToFit();
    orderFront();
}

QStringList LiveFeedbackWindow::suggestionTexts() const
{
    QStringList out;
    for (int i = 0; i < m_suggestionsLayout->count(); ++i)
        if (QWidget *row = m_suggestionsLayout->itemAt(i)->widget())
            if (auto *label = row->findChild<QLabel *>())
                out << label->text();
    return out;
}

void LiveFeedbackWindow::clear()
{
    m_lastUpdateTime.reset();
    stopTimestampTimer();
    if (!isVisible())
        return;
    const quint64 generation = m_generation;
    auto *fade = new QPropertyAnimation(this, "windowOpacity", this);
    fade->setDuration(200);
    fade->setStartValue(windowOpacity());
    fade->setEndValue(0.0);
    m_fade = fade;
    fade->start(QAbstractAnimation::DeleteWhenStopped);
    if (m_fadeDone)
        m_fadeDone->invalidate();
    QPointer<LiveFeedbackWindow> self(this);
    m_fadeDone = Scheduler::shared().after(0.2, [self, generation] {
        // A newer listening state or feedback keeps the window up.
        if (!self || self->m_generation != generation)
            return;
        self->hide();
        self->setWindowOpacity(1.0);
    });
}

void LiveFeedbackWindow::dismiss()
{
    hide();
    stopTimestampTimer();
}

void LiveFeedbackWindow::startTimestampTimer()
{
    stopTimestampTimer();
    QPointer<LiveFeedbackWindow> self(this);
    m_timestampTimer = Scheduler::shared().every(5.0, [self] {
        if (self)
            self->refreshTimestamp();
    });
}

void LiveFeedbackWindow::stopTimestampTimer()
{
    if (m_timestampTimer)
        m_timestampTimer->invalidate();
    m_timestampTimer.reset();
}

void LiveFeedbackWindow::refreshTimestamp()
{
    if (!m_lastUpdateTime)
        return;
    m_timestampLabel->setText(timestampText(m_lastUpdateTime->secsTo(Scheduler::shared().now())));
    m_titleBar->layout()->activate();
}

void LiveFeedbackWindow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath card;
    card.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kCornerRadius, kCornerRadius);
    p.fillPath(card, QColor(255, 255, 255, 247));
    p.strokePath(card, QPen(QColor(128, 128, 128, 51), 0.5));
}

void LiveFeedbackWindow::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && windowHandle())
        windowHandle()->startSystemMove();
}

