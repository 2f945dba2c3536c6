/*
 * Blurs images in memory and builds soft shadows with that blur. shadowImage() paints the shape
 * onto a transparent, padded image and passes it to blur(), which runs three rounds of a
 * horizontal and a vertical box pass. Each pass keeps a running sum, so its cost per pixel doesn't
 * grow with the radius.
 */
#include "design/Blur.h"

#include <QPainter>

#include <cmath>
#include <vector>

namespace {
// One box pass along rows (horizontal) or columns over the four premultiplied channels.
void boxPass(QImage &img, int r, bool horizontal)
{
    if (r <= 0)
        return;
    const int w = img.width(), h = img.height();
    const int lines = horizontal ? h : w;
    const int len = horizontal ? w : h;
    // The sums read from this copy, because the pass overwrites the pixels while later windows
    // still need their old values.
    std::vector<quint32> line(len);
    const int window = 2 * r + 1;
    // The pixels are reached through the image's own memory: scanLine() checks for sharing on
    // every call, which cost more than the sums themselves.
    uchar *bits = img.bits();
    const qsizetype stride = img.bytesPerLine();
    for (int l = 0; l < lines; ++l) {
        auto px = [&](int i) -> QRgb & {
            return horizontal ? reinterpret_cast<QRgb *>(bits + l * stride)[i]
                              : reinterpret_cast<QRgb *>(bits + i * stride)[l];
        };
        for (int i = 0; i < len; ++i)
            line[i] = px(i);
        int sum[4] = {0, 0, 0, 0};
        // Pixels beyond the ends add nothing, yet the sum is still divided by the full window, so
        // the image fades towards its edges as if transparent pixels lay around it.
        auto add = [&](int i, int sign) {
            if (i < 0 || i >= len)
                return;
            const quint32 c = line[i];
            sum[0] += sign * int(qAlpha(c));
            sum[1] += sign * int(qRed(c));
            sum[2] += sign * int(qGreen(c));
            sum[3] += sign * int(qBlue(c));
        };
        for (int i = -r; i <= r; ++i)
            add(i, 1);
        // On entry the sums cover i - r to i + r. With r = 1 and i = 4 that is 3 to 5; dropping 3
        // and adding 6 readies them for i = 5.
        for (int i = 0; i < len; ++i) {
            px(i) = qRgba(sum[1] / window, sum[2] / window, sum[3] / window, sum[0] / window);
            add(i - r, -1);
            add(i + r + 1, 1);
        }
    }
}
}

namespace Blur {
void blur(QImage &image, qreal radius)
{
    if (radius <= 0 || image.isNull())
        return;
    if (image.format() != QImage::Format_ARGB32_Premultiplied)
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const qreal sigma = radius / 2.0;
    // Box width for three passes giving about this sigma.
    const int r = qMax(1, int(std::lround(std::sqrt(12.0 * sigma * sigma / 3.0 + 1.0) / 2.0)));
    for (int pass = 0; pass < 3; ++pass) {
        boxPass(image, r, true);
        boxPass(image, r, false);
    }
}

QImage shadowImage(const QPainterPath &shape, const QSizeF &size, const QColor &color, qreal radius, int *padding)
{
    // Room for the blur to spread: radius 10 gives 15 + 2 = 17 pixels on each side.
    const int pad = int(std::ceil(radius * 1.5)) + 2;
    if (padding)
        *padding = pad;
    QImage img(int(std::ceil(size.width())) + 2 * pad, int(std::ceil(size.height())) + 2 * pad,
               QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised memory, which would otherwise show through the blur.
    img.fill(Qt::transparent);
    {
        // The block ends the painter before blur() touches the image's memory.
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        p.translate(pad, pad);
        p.fillPath(shape, color);
    }
    blur(img, radius);
    return img;
}
}
