/*
 * Shows the recording pill and one pill per streamed request in a single frameless window, fed by
 * the callbacks of a RequestSource. A reported change is brought to the main thread and runs
 * updateStreamingRequestsUI, which compares fresh snapshots with streamingViews and deletes,
 * updates or creates pills. resizeToFitContent then stacks the pills above the screen's lower left
 * corner, and updateShape cuts the window to them. The recording calls change isRecordingActive
 * and the look of bgView in the same window, which stays up as long as there is a recording or a
 * request to show.
 */
#include "voice/OverlayWindow.h"

#include "core/Dispatch.h"
#include "design/DesignColors.h"
#include "design/DesignTypography.h"
#include "design/Geometry.h"
#include "design/Symbols.h"

#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QIcon>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QRegion>
#include <QScreen>
#include <QTextBoundaryFinder>
#include <QToolButton>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// Flushed line by line: stdout into a pipe is buffered in blocks, and a reader there would
// otherwise get the lines late.
void say(const QString &line)
{
    std::fputs((line + '\n').toUtf8().constData(), stdout);
    std::fflush(stdout);
}

QString frameText(const QRect &r)
{
    return QString("(%1, %2, %3, %4)").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// A rounded, filled rectangle (pills, dots, bars); its colour is a property tests can read.
class RoundedView : public QWidget {
public:
    RoundedView(QWidget *parent, const QColor &color, qreal radius) : QWidget(parent), m_radius(radius)
    {
        setColor(color);
    }
    // The colour lives in a dynamic property that paintEvent reads back. Setting such a property
    // does not repaint the widget by itself, hence the update().
    void setColor(const QColor &c)
    {
        setProperty("backgroundColor", c);
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        // The radius never exceeds half the shorter side, so a small view becomes a full pill: 12
        // by 12 with radius 6 is a circle, and 4 by 3 with radius 2 is drawn with 1.5.
        const qreal r = std::min<qreal>(m_radius, std::min(width(), height()) / 2.0);
        path.addRoundedRect(QRectF(rect()), r, r);
        p.fillPath(path, property("backgroundColor").value<QColor>());
    }

private:
    qreal m_radius;
};

// The two states in which a request is still worked on. Any other text counts as ended, which
// means no pulse, no visible stop button and the wider label.
bool runs(const QString &status)
{
    return status == "Processing" || status == "Streaming";
}

QColor systemRed()
{
    return QColor::fromRgbF(1.0f, 0.23f, 0.19f);
}

QColor systemGray()
{
    return QColor::fromRgbF(0.56f, 0.56f, 0.58f);
}

} // namespace

OverlayWindow::OverlayWindow()
    : OverlayWindow(defaultRequestSource())
{
}

// The source is stored and the widgets are built before the observer is set: a change reported at
// once already reads m_source and touches m_content and bgView.
OverlayWindow::OverlayWindow(RequestSource source)
    : QWidget(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool | Qt::WindowDoesNotAcceptFocus)
    , m_source(std::move(source))
{
    // Together with the window flags this leaves the keyboard focus in the application the user is
    // working in when the overlay appears.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::NoFocus);
    setWindowTitle(QStringLiteral("Quovell Overlay"));
    resize(240, 44);
    setupUI();
    setupStreamingRequestsObserver();
}

