#pragma once

#include <QImage>
#include <QPointer>
#include <QString>
#include <QUrl>

class NetworkSession;
class QLabel;

// Loads a row's thumbnail: an http(s) address read through the network session with a time-out and a
// size cap, decoded off the main thread to the tile's pixel size, and set on the tile only if the
// tile still exists. Any failure leaves the tile as it was.
class ThumbnailLoader {
public:
    static constexpr double timeout = 10.0;
    static constexpr qint64 maxBytes = 5 * 1024 * 1024;

    // The address when it is a valid absolute http or https address.
    static std::optional<QUrl> thumbnailAddress(const QString &text);
    // Starts the load for the tile; returns at once.
    static void load(NetworkSession &session, const QUrl &url, QLabel *tile, int sidePoints);
    // The image of the bytes scaled to fill a side × side square (cropped to it), or a null image.
    static QImage decode(const QByteArray &bytes, int sidePixels);
    // The image clipped to a rounded rectangle of its size.
    static QImage rounded(const QImage &image, qreal radius);
};
