#pragma once

#include <QColor>
#include <QObject>
#include <QPointer>

#include <functional>

class ElidingLabel;
class FirebaseAuthService;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

// The small window in which the user signs in or creates an account with e-mail and password.
// Built on the first show(); closing only hides it, so its texts stay for the next showing.
class LoginWindowController : public QObject {
    Q_OBJECT
public:
    // service: nullptr means FirebaseAuthService::shared().
    explicit LoginWindowController(FirebaseAuthService *service = nullptr);
    ~LoginWindowController() override;

    // Builds the window when there is none, centres it, raises and activates it.
    void show();
    void close();

    QPointer<QWidget> window;
    std::function<void()> onLoginSuccess;
    QPointer<QLineEdit> emailField;
    QPointer<QLineEdit> passwordField;
    QPointer<ElidingLabel> errorLabel;
    QPointer<QPushButton> loginButton;
    QPointer<QPushButton> signupButton;

    // The two button actions.
    void signInClicked();
    void signUpClicked();

    static constexpr int windowWidth = 340;
    static constexpr int windowHeight = 280;

private:
    void setupWindow();
    void submit(bool signUp);
    static void setButtonTitle(QPushButton *button, const QString &title, const QColor &color);
    FirebaseAuthService &service() const;

    FirebaseAuthService *m_service;
};