// The available geometry leaves out panels and docks. Without a screen the result is a null
// rectangle, and callers then leave the window where it is.
QRect OverlayWindow::visibleFrame()
{
    QScreen *screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

void OverlayWindow::setupUI()
{
    m_content = new QWidget(this);
    m_content->setGeometry(0, 0, 240, 44);
    bgView = new RoundedView(m_content, QColor::fromRgbF(0.1f, 0.1f, 0.1f, 0.95f), 22);
    bgView->setGeometry(0, 0, 240, 44);
    pulseView = new RoundedView(bgView, systemRed(), 6);
    pulseView->setGeometry(flipFrame(14, 16, 12, 12, 44));
    // Bars 4 wide every 7 points: x runs 35, 42, ... 77, so the last one ends at 81, short of the
    // label at 95.
    for (int i = 0; i < 7; ++i) {
        auto *bar = new RoundedView(bgView, Qt::white, 2);
        bar->setGeometry(flipFrame(35 + 7 * i, 17, 4, 10, 44));
        waveBars << bar;
    }
    statusLabel = new QLabel(QStringLiteral("Listening..."), bgView);
    statusLabel->setTextFormat(Qt::PlainText);
    statusLabel->setFont(DesignTypography::systemFont(13, QFont::Medium));
    statusLabel->setStyleSheet(QStringLiteral("color: white"));
    statusLabel->setGeometry(flipFrame(95, 12, 140, 20, 44));
}

void OverlayWindow::setupStreamingRequestsObserver()
{
    // The source keeps the callback and may outlive this window. The QPointer turns null when the
    // window is destroyed, and it is tested when refresh runs, not when it is handed over.
    QPointer<OverlayWindow> self(this);
    m_source.setOnRequestsChange([self] {
        auto refresh = [self] {
            if (self)
                self->updateStreamingRequestsUI();
        };
        // A change reported on the main thread is shown before the reporting call returns; one
        // from another thread is handed over, as widgets may only be touched on the main thread.
        if (Dispatch::isMainThread())
            refresh();
        else
            Dispatch::main(refresh);
    });
}

void OverlayWindow::moveToCorner()
{
    const QRect frame = visibleFrame();
    if (frame.isNull())
        return;
    // QRect::bottom() is y + height - 1, hence the + 1. On a frame from 0 to 1080 a window 44 high
    // gets y = 1080 - 12 - 44 = 1024.
    move(frame.left() + 12, frame.bottom() + 1 - 12 - height());
}

// The duration is that of one fade in one direction, in seconds: 0.8 gives a full cycle of 1600
// ms.
void OverlayWindow::addPulse(QWidget *view, double duration)
{
    auto *effect = new QGraphicsOpacityEffect(view);
    // The view owns its effect and deletes the one it had before. The animation is a child of the
    // effect and goes with it, so a second call replaces the pulse instead of adding another.
    view->setGraphicsEffect(effect);
    auto *anim = new QPropertyAnimation(effect, "opacity", effect);
    // Opacity 1 → 0.3 and back, for ever.
    anim->setDuration(int(duration * 2000));
    anim->setKeyValueAt(0, 1.0);
    anim->setKeyValueAt(0.5, 0.3);
    anim->setKeyValueAt(1, 1.0);
    anim->setLoopCount(-1);
    anim->start();
    view->setProperty("pulseDuration", duration);
}

void OverlayWindow::removePulse(QWidget *view)
{
    view->setGraphicsEffect(nullptr); // back to full opacity
    // An invalid QVariant removes the dynamic property, so pulseDuration reads 0 again.
    view->setProperty("pulseDuration", QVariant());
}

double OverlayWindow::pulseDuration(QWidget *view)
{
    return view ? view->property("pulseDuration").toDouble() : 0;
}

void OverlayWindow::startPulseAnimation()
{
    addPulse(pulseView, 0.8);
}

// Also undoes what showProcessing and showInputLost left behind: the text, the grey dot and bars,
// and the missing pulse.
void OverlayWindow::showRecording()
{
    isRecordingActive = true;
    bgView->show();
    statusLabel->setText(QStringLiteral("Listening..."));
    static_cast<RoundedView *>(pulseView)->setColor(systemRed());
    for (QWidget *bar : waveBars)
        static_cast<RoundedView *>(bar)->setColor(Qt::white);
    moveToCorner();
    show();
    raise();
    startPulseAnimation();
    // Comes last and relies on isRecordingActive being set: the layout keeps room for the
    // recording pill below the pills of requests that still run.
    updateStreamingRequestsUI();
}

// isRecordingActive stays true, so a change of the requests meanwhile does not take the recording
// pill away.
void OverlayWindow::showProcessing()
{
    statusLabel->setText(QStringLiteral("Processing..."));
    removePulse(pulseView);
}

// The grey stays on the dot and bars until the next showRecording. isRecordingActive is left as it
// is, so the message remains visible.
void OverlayWindow::showInputLost()
{
    statusLabel->setText(QStringLiteral("Microphone lost"));
    removePulse(pulseView);
    static_cast<RoundedView *>(pulseView)->setColor(systemGray());
    for (QWidget *bar : waveBars)
        static_cast<RoundedView *>(bar)->setColor(systemGray());
}

void OverlayWindow::hideOverlay()
{
    isRecordingActive = false;
    removePulse(pulseView);
    // Asks the source, not streamingViews, which only shows the state of the last update.
    if (m_source.activeRequestCount() == 0) {
        hide();
        return;
    }
    bgView->hide();
    // The window keeps its size here, so the mask has to be cut again or the place of the hidden
    // pill would stay part of the window.
    updateShape();
    moveToCorner();
}

void OverlayWindow::endRecordingInPlace()
{
    // Cleared before the update below, which reads it to decide on the layout and on whether the
    // window stays. Unlike hideOverlay, this takes in fresh snapshots and lays the pills out anew.
    isRecordingActive = false;
    bgView->hide();
    removePulse(pulseView);
    updateStreamingRequestsUI();
}

void OverlayWindow::updateAudioLevel(float level)
{
    const double l = level;
    for (int i = 0; i < waveBars.size(); ++i) {
        // The sine, shifted by 0.7 per bar, keeps neighbours at different heights; its factor runs
        // from 0.4 to 1. Silence gives each bar 4 points, at y = 44 - 24 = 20, and level 1 gives
        // between 12 and 24.
        const double h = (std::sin(10 * l + 0.7 * i) * 0.3 + 0.7) * l * 20 + 4;
        QWidget *bar = waveBars[i];
        // Centred on the pill's middle line (22 points from its lower edge).
        const QRectF r(bar->x(), 44 - (22 + h / 2) , bar->width(), h);
        bar->setGeometry(r.toRect().x(), int(std::lround(r.y())), bar->width(), int(std::lround(h)));
    }
}

// The warning colour is tested before the plain ones and counts only for an ended answer: a
// running request keeps its own colour even with the flag set. "Cancelled" and unknown texts fall
// through to grey.
QColor OverlayWindow::colorForStatus(const QString &status, bool warning)
{
    QColor c;
    if (status == "Processing")
        c = QColor::fromRgbF(1.0f, 0.58f, 0.0f);
    else if (status == "Streaming")
        c = QColor::fromRgbF(0.0f, 0.48f, 1.0f);
    else if ((status == "Complete" || status == "Failed") && warning)
        c = DesignColors::orange();
    else if (status == "Complete")
        c = QColor::fromRgbF(0.2f, 0.78f, 0.35f);
    else if (status == "Failed")
        c = DesignColors::red();
    else
        c = QColor::fromRgbF(0.56f, 0.56f, 0.58f);
    c.setAlphaF(0.9f);
    return c;
}

// The label begins at 36 in a pill 280 wide: 36 + 204 = 240 is where the stop button starts, and
// 36 + 228 = 264 leaves the 16 points.
int OverlayWindow::labelWidth(const QString &status)
{
    // Up to the stop button, or over its room (to 16 points short of the pill's end) without it.
    return runs(status) ? 204 : 228;
}

// Tries ever shorter forms and returns the first that fits: the whole label, the name shortened,
// the name left out, the status cut after its last number. When none does, the remaining text is
// elided at its end, wherever that falls.
QString OverlayWindow::pillLabelText(const QString &displayName, const QString &appName, const QFontMetrics &metrics,
                                     int width)
{
    const auto fits = [&metrics, width](const QString &text) { return metrics.horizontalAdvance(text) <= width; };
    if (fits(displayName))
        return displayName;
    // A symbol, the application's name and a status: "⚠️ Notes - On the clipboard",
    // "⚠️ Notes kept 5 of 9 characters".
    const qsizetype symbolEnd = displayName.indexOf(QLatin1Char(' ')) + 1;
    // Without a space indexOf gives -1, so symbolEnd is 0: the symbol is empty and the whole text
    // is looked at as name and status.
    const QString symbol = displayName.left(symbolEnd);
    QString name;
    QString status = displayName.mid(symbolEnd);
    // The given name is matched first, as it may contain " - " itself. Otherwise the last " - "
    // divides name and status, and with neither the name stays empty and everything after the
    // symbol is status.
    if (!appName.isEmpty() && QStringView(displayName).mid(symbolEnd).startsWith(appName)) {
        name = appName;
        status = displayName.mid(symbolEnd + appName.size());
    } else if (const qsizetype cut = displayName.lastIndexOf(QStringLiteral(" - ")); cut >= symbolEnd) {
        name = displayName.mid(symbolEnd, cut - symbolEnd);
        status = displayName.mid(cut);
    }

    // The name gives way first: shortened to at least one letter and "…".
    if (!name.isEmpty()) {
        // May be zero or negative when symbol and status alone are too wide. The checks below then
        // refuse the result: a lone "…" has size 1, and the joined text is measured again as a
        // whole.
        const int room = width - metrics.horizontalAdvance(symbol + status);
        const QString shortName = metrics.elidedText(name, Qt::ElideRight, room);
        if (shortName.size() > 1 && fits(symbol + shortName + status))
            return symbol + shortName + status;
    }
    // Then it is left out, with the joint that tied it to the status.
    QString bare = status;
    // " - On the clipboard" becomes "On the clipboard", and " kept 5 of 9 characters" just loses
    // its leading space.
    if (!name.isEmpty())
        bare = bare.startsWith(QStringLiteral(" - ")) ? bare.mid(3) : bare.trimmed();
    if (fits(symbol + bare))
        return symbol + bare;
    // Then the words after the status's last number ("… 10,485,740 characters").
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, bare);
    // Walks back to the last digit, so "kept 5 of 9 characters" can become "kept 5 of 9…".
    for (qsizetype i = bare.size() - 1; i >= 0; --i) {
        if (!bare.at(i).isDigit())
            continue;
        // A digit followed by a combining mark is not the end of its grapheme; cutting there would
        // split it, so the search goes on to an earlier digit.
        graphemes.setPosition(i + 1);
        if (!graphemes.isAtBoundary())
            continue;
        const QString counted = symbol + bare.left(i + 1) + QChar(0x2026);
        if (fits(counted))
            return counted;
        // Only the last usable digit is tried: a cut further left would drop part of the count and
        // state a wrong number.
        break;
    }
    return metrics.elidedText(symbol + bare, Qt::ElideRight, width);
}

