/*
 * Supplies the page's colours. Each accessor builds its colour on the first call, mostly from a
 * hex text through colorFromHex with a fallback for text that doesn't parse, and then returns a
 * reference to that same static object. Theme::at derives translucent variants as copies, so the
 * shared colours stay unchanged.
 */
#include "research/ResearchView.h"

namespace {
QColor themeColor(const char *hex, const QColor &fallback)
{
    return ResearchView::Theme::colorFromHex(QString::fromLatin1(hex)).value_or(fallback);
}

// What the leading hexadecimal number of the text reads as; "0x" may lead. Nothing without a digit.
std::optional<quint64> leadingHexNumber(const QString &text)
{
    // The prefix is skipped only if a hex digit follows: "0x1F" reads as 31, while "0xg" reads as
    // the plain 0 before the x.
    qsizetype i = 0;
    if (text.size() > 2 && text.at(0) == u'0' && (text.at(1) == u'x' || text.at(1) == u'X')
        && isxdigit(text.at(2).toLatin1()) && text.at(2).unicode() < 128)
        i = 2;
    quint64 value = 0;
    bool any = false;
    bool overflow = false;
    for (; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.unicode() >= 128 || !isxdigit(c.toLatin1()))
            break;
        any = true;
        // A bit set in the top four would be lost by the next shift. Such a number reads as the
        // largest value instead of wrapping round.
        if (value >> 60)
            overflow = true;
        value = (value << 4) | quint64(QString(c).toUInt(nullptr, 16));
    }
    if (!any)
        return std::nullopt;
    return overflow ? std::numeric_limits<quint64>::max() : value;
}
} // namespace

// Six characters are red, green, blue; eight add alpha at the end, not in front as in Qt's own
// #AARRGGBB. "#6366f1" gives 99, 102, 241, opaque; "#11223380" gives 17, 34, 51 with alpha
// 128/255. Other lengths give nothing.
std::optional<QColor> ResearchView::Theme::colorFromHex(const QString &hex)
{
    QString cleaned = hex.trimmed();
    cleaned.remove(QLatin1Char('#'));
    const auto number = leadingHexNumber(cleaned);
    if (!number)
        return std::nullopt;
    const quint64 v = *number;
    auto byte = [v](int shift) { return qreal((v >> shift) & 0xFF) / 255.0; };
    if (cleaned.size() == 8)
        return QColor::fromRgbF(byte(24), byte(16), byte(8), byte(0));
    if (cleaned.size() == 6)
        return QColor::fromRgbF(byte(16), byte(8), byte(0), 1.0);
    return std::nullopt;
}

// Replaces the alpha rather than scaling it: borderSubtle at 0.5 becomes half opaque, not 0.04.
QColor ResearchView::Theme::at(const QColor &color, qreal opacity)
{
    QColor c = color;
    c.setAlphaF(opacity);
    return c;
}

const QColor &ResearchView::Theme::bgPrimary()
{
    static const QColor c = themeColor("#F7F8FA", QColor::fromRgbF(0.97, 0.97, 0.97));
    return c;
}

const QColor &ResearchView::Theme::bgSecondary()
{
    static const QColor c = themeColor("#FFFFFF", Qt::white);
    return c;
}

const QColor &ResearchView::Theme::bgTertiary()
{
    static const QColor c = themeColor("#F0F1F5", QColor::fromRgbF(0.95, 0.95, 0.95));
    return c;
}

const QColor &ResearchView::Theme::bgCard()
{
    static const QColor c = themeColor("#FFFFFF", Qt::white);
    return c;
}

const QColor &ResearchView::Theme::accentPrimary()
{
    static const QColor c = themeColor("#6366f1", QColor(88, 86, 214));
    return c;
}

const QColor &ResearchView::Theme::accentSecondary()
{
    static const QColor c = themeColor("#8b5cf6", QColor(175, 82, 222));
    return c;
}

const QColor &ResearchView::Theme::accentGlow()
{
    static const QColor c = themeColor("#6366f1", QColor(88, 86, 214));
    return c;
}

const QColor &ResearchView::Theme::textPrimary()
{
    static const QColor c = themeColor("#1A1A2E", Qt::black);
    return c;
}

const QColor &ResearchView::Theme::textSecondary()
{
    static const QColor c = themeColor("#555570", QColor::fromRgbF(1.0 / 3, 1.0 / 3, 1.0 / 3));
    return c;
}

const QColor &ResearchView::Theme::textMuted()
{
    static const QColor c = themeColor("#9999AA", QColor::fromRgbF(0.5, 0.5, 0.5));
    return c;
}

const QColor &ResearchView::Theme::successColor()
{
    static const QColor c = themeColor("#10b981", QColor(52, 199, 89));
    return c;
}

const QColor &ResearchView::Theme::borderSubtle()
{
    // Black at 8 percent, so the border darkens whatever background it lies on.
    static const QColor c = QColor::fromRgbF(0, 0, 0, 0.08);
    return c;
}
