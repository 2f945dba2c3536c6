// A target application for timing tests: one window with one focused text field that reports every
// change of its text with the moment it happened, so another process can tell when typed text
// arrived. Lines on standard output:
//   READY <x> <y>                      once the window is shown and the field has the focus
//   CHANGED <monotonic ns> <JSON text>  after every change of the text (CLOCK_MONOTONIC, system-wide)
//   TEXT <JSON text>                   answer to "print"
// Commands on standard input, one a line: "print", "clear" (empties the field), "quit".
// Arguments: --target-title <title>.
#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QSocketNotifier>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdio>
#include <ctime>
#include <unistd.h>

namespace {
QByteArray jsonText(const QString &text)
{
    return QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
}

qint64 monotonicNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}
} // namespace

int main(int argc, char **argv)
{
    QApplication::setApplicationName("quovell_timed_field");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const qsizetype titleAt = args.indexOf("--target-title");

    QWidget window;
    window.setWindowTitle(titleAt >= 0 && titleAt + 1 < args.size() ? args.at(titleAt + 1) : "Quovell timed field");
    auto *layout = new QVBoxLayout(&window);
    auto *field = new QLineEdit;
    field->setMinimumWidth(600);
    layout->addWidget(field);
    window.resize(700, 120);
    window.move(40, 40);
    window.show();
    window.activateWindow();
    field->setFocus();

    QObject::connect(field, &QLineEdit::textChanged, [](const QString &text) {
        // Stamped first, so the time is that of the change, not of the output.
        const qint64 at = monotonicNs();
        std::printf("CHANGED %lld %s\n", static_cast<long long>(at), jsonText(text).constData());
        std::fflush(stdout);
    });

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
            app.quit();
            return;
        }
        pending.append(buffer, int(n));
        qsizetype end;
        while ((end = pending.indexOf('\n')) >= 0) {
            const QByteArray command = pending.left(end).trimmed();
            pending.remove(0, end + 1);
            if (command == "clear") {
                field->clear();
            } else if (command == "print" || command == "quit") {
                std::printf("TEXT %s\n", jsonText(field->text()).constData());
                std::fflush(stdout);
            }
            if (command == "quit")
                app.quit();
        }
    });
    return app.exec();
}
