#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>

// The sign-in window. The application centres it and brings it to the front from the account
// button of the main window.
class LoginWindowController {
public:
    LoginWindowController() = default;
    ~LoginWindowController();

    // Builds the window (once).
    void setupWindow();
    void showWindow();

    QPointer<QWidget> window;
    std::function<void()> onLoginSuccess;
};
