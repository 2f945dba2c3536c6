/*
 * Maps symbol names to SVG files of installed icon themes or to built-in glyphs, and draws them as
 * tinted pixmaps. iconPath() takes a symbol's candidate names through resolve() and remembers the
 * result; drawPixmap() renders that file, tints it and evens out its opacity, with pixmap()
 * caching the drawings in front of it. apply() puts a pixmap on a button or label and stores name,
 * tint and size as widget properties, which setTint() reads to redraw in another colour. The path
 * cache is guarded by a mutex, while the pixmap cache is used on the GUI thread only.
 */
#include "design/Symbols.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QHash>
#include <QLabel>
#include <QPainter>
#include <QPixmapCache>
#include <QThread>

#include <mutex>

namespace {
// Candidates are tried from left to right, so the preferred icon comes first. A symbol without an
// entry yields an empty list and, further on, an empty path and a null pixmap.
const QHash<QString, QStringList> &table()
{
    // Icon names without the "-symbolic" ending: the symbolic form is tried first (see resolve()).
    // A name starting with ':' is one of our own glyphs, for symbols no installed theme draws truly.
    static const QHash<QString, QStringList> t = {
        {"arrow.clockwise", {"view-refresh"}},
        {"arrow.down.circle", {":arrow-down-circle"}},
        {"arrow.down.circle.fill", {":arrow-down-circle-fill"}},
        {"arrow.down.left", {":arrow-down-left"}},
        {"arrow.right", {"go-next", "arrow-right"}},
        {"arrow.right.circle.fill", {":arrow-right-circle-fill"}},
        {"arrow.triangle.2.circlepath", {"view-refresh", "media-playlist-repeat"}},
        {"arrow.triangle.2.circlepath.circle.fill", {"emblem-synchronizing", "view-refresh", "media-playlist-repeat"}},
        {"arrow.up", {"go-up", "arrow-up"}},
        {"arrow.up.forward", {":arrow-up-right"}},
        {"arrow.up.right", {":arrow-up-right"}},
        {"arrowshape.turn.up.left", {"mail-reply-sender", "edit-undo"}},
        {"bell.badge", {"preferences-system-notifications", "notifications"}},
        {"bubble.left.and.bubble.right.fill", {"languages", "view-conversation-balloon", "chat-message-new"}},
        {"doc.richtext.fill", {"x-office-document", "format-text-rich", "text-x-generic"}},
        {"paintbrush", {"applications-graphics", "draw-brush"}},
        {"paintbrush.fill", {"applications-graphics", "draw-brush"}},
        {"person.3.fill", {"system-users", "user-group-properties"}},
        {"brain", {"emoji-objects", "games-hint", "tools-wizard"}},
        {"brain.filled.head.profile", {"emoji-objects", "user-identity"}},
        {"brain.head.profile", {"emoji-objects", "user-identity"}},
        {"calendar", {"x-office-calendar", "view-calendar"}},
        {"camera.fill", {"camera-photo", "camera-web"}},
        {"chart.bar", {"office-chart-bar", "view-statistics"}},
        {"chart.bar.fill", {"office-chart-bar", "view-statistics"}},
        {"chart.bar.xaxis", {"view-statistics", "office-chart-bar"}},
        {"checkmark", {"object-select", "checkmark", "dialog-ok"}},
        {"checkmark.circle.fill", {"emblem-default", "emblem-ok", "object-select"}},
        {"checkmark.seal.fill", {"emblem-default", "emblem-ok", "object-select"}},
        {"chevron.down", {"go-down", "arrow-down"}},
        {"chevron.left", {"go-previous", "arrow-left"}},
        {"chevron.right", {"go-next", "arrow-right"}},
        {"chevron.up", {"go-up", "arrow-up"}},
        {"circle", {"radio", "draw-circle"}},
        {"clock", {"preferences-system-time", "clock", "chronometer"}},
        {"clock.arrow.circlepath", {"document-open-recent", "view-history"}},
        {"clock.fill", {"preferences-system-time", "clock", "chronometer"}},
        {"cpu.fill", {":cpu-fill"}},
        {"doc.on.doc.fill", {"edit-copy"}},
        {"doc.text", {"text-x-generic", "document-new"}},
        {"doc.text.fill", {"text-x-generic", "x-office-document", "document-new"}},
        {"ellipsis", {"view-more-horizontal", "overflow-menu", "application-menu"}},
        {"envelope.badge.shield.half.filled", {"mail-unread", "mail-message", "security-high"}},
        {"envelope.fill", {"mail-unread", "mail-message"}},
        {"exclamationmark.triangle.fill", {"dialog-warning", "data-warning"}},
        {"folder.fill", {"folder"}},
        {"g.circle.fill", {"im-google", "goa-panel", "web-browser"}},
        {"gearshape", {"emblem-system", "configure"}},
        {"gearshape.2.fill", {"emblem-system", "configure"}},
        {"globe", {"globe", "map-globe", "web-browser"}},
        {"hourglass", {":hourglass"}},
        {"house.fill", {"go-home", "user-home"}},
        {"link", {"link", "edit-link", "insert-link"}},
        {"location.fill", {"mark-location", "find-location"}},
        {"lock.shield", {"security-high", "channel-secure", "object-locked"}},
        {"lock.shield.fill", {"security-high", "channel-secure", "object-locked"}},
        {"magnifyingglass", {"edit-find", "search"}},
        {"mic", {"audio-input-microphone", "mic-on"}},
        {"mic.circle.fill", {"audio-input-microphone", "mic-on"}},
        {"mic.fill", {"audio-input-microphone", "mic-on", "microphone-sensitivity-high"}},
        {"mic.slash.fill", {"microphone-disabled", "microphone-sensitivity-muted", "mic-off"}},
        {"newspaper.fill", {"view-pim-news", "news-subscribe", "x-office-document"}},
        {"note.text", {"text-editor", "note", "text-x-generic"}},
        {"pencil", {"document-edit", "edit-rename", "edit-entry"}},
        {"person.2.fill", {"system-users", "user-group-new", "user-others"}},
        {"person.crop.circle", {"avatar-default", "user-identity", "user"}},
        {"person.fill", {"avatar-default", "user", "im-user"}},
        {"phone.down.fill", {"call-stop"}},
        {"phone.fill", {"call-start", "phone"}},
        {"play.circle", {"media-playback-start"}},
        {"play.circle.fill", {"media-playback-start"}},
        {"play.rectangle.fill", {"video-x-generic", "media-playback-start"}},
        {"rectangle.on.rectangle", {"focus-windows", "window-duplicate", "tab-duplicate"}},
        {"shippingbox.fill", {"package-x-generic", "package"}},
        {"slider.horizontal.3", {"configure", "view-media-equalizer"}},
        {"sparkles", {"starred", "tools-wizard", "draw-star"}},
        {"speaker.wave.2", {"audio-volume-medium", "player-volume"}},
        {"square.and.arrow.down.fill", {"document-save", "download"}},
        {"square.stack.3d.up", {"view-paged", "object-group", "view-list-details"}},
        {"stop.fill", {"media-playback-stop", "process-stop"}},
        {"terminal.fill", {"utilities-terminal", "dialog-scripts"}},
        {"text.alignleft", {"format-justify-left"}},
        {"trash", {"user-trash", "edit-delete"}},
        {"video.fill", {"camera-video", "camera-web", "camera-on"}},
        {"video.slash.fill", {"camera-disabled", "camera-off"}},
        {"wand.and.stars", {"tools-wizard", "starred", "draw-star"}},
        {"waveform.circle.fill", {"view-media-visualization", "audio-x-generic"}},
        {"waveform.path", {"view-media-visualization", "audio-x-generic"}},
        {"wrench.and.screwdriver", {"preferences-system", "applications-engineering"}},
        {"xmark", {"window-close", "dialog-close", "edit-clear"}},
        {"xmark.circle.fill", {":xmark-circle-fill"}},
    };
    return t;
}

bool themeUsable()
{
    return QIcon::hasThemeIcon(QStringLiteral("edit-find")) && QIcon::hasThemeIcon(QStringLiteral("go-up"));
}

QStringList iconRoots()
{
    QStringList roots;
    QStringList candidates = QIcon::themeSearchPaths();
    candidates << QStandardPaths::locateAll(QStandardPaths::GenericDataLocation, QStringLiteral("icons"),
        QStandardPaths::LocateDirectory);
    candidates << QStringLiteral("/usr/local/share/icons") << QStringLiteral("/usr/share/icons");
    // Paths starting with ':' are Qt resources, not folders on disk, and are skipped. Comparing
    // absolute paths keeps a folder named by several sources from being searched twice; its first
    // position counts.
    for (const QString &c : candidates)
        if (!c.startsWith(QLatin1Char(':')) && QDir(c).exists() && !roots.contains(QDir(c).absolutePath()))
            roots << QDir(c).absolutePath();
    return roots;
}

// The folders whose icons are one-colour glyphs, earlier first: symbols are tinted like template
// images, so a full-colour icon would turn into a solid blob.
const QStringList &iconDirs()
{
    // Built once, on first use. Search paths changed or themes installed after that are not
    // noticed until the program restarts.
    static const QStringList dirs = [] {
        static const char *categories[] = {"actions", "status", "devices", "places", "emblems", "apps",
            "categories", "mimetypes", "preferences", "ui", "legacy"};
        QStringList out;
        // The root comes first in the order: each folder of an earlier root precedes those of a
        // later one. Within a root come Adwaita, then Breeze's symbolic folders, then its sized
        // folders in the order 22, 16, 24.
        for (const QString &root : iconRoots()) {
            for (const char *c : categories)
                out << root + QStringLiteral("/Adwaita/scalable/") + QLatin1String(c);
            for (const char *c : categories)
                out << root + QStringLiteral("/breeze/") + QLatin1String(c) + QStringLiteral("/symbolic");
            for (const char *size : {"22", "16", "24"})
                for (const char *c : {"actions", "status", "devices", "places", "emblems"})
                    out << root + QStringLiteral("/breeze/") + QLatin1String(c) + QLatin1Char('/') + QLatin1String(size);
        }
        // Combinations that do not exist are dropped here, so each later lookup probes only real
        // folders.
        out.removeIf([](const QString &dir) { return !QFileInfo(dir).isDir(); });
        return out;
    }();
    return dirs;
}

// The icon file of a name in the first folder that has it. Looked up by name, not by listing the
// folders: they hold thousands of icons and a symbol needs one.
QString iconFile(const QString &name)
{
    const QString file = QLatin1Char('/') + name + QStringLiteral(".svg");
    for (const QString &dir : iconDirs()) {
        const QFileInfo f(dir + file);
        if (f.isFile() && f.isReadable())
            return f.absoluteFilePath();
    }
    return {};
}

// Some glyphs draw themselves at partial opacity (a faint ring, a dimmed part): like a template
// image, the tinted symbol shows its strongest part at the tint's own opacity.
QImage fullStrength(QImage img, int tintAlpha)
{
    // This format is not premultiplied, so the alpha of a pixel can be changed below without
    // rescaling its colour channels.
    img = img.convertToFormat(QImage::Format_ARGB32);
    int strongest = 0;
    for (int y = 0; y < img.height(); ++y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(img.constScanLine(y));
        for (int x = 0; x < img.width(); ++x)
            strongest = qMax(strongest, qAlpha(line[x]));
    }
    // An image with nothing visible is returned as it is, which also keeps the division below from
    // dividing by zero. One that already reaches the tint's alpha needs no lift.
    if (strongest == 0 || strongest >= tintAlpha)
        return img;
    // With a tint alpha of 255 and a strongest pixel of 128, that pixel becomes 255 and one of 64
    // becomes 64 * 255 / 128 = 127. Proportions are kept, and since no pixel exceeds the
    // strongest, the result never passes the tint's alpha.
    for (int y = 0; y < img.height(); ++y) {
        QRgb *line = reinterpret_cast<QRgb *>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x)
            line[x] = qRgba(qRed(line[x]), qGreen(line[x]), qBlue(line[x]), qAlpha(line[x]) * tintAlpha / strongest);
    }
    return img;
}

