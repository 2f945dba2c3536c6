/*
 * Shows a widget supplied by the caller in a fixed-size window of its own and emits userClosed()
 * when that window closes, unless closeQuietly() began the close.
 */
#include "accounts/GoogleSignInWindow.h"

#include <QCloseEvent>
#include <QVBoxLayout>

GoogleSignInWindow::GoogleSignInWindow(QWidget *content, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("GoogleSignInWindow"));
    setWindowTitle(QStringLiteral("Sign in with Google"));
    setFixedSize(windowWidth, windowHeight);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (content)
        layout->addWidget(content);
}

void GoogleSignInWindow::closeQuietly()
{
    // Must be set before close(), because closeEvent() reads it during that call. Nothing here
    // resets it, so later closes stay silent too.
    m_quiet = true;
    close();
}

void GoogleSignInWindow::closeEvent(QCloseEvent *event)
{
    QWidget::closeEvent(event);
    if (!m_quiet)
        emit userClosed();
}
