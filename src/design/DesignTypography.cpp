/*
 * Builds the fonts of the interface from the system fonts or an installed named face, and converts
 * between layout points and Qt point sizes by the primary screen's logical DPI. Font construction
 * ends in withSize, so sizes stay in layout points until that step. The scale is applied once, by
 * the callers of the unscaled builders: font, monospacedFont, display and pageTitle. An alias
 * table shared by the whole process is consulted before a name is split into family and style.
 */
#include "design/DesignTypography.h"

#include "core/UserDefaults.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QHash>
#include <QPair>
#include <QScreen>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace {
QHash<QString, QPair<QString, QString>> &aliases()
{
    static QHash<QString, QPair<QString, QString>> a;
    return a;
}

// With no screen, or one that reports no positive DPI, 96 stands in, so the conversions never
// divide by zero.
qreal logicalDpi()
{
    if (auto *screen = QGuiApplication::primaryScreen()) {
        const qreal dpi = screen->logicalDotsPerInchY();
        if (dpi > 0)
            return dpi;
    }
    return 96.0;
}

QFont withSize(QFont f, qreal points)
{
    f.setPointSizeF(DesignTypography::qtPointSize(points));
    return f;
}
}

// At 96 DPI, 36 layout points become 36 * 72 / 96 = 27 Qt points; points() turns 27 back into 36.
qreal DesignTypography::qtPointSize(qreal points)
{
    return points * 72.0 / logicalDpi();
}

int DesignTypography::wholeLinesHeight(const QFont &font, int frame, int room)
{
    // A line as a plain text editor lays it out: its leading included.
    QTextLayout layout(QStringLiteral("Xg"), font);
    layout.beginLayout();
    QTextLine first = layout.createLine();
    first.setLeadingIncluded(true);
    first.setLineWidth(1000);
    layout.endLayout();
    const qreal line = std::max(first.height(), 1.0);
    const int lines = std::max(1, int((room - frame) / line));
    // Rounded down: the last line may lose a fraction of its leading, the next one shows nothing.
    return frame + int(std::floor(lines * line));
}

qreal DesignTypography::points(const QFont &font)
{
    // A font sized in pixels reports a point size of -1; its pixel size already is the layout
    // size.
    if (font.pointSizeF() > 0)
        return font.pointSizeF() * logicalDpi() / 72.0;
    return font.pixelSize();
}

qreal DesignTypography::scale()
{
    QString size = UserDefaults::standard().stringForKey(QStringLiteral("pref_fontSize"));
    if (size.isNull())
        size = QStringLiteral("Medium");
    size = size.toLower();
    if (size == QLatin1String("small"))
        return 0.92;
    if (size == QLatin1String("large"))
        return 1.08;
    return 1.0;
}

// A stored Bool decides first; with nothing stored, a registered Bool does. A stored value of
// another type ends in true, without a look at the registered one.
bool DesignTypography::useSystemFont()
{
    auto &defaults = UserDefaults::standard();
    const QString key = QStringLiteral("pref_useSystemFont");
    if (defaults.typeOf(key) == UserDefaults::Type::Bool)
        return defaults.boolForKey(key);
    if (!defaults.contains(key)) {
        const QVariant registered = defaults.object(key);
        if (registered.userType() == QMetaType::Bool)
            return registered.toBool();
    }
    return true;
}

QFont DesignTypography::systemFont(qreal points, QFont::Weight weight)
{
    QFont f = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    f.setWeight(weight);
    return withSize(f, points);
}

QFont DesignTypography::monospacedSystemFont(qreal points, QFont::Weight weight)
{
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    f.setStyleHint(QFont::Monospace);
    f.setFixedPitch(true);
    f.setWeight(weight);
    return withSize(f, points);
}

QFont DesignTypography::font(qreal size, std::optional<QFont::Weight> weight)
{
    return systemFont(size * scale(), weight.value_or(QFont::Normal));
}

QFont DesignTypography::monospacedFont(qreal size, QFont::Weight weight)
{
    return monospacedSystemFont(size * scale(), weight);
}

// Gives nullopt unless both family and style are installed, so callers need a fallback. An alias
// must match the name exactly, while family and style are compared without regard to case.
std::optional<QFont> DesignTypography::namedFont(const QString &name, qreal points)
{
    QString family, style;
    auto alias = aliases().find(name);
    if (alias != aliases().end()) {
        family = alias->first;
        style = alias->second;
    } else {
        // The last dash splits, so a family may contain dashes itself. Without a dash, or with
        // only a leading one, the whole name is the family and the style is Regular.
        const int dash = name.lastIndexOf(QLatin1Char('-'));
        family = dash > 0 ? name.left(dash) : name;
        style = dash > 0 ? name.mid(dash + 1) : QStringLiteral("Regular");
    }
    const QStringList families = QFontDatabase::families();
    QString found;
    for (const QString &f : families) {
        if (f.compare(family, Qt::CaseInsensitive) == 0) {
            found = f;
            break;
        }
    }
    if (found.isEmpty())
        return std::nullopt;
    QString foundStyle;
    for (const QString &s : QFontDatabase::styles(found)) {
        if (s.compare(style, Qt::CaseInsensitive) == 0) {
            foundStyle = s;
            break;
        }
    }
    if (foundStyle.isEmpty())
        return std::nullopt;
    // The 12 is only a starting size; withSize replaces it below.
    QFont f = QFontDatabase::font(found, foundStyle, 12);
    // Keep exactly this face: no substitution by fontconfig.
    f.setStyleStrategy(QFont::NoFontMerging);
    return withSize(f, points);
}

void DesignTypography::setNamedFontAlias(const QString &name, const QString &family, const QString &style)
{
    // A second alias for the same name replaces the first.
    aliases().insert(name, qMakePair(family, style));
}

void DesignTypography::clearNamedFontAliases()
{
    aliases().clear();
}

QFont DesignTypography::display()
{
    // Scaled here because namedFont and systemFont take the size as given: "Large" makes 36 * 1.08
    // = 38.88. Going through font() instead would scale twice.
    const qreal size = 36 * scale();
    if (!useSystemFont()) {
        if (auto named = namedFont(QStringLiteral("NewYorkLarge-Regular"), size))
            return *named;
    }
    return systemFont(size, QFont::Light);
}

QFont DesignTypography::pageTitle()
{
    const qreal size = 28 * scale();
    if (!useSystemFont()) {
        if (auto named = namedFont(QStringLiteral("NewYorkLarge-Semibold"), size))
            return *named;
    }
    return systemFont(size, QFont::DemiBold);
}
