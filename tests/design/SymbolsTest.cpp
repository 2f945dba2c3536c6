/*
 * Pins how symbol names turn into pictures. A name leads to an ordered list of theme icon names,
 * then to the one file that is used, and from there to an icon or a tinted pixmap that widgets can
 * carry. The large table fixes the resulting file for each known symbol, so it depends on the
 * installed icon themes as well as on the map. The last tests check the drawn colour and what a
 * widget remembers after a symbol is applied.
 */
#include "design/Symbols.h"

#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <gtest/gtest.h>

TEST(Symbols, EveryKnownSymbolHasAnInstalledIcon)
{
    const QStringList names = Symbols::names();
    // A lower bound, so the loop below cannot pass merely because the list came back empty or much
    // shortened.
    EXPECT_GE(names.size(), 80);
    for (const QString &name : names) {
        // Two separate conditions: the map must offer at least one theme name, and the lookup must
        // end in an icon that can be loaded.
        EXPECT_FALSE(Symbols::themeNames(name).isEmpty()) << name.toStdString();
        EXPECT_FALSE(Symbols::icon(name).isNull()) << name.toStdString();
    }
}

TEST(Symbols, MapsSymbolsToThemeNamesInOrder)
{
    struct Case { const char *symbol; const char *first; };
    const Case cases[] = {
        {"mic.fill", "audio-input-microphone"}, {"checkmark.circle.fill", "emblem-default"},
        {"gearshape", "emblem-system"},          {"chevron.up", "go-up"},
        {"xmark", "window-close"},              {"magnifyingglass", "edit-find"},
    };
    // Only the first candidate is compared, the preferred one. value(0) gives an empty string for
    // an empty list, so a symbol missing from the map fails the comparison instead of reading out
    // of range.
    for (const auto &c : cases)
        EXPECT_EQ(Symbols::themeNames(c.symbol).value(0), c.first) << c.symbol;
    // An unknown name is no error: it gives an empty list and a null icon, which callers can test
    // for.
    EXPECT_TRUE(Symbols::themeNames("no.such.symbol").isEmpty());
    EXPECT_TRUE(Symbols::icon("no.such.symbol").isNull());
}