// Shorthand without an application name or warning; pillLabelText then looks for the name by the
// last " - ".
QWidget *OverlayWindow::createStreamingRequestViewFromSnapshot(const QUuid &id, const QString &displayName,
                                                               const QString &status)
{
    return createStreamingRequestViewFromSnapshot(RequestSnapshot{id, displayName, status});
}

// The pill is returned without a parent, so it belongs to the caller until it is put into a
// window. Dot, label and button are its direct children, which the update finds again by object
// name or by "tag".
QWidget *OverlayWindow::createStreamingRequestViewFromSnapshot(const RequestSnapshot &snapshot)
{
    const QUuid &id = snapshot.id;
    const QString &status = snapshot.status;
    auto *pill = new RoundedView(nullptr, colorForStatus(status, snapshot.warning), 24);
    // The id as text is also the key by which resizeToFitContent orders the pills.
    pill->setObjectName(id.toString(QUuid::WithoutBraces));
    pill->resize(280, 48);
    auto *dot = new RoundedView(pill, Qt::white, 6);
    dot->setObjectName(QStringLiteral("dot"));
    dot->setGeometry(flipFrame(14, 18, 12, 12, 48));
    auto *label = new QLabel(pill);
    label->setProperty("tag", 100);
    // Names and notes come from outside this class; without this, QLabel would render text that
    // looks like markup as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setFont(DesignTypography::monospacedSystemFont(12, QFont::Medium));
    label->setStyleSheet(QStringLiteral("color: white"));
    // Needs the font set above, since the text is fitted with the label's own metrics.
    setLabel(label, snapshot);
    if (runs(status)) {
        addPulse(dot, status == "Processing" ? 0.6 : 0.3);
        auto *stop = new QToolButton(pill);
        stop->setProperty("tag", 200);
        // stopStreamingRequest reads the request's id back from this name.
        stop->setObjectName(id.toString(QUuid::WithoutBraces));
        Symbols::apply(stop, QStringLiteral("xmark"), 10, Qt::white);
        stop->setAccessibleName(QStringLiteral("Stop"));
        stop->setAutoRaise(true);
        stop->setFocusPolicy(Qt::NoFocus);
        stop->setStyleSheet(QStringLiteral("QToolButton { background: rgba(255,255,255,77); border-radius: 12px; }"));
        stop->setGeometry(flipFrame(240, 12, 24, 24, 48));
        // With the overlay as context object, the connection ends when the overlay is destroyed.
        QObject::connect(stop, &QToolButton::clicked, this, [this, stop] { stopStreamingRequest(stop); });
    }
    say("🎨 Created stream view: " + snapshot.displayName + " (status: " + status + ")");
    return pill;
}

