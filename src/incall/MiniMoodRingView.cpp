#include "incall/MiniMoodRingView.h"

#include "design/DesignColors.h"
#include "design/DesignTypography.h"
#include "design/ElidingLabel.h"
#include "incall/EmotionRingDrawView.h"
#include "incall/ProfileRowPaint.h"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

using ProfileRowPaint::withAlpha;

namespace {
void styleLabel(QLabel *label, const QFont &font, const QColor &color)
{
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    label->setAlignment(Qt::AlignCenter);
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, color);
    label->setPalette(pal);
}
}

MiniMoodRingView::MiniMoodRingView(const QString &title, const QColor &accentColor, QWidget *parent)
    : ClickableCard(parent), m_titleLabel(new QLabel(title, this)), m_moodTagLabel(new QLabel(QStringLiteral("Neutral"), this)),
      m_intentLabel(new ElidingLabel(QString(), this)), m_ringView(new EmotionRingDrawView(this)),
      m_accentColor(accentColor)
{
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    styleLabel(m_titleLabel, DesignTypography::systemFont(9, QFont::DemiBold), accentColor);
    styleLabel(m_moodTagLabel, DesignTypography::systemFont(9, QFont::Bold), RLTheme::textPrimary());
    styleLabel(m_intentLabel, DesignTypography::systemFont(8), RLTheme::textMuted());
    auto *hint = new QLabel(QStringLiteral("Click to explore ›"), this);
    styleLabel(hint, DesignTypography::systemFont(7, QFont::Medium), withAlpha(accentColor, 0.5));
    m_ringView->setFixedSize(80 + 2 * EmotionRingDrawView::labelMargin, 80 + 2 * EmotionRingDrawView::labelMargin);
    m_intentLabel->setMinimumWidth(1);
    m_intentLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 3);
    layout->setSpacing(0);
    layout->addWidget(m_titleLabel, 0, Qt::AlignHCenter);
    layout->addWidget(m_ringView, 0, Qt::AlignHCenter);
    layout->addWidget(m_moodTagLabel, 0, Qt::AlignHCenter);
    layout->addSpacing(1);
    layout->addWidget(m_intentLabel);
    layout->addSpacing(1);
    layout->addWidget(hint, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    for (QWidget *child : findChildren<QWidget *>())
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
}

QString MiniMoodRingView::intentText() const
{
    return m_intentLabel->text();
}

void MiniMoodRingView::update(const BehavioralProfile &profile)
{
    m_ringView->emotionWeights = profile.emotionProfile;
    m_ringView->update();
    m_moodTagLabel->setText(profile.segmentCount < 1 ? QStringLiteral("—") : profile.moodTag());
    const QList<QPair<QString, double>> top = profile.topIntents(3);
    if (!top.isEmpty() && profile.segmentCount >= 1) {
        QStringList labels;
        for (const auto &intent : top)
            labels.append(BehavioralProfile::intentShortLabel(intent.first));
        m_intentLabel->setText(labels.join(QStringLiteral(" · ")));
    } else {
        m_intentLabel->setText(QStringLiteral("waiting…"));
    }
}

void MiniMoodRingView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QRectF r = QRectF(rect());
    if (isPressed()) {
        // The press look: the card shrinks to 96 % about its centre.
        const QPointF c = r.center();
        r = QRectF(c.x() - r.width() * 0.48, c.y() - r.height() * 0.48, r.width() * 0.96, r.height() * 0.96);
    }
    QPainterPath path;
    path.addRoundedRect(r.adjusted(0.75, 0.75, -0.75, -0.75), 8, 8);
    if (m_hovered || hasFocus()) {
        p.fillPath(path, withAlpha(m_accentColor, 0.08));
        p.strokePath(path, QPen(withAlpha(m_accentColor, 0.25), 1.5));
    } else {
        p.fillPath(path, RLTheme::bgSecondary());
    }
}

void MiniMoodRingView::enterEvent(QEnterEvent *)
{
    m_hovered = true;
    QWidget::update();
}

void MiniMoodRingView::leaveEvent(QEvent *)
{
    m_hovered = false;
    QWidget::update();
}
