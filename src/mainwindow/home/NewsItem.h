#pragma once

#include "mainwindow/home/DynamicPanelItem.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

// One headline of the agent's "news_items" list.
struct NewsItem {
    static constexpr int maxRows = 6;

    QString title;
    QString source = QStringLiteral("News");
    // The "url" as sent, when it was text.
    std::optional<QString> url;
    std::optional<QString> thumbnailURL;

    // Nothing when "title" is missing, not text or empty.
    static std::optional<NewsItem> fromJSON(const QJsonObject &json);
    // An address a row may open: http or https with a host.
    static std::optional<QUrl> openableURL(const QString &text);

    // Icon "📰", the source with " · Tap to read" whenever there is a url, the thumbnail, and an
    // action opening the link through the desktop only for an openable address.
    DynamicPanelItem panelItem() const;
    // The first six elements of the list, less those without a title.
    static QList<DynamicPanelItem> panelItems(const QJsonArray &newsItems);
};