// Used for new and for updated pills, because the room changes when a request ends: the same name
// may be shortened at 204 and fit whole at 228.
void OverlayWindow::setLabel(QLabel *label, const RequestSnapshot &snapshot)
{
    const int width = labelWidth(snapshot.status);
    label->setGeometry(flipFrame(36, 16, width, 16, 48));
    label->setText(pillLabelText(snapshot.displayName, snapshot.appName, label->fontMetrics(), width));
    label->setProperty("fullText", snapshot.displayName);
    // A screen reader reads the whole label, also when the pill shows it shortened.
    label->setAccessibleName(snapshot.displayName);
}

void OverlayWindow::updateStreamingRequestViewFromSnapshot(QWidget *pill, const QUuid &id, const QString &displayName,
                                                           const QString &status)
{
    updateStreamingRequestViewFromSnapshot(pill, RequestSnapshot{id, displayName, status});
}

void OverlayWindow::updateStreamingRequestViewFromSnapshot(QWidget *pill, const RequestSnapshot &snapshot)
{
    const QString &status = snapshot.status;
    for (QLabel *label : pill->findChildren<QLabel *>(Qt::FindDirectChildrenOnly)) {
        if (label->property("tag").toInt() == 100) {
            setLabel(label, snapshot);
            break;
        }
    }
    static_cast<RoundedView *>(pill)->setColor(colorForStatus(status, snapshot.warning));
    if (QWidget *dot = pill->findChild<QWidget *>(QStringLiteral("dot"), Qt::FindDirectChildrenOnly)) {
        // A pulse already running is left alone; starting it anew at each update would make the
        // opacity jump back to 1.
        if (!runs(status))
            removePulse(dot);
        else if (pulseDuration(dot) == 0)
            addPulse(dot, status == "Processing" ? 0.8 : 0.4);
    }
    for (QAbstractButton *button : pill->findChildren<QAbstractButton *>(Qt::FindDirectChildrenOnly)) {
        if (button->property("tag").toInt() == 200) {
            // Hidden once the request has ended, when setLabel has already stretched the label
            // over the button's place.
            button->setVisible(runs(status));
            break;
        }
    }
}