QString resolve(const QString &symbol)
{
    for (const QString &name : table().value(symbol)) {
        if (name.startsWith(QLatin1Char(':'))) {
            const QString own = QStringLiteral(":/symbols/") + name.mid(1) + QStringLiteral(".svg");
            // A built-in glyph that is not in the resources is passed over in favour of the next
            // candidate.
            if (QFileInfo::exists(own))
                return own;
            continue;
        }
        // Each form is looked up in all the folders before the next one is tried. For
        // "arrow.right" the order is go-next-symbolic, go-next, arrow-right-symbolic, arrow-right,
        // so a preferred name in a late folder beats a second choice in an early one.
        for (const QString &form : {name + QStringLiteral("-symbolic"), name}) {
            const QString path = iconFile(form);
            if (!path.isEmpty())
                return path;
        }
    }
    return {};
}
}

void Symbols::ensureTheme()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    QStringList paths = QIcon::themeSearchPaths();
    for (const QString &p : {QStringLiteral("/usr/share/icons"), QStringLiteral("/usr/local/share/icons")}) {
        if (!paths.contains(p) && QDir(p).exists())
            paths << p;
    }
    // The paths are set before the theme is probed below, because the probe looks for icons along
    // them.
    QIcon::setThemeSearchPaths(paths);
    // A fallback theme that is already set is kept unless it is hicolor.
    if (QIcon::fallbackThemeName().isEmpty() || QIcon::fallbackThemeName() == QLatin1String("hicolor"))
        QIcon::setFallbackThemeName(QStringLiteral("breeze"));
    // The current theme stays unless it fails to supply either of the two probe icons.
    if (!themeUsable())
        QIcon::setThemeName(QStringLiteral("breeze"));
}

