/*
 * Yields the application's logo as a pixmap, from a picture if one can be read and otherwise by
 * painting it. The search roots become an ordered list of paths, which loadLogo() tries one after
 * another; logo() falls back to drawnLogo() when all of them fail. Nothing is cached, so each call
 * searches and decodes again.
 */
#include "design/AppLogoHelper.h"

#include "design/DesignColors.h"

#include <QCoreApplication>
#include <QDir>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>

const QStringList &AppLogoHelper::imageNames()
{
    static const QStringList names = {QStringLiteral("quovell_desktop"), QStringLiteral("logo_mac-nobg"),
                                      QStringLiteral("logo_mac")};
    return names;
}

AppLogoHelper::SearchRoots AppLogoHelper::defaultRoots()
{
    const QString appDir = QCoreApplication::applicationDirPath();
    return SearchRoots{QDir::cleanPath(appDir + QStringLiteral("/../share/quovell")), appDir, QDir::currentPath()};
}

QStringList AppLogoHelper::candidates(const SearchRoots &roots)
{
    QStringList out;
    for (const QString &name : imageNames())
        out << QStringLiteral(":/images/%1.png").arg(name);
    // The name is the outer loop, so the first picture is looked for in all three folders before
    // the second name gets a turn. With three names this makes 3 compiled-in paths and then 9
    // files.
    for (const QString &name : imageNames()) {
        const QString file = name + QStringLiteral(".png");
        out << roots.resourcePath + QLatin1Char('/') + file;
        out << roots.bundlePath + QStringLiteral("/resources/") + file;
        out << roots.currentPath + QStringLiteral("/images/") + file;
    }
    return out;
}

QPixmap AppLogoHelper::loadLogo()
{
    return loadLogo(defaultRoots());
}

QPixmap AppLogoHelper::loadLogo(const SearchRoots &roots)
{
    for (const QString &path : candidates(roots)) {
        QImageReader reader(path);
        // A missing or undecodable file reads as a null image, so no separate test for existence
        // is needed and the search goes on.
        const QImage img = reader.read();
        if (!img.isNull())
            return QPixmap::fromImage(img);
    }
    return QPixmap();
}

QPixmap AppLogoHelper::logo(int side, qreal devicePixelRatio)
{
    const QPixmap picture = loadLogo();
    // A loaded picture comes back in its own size; `side` and the ratio count only for the drawn
    // logo.
    return picture.isNull() ? drawnLogo(side, devicePixelRatio) : picture;
}

QPixmap AppLogoHelper::drawnLogo(int side, qreal devicePixelRatio)
{
    if (side <= 0)
        return QPixmap();
    const qreal dpr = devicePixelRatio > 0 ? devicePixelRatio : 1.0;
    // The bitmap is sized in device pixels: side 32 at ratio 1.5 gives 48 × 48. With the ratio set
    // on the pixmap, the painter below still works in points from 0 to 32.
    QPixmap pixmap(QSize(side, side) * dpr);
    pixmap.setDevicePixelRatio(dpr);
    pixmap.fill(Qt::transparent);

    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = side;
    QPainterPath tile;
    tile.addRoundedRect(QRectF(0, 0, s, s), s * 0.22, s * 0.22);
    QLinearGradient fill(0, 0, 0, s);
    fill.setColorAt(0, DesignColors::logoEmerald().lighter(112));
    fill.setColorAt(1, DesignColors::logoEmerald().darker(112));
    p.fillPath(tile, fill);

    // The play triangle of the wordmark, optically centred (nudged right of the tile's middle).
    QPainterPath play;
    // The corners' horizontal extent, 0.38 to 0.74, has its middle at 0.56.
    play.moveTo(s * 0.38, s * 0.28);
    play.lineTo(s * 0.74, s * 0.50);
    play.lineTo(s * 0.38, s * 0.72);
    play.closeSubpath();
    p.setPen(QPen(Qt::white, s * 0.06, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::white);
    p.drawPath(play);

    p.setPen(Qt::NoPen);
    p.setBrush(DesignColors::logoCoral());
    p.drawEllipse(QPointF(s * 0.76, s * 0.24), s * 0.08, s * 0.08);
    return pixmap;
}
