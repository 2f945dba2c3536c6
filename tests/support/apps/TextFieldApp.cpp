// A small target application for desktop tests: one window with one text field that has the
// focus. Commands on standard input, one a line:
//   print       → "TEXT <field text as JSON string>"
//   quit        → prints the text like "print", then exits
// Arguments: --target-name <application name> (becomes the window class), --target-title <title>,
// --target-text <initial text>. Prints "READY <x> <y>" with the field's centre in screen coordinates once
// the window is shown and the field has the focus.
#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QSocketNotifier>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdio>
#include <unistd.h>

namespace {
QString argValue(const QStringList &args, const QString &name, const QString &fallback)
{
    const qsizetype i = args.indexOf(name);
    return i >= 0 && i + 1 < args.size() ? args.at(i + 1) : fallback;
}

void printText(const QLineEdit &field)
{
    const QByteArray json = QJsonDocument(QJsonArray{field.text()}).toJson(QJsonDocument::Compact);
    std::printf("TEXT %s\n", json.constData());
    std::fflush(stdout);
}
} // namespace

int main(int argc, char **argv)
{
    QStringList args;
    for (int i = 0; i < argc; ++i)
        args.append(QString::fromLocal8Bit(argv[i]));
    // Before the application object, so the window class is built from it.
    QApplication::setApplicationName(argValue(args, "--target-name", "quovell_test_textfield"));
    QApplication app(argc, argv);

    QWidget window;
    window.setWindowTitle(argValue(args, "--target-title", "Quovell test field"));
    auto *layout = new QVBoxLayout(&window);
    auto *field = new QLineEdit(argValue(args, "--target-text", QString()));
    field->setMinimumWidth(600);
    layout->addWidget(field);
    window.resize(700, 120);
    window.show();
    window.activateWindow();
    field->setFocus();
    field->setCursorPosition(int(field->text().size()));

    QTimer ready;
    ready.setInterval(50);
    QObject::connect(&ready, &QTimer::timeout, [&] {
        if (!window.isActiveWindow() || !field->hasFocus())
            return;
        ready.stop();
        const QPoint centre = field->mapToGlobal(field->rect().center());
        std::printf("READY %d %d\n", centre.x(), centre.y());
        std::fflush(stdout);
    });
    ready.start();

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QByteArray pending;
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[256];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            input.setEnabled(false);
            return;
        }
        pending.append(buffer, int(n));
        qsizetype end;
        while ((end = pending.indexOf('\n')) >= 0) {
            const QByteArray command = pending.left(end).trimmed();
            pending.remove(0, end + 1);
            if (command == "print" || command == "quit")
                printText(*field);
            if (command == "quit")
                app.quit();
        }
    });
    return app.exec();
}
