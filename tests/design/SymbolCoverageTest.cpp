#include "design/Symbols.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>
#include <QSet>
#include <gtest/gtest.h>

namespace {

QString sourceDir()
{
    const QString source = qEnvironmentVariable("QUOVELL_SOURCE_DIR");
    if (!source.isEmpty())
        return source + QStringLiteral("/src");
    // Built in, so the test also runs by hand from any folder.
    return QStringLiteral(QUOVELL_SOURCE_ROOT "/src");
}

// Dotted literals in the sources that are not symbols: reverse-DNS names, file names, queue labels
// and application identifiers. Anything else dotted and lower-case is taken for a symbol name.
bool isDottedNonSymbol(const QString &literal)
{
    static const QStringList roots{"com", "org", "net", "io"};
    static const QStringList extensions{"json", "bak", "wav", "pcm", "m4a", "gguf", "ics", "log", "txt", "png", "svg", "sock"};
    static const QSet<QString> others{"zoom.us", "ph.telegra", "streaming.typing.queue", "streaming.request.manager",
        "streaming.quiet.paste", "docker.io"};
    const QStringList parts = literal.split(QLatin1Char('.'));
    return roots.contains(parts.first()) || extensions.contains(parts.last()) || others.contains(literal);
}

// Calls whose literal arguments are symbol names even when they are one word ("circle", "xmark").
const QRegularExpression &symbolCall()
{
    static const QRegularExpression re(QStringLiteral(
        R"((Symbols::apply|Symbols::icon|Symbols::pixmap|makeSymbol|setSymbol|addItem|updateDockerStatus|updateServiceStatus|IconButton)\s*\(([^;]*))"));
    return re;
}

// Symbol names the sources use, each with the first file that names it.
QMap<QString, QString> symbolsUsedInSources()
{
    static const QRegularExpression literal(QStringLiteral(R"re("([a-z][a-z0-9]*(?:\.[a-z0-9]+)*)")re"));
    QMap<QString, QString> used;
    QDirIterator it(sourceDir(), {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
        QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (QFileInfo(path).fileName().startsWith(QLatin1String("Symbols.")))
            continue;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QString text = QString::fromUtf8(file.readAll());
        const QString where = QFileInfo(path).fileName();
        for (auto m = literal.globalMatch(text); m.hasNext();) {
            const QString name = m.next().captured(1);
            if (name.contains(QLatin1Char('.')) && !isDottedNonSymbol(name))
                used.insert(name, where);
        }
        for (auto c = symbolCall().globalMatch(text); c.hasNext();) {
            const QString args = c.next().captured(2);
            for (auto m = literal.globalMatch(args); m.hasNext();) {
                const QString name = m.next().captured(1);
                if (!name.contains(QLatin1Char('.')))
                    used.insert(name, where);
            }
        }
    }
    return used;
}

struct Shape {
    int opaque = 0;
    int colours = 0;
    double boxFill = 0; // opaque share of the bounding box of the opaque pixels
};

Shape shapeOf(const QImage &source, int minAlpha = 128)
{
    const QImage img = source.convertToFormat(QImage::Format_ARGB32);
    Shape s;
    QSet<QRgb> colours;
    int minX = img.width(), minY = img.height(), maxX = -1, maxY = -1;
    for (int y = 0; y < img.height(); ++y) {
        for (int x = 0; x < img.width(); ++x) {
            const QColor c = img.pixelColor(x, y);
            if (c.alpha() < minAlpha)
                continue;
            ++s.opaque;
            // Coarse buckets: anti-aliasing must not count as another colour.
            colours.insert(c.rgb() & 0xc0c0c0);
            minX = qMin(minX, x);
            minY = qMin(minY, y);
            maxX = qMax(maxX, x);
            maxY = qMax(maxY, y);
        }
    }
    s.colours = int(colours.size());
    if (maxX >= 0)
        s.boxFill = double(s.opaque) / ((maxX - minX + 1) * (maxY - minY + 1));
    return s;
}

} // namespace

TEST(SymbolCoverage, SourcesNameOnlyKnownSymbols)
{
    const QMap<QString, QString> used = symbolsUsedInSources();
    // The scan finds the symbols of the setup page and the shell, one-word ones included.
    for (const char *expected : {"cpu.fill", "checkmark.circle.fill", "circle", "xmark", "ellipsis", "gearshape"})
        EXPECT_TRUE(used.contains(expected)) << expected;
    const QStringList known = Symbols::names();
    for (auto it = used.cbegin(); it != used.cend(); ++it)
        EXPECT_TRUE(known.contains(it.key())) << it.key().toStdString() << " (used in " << it.value().toStdString()
                                              << ") has no icon";
}

TEST(SymbolCoverage, EverySymbolIsAOneColourGlyphFromAnInstalledThemeOrOurOwn)
{
    // Shapes that really are filled squares.
    const QSet<QString> solid{"stop.fill"};
    for (const QString &name : Symbols::names()) {
        SCOPED_TRACE(name.toStdString());
        const QString path = Symbols::iconPath(name);
        ASSERT_FALSE(path.isEmpty());
        EXPECT_TRUE(QFileInfo(path).isFile()) << path.toStdString();
        EXPECT_TRUE(path.contains(QLatin1String("/breeze/")) || path.contains(QLatin1String("/Adwaita/"))
            || path.startsWith(QLatin1String(":/symbols/")))
            << path.toStdString();

        // Faint glyphs count: the tinted symbol is drawn at full strength.
        const Shape plain = shapeOf(Symbols::icon(name).pixmap(QSize(20, 20)).toImage(), 32);
        EXPECT_LE(plain.colours, 1) << path.toStdString() << " is a full-colour icon";

        const Shape tinted = shapeOf(Symbols::pixmap(name, QSize(20, 20), QColor(46, 163, 117)).toImage());
        EXPECT_GT(tinted.opaque, 8) << path.toStdString();
        if (!solid.contains(name)) {
            EXPECT_LT(tinted.boxFill, 0.9) << path.toStdString() << " tints into a solid block";
        }
    }
}

TEST(SymbolCoverage, SetupPageSymbolsAreTheirOwnGlyphs)
{
    // Regression: these came from full-colour theme icons and showed as green squares.
    for (const char *name : {"cpu.fill", "checkmark.circle.fill", "circle", "shippingbox.fill", "lock.shield.fill"}) {
        SCOPED_TRACE(name);
        const Shape s = shapeOf(Symbols::pixmap(name, QSize(20, 20), QColor(46, 163, 117)).toImage());
        EXPECT_GT(s.opaque, 8);
        EXPECT_LT(s.boxFill, 0.9);
    }
    EXPECT_NE(Symbols::iconPath("checkmark.circle.fill"), Symbols::iconPath("circle"));
}
