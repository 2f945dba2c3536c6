/*
 * Covers its parent during start-up with a logo, a status line and four service indicators, plus a
 * waiting text with a button when needed. Updates go through Dispatch::main and are dropped if the
 * view is gone by then. A repeating timer makes the logo breathe until performRevealAnimation or
 * dismiss stops it. Both endings fade a picture of the view on scheduler timers and finish by
 * detaching it, scheduling its deletion and calling the completion. Positions are worked out from
 * the bottom up and turned into Qt's top-down ones by flipFrame.
 */
#include "app/LoadingOverlayView.h"

#include "core/Dispatch.h"
#include "design/AppLogoHelper.h"
#include "design/DesignColors.h"
#include "design/DesignTypography.h"
#include "design/Geometry.h"

#include <QApplication>
#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPropertyAnimation>
#include <QVariantAnimation>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>

namespace {

struct IndicatorSpec {
    const char *label;
    // Becomes the label's object name, so an indicator can be found by a key that stays the same
    // while its text changes.
    const char *key;
};
// Order and keys of the four indicators: top row speech and language model, bottom row agent and cloud.
constexpr IndicatorSpec kIndicators[4] = {
    {"RezazUZ", "asr"}, {"Language Model", "llm"}, {"Agent Server", "agent"}, {"Cloud Sync", "backend"}};

QColor rgb(double r, double g, double b, double a = 1.0)
{
    return QColor::fromRgbF(float(r), float(g), float(b), float(a));
}

// The soft accent glow behind the logo.
class GlowView : public QWidget {
public:
    explicit GlowView(QWidget *parent) : QWidget(parent)
    {
        setObjectName("glowView");
        // The glow is decoration and lets clicks through to what lies beneath.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = rect();
        // An empty view would give a zero scale below, which cannot be inverted for painting.
        if (r.isEmpty())
            return;
        // An ellipse inscribed in the view: clear at its rim and beyond, so no edge of the view shows.
        p.translate(r.center());
        // From here one unit is half the view, so a gradient of radius 1 becomes an ellipse
        // touching all four sides. In a 280 by 280 view one unit is 140.
        p.scale(r.width() / 2, r.height() / 2);
        QRadialGradient g(QPointF(0, 0), 1.0);
        QColor accent = DesignColors::primary();
        QColor inner = accent, middle = accent, rim = accent;
        inner.setAlphaF(0.18f);
        middle.setAlphaF(0.04f);
        // The rim keeps the accent's colour and loses only its opacity, so the blend does not
        // drift towards another colour on its way out.
        rim.setAlphaF(0);
        g.setColorAt(0, inner);
        g.setColorAt(0.55, middle);
        g.setColorAt(1, rim);
        // Past radius 1 the last colour continues. It is fully clear, so the corners of the filled
        // square stay invisible.
        g.setSpread(QGradient::PadSpread);
        p.fillRect(QRectF(-1, -1, 2, 2), g);
    }
};

// The translucent card holding the indicators.
class CardView : public QWidget {
public:
    explicit CardView(QWidget *parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        // The half-unit inset puts the middle of the one-wide outline inside the view. On the bare
        // edge, half of the line would be cut off.
        path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
        p.fillPath(path, QColor::fromRgbF(1, 1, 1, 0.55f));
        p.setPen(QPen(QColor::fromRgbF(0, 0, 0, 0.06f), 1));
        p.drawPath(path);
    }
};

} // namespace

StatusDotView::StatusDotView(QWidget *parent)
    : QWidget(parent)
{
}

void StatusDotView::setColor(const QColor &color)
{
    m_color = color;
    update();
}

void StatusDotView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(m_color);
    p.drawEllipse(QRectF(rect()));
}

LogoImageView::LogoImageView(const QPixmap &pixmap, QWidget *parent)
    : QWidget(parent)
    , m_pixmap(pixmap)
{
}

// Changes how the logo is drawn and leaves the widget's geometry alone, so layoutViews and the
// breathing do not disturb each other.
void LogoImageView::setScale(qreal scale)
{
    m_scale = scale;
    update();
}

void LogoImageView::setOpacity(qreal opacity)
{
    m_opacity = opacity;
    update();
}

