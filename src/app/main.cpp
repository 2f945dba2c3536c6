#include "core/Logger.h"
#include "mainwindow/MainWindowController.h"

#include <QApplication>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName("Quovell");
    QApplication::setOrganizationName("Quovell");
    QApplication::setDesktopFileName("com.quovell.vesk");
    Logger::shared().log("App", LogLevel::info, "Application launched - comprehensive logging enabled");
    MainWindowController mainWindow;
    mainWindow.setup();
    mainWindow.showWindow();
    return app.exec();
}
