/*
 * Turns usage figures and history items into display texts and child widgets. The counts made by
 * countItems go to drawModeHistogram, which empties the view and then shows either the no-data
 * message or up to two columns; drawStatColumn ranks each column through topEntries and builds its
 * rows. Nothing is kept between calls: positions are computed from the view's size at the moment
 * of drawing, so a resized view has to be drawn again. Frames are given from the bottom edge, and
 * the last argument of bottomUpFrame is the height of the widget's own parent.
 */
#include "notes/UsageStatistics.h"

#include "core/GraphemeText.h"
#include "design/DesignColors.h"
#include "design/DesignTypography.h"
#include "design/Layer.h"
#include "design/Symbols.h"
#include "notes/BottomUpFrame.h"
#include "notes/HistoryLabels.h"
#include "platform/TriggerKey.h"

#include <QLabel>
#include <QWidget>

#include <algorithm>
#include <cstdio>

namespace {

QLabel *makeLabel(QWidget *parent, const QString &text, const QFont &font, const QColor &color,
                  Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter)
{
    auto *label = new QLabel(parent);
    // Mode and application names come from history data; with QLabel's automatic format, a name
    // that looks like markup would be rendered as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(font);
    label->setAlignment(alignment);
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, color);
    label->setPalette(p);
    // Qt leaves a child hidden when it is added to a parent that is already visible, so it must be
    // shown explicitly.
    label->show();
    return label;
}

// Lower-cases everything, then raises a letter only at the start or directly after white space:
// "my-mode NAME" becomes "My-mode Name", and "2nd" stays as it is because the digit ends the word
// start.
QString capitalised(const QString &text)
{
    QString out = text.toLower();
    bool start = true;
    for (QChar &c : out) {
        if (start && c.isLetter())
            c = c.toUpper();
        start = c.isSpace();
    }
    return out;
}

} // namespace

QString UsageStatistics::streakText(qint64 streak)
{
    return streak == 1 ? QStringLiteral("1 day") : QString::number(streak) + " days";
}

QString UsageStatistics::wordsText(qint64 words)
{
    // 999 stays "999", 1000 becomes "1.0k" and 12345 becomes "12.3k". There is no larger unit, so
    // a million reads "1000.0k".
    if (words <= 999)
        return QString::number(words);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.1fk", double(words) / 1000.0);
    return QString::fromLatin1(buffer);
}

std::pair<UsageStatistics::Counts, UsageStatistics::Counts> UsageStatistics::countItems(const QList<QJsonObject> &items)
{
    Counts modes;
    Counts apps;
    for (const QJsonObject &item : items) {
        // A new key starts at zero before the increment. One item can raise both counts, one or
        // neither, so the two totals need not agree.
        if (const QJsonValue m = item.value(QLatin1String("mode")); m.isString())
            ++modes[m.toString()];
        if (const QJsonValue a = item.value(QLatin1String("appName")); a.isString() && !a.toString().isEmpty())
            ++apps[a.toString()];
    }
    return {modes, apps};
}

QList<std::pair<QString, qint64>> UsageStatistics::topEntries(const Counts &counts)
{
    QList<std::pair<QString, qint64>> rows;
    for (auto it = counts.constBegin(); it != counts.constEnd(); ++it)
        rows.append({it.key(), it.value()});
    // Equal counts stay in the order the hash gave them, which is unspecified. With counts 5, 3,
    // 3, 3, 3 the cut below drops one of the threes, and which one is not fixed.
    std::stable_sort(rows.begin(), rows.end(), [](const auto &a, const auto &b) { return a.second > b.second; });
    if (rows.size() > maxRows)
        rows.resize(maxRows);
    return rows;
}

QString UsageStatistics::modeEmoji(const QString &mode)
{
    const auto row = HistoryLabels::mode(mode);
    return row ? row->emoji : QStringLiteral("📄");
}

QString UsageStatistics::modeName(const QString &mode)
{
    const auto row = HistoryLabels::mode(mode);
    return row ? row->name : capitalised(mode);
}

QString UsageStatistics::appName(const QString &app)
{
    // Twelve characters or fewer stay whole; a name of thirteen is cut to ten plus three dots.
    // Both steps go through GraphemeText and must count the same way for the limit to hold.
    return GraphemeText::count(app) <= 12 ? app : GraphemeText::prefix(app, 10) + "...";
}