TEST(Symbols, IconsShowWhatTheirNamesSay)
{
    // The file every symbol is drawn from: a theme icon (without its "-symbolic" ending) or, marked
    // with ':', one of our own glyphs where no installed theme draws the thing itself.
    struct Case {
        const char *symbol;
        const char *file;
    };
    // Rows stand in the order of Symbols::names(), because the lists are compared position by
    // position after the loop. A new symbol needs its row at the matching place, not just
    // anywhere.
    const Case cases[] = {
        {"arrow.clockwise", "view-refresh"},
        {"arrow.down.circle", ":arrow-down-circle"},
        {"arrow.down.circle.fill", ":arrow-down-circle-fill"},
        {"arrow.down.left", ":arrow-down-left"},
        {"arrow.right", "go-next"},
        {"arrow.right.circle.fill", ":arrow-right-circle-fill"},
        {"arrow.triangle.2.circlepath", "view-refresh"},
        {"arrow.triangle.2.circlepath.circle.fill", "emblem-synchronizing"},
        {"arrow.up", "go-up"},
        {"arrow.up.forward", ":arrow-up-right"},
        {"arrow.up.right", ":arrow-up-right"},
        {"arrowshape.turn.up.left", "mail-reply-sender"},
        {"bell.badge", "preferences-system-notifications"},
        {"brain", "emoji-objects"},
        {"brain.filled.head.profile", "emoji-objects"},
        {"brain.head.profile", "emoji-objects"},
        {"bubble.left.and.bubble.right.fill", "languages"},
        {"calendar", "x-office-calendar"},
        {"camera.fill", "camera-photo"},
        {"chart.bar", "office-chart-bar"},
        {"chart.bar.fill", "office-chart-bar"},
        {"chart.bar.xaxis", "view-statistics"},
        {"checkmark", "object-select"},
        {"checkmark.circle.fill", "emblem-default"},
        {"checkmark.seal.fill", "emblem-default"},
        {"chevron.down", "go-down"},
        {"chevron.left", "go-previous"},
        {"chevron.right", "go-next"},
        {"chevron.up", "go-up"},
        {"circle", "radio"},
        {"clock", "preferences-system-time"},
        {"clock.arrow.circlepath", "document-open-recent"},
        {"clock.fill", "preferences-system-time"},
        {"cpu.fill", ":cpu-fill"},
        {"doc.on.doc.fill", "edit-copy"},
        {"doc.richtext.fill", "x-office-document"},
        {"doc.text", "text-x-generic"},
        {"doc.text.fill", "text-x-generic"},
        {"ellipsis", "view-more-horizontal"},
        {"envelope.badge.shield.half.filled", "mail-unread"},
        {"envelope.fill", "mail-unread"},
        {"exclamationmark.triangle.fill", "dialog-warning"},
        {"folder.fill", "folder"},
        {"g.circle.fill", "im-google"},
        {"gearshape", "emblem-system"},
        {"gearshape.2.fill", "emblem-system"},
        {"globe", "globe"},
        {"hourglass", ":hourglass"},
        {"house.fill", "go-home"},
        {"link", "link"},
        {"location.fill", "mark-location"},
        {"lock.shield", "security-high"},
        {"lock.shield.fill", "security-high"},
        {"magnifyingglass", "edit-find"},
        {"mic", "audio-input-microphone"},
        {"mic.circle.fill", "audio-input-microphone"},
        {"mic.fill", "audio-input-microphone"},
        {"mic.slash.fill", "microphone-disabled"},
        {"newspaper.fill", "view-pim-news"},
        {"note.text", "text-editor"},
        {"paintbrush", "applications-graphics"},
        {"paintbrush.fill", "applications-graphics"},
        {"pencil", "document-edit"},
        {"person.2.fill", "system-users"},
        {"person.3.fill", "system-users"},
        {"person.crop.circle", "avatar-default"},
        {"person.fill", "avatar-default"},
        {"phone.down.fill", "call-stop"},
        {"phone.fill", "call-start"},
        {"play.circle", "media-playback-start"},
        {"play.circle.fill", "media-playback-start"},
        {"play.rectangle.fill", "video-x-generic"},
        {"rectangle.on.rectangle", "focus-windows"},
        {"shippingbox.fill", "package-x-generic"},
        {"slider.horizontal.3", "configure"},
        {"sparkles", "starred"},
        {"speaker.wave.2", "audio-volume-medium"},
        {"square.and.arrow.down.fill", "document-save"},
        {"square.stack.3d.up", "view-paged"},
        {"stop.fill", "media-playback-stop"},
        {"terminal.fill", "utilities-terminal"},
        {"text.alignleft", "format-justify-left"},
        {"trash", "user-trash"},
        {"video.fill", "camera-video"},
        {"video.slash.fill", "camera-disabled"},
        {"wand.and.stars", "tools-wizard"},
        {"waveform.circle.fill", "view-media-visualization"},
        {"waveform.path", "view-media-visualization"},
        {"wrench.and.screwdriver", "preferences-system"},
        {"xmark", "window-close"},
        {"xmark.circle.fill", ":xmark-circle-fill"},
    };
    // Collects the symbols in table order, so that a symbol without a row, a row without a symbol
    // and a misplaced row all show up as a difference.
    QStringList listed;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.symbol);
        listed << c.symbol;
        const QString path = Symbols::iconPath(c.symbol);
        // completeBaseName() cuts only the last suffix: "go-up-symbolic.svg" becomes
        // "go-up-symbolic" here and "go-up" after the removal below. Plain and symbolic variants
        // of a theme icon therefore both match the table.
        QString file = QFileInfo(path).completeBaseName();
        file.remove(QStringLiteral("-symbolic"));
        // The resource prefix tells our own glyphs from theme files of the same name:
        // ":/symbols/hourglass.svg" ends up as ":hourglass", while a theme's hourglass would stay
        // "hourglass" and fail.
        if (path.startsWith(QLatin1String(":/symbols/")))
            file.prepend(QLatin1Char(':'));
        EXPECT_EQ(file, c.file) << path.toStdString();
    }
    // Every symbol the map knows is in the table.
    EXPECT_EQ(listed, Symbols::names());
    // Pictures that must not stand for one another.
    const QStringList speaker{"audio-volume-high", "audio-volume-medium", "audio-speakers"};
    // Each row gives a symbol and the theme names it may not use, such as a loudspeaker for a
    // waveform.
    const struct {
        const char *symbol;
        QStringList never;
    } nevers[] = {
        {"waveform.circle.fill", speaker},
        {"waveform.path", speaker},
        {"gearshape", {"run-build-configure"}},
        {"slider.horizontal.3", {"preferences-system"}},
        {"arrow.up.forward", {"call-outgoing"}},
        {"arrow.up.right", {"call-outgoing"}},
        {"xmark.circle.fill", {"dialog-error"}},
    };
    // Searches the whole candidate list and not just the file chosen here, since another set of
    // installed themes could make a later candidate the one that is shown.
    for (const auto &n : nevers)
        for (const QString &name : n.never)
            EXPECT_FALSE(Symbols::themeNames(n.symbol).contains(name)) << n.symbol << " " << name.toStdString();
}

