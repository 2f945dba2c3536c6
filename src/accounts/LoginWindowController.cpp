/*
 * Lays out a fixed-size sign-in form and turns its two buttons into sign-in or sign-up requests to
 * the authentication service. Both buttons end in submit(), which checks the fields, disables the
 * pressed button and hands the service two callbacks: one for the result, one for the wait on the
 * key store. Both callbacks do their work through Dispatch::main and first check that the
 * controller still exists. Success closes the window and then calls onLoginSuccess; a failure
 * leaves the form open with its text in the error line.
 */
#include "accounts/LoginWindowController.h"

#include "accounts/FirebaseAuthService.h"
#include "core/Dispatch.h"
#include "design/DesignColors.h"
#include "platform/UserNotifications.h"
#include "design/DesignTypography.h"
#include "design/ElidingLabel.h"
#include "design/Geometry.h"
#include "design/InteractiveLogo.h"

#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QWidget>

namespace {
// Passed to flipFrame() with y values that grow upward from the bottom edge: the buttons sit at
// 20, the logo strip at 210. The e-mail field starts at 155 and is 28 high, so it ends at 183,
// just below its label at 185.
constexpr int H = LoginWindowController::windowHeight;

QString rgb(const QColor &c)
{
    // HexRgb gives "#rrggbb", so any transparency of the colour is lost in the style sheets.
    return c.name(QColor::HexRgb);
}

QLabel *fieldLabel(const QString &text, QWidget *parent, const QRect &frame)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(DesignTypography::systemFont(12, QFont::Medium));
    label->setStyleSheet("color: " + rgb(DesignColors::textMuted()) + ";");
    label->setGeometry(frame);
    return label;
}

QLineEdit *entryField(const QString &placeholder, QWidget *parent, const QRect &frame)
{
    auto *field = new QLineEdit(parent);
    field->setPlaceholderText(placeholder);
    field->setFont(DesignTypography::systemFont(14));
    field->setStyleSheet(QStringLiteral("QLineEdit { color: black; background: white; border: 1px solid %1;"
                                        " border-radius: 5px; padding: 0 6px; }")
                             .arg(rgb(DesignColors::stroke())));
    field->setGeometry(frame);
    return field;
}

