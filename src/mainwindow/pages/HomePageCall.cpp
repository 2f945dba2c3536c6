// A call answered from the incoming-call banner runs on Home: the compact call view beside an
// "Active Call" panel, both hung under the calendar card.
#include "mainwindow/pages/HomePage.h"

#include "calls/EmbeddedVideoCallView.h"
#include "design/AnimationContext.h"
#include "design/DesignColors.h"
#include "design/DesignTypography.h"
#include "design/Geometry.h"
#include "design/Layer.h"
#include "incall/RellumoService.h"
#include "mainwindow/ClickableRowView.h"
#include "mainwindow/PageContext.h"
#include "mainwindow/ShellWidgets.h"
#include "mainwindow/home/DynamicPanelSlot.h"
#include "mainwindow/home/PanelFade.h"
#include "voice/StdoutLine.h"

#include <QLabel>

#include <algorithm>
#include <cmath>

namespace {
constexpr double kVideoAnchorWithoutCard = 300;
constexpr double kPanelAnchorWithoutCard = 200;
constexpr int kPanelRowsShown = 4;
constexpr double kShortestTranscribedCall = 5.0;

double columnWidth(double W)
{
    return std::max(520.0, std::min(W - 96, 900.0));
}

double columnLeft(double W)
{
    return std::max(24.0, (W - columnWidth(W)) / 2);
}

// A bottom-left frame in a container of height H as a widget frame; edges are rounded, so frames
// that meet still meet.
QRect widgetFrame(const QRectF &f, int H)
{
    const int left = int(std::lround(f.left()));
    const int right = int(std::lround(f.left() + f.width()));
    const int top = int(std::lround(H - f.top() - f.height()));
    const int bottom = int(std::lround(H - f.top()));
    return QRect(left, top, right - left, bottom - top);
}

// The row builder's 72-point row made compact for a 56-point pitch: emoji tile, one-line title and
// subtitle, moved by name.
void compactRow(ClickableRowView *row)
{
    constexpr int h = 52;
    row->resize(row->width(), h);
    if (auto *tile = row->findChild<QWidget *>("rich-row-tile", Qt::FindDirectChildrenOnly))
        tile->move(tile->x(), (h - tile->height()) / 2);
    if (auto *title = row->findChild<QLabel *>("rich-row-title", Qt::FindDirectChildrenOnly)) {
        title->setText(title->fontMetrics().elidedText(title->toolTip(), Qt::ElideRight, title->width()));
        title->setGeometry(title->x(), 8, title->width(), 18);
    }
    if (auto *subtitle = row->findChild<QLabel *>("rich-row-subtitle", Qt::FindDirectChildrenOnly))
        subtitle->move(subtitle->x(), 28);
}
} // namespace

HomePage::CallOverlayGeometry HomePage::callOverlayGeometry(double W, std::optional<double> cardBottom)
{
    CallOverlayGeometry g;
    g.panelWidth = columnWidth(W);
    g.left = columnLeft(W);
    const double V = std::min((g.panelWidth - 16) * 0.45, 400.0);
    const double A = cardBottom.value_or(kVideoAnchorWithoutCard);
    g.video = QRectF(g.left + g.panelWidth - V, A - 0.75 * V - 20, V, 0.75 * V);
    g.panelMaxWidth = g.panelWidth - V - 16 - 20;
    return g;
}

QRectF HomePage::callPanelFrame(double W, std::optional<double> cardBottom, int rowCount, double maxWidth)
{
    const double H = std::min(60.0 + 56.0 * rowCount, 280.0);
    const double anchor = cardBottom.value_or(kPanelAnchorWithoutCard);
    return QRectF(columnLeft(W), anchor - H - 20, maxWidth, H);
}

void HomePage::showVideoCallOverlay(const QString &token, const QString &roomName, const QString &callerName)
{
    printLine(QStringLiteral("📞 Showing embedded video call in Home"));
    context().navigateTo(QStringLiteral("Home"));
    currentCallRoomName = roomName;
    currentCallCallerName = callerName;

    const double W = homeContentView ? homeContentView->width() : width();
    const int H = homeContentView ? homeContentView->height() : height();
    const std::optional<double> cardBottom =
        homeCalendarCard ? std::optional<double>(H - cardTop() - homeCalendarCard->height()) : std::nullopt;
    const CallOverlayGeometry g = callOverlayGeometry(W, cardBottom);
    const QRect frame = widgetFrame(g.video, H);

    if (!embeddedVideoCallView) {
        // Kept by the page between calls, hidden while no call is shown.
        auto *view = new EmbeddedVideoCallView(this);
        view->hide();
        view->setGeometry(frame);
        QPointer<HomePage> self(this);
        view->onCallEnded = [self](const std::optional<QString> &audioURL, double duration) {
            if (self)
                self->handleCallEnded(audioURL, duration);
        };
        embeddedVideoCallView = view;
    }
    if (homeContentView) {
        embeddedVideoCallView->setParent(homeContentView);
        embeddedVideoCallView->setGeometry(frame);
        embeddedVideoCallView->show();
        embeddedVideoCallView->raise();
        embeddedVideoCallView->startCall(token, roomName, callerName);
    }
    showDynamicPanelWithWidth(QStringLiteral("Active Call"),
                              {
                                  {"📞", "Incoming call from " + callerName, "Connected • Tap to expand", {}},
                                  {"🎙️", "Recording call audio", "Will transcribe after call ends", {}},
                                  {"📝", "AI will summarize", "Transcript saved to call history", {}},
                              },
                              g.panelMaxWidth);
}

