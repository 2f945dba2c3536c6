#include "mainwindow/home/DynamicPanelSlot.h"

#include "design/AnimationContext.h"
#include "design/DesignColors.h"
#include "design/DesignTypography.h"
#include "design/ElidingLabel.h"
#include "design/Geometry.h"
#include "design/Layer.h"
#include "design/Symbols.h"
#include "mainwindow/ClickableRowView.h"
#include "mainwindow/ShellWidgets.h"
#include "mainwindow/home/PanelFade.h"
#include "mainwindow/home/ThumbnailLoader.h"

#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>

namespace {

constexpr int kRowHeight = 72;
constexpr int kTile = 56;

// The emoji tile's two-colour wash, drawn top to bottom like a default gradient layer.
class EmojiTile : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QColor base = DesignColors::primary();
        QColor light = QColor::fromRgbF(base.redF() + (1 - base.redF()) * 0.82, base.greenF() + (1 - base.greenF()) * 0.82,
                                        base.blueF() + (1 - base.blueF()) * 0.82);
        QColor top = light, bottom = light;
        top.setAlphaF(0.4);
        bottom.setAlphaF(0.15);
        QLinearGradient gradient(0, 0, 0, height());
        gradient.setColorAt(0, top);
        gradient.setColorAt(1, bottom);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(gradient);
        p.drawRoundedRect(rect(), 12, 12);
    }
};

QLabel *label(QWidget *parent, const QString &text, const QFont &font, const QColor &color)
{
    auto *l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    l->setFont(font);
    ShellWidgets::setTextColor(l, color);
    return l;
}

} // namespace

DynamicPanelSlot::DynamicPanelSlot(NetworkSession &session) : m_session(session) {}

DynamicPanelSlot::~DynamicPanelSlot()
{
    for (const Timer &t : std::as_const(m_timers)) {
        if (t)
            t->invalidate();
    }
}

QRect DynamicPanelSlot::panelFrame(int hostWidth, std::optional<int> cardsBottom, int maxHeight)
{
    const int W = std::max(520, std::min(hostWidth - 96, 900));
    const int L = std::max(24, (hostWidth - W) / 2);
    const int top = cardsBottom.value_or(200) - 16;
    const int h = std::min(top - 16, maxHeight);
    return QRect(L, top - h, W, h);
}

void DynamicPanelSlot::showRichDynamicPanel(QWidget *host, const QRect &frame, const QString &title,
                                            const QList<DynamicPanelItem> &items)
{
    showRichDynamicPanel(host, frame, title, items, RowStyle());
}