void LogoImageView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setOpacity(m_opacity);
    const QPointF c = QRectF(rect()).center();
    // Moving the centre to the origin, scaling and moving back makes the logo grow around its
    // middle and not from its top-left corner.
    p.translate(c);
    p.scale(m_scale, m_scale);
    p.translate(-c);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), 22, 22);
    // The clip is set after the transform, so the rounded corners scale along with the picture.
    p.setClipPath(clip);
    // White shows through transparent parts of the picture and fills the strips left when it is
    // not square.
    p.fillRect(rect(), Qt::white);
    if (!m_pixmap.isNull()) {
        // Fitted in points: the picture may carry more pixels than points (a scaled screen).
        const QSizeF fitted = m_pixmap.deviceIndependentSize().scaled(QSizeF(size()), Qt::KeepAspectRatio);
        const QRectF target(QPointF((width() - fitted.width()) / 2.0, (height() - fitted.height()) / 2.0), fitted);
        // The target is in points and the source in the pixmap's own pixels. A 192 by 192 pixmap
        // with a ratio of 2 measures 96 by 96 points, so in a 96 by 96 view all its pixels are
        // drawn at full sharpness.
        p.drawPixmap(target, m_pixmap, QRectF(m_pixmap.rect()));
    }
}

QColor LoadingOverlayView::pendingColor() { return rgb(0.85, 0.75, 0.3); }
QColor LoadingOverlayView::readyTextColor() { return rgb(0.2, 0.65, 0.35); }
QColor LoadingOverlayView::systemGreen() { return rgb(0.2, 0.78, 0.35); }
QColor LoadingOverlayView::systemRed() { return rgb(1.0, 0.23, 0.19); }

LoadingOverlayView::LoadingOverlayView(const QRect &frame, QWidget *parent)
    : QWidget(parent)
{
    setGeometry(frame);
    // Resizes with its superview in width and height.
    if (parent)
        parent->installEventFilter(this);
    // The children must exist before the timer below starts, because each tick uses the logo.
    setupUI();
    QPointer<LoadingOverlayView> self(this);
    // The phase grows by 0.03 every 0.04 seconds, so one full breath of 2π takes about 209 ticks,
    // or some 8.4 seconds. The scale swings between 0.96 and 1.04.
    m_breatheTimer = Scheduler::shared().every(0.04, [self] {
        if (!self)
            return;
        self->m_breathePhase += 0.03;
        self->m_logoImageView->setScale(1 + 0.04 * std::sin(self->m_breathePhase));
    });
}

LoadingOverlayView::~LoadingOverlayView()
{
    // Ends the repeating timer and any pending steps of an ending. A completion still waiting in
    // such a step is then not called.
    stopBreathing();
    for (const Timer &t : m_endingTimers)
        t->invalidate();
}

