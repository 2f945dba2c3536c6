/*
 * Turns the agent's news list into panel rows. panelItems passes each of the leading elements to
 * fromJSON, which drops those without a usable title, and panelItem builds the row from what is
 * left. The link is checked only when the row is built, so a headline with an unusable address
 * still appears.
 */
#include "mainwindow/home/NewsItem.h"

#include "platform/Workspace.h"

std::optional<NewsItem> NewsItem::fromJSON(const QJsonObject &json)
{
    const QJsonValue title = json.value(QLatin1String("title"));
    if (!title.isString() || title.toString().isEmpty())
        return std::nullopt;
    NewsItem item;
    item.title = title.toString();
    if (const QJsonValue source = json.value(QLatin1String("source")); source.isString())
        item.source = source.toString();
    if (const QJsonValue url = json.value(QLatin1String("url")); url.isString())
        item.url = url.toString();
    if (const QJsonValue thumb = json.value(QLatin1String("thumbnail_url")); thumb.isString())
        item.thumbnailURL = thumb.toString();
    return item;
}

std::optional<QUrl> NewsItem::openableURL(const QString &text)
{
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return std::nullopt;
    return url;
}

DynamicPanelItem NewsItem::panelItem() const
{
    DynamicPanelItem row;
    row.icon = QStringLiteral("📰");
    row.title = title;
    // The hint depends only on the presence of a url; whether the row gets an action is decided
    // separately below.
    row.subtitle = url ? source + QStringLiteral(" · Tap to read") : source;
    row.thumbnailURL = thumbnailURL;
    if (url) {
        // The checked link is captured by value, so the action does not depend on this item, which
        // is a temporary in panelItems.
        if (const auto link = openableURL(*url))
            row.action = [link = *link] { Workspace::shared().openURL(link); };
    }
    return row;
}

QList<DynamicPanelItem> NewsItem::panelItems(const QJsonArray &newsItems)
{
    QList<DynamicPanelItem> rows;
    // The limit counts elements, not rows: if one of the first six has no title, five rows result
    // and the seventh element is not used. An element that is no object becomes an empty one and
    // is dropped the same way.
    for (qsizetype i = 0; i < newsItems.size() && i < maxRows; ++i) {
        if (const auto item = fromJSON(newsItems.at(i).toObject()))
            rows << item->panelItem();
    }
    return rows;
}