TEST(Symbols, TintedPixmapIsOneColour)
{
    const QPixmap pm = Symbols::pixmap("mic.fill", QSize(24, 24), QColor(255, 0, 0));
    ASSERT_FALSE(pm.isNull());
    // ARGB32 is not premultiplied, so a pixel's colour can be read apart from its alpha.
    const QImage img = pm.toImage().convertToFormat(QImage::Format_ARGB32);
    int opaque = 0;
    for (int y = 0; y < img.height(); ++y) {
        for (int x = 0; x < img.width(); ++x) {
            const QColor c = img.pixelColor(x, y);
            // Fainter pixels, such as anti-aliased edges, are left out: at low alpha, rounding can
            // shift their colour away from pure red.
            if (c.alpha() > 200) {
                ++opaque;
                // The mask drops the alpha byte, leaving red, green and blue to compare with
                // 0xff0000.
                EXPECT_EQ(c.rgb() & 0xffffff, 0xff0000u);
            }
        }
    }
    // Makes sure the colour check ran on some pixels; a blank pixmap would otherwise pass.
    EXPECT_GT(opaque, 10);
}

TEST(Symbols, WidgetsKeepTheSymbolNameAndTint)
{
    QPushButton button;
    // The size of 14 becomes a square icon size on the button, and the name and tint stay readable
    // from the widget afterwards.
    Symbols::apply(&button, "chevron.down", 14, Qt::blue);
    EXPECT_EQ(Symbols::symbolName(&button), "chevron.down");
    EXPECT_EQ(Symbols::symbolTint(&button), QColor(Qt::blue));
    EXPECT_FALSE(button.icon().isNull());
    EXPECT_EQ(button.iconSize(), QSize(14, 14));
    // A new tint needs no symbol name, because the widget keeps the one it was given; the name
    // must survive the change.
    Symbols::setTint(&button, Qt::red);
    EXPECT_EQ(Symbols::symbolTint(&button), QColor(Qt::red));
    EXPECT_EQ(Symbols::symbolName(&button), "chevron.down");

    QLabel label;
    // The name is remembered even when no icon exists for it, so an empty label can still tell
    // which symbol was asked for.
    Symbols::apply(&label, "unknown.symbol", 16);
    EXPECT_EQ(Symbols::symbolName(&label), "unknown.symbol");
    EXPECT_TRUE(label.pixmap().isNull());
}
