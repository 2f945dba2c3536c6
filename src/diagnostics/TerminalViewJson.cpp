// The JSON list output: two-space indentation, "key" : value, the solidus escaped.
#include "diagnostics/TerminalView.h"

#include <QJsonArray>
#include <QLocale>

#include <cmath>

namespace {

// Turns JSON objects into indented text and prints lists of them to the terminal. prettyJSON
// starts writeContainer at depth 0; from there writeContainer and writeValue call each other, one
// level deeper each time, and append to one shared output string. A false from any writer travels
// straight up and leaves a partial text behind, which prettyJSON discards by returning nullopt.
// outputJSONList then skips that object.
bool writeString(const QString &text, QString &out)
{
    out += '"';
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // A surrogate pair is copied as two units and the index moves past both. A half without
        // its partner makes the whole object fail, since it is not valid Unicode text.
        if (c.isHighSurrogate()) {
            if (i + 1 >= text.size() || !text.at(i + 1).isLowSurrogate())
                return false;
            out += c;
            out += text.at(++i);
            continue;
        }
        if (c.isLowSurrogate())
            return false;
        switch (c.unicode()) {
        case '"': out += QLatin1String("\\\""); break;
        case '\\': out += QLatin1String("\\\\"); break;
        case '/': out += QLatin1String("\\/"); break;
        case '\b': out += QLatin1String("\\b"); break;
        case '\f': out += QLatin1String("\\f"); break;
        case '\n': out += QLatin1String("\\n"); break;
        case '\r': out += QLatin1String("\\r"); break;
        case '\t': out += QLatin1String("\\t"); break;
        default:
            if (c.unicode() < 0x20)
                out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QChar('0'));
            else
                out += c;
        }
    }
    out += '"';
    return true;
}

QString number(double d)
{
    if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 9007199254740992.0)
        return QString::number(qint64(d));
    return QString::number(d, 'g', QLocale::FloatingPointShortest);
}

bool writeValue(const QJsonValue &v, int depth, QString &out);

// Expects an object or an array. The depth is that of the container itself: at depth 1 its entries
// get 4 spaces and its closing bracket 2, while the opening bracket follows whatever the caller
// has just written.
bool writeContainer(const QJsonValue &v, int depth, QString &out)
{
    const QString inner(2 * (depth + 1), ' ');
    const QString outer(2 * depth, ' ');
    if (v.isObject()) {
        const QJsonObject o = v.toObject();
        out += QLatin1String("{\n");
        qsizetype n = 0;
        for (auto it = o.begin(); it != o.end(); ++it, ++n) {
            out += inner;
            if (!writeString(it.key(), out))
                return false;
            out += QLatin1String(" : ");
            if (!writeValue(it.value(), depth + 1, out))
                return false;
            out += n + 1 < o.size() ? QLatin1String(",\n") : QLatin1String("\n");
        }
        // An empty container still takes two line breaks, so a blank line stands between its
        // brackets.
        if (o.isEmpty())
            out += '\n';
        out += outer + '}';
        return true;
    }
    const QJsonArray a = v.toArray();
    out += QLatin1String("[\n");
    for (qsizetype i = 0; i < a.size(); ++i) {
        out += inner;
        if (!writeValue(a.at(i), depth + 1, out))
            return false;
        out += i + 1 < a.size() ? QLatin1String(",\n") : QLatin1String("\n");
    }
    if (a.isEmpty())
        out += '\n';
    out += outer + ']';
    return true;
}

bool writeValue(const QJsonValue &v, int depth, QString &out)
{
    switch (v.type()) {
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        out += QLatin1String("null");
        return true;
    case QJsonValue::Bool:
        out += v.toBool() ? QLatin1String("true") : QLatin1String("false");
        return true;
    case QJsonValue::Double:
        // JSON has no notation for infinity or NaN, so such a value fails the whole object.
        if (!std::isfinite(v.toDouble()))
            return false;
        out += number(v.toDouble());
        return true;
    case QJsonValue::String:
        return writeString(v.toString(), out);
    case QJsonValue::Array:
    case QJsonValue::Object:
        return writeContainer(v, depth, out);
    }
    return false;
}

} // namespace

std::optional<QString> TerminalView::prettyJSON(const QJsonObject &object)
{
    QString out;
    if (!writeContainer(QJsonValue(object), 0, out))
        return std::nullopt;
    return out;
}

void TerminalView::outputJSONList(const QList<QJsonObject> &objects)
{
    appendText(QStringLiteral("[\n"), Theme::accentGreen());
    for (qsizetype i = 0; i < objects.size(); ++i) {
        const std::optional<QString> json = prettyJSON(objects.at(i));
        if (!json)
            continue;
        // Line breaks inside strings were escaped by writeString, so this split meets layout
        // breaks only, and the two added spaces never land inside a value.
        QStringList rows = json->split('\n');
        for (QString &row : rows)
            row.prepend(QStringLiteral("  "));
        // The comma goes by position, even when a later object is skipped.
        appendText(rows.join('\n') + (i + 1 < objects.size() ? QStringLiteral(",\n") : QStringLiteral("\n")),
            Theme::textSecondary());
    }
    appendText(QStringLiteral("]\n"), Theme::accentGreen());
}
