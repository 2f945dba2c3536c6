#include "design/Symbols.h"

#include <QAbstractButton>
#include <QDir>
#include <QHash>
#include <QLabel>
#include <QPainter>

namespace {
const QHash<QString, QStringList> &table()
{
    static const QHash<QString, QStringList> t = {
        {"arrow.clockwise", {"view-refresh", "view-refresh-symbolic"}},
        {"arrow.down.circle", {"download", "arrow-down", "go-down"}},
        {"arrow.down.circle.fill", {"download", "arrow-down", "go-down"}},
        {"arrow.down.left", {"call-incoming", "arrow-down", "go-down"}},
        {"arrow.right", {"arrow-right", "go-next"}},
        {"arrow.right.circle.fill", {"go-next", "arrow-right"}},
        {"arrow.triangle.2.circlepath", {"view-refresh", "media-playlist-repeat"}},
        {"arrow.triangle.2.circlepath.circle.fill", {"view-refresh", "media-playlist-repeat"}},
        {"arrow.up", {"arrow-up", "go-up"}},
        {"arrow.up.forward", {"call-outgoing", "arrow-up", "go-up"}},
        {"arrow.up.right", {"call-outgoing", "arrow-up", "go-up"}},
        {"arrowshape.turn.up.left", {"mail-reply-sender", "edit-undo"}},
        {"bell.badge", {"notifications", "preferences-desktop-notification-bell"}},
        {"bubble.left.and.bubble.right.fill", {"dialog-messages", "mail-message-new"}},
        {"doc.richtext.fill", {"x-office-document", "document-edit-sign", "text-x-generic"}},
        {"paintbrush", {"draw-brush", "tool_brush"}},
        {"paintbrush.fill", {"draw-brush", "tool_brush"}},
        {"person.3.fill", {"user-group-properties", "system-users"}},
        {"brain", {"games-hint", "help-hint", "tools-wizard"}},
        {"brain.filled.head.profile", {"user-identity", "im-user", "user"}},
        {"brain.head.profile", {"user-identity", "im-user", "user"}},
        {"calendar", {"view-calendar", "office-calendar"}},
        {"camera.fill", {"camera-photo", "camera-web"}},
        {"chart.bar", {"office-chart-bar", "view-statistics"}},
        {"chart.bar.fill", {"office-chart-bar", "view-statistics"}},
        {"chart.bar.xaxis", {"view-statistics", "office-chart-bar"}},
        {"checkmark", {"checkmark", "dialog-ok"}},
        {"checkmark.circle.fill", {"data-success", "dialog-ok-apply", "emblem-success"}},
        {"checkmark.seal.fill", {"emblem-checked", "data-success", "dialog-ok-apply"}},
        {"chevron.down", {"go-down", "arrow-down"}},
        {"chevron.left", {"go-previous", "arrow-left"}},
        {"chevron.right", {"go-next", "arrow-right"}},
        {"chevron.up", {"go-up", "arrow-up"}},
        {"circle", {"draw-circle", "checkbox"}},
        {"clock", {"clock", "chronometer"}},
        {"clock.arrow.circlepath", {"view-history", "document-open-recent"}},
        {"clock.fill", {"clock", "chronometer"}},
        {"cpu.fill", {"cpu", "computer"}},
        {"doc.on.doc.fill", {"edit-copy", "edit-copy-symbolic"}},
        {"doc.text", {"text-x-generic", "document-new"}},
        {"doc.text.fill", {"text-x-generic", "document-new"}},
        {"ellipsis", {"overflow-menu", "view-more-horizontal-symbolic", "application-menu"}},
        {"envelope.badge.shield.half.filled", {"mail-encrypted", "mail-unread"}},
        {"envelope.fill", {"mail-unread", "mail-message"}},
        {"exclamationmark.triangle.fill", {"data-warning", "dialog-warning"}},
        {"folder.fill", {"folder", "folder-blue"}},
        {"g.circle.fill", {"im-google", "internet-services"}},
        {"gearshape", {"run-build-configure", "configure", "settings-configure"}},
        {"gearshape.2.fill", {"run-build-configure", "settings-configure", "configure"}},
        {"globe", {"globe", "applications-internet", "internet-web-browser"}},
        {"hourglass", {"chronometer-start", "chronometer", "clock"}},
        {"house.fill", {"go-home", "user-home"}},
        {"link", {"link", "insert-link", "emblem-symbolic-link"}},
        {"location.fill", {"mark-location", "find-location"}},
        {"lock.shield", {"security-high", "lock", "object-locked"}},
        {"lock.shield.fill", {"security-high", "lock", "object-locked"}},
        {"magnifyingglass", {"edit-find", "search"}},
        {"mic", {"audio-input-microphone", "mic-on"}},
        {"mic.circle.fill", {"audio-input-microphone", "mic-on"}},
        {"mic.fill", {"audio-input-microphone", "mic-on", "microphone-sensitivity-high"}},
        {"mic.slash.fill", {"mic-off", "microphone-sensitivity-muted"}},
        {"newspaper.fill", {"view-pim-news", "news-subscribe"}},
        {"note.text", {"note", "knotes", "text-x-generic"}},
        {"pencil", {"document-edit", "edit-rename", "edit-entry"}},
        {"person.2.fill", {"system-users", "user-group-new", "user-others"}},
        {"person.crop.circle", {"user-identity", "user", "im-user"}},
        {"person.fill", {"user", "im-user", "user-identity"}},
        {"phone.down.fill", {"call-stop"}},
        {"phone.fill", {"call-start", "phone"}},
        {"play.circle", {"media-playback-start"}},
        {"play.circle.fill", {"media-playback-start"}},
        {"play.rectangle.fill", {"media-playback-start", "video-television"}},
        {"rectangle.on.rectangle", {"window-duplicate", "tab-duplicate"}},
        {"shippingbox.fill", {"package", "package-x-generic"}},
        {"slider.horizontal.3", {"view-filter", "configure"}},
        {"sparkles", {"tools-wizard", "draw-star"}},
        {"speaker.wave.2", {"audio-volume-medium", "player-volume"}},
        {"square.and.arrow.down.fill", {"document-save", "download"}},
        {"square.stack.3d.up", {"object-group", "view-list-details"}},
        {"stop.fill", {"media-playback-stop", "process-stop"}},
        {"terminal.fill", {"utilities-terminal", "dialog-scripts"}},
        {"text.alignleft", {"format-justify-left"}},
        {"trash", {"edit-delete", "edit-delete-remove"}},
        {"video.fill", {"camera-web", "camera-on", "camera-video"}},
        {"video.slash.fill", {"camera-off"}},
        {"wand.and.stars", {"tools-wizard", "draw-star"}},
        {"waveform.circle.fill", {"view-media-visualization", "audio-volume-high"}},
        {"waveform.path", {"view-media-visualization", "audio-volume-high"}},
        {"wrench.and.screwdriver", {"tools", "configure"}},
        {"xmark", {"window-close", "dialog-close", "edit-clear"}},
        {"xmark.circle.fill", {"dialog-close", "window-close", "edit-clear"}},
    };
    return t;
}

bool themeUsable()
{
    return QIcon::hasThemeIcon(QStringLiteral("edit-find")) && QIcon::hasThemeIcon(QStringLiteral("go-up"));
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
    QIcon::setThemeSearchPaths(paths);
    if (QIcon::fallbackThemeName().isEmpty() || QIcon::fallbackThemeName() == QLatin1String("hicolor"))
        QIcon::setFallbackThemeName(QStringLiteral("breeze"));
    if (!themeUsable())
        QIcon::setThemeName(QStringLiteral("breeze"));
}

QStringList Symbols::names()
{
    QStringList n = table().keys();
    n.sort();
    return n;
}

QStringList Symbols::themeNames(const QString &symbol)
{
    return table().value(symbol);
}

QIcon Symbols::icon(const QString &symbol)
{
    ensureTheme();
    for (const QString &name : themeNames(symbol)) {
        if (QIcon::hasThemeIcon(name))
            return QIcon::fromTheme(name);
    }
    return QIcon();
}

QPixmap Symbols::pixmap(const QString &symbol, const QSize &size, const QColor &tint, qreal devicePixelRatio)
{
    const QIcon i = icon(symbol);
    if (i.isNull() || size.isEmpty())
        return QPixmap();
    const QSize device = size * devicePixelRatio;
    QPixmap base = i.pixmap(device);
    // Center the theme's (possibly smaller) pixmap in a canvas of the full size.
    QPixmap out(device);
    out.fill(Qt::transparent);
    {
        QPainter p(&out);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        const QSize s = base.size().scaled(device, Qt::KeepAspectRatio);
        const QRect target(QPoint((device.width() - s.width()) / 2, (device.height() - s.height()) / 2), s);
        p.drawPixmap(target, base);
        if (tint.isValid()) {
            p.setCompositionMode(QPainter::CompositionMode_SourceIn);
            p.fillRect(out.rect(), tint);
        }
    }
    out.setDevicePixelRatio(devicePixelRatio);
    return out;
}

void Symbols::apply(QAbstractButton *button, const QString &symbol, int size, const QColor &tint)
{
    if (!button)
        return;
    button->setProperty("symbolName", symbol);
    button->setProperty("symbolTint", tint);
    button->setProperty("symbolSize", size);
    const QPixmap pm = pixmap(symbol, QSize(size, size), tint, button->devicePixelRatioF());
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
    label->setPixmap(pixmap(symbol, QSize(size, size), tint, label->devicePixelRatioF()));
}

void Symbols::setTint(QWidget *widget, const QColor &tint)
{
    if (!widget)
        return;
    const QString name = symbolName(widget);
    const int size = widget->property("symbolSize").toInt();
    if (auto *b = qobject_cast<QAbstractButton *>(widget)) {
        apply(b, name, size > 0 ? size : b->iconSize().width(), tint);
    } else if (auto *l = qobject_cast<QLabel *>(widget)) {
        apply(l, name, size > 0 ? size : 16, tint);
    } else {
        widget->setProperty("symbolTint", tint);
    }
}

QString Symbols::symbolName(const QWidget *widget)
{
    return widget ? widget->property("symbolName").toString() : QString();
}

QColor Symbols::symbolTint(const QWidget *widget)
{
    return widget ? widget->property("symbolTint").value<QColor>() : QColor();
}
