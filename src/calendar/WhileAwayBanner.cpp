/*
 * Shows a one-line message on a rounded card with two buttons, and takes itself away when
 * dismissed. Both constructors build the children through setupUI; after that, each new message or
 * size goes through layoutContent, which places them and shortens the shown text. The buttons
 * report to the host through onSpeak and onDismiss. An animated hide fades the card and its
 * contents side by side and ends in removeFromParent, which also deletes the banner, so a host
 * must not use its pointer after that.
 */
#include "calendar/WhileAwayBanner.h"

#include "design/AnimationContext.h"
#include "design/DesignColors.h"
#include "design/DesignTypography.h"
#include "design/Geometry.h"
#include "design/Layer.h"
#include "design/Symbols.h"

#include <QFontMetrics>
#include <QGraphicsOpacityEffect>
#include <QVariantAnimation>

namespace {
// The button shows only a symbol, so the description serves as accessible name and tooltip as
// well. It takes no keyboard focus, by click or by Tab.
QPushButton *symbolButton(QWidget *parent, const QString &symbol, const QString &description, const QColor &tint)
{
    auto *button = new QPushButton(parent);
    button->setFlat(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setCursor(Qt::PointingHandCursor);
    Symbols::apply(button, symbol, 16, tint);
    button->setAccessibleName(description);
    button->setAccessibleDescription(description);
    button->setToolTip(description);
    return button;
}
} // namespace

WhileAwayBanner::WhileAwayBanner(QWidget *parent)
    : QWidget(parent)
{
    setupUI();
}

WhileAwayBanner::WhileAwayBanner(const QRect &frame, QWidget *parent)
    : QWidget(parent)
{
    // Set before setupUI, whose closing layout pass reads the width and height.
    setGeometry(frame);
    setupUI();
}

void WhileAwayBanner::setupUI()
{
    Layer *layer = Layer::ensure(this);
    layer->setBackgroundColor(QColor::fromRgbF(1, 1, 1, 0.92f));
    layer->setCornerRadius(16);
    layer->setBorderWidth(1);
    layer->setBorderColor(DesignColors::divider());
    DesignColors::applyElevatedShadow(layer);

    iconView = new QLabel(this);
    Symbols::apply(iconView, QStringLiteral("sparkles"), 24, DesignColors::primary());
    iconView->setAccessibleDescription(QStringLiteral("Update"));

    messageLabel = new QLabel(this);
    // Markup in a message is shown as typed, not interpreted.
    messageLabel->setTextFormat(Qt::PlainText);
    messageLabel->setFont(DesignTypography::systemFont(14, QFont::Medium));
    QPalette p = messageLabel->palette();
    p.setColor(QPalette::WindowText, DesignColors::textDark());
    messageLabel->setPalette(p);

    speakButton = symbolButton(this, QStringLiteral("speaker.wave.2"), QStringLiteral("Speak"), DesignColors::primary());
    connect(speakButton, &QPushButton::clicked, this, &WhileAwayBanner::speakTapped);
    dismissButton = symbolButton(this, QStringLiteral("xmark"), QStringLiteral("Dismiss"), DesignColors::textMuted());
    connect(dismissButton, &QPushButton::clicked, this, &WhileAwayBanner::dismissTapped);
    layoutContent();
}

void WhileAwayBanner::setMessage(const QString &message)
{
    // The full text is kept here, since the label may hold only a shortened copy; speaking and the
    // tooltip use the full one.
    m_message = message;
    layoutContent();
}

void WhileAwayBanner::layoutContent()
{
    const int w = width();
    const int h = height();
    if (iconView)
        iconView->setGeometry(flipFrame(16, 12, 24, 24, h));
    if (messageLabel) {
        // At a width of 400 the text gets 240, from 48 to 288, ahead of Speak at 300 and Dismiss
        // at 350. Below 160 its width stays at 0 instead of going negative.
        messageLabel->setGeometry(flipFrame(48, 14, std::max(0, w - 160), 20, h));
        // Comes after the geometry, because the text is cut to the label's new width.
        messageLabel->setText(QFontMetrics(messageLabel->font()).elidedText(m_message, Qt::ElideRight, messageLabel->width()));
        messageLabel->setToolTip(m_message);
    }
    if (speakButton)
        speakButton->setGeometry(flipFrame(w - 100, 10, 44, 28, h));
    if (dismissButton)
        dismissButton->setGeometry(flipFrame(w - 50, 10, 36, 28, h));
}

void WhileAwayBanner::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutContent();
}

void WhileAwayBanner::speakTapped()
{
    if (onSpeak)
        onSpeak(m_message);
}

void WhileAwayBanner::dismissTapped()
{
    hide(true);
    // Runs at once, while the fade is still under way.
    if (onDismiss)
        onDismiss();
}

void WhileAwayBanner::hide(bool animated)
{
    if (!parentWidget())
        return;
    // This also cuts short a fade under way.
    if (!animated) {
        removeFromParent();
        return;
    }
    // The animation is kept after it stops, so m_fade stays set until the banner is deleted and a
    // fade starts only once.
    if (m_fade)
        return;
    // The card's own drawing fades through its layer, the content through opacity effects.
    AnimationContext::runAnimationGroup(fadeDuration, Easing::easeIn(), [this] {
        Layer *layer = Layer::of(this);
        layer->setBackgroundColor(QColor::fromRgbF(1, 1, 1, 0));
        layer->setBorderColor(Qt::transparent);
        layer->setShadowOpacity(0);
    });
    QList<QGraphicsOpacityEffect *> effects;
    for (QWidget *child : findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
        auto *effect = new QGraphicsOpacityEffect(child);
        // A new opacity effect defaults to 0.7; 1 matches the start of the fade.
        effect->setOpacity(1);
        // The child takes ownership of its effect; the list only borrows the pointers for the
        // steps below.
        child->setGraphicsEffect(effect);
        effects << effect;
    }
    m_fade = new QVariantAnimation(this);
    m_fade->setStartValue(1.0);
    m_fade->setEndValue(0.0);
    // Seconds become milliseconds, 0.3 to 300. Length and curve match the layer's animation, so
    // card and contents vanish together.
    m_fade->setDuration(int(fadeDuration * 1000));
    m_fade->setEasingCurve(Easing::easeIn());
    connect(m_fade, &QVariantAnimation::valueChanged, this, [effects](const QVariant &v) {
        for (QGraphicsOpacityEffect *e : effects)
            e->setOpacity(v.toDouble());
    });
    connect(m_fade, &QVariantAnimation::finished, this, &WhileAwayBanner::removeFromParent);
    m_fade->start();
}

void WhileAwayBanner::removeFromParent()
{
    // A second call, such as the fade finishing after an immediate hide, finds no parent and stops
    // here.
    if (!parentWidget())
        return;
    QWidget::hide();
    setParent(nullptr);
    // Deletion waits for the event loop, because this can run inside a signal of the fade
    // animation, which is the banner's own child.
    deleteLater();
}
