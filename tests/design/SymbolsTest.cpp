#include "design/Symbols.h"

#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <gtest/gtest.h>

TEST(Symbols, EveryKnownSymbolHasAnInstalledIcon)
{
    const QStringList names = Symbols::names();
    EXPECT_GE(names.size(), 80);
    for (const QString &name : names) {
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
    for (const auto &c : cases)
        EXPECT_EQ(Symbols::themeNames(c.symbol).value(0), c.first) << c.symbol;
    EXPECT_TRUE(Symbols::themeNames("no.such.symbol").isEmpty());
    EXPECT_TRUE(Symbols::icon("no.such.symbol").isNull());
}

TEST(Symbols, IconsShowWhatTheirNamesSay)
{
    // The icon file each symbol is drawn from, and icons it must not be drawn from.
    struct Case { const char *symbol; const char *icon; QStringList never; };
    const QStringList speaker{"audio-volume-high", "audio-volume-medium", "audio-speakers"};
    const Case cases[] = {
        {"waveform.circle.fill", "view-media-visualization", speaker},
        {"waveform.path", "view-media-visualization", speaker},
        {"gearshape", "emblem-system", {"run-build-configure"}},
        {"gearshape.2.fill", "emblem-system", {"run-build-configure"}},
        {"slider.horizontal.3", "configure", {"preferences-system"}},
        {"wrench.and.screwdriver", "preferences-system", {}},
        {"speaker.wave.2", "audio-volume-medium", {}},
        {"mic.circle.fill", "audio-input-microphone", {}},
        {"arrow.triangle.2.circlepath.circle.fill", "emblem-synchronizing", {}},
        {"house.fill", "go-home", {}},
        {"globe", "globe", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.symbol);
        QString file = QFileInfo(Symbols::iconPath(c.symbol)).completeBaseName();
        file.remove(QStringLiteral("-symbolic"));
        EXPECT_EQ(file, c.icon);
        for (const QString &name : c.never)
            EXPECT_FALSE(Symbols::themeNames(c.symbol).contains(name)) << name.toStdString();
    }
    // The recording status and a speaker are different pictures.
    EXPECT_NE(Symbols::iconPath("waveform.circle.fill"), Symbols::iconPath("speaker.wave.2"));
}

TEST(Symbols, TintedPixmapIsOneColour)
{
    const QPixmap pm = Symbols::pixmap("mic.fill", QSize(24, 24), QColor(255, 0, 0));
    ASSERT_FALSE(pm.isNull());
    const QImage img = pm.toImage().convertToFormat(QImage::Format_ARGB32);
    int opaque = 0;
    for (int y = 0; y < img.height(); ++y) {
        for (int x = 0; x < img.width(); ++x) {
            const QColor c = img.pixelColor(x, y);
            if (c.alpha() > 200) {
                ++opaque;
                EXPECT_EQ(c.rgb() & 0xffffff, 0xff0000u);
            }
        }
    }
    EXPECT_GT(opaque, 10);
}

TEST(Symbols, WidgetsKeepTheSymbolNameAndTint)
{
    QPushButton button;
    Symbols::apply(&button, "chevron.down", 14, Qt::blue);
    EXPECT_EQ(Symbols::symbolName(&button), "chevron.down");
    EXPECT_EQ(Symbols::symbolTint(&button), QColor(Qt::blue));
    EXPECT_FALSE(button.icon().isNull());
    EXPECT_EQ(button.iconSize(), QSize(14, 14));
    Symbols::setTint(&button, Qt::red);
    EXPECT_EQ(Symbols::symbolTint(&button), QColor(Qt::red));
    EXPECT_EQ(Symbols::symbolName(&button), "chevron.down");

    QLabel label;
    Symbols::apply(&label, "unknown.symbol", 16);
    EXPECT_EQ(Symbols::symbolName(&label), "unknown.symbol");
    EXPECT_TRUE(label.pixmap().isNull());
}