void HomePage::showDynamicPanelWithWidth(const QString &title, const QList<DynamicPanelContent> &content, double maxWidth)
{
    DynamicPanelSlot &slot = panelSlot();
    if (!homeContentView) {
        slot.hideDynamicPanel();
        return;
    }
    const int homeHeight = homeContentView->height();
    const std::optional<double> cardBottom =
        homeCalendarCard ? std::optional<double>(homeHeight - cardTop() - homeCalendarCard->height()) : std::nullopt;
    const QRectF f = callPanelFrame(homeContentView->width(), cardBottom, int(content.size()), maxWidth);
    const QRect frame = widgetFrame(f, homeHeight);
    const int w = frame.width();
    const int h = frame.height();

    auto *panel = new QWidget(homeContentView);
    panel->setObjectName(QStringLiteral("dynamic-content-panel"));
    // Its width is the caller's: the column layout only moves it.
    panel->setProperty("panelMaxWidth", maxWidth);
    panel->setGeometry(frame);
    Layer *layer = Layer::ensure(panel);
    layer->setBackgroundColor(Qt::white);
    layer->setCornerRadius(20);
    layer->setShadowColor(Qt::black);
    layer->setShadowOpacity(0.12);
    layer->setShadowOffset(QPointF(0, 4));
    layer->setShadowRadius(16);

    auto *titleLabel = new QLabel(title, panel);
    titleLabel->setObjectName(QStringLiteral("dynamic-content-title"));
    titleLabel->setTextFormat(Qt::PlainText);
    titleLabel->setFont(DesignTypography::systemFont(16, QFont::DemiBold));
    ShellWidgets::setTextColor(titleLabel, DesignColors::textDark());
    titleLabel->setGeometry(flipFrame(24, h - 40, w - 80, 24, h));

    // Rows 56 apart under the title; the height counts every row, only the first four show.
    const int shown = int(std::min<qsizetype>(content.size(), kPanelRowsShown));
    for (int i = 0; i < shown; ++i) {
        const DynamicPanelContent &c = content.at(i);
        ClickableRowView *row = slot.createRichContentRow({c.icon, c.title, c.subtitle, std::nullopt, c.action}, w - 40, panel);
        compactRow(row);
        row->move(20, 48 + 56 * i);
    }

    panel->show();
    PanelFade::setTransparent(panel);
    slot.install(panel, titleLabel, nullptr);
    PanelFade::animate(panel, 1.0, 0.3, Easing::easeOut());
}

void HomePage::layoutCallOverlay()
{
    if (!homeContentView)
        return;
    const double W = homeContentView->width();
    const int H = homeContentView->height();
    const std::optional<double> cardBottom =
        homeCalendarCard ? std::optional<double>(H - cardTop() - homeCalendarCard->height()) : std::nullopt;
    if (embeddedVideoCallView && embeddedVideoCallView->parentWidget() == homeContentView)
        embeddedVideoCallView->setGeometry(widgetFrame(callOverlayGeometry(W, cardBottom).video, H));
    QWidget *panel = panelSlot().dynamicContentPanel;
    if (panel && panel->parentWidget() == homeContentView && panel->property("panelMaxWidth").isValid())
        panel->move(int(std::lround(columnLeft(W))), panel->y());
}

void HomePage::hideVideoCallOverlay()
{
    printLine(QStringLiteral("📞 Hiding embedded video call"));
    if (embeddedVideoCallView) {
        embeddedVideoCallView->hide();
        embeddedVideoCallView->setParent(this);
    }
    hideDynamicPanel();
}

void HomePage::handleCallEnded(const std::optional<QString> &audioURL, double duration)
{
    printLine(QStringLiteral("📞 Call ended, duration: ") + QString::number(qint64(duration)) + QStringLiteral("s"));
    hideVideoCallOverlay();
    // The in-call feedback loop that the answered call started ends with it.
    RellumoService::shared().reset();
    if (audioURL && duration > kShortestTranscribedCall) {
        if (transcribeCallRecording)
            transcribeCallRecording(*audioURL, currentCallRoomName.value_or(QStringLiteral("unknown")),
                                    currentCallCallerName.value_or(QStringLiteral("Unknown")), duration);
        return;
    }
    printLine(QStringLiteral("📞 Call too short or no recording, skipping transcription"));
}