// Builds the children once, in their starting state with all indicators pending, and leaves the
// placing of the top-level ones to layoutViews. The dots and labels sit at fixed places inside the
// card and are not moved again.
void LoadingOverlayView::setupUI()
{
    setAttribute(Qt::WA_StyledBackground, false);
    m_glowView = new GlowView(this);
    m_glowView->resize(280, 280);

    // The screen's pixel ratio is passed so the logo can be made with enough pixels for 96 points.
    // Without an application object the ratio is taken as 1.
    m_logoImageView = new LogoImageView(AppLogoHelper::logo(96, qApp ? qApp->devicePixelRatio() : 1.0), this);
    m_logoImageView->resize(96, 96);
    auto *logoShadow = new QGraphicsDropShadowEffect(m_logoImageView);
    logoShadow->setColor(QColor::fromRgbF(0, 0, 0, 0.12f));
    logoShadow->setBlurRadius(24);
    logoShadow->setOffset(0, 4); // upwards offset of -4 in a bottom-left system is downwards here
    m_logoImageView->setGraphicsEffect(logoShadow);

    m_statusLabel = new QLabel(QStringLiteral("Starting Quovell…"), this);
    m_statusLabel->setTextFormat(Qt::PlainText);
    m_statusLabel->setAlignment(Qt::AlignCenter);
    // Sizes in the design's points, as everywhere else: Qt's own points would overfill the frames.
    m_statusLabel->setFont(DesignTypography::systemFont(15, QFont::Medium));
    QPalette pal = m_statusLabel->palette();
    pal.setColor(QPalette::WindowText, DesignColors::textMuted());
    m_statusLabel->setPalette(pal);

    m_progressContainer = new CardView(this);
    m_progressContainer->resize(380, 80);
    auto *cardShadow = new QGraphicsDropShadowEffect(m_progressContainer);
    cardShadow->setColor(QColor::fromRgbF(0, 0, 0, 0.06f));
    cardShadow->setBlurRadius(12);
    cardShadow->setOffset(0, 2);
    m_progressContainer->setGraphicsEffect(cardShadow);

    const QFont labelFont = DesignTypography::systemFont(11, QFont::Medium);
    const qreal cardHeight = 80;
    for (int p = 0; p < 4; ++p) {
        // Index to column and row: 0 and 1 form the top row, 2 and 3 the bottom one. Index 3 gives
        // column 1 and row 1, so x is 24 + 170 = 194 and y is 50 - 24 = 26.
        const int c = p % 2, r = p / 2;
        const qreal x = 24 + 170 * c, y = 50 - 24 * r;
        auto *dot = new StatusDotView(m_progressContainer);
        // For the top row the dot's bottom edge is 52 above the card's bottom, so in Qt's
        // coordinates its top is 80 - 52 - 8 = 20. In the lower row it is 44.
        dot->setGeometry(flipFrame(x, y + 2, 8, 8, cardHeight));
        dot->setColor(pendingColor());
        auto *label = new QLabel(QString::fromUtf8(kIndicators[p].label), m_progressContainer);
        label->setObjectName(QString::fromLatin1(kIndicators[p].key));
        label->setTextFormat(Qt::PlainText);
        label->setFont(labelFont);
        QPalette lp = label->palette();
        lp.setColor(QPalette::WindowText, DesignColors::textMuted());
        label->setPalette(lp);
        label->setGeometry(flipFrame(x + 14, y - 1, 140, 14, cardHeight));
        // Kept in the order of kIndicators, which updateServiceStatus relies on when it addresses
        // them by number.
        m_dots[p] = dot;
        m_labels[p] = label;
    }

    m_waitingLabel = new QLabel(this);
    m_waitingLabel->setObjectName(QStringLiteral("waitingLabel"));
    m_waitingLabel->setTextFormat(Qt::PlainText);
    m_waitingLabel->setWordWrap(true);
    m_waitingLabel->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_waitingLabel->setTextInteractionFlags(Qt::TextSelectableByMouse); // the commands can be copied
    m_waitingLabel->setFont(DesignTypography::systemFont(12));
    QPalette wp = m_waitingLabel->palette();
    wp.setColor(QPalette::WindowText, DesignColors::textMuted());
    m_waitingLabel->setPalette(wp);
    m_waitingLabel->hide();
    m_checkAgainButton = new QPushButton(QStringLiteral("Check again"), this);
    m_checkAgainButton->setObjectName(QStringLiteral("checkAgainButton"));
    m_checkAgainButton->setCursor(Qt::PointingHandCursor);
    m_checkAgainButton->hide();
    connect(m_checkAgainButton, &QPushButton::clicked, this, [this] {
        // The callback is looked up at the click, so it may be set or replaced after construction.
        // Unset, the click does nothing.
        if (onCheckAgain)
            onCheckAgain();
    });
    layoutViews();
}

// Places the top-level children around the view's middle. It has to run again whenever the view's
// size or the waiting text changes, as both move the button.
void LoadingOverlayView::layoutViews()
{
    const qreal h = height();
    const qreal mx = width() / 2.0, my = h / 2.0;
    m_glowView->setGeometry(flipFrame(mx - 140, my + 20, 280, 280, h));
    m_logoImageView->setGeometry(flipFrame(mx - 48, my + 60, 96, 96, h));
    m_statusLabel->setGeometry(flipFrame(mx - 150, my + 24, 300, 22, h));
    m_progressContainer->setGeometry(flipFrame(mx - 190, my - 70, 380, 80, h));
    // Under the card: what Docker is awaited for, then the button.
    const int waitingWidth = std::min(460, std::max(0, width() - 40));
    // An empty text takes no height, so the button moves up into its place.
    const int waitingHeight = m_waitingLabel->text().isEmpty() ? 0 : m_waitingLabel->heightForWidth(waitingWidth);
    // The card ends 70 below the middle, which leaves a gap of 16 above the waiting text.
    const int waitingTop = int(my) + 86;
    m_waitingLabel->setGeometry(int(mx) - waitingWidth / 2, waitingTop, waitingWidth, waitingHeight);
    const QSize button = m_checkAgainButton->sizeHint().expandedTo(QSize(120, 30));
    // With the middle at 300 the text starts at 386. A text 32 high puts the button at 386 + 32 +
    // 12 = 430, and without text it sits at 386 with no gap.
    m_checkAgainButton->setGeometry(int(mx) - button.width() / 2, waitingTop + waitingHeight + (waitingHeight ? 12 : 0),
        button.width(), button.height());
}

void LoadingOverlayView::resizeEvent(QResizeEvent *)
{
    layoutViews();
}

