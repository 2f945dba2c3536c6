// A small target application for desktop tests: one window with one text field that has the
// focus. Lines on standard output:
//   READY <x> <y>                       once the window is shown and the field has the focus
//                                       (the field's centre in screen coordinates)
//   CHANGED <monotonic ns> <JSON text>  with --report-changes, after every change of the text
//                                       (CLOCK_MONOTONIC, comparable across processes)
//   TEXT <JSON text>                    answer to "print" and "quit"
//   FILLED <n>                          answer to "fill <n>"
// Commands on standard input, one a line: "print", "clear" (empties the field), "fill <n>" (adds
// n labels before the field: a large tree for accessibility searches), "quit" (prints, then
// exits). With --report-changes the application also exits when its input closes.
// Arguments: --target-name <application name> (becomes the window class), --target-title <title>,
// --target-text <initial text>, --target-at <x>,<y> (window position), --report-changes.
#include <QApplication>
#include <QGridLayout>
#include <QJsonArray>
#include <QLabel>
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
QString argValue(const QStringList &args, const QString &name, const QString &fallback)
{
    const qsizetype i = args.indexOf(name);
    return i >= 0 && i + 1 < args.size() ? args.at(i + 1) : fallback;
}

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
    QStringList args;
    for (int i = 0; i < argc; ++i)
        args.append(QString::fromLocal8Bit(argv[i]));
    // Before the application object, so the window class is built from it.
    QApplication::setApplicationName(argValue(args, "--target-name", "quovell_test_textfield"));
    QApplication app(argc, argv);
    const bool reportChanges = args.contains("--report-changes");

    QWidget window;
    window.setWindowTitle(argValue(args, "--target-title", "Quovell test field"));
    auto *layout = new QVBoxLayout(&window);
    const auto fill = [layout](int fillers) {
        auto *box = new QWidget;
        auto *grid = new QGridLayout(box);
        for (int i = 0; i < fillers; ++i)
            grid->addWidget(new QLabel(QString::number(i)), i / 50, i % 50);
        layout->insertWidget(0, box);
    };
    auto *field = new QLineEdit(argValue(args, "--target-text", QString()));
    field->setMinimumWidth(600);
    layout->addWidget(field);
    window.resize(700, 120);
    const QStringList at = argValue(args, "--target-at", QString()).split(',');
    if (at.size() == 2)
        window.move(at[0].toInt(), at[1].toInt());
    window.show();
    window.activateWindow();
    field->setFocus();
    field->setCursorPosition(int(field->text().size()));

    if (reportChanges)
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
            if (reportChanges)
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
            } else if (command.startsWith("fill ")) {
                const int n = command.mid(5).toInt();
                fill(n);
                std::printf("FILLED %d\n", n);
                std::fflush(stdout);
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
