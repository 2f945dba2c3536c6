/*
 * Collects the texts of a window by rendering it into a paint device whose engine discards shapes
 * and images. record() makes the device and calls render(); the painter then hands each text item
 * to drawTextItem(), which measures it and appends a run. The runs pile up in the engine in the
 * order they were painted and are copied out through the device before both go.
 */
#include "support/TextPaintRecorder.h"

#include <QFontMetricsF>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QTextItem>

#include <climits>

namespace {

// A paint engine that draws nothing and keeps the text runs.
class RecordingEngine : public QPaintEngine {
public:
    // QPainter emulates what an engine says it lacks, so every feature is claimed to have the text
    // arrive as it was drawn.
    RecordingEngine() : QPaintEngine(QPaintEngine::AllFeatures) {}
    using QPaintEngine::drawPolygon;

    bool begin(QPaintDevice *) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState &) override {}
    void drawPixmap(const QRectF &, const QPixmap &, const QRectF &) override {}
    void drawPolygon(const QPointF *, int, PolygonDrawMode) override {}
    void drawPath(const QPainterPath &) override {}
    void drawImage(const QRectF &, const QImage &, const QRectF &, Qt::ImageConversionFlags) override {}
    Type type() const override { return QPaintEngine::User; }

    void drawTextItem(const QPointF &origin, const QTextItem &item) override
    {
        QPainter *p = painter();
        auto *widget = p ? dynamic_cast<QWidget *>(p->device()) : nullptr;
        const QString text = item.text();
        // A run is kept only when the painter's device is a widget, since its position is given in
        // that widget's coordinates.
        if (!widget || text.trimmed().isEmpty())
            return;
        // Blanks at either end take room but show nothing.
        qsizetype first = 0;
        while (first < text.size() && text.at(first).isSpace())
            ++first;
        // For "  Hi " first ends at 2 and last at 4, so visible is "Hi" and left moves past the
        // advance of the two leading blanks.
        qsizetype last = text.size();
        while (last > first && text.at(last - 1).isSpace())
            --last;
        const QFontMetricsF fm(item.font());
        const QString visible = text.mid(first, last - first);
        const qreal left = origin.x() + fm.horizontalAdvance(text.left(first));
        const QRectF ink = fm.tightBoundingRect(visible);
        // The ink's top is measured from the baseline and is negative above it: with the origin at
        // y 20, a top of -9 and a height of 11, the rectangle spans 11 to 22.
        const QRectF logical(left, origin.y() + ink.top(), fm.horizontalAdvance(visible), ink.height());
        const QTransform world = p->worldTransform();
        TextPaintRecorder::Run run;
        run.widget = widget;
        run.text = text;
        run.font = item.font();
        run.shown = world.mapRect(logical);
        run.line = world.mapRect(QRectF(left, origin.y() - item.ascent(), logical.width(), item.ascent() + item.descent()));
        // clipBoundingRect() is in the painter's logical coordinates, so it takes the same mapping
        // as the text; a clip that is not a rectangle is kept as its bounds.
        if (p->hasClipping())
            run.clip = world.mapRect(p->clipBoundingRect());
        runs << run;
    }

    QList<TextPaintRecorder::Run> runs;
};

class RecordingDevice : public QPaintDevice {
public:
    explicit RecordingDevice(QSize size) : m_size(size) {}
    QPaintEngine *paintEngine() const override { return &m_engine; }
    QList<TextPaintRecorder::Run> runs() const { return m_engine.runs; }

protected:
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmWidth:
            return m_size.width();
        case PdmHeight:
            return m_size.height();
        case PdmWidthMM:
            // At 96 dots an inch a pixel is 25.4/96 mm, written as 254/960 to stay in integers:
            // 960 pixels give 254 mm. This has to agree with the resolution reported below.
            return m_size.width() * 254 / 960;
        case PdmHeightMM:
            return m_size.height() * 254 / 960;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return 96;
        case PdmDepth:
            return 32;
        case PdmNumColors:
            return INT_MAX;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            return int(devicePixelRatioFScale());
        }
        return 0;
    }

private:
    QSize m_size;
    // Mutable because paintEngine() is const yet has to return an engine that can be painted on.
    mutable RecordingEngine m_engine;
};

} // namespace

QList<TextPaintRecorder::Run> TextPaintRecorder::record(QWidget *window)
{
    if (!window || window->size().isEmpty())
        return {};
    RecordingDevice device(window->size());
    window->render(&device);
    return device.runs();
}
