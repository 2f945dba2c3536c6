/*
 * Fetches a thumbnail, crops it to a rounded square and puts it on a label. load sends the
 * request, decodes and rounds on a background queue, then returns to the main thread to set the
 * pixmap. Work off the main thread uses QImage only, because QPixmap and widgets belong to the GUI
 * thread. A failure at any stage leaves the tile as it was.
 */
#include "mainwindow/home/ThumbnailLoader.h"

#include "core/Dispatch.h"
#include "core/NetworkSession.h"

#include <QBuffer>
#include <QImageReader>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QThread>

#include <cmath>

std::optional<QUrl> ThumbnailLoader::thumbnailAddress(const QString &text)
{
    if (text.trimmed().isEmpty())
        return std::nullopt;
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != "http" && scheme != "https"))
        return std::nullopt;
    return url;
}

QImage ThumbnailLoader::decode(const QByteArray &bytes, int sidePixels)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    // When the format does not tell its size beforehand, this step is skipped and the image is
    // read at full size.
    if (size.isValid() && !size.isEmpty()) {
        // Scale while decoding so a large photo never lands in memory at full size.
        const double factor = std::max(double(sidePixels) / size.width(), double(sidePixels) / size.height());
        // Only shrinking is left to the reader; a smaller image is enlarged by scaled() after
        // reading.
        if (factor < 1.0)
            reader.setScaledSize(QSize(std::max(1, int(std::ceil(size.width() * factor))),
                                       std::max(1, int(std::ceil(size.height() * factor)))));
    }
    QImage image = reader.read();
    if (image.isNull())
        return {};
    image = image.scaled(sidePixels, sidePixels, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    const int x = (image.width() - sidePixels) / 2;
    const int y = (image.height() - sidePixels) / 2;
    return image.copy(x, y, sidePixels, sidePixels);
}

QImage ThumbnailLoader::rounded(const QImage &image, qreal radius)
{
    QImage out(image.size(), QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels, so it is cleared first; the corners outside the clip path
    // stay transparent.
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(out.rect()), radius, radius);
    p.setClipPath(path);
    p.drawImage(0, 0, image);
    return out;
}

void ThumbnailLoader::load(NetworkSession &session, const QUrl &url, QLabel *tile, int sidePoints)
{
    // The label may be deleted while the request or the decoding is under way, so the callbacks
    // hold a QPointer instead of the raw pointer.
    QPointer<QLabel> weakTile(tile);
    const qreal ratio = tile->devicePixelRatioF();
    // Decoding works in device pixels: 41 points at a ratio of 1.5 are 61.5, rounded up to 62.
    const int side = int(std::ceil(sidePoints * ratio));
    NetworkRequest request = NetworkRequest::get(url, timeout);
    request.maxReplyBytes = maxBytes;
    session.send(request, [weakTile, side, ratio](const NetworkResult &result) {
        if (!result.ok() || result.response.body.isEmpty())
            return;
        const QByteArray bytes = result.response.body;
        Dispatch::global([weakTile, bytes, side, ratio] {
            QImage image = decode(bytes, side);
            if (image.isNull())
                return;
            // The tile's 12-point corners.
            image = rounded(image, 12 * ratio);
            // Tells Qt that the pixels are already scaled, so the label shows the image at its
            // size in points and not enlarged by the ratio.
            image.setDevicePixelRatio(ratio);
            const auto decoder = quintptr(QThread::currentThread());
            Dispatch::main([weakTile, image, decoder] {
                // Tested on the main thread, where widgets are deleted, so the label cannot vanish
                // between this test and its use.
                if (!weakTile)
                    return;
                weakTile->setPixmap(QPixmap::fromImage(image));
                weakTile->setProperty("thumbnailDecodeThread", QVariant::fromValue(decoder));
            });
        });
    });
}
