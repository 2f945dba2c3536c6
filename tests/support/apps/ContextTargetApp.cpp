// A window with one focused multi-line text field, for desktop tests that read another
// application's context. Arguments: window title, text, selection start, selection end (UTF-16),
// and optionally the application name (which becomes the window class).
#include <QApplication>
#include <QMainWindow>
#include <QTextCursor>
#include <QTextEdit>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("QuovellContextTarget"));
    const QStringList args = app.arguments();
    if (args.size() < 5)
        return 2;
    if (args.size() > 5)
        app.setApplicationName(args.at(5));

    // A main window, as real applications have: it shows on the accessibility bus as a frame.
    QMainWindow window;
    window.setWindowTitle(args.at(1));
    auto *edit = new QTextEdit(&window);
    window.setCentralWidget(edit);
    edit->setPlainText(args.at(2));
    QTextCursor cursor = edit->textCursor();
    cursor.setPosition(args.at(3).toInt());
    cursor.setPosition(args.at(4).toInt(), QTextCursor::KeepAnchor);
    edit->setTextCursor(cursor);
    window.resize(400, 200);
    window.show();
    window.activateWindow();
    edit->setFocus();
    return app.exec();
}