// Trims blanks and tabs at both ends; line breaks stay.
QString trimBlanks(const QString &text)
{
    auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    int start = 0;
    int end = int(text.size());
    // For a text of three blanks start reaches 3, which equals end, so the second loop does not
    // run and mid(3, 0) is empty. submit() then treats the e-mail as missing.
    while (start < end && blank(text.at(start)))
        ++start;
    while (end > start && blank(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}
} // namespace

LoginWindowController::LoginWindowController(FirebaseAuthService *service)
    : m_service(service)
{
}

LoginWindowController::~LoginWindowController()
{
    // The window has no parent, so no other object frees it; its fields and buttons go with it. If
    // it is already gone, data() is null and delete does nothing.
    delete window.data();
}

FirebaseAuthService &LoginWindowController::service() const
{
    // Resolved at each call, so building a controller does not yet touch the shared service.
    return m_service ? *m_service : FirebaseAuthService::shared();
}

// Builds the whole style sheet again from the "baseStyle" property plus one colour rule. Appending
// to the current style sheet instead would make it grow with every change of title.
void LoginWindowController::setButtonTitle(QPushButton *button, const QString &title, const QColor &color)
{
    if (!button)
        return;
    button->setText(title);
    button->setFont(DesignTypography::systemFont(13, QFont::DemiBold));
    button->setProperty("titleColor", color);
    button->setStyleSheet(button->property("baseStyle").toString() + "QPushButton { color: " + rgb(color) + "; }");
}

void LoginWindowController::setupWindow()
{
    if (window)
        return;
    // With CustomizeWindowHint the window gets only the parts named here: a title bar and a close
    // button, but no minimise or maximise button.
    auto *w = new QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    w->setObjectName(QStringLiteral("LoginWindow"));
    w->setWindowTitle(QStringLiteral("Sign In to Quovell"));
    w->setFixedSize(windowWidth, windowHeight);
    w->setAutoFillBackground(true);
    QPalette p = w->palette();
    p.setColor(QPalette::Window, Qt::white);
    w->setPalette(p);

    auto *strip = new QWidget(w);
    strip->setGeometry(flipFrame(0, 210, 340, 50, H));
    auto *logo = new InteractiveLogo(InteractiveLogo::Size::medium, false, strip);
    const QSize logoSize = logo->intrinsicContentSize().toSize();
    logo->setGeometry((strip->width() - logoSize.width()) / 2, (strip->height() - logoSize.height()) / 2,
        logoSize.width(), logoSize.height());

    fieldLabel(QStringLiteral("Email"), w, flipFrame(30, 185, 280, 16, H));
    emailField = entryField(QStringLiteral("you@example.com"), w, flipFrame(30, 155, 280, 28, H));
    fieldLabel(QStringLiteral("Password"), w, flipFrame(30, 125, 280, 16, H));
    passwordField = entryField(QStringLiteral("••••••••"), w, flipFrame(30, 95, 280, 28, H));
    passwordField->setEchoMode(QLineEdit::Password);

    // A failure's text may be longer than the line: it ends with "…" and is whole in the tooltip.
    errorLabel = new ElidingLabel(w);
    errorLabel->setAlignment(Qt::AlignCenter);
    errorLabel->setFont(DesignTypography::systemFont(11));
    errorLabel->setStyleSheet("color: " + rgb(DesignColors::red()) + ";");
    errorLabel->setGeometry(flipFrame(30, 65, 280, 20, H));

    loginButton = new QPushButton(w);
    loginButton->setObjectName(QStringLiteral("signInButton"));
    // Has to be set before setButtonTitle(), which reads it; otherwise the button would get the
    // text colour alone.
    loginButton->setProperty("baseStyle",
        QStringLiteral("QPushButton { background: %1; border: none; border-radius: 6px; }").arg(rgb(DesignColors::green())));
    loginButton->setGeometry(flipFrame(30, 20, 135, 32, H));
    setButtonTitle(loginButton, QStringLiteral("Sign In"), Qt::white);
    connect(loginButton, &QPushButton::clicked, this, &LoginWindowController::signInClicked);

    signupButton = new QPushButton(w);
    signupButton->setObjectName(QStringLiteral("signUpButton"));
    signupButton->setProperty("baseStyle",
        QStringLiteral("QPushButton { background: white; border: 1px solid %1; border-radius: 6px; }")
            .arg(rgb(DesignColors::stroke())));
    signupButton->setGeometry(flipFrame(175, 20, 135, 32, H));
    setButtonTitle(signupButton, QStringLiteral("Sign Up"), DesignColors::foreground());
    connect(signupButton, &QPushButton::clicked, this, &LoginWindowController::signUpClicked);

    // No default button: Return does not submit.
    loginButton->setAutoDefault(false);
    signupButton->setAutoDefault(false);
    // Assigned last, so that a non-null window stands for a completely built form.
    window = w;
}

void LoginWindowController::show()
{
    if (!window)
        setupWindow();
    if (QScreen *screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        // Half the window's size, 170 by 140, is taken from the centre of the available area to
        // get the top-left corner. This is done at each show(), so a window the user has moved
        // comes back to the middle.
        window->move(area.center() - QPoint(window->width() / 2, window->height() / 2));
    }
    window->show();
    window->raise();
    window->activateWindow();
}

void LoginWindowController::close()
{
    if (window)
        window->close();
}

void LoginWindowController::signInClicked()
{
    submit(false);
}

void LoginWindowController::signUpClicked()
{
    submit(true);
}

void LoginWindowController::submit(bool signUp)
{
    // The fields are null before setupWindow() has run and after the window has been deleted.
    if (!emailField || !passwordField)
        return;
    const QString email = trimBlanks(emailField->text());
    // Taken exactly as typed, since blanks at the ends may be part of the password; only the
    // e-mail is trimmed.
    const QString password = passwordField->text();
    if (email.isEmpty() || password.isEmpty()) {
        errorLabel->setText(QStringLiteral("Please fill in all fields"));
        return;
    }
    errorLabel->setText(QString());
    // Held weakly, because the answer may arrive after the window and its buttons are gone. The
    // idle title and colour are kept beside it so that the callback can restore them.
    QPointer<QPushButton> button = signUp ? signupButton : loginButton;
    const QString idleTitle = signUp ? QStringLiteral("Sign Up") : QStringLiteral("Sign In");
    const QColor idleColor = signUp ? DesignColors::foreground() : QColor(Qt::white);
    // Stops a second click on this button while the request runs. The storing callback also reads
    // this state to see whether the result has already been handled.
    button->setEnabled(false);
    setButtonTitle(button, signUp ? QStringLiteral("Creating...") : QStringLiteral("Signing in..."),
        signUp ? DesignColors::textMuted() : QColor(Qt::white));

    QPointer<LoginWindowController> self(this);
    auto done = [self, button, idleTitle, idleColor](const FirebaseAuthService::Result &result) {
        // The result is copied into the inner function, because the reference may no longer be
        // valid when that function runs. The controller may be gone by then too, hence the check
        // of self.
        Dispatch::main([self, button, idleTitle, idleColor, result] {
            if (!self)
                return;
            if (button) {
                button->setEnabled(true);
                setButtonTitle(button, idleTitle, idleColor);
            }
            // Undoes what the storing callback did: the line turns red again before a failure is
            // written into it. The comparison works only while both places use exactly the same
            // text.
            if (self->errorLabel && self->errorLabel->text() == QStringLiteral("Waiting for the key store…")) {
                self->errorLabel->setStyleSheet("color: " + rgb(DesignColors::red()) + ";");
                self->errorLabel->setText(QString());
            }
            // The window and the typed texts stay as they are, so the user can correct them and
            // try again. A result without error details leaves the line empty.
            if (!result.ok()) {
                if (self->errorLabel)
                    self->errorLabel->setText(result.error ? result.error->description : QString());
                return;
            }
            self->close();
            // A store error does not undo the sign-in: the user is told that it will not last, and
            // onLoginSuccess still runs.
            if (result.storeError)
                UserNotifications::shared().add({QStringLiteral("sign-in-not-kept"), QStringLiteral("Sign-in not saved"),
                    QStringLiteral("You are signed in until Quovell quits, but the key store did not keep your sign-in (")
                        + *result.storeError + QStringLiteral("). You will need to sign in again next time."),
                    {}, {}, false});
            // Calling an empty std::function would throw, so a controller without a handler just
            // closes its window.
            if (self->onLoginSuccess)
                self->onLoginSuccess();
        });
    };
    // The identity service has answered; the desktop's key store may now be asking to be unlocked.
    auto storing = [self, button] {
        Dispatch::main([self, button] {
            // An enabled button means that the result has been handled already; a late notice must
            // not replace its message.
            if (!self || !button || button->isEnabled() || !self->errorLabel)
                return;
            self->errorLabel->setStyleSheet("color: " + rgb(DesignColors::textMuted()) + ";");
            self->errorLabel->setText(QStringLiteral("Waiting for the key store…"));
        });
    };
    if (signUp)
        service().signUp(email, password, std::move(done), std::move(storing));
    else
        service().signIn(email, password, std::move(done), std::move(storing));
}