void DynamicPanelSlot::showRichDynamicPanel(QWidget *host, const QRect &frame, const QString &title,
                                            const QList<DynamicPanelItem> &items, const RowStyle &style)
{
    if (dynamicContentVisible && dynamicContentPanel)
        fadeOut(dynamicContentPanel);
    if (!host)
        return;

    const int W = frame.width();
    const int h = frame.height();
    const int n = int(std::min<qsizetype>(items.size(), style.maxRows));

    auto *panel = new QWidget(host);
    panel->setObjectName("dynamic-content-panel");
    panel->setGeometry(frame);
    Layer *layer = Layer::ensure(panel);
    layer->setBackgroundColor(Qt::white);
    layer->setCornerRadius(20);
    DesignColors::applyElevatedShadow(layer);

    // A long title ends in "…" before the count badge, whole in its tooltip. The frame comes before
    // the text: a panel not shown yet gives its label no resize to elide it again.
    auto *titleLabel = new ElidingLabel(panel);
    titleLabel->setFont(DesignTypography::font(20, QFont::DemiBold));
    ShellWidgets::setTextColor(titleLabel, DesignColors::textDark());
    titleLabel->setObjectName("dynamic-content-title");
    const bool withCount = n > 0 && style.countBadge;
    titleLabel->setGeometry(flipFrame(24, h - 34, titleWidth(W, withCount), 22, h));
    titleLabel->setText(title);

    if (withCount) {
        auto *badge = label(panel, QString::number(items.size()), DesignTypography::monospacedSystemFont(11, QFont::Medium),
                            DesignColors::textMuted());
        badge->setObjectName("dynamic-content-count");
        badge->setAlignment(Qt::AlignCenter);
        badge->setGeometry(flipFrame(W - 82, h - 32, 24, 20, h));
        // Its rounded fill is drawn by the label itself, so it fades in with the panel's other
        // children instead of showing at once through a layer of its own.
        badge->setStyleSheet(QStringLiteral("QLabel { background-color: %1; border-radius: 10px; color: %2; }")
                                 .arg(DesignColors::css(DesignColors::bgSoft()), DesignColors::css(DesignColors::textMuted())));
    }

    auto *close = new QPushButton(panel);
    close->setObjectName("dynamic-content-close");
    close->setFlat(true);
    close->setCursor(Qt::PointingHandCursor);
    close->setAccessibleName("Close");
    close->setToolTip("Close");
    Symbols::apply(close, "xmark.circle.fill", 22, DesignColors::textMuted());
    close->setGeometry(flipFrame(W - 50, h - 36, 28, 28, h));
    QObject::connect(close, &QPushButton::clicked, panel, [this] { closeDynamicPanel(); });

    auto *scroll = new QScrollArea(panel);
    scroll->setObjectName("dynamic-content-scroll");
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // No background: the panel's white shows through (no style sheet, which would restyle every row).
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setGeometry(flipFrame(0, 0, W, h - 52, h));
    const int D = std::max(n * style.rowPitch + 12, h - 52);
    auto *document = new QWidget;
    document->setObjectName("dynamic-content-document");
    document->setFixedSize(W, D);
    for (int i = 0; i < n; ++i) {
        ClickableRowView *row = createRichContentRow(items.at(i), W - 40, document);
        row->move(flipFrame(20, D - 80 - style.rowPitch * i, W - 40, kRowHeight, D).topLeft());
    }
    scroll->setWidget(document);
    document->setAutoFillBackground(false);
    scroll->verticalScrollBar()->setValue(0);

    panel->show();
    PanelFade::setTransparent(panel);
    ++generation;
    dynamicContentPanel = panel;
    dynamicContentTitle = titleLabel;
    dynamicContentCloseButton = close;
    dynamicContentVisible = true;
    // Rises 10 points into place while it fades in.
    PanelFade::animate(panel, 1.0, fadeInSeconds, Easing::easeOut(), QPoint(0, 10));
}

void DynamicPanelSlot::install(QWidget *panel, QLabel *title, QAbstractButton *closeButton)
{
    if (dynamicContentVisible && dynamicContentPanel && dynamicContentPanel != panel)
        fadeOut(dynamicContentPanel);
    ++generation;
    dynamicContentPanel = panel;
    dynamicContentTitle = title;
    dynamicContentCloseButton = closeButton;
    dynamicContentVisible = panel != nullptr;
}

void DynamicPanelSlot::hideDynamicPanel()
{
    if (!dynamicContentVisible || !dynamicContentPanel)
        return;
    fadeOut(dynamicContentPanel);
}

void DynamicPanelSlot::removeDynamicPanel()
{
    if (QWidget *panel = dynamicContentPanel) {
        panel->hide();
        panel->deleteLater();
        panel->setParent(nullptr);
    }
    // A fade still running ends on an older generation and leaves these alone.
    ++generation;
    dynamicContentPanel = nullptr;
    dynamicContentTitle = nullptr;
    dynamicContentCloseButton = nullptr;
    dynamicContentVisible = false;
}

void DynamicPanelSlot::fadeOut(QWidget *panel)
{
    PanelFade::animate(panel, 0.0, fadeOutSeconds, Easing::standard());
    const quint64 shown = generation;
    QPointer<QWidget> weakPanel(panel);
    m_timers.removeIf([](const Timer &t) { return !t || !t->isValid(); });
    m_timers << Scheduler::shared().after(fadeOutSeconds, [this, weakPanel, shown] {
        if (weakPanel) {
            weakPanel->hide();
            weakPanel->deleteLater();
            weakPanel->setParent(nullptr);
        }
        if (generation == shown) {
            dynamicContentPanel = nullptr;
            dynamicContentTitle = nullptr;
            dynamicContentCloseButton = nullptr;
            dynamicContentVisible = false;
        }
    });
}

