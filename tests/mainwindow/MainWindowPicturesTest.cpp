#include "core/UserDefaults.h"
#include "mainwindow/MainWindowController.h"
#include "support/FakeScheduler.h"
#include "support/TestUtil.h"

#include <QDir>
#include <QImage>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

// The window as Qt paints it offscreen, one picture per tab; set QUOVELL_SCREENSHOT_DIR to keep them.
QImage picture(QWidget *window, const QString &name)
{
    const QImage image = window->grab().toImage();
    const QString dir = qEnvironmentVariable("QUOVELL_SCREENSHOT_DIR");
    if (!dir.isEmpty() && QDir().mkpath(dir))
        image.save(dir + "/main-" + name + ".png");
    return image;
}

} // namespace

TEST(MainWindowPicturesTest, EveryTabDrawsItsOwnPageAndTheSidebarStaysPut)
{
    UserDefaults defaults;
    UserDefaults::setStandard(&defaults);
    defaults.setBool("pref_debugMode", true);
    FakeScheduler clock;
    {
        MainWindowController c;
        c.setup();
        drainMainQueue();
        QHash<QString, QImage> pictures;
        for (const char *tab : {"Home", "Research", "Rellumo", "Calls", "Calendar", "Notes", "History", "Personality",
                                 "Modes", "Settings", "Preferences", "Terminal", "Logs"}) {
            c.switchToView(tab);
            clock.advance(0.2);
            drainMainQueue();
            pictures.insert(tab, picture(c.window, tab));
        }
        const QImage home = pictures.value("Home");
        ASSERT_FALSE(home.isNull());
        const QRect sidebar(0, 0, 180 * home.devicePixelRatio(), home.height());
        for (auto it = pictures.cbegin(); it != pictures.cend(); ++it) {
            if (it.key() == "Home")
                continue;
            EXPECT_NE(it.value(), home) << it.key().toStdString();
            // The sidebar differs only in its selected row.
            int changedRows = 0;
            for (int y = 0; y < sidebar.height(); ++y) {
                bool rowChanged = false;
                for (int x = 0; x < sidebar.width() && !rowChanged; ++x)
                    rowChanged = it.value().pixel(x, y) != home.pixel(x, y);
                changedRows += rowChanged;
            }
            EXPECT_LE(changedRows, 2 * 38 * home.devicePixelRatio()) << it.key().toStdString();
        }
    }
    UserDefaults::setStandard(nullptr);
}