// Brings the pills in line with the source in three steps: drop those whose request is gone,
// update or create the rest, then lay out and show or hide the window. It can be called at any
// time on the main thread, also when nothing changed.
void OverlayWindow::updateStreamingRequestsUI()
{
    const QList<RequestSnapshot> snapshots = m_source.getActiveRequests();
    say("📊 " + QString(48, QChar(0x2550)));
    say("📊 Widget update: " + QString::number(snapshots.size()) + " requests, current views: "
        + QString::number(streamingViews.size()));
    QSet<QUuid> wanted;
    for (int i = 0; i < snapshots.size(); ++i) {
        wanted.insert(snapshots[i].id);
        say("📊   [" + QString::number(i) + "] " + snapshots[i].displayName + " (status: " + snapshots[i].status + ")");
    }
    for (auto it = streamingViews.begin(); it != streamingViews.end();) {
        if (wanted.contains(it.key())) {
            ++it;
            continue;
        }
        if (it.value())
            delete it.value().data();
        say("🗑️ Removed stream " + it.key().toString(QUuid::WithoutBraces));
        // erase returns the next valid iterator, so the loop must not advance it again.
        it = streamingViews.erase(it);
    }
    for (const RequestSnapshot &s : snapshots) {
        // Null both for an unknown id and for a pill destroyed elsewhere; in either case a new
        // pill is made, and the insert below replaces the stale entry.
        if (QWidget *pill = streamingViews.value(s.id)) {
            updateStreamingRequestViewFromSnapshot(pill, s);
            continue;
        }
        QWidget *pill = createStreamingRequestViewFromSnapshot(s);
        pill->setParent(m_content);
        // setParent hides a widget, so it has to be shown explicitly, even when the window is
        // visible.
        pill->show();
        streamingViews.insert(s.id, pill);
        say("➕ Added stream: " + s.displayName);
    }
    resizeToFitContent();
    if (!snapshots.isEmpty() || isRecordingActive) {
        if (!isVisible())
            moveToCorner();
        show();
        raise();
    } else {
        hide();
    }
}