void UsageStatistics::drawModeHistogram(QWidget *view, const Counts &modeCounts, const Counts &appCounts)
{
    if (!view)
        return;
    // findChildren returns its own list, so deleting the children does not disturb the loop. Only
    // direct children are taken, because each one deletes its descendants with it and a deeper
    // list would delete those twice. Deleting at once means old and new widgets never overlap.
    for (QWidget *child : view->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        delete child;
    const qreal W = view->width();
    const qreal H = view->height();
    if (modeCounts.isEmpty() && appCounts.isEmpty()) {
        auto *image = new QLabel(view);
        Symbols::apply(image, QStringLiteral("chart.bar"), 32, DesignColors::placeholder());
        image->setAccessibleName(QStringLiteral("No data"));
        image->setAlignment(Qt::AlignCenter);
        // Centres the 32-wide icon: a view 300 wide puts it at x = 134. The two lines of text
        // follow at 56 and 36, which is below the icon because y counts upwards.
        image->setGeometry(bottomUpFrame((W - 32) / 2, 80, 32, 32, H));
        image->show();
        const qreal s = DesignTypography::scale();
        makeLabel(view, QStringLiteral("No usage data yet"), DesignTypography::systemFont(14 * s, QFont::Medium),
                  DesignColors::textDark(), Qt::AlignCenter)
            ->setGeometry(bottomUpFrame(0, 56, W, 20, H));
        makeLabel(view, "Hold " + TriggerKey::name() + " to start transcribing", DesignTypography::systemFont(12 * s),
                  DesignColors::textMuted(), Qt::AlignCenter)
            ->setGeometry(bottomUpFrame(0, 36, W, 16, H));
        return;
    }
    // Two equal columns with a gap of 30: a width of 430 gives 200 each, the second starting at
    // 230. Each column keeps its place even when the other has no data.
    const qreal cw = (W - 30) / 2;
    if (!modeCounts.isEmpty())
        drawStatColumn(view, QStringLiteral("BY MODE"), modeCounts, 0, cw, DesignColors::primary(), modeEmoji, modeName);
    if (!appCounts.isEmpty())
        drawStatColumn(view, QStringLiteral("BY APP"), appCounts, cw + 30, cw, QColor::fromRgbF(0.35, 0.55, 0.85),
                       HistoryLabels::getAppIcon, appName);
}

void UsageStatistics::drawStatColumn(QWidget *view, const QString &title, const Counts &data, qreal x, qreal cw,
                                     const QColor &color, const std::function<QString(const QString &)> &iconGetter,
                                     const std::function<QString(const QString &)> &nameGetter)
{
    const qreal H = view->height();
    makeLabel(view, title, DesignTypography::systemFont(10, QFont::Bold), DesignColors::textMuted())
        ->setGeometry(bottomUpFrame(x, 0, cw, 16, H));
    const auto rows = topEntries(data);
    for (int i = 0; i < rows.size(); ++i) {
        const auto &[name, count] = rows.at(i);
        auto *row = new QWidget(view);
        row->setObjectName(QStringLiteral("statRow"));
        // Rows are 24 high at a pitch of 28, above the 16-high title. The four possible rows start
        // at 22, 50, 78 and 106, so the last ends at 130; the largest count sits nearest the
        // title. Raising maxRows needs a taller area.
        row->setGeometry(bottomUpFrame(x, 22 + 28 * i, cw, 24, H));
        Layer *layer = Layer::ensure(row);
        layer->setBackgroundColor(QColor::fromRgbF(0.97, 0.97, 0.97));
        layer->setCornerRadius(6);
        auto *label = makeLabel(row, iconGetter(name) + " " + nameGetter(name),
                                DesignTypography::systemFont(11, QFont::Medium), DesignColors::textDark());
        label->setObjectName(QStringLiteral("statName"));
        // The name ends at cw - 42 and the badge starts at cw - 35, so a long name is clipped
        // before it reaches the number.
        label->setGeometry(bottomUpFrame(8, 4, cw - 50, 16, 24));
        auto *badge = new QWidget(row);
        badge->setGeometry(bottomUpFrame(cw - 35, 3, 28, 18, 24));
        QColor tint = color;
        tint.setAlphaF(0.15);
        Layer *badgeLayer = Layer::ensure(badge);
        badgeLayer->setBackgroundColor(tint);
        badgeLayer->setCornerRadius(4);
        auto *number = makeLabel(badge, QString::number(count), DesignTypography::systemFont(10, QFont::DemiBold), color,
                                 Qt::AlignCenter);
        number->setObjectName(QStringLiteral("statCount"));
        number->setGeometry(bottomUpFrame(0, 1, 28, 14, 18));
        badge->show();
        row->show();
    }
}
