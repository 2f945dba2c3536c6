#include "core/Logger.h"

#include <QApplication>
#include <QLabel>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName("Quovell");
    QApplication::setOrganizationName("Quovell");
    QApplication::setDesktopFileName("com.quovell.vesk");
    Logger::shared().log("App", LogLevel::info, "Application launched - comprehensive logging enabled");
    QLabel window("Quovell");
    window.resize(480, 320);
    window.show();
    return app.exec();
}