void OverlayWindow::resizeToFitContent()
{
    const QRect frame = visibleFrame();
    if (frame.isNull())
        return;
    const int n = int(streamingViews.size());
    // Without any request the recording pill's layout is used, so the window never shrinks to
    // nothing.
    const bool rec = isRecordingActive || n == 0;
    const int width = n > 0 ? 300 : 240;
    const int pillsHeight = n > 0 ? n * 48 + (n - 1) * 8 : 0;
    // Two requests during a recording: 44 + (2 * 48 + 8) + 8 = 156.
    const int total = (rec ? 44 : 0) + pillsHeight + (rec && n > 0 ? 8 : 0);
    say("📐 Widget resize: " + QString::number(n) + " streams, recording=" + (rec ? "true" : "false")
        + ", totalHeight=" + QString::number(total));
    const int height = std::max(total, 44);
    // The lower edge stays 12 points above the frame's end, so the window grows upwards as pills
    // are added.
    setGeometry(frame.left() + 12, frame.bottom() + 1 - 12 - height, width, height);
    m_content->setGeometry(0, 0, width, height);
    bgView->setGeometry(flipFrame((width - 240) / 2.0, 0, 240, 44, height));
    bgView->setVisible(rec);
    // 44 for the recording pill and a gap of 8. Each further pill takes 48 + 8 = 56, so the second
    // one starts at 108 and ends at 156, the total height.
    const int base = rec ? 52 : 0;

    QList<QWidget *> pills;
    for (const QPointer<QWidget> &p : std::as_const(streamingViews))
        if (p)
            pills << p.data();
    // A QHash has no dependable order. Sorting by id keeps the pills from changing places between
    // updates; it says nothing about their age.
    std::stable_sort(pills.begin(), pills.end(),
        [](QWidget *a, QWidget *b) { return a->objectName() < b->objectName(); });
    for (int k = 0; k < pills.size(); ++k) {
        const int y = base + 56 * k;
        pills[k]->setGeometry(flipFrame((width - 280) / 2.0, y, 280, 48, height));
        say("📐   Pill " + QString::number(k) + ": y=" + QString::number(y) + ", frame="
            + frameText(QRect((width - 280) / 2, y, 280, 48)));
    }
    updateShape();
}

// The window is cut to its pills: a desktop without a compositor would otherwise paint the
// transparent corners and gaps black. The cut runs a point outside each pill so that a compositor
// still blends the pills' soft edges.
void OverlayWindow::updateShape()
{
    QRegion shape;
    auto add = [&shape](QWidget *pill, qreal radius) {
        // isHidden looks at the pill's own flag. isVisible would be false for every pill while the
        // window itself is not shown yet, and the mask would come out empty.
        if (!pill || pill->isHidden())
            return;
        QPainterPath path;
        path.addRoundedRect(QRectF(pill->geometry()).adjusted(-1, -1, 1, 1), radius + 1, radius + 1);
        shape += QRegion(path.toFillPolygon().toPolygon());
    };
    add(bgView, 22);
    for (const QPointer<QWidget> &pill : std::as_const(streamingViews))
        add(pill, 24);
    if (shape.isEmpty())
        clearMask();
    else
        setMask(shape);
}

void OverlayWindow::stopStreamingRequest(QAbstractButton *sender)
{
    if (!sender)
        return;
    // A name that is no id gives a null QUuid, and nothing is cancelled. The pill itself is not
    // touched here: it follows the next update from the source.
    const QUuid id = QUuid::fromString(sender->objectName());
    if (id.isNull())
        return;
    m_source.cancelRequest(id);
    say("🛑 User cancelled streaming request " + id.toString(QUuid::WithoutBraces));
}