bool LoadingOverlayView::eventFilter(QObject *watched, QEvent *event)
{
    // Follows the parent's size, and the new geometry in turn triggers resizeEvent and the layout.
    // Once finish() has detached the view, parentWidget() is null and this no longer matches. The
    // event is passed on, so the parent still handles it.
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}

void LoadingOverlayView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // Once a fade has begun, the picture replaces the normal background. It already contains that
    // background and the children, so painting both would keep the view opaque.
    if (m_fadeSnapshot) {
        p.setOpacity(m_fadeSnapshot->opacity);
        p.drawPixmap(0, 0, m_fadeSnapshot->pixmap);
        return;
    }
    QLinearGradient g(rect().topLeft(), rect().bottomRight());
    g.setColorAt(0, rgb(0.96, 0.97, 0.98));
    g.setColorAt(0.55, rgb(0.92, 0.94, 0.97));
    g.setColorAt(1, rgb(0.95, 0.93, 0.96));
    p.fillRect(rect(), g);
}

// The change is queued through the main dispatch. The guarded pointer turns it into nothing if the
// view has been deleted in the meantime.
void LoadingOverlayView::updateStatus(const QString &text)
{
    QPointer<LoadingOverlayView> self(this);
    Dispatch::main([self, text] {
        if (self)
            self->m_statusLabel->setText(text);
    });
}

// For each service, no value means pending, true means ready and false means failed. All four are
// set on each call, so passing no value puts an indicator back to pending.
void LoadingOverlayView::updateServiceStatus(std::optional<bool> asr, std::optional<bool> llm,
                                             std::optional<bool> agent, std::optional<bool> backend)
{
    QPointer<LoadingOverlayView> self(this);
    Dispatch::main([self, asr, llm, agent, backend] {
        if (!self)
            return;
        self->updateDot(self->m_dots[0], self->m_labels[0], asr, QString::fromUtf8(kIndicators[0].label));
        // The language model's name comes from a member that can be changed, read when the update
        // runs. The other three use their fixed labels.
        self->updateDot(self->m_dots[1], self->m_labels[1], llm, self->llmServiceDisplayName);
        self->updateDot(self->m_dots[2], self->m_labels[2], agent, QString::fromUtf8(kIndicators[2].label));
        self->updateDot(self->m_dots[3], self->m_labels[3], backend, QString::fromUtf8(kIndicators[3].label));
    });
}

// Distinguishes three cases: no value hides text and button, an empty text shows the button alone,
// and a text shows both.
void LoadingOverlayView::updateWaiting(const std::optional<QString> &detail)
{
    QPointer<LoadingOverlayView> self(this);
    Dispatch::main([self, detail] {
        if (!self)
            return;
        self->m_waitingLabel->setText(detail.value_or(QString()));
        self->m_waitingLabel->setVisible(detail && !detail->isEmpty());
        self->m_checkAgainButton->setVisible(detail.has_value());
        // The new text may wrap to a different number of lines, which moves the button.
        self->layoutViews();
    });
}

// Sets the dot's colour, the label's text and the text's colour together, so the three cannot
// disagree. The state is also spelled out by a trailing mark and does not rest on colour alone.
void LoadingOverlayView::updateDot(StatusDotView *dot, QLabel *label, std::optional<bool> value, const QString &name)
{
    if (!dot || !label)
        return;
    QColor dotColor, textColor;
    QString text;
    if (!value) {
        dotColor = pendingColor();
        text = name + QStringLiteral("…");
        textColor = DesignColors::textMuted();
    } else if (*value) {
        dotColor = systemGreen();
        text = name + QStringLiteral(" ✓");
        textColor = readyTextColor();
    } else {
        dotColor = systemRed();
        text = name + QStringLiteral(" ✗");
        textColor = systemRed();
    }
    dot->setColor(dotColor);
    label->setText(text);
    QPalette lp = label->palette();
    lp.setColor(QPalette::WindowText, textColor);
    label->setPalette(lp);
}

void LoadingOverlayView::stopBreathing()
{
    // Resetting the pointer makes repeated calls harmless, as when an ending has stopped the timer
    // and the destructor calls this again.
    if (m_breatheTimer) {
        m_breatheTimer->invalidate();
        m_breatheTimer.reset();
    }
}

