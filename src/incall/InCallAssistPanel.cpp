#include "incall/InCallAssistPanel.h"

#include <QGraphicsOpacityEffect>
#include <QPropertyAnimation>
#include <QVBoxLayout>

InCallAssistPanel &InCallAssistPanel::shared()
{
    static InCallAssistPanel panel;
    return panel;
}

void InCallAssistPanel::show(const QString &callerName)
{
    m_callerName = callerName;
    if (m_pending)
        m_pending->invalidate();
    if (isActive()) {
        m_panel->hide();
        m_pending = Scheduler::shared().after(0.3, [this] { present(); });
        return;
    }
    present();
}

void InCallAssistPanel::present()
{
    if (!m_panel) {
        m_panel = new QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint
                                           | Qt::WindowDoesNotAcceptFocus);
        m_panel->setAttribute(Qt::WA_ShowWithoutActivating);
        m_panel->setWindowTitle(QStringLiteral("In-call assistant"));
        auto *layout = new QVBoxLayout(m_panel);
        m_label = new QLabel(m_panel);
        m_label->setTextFormat(Qt::PlainText);
        layout->addWidget(m_label);
        m_panel->resize(320, 120);
    }
    m_panel->setGraphicsEffect(nullptr);
    m_label->setText(m_callerName.isEmpty() ? QStringLiteral("📞 In call") : "📞 In call with " + m_callerName);
    m_panel->show();
}

void InCallAssistPanel::dismissPanel()
{
    if (m_pending)
        m_pending->invalidate();
    if (!isActive())
        return;
    auto *effect = new QGraphicsOpacityEffect(m_panel);
    m_panel->setGraphicsEffect(effect);
    auto *fade = new QPropertyAnimation(effect, "opacity", effect);
    fade->setDuration(250);
    fade->setStartValue(1.0);
    fade->setEndValue(0.0);
    fade->start(QAbstractAnimation::DeleteWhenStopped);
    QPointer<QWidget> panel = m_panel;
    m_pending = Scheduler::shared().after(0.25, [panel] {
        if (panel)
            panel->hide();
    });
}