QStringList Symbols::names()
{
    QStringList n = table().keys();
    // A hash returns its keys in no fixed order; sorting makes the list the same on each call.
    n.sort();
    return n;
}

QStringList Symbols::themeNames(const QString &symbol)
{
    // These are the raw candidates, including names with a leading ':' that stand for built-in
    // glyphs rather than theme icons.
    return table().value(symbol);
}

// A resource of a static library is registered by a call that keeps it in the program.
static void initOwnGlyphs()
{
    // Q_INIT_RESOURCE must not be used inside a namespace, so this function stands outside the
    // anonymous one above.
    static std::once_flag once;
    std::call_once(once, [] { Q_INIT_RESOURCE(symbols); });
}

QString Symbols::iconPath(const QString &symbol)
{
    // This has to come before resolve(): with the resources not yet registered, a built-in glyph
    // would count as absent, and that result would stay in the cache.
    initOwnGlyphs();
    static QHash<QString, QString> cache;
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    auto it = cache.constFind(symbol);
    // Failed lookups are stored as well, as an empty path, so an absent icon costs the folder
    // search only once.
    if (it == cache.constEnd())
        it = cache.insert(symbol, resolve(symbol));
    // The string is copied into the return value before the lock is released, so a later insert by
    // another thread cannot disturb it.
    return it.value();
}