ClickableRowView *DynamicPanelSlot::createRichContentRow(const DynamicPanelItem &item, int w, QWidget *parent)
{
    auto *row = new ClickableRowView(parent);
    row->setObjectName("rich-content-row");
    row->setGeometry(0, 0, w, kRowHeight);
    row->layer()->setBackgroundColor(DesignColors::bgSoft());
    row->layer()->setCornerRadius(14);
    row->action = item.action;
    const bool hasAction = bool(item.action);
    const int r = hasAction ? 32 : 10;
    const int H = kRowHeight;

    int x = 68;
    const std::optional<QUrl> address = item.thumbnailURL ? ThumbnailLoader::thumbnailAddress(*item.thumbnailURL)
                                                          : std::nullopt;
    if (address) {
        auto *thumb = new QLabel(row);
        thumb->setObjectName("rich-row-thumbnail");
        thumb->setGeometry(flipFrame(10, 8, kTile, kTile, H));
        thumb->setScaledContents(true);
        ShellWidgets::setFill(thumb, DesignColors::divider(), 12);
        ThumbnailLoader::load(m_session, *address, thumb, kTile);
        x = 78;
    } else {
        auto *tile = new EmojiTile(row);
        tile->setObjectName("rich-row-tile");
        tile->setGeometry(flipFrame(12, 14, 44, 44, H));
        auto *emoji = label(tile, item.icon, DesignTypography::systemFont(20), DesignColors::textDark());
        emoji->setAlignment(Qt::AlignCenter);
        emoji->setGeometry(flipFrame(0, 9, 44, 26, 44));
    }
    const int t = w - x - r;

    auto *title = label(row, item.title, DesignTypography::systemFont(13, QFont::DemiBold), DesignColors::textDark());
    title->setObjectName("rich-row-title");
    title->setWordWrap(true);
    title->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    title->setGeometry(flipFrame(x, 22, t, 38, H));
    // Two lines at most, the second cut with an ellipsis.
    const QFontMetrics fm(title->font());
    QString shown;
    {
        QString rest = item.title.simplified();
        for (int line = 0; line < 2 && !rest.isEmpty(); ++line) {
            if (line == 1) {
                shown += "\n" + fm.elidedText(rest, Qt::ElideRight, t);
                break;
            }
            int cut = rest.size();
            while (cut > 0 && fm.horizontalAdvance(rest.left(cut)) > t) {
                const qsizetype space = rest.lastIndexOf(' ', cut - 1);
                cut = space > 0 ? int(space) : cut - 1;
            }
            if (cut <= 0)
                cut = 1;
            shown = rest.left(cut);
            rest = rest.mid(cut).trimmed();
        }
    }
    title->setWordWrap(false);
    title->setText(shown);
    title->setToolTip(item.title);

    auto *subtitle = label(row, QString(), DesignTypography::systemFont(11, QFont::Medium),
                           hasAction ? DesignColors::blue() : DesignColors::textMuted());
    subtitle->setObjectName("rich-row-subtitle");
    subtitle->setGeometry(flipFrame(x, 6, t, 16, H));
    subtitle->setText(QFontMetrics(subtitle->font()).elidedText(item.subtitle, Qt::ElideRight, t));
    subtitle->setToolTip(item.subtitle);

    if (hasAction) {
        auto *arrow = new QLabel(row);
        arrow->setObjectName("rich-row-arrow");
        QColor tint = DesignColors::blue();
        tint.setAlphaF(0.6);
        ShellWidgets::setSymbol(arrow, "arrow.up.right", tint, 14, "Open");
        arrow->setGeometry(flipFrame(w - 26, 29, 14, 14, H));
    }
    return row;
}
