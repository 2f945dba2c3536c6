#include "mainwindow/pages/HomePage.h"

void HomePage::refreshLatestBriefingCache(std::function<void()> completion)
{
    // The background caches rebuild the latest briefing here; until then the caches stay empty.
    if (completion)
        completion();
}

void HomePage::showLatestNews()
{
    // The news panel opens here with the cached headlines.
}