// Fades one child from full opacity to the given value. A widget can hold one graphics effect at a
// time, so the child's shadow disappears as the fade starts.
void LoadingOverlayView::fadeTo(QWidget *widget, qreal opacity, double seconds)
{
    auto *effect = new QGraphicsOpacityEffect(widget);
    effect->setOpacity(1.0);
    widget->setGraphicsEffect(effect); // replaces (and deletes) a shadow
    // The animation belongs to the effect, so it goes with it if the effect is replaced or the
    // widget deleted. No start value is set, which makes Qt begin at the current opacity of 1.
    auto *anim = new QPropertyAnimation(effect, "opacity", effect);
    anim->setDuration(int(seconds * 1000));
    anim->setEndValue(opacity);
    anim->start(QAbstractAnimation::DeleteWhenStopped);
}

void LoadingOverlayView::fadeOut(double seconds)
{
    // The children carry effects of their own (shadows, fades); an opacity effect on the whole view
    // would nest them, which Qt cannot paint. The view fades a picture of itself instead.
    m_fadeSnapshot = FadeSnapshot{grab(), 1.0};
    for (QWidget *child : findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        child->hide();
    auto *anim = new QVariantAnimation(this);
    anim->setDuration(int(seconds * 1000));
    anim->setStartValue(1.0);
    anim->setEndValue(0.0);
    // Each step changes the stored opacity and repaints. The snapshot is set before the animation
    // starts, so there is one to change.
    connect(anim, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_fadeSnapshot->opacity = v.toReal();
        update();
    });
    anim->start(QAbstractAnimation::DeleteWhenStopped);
    update();
}

void LoadingOverlayView::finish(std::function<void()> completion)
{
    // Detaching first takes the view out of the parent, so the completion finds the parent without
    // the overlay.
    setParent(nullptr);
    hide();
    // Deletion waits for the event loop, so this object still exists while the completion below
    // runs.
    deleteLater();
    if (completion)
        completion();
}

void LoadingOverlayView::performRevealAnimation(std::function<void()> completion)
{
    // The breathing must end first, since its ticks would set the logo's scale against the
    // animation below.
    stopBreathing();
    m_statusLabel->setText(QStringLiteral("Ready"));
    QPalette pal = m_statusLabel->palette();
    pal.setColor(QPalette::WindowText, readyTextColor());
    m_statusLabel->setPalette(pal);

    // The phases are timed on the scheduler; the fades only draw them.
    QPointer<LoadingOverlayView> self(this);
    // The ending runs in three steps: "Ready" stays for 0.5 seconds, the children fade for 0.35
    // and the view itself for 0.3, so the completion comes after about 1.15 seconds. Each timer is
    // kept in m_endingTimers so the destructor can cancel it, and each step checks that the view
    // still exists.
    m_endingTimers << Scheduler::shared().after(0.5, [self, completion] {
        if (!self)
            return;
        self->fadeTo(self->m_statusLabel, 0, 0.35);
        self->fadeTo(self->m_progressContainer, 0, 0.35);
        LogoImageView *logo = self->m_logoImageView;
        // Owned by the logo, so it ends with it. Its 350 milliseconds match the two fades above
        // and the 0.35 second timer that follows.
        auto *logoAnim = new QVariantAnimation(logo);
        logoAnim->setDuration(350);
        logoAnim->setStartValue(0.0);
        logoAnim->setEndValue(1.0);
        logoAnim->setEasingCurve(QEasingCurve::InQuad);
        QObject::connect(logoAnim, &QVariantAnimation::valueChanged, logo, [logo](const QVariant &v) {
            const qreal t = v.toReal();
            // The logo grows as it vanishes: halfway it is at scale 1.075 and opacity 0.5, at the
            // end at 1.15 and 0.
            logo->setScale(1 + 0.15 * t);
            logo->setOpacity(1 - t);
        });
        logoAnim->start(QAbstractAnimation::DeleteWhenStopped);
        self->m_endingTimers << Scheduler::shared().after(0.35, [self, completion] {
            if (!self)
                return;
            // By now the text, card and logo are due to be clear, so the picture taken here is
            // mainly the background and the glow.
            self->fadeOut(0.3);
            self->m_endingTimers << Scheduler::shared().after(0.3, [self, completion] {
                if (self)
                    self->finish(completion);
            });
        });
    });
}

// The short ending, without the "Ready" text or the logo's growth: the view fades as it stands for
// 0.25 seconds. The timer uses the same length as the fade, so the view is removed as it becomes
// clear. If the view is destroyed before that, the completion is not called.
void LoadingOverlayView::dismiss(std::function<void()> completion)
{
    stopBreathing();
    fadeOut(0.25);
    QPointer<LoadingOverlayView> self(this);
    m_endingTimers << Scheduler::shared().after(0.25, [self, completion] {
        if (self)
            self->finish(completion);
    });
}
