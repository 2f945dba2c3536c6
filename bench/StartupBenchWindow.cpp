// The yardstick for the start-up bench: the smallest Qt Widgets program that shows a window.
#include <QApplication>
#include <QLabel>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QLabel window(QStringLiteral("A minimal Qt window"));
    window.setWindowTitle(QStringLiteral("Minimal Qt window"));
    window.resize(480, 320);
    window.show();
    return app.exec();
}
