#include "accounts/LoginWindowController.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>

LoginWindowController::~LoginWindowController()
{
    delete window.data();
}

void LoginWindowController::setupWindow()
{
    if (window)
        return;
    window = new QWidget();
    window->setWindowTitle(QStringLiteral("Sign in to Quovell"));
    auto *layout = new QVBoxLayout(window);
    auto *title = new QLabel(QStringLiteral("Sign in to Quovell"), window);
    title->setTextFormat(Qt::PlainText);
    QFont f = title->font();
    f.setPointSizeF(18);
    f.setBold(true);
    title->setFont(f);
    layout->addWidget(title);
    auto *note = new QLabel(QStringLiteral("Signing in is not available in this version."), window);
    note->setTextFormat(Qt::PlainText);
    layout->addWidget(note);
    window->resize(420, 220);
}

void LoginWindowController::showWindow()
{
    if (!window)
        setupWindow();
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        window->move(area.center() - QPoint(window->width() / 2, window->height() / 2));
    }
    window->show();
    window->raise();
    window->activateWindow();
}