QIcon Symbols::icon(const QString &symbol)
{
    const QString path = iconPath(symbol);
    return path.isEmpty() ? QIcon() : QIcon(path);
}

QPixmap Symbols::pixmap(const QString &symbol, const QSize &size, const QColor &tint, qreal devicePixelRatio)
{
    // Drawing a symbol parses its SVG: pages that show the same symbols share one drawing.
    const bool guiThread = QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
    // The key holds everything that changes the drawing. The tint goes in with its alpha, so two
    // strengths of one colour stay apart, and "-" marks an untinted drawing.
    const QString key = QStringLiteral("symbol:%1:%2x%3:%4:%5")
                            .arg(symbol)
                            .arg(size.width())
                            .arg(size.height())
                            .arg(tint.isValid() ? QString::number(tint.rgba64(), 16) : QStringLiteral("-"))
                            .arg(devicePixelRatio);
    QPixmap cached;
    // QPixmapCache belongs to the main thread; on other threads the symbol is drawn anew each
    // time.
    if (guiThread && QPixmapCache::find(key, &cached))
        return cached;
    const QPixmap drawn = drawPixmap(symbol, size, tint, devicePixelRatio);
    if (guiThread && !drawn.isNull())
        QPixmapCache::insert(key, drawn);
    return drawn;
}

