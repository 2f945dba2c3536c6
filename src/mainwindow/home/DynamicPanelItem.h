#pragma once

#include <QString>

#include <functional>
#include <optional>

// One row of the Home results panel: a thumbnail or an emoji tile, a title of up to two lines, a
// subtitle and, when the row can be opened, its action.
struct DynamicPanelItem {
    QString icon;
    QString title;
    QString subtitle;
    std::optional<QString> thumbnailURL;
    std::function<void()> action;
};

// A row of showDynamicPanel: the same without a thumbnail.
struct DynamicPanelContent {
    QString icon;
    QString title;
    QString subtitle;
    std::function<void()> action;
};