QPixmap Symbols::drawPixmap(const QString &symbol, const QSize &size, const QColor &tint, qreal devicePixelRatio)
{
    const QIcon i = icon(symbol);
    if (i.isNull() || size.isEmpty())
        return QPixmap();
    // From here on sizes are in device pixels: 18 points at a ratio of 1.5 make a 27-pixel canvas.
    const QSize device = size * devicePixelRatio;
    QPixmap base = i.pixmap(device);
    // Center the theme's (possibly smaller) pixmap in a canvas of the full size.
    QPixmap out(device);
    // A new pixmap has undefined content, and the tint step relies on empty areas having zero
    // alpha.
    out.fill(Qt::transparent);
    {
        // The inner block ends the painter before the pixmap is converted and reassigned below.
        QPainter p(&out);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        // The glyph is scaled to fit and keeps its proportions. A 20 by 10 pixmap on a 36 by 36
        // canvas becomes 36 by 18 and is placed at y = (36 - 18) / 2 = 9.
        const QSize s = base.size().scaled(device, Qt::KeepAspectRatio);
        const QRect target(QPoint((device.width() - s.width()) / 2, (device.height() - s.height()) / 2), s);
        p.drawPixmap(target, base);
        if (tint.isValid()) {
            // SourceIn keeps the tint only where the glyph has already been drawn and multiplies
            // the two alphas. A tint alpha of 128 over a half-opaque glyph gives about 64, which
            // fullStrength() then lifts back to 128.
            p.setCompositionMode(QPainter::CompositionMode_SourceIn);
            p.fillRect(out.rect(), tint);
        }
    }
    if (tint.isValid())
        out = QPixmap::fromImage(fullStrength(out.toImage(), tint.alpha()));
    // Set last because a painter on a pixmap with a ratio works in logical coordinates, while the
    // placement above counts device pixels.
    out.setDevicePixelRatio(devicePixelRatio);
    return out;
}

void Symbols::apply(QAbstractButton *button, const QString &symbol, int size, const QColor &tint)
{
    if (!button)
        return;
    // The properties are written even when no icon is found, so symbolName() still reports what
    // was asked for and setTint() can try again.
    button->setProperty("symbolName", symbol);
    button->setProperty("symbolTint", tint);
    button->setProperty("symbolSize", size);
    const QPixmap pm = pixmap(symbol, QSize(size, size), tint, button->devicePixelRatioF());
    // With no drawing the button's previous icon is cleared rather than left in place.
    button->setIcon(pm.isNull() ? QIcon() : QIcon(pm));
    button->setIconSize(QSize(size, size));
}

void Symbols::apply(QLabel *label, const QString &symbol, int size, const QColor &tint)
{
    if (!label)
        return;
    label->setProperty("symbolName", symbol);
    label->setProperty("symbolTint", tint);
    label->setProperty("symbolSize", size);
    // A null pixmap leaves the label empty, replacing any text or picture it had.
    label->setPixmap(pixmap(symbol, QSize(size, size), tint, label->devicePixelRatioF()));
}

// Redraws the stored symbol in a new colour, so it expects an earlier apply(). Without one the
// stored name is empty, no symbol is found, and a button or label ends up with no picture.
void Symbols::setTint(QWidget *widget, const QColor &tint)
{
    if (!widget)
        return;
    const QString name = symbolName(widget);
    // A property that was never set reads as 0; the button's own icon width, or 16 for a label,
    // then takes its place.
    const int size = widget->property("symbolSize").toInt();
    if (auto *b = qobject_cast<QAbstractButton *>(widget)) {
        apply(b, name, size > 0 ? size : b->iconSize().width(), tint);
    } else if (auto *l = qobject_cast<QLabel *>(widget)) {
        apply(l, name, size > 0 ? size : 16, tint);
    } else {
        // Other widgets have no picture to redraw here; the tint is only recorded for symbolTint()
        // to return.
        widget->setProperty("symbolTint", tint);
    }
}

QString Symbols::symbolName(const QWidget *widget)
{
    return widget ? widget->property("symbolName").toString() : QString();
}

QColor Symbols::symbolTint(const QWidget *widget)
{
    // A widget without a stored tint yields an invalid colour, which pixmap() takes as a request
    // for no tinting.
    return widget ? widget->property("symbolTint").value<QColor>() : QColor();
}
